/*
 * The tests walk, search and extract zip archives through TUnZip. First, Next and Find set the
 * current entry, and Extract works on that entry. One group reads ready archives from the test
 * files and checks names, sizes and bytes. The other builds small archives in memory with MakeZip,
 * gives some fields false values, writes them to a test folder and checks which step raises which
 * error.
 */
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "JOVTestFiles.h"
#include "JOV.UnZip.h"
#include "System.Zip.h"

#include <vector>

namespace
{
struct TUnZipper
{
  TUnZip* Zip;
  // Opening happens in the constructor, so an archive that cannot be opened raises here and there
  // is nothing to free.
  explicit TUnZipper(const String& AFileName) : Zip(New<TUnZip>(AFileName)) {}
  ~TUnZipper() { Zip->Free(); }
  TUnZip* operator->() const { return Zip; }
};

struct TListed
{
  std::string Name;
  bool Directory;
  bool operator==(const TListed&) const = default;
};

void PrintTo(const TListed& A, std::ostream* AOut)
{
  *AOut << A.Name << (A.Directory ? " (dir)" : "");
}

// Walks to the end, so no entry is current afterwards; a Find has to come before the next Extract.
std::vector<TListed> List(TUnZip* AZip)
{
  std::vector<TListed> r;
  TZipEntry e;
  for (bool ok = AZip->First(e); ok; ok = AZip->Next(e))
    r.push_back({U8(e.FileName), e.Directory});
  return r;
}

std::string ExtractText(TUnZip* AZip)
{
  // Without a target Extract returns a new stream that the caller frees, already set back to its
  // beginning.
  TMemoryStream* stream = AZip->Extract();
  TFreeGuard freeStream(stream);
  EXPECT_EQ(0, stream->Position());
  return JOVStreamText(stream);
}

// Zip fields are little-endian: the low byte goes first, so 0x0102 is written as 02 01.
void Put16(TBytes& B, uint16_t V)
{
  B.push_back(static_cast<uint8_t>(V));
  B.push_back(static_cast<uint8_t>(V >> 8));
}

void Put32(TBytes& B, uint32_t V)
{
  Put16(B, static_cast<uint16_t>(V));
  Put16(B, static_cast<uint16_t>(V >> 16));
}

// A stored entry of a hand-made archive; the fields a hostile archive lies about can be set.
struct TRawEntry
{
  std::string Name;
  std::string Data;
  // Only the number in the headers; MakeZip writes Data as it is and never compresses.
  uint16_t Method = 0;
  // Wider than the 32-bit field, so that -1 can mean "not set" while 0xFFFFFFFF remains a value to
  // test with.
  int64_t Crc = -1;        // -1: the right one
  int64_t Size = -1;       // declared sizes; -1: the data's
  int64_t LocalOffset = -1; // -1: where the local header stands
  uint32_t Attributes = 0;
};

// Local headers with their data go into zip while the matching central headers collect in cd,
// which is appended at the end together with the end record. ACount and ACDOffset change only what
// the end record claims; the entries themselves stay as given.
TBytes MakeZip(const std::vector<TRawEntry>& AEntries, int32_t ACount = -1, int64_t ACDOffset = -1)
{
  TBytes zip, cd;
  for (const TRawEntry& e : AEntries)
  {
    const uint32_t crc = e.Crc >= 0 ? static_cast<uint32_t>(e.Crc)
                                    : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.Data.data()), static_cast<uInt>(e.Data.size())));
    const uint32_t size = static_cast<uint32_t>(e.Size >= 0 ? e.Size : static_cast<int64_t>(e.Data.size()));
    // Taken before the header is written, because the size of zip is at this moment the position
    // where the header will start.
    const uint32_t offset = static_cast<uint32_t>(e.LocalOffset >= 0 ? e.LocalOffset : static_cast<int64_t>(zip.size()));
    Put32(zip, 0x04034B50);
    Put16(zip, 20);
    Put16(zip, 0);
    Put16(zip, e.Method);
    Put32(zip, 0);
    Put32(zip, crc);
    // The compressed and the uncompressed size are the same for stored data, hence the same value
    // twice.
    Put32(zip, size);
    Put32(zip, size);
    Put16(zip, static_cast<uint16_t>(e.Name.size()));
    Put16(zip, 0);
    zip.insert(zip.end(), e.Name.begin(), e.Name.end());
    zip.insert(zip.end(), e.Data.begin(), e.Data.end());
    Put32(cd, 0x02014B50);
    Put16(cd, 20);
    Put16(cd, 20);
    Put16(cd, 0);
    Put16(cd, e.Method);
    Put32(cd, 0);
    Put32(cd, crc);
    Put32(cd, size);
    Put32(cd, size);
    Put16(cd, static_cast<uint16_t>(e.Name.size()));
    Put16(cd, 0);
    Put16(cd, 0);
    Put16(cd, 0);
    Put16(cd, 0);
    Put32(cd, e.Attributes);
    // The reader finds the local header through this offset, so a false LocalOffset takes effect
    // here and not in the local part.
    Put32(cd, offset);
    cd.insert(cd.end(), e.Name.begin(), e.Name.end());
  }
  // Read before cd is appended, when the size of zip still equals the start of the central
  // directory.
  const uint32_t cdOffset = static_cast<uint32_t>(ACDOffset >= 0 ? ACDOffset : static_cast<int64_t>(zip.size()));
  zip.insert(zip.end(), cd.begin(), cd.end());
  const uint16_t count = static_cast<uint16_t>(ACount >= 0 ? ACount : static_cast<int32_t>(AEntries.size()));
  Put32(zip, 0x06054B50);
  Put16(zip, 0);
  Put16(zip, 0);
  // The entries on this disk and the entries in total; an archive in one piece has the same number
  // in both.
  Put16(zip, count);
  Put16(zip, count);
  Put32(zip, static_cast<uint32_t>(cd.size()));
  Put32(zip, cdOffset);
  Put16(zip, 0);
  return zip;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Archives made by Debian's zip

TEST(UnZipFiles, ListsAndExtractsWhatZipWrote)
{
  const std::string text = JOVSampleText();
  // Plain, written to a pipe (data descriptors, no sizes in the local headers) and with ZIP64
  // fields forced: the same entries and bytes.
  for (const Char* name : {L"plain.zip", L"pipe.zip", L"zip64.zip"})
  {
    SCOPED_TRACE(U8(name));
    TUnZipper zip(JOVTestFile(name));
    EXPECT_EQ((std::vector<TListed>{{"d\\", true}, {"d\\a.txt", false}, {"text.txt", false}}), List(zip.Zip));
    // The search ignores letter case and takes names with backslashes, as they are listed.
    ASSERT_TRUE(zip->Find(L"D\\A.TXT"));
    EXPECT_EQ(1, zip->Index());
    EXPECT_EQ("hello\n", ExtractText(zip.Zip));
    // Contains also makes the entry current, as the Extract after it shows.
    ASSERT_TRUE(zip->Contains(L"text.txt"));
    EXPECT_EQ(text, ExtractText(zip.Zip));
    EXPECT_EQ(zcDeflate, zip->Zip()->FileInfo(2).CompressionMethod);

    // The local header handed back carries the real sizes.
    TStream* stream;
    TZipHeader local;
    zip->Zip()->Read(2, stream, local);
    // Read hands the stream over to the caller, so the guard can only be set up after the call.
    TFreeGuard freeStream(stream);
    EXPECT_EQ(5000u, local.UncompressedSize);
    EXPECT_EQ(zip->Zip()->FileInfo(2).CompressedSize, local.CompressedSize);
    EXPECT_EQ("text.txt", local.FileName);

    EXPECT_FALSE(zip->Find(L"missing.txt"));
    // After a failed search the index equals the number of entries, one past the last, and
    // extracting from there raises.
    EXPECT_EQ(3, zip->Index());
    ExpectRaises<EArgumentOutOfRangeException>([&] { zip->Extract(); }, L"Argument out of range");
  }
}

TEST(UnZipFiles, NamesAreUTF8OrCodePage866)
{
  TUnZipper utf8(JOVTestFile(L"utf8.zip"));
  EXPECT_EQ((std::vector<TListed>{{U8(L"caf\u00E9.txt"), false}}), List(utf8.Zip));
  TUnZipper cp866(JOVTestFile(L"cp866.zip"));
  EXPECT_EQ((std::vector<TListed>{{U8(L"\u041F\u0440\u0438\u0432\u0435\u0442.txt"), false}}), List(cp866.Zip));
  // Ignoring letter case must work for Cyrillic letters too, not just for ASCII.
  ASSERT_TRUE(cp866->Find(L"\u043F\u0420\u0418\u0412\u0415\u0422.TXT"));
  EXPECT_EQ("privet\n", ExtractText(cp866.Zip));
}

// ---------------------------------------------------------------------------------------------
// Hand-made and hostile archives

TEST(UnZipHostile, UnsafeNamesRaiseAndFindPassesThem)
{
  TFileTestFolder folder;
  // Climbing out of the folder, an absolute path, a drive letter, a climb hidden in the middle and
  // a final ".." are refused. Two dots inside a longer name are harmless.
  TFileTestFolder::WriteFile(folder / L"a.zip", MakeZip({{"../evil.txt", "e"}, {"/abs.txt", "a"}, {"C:/x.txt", "c"},
                                                        {"ok/../../up.txt", "u"}, {"a..b.txt", "fine"}, {"x/..", "d"}}));
  TUnZipper zip(folder / L"a.zip");
  TZipEntry e;
  ExpectRaises<EInvalidOperation>([&] { zip->First(e); }, L"Unzip: unsafe entry name \"..\\evil.txt\"");
  // The position moves onto the entry before the error is raised, so a caller may catch it and go
  // on with Next.
  EXPECT_EQ(0, zip->Index());
  ExpectRaises<EInvalidOperation>([&] { zip->Next(e); }, L"Unzip: unsafe entry name \"\\abs.txt\"");
  ExpectRaises<EInvalidOperation>([&] { zip->Next(e); }, L"Unzip: unsafe entry name \"C:\\x.txt\"");
  ExpectRaises<EInvalidOperation>([&] { zip->Next(e); }, L"Unzip: unsafe entry name \"ok\\..\\..\\up.txt\"");
  ASSERT_TRUE(zip->Next(e));
  EXPECT_EQ(U8(L"a..b.txt"), U8(e.FileName));
  ExpectRaises<EInvalidOperation>([&] { zip->Next(e); }, L"Unzip: unsafe entry name \"x\\..\"");
  EXPECT_FALSE(zip->Next(e));
  // At the end Next also clears the record, so no name of an earlier entry remains in it.
  EXPECT_EQ(U8(L""), U8(e.FileName));

  // Find passes over a refused name without raising, even when asked for exactly that name.
  EXPECT_FALSE(zip->Find(L"..\\evil.txt"));
  ASSERT_TRUE(zip->Find(L"A..B.TXT"));
  EXPECT_EQ("fine", ExtractText(zip.Zip));
}

TEST(UnZipHostile, DamagedArchivesRaiseClearErrors)
{
  TFileTestFolder folder;
  // Every call writes the same file again, so one archive has to be freed before the next is
  // opened.
  auto open = [&](const TBytes& AData) {
    TFileTestFolder::WriteFile(folder / L"h.zip", AData);
    return New<TUnZip>(folder / L"h.zip");
  };
  auto opening = [&](const TBytes& AData, const String& AMessage) {
    // The error must come from the constructor; Free runs only if opening succeeds against
    // expectation.
    ExpectRaises<EZipException>([&] { open(AData)->Free(); }, AMessage);
  };

  // An archive with nothing but an end record is valid and simply has no first entry.
  TBytes empty = MakeZip({});
  TUnZip* zip = open(empty);
  TZipEntry e;
  EXPECT_FALSE(zip->First(e));
  zip->Free();

  // 65,535 entries claimed by an archive of 100 bytes.
  TBytes many = MakeZip({{"a", ""}}, 65535);
  // The size is exactly 100: 30 + 1 bytes for the local header and name, 46 + 1 for the central
  // one and 22 for the end record. The claimed count cannot fit in that.
  ASSERT_LE(many.size(), 100u);
  opening(many, L"Invalid zip file: the central directory is damaged");
  opening(MakeZip({{"a.txt", "x"}}, -1, 100000), L"Invalid zip file: the central directory lies outside the file");
  opening(TBytes(100, 0), L"Invalid zip file: no end record");
  // A missing file is reported as a file error, not as a damaged archive.
  EXPECT_THROW(New<TUnZip>(folder / L"missing.zip")->Free(), EFOpenError);

  // These archives open and list normally, because the central directory is intact; the damage
  // shows only when the entry is extracted or its name is read.
  auto extracting = [&](const TRawEntry& AEntry, auto ACheck) {
    TUnZip* z = open(MakeZip({AEntry}));
    TFreeGuard freeZip(z);
    ASSERT_TRUE(z->First(e));
    auto* target = New<TMemoryStream>();
    TFreeGuard freeTarget(target);
    ACheck(z, target);
  };
  // A local header past the end of the file.
  extracting({"a.txt", "x", 0, -1, -1, 5000}, [](TUnZip* z, TStream* t) {
    ExpectRaises<EZipException>([&] { z->Extract(t); }, L"Invalid zip file: the local header of \"a.txt\" lies outside the file");
  });
  // 4 GiB declared over 100 bytes: a read error at the data's end, nothing reserved for the size.
  extracting({"big.bin", std::string(100, 'b'), 0, -1, 0xFFFFFFFFll}, [](TUnZip* z, TMemoryStream* t) {
    ExpectRaises<EReadError>([&] { z->Extract(t); }, L"Stream read error");
    EXPECT_EQ(0, t->Size());
    // The buffer stays below 4 MiB, so it did not grow to the declared size.
    EXPECT_LT(t->Capacity(), 1 << 22);
  });
  extracting({"crc.txt", "data", 0, 0x12345678}, [](TUnZip* z, TStream* t) {
    ExpectRaises<EZipException>([&] { z->Extract(t); }, L"CRC error in \"crc.txt\"");
  });
  extracting({"m.bin", "data", 99}, [](TUnZip* z, TStream* t) {
    ExpectRaises<EZipException>([&] { z->Extract(t); }, L"Unsupported compression method 99: \"m.bin\"");
  });
  // Deflate data that is no deflate data.
  extracting({"bad.txt", std::string("\xFF\xFF\xFF\xFF\xFF\xFF", 6), 8, -1, 6}, [](TUnZip* z, TStream* t) {
    ExpectRaises<EZipException>([&] { z->Extract(t); }, L"The compressed data of \"bad.txt\" is damaged");
  });
  // A name that is no UTF-8 reads in code page 866 with the UTF-8 support off too.
  extracting({"\x8F.txt", "p", 0, -1, -1, -1, 0x10}, [](TUnZip* z, TStream*) {
    TZipEntry entry;
    // Switched off after opening but before First, and the name must still come out right.
    z->Zip()->SetUTF8Support(false);
    ASSERT_TRUE(z->First(entry));
    EXPECT_EQ(U8(L"\u041F.txt"), U8(entry.FileName));
    // The name has no trailing slash, so the directory flag comes from the attribute value 0x10.
    EXPECT_TRUE(entry.Directory);
  });
}
