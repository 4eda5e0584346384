// The base of the audio formats that carry their tags as MP3 files do: an ID3v2 tag at the start,
// an APEv2 tag and an ID3v1 tag at the end. Each format only parses its own header into the
// stream information (Monkey's Audio, OptimFROG, TTA, WavPack).
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "WUZ.Core.h"
#include "WUZ.Tags.APEv2.h"
#include "WUZ.Tags.ID3v1.h"
#include "WUZ.Tags.ID3v2.h"

class VYR_API TWUZTagsContainerCommon : public TWUZTagsContainer
{
  VYR_CLASS(TWUZTagsContainerCommon, TWUZTagsContainer)
public:
  TWUZTagsContainerCommon();
  TWUZTagsContainerCommon(const String& AFileName, TObject* AUserData);
  TWUZTagsContainerCommon(TStream* AStream, TObject* AUserData);

  static TWUZTagsContainerAttributes Attributes() { return TWUZTagsContainerAttributes{tcaCanCheckByContent}; }
  static TWUZTagsContainerSupportedFields SupportedFields()
  {
    return TWUZTagsContainerSupportedFields{tcfAlbumArt, tcfCueSheet, tcfLyrics, tcfCustom};
  }

  TWUZTagID3v1* ID3v1() const { return FID3v1; }
  TWUZTagID3v2* ID3v2() const { return FID3v2; }
  TWUZTagAPEv2* APEv2() const { return FAPEv2; }

protected:
  // The tags (APEv2, ID3v1, then the ID3v2 tag at offset 0), then DoReadData from the first byte
  // behind the ID3v2 tag. Tags at the end that reach into the format's header (HeaderSize) are
  // measured again as FindTail tells with that bound, and read from that.
  bool DataRead(TStream* AStream) override;
  // Rewrites the APEv2 tag, the ID3v1 record and the ID3v2 tag. Every tag is built and checked
  // before the file changes, and a step that fails is undone, so an error leaves the file as it
  // was. Always true (failures raise). The bytes of the format's header are never cut or
  // overwritten: tags at the end that reach into them are measured as FindTail tells.
  bool DataWrite(TStream* AStream) override;
  // DataWrite undoes its own steps: no copy of the file is needed.
  bool SaveNeedsBackup() const override { return false; }
  // Parses the format's header at the stream's position into the stream information; false when
  // the stream is not of this format.
  virtual bool DoReadData(TStream* AStream) = 0;
  // The bytes of the format's header at AStart (behind the ID3v2 tag) that DoReadData parses in
  // place, as far as the header itself declares them; the stream's position is free to change.
  // The tags at the end of the file never take them (TWUZTagAPEv2::FindTail), so a save keeps
  // the header the read took, even in a damaged file whose tags would reach into it. 0: only
  // the ID3v2 tag is kept clear of them.
  virtual int64_t HeaderSize(TStream* AStream, int64_t AStart) const { return 0; }

  // Size (the file without its tags), duration and bitrate from the sample count and the
  // sample rate already set.
  void UpdateStreamInfo(TStream* AStream, int64_t ASamples);

private:
  void RegisterTags();

  TWUZTagID3v1* FID3v1 = nullptr;
  TWUZTagID3v2* FID3v2 = nullptr;
  TWUZTagAPEv2* FAPEv2 = nullptr;
};
