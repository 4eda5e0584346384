#include "WUZ.Tags.APEv2.h"

#include "WUZ.Tags.ID3v1.h"

#include <cstring>

VYR_IMPLEMENT_CLASS_F(TWUZTagAPEv2, TWUZTag, &PlainFactory<TWUZTagAPEv2>)

TWUZTagAPEv2::TWUZTagAPEv2()
{
  SetTagName(L"APE");
  SetAttributes(TWUZTagAttributes{atoAdditionalFields, atoCueSheet, atoAlbumArt});
}

bool TWUZTagAPEv2::FindFooter(TStream* AStream, TAPEv2Footer& AFooter)
{
  std::memset(&AFooter, 0, sizeof(AFooter));
  const int64_t end = AStream->Size() - TWUZTagID3v1::GetTagSize(AStream);
  if (end <= static_cast<int64_t>(sizeof(AFooter)))
    return true;
  TAPEv2Footer footer;
  AStream->SetPosition(end - static_cast<int64_t>(sizeof(footer)));
  if (AStream->Read(&footer, sizeof(footer)) != static_cast<int32_t>(sizeof(footer)) ||
      std::memcmp(footer.ID, "APETAGEX", 8) != 0)
    return false;
  if (footer.TagSize < static_cast<int32_t>(sizeof(footer)) || footer.TagSize > end)
    return false;
  AFooter = footer;
  return true;
}

int32_t TWUZTagAPEv2::GetTagSize(TStream* AStream)
{
  TAPEv2Footer footer;
  return FindFooter(AStream, footer) ? footer.TagSize : 0;
}
