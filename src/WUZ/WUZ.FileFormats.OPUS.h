// Opus files: the Opus comment tag (the Vorbis comment list without the replay-gain names, whose
// gains travel as the header's output gain and "R128_" fields), the track that recognises the
// OpusHead and OpusTags packets, the file that lists every chained track, and the tags container
// of the first track.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "JOV.FileFormats.OGG.h"
#include "WUZ.Core.h"
#include "WUZ.Tags.VorbisComments.h"

// The Vorbis comment map without "replaygain_album_gain" and "replaygain_track_gain": such fields
// stay custom fields.
class VYR_API TWUZTagOpusFieldMap : public TWUZTagVorbisCommentsFieldMap
{
  VYR_CLASS(TWUZTagOpusFieldMap, TWUZTagVorbisCommentsFieldMap)
public:
  static TWUZTagOpusFieldMap* Instance();

protected:
  void Initialize() override;
};

class VYR_API TWUZTagOpusReader : public TWUZTagVorbisCommentsReader
{
  VYR_CLASS(TWUZTagOpusReader, TWUZTagVorbisCommentsReader)
public:
  using TWUZTagVorbisCommentsReader::TWUZTagVorbisCommentsReader;

protected:
  TWUZTagFieldMap* BindTagFieldMapInstance() override;
};

class VYR_API TWUZTagOpusWriter : public TWUZTagVorbisCommentsWriter
{
  VYR_CLASS(TWUZTagOpusWriter, TWUZTagVorbisCommentsWriter)
public:
  using TWUZTagVorbisCommentsWriter::TWUZTagVorbisCommentsWriter;

protected:
  TWUZTagFieldMap* BindTagFieldMapInstance() override;
};

class VYR_API TWUZTagOpus : public TWUZTagVorbisComments
{
  VYR_CLASS(TWUZTagOpus, TWUZTagVorbisComments)
public:
  using TWUZTagVorbisComments::TWUZTagVorbisComments;
  AnsiString GetDefaultVendor() override { return "libopus 1.3.1"; }

protected:
  TWUZTagVorbisCommentsReader* CreateReader(TStream* AStream) override;
  TWUZTagVorbisCommentsWriter* CreateWriter(TStream* AStream) override;
};

// Where a header page lies; all zero while it was not found.
struct TOpusSectionInfo
{
  uint32_t PageNumber;
  int64_t PagePosition;
  int64_t PageDataPosition;
  // Header, segment table and data.
  uint32_t PageLength;

  bool Found() const { return PageLength > 0; }
};

class VYR_API TWUZOpusTrack : public TJOVOggTrack
{
  VYR_CLASS(TWUZOpusTrack, TJOVOggTrack)
public:
  using TJOVOggTrack::TJOVOggTrack;

  bool CheckPageContent(TJOVOggStream* AStream) override;
  TJOVFileInfo* CreateFileTag() override;
  // From the first audio page to the end of the last page.
  int64_t GetStreamSize() override;
  bool ReadHeader(TJOVOggStream* AStream) override;
  // The comments, then the gains: the header's output gain (with "R128_TRACK_GAIN" on top of it)
  // or, without one, the "replaygain_" and "R128_" fields.
  void ReadTag(TJOVOggStream* AStream) override;
  void Reset() override;

  // Sets the header's output gain to 0 and replaces the comment packet with ATag's (gains as
  // "R128_" fields). Raises "Synchronization Error at %s.%s" when the OpusHead page is gone or
  // would change its length.
  void WriteTag(TStream* AStream, TWUZTagOpus* ATag);
  // Output gain 0; the gains of the record become "R128_ALBUM_GAIN" and "R128_TRACK_GAIN".
  void PrepareData(TWUZTagOpus* ATag);
  void UpdateSectionInfo(TJOVOggPage* APage, TOpusSectionInfo& ASection);
  // Whether the header pages the rewrite needs were found.
  // Damage among the header pages could hide the new ones.
  bool CanWriteTag() const { return FOpusHead.Found() && FOpusTags.Found() && FFirstAudioPage.Found() && !HeadersDamaged(); }

  TWUZTagOpus* Tag() const { return static_cast<TWUZTagOpus*>(FFileTag); }
  // In 1/256 dB.
  int32_t OutputGain() const { return FOutputGain; }
  const TOpusSectionInfo& FirstAudioPageSection() const { return FFirstAudioPage; }
  const TOpusSectionInfo& OpusHeadSection() const { return FOpusHead; }
  const TOpusSectionInfo& OpusTagsSection() const { return FOpusTags; }

private:
  int32_t FOutputGain = 0;
  TOpusSectionInfo FFirstAudioPage{};
  TOpusSectionInfo FOpusHead{};
  TOpusSectionInfo FOpusTags{};
};

// Every chained Opus track of a file.
class VYR_API TWUZOpusFile : public TJOVOggContainer
{
  VYR_CLASS(TWUZOpusFile, TJOVOggContainer)
public:
  TWUZOpusTrack* GetTrack(int32_t AIndex) const { return static_cast<TWUZOpusTrack*>(TJOVOggContainer::GetTrack(AIndex)); }

protected:
  TJOVOggTrack* AddTrack() override;
};

// The first logical stream of an Opus file.
class VYR_API TWUZTagsContainerOpus : public TWUZTagsContainer
{
  VYR_CLASS(TWUZTagsContainerOpus, TWUZTagsContainer)
  WUZ_CONTAINER_CLASS(TWUZTagsContainerOpus)
public:
  TWUZTagsContainerOpus();
  TWUZTagsContainerOpus(const String& AFileName, TObject* AUserData);
  TWUZTagsContainerOpus(TStream* AStream, TObject* AUserData);

  static String SupportedExts() { return L"*.opus;"; }
  static TWUZTagsContainerSupportedFields SupportedFields()
  {
    return TWUZTagsContainerSupportedFields{tcfAlbumArt, tcfCueSheet, tcfLyrics, tcfCustom};
  }

  TWUZTagOpus* Tag() const { return FTag; }

protected:
  bool DataRead(TStream* AStream) override;
  // False, with nothing written, when the file's OpusTags or first audio page was never found.
  bool DataWrite(TStream* AStream) override;
  // The tag pages are built in memory first; a failed write puts back the head page, the
  // renumbered pages and the moved rest of the file.
  bool SaveNeedsBackup() const override { return false; }

private:
  TWUZTagOpus* FTag = nullptr;
};

// A header gain (1/256 dB) as a replay gain: the R128 reference lies 5 dB below replay gain's.
VYR_API float OpusDecodeGain(int16_t AValue);
// The other way, limited to 16 bits and rounded to the nearest integer (halves to even).
VYR_API int16_t OpusEncodeGain(float AValue);

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void WUZ_FileFormats_OPUS_Initialization();
void WUZ_FileFormats_OPUS_Finalization();
