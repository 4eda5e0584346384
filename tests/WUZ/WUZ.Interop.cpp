// The library's half of the WUZ.Interop entry (tests/WUZ/interop.sh): the script tags copies of
// audio files with other tools into a folder, this suite dumps what the library reads from each
// of them (the merged record, the chapters, every tag's texts and the album art), and the script
// holds the dumps against the values the tools wrote. Without the folder (QUVO_INTEROP_DIR) the
// suite skips.
#include "TestUtils.h"
#include "WUZ.Core.h"
#include "WUZ.Tags.APEv2.h"
#include "VYR.Classes.ByteBuffer.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <cstdlib>

namespace
{
String InteropDir()
{
  const wchar_t* dir = _wgetenv(L"QUVO_INTEROP_DIR");
  return dir ? vyIncludeTrailingPathDelimiter(dir) : String();
}

// The folder the script made for this half (QUVO_INTEROP_DIR). A half started without its script
// fails: alone it proves nothing, and a skipped test would count as passed.
#define REQUIRE_INTEROP_DIR(dir)                                  \
  const String dir = InteropDir();                                \
  ASSERT_FALSE(dir.empty()) << "run through tests/WUZ/interop.sh"

void WriteBytes(const String& AFileName, const void* AData, int64_t ACount)
{
  auto* stream = New<TVYRFileStream>(AFileName, fmCreate);
  TFreeGuard freeStream(stream);
  stream->WriteBuffer(AData, ACount);
}

std::string Number(double AValue)
{
  char text[32];
  std::snprintf(text, sizeof(text), "%g", AValue);
  return text;
}

// Runs AOn with the container of every "save-*" file of the folder with one of the extensions.
void ForEachSaveCopy(const String& ADir, std::initializer_list<const wchar_t*> AExtensions,
    const std::function<void(TWUZTagsContainer*)>& AOn)
{
  vyEnumFiles(ADir, TVYRFindFileObjects{ffoFile}, [&](TVYRFindFileInfo* AInfo) {
    const String name = AInfo->FileName();
    if (name.rfind(L"save-", 0) != 0 ||
        std::none_of(AExtensions.begin(), AExtensions.end(), [&](const wchar_t* AExt) { return vyEndsWith(name, AExt, true); }))
      return;
    TWUZTagsContainer* container = nullptr;
    ASSERT_TRUE(TagsManager()->Find(ADir + name, container, nullptr)) << U8(name);
    TFreeGuard freeContainer(container);
    AOn(container);
  }, false);
}

// "Name=value" for every text that is set, then the rating and the album art's size.
void DumpRecord(TJOVFileInfo* AInfo, std::string& AOut)
{
  const std::pair<const char*, String> texts[] = {
      {"Title", AInfo->Title()}, {"Artist", AInfo->Artist()}, {"Album", AInfo->Album()},
      {"AlbumArtist", AInfo->AlbumArtist()}, {"Composer", AInfo->Composer()}, {"Genre", AInfo->Genre()},
      {"Track", AInfo->Track()}, {"Disk", AInfo->Disk()}, {"Date", AInfo->Date()},
      {"Comment", AInfo->Comment()}, {"TrackGain", AInfo->TrackGain()}, {"AlbumGain", AInfo->AlbumGain()},
      {"Lyrics", AInfo->Lyrics()},
  };
  for (const auto& [name, value] : texts)
    if (!value.empty())
      AOut += std::string(name) + "=" + U8(value) + "\n";
  // One line, its line breaks shown as "\n".
  if (!AInfo->CueSheet().empty())
  {
    std::string cue = U8(vyStringReplace(AInfo->CueSheet(), L"\r\n", L"\n", false, false));
    std::string line;
    for (char c : cue)
      line += c == '\n' || c == '\r' ? std::string("\\n") : std::string(1, c);
    AOut += "CueSheet=" + line + "\n";
  }
  if (AInfo->Rating() != 0)
    AOut += "Rating=" + std::to_string(AInfo->Rating()) + "\n";
  if (AInfo->AlbumArt())
    AOut += "AlbumArt=" + std::to_string(AInfo->AlbumArt()->GetDataSize()) + "\n";
}
} // namespace

TEST(WUZInterop, DumpWhatTheLibraryReads)
{
  REQUIRE_INTEROP_DIR(dir);
  std::vector<String> names;
  vyEnumFiles(dir, TVYRFindFileObjects{ffoFile}, [&](TVYRFindFileInfo* AInfo) {
    const String name = AInfo->FileName();
    if (!vyEndsWith(name, L".dump", true) && !vyEndsWith(name, L".art", true) && !vyEndsWith(name, L".png", true))
      names.push_back(name);
  }, false);
  ASSERT_FALSE(names.empty());
  for (const String& name : names)
  {
    std::string dump;
    TWUZTagsContainer* container = nullptr;
    if (!TagsManager()->Find(dir + name, container, nullptr))
      dump = "Loaded=0\n";
    else
    {
      TFreeGuard freeContainer(container);
      TJOVFileInfo* merged = container->GetMergedInfo();
      TFreeGuard freeMerged(merged);
      dump += "Container=" + U8(container->ClassName()) + "\n";
      DumpRecord(merged, dump);
      const TJOVStreamInfo& info = container->StreamInfo();
      dump += "Bitrate=" + std::to_string(info.Bitrate) + "\nSampleRate=" + std::to_string(info.SampleRate) +
              "\nChannels=" + U8(info.Channels.ToString()) + "\nDuration=" + std::to_string(info.Duration) + "\n";
      for (int32_t i = 0; i < container->Chapters()->Count(); ++i)
      {
        TJOVChapter* chapter = container->Chapters()->Items(i);
        dump += "Chapter=" + U8(chapter->Caption()) + " " + Number(chapter->Start()) + " " + Number(chapter->Finish()) + "\n";
      }
      if (IVYRDataContainer* art = merged->AlbumArt())
        WriteBytes(dir + name + L".art", art->GetDataPtr(), art->GetDataSize());
      for (int32_t i = 0; i < container->GetCount(); ++i)
      {
        TWUZTag* tag = container->GetTagItem(i);
        if (tag->TagSize() == 0)
          continue;
        dump += "[" + U8(tag->TagName()) + "]\n";
        DumpRecord(tag, dump);
      }
    }
    WriteBytes(dir + name + L".dump", dump.data(), static_cast<int64_t>(dump.size()));
  }
}

// An APEv2 tag written by the library behind a few bytes, for mutagen to read (apev2.bin).
TEST(WUZInterop, WriteAnAPEv2Tag)
{
  REQUIRE_INTEROP_DIR(dir);
  auto* stream = New<TVYRFileStream>(dir + L"apev2.bin", fmCreate);
  TFreeGuard freeStream(stream);
  const std::string audio(64, 'a');
  stream->WriteBuffer(audio.data(), static_cast<int64_t>(audio.size()));
  auto* tag = New<TWUZTagAPEv2>();
  TFreeGuard freeTag(tag);
  tag->SetArtist(L"A;B");
  tag->SetGenre(L"Rock");
  tag->SetDisk(L"2/3");
  TComPtr<IVYRDataContainer> cover(New<TVYRDataContainer>());
  {
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(28, 'j');
    TMemoryStream* data = cover->LockData();
    TLeaveGuard unlock([&] { cover->UnlockData(); });
    data->WriteBuffer(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  }
  tag->SetAlbumArt(cover.Get());
  tag->Write(stream);
}

// ---------------------------------------------------------------------------------------------
// The library saves: the script puts copies of mutagen's and mp3gain's files and an untagged
// file into QUVO_INTEROP_SAVE_DIR; this suite saves tags into them (and the picture it used into
// cover.art), then mutagen and the library read them back.
#include "WUZ.FileFormats.MP3.h"

namespace
{
TWUZTagsContainerMP3* OpenMP3(const String& AFileName)
{
  TWUZTagsContainer* container = nullptr;
  if (!TagsManager()->Find(AFileName, container, nullptr))
    return nullptr;
  if (!container->InheritsFrom(TWUZTagsContainerMP3::StaticClass()))
  {
    container->Free();
    return nullptr;
  }
  return static_cast<TWUZTagsContainerMP3*>(container);
}
} // namespace

TEST(WUZInteropSave, SaveTagsIntoCopies)
{
  const wchar_t* saveDir = _wgetenv(L"QUVO_INTEROP_SAVE_DIR");
  ASSERT_NE(nullptr, saveDir) << "run through tests/WUZ/interop.sh";
  const String dir = vyIncludeTrailingPathDelimiter(saveDir);
  auto save = [&](const wchar_t* AName, const std::function<void(TWUZTagsContainerMP3*)>& AEdit) {
    TWUZTagsContainerMP3* mp3 = OpenMP3(dir + AName);
    ASSERT_NE(nullptr, mp3) << U8(AName);
    TFreeGuard guard(mp3);
    AEdit(mp3);
    mp3->Save();
  };

  // mutagen's files get a new title; mp3gain's file is saved twice.
  for (const wchar_t* name : {L"mutagen-v24.mp3", L"mutagen-v23.mp3", L"unsync.mp3"})
    save(name, [](TWUZTagsContainerMP3* AFile) { AFile->ID3v2()->SetTitle(L"Saved \u00e9"); });
  for (int32_t pass = 0; pass < 2; ++pass)
    save(L"mp3gain.mp3", [](TWUZTagsContainerMP3* AFile) { AFile->ID3v2()->SetTitle(L"Gain"); });

  // An untagged file gets every frame the builder writes.
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(40, 'j') + "\xFF\xD9";
  WriteBytes(dir + L"cover.art", jpeg.data(), static_cast<int64_t>(jpeg.size()));
  save(L"fresh.mp3", [&](TWUZTagsContainerMP3* AFile) {
    TWUZTagID3v2* tag = AFile->ID3v2();
    tag->SetTitle(L"Fresh \u00e9");
    tag->SetArtist(L"A;B");
    tag->SetComposer(L"A;B");
    tag->SetGenre(L"Rock");
    tag->SetRating(3);
    tag->SetComment(L"Hello");
    tag->SetCatalog(L"CAT-1");
    tag->SetTrackGain(L"-6.50 dB");
    tag->SetMood(L"Happy");
    tag->SetLyrics(L"La la");
    tag->SetLink(L"http://example.org/");
    tag->SetDate(L"2001");
    tag->SetTrack(L"3/12");
    tag->SetDisk(L"1/2");
    tag->SetBPM(120);
    tag->SetPartOfCompilation(true);
    TComPtr<IVYRDataContainer> art(New<TVYRDataContainer>());
    {
      TMemoryStream* data = art->LockData();
      TLeaveGuard unlock([&] { art->UnlockData(); });
      data->WriteBuffer(jpeg.data(), static_cast<int64_t>(jpeg.size()));
    }
    tag->SetAlbumArt(art.Get());
    AFile->Chapters()->Add(L"Intro", 0, 95.25);
    AFile->Chapters()->Add(L"Outro", 95.25, -1);
    AFile->ID3v1()->SetTitle(L"Fresh");
  });

  // The ID3v2 tag goes, the ID3v1 record stays with new texts.
  save(L"v1kept.mp3", [](TWUZTagsContainerMP3* AFile) {
    AFile->ID3v2()->SetDeleteTagOnSave(true);
    AFile->ID3v1()->SetTitle(L"V1 title");
    AFile->ID3v1()->SetArtist(L"V1 artist");
  });
}

// ---------------------------------------------------------------------------------------------
// FLAC: the library saves a full set of fields and a picture into library.flac (a plain flac
// encoding made by the script) and saves ID3v2-fronted.flac once, for metaflac, mutagen and
// flac -t to check.

#include "WUZ.FileFormats.FLAC.h"

TEST(WUZInteropFLAC, SaveForTheTools)
{
  REQUIRE_INTEROP_DIR(dir);
  {
    auto* flac = New<TWUZTagsContainerFLAC>(dir + L"library.flac", nullptr);
    TFreeGuard freeFlac(flac);
    ASSERT_TRUE(flac->Loaded());
    TWUZTagFLAC* tag = flac->Tag();
    tag->SetTitle(L"Title \u00E9");
    tag->SetArtist(L"A;B");
    tag->SetAlbum(L"Album");
    tag->SetAlbumArtist(L"Album Artist");
    tag->SetDate(L"2001-05-06");
    tag->SetTrack(L"3/12");
    tag->SetDisk(L"1/2");
    tag->SetGenre(L"Rock;Indie");
    tag->SetComment(L"Hello");
    tag->SetLyrics(L"line one\r\nline two");
    tag->SetRating(4);
    tag->SetTrackGain(L"-6.50 dB");
    tag->SetAlbumGain(L"-7.25 dB");
    tag->SetTrackPeak(L"0.988");
    tag->CustomFields()->Add("MYFIELD", "\xC3\xA7" "a va \xE2\x98\xBA");
    TComPtr<IVYRDataContainer> cover(New<TVYRDataContainer>(dir + L"cover.png"));
    tag->SetAlbumArt(cover.Get());
    flac->Save();
  }
  // Saved once more from what the library itself wrote: nothing doubles or goes.
  {
    auto* flac = New<TWUZTagsContainerFLAC>(dir + L"library.flac", nullptr);
    TFreeGuard freeFlac(flac);
    ASSERT_TRUE(flac->Loaded());
    flac->Save();
  }
  auto* fronted = New<TWUZTagsContainerFLAC>(dir + L"ID3v2-fronted.flac", nullptr);
  TFreeGuard freeFronted(fronted);
  ASSERT_TRUE(fronted->Loaded());
  fronted->Tag()->SetTitle(L"Saved");
  fronted->Save();
}

// Every "save-*" Ogg Vorbis and Opus file of the folder gets every kind of
// field and is saved, for the Ogg tools to read back.
TEST(WUZInterop, SaveOggCopies)
{
  REQUIRE_INTEROP_DIR(dir);
  TComPtr<IVYRDataContainer> cover(New<TVYRDataContainer>());
  {
    TMemoryStream* data = cover->LockData();
    TLeaveGuard unlock([&] { cover->UnlockData(); });
    data->LoadFromFile(dir + L"cover.png");
  }
  ForEachSaveCopy(dir, {L".ogg", L".opus"}, [&](TWUZTagsContainer* container) {
    TWUZTag* tag = container->GetTagItem(0);
    tag->SetTitle(L"Interop \u00E9");
    tag->SetArtist(L"A;B");
    tag->SetAlbum(L"Album");
    tag->SetAlbumArtist(L"Various");
    tag->SetDate(L"2001");
    tag->SetTrack(L"3/12");
    tag->SetDisk(L"1/2");
    tag->SetGenre(L"Rock;Indie");
    tag->SetComment(L"Hello");
    tag->SetLyrics(L"line one\r\nline two");
    tag->SetRating(4);
    tag->SetTrackGain(L"-6.50 dB");
    tag->SetAlbumGain(L"-7.25 dB");
    tag->CustomFields()->Remove(AnsiString("MYFIELD"));
    tag->CustomFields()->Add("MYFIELD", "\xC3\xBCn\xC3\xAF" "code");
    tag->SetAlbumArt(cover.Get());
    container->Chapters()->Clear();
    container->Chapters()->Add(L"Intro", 0, 0.25);
    container->Chapters()->Add(L"Rest", 0.25, 0.5);
    container->Save();
  });
}

// "long-save.opus" gets the title the script passes (LONG_TITLE), for mutagen to read back.
TEST(WUZInterop, SaveLongOpusTitle)
{
  REQUIRE_INTEROP_DIR(dir);
  const wchar_t* title = _wgetenv(L"LONG_TITLE");
  ASSERT_NE(nullptr, title) << "the script passes the title in LONG_TITLE";
  TWUZTagsContainer* container = nullptr;
  ASSERT_TRUE(TagsManager()->Find(dir + L"long-save.opus", container, nullptr));
  TFreeGuard freeContainer(container);
  container->GetTagItem(0)->SetTitle(title);
  container->Save();
}

// ---------------------------------------------------------------------------------------------
// WAVE and AIFF: every "save-*" WAVE and AIFF file of the folder gets the fields the INFO list
// and the ID3v2 tag carry, and the picture cover.png, for mutagen and ffprobe to read back.

TEST(WUZInterop, SaveWaveAndAIFFCopies)
{
  REQUIRE_INTEROP_DIR(dir);
  TComPtr<IVYRDataContainer> cover(New<TVYRDataContainer>(dir + L"cover.png"));
  ForEachSaveCopy(dir, {L".wav", L".aiff"}, [&](TWUZTagsContainer* container) {
    TWUZTag* tag = container->GetTagItem(0);
    tag->SetTitle(L"Title \u00E9");
    tag->SetArtist(L"A;B");
    tag->SetAlbum(L"Album");
    tag->SetTrack(L"3/12");
    tag->SetGenre(L"Rock");
    tag->SetComment(L"Hello");
    tag->SetDate(L"2001");
    tag->SetCopyright(L"(c) Q");
    tag->SetAlbumArt(cover.Get());
    container->Save();
  });
}

// "kept-ffmpeg.wav" gets a new title alone, for ffprobe to find the INFO items the record never read.
TEST(WUZInterop, SaveKeptWaveTitle)
{
  REQUIRE_INTEROP_DIR(dir);
  TWUZTagsContainer* container = nullptr;
  ASSERT_TRUE(TagsManager()->Find(dir + L"kept-ffmpeg.wav", container, nullptr));
  TFreeGuard freeContainer(container);
  EXPECT_EQ(L"ID3 title", container->GetTagItem(0)->Title());
  container->GetTagItem(0)->SetTitle(L"Kept \u00E9");
  container->Save();
}

// ---------------------------------------------------------------------------------------------
// M4A: every "save-*.m4a" file of the folder gets every item the writer knows, a PNG cover and
// two chapters, and is saved, for mutagen, ffprobe and AtomicParsley to read back.

#include "WUZ.FileFormats.M4A.h"

TEST(WUZInteropM4A, SaveForTheTools)
{
  REQUIRE_INTEROP_DIR(dir);
  TComPtr<IVYRDataContainer> cover(New<TVYRDataContainer>(dir + L"cover.png"));
  int32_t saved = 0;
  ForEachSaveCopy(dir, {L".m4a"}, [&](TWUZTagsContainer* AContainer) {
    auto* m4a = dynamic_cast<TWUZTagsContainerM4A*>(AContainer);
    ASSERT_NE(nullptr, m4a) << U8(AContainer->FileName());
    TWUZTagM4A* tag = m4a->Tag();
    tag->SetTitle(L"Interop \u00E9");
    tag->SetArtist(L"A;B");
    tag->SetAlbum(L"Album");
    tag->SetAlbumArtist(L"Various");
    tag->SetGenre(L"Rock");
    tag->SetComposer(L"Composer");
    tag->SetComment(L"Hello");
    tag->SetDate(L"2001");
    tag->SetLyrics(L"line one\r\nline two");
    tag->SetTrack(L"5/12");
    tag->SetDisk(L"1/2");
    tag->SetPartOfCompilation(true);
    tag->SetBPM(120);
    tag->SetPublisher(L"P1;P2");
    tag->SetRating(4);
    tag->SetTrackGain(L"-6.50 dB");
    tag->SetAlbumGain(L"-7.25 dB");
    tag->SetAlbumArt(cover.Get());
    m4a->Chapters()->Clear();
    m4a->Chapters()->Add(L"Intro", 0, 0.25);
    m4a->Chapters()->Add(L"Outro \u00E9", 0.25, 0.5);
    m4a->Save();
    ++saved;
  });
  EXPECT_GT(saved, 0);
}

// ---------------------------------------------------------------------------------------------
// WMA: the library saves every kind of field and cover.png into the "save-*.wma" copies of the
// ffmpeg and mutagen files, and big.png (above the descriptors' limit) into save-big.wma, for
// mutagen, ffprobe and ffmpeg to read back.

#include "WUZ.FileFormats.WMA.h"

TEST(WUZInteropWMA, SaveForTheTools)
{
  REQUIRE_INTEROP_DIR(dir);
  auto save = [&](const wchar_t* AName, const wchar_t* APicture) {
    auto* wma = New<TWUZTagsContainerWMA>(dir + AName, nullptr);
    TFreeGuard freeWma(wma);
    ASSERT_TRUE(wma->Loaded()) << U8(AName);
    TWUZTagWMA* tag = wma->Tag();
    tag->SetTitle(L"Title \u00E9");
    tag->SetArtist(L"A");
    tag->SetAlbum(L"Album");
    tag->SetAlbumArtist(L"Album Artist");
    tag->SetGenre(L"Rock");
    tag->SetTrack(L"3");
    tag->SetDate(L"2001");
    tag->SetComposer(L"Composer");
    tag->SetLyrics(L"line one\r\nline two");
    tag->SetRating(4);
    tag->SetTrackGain(L"-6.50 dB");
    tag->SetAlbumGain(L"-7.25 dB");
    tag->SetTrackPeak(L"0.988");
    tag->CustomFields()->Add("MYATTR", "\xC3\xA7" "a va \xE2\x98\xBA");
    TComPtr<IVYRDataContainer> cover(New<TVYRDataContainer>(dir + APicture));
    tag->SetAlbumArt(cover.Get());
    wma->Save();
  };
  save(L"save-ffmpeg.wma", L"cover.png");
  save(L"save-mutagen.wma", L"cover.png");
  save(L"save-big.wma", L"big.png");
  save(L"save-mutagen-big.wma", L"big.png");
  // Saved once more from what the library itself wrote: nothing doubles or goes.
  auto* again = New<TWUZTagsContainerWMA>(dir + L"save-mutagen.wma", nullptr);
  TFreeGuard freeAgain(again);
  ASSERT_TRUE(again->Loaded());
  again->Save();
}

// ---------------------------------------------------------------------------------------------
// Texts at the limits: every tag of each "cut-*" file gets a title and a comment of the record's
// full length whose last character (an emoji) stands across the limit; "long.wma" a title whose
// emoji stands across what the content description holds, then a save of another field;
// "fields.wma" (ffmpeg's attributes "title", "Author" and the rest) a new title and artist.

TEST(WUZInteropTexts, SaveCutAndLongTexts)
{
  REQUIRE_INTEROP_DIR(dir);
  const String cut = String(524287, L'a') + L"\U0001F600" + L"b";
  int32_t saved = 0;
  vyEnumFiles(dir, TVYRFindFileObjects{ffoFile}, [&](TVYRFindFileInfo* AInfo) {
    const String name = AInfo->FileName();
    if (name.rfind(L"cut-", 0) != 0)
      return;
    TWUZTagsContainer* container = nullptr;
    ASSERT_TRUE(TagsManager()->Find(dir + name, container, nullptr)) << U8(name);
    TFreeGuard freeContainer(container);
    for (int32_t i = 0; i < container->GetCount(); ++i)
    {
      container->GetTagItem(i)->SetTitle(cut);
      container->GetTagItem(i)->SetComment(cut);
    }
    container->Save();
    ++saved;
  }, false);
  EXPECT_GT(saved, 0);

  auto edit = [&](const wchar_t* AName, const std::function<void(TWUZTag*)>& AEdit) {
    TWUZTagsContainer* container = nullptr;
    ASSERT_TRUE(TagsManager()->Find(dir + AName, container, nullptr)) << U8(AName);
    TFreeGuard freeContainer(container);
    AEdit(container->GetTagItem(0));
    container->Save();
  };
  edit(L"long.wma", [](TWUZTag* ATag) { ATag->SetTitle(String(32765, L't') + L"\U0001F600" + String(10000, L'e')); });
  edit(L"long.wma", [](TWUZTag* ATag) { ATag->SetAlbum(L"Other album"); });
  edit(L"fields.wma", [](TWUZTag* ATag) {
    ATag->SetTitle(L"New Title \u00E9");
    ATag->SetArtist(L"New Artist");
  });
}

// ---------------------------------------------------------------------------------------------
// APE-tagged lossless files, Musepack and TAK: every "save-*" file of these formats in the folder
// gets a full set of APEv2 items (and the Musepack files replay gains) and is saved, for
// mutagen, wvunpack and ffmpeg to check.

TEST(WUZInteropAPE, SaveAPEv2Items)
{
  REQUIRE_INTEROP_DIR(dir);
  TComPtr<IVYRDataContainer> cover(New<TVYRDataContainer>(dir + L"cover.png"));
  int32_t saved = 0;
  vyEnumFiles(dir, TVYRFindFileObjects{ffoFile}, [&](TVYRFindFileInfo* AInfo) {
    const String name = AInfo->FileName();
    if (name.rfind(L"save-", 0) != 0 || vyEndsWith(name, L".dump", true) || vyEndsWith(name, L".art", true))
      return;
    TWUZTagsContainer* container = nullptr;
    ASSERT_TRUE(TagsManager()->Find(dir + name, container, nullptr)) << U8(name);
    TFreeGuard freeContainer(container);
    TWUZTag* tag = nullptr;
    ASSERT_TRUE(container->GetTagByName(L"APE", tag)) << U8(name);
    tag->SetTitle(L"Interop \u00E9");
    tag->SetArtist(L"A;B");
    tag->SetAlbum(L"Album");
    tag->SetTrack(L"3/12");
    tag->SetDate(L"2001");
    tag->SetGenre(L"Rock");
    tag->SetTrackGain(L"-3.50 dB");
    tag->SetAlbumGain(L"-4.25 dB");
    tag->SetTrackPeak(L"0.5");
    tag->CustomFields()->Remove(AnsiString("MYFIELD"));
    tag->CustomFields()->Add("MYFIELD", "\xC3\xBCn\xC3\xAF" "code");
    tag->SetAlbumArt(cover.Get());
    container->Save();
    ++saved;
  }, false);
  EXPECT_GT(saved, 0);
}

// ---------------------------------------------------------------------------------------------
// Copies the script damaged: every "save-*" file of the folder gets the title "Saved é" in its
// APEv2 tag, whose save is refused, or in its ID3v2 tag when the format writes no APEv2 tag.

TEST(WUZInteropRaised, SaveTitleIntoCopies)
{
  REQUIRE_INTEROP_DIR(dir);
  int32_t saved = 0;
  vyEnumFiles(dir, TVYRFindFileObjects{ffoFile}, [&](TVYRFindFileInfo* AInfo) {
    const String name = AInfo->FileName();
    if (name.rfind(L"save-", 0) != 0 || vyEndsWith(name, L".md5", true))
      return;
    TWUZTagsContainer* container = nullptr;
    ASSERT_TRUE(TagsManager()->Find(dir + name, container, nullptr)) << U8(name);
    TFreeGuard freeContainer(container);
    TWUZTag* tag = nullptr;
    if (container->GetTagByName(L"APE", tag))
    {
      tag->SetTitle(L"Saved \u00E9");
      EXPECT_FALSE(container->SafeSave()) << U8(name);
      return;
    }
    ASSERT_TRUE(container->GetTagByName(L"ID3v2", tag)) << U8(name);
    tag->SetTitle(L"Saved \u00E9");
    container->Save();
    ++saved;
  }, false);
  EXPECT_GT(saved, 0);
}

