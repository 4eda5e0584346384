// The library's half of the JOV.Interop entry (tests/JOV/interop.sh): the script makes sheets,
// archives and images with Debian's tools into a folder, runs these suites on it, and then holds
// what the library wrote (sheets, listings, extracted files) against the tools' own answers.
// Without the folder (QUVO_INTEROP_DIR) the suites skip.
#include "TestUtils.h"
#include "JOV.FileFormats.CUE.h"
#include "JOV.FileFormats.ISO.h"
#include "JOV.UnZip.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"

#include <cstdlib>

namespace
{
String InteropDir()
{
  const wchar_t* dir = _wgetenv(L"QUVO_INTEROP_DIR");
  return dir ? vyIncludeTrailingPathDelimiter(dir) : String();
}

// A half started without its script fails: alone it proves nothing, and a skipped test would
// count as passed.
#define REQUIRE_INTEROP_DIR(dir)                                  \
  const String dir = InteropDir();                                \
  ASSERT_FALSE(dir.empty()) << "run through tests/JOV/interop.sh"

void WriteText(const String& AFileName, const std::string& AText)
{
  auto* stream = New<TVYRFileStream>(AFileName, fmCreate);
  TFreeGuard freeStream(stream);
  stream->WriteBuffer(AText.data(), static_cast<int64_t>(AText.size()));
}

String Slashes(const String& AName)
{
  return vyReplaceChar(AName, L'\\', L'/');
}

// Every file of the folder whose name ends in AExt.
std::vector<String> FilesWithExt(const String& ADir, const String& AExt)
{
  std::vector<String> r;
  vyEnumFiles(ADir, TVYRFindFileObjects{ffoFile}, [&](TVYRFindFileInfo* AInfo) {
    if (vyEndsWith(AInfo->FileName(), AExt, true))
      r.push_back(AInfo->FileName());
  }, false);
  return r;
}

void ListDir(TJOVISOImageDirItem* ADir, std::string& AList)
{
  for (int32_t i = 0; i < ADir->GetDirsCount(); ++i)
  {
    AList += U8(Slashes(ADir->GetDirs(i)->GetFullPath())) + "\n";
    ListDir(ADir->GetDirs(i), AList);
  }
  for (int32_t i = 0; i < ADir->GetFilesCount(); ++i)
    AList += U8(Slashes(ADir->GetFiles(i)->GetFullPath())) + "\n";
}
} // namespace

TEST(JOVInterop, SheetsForCuetools)
{
  REQUIRE_INTEROP_DIR(dir);
  auto* sheet = New<TJOVCueSheet>();
  TFreeGuard freeSheet(sheet);
  sheet->AddAlbumInfo(L"A", L"B", L"Rock", L"2001", L"", L"", L"", L"");
  auto* info = New<TJOVFileInfo>();
  TFreeGuard freeInfo(info);
  info->SetTitle(L"One");
  info->SetArtist(L"B");
  sheet->AddTrack(info, L"C:\\m\\x.flac", 0);
  info->SetTitle(L"Two");
  info->SetArtist(L"C");
  sheet->AddTrack(info, L"C:\\m\\x.flac", 330.6);
  sheet->SaveToFile(dir + L"library.cue");
  // The header's lyricist line has no REM.
  sheet->AlbumInfo()->SetLyricist(L"L");
  sheet->SaveToFile(dir + L"lyricist.cue");
}

TEST(JOVInterop, SheetExportedByMetaflac)
{
  REQUIRE_INTEROP_DIR(dir);
  auto* sheet = New<TJOVCueSheet>(dir + L"metaflac.cue");
  TFreeGuard freeSheet(sheet);
  ASSERT_EQ(2, sheet->GetCount());
  TJOVCueSheetItem* one = sheet->GetItem(0);
  TJOVCueSheetItem* two = sheet->GetItem(1);
  EXPECT_DOUBLE_EQ(0, one->StartTime);
  EXPECT_DOUBLE_EQ(5 + 37 / 75.0, two->StartTime);
  EXPECT_DOUBLE_EQ(5 + 37 / 75.0, one->FinishTime);
  EXPECT_EQ(U8(dir + L"x.flac"), U8(two->FileName()));
  ASSERT_EQ(2, two->CustomFields()->Count());
  EXPECT_EQ("REM FLAC__lead-in 88200", two->CustomFields()->GetItem(0)->Name());
  EXPECT_EQ("REM FLAC__lead-out 170 441000", two->CustomFields()->GetItem(1)->Name());
  EXPECT_EQ(0, one->CustomFields()->Count());
}

TEST(JOVInterop, ImagesListedAndExtracted)
{
  REQUIRE_INTEROP_DIR(dir);
  for (const String& name : FilesWithExt(dir, L".iso"))
  {
    auto* image = New<TJOVISOImage>(dir + name);
    TFreeGuard freeImage(image);
    std::string list;
    ListDir(image->Root(), list);
    WriteText(dir + name + L".list", list);
    for (int32_t i = 0; i < image->Root()->GetAbsoluteFilesCount(); ++i)
    {
      TJOVISOImageFileItem* item = image->Root()->GetAbsoluteFiles(i);
      const String target = dir + name + L".out\\" + item->GetFullPath();
      vyMakePathForFileName(target);
      image->ExtractFile(item, target);
    }
  }
}

TEST(JOVInterop, ArchivesListedAndExtracted)
{
  REQUIRE_INTEROP_DIR(dir);
  for (const String& name : FilesWithExt(dir, L".zip"))
  {
    auto* zip = New<TUnZip>(dir + name);
    TFreeGuard freeZip(zip);
    std::string list;
    TZipEntry entry;
    for (bool ok = zip->First(entry); ok; ok = zip->Next(entry))
    {
      list += U8(Slashes(entry.FileName)) + "\n";
      if (entry.Directory)
        continue;
      const String target = dir + name + L".out\\" + entry.FileName;
      vyMakePathForFileName(target);
      auto* out = New<TVYRFileStream>(target, fmCreate);
      TFreeGuard freeOut(out);
      zip->Extract(out);
    }
    WriteText(dir + name + L".list", list);
  }
}
