/*
 * Reads, builds and patches the headers of RIFF/WAVE files and works out stream information from
 * them. ParseFile checks the 12-byte file header and hands the stream to ParseContent, which walks
 * the chunks and lists their headers with stream offsets. ReadStreamInfo looks up "fmt " and
 * "data" in that list and seeks to the recorded offsets, so it needs the stream the list was made
 * from. TWaveFileHeader handles the plain fixed layout apart from the parser. Numbers are copied
 * between memory and file without conversion, which relies on a little-endian machine.
 */
#include "JOV.FileFormats.WAV.h"

#include "VYR.Utils.Stream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Headers

bool TWaveID::operator==(const TWaveID& AOther) const
{
  // Raw bytes are compared, so case counts: "ID3 " and "id3 " are two identifiers, and ResyncChunk
  // lists both.
  return std::memcmp(Chars, AOther.Chars, 4) == 0;
}

bool TWaveHeader::IsValid() const
{
  return ID == TWaveID("RIFF") && Format == TWaveID("WAVE");
}

bool TWaveChunkHeader::Read(TStream* AStream)
{
  // Taken before the read, because ContentOffset counts from the first byte of the header.
  Position = AStream->Position();
  uint8_t raw[8];
  // A short read leaves ID and Size as they were; only Position has changed. ParseContent ends its
  // walk on this result.
  if (AStream->Read(raw, 8) != 8)
    return false;
  std::memcpy(ID.Chars, raw, 4);
  std::memcpy(&Size, raw + 4, 4);
  return true;
}

void TWaveChunkHeader::Write(TStream* AStream) const
{
  // The 8 bytes are put together by hand because the struct also holds Position, which has no
  // place in the file.
  uint8_t raw[8];
  std::memcpy(raw, ID.Chars, 4);
  std::memcpy(raw + 4, &Size, 4);
  AStream->WriteBuffer(raw, 8);
}

void TWaveChunkHeader::Reset()
{
  ID = TWaveID();
  Size = 0;
  Position = 0;
}

bool TWaveChunkHeader::IsValid() const
{
  // A zero byte fails this test, so a header cleared by Reset is not valid. ParseContent relies on
  // that to see that ResyncChunk found nothing.
  for (char c : ID.Chars)
    if (!(c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
      return false;
  return true;
}

void TWaveFileHeader::Build(int32_t ASampleRate, int32_t AChannels, int32_t ABitsPerSample, int32_t AFormatTag,
    int64_t ADataSize)
{
  *this = TWaveFileHeader();
  Header.ID = TWaveID("RIFF");
  // 36 is the 44-byte header less the 8 bytes of "RIFF" and this size: 1000 data bytes give 1036.
  // The field has 32 bits, so ADataSize must not exceed 4294967259.
  Header.Size = static_cast<uint32_t>(ADataSize + 36);
  Header.Format = TWaveID("WAVE");
  FormatHeader.ID = TWaveID("fmt ");
  FormatHeader.Size = 16;
  Format.FormatTag = static_cast<uint16_t>(AFormatTag);
  Format.Channels = static_cast<uint16_t>(AChannels);
  Format.SampleRate = static_cast<uint32_t>(ASampleRate);
  Format.BitsPerSample = static_cast<uint16_t>(ABitsPerSample);
  // 16-bit stereo at 44100 Hz gives 2 * (16 / 8) = 4 bytes per block and 44100 * 4 = 176400 bytes
  // per second. BlockAlign has to be set before the next line uses it.
  Format.BlockAlign = static_cast<uint16_t>(AChannels * (ABitsPerSample / 8));
  Format.BytesPerSecond = static_cast<uint32_t>(ASampleRate) * Format.BlockAlign;
  DataHeader.ID = TWaveID("data");
  DataHeader.Size = static_cast<uint32_t>(ADataSize);
}

void TWaveFileHeader::Read(TStream* AStream)
{
  // The layout is taken as fixed: the data header is read right behind 16 bytes of format,
  // whatever FormatHeader.Size says. This suits files laid out as Build makes them; for other
  // chunk orders use ParseFile.
  AStream->ReadBuffer(&Header, sizeof(Header));
  FormatHeader.Read(AStream);
  AStream->ReadBuffer(&Format, sizeof(Format));
  DataHeader.Read(AStream);
}

void TWaveFileHeader::Write(TStream* AStream) const
{
  AStream->WriteBuffer(&Header, sizeof(Header));
  FormatHeader.Write(AStream);
  AStream->WriteBuffer(&Format, sizeof(Format));
  DataHeader.Write(AStream);
}

// ---------------------------------------------------------------------------------------------
// TJOVWaveChunks

bool TJOVWaveChunks::Find(const TWaveID& AID, TWaveChunkHeader& AHeader) const
{
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i).ID == AID)
    {
      // AHeader is written only on a match, so the caller's value survives a miss.
      AHeader = Items(i);
      return true;
    }
  return false;
}

bool TJOVWaveChunks::Contains(const TWaveID& AID) const
{
  TWaveChunkHeader header;
  return Find(AID, header);
}

// ---------------------------------------------------------------------------------------------
// TJOVWaveParser

bool TJOVWaveParser::ParseFile(TStream* AStream, TJOVWaveChunks*& AChunks)
{
  // Cleared before the first check, so a stream refused here leaves no stale pointer with the
  // caller.
  AChunks = nullptr;
  TWaveHeader header;
  if (AStream->Read(&header, sizeof(header)) != sizeof(header) || !header.IsValid())
    return false;
  // The RIFF size is not consulted; ParseContent goes by the stream's real size.
  return ParseContent(AStream, AChunks);
}

bool TJOVWaveParser::ParseContent(TStream* AStream, TJOVWaveChunks*& AChunks)
{
  AChunks = nullptr;
  const int64_t streamSize = AStream->Size();
  TWaveChunkHeader header;
  while (header.Read(AStream))
  {
    if (!header.IsValid())
    {
      ResyncChunk(AStream, header);
      if (!header.IsValid())
        break;
    }
    // The sum is made in 64 bits, so a declared size near 4 GiB cannot wrap it. A chunk ending
    // exactly at the stream's end is still listed; one that passes it ends the walk, and the
    // chunks listed before it are kept.
    const int64_t contentEnd = AStream->Position() + header.Size;
    if (contentEnd > streamSize)
      break;
    // Created with the first chunk, so a list that exists has at least one entry and the result
    // below is a plain test of the pointer.
    if (!AChunks)
      AChunks = New<TJOVWaveChunks>();
    AChunks->Add(header);
    AStream->SetPosition(contentEnd);

    // The pad byte of an odd-sized chunk: stepped over when the bytes at it are no chunk header
    // and a valid one follows it. Writers that leave the pad out are still read as they are.
    if ((header.Size & 1) != 0 && contentEnd + 9 <= streamSize)
    {
      // A chunk at offset 12 with 5 content bytes ends at 25. With a pad, the bytes from 25 start
      // with zero and fail IsValid while those from 26 read as a header, so the walk goes on at
      // 26. Without one, 25 is already valid and is kept. The 9 bytes asked for above are the pad
      // and a whole header, which lets both trial reads complete.
      TWaveChunkHeader atPad, behindPad;
      atPad.Read(AStream);
      AStream->SetPosition(contentEnd + 1);
      behindPad.Read(AStream);
      // When neither place holds a valid header the walk stays at contentEnd, and the next round
      // leaves the search to ResyncChunk.
      AStream->SetPosition(!atPad.IsValid() && behindPad.IsValid() ? contentEnd + 1 : contentEnd);
    }
  }
  return AChunks != nullptr;
}

void TJOVWaveParser::ResyncChunk(TStream* AStream, TWaveChunkHeader& AHeader)
{
  AHeader.Reset();
  // Goes back over the 8 bytes just read, since a known identifier may begin inside them. The
  // method must therefore be called straight after a full header read.
  AStream->Seek(-8, soCurrent);
  static const std::vector<AnsiString> known = {"RIFF", "fmt ", "LIST", "data", "ID3 ", "id3 "};
  AnsiString found;
  if (TVYRStreamHelper(AStream).FindString(known, found, ResyncLimit))
    AHeader.Read(AStream);
}

bool TJOVWaveParser::ReadStreamInfo(TStream* AStream, TJOVWaveChunks* AChunks, TJOVStreamInfo& AInfo)
{
  TWaveChunkHeader fmt, data;
  // A longer "fmt " chunk passes too; the bytes after the first 16 are not looked at.
  if (!AChunks || !AChunks->Find("fmt ", fmt) || fmt.Size < sizeof(TWaveFormatChunk))
    return false;
  AStream->SetPosition(fmt.ContentOffset());
  TWaveFormatChunk format;
  AStream->ReadBuffer(&format, sizeof(format));
  // Looked up before the first write to AInfo, so a file without "data" leaves the record
  // untouched.
  if (!AChunks->Find("data", data))
    return false;

  // For compressed formats the declared byte rate is the one to use. For PCM it is worked out from
  // the other fields instead, so a wrong declared rate does no harm: 16 * 44100 * 2 / 8 = 176400.
  int32_t bytesPerSecond = static_cast<int32_t>(format.BytesPerSecond);
  if (format.FormatTag == 1)
    bytesPerSecond = static_cast<int32_t>(
        uint32_t(format.BitsPerSample) * format.SampleRate * uint32_t(format.Channels)) / 8;

  AInfo.Size = data.Size == 0xFFFFFFFFu ? AStream->Size() - data.ContentOffset() : int64_t(data.Size);
  AInfo.Channels = TJOVChannels(format.Channels);
  AInfo.SampleRate = static_cast<int32_t>(format.SampleRate);
  // Tag 3 sets the float flag, which tells 32-bit float samples from 32-bit integer ones.
  AInfo.BitDepth.Put(format.BitsPerSample, format.FormatTag == 3);
  AInfo.Codec = L"WAVE (" + GetCodec(format.FormatTag) + L")";
  if (bytesPerSecond > 0)
  {
    // A tiny rate over a large chunk would not fit the millisecond count.
    const double duration = std::trunc(double(AInfo.Size) / bytesPerSecond * 1000.0);
    // 1000000 bytes at 176400 bytes per second last 5668.93 ms, stored as 5668. The comparison is
    // made on the double, before the cast, because casting a value out of range is undefined.
    AInfo.Duration = duration >= double(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(duration);
    // Takes the whole record, so size and duration are filled in first.
    TJOVStreamInfoUtils::CalcBitrate(AInfo);
  }
  return AInfo.SampleRate > 0 && AInfo.Bitrate > 0 && !AInfo.Channels.IsEmpty();
}

void TJOVWaveParser::UpdateChunkSize(TStream* AStream, uint32_t APosition, uint32_t ADelta)
{
  AStream->SetPosition(APosition);
  uint8_t raw[8];
  // The identifier is read only to be written back unchanged. The file header can be patched the
  // same way, as it too begins with an identifier and a 32-bit size.
  AStream->ReadBuffer(raw, 8);
  uint32_t size;
  std::memcpy(&size, raw + 4, 4);
  // Unsigned wrapping lets a delta shrink the chunk: 1036 + 4294967294 gives 1034, two bytes less.
  size += ADelta;
  std::memcpy(raw + 4, &size, 4);
  AStream->SetPosition(APosition);
  AStream->WriteBuffer(raw, 8);
}

// ---------------------------------------------------------------------------------------------
// Format names

namespace
{
struct TCodecName
{
  uint16_t Tag;
  const wchar_t* Name;
};

// Must stay in ascending order of Tag, because GetCodec searches it by halves. Gaps are fine, but
// a new entry has to go in at its sorted place.
const TCodecName CodecNames[] = {
    {0x0001, L"PCM"},
    {0x0002, L"ADPCM"},
    {0x0003, L"IEEE Float"},
    {0x0004, L"VSELP"},
    {0x0005, L"IBM_CVSD"},
    {0x0006, L"ALAW"},
    {0x0007, L"MULAW"},
    {0x0008, L"DTS"},
    {0x0009, L"DRM"},
    {0x000A, L"WMAVOICE9"},
    {0x000B, L"WMAVOICE10"},
    {0x0010, L"OKI ADPCM"},
    {0x0011, L"DVI ADPCM"},
    {0x0012, L"MEDIASPACE_ADPCM"},
    {0x0013, L"SIERRA ADPCM"},
    {0x0014, L"G723 ADPCM"},
    {0x0015, L"DIGISTD"},
    {0x0016, L"DIGIFIX"},
    {0x0017, L"DIALOGIC OKI ADPCM"},
    {0x0018, L"MEDIAVISION ADPCM"},
    {0x0019, L"CU CODEC"},
    {0x0020, L"YAMAHA ADPCM"},
    {0x0021, L"SONARC"},
    {0x0022, L"DSPGROUP TRUESPEECH"},
    {0x0023, L"ECHOSC1"},
    {0x0024, L"AUDIOFILE_AF36"},
    {0x0025, L"APTX"},
    {0x0026, L"AUDIOFILE AF10"},
    {0x0027, L"PROSODY 1612"},
    {0x0028, L"LRC"},
    {0x0030, L"DOLBY AC2"},
    {0x0031, L"GSM610"},
    {0x0032, L"MSNAUDIO"},
    {0x0033, L"ANTEX ADPCME"},
    {0x0034, L"CONTROL RES VQLPC"},
    {0x0035, L"DIGIREAL"},
    {0x0036, L"DIGIADPCM"},
    {0x0037, L"CONTROL RES CR10"},
    {0x0038, L"NMS VBXADPCM"},
    {0x0039, L"CS IMAADPCM"},
    {0x003A, L"ECHOSC3"},
    {0x003B, L"ROCKWELL ADPCM"},
    {0x003C, L"ROCKWELL DIGITALK"},
    {0x003D, L"XEBEC"},
    {0x0040, L"G721 ADPCM"},
    {0x0041, L"G728 CELP"},
    {0x0042, L"MSG723"},
    {0x0050, L"MPEG"},
    {0x0052, L"RT24"},
    {0x0053, L"PAC"},
    {0x0055, L"MPEG Layer 3"},
    {0x0059, L"LUCENT G723"},
    {0x0060, L"CIRRUS"},
    {0x0061, L"ESPCM"},
    {0x0062, L"VOXWARE"},
    {0x0063, L"CANOPUS ATRAC"},
    {0x0064, L"G726 ADPCM"},
    {0x0065, L"G722 ADPCM"},
    {0x0067, L"DSAT DISPLAY"},
    {0x0069, L"VOXWARE BYTE ALIGNED"},
    {0x0070, L"VOXWARE AC8"},
    {0x0071, L"VOXWARE AC10"},
    {0x0072, L"VOXWARE AC16"},
    {0x0073, L"VOXWARE AC20"},
    {0x0074, L"VOXWARE RT24"},
    {0x0075, L"VOXWARE RT29"},
    {0x0076, L"VOXWARE RT29HW"},
    {0x0077, L"VOXWARE VR12"},
    {0x0078, L"VOXWARE VR18"},
    {0x0079, L"VOXWARE TQ40"},
    {0x0080, L"SOFTSOUND"},
    {0x0081, L"VOXWARE TQ60"},
    {0x0082, L"MSRT24"},
    {0x0083, L"G729A"},
    {0x0084, L"MVI MVI2"},
    {0x0085, L"DF G726"},
    {0x0086, L"DF GSM610"},
    {0x0088, L"ISIAUDIO"},
    {0x0089, L"ONLIVE"},
    {0x0091, L"SBC24"},
    {0x0092, L"DOLBY AC3 SPDIF"},
    {0x0093, L"MEDIASONIC G723"},
    {0x0094, L"PROSODY 8KBPS"},
    {0x0097, L"ZYXEL ADPCM"},
    {0x0098, L"PHILIPS LPCBB"},
    {0x0099, L"PACKED"},
    {0x00A0, L"MALDEN PHONYTALK"},
    {0x00FF, L"RAW AAC1"},
    {0x0100, L"RHETOREX ADPCM"},
    {0x0101, L"IRAT"},
    {0x0111, L"VIVO G723"},
    {0x0112, L"VIVO SIREN"},
    {0x0123, L"DIGITAL G723"},
    {0x0125, L"SANYO LD ADPCM"},
    {0x0130, L"SIPROLAB ACEPLNET"},
    {0x0131, L"SIPROLAB ACELP4800"},
    {0x0132, L"SIPROLAB ACELP8V3"},
    {0x0133, L"SIPROLAB G729"},
    {0x0134, L"SIPROLAB G729A"},
    {0x0135, L"SIPROLAB KELVIN"},
    {0x0140, L"G726ADPCM"},
    {0x0150, L"QUALCOMM PUREVOICE"},
    {0x0151, L"QUALCOMM HALFRATE"},
    {0x0155, L"TUBGSM"},
    {0x0160, L"MSAUDIO1"},
    {0x0161, L"WMAUDIO2"},
    {0x0162, L"WMAUDIO3"},
    {0x0163, L"WMAUDIO LOSSLESS"},
    {0x0164, L"WMASPDIF"},
    {0x0170, L"UNISYS NAP ADPCM"},
    {0x0171, L"UNISYS NAP ULAW"},
    {0x0172, L"UNISYS NAP ALAW"},
    {0x0173, L"UNISYS NAP 16K"},
    {0x0200, L"CREATIVE_ADPCM"},
    {0x0202, L"CREATIVE FASTSPEECH8"},
    {0x0203, L"CREATIVE FASTSPEECH10"},
    {0x0210, L"UHER ADPCM"},
    {0x0220, L"QUARTERDECK"},
    {0x0230, L"ILINK VC"},
    {0x0240, L"RAW SPORT"},
    {0x0241, L"ESST AC3"},
    {0x0249, L"GENERIC PASSTHRU"},
    {0x0250, L"IPI HSX"},
    {0x0251, L"IPI_RPELP"},
    {0x0260, L"CS2"},
    {0x0270, L"SONY SCX"},
    {0x0300, L"FM TOWNS SND"},
    {0x0400, L"BTV DIGITAL"},
    {0x0450, L"QDESIGN MUSIC"},
    {0x0680, L"VME VMPCM"},
    {0x0681, L"TPC"},
    {0x1000, L"OLIGSM"},
    {0x1001, L"OLIADPCM"},
    {0x1002, L"OLICELP"},
    {0x1003, L"OLISBC"},
    {0x1004, L"OLIOPR"},
    {0x1100, L"LH CODEC"},
    {0x1400, L"NORRIS"},
    {0x1500, L"SOUNDSPACE MUSICOMPRESS"},
    {0x1600, L"MPEG ADTS AAC"},
    {0x1601, L"MPEG RAW AAC"},
    {0x1602, L"MPEG LOAS"},
    {0x1608, L"NOKIA MPEG ADTS AAC"},
    {0x1609, L"NOKIA MPEG RAW AAC"},
    {0x160A, L"VODAFONE MPEG ADTS AAC"},
    {0x160B, L"VODAFONE MPEG RAW AAC"},
    {0x1610, L"MPEG HEAAC"},
    {0x2000, L"DVM"},
    {0x2001, L"DTS2"},
};
} // namespace

String GetCodec(int32_t AFormatTag)
{
  // Finds the first entry whose tag is not below the one asked for. A missing tag lands on the
  // next larger entry, 0x0056 on 0x0059 for example, hence the equality test below; a tag above
  // the last entry gives the end, which must be tested before it is read.
  const auto it = std::lower_bound(std::begin(CodecNames), std::end(CodecNames), AFormatTag,
      [](const TCodecName& AName, int32_t ATag) { return AName.Tag < ATag; });
  return it != std::end(CodecNames) && it->Tag == AFormatTag ? String(it->Name) : String(L"Unknown");
}
