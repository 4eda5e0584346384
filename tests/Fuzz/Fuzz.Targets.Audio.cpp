// Targets of the audio readers: every container of the tag library loaded from the input (tags,
// stream information, chapters), the MP4 track and seek tables, the RIFF chunk walk, and the
// stream form of the metadata record that the host stores.
#include "Fuzz.Targets.h"
#include "Fuzz.Fixtures.h"
#include "JOV.FileFormats.MP4.h"
#include "JOV.FileFormats.WAV.h"
#include "WUZ.Core.h"
#include "WUZ.FileFormats.AIFF.h"
#include "WUZ.FileFormats.APE.h"
#include "WUZ.FileFormats.FLAC.h"
#include "WUZ.FileFormats.M4A.h"
#include "WUZ.FileFormats.MP3.h"
#include "WUZ.FileFormats.MPC.h"
#include "WUZ.FileFormats.OFR.h"
#include "WUZ.FileFormats.OPUS.h"
#include "WUZ.FileFormats.OggVorbis.h"
#include "WUZ.FileFormats.TAK.h"
#include "WUZ.FileFormats.TTA.h"
#include "WUZ.FileFormats.WAV.h"
#include "WUZ.FileFormats.WMA.h"
#include "WUZ.FileFormats.WV.h"

using namespace FuzzFixtures;

namespace
{
// What a host reads of a loaded file: the merged record (every tag), the format, the chapters.
void Touch(TWUZTagsContainer* AContainer)
{
  TFreeGuard<TJOVFileInfo> info(AContainer->GetMergedInfo());
  for (int32_t i = 0; i < TJOVCustomFileInfo::FieldCount; ++i)
    (void)info->GetString(i);
  if (IVYRDataContainer* art = info->AlbumArt())
    (void)art->GetDataSize();
  (void)AContainer->GetFormatType();
  for (int32_t i = 0; i < AContainer->Chapters()->Count(); ++i)
    (void)AContainer->Chapters()->Items(i)->Caption();
  (void)AContainer->GetTagsSize();
}
} // namespace

void FuzzReadContainer(TWUZTagsContainerClass AClass, const TFuzzBytes& AInput)
{
  // Through the host's buffered reader or from the memory stream itself (a replayed input both
  // ways): the reader cuts the file into blocks, at the end of which a tag or frame may be cut.
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  const bool throughReader = FuzzThroughHostReader(AInput);
  if (FuzzReplaying() || !throughReader)
  {
    TFreeGuard<TWUZTagsContainer> container(AClass->CreateFromStream(stream.Get(), nullptr));
    Touch(container.Get());
  }
  if (FuzzReplaying() || throughReader)
  {
    TFreeGuard<TStream> reader(FuzzHostReader(stream.Get()));
    TFreeGuard<TWUZTagsContainer> container(AClass->CreateFromStream(reader.Get(), nullptr));
    Touch(container.Get());
  }
}

namespace
{
// The committed files of one extension or more, and ID3v1 and ID3v2 around some of them.
void AudioFiles(TFuzzSeeds& ASeeds, const char* AExtensions)
{
  FuzzAddFiles(ASeeds, "tests/WUZ/Files", AExtensions);
  // The files whose saves must keep what other tools wrote: several values, second names,
  // leading tags, other namespaces.
  FuzzAddFiles(ASeeds, "tests/WUZ/Files/preserve", AExtensions, "preserve-");
}

// The seeds of tests/Fuzz/Seeds/<format> (make-tag-seeds.py) that put a tag, a frame or a block
// across the end of a read: the first block of the host's buffered reader, the window of the
// tags at the end, a block of the signature search.
void EdgeSeeds(TFuzzSeeds& ASeeds, const char* AFolder, const char* AExtensions)
{
  FuzzAddFiles(ASeeds, (std::string("tests/Fuzz/Seeds/") + AFolder).c_str(), AExtensions);
}

// ---------------------------------------------------------------------------------------------
// MP3: ID3v1, ID3v2 2.2 to 2.4, APEv2, Lyrics3, frame headers, Xing and VBRI

void SeedsMP3(TFuzzSeeds& ASeeds)
{
  AudioFiles(ASeeds, ".mp3");
  EdgeSeeds(ASeeds, "MP3", ".mp3");
  const B frames = Repeat(Frame128(), 6);
  FuzzAdd(ASeeds, "id3v23-rich.mp3", RichID3v23(CoverPng()) + XingFrame("Xing") + frames + ID3v1("v1 title"));
  FuzzAdd(ASeeds, "id3v22.mp3", ID3v22Tag(CoverPng()) + frames);
  FuzzAdd(ASeeds, "id3v24-vbri.mp3", ID3v24Tag() + VbriFrame() + frames);
  FuzzAdd(ASeeds, "ape-lyrics3-id3v1.mp3", XingFrame("Info") + frames + RichAPEv2(CoverPng()) + Lyrics3v2() + ID3v1("t"));
  FuzzAdd(ASeeds, "frames-only.mp3", frames);
}

void RunMP3(const TFuzzBytes& AInput)
{
  FuzzReadContainer(WUZContainerClass<TWUZTagsContainerMP3>(), AInput);
}

// ---------------------------------------------------------------------------------------------
// FLAC

void SeedsFLAC(TFuzzSeeds& ASeeds)
{
  AudioFiles(ASeeds, ".flac");
  EdgeSeeds(ASeeds, "FLAC", ".flac");
}

void RunFLAC(const TFuzzBytes& AInput)
{
  FuzzReadContainer(WUZContainerClass<TWUZTagsContainerFLAC>(), AInput);
}

// ---------------------------------------------------------------------------------------------
// Ogg Vorbis and Opus: pages, packets and comments

void SeedsOggVorbis(TFuzzSeeds& ASeeds)
{
  AudioFiles(ASeeds, ".ogg");
  EdgeSeeds(ASeeds, "Ogg", ".ogg");
}

void SeedsOpus(TFuzzSeeds& ASeeds)
{
  AudioFiles(ASeeds, ".opus");
  EdgeSeeds(ASeeds, "Ogg", ".opus");
}

void SeedsOgg(TFuzzSeeds& ASeeds)
{
  SeedsOggVorbis(ASeeds);
  SeedsOpus(ASeeds);
}

void RunOgg(const TFuzzBytes& AInput)
{
  // Both readers on every input: Vorbis and Opus share the page walk.
  FuzzReadContainer(WUZContainerClass<TWUZTagsContainerOggVorbis>(), AInput);
  FuzzReadContainer(WUZContainerClass<TWUZTagsContainerOpus>(), AInput);
}

// ---------------------------------------------------------------------------------------------
// MP4/M4A atoms and item lists

void SeedsM4A(TFuzzSeeds& ASeeds)
{
  AudioFiles(ASeeds, ".m4a");
  EdgeSeeds(ASeeds, "M4A", ".m4a");
}

void RunM4A(const TFuzzBytes& AInput)
{
  FuzzReadContainer(WUZContainerClass<TWUZTagsContainerM4A>(), AInput);
}

// The track and seek tables of every track: what the decoder asks of them.
void RunMP4Tracks(const TFuzzBytes& AInput)
{
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  TFreeGuard<TMP4Container> root(New<TMP4Container>());
  root->Load(stream.Get());
  TFreeGuard<TMP4Tracks> tracks(root->ReadTracks());
  for (int32_t i = 0; i < tracks->Count(); ++i)
  {
    TMP4Track* track = tracks->Items(i);
    TFreeGuard<TMP4TrackSeekTable> table(New<TMP4TrackSeekTable>(track));
    const int32_t count = table->GetNumOfSamples();
    void* buffer = nullptr;
    int32_t capacity = 0;
    TLeaveGuard freeBuffer([&] { std::free(buffer); });
    for (int64_t time : {int64_t(0), track->Duration / 2, track->Duration, int64_t(-1), INT64_MAX})
    {
      for (bool sync : {false, true})
      {
        const TMP4SampleID sample = table->GetSampleId(time, sync);
        if (sample >= uint32_t(count))
          continue;
        int64_t start = 0, duration = 0;
        table->GetSampleTimes(sample, start, duration);
        (void)table->GetSamplePlacement(sample);
        (void)table->GetNextSyncSample(sample);
        table->ReadSample(stream.Get(), sample, buffer, capacity);
      }
    }
    if (count > 0)
      table->ReadSample(stream.Get(), TMP4SampleID(count - 1), buffer, capacity);
  }
}

// ---------------------------------------------------------------------------------------------
// ASF/WMA

void SeedsWMA(TFuzzSeeds& ASeeds)
{
  AudioFiles(ASeeds, ".wma");
  EdgeSeeds(ASeeds, "WMA", ".wma");
}

void RunWMA(const TFuzzBytes& AInput)
{
  FuzzReadContainer(WUZContainerClass<TWUZTagsContainerWMA>(), AInput);
}

// ---------------------------------------------------------------------------------------------
// RIFF/WAVE

void SeedsWAV(TFuzzSeeds& ASeeds)
{
  AudioFiles(ASeeds, ".wav");
  EdgeSeeds(ASeeds, "WAV", ".wav");
}

void RunWAV(const TFuzzBytes& AInput)
{
  FuzzReadContainer(WUZContainerClass<TWUZTagsContainerWave>(), AInput);
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  TJOVWaveChunks* chunks = nullptr;
  if (TJOVWaveParser::ParseFile(stream.Get(), chunks))
  {
    TFreeGuard<TJOVWaveChunks> guard(chunks);
    TJOVStreamInfo info{};
    TJOVWaveParser::ReadStreamInfo(stream.Get(), chunks, info);
  }
}

// ---------------------------------------------------------------------------------------------
// AIFF

void SeedsAIFF(TFuzzSeeds& ASeeds)
{
  AudioFiles(ASeeds, ".aiff;.aifc;.aif");
  EdgeSeeds(ASeeds, "AIFF", ".aiff");
}

void RunAIFF(const TFuzzBytes& AInput)
{
  FuzzReadContainer(WUZContainerClass<TWUZFileContainerAIFF>(), AInput);
}

// ---------------------------------------------------------------------------------------------
// The APE-tagged lossless formats

void SeedsAPE(TFuzzSeeds& ASeeds)
{
  FuzzAdd(ASeeds, "old.ape", OldMonkey() + RichAPEv2(CoverPng()));
  FuzzAdd(ASeeds, "new.ape", NewMonkey() + RichAPEv2(CoverPng()) + ID3v1("v1"));
  FuzzAdd(ASeeds, "id3v2-new.ape", RichID3v23(CoverPng()) + NewMonkey());
  EdgeSeeds(ASeeds, "APE", ".ape");
}

void RunAPE(const TFuzzBytes& AInput)
{
  FuzzReadContainer(WUZContainerClass<TWUZTagsContainerAPE>(), AInput);
}

void SeedsWavPack(TFuzzSeeds& ASeeds)
{
  AudioFiles(ASeeds, ".wv");
  EdgeSeeds(ASeeds, "WavPack", ".wv");
}

void RunWavPack(const TFuzzBytes& AInput)
{
  // The content search first, then the reader tried by extension (which falls back to RIFF).
  FuzzReadContainer(WUZContainerClass<TWUZTagsContainerWavePack4>(), AInput);
  FuzzReadContainer(WUZContainerClass<TWUZTagsContainerWavePack>(), AInput);
}

void SeedsTTA(TFuzzSeeds& ASeeds)
{
  AudioFiles(ASeeds, ".tta");
  FuzzAdd(ASeeds, "plain.tta", Tta() + RichAPEv2(CoverPng()));
  FuzzAdd(ASeeds, "id3v2.tta", RichID3v23(CoverPng()) + Tta() + ID3v1("v1"));
}

void RunTTA(const TFuzzBytes& AInput)
{
  FuzzReadContainer(WUZContainerClass<TWUZTagsContainerTTA>(), AInput);
}

void SeedsOFR(TFuzzSeeds& ASeeds)
{
  FuzzAdd(ASeeds, "plain.ofr", OptimFROG() + RichAPEv2(CoverPng()));
  FuzzAdd(ASeeds, "id3v2.ofr", RichID3v23(CoverPng()) + OptimFROG() + ID3v1("v1"));
}

void RunOFR(const TFuzzBytes& AInput)
{
  FuzzReadContainer(WUZContainerClass<TWUZTagsContainerOptimFROG>(), AInput);
}

void SeedsMPC(TFuzzSeeds& ASeeds)
{
  AudioFiles(ASeeds, ".mpc");
  FuzzAdd(ASeeds, "sv8.mpc", Musepack8() + RichAPEv2(CoverPng()));
  FuzzAdd(ASeeds, "sv7.mpc", RichID3v23(CoverPng()) + Musepack7() + RichAPEv2(CoverPng()) + ID3v1("v1"));
}

void RunMPC(const TFuzzBytes& AInput)
{
  FuzzReadContainer(WUZContainerClass<TWUZTagsContainerMusePack>(), AInput);
}

void SeedsTAK(TFuzzSeeds& ASeeds)
{
  FuzzAdd(ASeeds, "plain.tak", Tak() + RichAPEv2(CoverPng()));
  FuzzAdd(ASeeds, "id3v1.tak", Tak() + ID3v1("v1"));
}

void RunTAK(const TFuzzBytes& AInput)
{
  FuzzReadContainer(WUZContainerClass<TWUZTagsContainerTAK>(), AInput);
}

// ---------------------------------------------------------------------------------------------
// The metadata record's stream form, as the host stores it and reads it back

TFuzzBytes RecordForm(TJOVFileInfo* ARecord)
{
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  ARecord->DoWriteData(stream.Get());
  return TFuzzBytes(static_cast<const char*>(stream->Memory()), static_cast<size_t>(stream->Size()));
}

void SeedsFileInfo(TFuzzSeeds& ASeeds)
{
  TFreeGuard<TJOVFileInfo> record(New<TJOVFileInfo>());
  FuzzAdd(ASeeds, "blank.record", RecordForm(record.Get()));
  for (int32_t i = 0; i < TJOVCustomFileInfo::FieldCount; ++i)
    record->SetString(i, L"Text \u00e9 " + IntToStr(i));
  record->SetTrackGain(L"-6.5");
  record->SetBPM(120);
  record->SetRating(4);
  record->SetFileSize(123456789);
  TJOVStreamInfo& info = record->StreamInfo();
  info.Codec = L"FLAC";
  info.BitDepth.Put(24, false);
  info.Channels = 2;
  info.SampleRate = 96000;
  info.Duration = 215000;
  info.Size = 54321000;
  record->SetPartOfCompilation(true);
  record->CustomFields()->Add("TXXX", "value");
  record->CustomFields()->Add("PRIV", TFuzzBytes("\x00\x01\xFF", 3));
  TFreeGuard<TMemoryStream> art(FuzzStream(CoverPng()));
  TComPtr<IVYRDataContainer> container(New<TVYRDataContainer>(art.Get()));
  record->SetAlbumArt(container.Get());
  FuzzAdd(ASeeds, "full.record", RecordForm(record.Get()));
}

// A stored record is read into a record and written again.
void RunFileInfo(const TFuzzBytes& AInput)
{
  TFreeGuard<TMemoryStream> stream(FuzzStream(AInput));
  TFreeGuard<TJOVFileInfo> record(New<TJOVFileInfo>());
  record->DoReadData(stream.Get());
  (void)RecordForm(record.Get());
}
} // namespace

// Each reader family, and a write-path target for every format that saves its tags.
const TFuzzTargetSet FuzzAudioTargets = {
    {"MP3", SeedsMP3, RunMP3},
    {"FLAC", SeedsFLAC, RunFLAC},
    {"Ogg", SeedsOgg, RunOgg},
    {"M4A", SeedsM4A, RunM4A},
    {"MP4Tracks", SeedsM4A, RunMP4Tracks},
    {"WMA", SeedsWMA, RunWMA},
    {"WAV", SeedsWAV, RunWAV},
    {"AIFF", SeedsAIFF, RunAIFF},
    {"APE", SeedsAPE, RunAPE},
    {"WavPack", SeedsWavPack, RunWavPack},
    {"TTA", SeedsTTA, RunTTA},
    {"OptimFROG", SeedsOFR, RunOFR},
    {"Musepack", SeedsMPC, RunMPC},
    {"TAK", SeedsTAK, RunTAK},
    {"FileInfo", SeedsFileInfo, RunFileInfo},
    {"MP3.Write", SeedsMP3, FuzzWrite<TWUZTagsContainerMP3>},
    {"FLAC.Write", SeedsFLAC, FuzzWrite<TWUZTagsContainerFLAC>},
    {"OggVorbis.Write", SeedsOggVorbis, FuzzWrite<TWUZTagsContainerOggVorbis>},
    {"Opus.Write", SeedsOpus, FuzzWrite<TWUZTagsContainerOpus>},
    {"M4A.Write", SeedsM4A, FuzzWrite<TWUZTagsContainerM4A>},
    {"WMA.Write", SeedsWMA, FuzzWrite<TWUZTagsContainerWMA>},
    {"WAV.Write", SeedsWAV, FuzzWrite<TWUZTagsContainerWave>},
    {"AIFF.Write", SeedsAIFF, FuzzWrite<TWUZFileContainerAIFF>},
    {"APE.Write", SeedsAPE, FuzzWrite<TWUZTagsContainerAPE>},
    {"WavPack.Write", SeedsWavPack, FuzzWrite<TWUZTagsContainerWavePack4>},
    {"TTA.Write", SeedsTTA, FuzzWrite<TWUZTagsContainerTTA>},
    {"OptimFROG.Write", SeedsOFR, FuzzWrite<TWUZTagsContainerOptimFROG>},
    {"Musepack.Write", SeedsMPC, FuzzWrite<TWUZTagsContainerMusePack>},
    {"TAK.Write", SeedsTAK, FuzzWrite<TWUZTagsContainerTAK>},
};
