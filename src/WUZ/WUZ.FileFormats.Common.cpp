#include "WUZ.FileFormats.Common.h"

#include <algorithm>
#include <climits>

VYR_IMPLEMENT_CLASS(TWUZTagsContainerCommon, TWUZTagsContainer)

TWUZTagsContainerCommon::TWUZTagsContainerCommon()
{
  RegisterTags();
}

TWUZTagsContainerCommon::TWUZTagsContainerCommon(const String& AFileName, TObject* AUserData)
    : TWUZTagsContainer(AFileName, AUserData)
{
  RegisterTags();
}

TWUZTagsContainerCommon::TWUZTagsContainerCommon(TStream* AStream, TObject* AUserData)
    : TWUZTagsContainer(AStream, AUserData)
{
  RegisterTags();
}

void TWUZTagsContainerCommon::RegisterTags()
{
  FID3v1 = RegisterTag<TWUZTagID3v1>();
  FID3v2 = RegisterTag<TWUZTagID3v2>();
  FAPEv2 = RegisterTag<TWUZTagAPEv2>();
}

bool TWUZTagsContainerCommon::DataRead(TStream* AStream)
{
  FStreamInfo.Reset();
  FAPEv2->Read(AStream);
  FID3v1->Read(AStream);
  FID3v2->Read(AStream, 0);
  AStream->SetPosition(FID3v2->TagSize());
  return DoReadData(AStream);
}

bool TWUZTagsContainerCommon::DataWrite(TStream* AStream)
{
  FAPEv2->Write(AStream);
  FID3v1->Write(AStream);
  FID3v2->Write(AStream, OnProgress);
  return true;
}

void TWUZTagsContainerCommon::UpdateStreamInfo(TStream* AStream, int64_t ASamples)
{
  FStreamInfo.Size = std::max<int64_t>(0, AStream->Size() - GetTagsSize());
  // Sample counts come from the file: one that no real file holds must not wrap the duration.
  const int64_t duration = TJOVStreamInfoUtils::CalcDuration(std::max<int64_t>(0, ASamples), static_cast<uint32_t>(std::max(0, FStreamInfo.SampleRate)));
  FStreamInfo.Duration = static_cast<int32_t>(std::min<int64_t>(duration, INT32_MAX));
  TJOVStreamInfoUtils::CalcBitrate(FStreamInfo);
}
