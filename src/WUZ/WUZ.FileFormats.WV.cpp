#include "WUZ.FileFormats.WV.h"

#include "VYR.Utils.Stream.h"
#include "JOV.FileFormats.WAV.h"
#include "WUZ.FileFormats.WAV.h"

#include <algorithm>
#include <cstring>

VYR_IMPLEMENT_CLASS(TWUZTagsContainerWavePack4, TWUZTagsContainerCommon)
VYR_IMPLEMENT_CLASS(TWUZTagsContainerWavePack, TWUZTagsContainerWavePack4)

const int32_t TWUZTagsContainerWavePack4::SampleRates[15] = {
    0, 8000, 9600, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000, 192000};

namespace
{
// Header flags.
constexpr uint32_t FlagBytesPerSample = 0x3;
constexpr uint32_t FlagMono = 0x4;
constexpr uint32_t FlagHybrid = 0x8;
constexpr int32_t FlagSampleRateShift = 23;
constexpr uint32_t FlagSampleRateMask = 0xF;
constexpr uint32_t UnknownTotalSamples = 0xFFFFFFFFu;

// Sub-block identifiers (the low six bits of the id byte) and the id byte's large-size bit.
constexpr uint8_t SubBlockIDMask = 0x3F;
constexpr uint8_t SubBlockLarge = 0x80;
constexpr uint8_t IDBitstream = 0x0A;
constexpr uint8_t IDCorrection = 0x0B;
constexpr uint8_t IDExtended = 0x0C;
constexpr uint8_t IDDSD = 0x0E;
constexpr uint8_t IDRIFFHeader = 0x21;
constexpr uint8_t IDSampleRate = 0x27;

// Bytes of a block header counted by BlockSize (all but the identifier and the size itself).
constexpr int64_t CountedHeaderBytes = sizeof(TWavPackHeader) - 8;

bool IsBlockHeader(const TWavPackHeader& AHeader)
{
  return std::memcmp(AHeader.ID, "wvpk", 4) == 0;
}
} // namespace

bool TWUZTagsContainerWavePack4::FindBlock(TStream* AStream)
{
  return TVYRStreamHelper(AStream).FindString(AnsiString("wvpk"), SearchLimit);
}

bool TWUZTagsContainerWavePack4::DoReadData(TStream* AStream)
{
  return FindBlock(AStream) && ReadVersion4(AStream);
}

int64_t TWUZTagsContainerWavePack4::HeaderSize(TStream* AStream, int64_t AStart) const
{
  AStream->SetPosition(AStart);
  if (!FindBlock(AStream))
    return 0;
  return AStream->Position() - AStart + int64_t(sizeof(TWavPackHeader));
}

void TWUZTagsContainerWavePack4::ProcessHeader(const TWavPackHeader& AHeader)
{
  const uint32_t rateIndex = (AHeader.Flags >> FlagSampleRateShift) & FlagSampleRateMask;
  if (rateIndex == 0)
    return;
  FStreamInfo.Channels = TJOVChannels((AHeader.Flags & FlagMono) ? 1 : 2);
  FStreamInfo.BitDepth.Put(static_cast<uint16_t>(((AHeader.Flags & FlagBytesPerSample) + 1) * 8), false);
  if (rateIndex < std::size(SampleRates))
    FStreamInfo.SampleRate = SampleRates[rateIndex];
}

TWUZTagsContainerWavePack4::TAudioKind TWUZTagsContainerWavePack4::ProcessChunks(
    const TWavPackHeader& AHeader, TStream* AStream)
{
  try
  {
    int64_t position = AStream->Position();
    // The sub-blocks stay inside the block and the audio: a size that runs past either is damage.
    // A block that claims the tags behind it would read their bytes as sub-blocks, and whether
    // the file is taken would change with every save of its tags.
    const int64_t audioEnd = AStream->Size() - (GetTagsSize() - ID3v2()->TagSize());
    const int64_t blockEnd = std::min(audioEnd, position - CountedHeaderBytes + AHeader.BlockSize);
    for (;;)
    {
      uint8_t head[4];
      if (position + 2 > blockEnd)
        return akNone;
      AStream->SetPosition(position);
      if (AStream->Read(head, 2) != 2)
        return akNone;
      int64_t dataPosition = position + 2;
      int64_t words = head[1];
      if (head[0] & SubBlockLarge)
      {
        if (dataPosition + 2 > blockEnd || AStream->Read(head + 2, 2) != 2)
          return akNone;
        dataPosition += 2;
        words |= int64_t(head[2]) << 8 | int64_t(head[3]) << 16;
      }
      const int64_t dataSize = words * 2;
      switch (head[0] & SubBlockIDMask)
      {
        case IDBitstream:
          return akBitstream;
        case IDCorrection:
          return akCorrection;
        case IDExtended:
          return akExtended;
        case IDDSD:
          return akDSD;
      }
      if (dataPosition + dataSize > blockEnd)
        return akNone;
      switch (head[0] & SubBlockIDMask)
      {
        case IDRIFFHeader:
          AStream->SetPosition(dataPosition);
          ProcessChunkRIFF(dataSize, AStream);
          break;
        case IDSampleRate:
        {
          // Stored in three bytes and a pad byte, or in four.
          uint32_t rate = 0;
          AStream->SetPosition(dataPosition);
          if (AStream->Read(&rate, static_cast<int32_t>(std::min<int64_t>(dataSize, 4))) > 0 && rate <= INT32_MAX)
            FStreamInfo.SampleRate = static_cast<int32_t>(rate);
          break;
        }
      }
      position = dataPosition + dataSize;
    }
  }
  catch (const Exception&)
  {
    // A sub-block that cannot be read ends the walk; the header's information stays.
    return akNone;
  }
}

void TWUZTagsContainerWavePack4::ProcessChunkRIFF(int64_t ASize, TStream* AStream)
{
  auto* data = New<TMemoryStream>();
  TFreeGuard dataGuard(data);
  StreamCopy(data, AStream, ASize);
  data->SetPosition(0);
  TJOVWaveChunks* chunks = nullptr;
  if (!TJOVWaveParser::ParseFile(data, chunks))
    return;
  TFreeGuard chunksGuard(chunks);
  TWaveChunkHeader format;
  if (!chunks->Find("fmt ", format) || format.Size < sizeof(TWaveFormatChunk))
    return;
  TWaveFormatChunk fmt;
  data->SetPosition(format.ContentOffset());
  if (data->Read(&fmt, sizeof(fmt)) != sizeof(fmt))
    return;
  FStreamInfo.Channels = TJOVChannels(fmt.Channels);
  FStreamInfo.SampleRate = static_cast<int32_t>(std::min<uint32_t>(fmt.SampleRate, INT32_MAX));
  FStreamInfo.BitDepth.Put(fmt.BitsPerSample, fmt.FormatTag == 3);
}

int64_t TWUZTagsContainerWavePack4::CountSamples(TStream* AStream, int64_t AFirstEnd, const TWavPackHeader& AFirst)
{
  int64_t samples = AFirst.BlockSamples;
  int64_t position = AFirstEnd;
  TWavPackHeader header = AFirst;
  // A block size below the header's own bytes would not move the walk forward: the count ends.
  while (header.BlockSize >= CountedHeaderBytes)
  {
    position += header.BlockSize - CountedHeaderBytes;
    AStream->SetPosition(position);
    if (AStream->Read(&header, sizeof(header)) != sizeof(header) || !IsBlockHeader(header))
      break;
    samples += header.BlockSamples;
    position += sizeof(header);
  }
  return samples;
}

bool TWUZTagsContainerWavePack4::ReadVersion4(TStream* AStream)
{
  TWavPackHeader header;
  if (AStream->Read(&header, sizeof(header)) != sizeof(header) || !IsBlockHeader(header))
    return false;
  const int64_t headerEnd = AStream->Position();
  ProcessHeader(header);
  const TAudioKind kind = ProcessChunks(header, AStream);
  const int64_t samples =
      header.TotalSamples == UnknownTotalSamples ? CountSamples(AStream, headerEnd, header) : header.TotalSamples;
  FStreamInfo.Codec = String(L"WavPack (") +
                      (kind == akDSD ? L"DSD" : (header.Flags & FlagHybrid) ? L"Hybrid Lossy" : L"Lossless") + L")";
  UpdateStreamInfo(AStream, samples);
  // Whether DSD streams are to be taken is open: they are refused for now.
  return kind != akDSD;
}

bool TWUZTagsContainerWavePack::DoReadData(TStream* AStream)
{
  if (FindBlock(AStream))
    return ReadVersion4(AStream);
  // The stream information of the RIFF/WAVE header that older files begin with.
  return TWUZWaveEditor::ReadInfo(AStream, FStreamInfo, nullptr);
}

void WUZ_FileFormats_WV_Initialization()
{
  TagsManager()->RegisterContainer(WUZContainerClass<TWUZTagsContainerWavePack>());
  TagsManager()->RegisterContainer(WUZContainerClass<TWUZTagsContainerWavePack4>());
}
