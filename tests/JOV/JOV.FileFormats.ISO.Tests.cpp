/*
 * Checks the ISO image reader by giving it images and comparing the tree, file contents and errors
 * it returns with known answers. Images come from two sources: gzipped files unpacked into memory,
 * and a small builder that lays out directory records byte by byte, so that sizes, extents and
 * names can be wrong on purpose. Both end up in a scoped holder that frees the image, while shared
 * helpers turn its tree into a list of paths and its files into strings. Some tests go through
 * real files in a temporary folder, because extraction and its failures depend on Windows file
 * behaviour.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "JOVTestFiles.h"
#include "JOV.FileFormats.ISO.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.Strings.h"

#include <cstring>
#include <map>
#include <vector>

namespace
{
// Holds the image for one scope, so it is freed even when a failed ASSERT returns early from the
// test. The arrow operator lets tests use the holder like the pointer itself.
struct TImage
{
  TJOVISOImage* Image;
  explicit TImage(const TBytes& AData) : Image(New<TJOVISOImage>(JOVMemoryStream(AData), true)) {}
  explicit TImage(const String& AFileName) : Image(New<TJOVISOImage>(AFileName)) {}
  ~TImage() { Image->Free(); }
  TJOVISOImage* operator->() const { return Image; }
};

TBytes ImageFile(const Char* AName)
{
  return JOVGunzip(TFileTestFolder::ReadFile(JOVTestFile(AName)));
}

// Keeps the order of the image's absolute list, so comparisons against it check the order of files
// as well as their paths.
std::vector<std::string> AbsoluteList(TJOVISOImage* AImage)
{
  std::vector<std::string> r;
  for (int32_t i = 0; i < AImage->Root()->GetAbsoluteFilesCount(); ++i)
    r.push_back(U8(AImage->Root()->GetAbsoluteFiles(i)->GetFullPath()));
  return r;
}

std::string FileText(TJOVISOImage* AImage, TJOVISOImageFileItem* AItem)
{
  TJOVISOFileStream* stream;
  EXPECT_TRUE(AImage->CreateFileStream(AItem, stream));
  // ASSERT macros need a void function, so a refused item is only recorded above and must be
  // caught here before the stream is used.
  if (!stream)
    return std::string();
  TFreeGuard freeStream(stream);
  // Ten bytes more than the file holds are asked for. An 8-byte file gets a request for 18 and
  // must return 8; a read running on into the sector's padding would lengthen the string and fail
  // the caller's comparison.
  std::string s(static_cast<size_t>(stream->Size()) + 10, '\0');
  // Reading stops at the file's size.
  s.resize(static_cast<size_t>(stream->Read(s.data(), static_cast<int32_t>(s.size()))));
  return s;
}

// Hand-made images of 2048-byte sectors: the primary descriptor at 16, the terminator at 17.
struct TIsoBuilder
{
  // Sector number to content. Content may be shorter than 2048 bytes, the rest staying zero, but
  // not longer, and each number must be below SectorCount because Build copies without checking.
  std::map<int64_t, TBytes> Sectors;
  int64_t SectorCount = 40;

  // Makes one directory record: 33 fixed bytes, the name, and a pad byte where needed to keep the
  // length even. "A.TXT;1" gives 33 + 7 = 40, "FARDIR" gives 33 + 6 + 1 = 40. The length must fit
  // its single byte, so 221 characters (254 bytes) is the longest usable name.
  static TBytes Record(const std::string& AName, uint32_t AExtent, uint32_t ALength, bool ADirectory)
  {
    TBytes r(33 + AName.size() + (AName.size() % 2 == 0 ? 1 : 0), 0);
    r[0] = static_cast<uint8_t>(r.size());
    // Extent and length are copied in host order, which is little-endian on Windows. ISO 9660
    // stores a big-endian copy after each, and those stay zero here, so the reader has to use the
    // little-endian halves.
    std::memcpy(&r[2], &AExtent, 4);
    std::memcpy(&r[10], &ALength, 4);
    r[25] = ADirectory ? 2 : 0;
    r[32] = static_cast<uint8_t>(AName.size());
    std::memcpy(&r[33], AName.data(), AName.size());
    return r;
  }
  // A directory sector holding "." and ".." and the given records.
  void Directory(int64_t ASector, const std::vector<TBytes>& ARecords)
  {
    TBytes s;
    // The names of "." and ".." are the single bytes 0 and 1, hence the counted string
    // constructor: a plain "\0" literal would give an empty name. The parent entry names sector 18
    // whatever the real parent is.
    for (const TBytes& r : {Record(std::string(1, '\0'), uint32_t(ASector), 2048, true), Record(std::string(1, '\1'), 18, 2048, true)})
      s.insert(s.end(), r.begin(), r.end());
    for (const TBytes& r : ARecords)
      s.insert(s.end(), r.begin(), r.end());
    // Zero-fills the rest of the sector, where a record length of 0 means no more records. Records
    // beyond 2048 bytes would be cut off here.
    s.resize(2048, 0);
    Sectors[ASector] = s;
  }
  // Assembles the whole image from the descriptors and the stored sectors. It also leaves the
  // descriptors in Sectors, so a second call on the same builder reuses the first call's root
  // extent.
  TBytes Build(uint32_t ARootExtent = 18, bool ATerminator = true)
  {
    TBytes pvd(2048, 0);
    pvd[0] = 1;
    std::memcpy(&pvd[1], "CD001", 5);
    pvd[6] = 1;
    // The volume name is a 32-byte field padded with spaces; the reader is expected to return it
    // without the padding.
    std::memset(&pvd[40], ' ', 32);
    std::memcpy(&pvd[40], "HOSTILE", 7);
    TBytes root = Record(std::string(1, '\0'), ARootExtent, 2048, true);
    // The root's record is embedded in the descriptor at byte 156: 33 fixed bytes plus the
    // one-byte name make the 34 copied.
    std::memcpy(&pvd[156], root.data(), 34);
    // emplace does not replace an existing entry, so a test that fills sector 16 or 17 itself
    // keeps its own content.
    Sectors.emplace(16, pvd);
    if (ATerminator)
    {
      TBytes end(2048, 0);
      end[0] = 255;
      std::memcpy(&end[1], "CD001", 5);
      Sectors.emplace(17, end);
    }
    TBytes image(static_cast<size_t>(SectorCount * 2048), 0);
    for (const auto& [sector, data] : Sectors)
      std::memcpy(&image[static_cast<size_t>(sector * 2048)], data.data(), data.size());
    return image;
  }
};

// The image in raw 2352-byte sectors: sync, address, mode 1, the data, then the error-correction
// bytes.
TBytes RawSectors(const TBytes& AImage)
{
  TBytes raw;
  // Takes whole sectors only: each round copies 2048 bytes, so the image length must be a multiple
  // of that. Any cutting has to happen after the conversion.
  for (size_t at = 0; at < AImage.size(); at += 2048)
  {
    // The address and the 288 bytes after the data stay zero, so images built here depend on the
    // reader not checking either. 16 + 2048 + 288 = 2352.
    TBytes sector(2352, 0);
    std::memset(&sector[1], 0xFF, 10);
    sector[15] = 1;
    std::memcpy(&sector[16], &AImage[at], 2048);
    raw.insert(raw.end(), sector.begin(), sector.end());
  }
  return raw;
}

// Counts the directories below ADir, not ADir itself, and raises ADepth to the deepest level met.
// ADepth is never lowered, so callers start it at 0. A root holding D, which holds another D,
// gives a count of 2 and a depth of 2.
int32_t CountDirs(TJOVISOImageDirItem* ADir, int32_t& ADepth, int32_t ALevel = 0)
{
  ADepth = std::max(ADepth, ALevel);
  int32_t n = ADir->GetDirsCount();
  for (int32_t i = 0; i < ADir->GetDirsCount(); ++i)
    n += CountDirs(ADir->GetDirs(i), ADepth, ALevel + 1);
  return n;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Images made by genisoimage and xorriso

TEST(ISOImageFiles, ListsThePrimaryTreeOfEveryTool)
{
  // The absolute list puts the files of subdirectories before a directory's own files, so the
  // deepest file comes first and the root's files last. Other tests pick files from this image by
  // index: 0 is C.TXT, 2 is A.TXT, 4 is README.
  const std::vector<std::string> plain = {"SUB\\DEEPER\\C.TXT", "SUB\\B.TXT", "A.TXT", "A_LONG_F.FLA", "README."};
  struct TCase
  {
    const Char* File;
    std::vector<std::string> List;
  } cases[] = {
      {L"plain.iso.gz", plain},
      {L"joliet.iso.gz", plain}, // the Joliet tree is not read
      {L"rockridge.iso.gz", plain},
      {L"long.iso.gz", {"SUB\\DEEPER\\C.TXT", "SUB\\B.TXT", "A.TXT", "A_LONG_FILE_NAME_WITH_SPAC.FLAC", "README."}},
      {L"xorriso.iso.gz", {"SUB\\DEEPER\\C.TXT", "SUB\\B.TXT", "A.TXT", "A_LONG_FILE_NAME_WITH_SPACE.FLA", "README."}},
      {L"level4.iso.gz", {"sub\\deeper\\c.txt", "sub\\b.txt", "A long file name with spaces.flac", "README", "a.txt"}},
  };
  // Keys are in upper case because one image stores lower-case names; README is listed with and
  // without its trailing dot.
  const std::map<std::string, std::string> contents = {{"C.TXT", "charlie\n"}, {"B.TXT", "bravo\n"}, {"A.TXT", "alpha\n"},
      {"README.", "read me\n"}, {"README", "read me\n"}};
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(U8(c.File));
    TImage image(ImageFile(c.File));
    EXPECT_EQ(ibfMode1, image->BookFormat());
    EXPECT_EQ(iifOnlyData, image->ImageFormat());
    EXPECT_EQ("My Disc", image->VolumeIdentifier());
    EXPECT_EQ(c.List, AbsoluteList(image.Image));
    for (int32_t i = 0; i < image->Root()->GetAbsoluteFilesCount(); ++i)
    {
      TJOVISOImageFileItem* item = image->Root()->GetAbsoluteFiles(i);
      std::string name = U8(vyExtractFileName(item->GetFullPath()));
      for (char& ch : name)
        ch = static_cast<char>(toupper(ch));
      // The long-named file is cut differently from image to image, so it is recognised by being
      // absent from the map.
      std::string expected = contents.count(name) ? contents.at(name) : "not really flac\n";
      EXPECT_EQ(expected, FileText(image.Image, item)) << name;
      // Holds because these images start at byte 0 and store bare 2048-byte sectors; a prefix or
      // raw sectors would shift the data.
      EXPECT_EQ(item->Sector * 2048, item->Offset);
    }
  }
}

TEST(ISOImageFiles, FindsRootFilesAndExtractsThem)
{
  TFileTestFolder folder;
  TFileTestFolder::WriteFile(folder / L"plain.iso", ImageFile(L"plain.iso.gz"));
  TImage image(folder / L"plain.iso");
  TJOVISOImageFileItem* item = nullptr;
  // The lookup ignores case: the image stores A.TXT.
  EXPECT_TRUE(image->FindFile(L"a.txt", item));
  EXPECT_EQ(U8(L"A.TXT"), U8(item->Name()));
  EXPECT_FALSE(image->FindFile(L"SUB\\B.TXT", item)); // only the root directory itself
  // A failed lookup must also clear the item, which still pointed at A.TXT from the search before.
  EXPECT_EQ(nullptr, item);
  EXPECT_TRUE(image->FindFileByExt(L".fla", item));
  EXPECT_EQ(U8(L"A_LONG_F.FLA"), U8(item->Name()));
  EXPECT_FALSE(image->FindFileByExt(L".mp3", item));

  TJOVISOImageFileItem* c = image->Root()->GetAbsoluteFiles(0);
  image->ExtractFile(c, folder / L"c.txt");
  EXPECT_EQ((TBytes{'c', 'h', 'a', 'r', 'l', 'i', 'e', '\n'}), TFileTestFolder::ReadFile(folder / L"c.txt"));

  // An item of another image is refused.
  TImage other(ImageFile(L"plain.iso.gz"));
  // Both images hold identical bytes, so the foreign item's sector and size would fit here. The
  // refusal therefore has to rest on which image the item belongs to.
  TJOVISOFileStream* stream;
  EXPECT_FALSE(image->CreateFileStream(other->Root()->GetAbsoluteFiles(0), stream));
  // Extraction of a foreign item is refused quietly: no exception is expected and no target may
  // appear.
  image->ExtractFile(other->Root()->GetAbsoluteFiles(1), folder / L"nothing.txt");
  EXPECT_FALSE(TFileTestFolder::Exists(folder / L"nothing.txt"));

  // Seeking and reading inside a file.
  ASSERT_TRUE(image->CreateFileStream(c, stream));
  TFreeGuard freeStream(stream);
  EXPECT_EQ(8, stream->Seek(0, soEnd));
  EXPECT_EQ(3, stream->Seek(3, soBeginning));
  // Zero-filled so that the 5 bytes read end in a null for the string comparison. "charlie\n" has
  // 8 bytes, and from position 3 that leaves "rlie\n".
  char buf[16] = {};
  EXPECT_EQ(5, stream->Read(buf, 16));
  EXPECT_STREQ("rlie\n", buf);
  EXPECT_EQ(0, stream->Write(buf, 1));
}

TEST(ISOImageFiles, DamagedImagesLeaveAnExistingTargetAlone)
{
  TFileTestFolder folder;
  TBytes data = ImageFile(L"plain.iso.gz");
  // The pointer is kept beside the image so that the data can be shortened underneath it later.
  TMemoryStream* stream = JOVMemoryStream(data);
  auto* image = New<TJOVISOImage>(stream, true);
  TFreeGuard freeImage(image);
  TJOVISOImageFileItem* item = image->Root()->GetAbsoluteFiles(2); // A.TXT
  ASSERT_EQ(U8(L"A.TXT"), U8(item->Name()));
  // The image loses the file's data after the tree was read.
  stream->SetSize(item->Offset + 1);
  TFileTestFolder::WriteFile(folder / L"a.txt", TBytes{'o', 'l', 'd'});
  // One of the file's six bytes is left, so the failure comes while data is being copied, not when
  // the item is looked up. The old target must survive that.
  ExpectRaises<EReadError>([&] { image->ExtractFile(item, folder / L"a.txt"); }, L"Stream read error");
  EXPECT_EQ((TBytes{'o', 'l', 'd'}), TFileTestFolder::ReadFile(folder / L"a.txt"));
  int32_t files = 0;
  vyEnumFiles(folder.Path(), TVYRFindFileObjects{ffoFile}, [&](TVYRFindFileInfo*) { ++files; }, false);
  EXPECT_EQ(1, files); // no temporary file is left behind
}

TEST(ISOImageFiles, TargetsTheFileStreamCannotWriteAreRefused)
{
  TFileTestFolder folder;
  TImage image(ImageFile(L"plain.iso.gz"));
  TJOVISOImageFileItem* item = image->Root()->GetAbsoluteFiles(2); // A.TXT
  const TBytes old{'o', 'l', 'd'};
  const String readOnly = folder / L"read-only.txt", locked = folder / L"locked.txt", missing = folder / L"missing\\a.txt";
  TFileTestFolder::WriteFile(readOnly, old);
  SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
  TFileTestFolder::WriteFile(locked, old);
  // A share mode of 0 makes other opens fail with a sharing violation. The handle must stay open
  // through the loop and be closed before the file is read back.
  HANDLE lock = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, lock);
  const String subfolder = folder / L"sub";
  CreateDirectoryW(subfolder.c_str(), nullptr);
  // Pairs each target with the Windows error expected in the message. An existing directory
  // reports access denied, just as a read-only file does.
  struct TCase
  {
    String Target;
    DWORD Error;
  } cases[] = {{readOnly, ERROR_ACCESS_DENIED}, {locked, ERROR_SHARING_VIOLATION}, {missing, ERROR_PATH_NOT_FOUND}, {subfolder, ERROR_ACCESS_DENIED}};
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(U8(c.Target));
    ExpectRaises<EFOpenError>([&] { image->ExtractFile(item, c.Target); },
        L"Cannot open file \"" + c.Target + L"\". " + SysErrorMessage(c.Error));
  }
  CloseHandle(lock);
  EXPECT_EQ(old, TFileTestFolder::ReadFile(readOnly));
  EXPECT_EQ(old, TFileTestFolder::ReadFile(locked));
  EXPECT_EQ(FILE_ATTRIBUTE_READONLY, GetFileAttributesW(readOnly.c_str()) & FILE_ATTRIBUTE_READONLY);
  // Windows refuses to delete a read-only file, so the attribute is cleared before the folder is
  // cleaned up.
  SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
  int32_t files = 0;
  vyEnumFiles(folder.Path(), TVYRFindFileObjects{ffoFile}, [&](TVYRFindFileInfo*) { ++files; }, false);
  // The two are read-only.txt and locked.txt; the subfolder is not a file and does not count.
  EXPECT_EQ(2, files); // no temporary file is left behind

  // A target in a folder whose path leaves no room for a system temporary name.
  String deep = folder.Path();
  while (deep.size() < MAX_PATH - 10)
  {
    deep += String(40, L'd') + L"\\";
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
  }
  image->ExtractFile(item, deep + L"a.txt");
  EXPECT_EQ((TBytes{'a', 'l', 'p', 'h', 'a', '\n'}), TFileTestFolder::ReadFile(deep + L"a.txt"));
}

// ---------------------------------------------------------------------------------------------
// Sector layouts

TEST(ISOImageLayout, PrefixedRawAndSmallImages)
{
  const TBytes plain = ImageFile(L"plain.iso.gz");
  TImage direct(plain);
  const std::vector<std::string> expected = AbsoluteList(direct.Image);

  // 307200 bytes are exactly 150 sectors of filler in front of the image, which the reader must
  // find and skip.
  TBytes prefixed(307200, 0x5A);
  prefixed.insert(prefixed.end(), plain.begin(), plain.end());
  TImage p(prefixed);
  EXPECT_EQ(expected, AbsoluteList(p.Image));
  TJOVISOImageStream* s = p->CreateStream();
  TFreeGuard freeS(s);
  EXPECT_EQ(307200, s->ImageOffset());
  // Listing alone would not show whether the prefix is also added when file data is read.
  EXPECT_EQ("alpha\n", FileText(p.Image, p->Root()->GetAbsoluteFiles(2)));

  TBytes raw = RawSectors(plain);
  TImage r(raw);
  EXPECT_EQ(iifCompleteSectors, r->ImageFormat());
  EXPECT_EQ(ibfMode1, r->BookFormat());
  EXPECT_EQ(expected, AbsoluteList(r.Image));
  EXPECT_EQ("read me\n", FileText(r.Image, r->Root()->GetAbsoluteFiles(4)));

  // A raw image with another mode byte is found but not valid; a stream over it cannot read.
  raw[16 * 2352 + 15] = 7;
  // Only the mode byte of sector 16, the primary descriptor's sector, was changed, at byte 37647.
  // The layout is still recognised but the tree stays empty.
  TImage odd(raw);
  EXPECT_EQ(iifCompleteSectors, odd->ImageFormat());
  EXPECT_EQ(0, odd->Root()->GetAbsoluteFilesCount());
  // The stream is built directly on the image's data, past the item check in CreateFileStream. The
  // exception is expected before Free is reached.
  ExpectRaises<Exception>([&] { New<TJOVISOFileStream>(odd->Stream(), 0, 1)->Free(); },
      L"TJOVISOImageStream.GetSectorDataSize fails");

  // 49152 bytes are 24 sectors, so the descriptor at sector 16 is still present, yet the image
  // must be reported as unknown.
  TBytes small(plain.begin(), plain.begin() + 49152);
  TImage tooSmall(small);
  EXPECT_EQ(iifUnknown, tooSmall->ImageFormat());
  EXPECT_EQ(0, tooSmall->Root()->GetAbsoluteFilesCount());
}

// A DVD image passes 2 GiB: sector offsets are 64-bit.
TEST(ISOImageLayout, FilesPastTwoGigabytes)
{
  TFileTestFolder folder;
  // Gives sector 1572862, at byte 3221221376: beyond a signed 32-bit offset, while the sector
  // number itself still fits the record's 32-bit field.
  const int64_t sector = (3ll << 30) / 2048 - 2;
  TIsoBuilder b;
  b.Directory(18, {TIsoBuilder::Record("FAR.BIN;1", uint32_t(sector), 5, false)});
  TBytes head = b.Build();
  const String name = folder / L"sparse.iso";
  HANDLE h = CreateFileW((L"\\\\?\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  DWORD n;
  WriteFile(h, head.data(), static_cast<DWORD>(head.size()), &n, nullptr);
  LARGE_INTEGER at;
  at.QuadPart = sector * 2048;
  // Seeking past the end and writing there makes the file grow to about 3 GiB without holding an
  // image of that size in memory.
  SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
  WriteFile(h, "far!!", 5, &n, nullptr);
  // Opened without sharing, the file has to be closed before the image can open it.
  CloseHandle(h);

  TImage image(name);
  ASSERT_EQ(1, image->Root()->GetAbsoluteFilesCount());
  TJOVISOImageFileItem* item = image->Root()->GetAbsoluteFiles(0);
  EXPECT_EQ(sector * 2048, item->Offset);
  EXPECT_GT(item->Offset, int64_t(INT32_MAX));
  EXPECT_EQ("far!!", FileText(image.Image, item));
  image->ExtractFile(item, folder / L"far.bin");
  EXPECT_EQ((TBytes{'f', 'a', 'r', '!', '!'}), TFileTestFolder::ReadFile(folder / L"far.bin"));
}

// An image cut short after its last file's last byte: that sector is read only up to the file's
// end, so the file reads and extracts whole.
TEST(ISOImageLayout, AFileAtTheCutOffEndOfAnImageReadsWhole)
{
  struct TCase
  {
    const char* Name;
    uint32_t Length;
    bool Raw;
  } cases[] = {
      {"one sector, cut after the file's 5 bytes", 5, false},
      {"the second of two sectors cut", 2048 + 700, false},
      {"raw sectors, cut inside the last sector's data", 2048 + 700, true},
  };
  // With 32 sectors in the image, a file starting at 30 has room for the two sectors that the
  // longer cases need.
  constexpr uint32_t extent = 30;
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    TIsoBuilder b;
    b.SectorCount = 32;
    b.Directory(18, {TIsoBuilder::Record("LAST.BIN;1", extent, c.Length, false)});
    TBytes image = b.Build();
    TBytes content(c.Length);
    // 2048 is not a multiple of 26, so the second sector starts with 'u' instead of 'a', and
    // reading the first sector twice would show.
    for (size_t i = 0; i < content.size(); ++i)
      content[i] = static_cast<uint8_t>('a' + i % 26);
    std::memcpy(&image[extent * 2048], content.data(), content.size());
    // For 2748 bytes this gives sector 31 with 700 bytes in it; for 5 bytes, sector 30 with 5.
    // Subtracting 1 first keeps a full sector right: 2048 bytes would give sector 30 with 2048,
    // not sector 31 with 0.
    const uint32_t lastSector = extent + (c.Length - 1) / 2048, inLast = (c.Length - 1) % 2048 + 1;
    if (c.Raw)
    {
      image = RawSectors(image);
      // Keeps 31 whole raw sectors, then the 16 header bytes and 700 data bytes of the last: 73628
      // bytes, with no error-correction bytes at the end.
      image.resize(size_t(lastSector) * 2352 + 16 + inLast);
    }
    else
      image.resize(size_t(lastSector) * 2048 + inLast);

    TFileTestFolder folder;
    const String name = folder / L"cut.iso";
    TFileTestFolder::WriteFile(name, image);
    TImage iso(name);
    EXPECT_EQ(c.Raw ? iifCompleteSectors : iifOnlyData, iso->ImageFormat());
    ASSERT_EQ(1, iso->Root()->GetAbsoluteFilesCount());
    TJOVISOImageFileItem* item = iso->Root()->GetAbsoluteFiles(0);
    const std::string text = FileText(iso.Image, item);
    EXPECT_EQ(std::string(content.begin(), content.end()), text);
    iso->ExtractFile(item, folder / L"last.bin");
    EXPECT_EQ(content, TFileTestFolder::ReadFile(folder / L"last.bin"));
  }
}

// ---------------------------------------------------------------------------------------------
// Hostile images: the walk ends, reads nothing outside the image and keeps what it read.

TEST(ISOImageFiles, NamesOfAnyLengthAndCodePageAndHandAddedItemsOutliveAReading)
{
  TIsoBuilder b;
  b.Directory(18, {TIsoBuilder::Record("CAF\xC9.TXT;1", 19, 3, false), TIsoBuilder::Record("A_NAME_OF_MORE_THAN_15.TXT;1", 19, 3, false),
      TIsoBuilder::Record("SUB", 20, 2048, true)});
  b.Directory(20, {TIsoBuilder::Record("IN.TXT;1", 19, 3, false)});
  b.Sectors[19] = TBytes{'y', 'e', 's'};
  TImage image(b.Build());
  // The name with byte 0xC9 is converted by the library for the expected value too, so the test
  // does not depend on the machine's code page.
  const std::vector<std::string> expected = {"SUB\\IN.TXT", U8(vyUStringFromAnsiString("CAF\xC9.TXT", 0)), "A_NAME_OF_MORE_THAN_15.TXT"};
  EXPECT_EQ(expected, AbsoluteList(image.Image));
  // Items added by hand live beside those of the reading, and a new reading frees both.
  image->Root()->GetDirs(0)->AddFile(L"HAND.TXT", 3, 19, 19 * 2048);
  image->Root()->AddDir(L"HANDDIR")->AddFile(L"DEEP.TXT", 3, 19, 19 * 2048);
  // Reading again replaces the whole tree, so item and directory pointers taken before this call
  // must not be used after it.
  image->DoReadStream();
  EXPECT_EQ(expected, AbsoluteList(image.Image));
  EXPECT_EQ("yes", FileText(image.Image, image->Root()->GetAbsoluteFiles(0)));
  // Added after the last reading, so this item is left for the image's own destruction to free.
  image->Root()->AddFile(L"LEFT.TXT", 3, 19, 19 * 2048);
}

// Shows that file items are created on demand: counting makes none, a root lookup makes the root's
// two, and listing makes the rest.
TEST(ISOImageFiles, ItemsAreMadeWhenAskedForAndChangesMeetTheWholeReading)
{
  TIsoBuilder b;
  // Directories out of order and far apart.
  b.SectorCount = 400;
  b.Directory(18, {TIsoBuilder::Record("A.TXT;1", 19, 3, false), TIsoBuilder::Record("SUB", 300, 2048, true),
      TIsoBuilder::Record("B.TXT;1", 19, 3, false)});
  b.Directory(300, {TIsoBuilder::Record("IN.TXT;1", 19, 3, false), TIsoBuilder::Record("DEEP", 20, 2048, true)});
  b.Directory(20, {TIsoBuilder::Record("X.TXT;1", 19, 3, false)});
  b.Sectors[19] = TBytes{'y', 'e', 's'};
  const std::vector<std::string> expected = {"SUB\\DEEP\\X.TXT", "SUB\\IN.TXT", "A.TXT", "B.TXT"};
  // A negative count means live objects are not tracked, and the checks on them are then skipped.
  const bool counted = LiveObjects(L"TJOVISOImageFileItem") >= 0;
  {
    TImage image(b.Build());
    EXPECT_EQ(4, image->Root()->GetAbsoluteFilesCount());
    if (counted)
    {
      EXPECT_EQ(0, LiveObjects(L"TJOVISOImageFileItem"));
    }
    // A lookup in the root makes the root's items only.
    TJOVISOImageFileItem* item;
    ASSERT_TRUE(image->FindFileByExt(L".txt", item));
    EXPECT_EQ("A.TXT", U8(item->GetFullPath()));
    if (counted)
    {
      // A.TXT and B.TXT: the search ends at the first match, but the root's items are made
      // together, and those under SUB are not touched.
      EXPECT_EQ(2, LiveObjects(L"TJOVISOImageFileItem"));
    }
    EXPECT_EQ(expected, AbsoluteList(image.Image));
    EXPECT_EQ(4, image->Root()->GetAbsoluteFilesCount());
    EXPECT_EQ("yes", FileText(image.Image, image->Root()->GetAbsoluteFiles(0)));
  }
  {
    // Items added before the tree was looked at join the reading's items; the absolute list
    // stays the reading's.
    TImage image(b.Build());
    image->Root()->GetDirs(0)->AddFile(L"HAND.TXT", 3, 19, 19 * 2048);
    EXPECT_EQ(expected, AbsoluteList(image.Image));
    TJOVISOImageDirItem* sub = image->Root()->GetDirs(0);
    // The file from the reading comes first and the added one after it, although the addition was
    // made before the directory's files were asked for.
    ASSERT_EQ(2, sub->GetFilesCount());
    EXPECT_EQ("SUB\\IN.TXT", U8(sub->GetFiles(0)->GetFullPath()));
    EXPECT_EQ("SUB\\HAND.TXT", U8(sub->GetFiles(1)->GetFullPath()));
    // A new reading drops the old one, seen or not, and everything made by hand.
    image->DoReadStream();
    image->DoReadStream();
    EXPECT_EQ(expected, AbsoluteList(image.Image));
  }
  if (counted)
  {
    // Both images are gone by now, so an item left over, read or added by hand, would show up
    // here.
    EXPECT_EQ(0, LiveObjects(L"TJOVISOImageFileItem"));
  }
}

// Mixes good records with bad ones in one directory. Files beyond the 40 sectors or too long for
// them are dropped, as are names with separators, a colon or a control character. FARDIR stays,
// but empty. LAST;12 comes after the bad names, showing that the walk goes on, and keeps its
// suffix, unlike names ending in ;1.
TEST(ISOImageHostile, RecordsAndExtentsStayInsideTheImage)
{
  TIsoBuilder b;
  std::vector<TBytes> records = {TIsoBuilder::Record("OK.TXT;1", 19, 3, false), TIsoBuilder::Record("FAR.TXT;1", 1000000, 10, false),
      TIsoBuilder::Record("FARDIR", 900000, 2048, true), TIsoBuilder::Record("HUGE.TXT;1", 19, 0xFFFFFFFF, false),
      TIsoBuilder::Record(".", 19, 1, false), TIsoBuilder::Record("..", 19, 1, false), TIsoBuilder::Record("A\\B", 19, 1, false),
      TIsoBuilder::Record("A/B", 19, 1, false), TIsoBuilder::Record("C:D", 19, 1, false), TIsoBuilder::Record("X\x01Y", 19, 1, false),
      TIsoBuilder::Record("LAST;12", 19, 1, false)};
  // Records with unsafe names fill the sector up to a last record that runs past its end.
  for (int i = 0; i < 6; ++i)
    records.push_back(TIsoBuilder::Record(std::string(200, '/'), 19, 1, false));
  TBytes past = TIsoBuilder::Record("PAST.TXT;1", 19, 10, false);
  // The records before it take 1894 bytes, so a claimed length of 200 reaches byte 2094, past the
  // sector's 2048. The record must be ignored even though its name and extent are fine.
  past[0] = 200;
  records.push_back(past);
  b.Directory(18, records);
  b.Sectors[19] = TBytes{'y', 'e', 's'};
  TImage image(b.Build());
  EXPECT_EQ("HOSTILE", image->VolumeIdentifier());
  EXPECT_EQ((std::vector<std::string>{"OK.TXT", "LAST;12"}), AbsoluteList(image.Image));
  ASSERT_EQ(1, image->Root()->GetDirsCount());
  EXPECT_EQ(0, image->Root()->GetDirs(0)->GetFilesCount());
  EXPECT_EQ("yes", FileText(image.Image, image->Root()->GetAbsoluteFiles(0)));
}

TEST(ISOImageHostile, LoopsSharedExtentsAndDepthEnd)
{
  {
    // A directory naming its ancestor.
    TIsoBuilder b;
    b.Directory(18, {TIsoBuilder::Record("LOOP", 18, 2048, true), TIsoBuilder::Record("F;1", 19, 1, false)});
    TImage image(b.Build());
    int32_t depth = 0;
    // LOOP itself is listed once but not entered again, so F appears only at the root and not as
    // LOOP\F.
    EXPECT_EQ(1, CountDirs(image->Root(), depth));
    EXPECT_EQ((std::vector<std::string>{"F"}), AbsoluteList(image.Image));
  }
  {
    // 32 levels of two records naming the next level's one extent: 2^32 paths, 32 extents.
    TIsoBuilder b;
    b.SectorCount = 60;
    for (int32_t level = 0; level < 32; ++level)
      b.Directory(18 + level, {TIsoBuilder::Record("A", uint32_t(19 + level), 2048, true), TIsoBuilder::Record("B", uint32_t(19 + level), 2048, true)});
    TImage image(b.Build());
    int32_t depth = 0;
    // If each of the 32 extents is walked once, its two records give at most 64 directories.
    // Following every path would never finish in practice.
    EXPECT_LE(CountDirs(image->Root(), depth), 64);
  }
  {
    // Deep nesting: every level its own extent.
    TIsoBuilder b;
    // The 220 levels fill sectors 18 to 237 and the last names 238, so the nesting is stopped by
    // the depth limit and not by the image's end.
    b.SectorCount = 250;
    for (int32_t level = 0; level < 220; ++level)
      b.Directory(18 + level, {TIsoBuilder::Record("D", uint32_t(19 + level), 2048, true)});
    TImage image(b.Build());
    int32_t depth = 0;
    CountDirs(image->Root(), depth);
    // The unary plus passes a copy of the constant; EXPECT_GE takes references, which could
    // otherwise require MaxDepth to have a definition of its own. Depth may exceed the limit by
    // one, for a directory that is listed but not entered.
    EXPECT_GE(depth, +TJOVISOImage::MaxDepth);
    EXPECT_LE(depth, TJOVISOImage::MaxDepth + 1);
  }
  {
    // No primary descriptor and no terminator: every sector claims another descriptor type.
    TIsoBuilder b;
    b.SectorCount = 2000;
    // From sector 16 to the image's end, each sector looks like a valid descriptor of type 2, so a
    // search for the primary one or the terminator finds neither and must stop by itself.
    for (int64_t s = 16; s < 2000; ++s)
    {
      TBytes d(2048, 0);
      d[0] = 2;
      std::memcpy(&d[1], "CD001", 5);
      b.Sectors[s] = d;
    }
    TBytes image = b.Build(18, false);
    image[16 * 2048] = 2; // the builder's primary descriptor becomes a supplementary one
    TImage i(image);
    EXPECT_EQ(0, i->Root()->GetAbsoluteFilesCount());
    EXPECT_EQ(0, i->Root()->GetDirsCount());
  }
}
