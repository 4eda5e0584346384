#include "WUZ.FileFormats.TAK.h"

#include "VYR.Utils.Stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

VYR_IMPLEMENT_CLASS(TWUZTagsContainerTAK, TWUZTagsContainer)

namespace
{
constexpr uint8_t BlockEnd = 0;
constexpr uint8_t BlockStreamInfo = 1;
// The bytes of the stream information block that are read: one skipped, b, c, the rate and g.
constexpr int64_t StreamInfoBytes = 10;

// Walks the blocks behind the signature up to the stream information block or the end block
// and stops behind that block's header; false when a header lies past the end of the stream.
bool FindInfoBlock(TStream* AStream, uint8_t& AType)
{
  AStream->SetPosition(4);
  for (;;)
  {
    uint8_t header[4];
    if (AStream->Read(header, 4) != 4)
      return false;
    AType = header[0] & 0x7F;
    if (AType == BlockEnd || AType == BlockStreamInfo)
      return true;
    const int64_t length = header[1] | header[2] << 8 | header[3] << 16;
    AStream->Seek(length, soCurrent);
  }
}
} // namespace

TWUZTagsContainerTAK::TWUZTagsContainerTAK()
{
  FAPEv2 = RegisterTag<TWUZTagAPEv2>();
}

TWUZTagsContainerTAK::TWUZTagsContainerTAK(const String& AFileName, TObject* AUserData)
    : TWUZTagsContainer(AFileName, AUserData)
{
  FAPEv2 = RegisterTag<TWUZTagAPEv2>();
}

TWUZTagsContainerTAK::TWUZTagsContainerTAK(TStream* AStream, TObject* AUserData)
    : TWUZTagsContainer(AStream, AUserData)
{
  FAPEv2 = RegisterTag<TWUZTagAPEv2>();
}

bool TWUZTagsContainerTAK::HasSignature(TStream* AStream)
{
  char signature[4];
  AStream->SetPosition(0);
  return AStream->Read(signature, 4) == 4 && std::memcmp(signature, "tBaK", 4) == 0;
}

void TWUZTagsContainerTAK::ReadStreamInfo(TStream* AStream)
{
  TVYRStreamHelper helper(AStream);
  helper.Skip(1);
  const uint8_t b = helper.ReadByte();
  const int32_t c = helper.ReadInt32();
  uint8_t r[3];
  AStream->ReadBuffer(r, 3);
  const uint8_t g = helper.ReadByte();
  const int64_t samples = int64_t(c) * 4 + (b & 3);
  const int32_t rate = ((r[0] | r[1] << 8 | r[2] << 16) >> 4) + 6000;
  FStreamInfo.SampleRate = rate;
  FStreamInfo.Channels = TJOVChannels((g & 8) ? 2 : 1);
  static const uint16_t Depths[3] = {8, 16, 24};
  const int32_t depth = (g & 6) >> 1;
  if (depth < 3)
    FStreamInfo.BitDepth.Put(Depths[depth], false);
  FStreamInfo.Duration = static_cast<int32_t>(std::min<int64_t>(
      TJOVStreamInfoUtils::CalcDuration(std::max<int64_t>(0, samples), static_cast<uint32_t>(rate)), INT32_MAX));
  TJOVStreamInfoUtils::CalcBitrate(FStreamInfo);
}

bool TWUZTagsContainerTAK::DataRead(TStream* AStream)
{
  FStreamInfo.Reset();
  if (!HasSignature(AStream))
    return false;
  // The tag first: the audio size leaves it out.
  FAPEv2->Read(AStream);
  FStreamInfo.Size = std::max<int64_t>(0, AStream->Size() - GetTagsSize());
  uint8_t type;
  if (!FindInfoBlock(AStream, type))
    throw EReadError(L"Stream read error");
  if (type == BlockStreamInfo)
    ReadStreamInfo(AStream);
  FStreamInfo.Codec = String();
  return true;
}

bool TWUZTagsContainerTAK::DataWrite(TStream* AStream)
{
  uint8_t type;
  if (!HasSignature(AStream) || !FindInfoBlock(AStream, type))
    return false;
  // A damaged file can hold tags whose start lies inside the blocks; the writer replaces
  // everything from that start on, which would leave no stream information to read.
  const int64_t infoEnd = AStream->Position() + (type == BlockStreamInfo ? StreamInfoBytes : 0);
  const TWUZTagsTailLayout layout = TWUZTagAPEv2::FindTail(AStream);
  if (AStream->Size() - layout.Size() < infoEnd)
    throw EWUZError(L"The tags at the end of the file reach into the TAK metadata");
  FAPEv2->Write(AStream, layout);
  return true;
}

void WUZ_FileFormats_TAK_Initialization()
{
  TagsManager()->RegisterContainer(WUZContainerClass<TWUZTagsContainerTAK>());
}
