// Ogg Vorbis files: the track that recognises the three Vorbis header packets, the file that
// lists every chained track, and the tags container that reads and rewrites the first track's
// comment packet, stream information and chapters.
#pragma once
#include "Layer.Tags.h"

#include "System.h"
#include "System.Streams.h"
#include "JOV.FileFormats.OGG.h"
#include "WUZ.Core.h"
#include "WUZ.Tags.VorbisComments.h"

// The prefixes of the identification, comment and setup header packets (7 bytes each).
extern VYR_API const char sOggVorbisHeader[8];
extern VYR_API const char sOggVorbisTagOggComments[8];
extern VYR_API const char sOggVorbisBooks[8];

// Where a header packet lies; all zero while it was not found.
struct TOggVorbisTrackSectionInfo
{
  uint32_t PageNumber;
  int64_t PagePosition;
  int64_t PageDataPosition;
  // Header, segment table and data.
  uint32_t PageLength;
  // The offset of the packet's prefix in the file.
  int64_t PacketPosition;

  bool Found() const { return PacketPosition > 0 || PageLength > 0; }
};

class VYR_API TWUZOggVorbisTrack : public TJOVOggTrack
{
  VYR_CLASS(TWUZOggVorbisTrack, TJOVOggTrack)
public:
  using TJOVOggTrack::TJOVOggTrack;

  bool CheckPageContent(TJOVOggStream* AStream) override;
  TJOVFileInfo* CreateFileTag() override;
  // From the setup header to the end of the last page.
  int64_t GetStreamSize() override;
  bool ReadHeader(TJOVOggStream* AStream) override;
  void ReadTag(TJOVOggStream* AStream) override;
  void Reset() override;

  // Replaces the comment packet of the stream (the file the track was read from) with ATag's.
  // False, with nothing written, when the comment or setup header was never found or the pages
  // around them cannot be read.
  bool WriteTag(TStream* AStream, TWUZTagVorbisComments* ATag);
  void UpdateSectionLocation(TJOVOggPage* APage, TOggVorbisTrackSectionInfo& ASection, int32_t AOffset);

  TWUZTagVorbisComments* Tag() const { return static_cast<TWUZTagVorbisComments*>(FFileTag); }
  const TOggVorbisTrackSectionInfo& IdentificationSection() const { return FIdentification; }
  const TOggVorbisTrackSectionInfo& CommentSection() const { return FComment; }
  const TOggVorbisTrackSectionInfo& SetupSection() const { return FSetup; }

private:
  TOggVorbisTrackSectionInfo FIdentification{};
  TOggVorbisTrackSectionInfo FComment{};
  TOggVorbisTrackSectionInfo FSetup{};
};

// Every chained Vorbis track of a file.
class VYR_API TWUZOggVorbisFile : public TJOVOggContainer
{
  VYR_CLASS(TWUZOggVorbisFile, TJOVOggContainer)
public:
  TWUZOggVorbisTrack* GetTrack(int32_t AIndex) const
  {
    return static_cast<TWUZOggVorbisTrack*>(TJOVOggContainer::GetTrack(AIndex));
  }

protected:
  TJOVOggTrack* AddTrack() override;
};

// The first logical stream of an Ogg Vorbis file.
class VYR_API TWUZTagsContainerOggVorbis : public TWUZTagsContainer
{
  VYR_CLASS(TWUZTagsContainerOggVorbis, TWUZTagsContainer)
  WUZ_CONTAINER_CLASS(TWUZTagsContainerOggVorbis)
public:
  TWUZTagsContainerOggVorbis();
  TWUZTagsContainerOggVorbis(const String& AFileName, TObject* AUserData);
  TWUZTagsContainerOggVorbis(TStream* AStream, TObject* AUserData);

  static String SupportedExts() { return L"*.ogg;*.oga;"; }
  static TWUZTagsContainerSupportedFields SupportedFields()
  {
    return TWUZTagsContainerSupportedFields{tcfAlbumArt, tcfCueSheet, tcfLyrics, tcfChapters, tcfCustom};
  }

  TWUZTagVorbisComments* Tag() const { return FTag; }

protected:
  bool DataRead(TStream* AStream) override;
  bool DataWrite(TStream* AStream) override;
  // The comment pages are built in memory first; the renumbered pages and the moved rest of the
  // file are put back by the page writer itself when a write fails.
  bool SaveNeedsBackup() const override { return false; }

private:
  TWUZTagVorbisComments* FTag = nullptr;
};

// Whether a Vorbis logical stream begins at APosition; the stream's position is kept.
VYR_API bool OggVorbisIsTrackBeginsAt(TStream* AStream, int64_t APosition);

// What the Ogg containers take from the first track of a file: the track is loaded from
// APosition, then its tag goes into ATag, its stream information into AStreamInfo and its
// chapters into AChapters. False when no track of the codec begins there.
VYR_API bool OggContainerReadTrack(TJOVOggTrack* ATrack, TStream* AStream, int64_t APosition, TWUZTag* ATag,
    TJOVStreamInfo& AStreamInfo, TJOVChapters* AChapters);

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void WUZ_FileFormats_OggVorbis_Initialization();
