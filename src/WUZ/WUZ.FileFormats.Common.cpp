#include "WUZ.FileFormats.Common.h"

#include "VYR.Utils.Stream.h"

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
  // The end first, then the start: the reads jump once from the tail to the head.
  TWUZTagsTailLayout tail = TWUZTagAPEv2::FindTail(AStream);
  FAPEv2->Read(AStream, tail);
  FID3v1->Read(AStream, tail.ID3v1);
  FID3v2->Read(AStream, 0);
  const int64_t headerStart = FID3v2->TagSize();
  // Only in a damaged file do the tags at the end reach in front of the end of the format's
  // header: they are measured again as the writer measures them, and read from that. Without
  // tags at the end there is nothing to measure.
  const int64_t first = tail.Size() > 0 ? headerStart + HeaderSize(AStream, headerStart) : 0;
  if (AStream->Size() - tail.Size() < first)
  {
    tail = TWUZTagAPEv2::FindTail(AStream, first);
    FAPEv2->ClearData();
    FAPEv2->Read(AStream, tail);
    FID3v1->ClearData();
    FID3v1->Read(AStream, tail.ID3v1);
  }
  AStream->SetPosition(headerStart);
  return DoReadData(AStream);
}

bool TWUZTagsContainerCommon::DataWrite(TStream* AStream)
{
  // The ID3v2 tag is built before anything changes; the end of the file (APEv2 tag with its
  // header, Lyrics3 block, ID3v1 record) is kept aside and put back when a later step fails, and
  // the ID3v2 tag goes in place last through Insert, which undoes its own move.
  int64_t headSize = 0;
  TMemoryStream* head = nullptr;
  const bool headChanges = FID3v2->PrepareWrite(AStream, headSize, head);
  TFreeGuard headGuard(head);
  // The tags at the end begin behind the format's header, wherever a damaged footer or record
  // would put them. A header declared past the end of the file would take the tags written
  // behind it for its own bytes.
  const int64_t headerEnd = headSize + HeaderSize(AStream, headSize);
  if (headerEnd > AStream->Size())
    throw EWUZError(L"The file ends inside the header of its format");
  const TWUZTagsTailLayout layout = TWUZTagAPEv2::FindTail(AStream, headerEnd);
  TWUZTagsTail oldTail(AStream, headSize, layout);
  TLeaveGuard restoreTail([&] { oldTail.Restore(); });
  // The APEv2 writer keeps the ID3v1 block behind the new tag as it was, so the block measured
  // before still ends the file for the ID3v1 writer.
  FAPEv2->Write(AStream, layout);
  const int32_t id3v1Size = FID3v1->Write(AStream, layout.ID3v1);
  if (headChanges)
    FID3v2->CommitWrite(AStream, headSize, head, OnProgress);
  restoreTail.Dismiss();
  FID3v1->SetTagSize(id3v1Size);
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
