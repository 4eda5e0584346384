// TAK files: "tBaK", then metadata blocks up to the end block, with an APEv2 tag at the end.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "WUZ.Core.h"
#include "WUZ.Tags.APEv2.h"

class VYR_API TWUZTagsContainerTAK : public TWUZTagsContainer
{
  VYR_CLASS(TWUZTagsContainerTAK, TWUZTagsContainer)
  WUZ_CONTAINER_CLASS(TWUZTagsContainerTAK)
public:
  TWUZTagsContainerTAK();
  TWUZTagsContainerTAK(const String& AFileName, TObject* AUserData);
  TWUZTagsContainerTAK(TStream* AStream, TObject* AUserData);

  static String SupportedExts() { return L"*.tak;"; }
  static TWUZTagsContainerSupportedFields SupportedFields()
  {
    return TWUZTagsContainerSupportedFields{tcfAlbumArt, tcfCueSheet, tcfLyrics, tcfCustom};
  }

  TWUZTagAPEv2* APEv2() const { return FAPEv2; }

protected:
  // The signature, the stream information block and the APEv2 tag. A block walk that runs
  // into the end of the stream raises the read error.
  bool DataRead(TStream* AStream) override;
  // Rewrites the APEv2 tag; false for a stream without the signature or whose block walk runs
  // into its end. Tags at the end (APEv2 tag, ID3v1 block) that begin before the end of the
  // bytes the stream information is read from raise EWUZError before anything changes.
  bool DataWrite(TStream* AStream) override;

private:
  static bool HasSignature(TStream* AStream);
  // The stream information block's fields, from the stream's position behind its header.
  void ReadStreamInfo(TStream* AStream);

  TWUZTagAPEv2* FAPEv2 = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Start-up of the module, run by the library's initialisation table (not exported).

void WUZ_FileFormats_TAK_Initialization();
