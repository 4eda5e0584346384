/*
 * Checks the name, checksum and digest hashes against published values, a slow reference and one
 * another. The helpers supply repeatable input and independent results, and the tests then push
 * the same bytes through one-call, stepwise, stream and file forms that must agree. Stepwise
 * hashing lives in a state variable held by the caller: Initialize starts it, Update feeds it,
 * Reset begins again, and Finalize delivers the result and leaves the variable null, ready for
 * another Initialize. The 32-bit hashes deliver a number in a Variant, the CryptoAPI ones
 * lower-case hex text or raw digest bytes. Some results depend on the surroundings: text
 * comparison follows the user's locale, and the Ogg test reads sample files.
 */
#include "TestUtils.h"
#include "VYR.Hashes.h"
#include "FileTestFolder.h"
#include "System.Encoding.h"
#include "System.Streams.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.Utils.Strings.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace
{
// The parameter is taken by value because CharUpperBuffW converts in place; the caller's string
// keeps its case. The conversion is unit by unit, so the length stays the same and ß does not
// become SS.
String Upper(String S)
{
  CharUpperBuffW(S.data(), static_cast<DWORD>(S.size()));
  return S;
}

// Bit-at-a-time CRC with the same parameters, as the reference.
uint32_t ReferenceCRC(uint32_t c, const uint8_t* p, size_t n)
{
  for (size_t i = 0; i < n; ++i)
  {
    // The byte enters at the top of the register, so bits leave on the left, highest first. With c
    // = 0 and the byte 1, seven shifts give 0x80000000 and the eighth drops that bit and yields
    // 0x04C11DB7, which is also entry 1 of the class's table.
    c ^= uint32_t(p[i]) << 24;
    for (int b = 0; b < 8; ++b)
      c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
  }
  return c;
}

// The standard fixes the output of mt19937 for a given seed, so a failure repeats with the same
// bytes on every run. Each byte is the low eight bits of one generator value.
TBytes RandomBytes(size_t n, uint32_t seed)
{
  std::mt19937 rng(seed);
  TBytes b(n);
  for (auto& x : b)
    x = static_cast<uint8_t>(rng());
  return b;
}

// Reads a 32-bit hash back as unsigned whatever integer kind the Variant holds. A signed result of
// -559038737 passes through AsInt64 and the cast drops the upper half, giving 0xDEADBEEF.
uint32_t U32(const Variant& V)
{
  return static_cast<uint32_t>(V.AsInt64());
}
} // namespace

// ---------------------------------------------------------------------------------------------
// ElfHash

TEST(ElfHash, KnownValues)
{
  struct TCase
  {
    const wchar_t* Text;
    bool IgnoreCase;
    uint32_t Hash;
  };
  // Each unit is added after a shift by four bits: for abc 0x61, then 0x610 + 0x62 = 0x672, then
  // 0x6720 + 0x63 = 0x6783. The nine digits are long enough to reach the top four bits, which are
  // folded back in and cleared: after the seventh digit 0x34567897 becomes 0x045678A7.
  const TCase cases[] = {
      {L"", false, 0},
      {L"", true, 0},
      {L"abc", false, 0x6783},
      {L"abc", true, 0x4563},
      {L"ABC", false, 0x4563},
      {L"123456789", false, 0x0678AEE9},
      {L"\x0100", false, 0x100}, // all 16 bits of a unit enter
      {L"\x1234\x0041", false, (0x1234u << 4) + 0x41},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ElfHash(c.Text, c.IgnoreCase), c.Hash) << U8(c.Text) << " " << c.IgnoreCase;
  // A negative length and a null pointer both count as empty text and give 0, even when the other
  // argument looks usable.
  EXPECT_EQ(ElfHash(L"abc", -1, false), 0u);
  EXPECT_EQ(ElfHash(nullptr, 5, true), 0u);
}

TEST(ElfHash, TopFourBitsAlwaysClear)
{
  // The text grows by one unit per round and is hashed again each time, so the rule is tested at
  // all lengths from 1 to 500. The units climb in steps of 37 up to 0x483F, below the surrogate
  // range.
  String s;
  for (int i = 0; i < 500; ++i)
  {
    s += static_cast<Char>(0x20 + (i * 37) % 0xFFD0);
    EXPECT_EQ(ElfHash(s) & 0xF0000000u, 0u);
  }
}

TEST(ElfHash, IgnoringCaseHashesAsciiUpperCasedAtBothBufferSizes)
{
  // 64 units fold in the fixed buffer, 65 go through a string; both must agree. Plain ASCII
  // keeps the hash of its upper case; other letters hash like their other case.
  for (int len : {1, 63, 64, 65, 200})
  {
    String ascii, accented;
    for (int i = 0; i < len; ++i)
    {
      // The letters run through the alphabet and start over after z, so long texts hold every
      // letter.
      ascii += static_cast<Char>(L'a' + i % 26);
      // Index 0 takes the accented letter, so even the text of length 1 contains one. The check
      // below that folding changes the hash therefore has something to fold at each length.
      accented += (i % 3 == 0) ? L'\x00E4' : static_cast<Char>(L'a' + i % 26); // ä and ASCII
    }
    // Here the right side is hashed with case respected, so the folded form of ASCII has to be
    // exactly its upper case. The accented text is only compared with folding on both sides, which
    // leaves its folded form open.
    EXPECT_EQ(ElfHash(ascii, true), ElfHash(Upper(ascii), false)) << len;
    EXPECT_EQ(ElfHash(accented, true), ElfHash(Upper(accented), true)) << len;
    EXPECT_NE(ElfHash(accented, true), ElfHash(accented, false)) << len;
  }
  // The buffer form hashes exactly the units it is given.
  String s = L"HelloWorld";
  // Only the first five units are passed, without a terminator after them; reading on into World
  // would change the result.
  EXPECT_EQ(ElfHash(s.data(), 5, true), ElfHash(L"HELLO"));
}

TEST(ElfHash, TextsThatCompareEqualWithoutCaseHashAlike)
{
  // Lookups that hash a name first (settings files, table columns) find a name only when its
  // hash agrees with the comparison. The comparison follows the user's locale; here (English)
  // the Turkish letters are no case pairs of the Latin ones, so those pairs only need to hash
  // alike where they compare equal.
  struct TCase
  {
    const wchar_t* A;
    const wchar_t* B;
    bool Equal; // equal in this test's locale
  };
  const TCase cases[] = {
      // Turkish dotless and dotted i
      {L"\u0131", L"I", false},
      {L"\u0130", L"i", false},
      {L"D\u0130YARBAKIR", L"diyarbak\u0131r", false},
      {L"T\u0130TLE", L"t\u0130tle", true},
      // German sharp s
      {L"Stra\u00DFe", L"STRASSE", true},
      {L"stra\u00DFe", L"strasse", true},
      {L"\u00DF", L"\u1E9E", true},
      {L"Fu\u00DF", L"FUSS", true},
      // Greek final sigma
      {L"\u03C3\u03BF\u03C6\u03BF\u03C2", L"\u03A3\u039F\u03A6\u039F\u03A3", true},
      {L"\u03C2", L"\u03C3", true},
      // Cyrillic
      {L"\u041F\u0440\u0438\u0432\u0435\u0442", L"\u043F\u0420\u0418\u0412\u0415\u0422", true},
      {L"\u0451\u043B\u043A\u0430", L"\u0401\u041B\u041A\u0410", true},
      {L"\u0490\u0430\u043D\u043E\u043A", L"\u0491\u0410\u041D\u041E\u041A", true},
      // Plain ASCII against what the comparison takes for it
      {L"Title", L"TITLE", true},
      {L"Ti\u00ADtle", L"title", true},
      {L"\u212Aey", L"KEY", true},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(U8(String(c.A) + L" / " + c.B));
    // The hash checks hang on what the comparison really returns, not on the expected column.
    // Under another locale the Equal check may fail, yet the rule that equal names hash alike is
    // still tested for the pairs found equal.
    const bool equal = vyCompareStrings(c.A, c.B, true) == 0;
    EXPECT_EQ(c.Equal, equal);
    if (equal)
    {
      // Both sides may differ in length, as with Straße (6 units) and STRASSE (7), so upper-casing
      // each unit would not be enough to make them agree.
      EXPECT_EQ(ElfHash(c.A, true), ElfHash(c.B, true));
      // Past the fixed buffer as well.
      String longA, longB;
      for (int i = 0; i < 30; ++i)
      {
        // Repeating a pair keeps it equal as a whole while it grows: Title becomes 150 units, well
        // over the 64 that fit the fixed buffer.
        longA += c.A;
        longB += c.B;
      }
      EXPECT_EQ(ElfHash(longA, true), ElfHash(longB, true));
    }
  }
}

TEST(ElfHash, SettingsLookupsFindEveryNameThatComparesEqual)
{
  auto* ini = New<TVYRIniFile>();
  // The guard owns the object from here on, so it is released however the test ends.
  TFreeGuard<TVYRIniFile> freeIni(ini);
  ini->WriteString(L"\u03A3\u039F\u03A6\u039F\u03A3", L"K\u0401Y", L"value");
  // The default is an empty string, so getting the value back proves that both the section and the
  // key were found under their other case, final sigma included.
  EXPECT_EQ(L"value", ini->ReadString(L"\u03C3\u03BF\u03C6\u03BF\u03C2", L"k\u0451y", String()));
  EXPECT_TRUE(ini->ExistsSection(L"\u03C3\u03BF\u03C6\u03BF\u03C2"));
  // Writing under the other spelling must replace the existing entry. If it made a second one, the
  // read below with the first spelling would still return the old value.
  ini->WriteString(L"\u03C3\u03BF\u03C6\u03BF\u03C2", L"k\u0451y", L"other");
  EXPECT_EQ(L"other", ini->ReadString(L"\u03A3\u039F\u03A6\u039F\u03A3", L"K\u0401Y", String()));
}

// ---------------------------------------------------------------------------------------------
// CRC-32

TEST(HashCRC32, CheckValuesAndResultKind)
{
  EXPECT_EQ(TVYRHashCRC32::Table[0], 0u);
  EXPECT_EQ(TVYRHashCRC32::Table[1], 0x04C11DB7u);
  // The start value is 0 and nothing is inverted at the end, which is why empty input gives 0
  // below.
  Variant v = TVYRHashCRC32::Calculate(AnsiString("123456789"));
  EXPECT_EQ(v.VarType(), varLongWord);
  EXPECT_EQ(U32(v), 0x89A1897Fu);
  // Bit 31 of this checksum is set, so the positive number shows that the Variant carries it
  // unsigned; a signed kind would read as negative.
  EXPECT_EQ(v.AsInt64(), 2309065087ll);
  EXPECT_EQ(U32(TVYRHashCRC32::Calculate(TBytes{})), 0u);
  EXPECT_EQ(U32(TVYRHashCRC32::Calculate(String())), 0u);
}

// The folding path (where the processor multiplies carry-less) and the table path both match
// the bit-by-bit definition: the block edges of either are where a slip would show.
TEST(HashCRC32, BothPathsMatchBitwiseReferenceAtEveryLengthAndAlignment)
{
  // Tells the reader of the log which path UpdateCore could take on this machine, because a pass
  // without the instruction says nothing about folding.
  std::printf("carry-less multiply: %s\n", TVYRHashCRC32::UsesCarrylessMultiply() ? "used" : "not available");
  // The longest length is 4097 and the highest offset 15, so the 16 spare bytes keep every read
  // inside the buffer.
  TBytes data = RandomBytes(4097 + 16, 7);
  std::mt19937 random(5);
  // The fixed lengths sit on and beside multiples of 16, 64, 128 and 256, where a switch from
  // blocks to leftover bytes would go wrong. The 40 random ones, from 0 to 4097, fill the gaps.
  std::vector<size_t> lengths = {0, 1, 3, 4, 15, 16, 17, 63, 64, 65, 127, 128, 129, 191, 192, 255, 256, 257, 1000, 4096, 4097};
  for (int i = 0; i < 40; ++i)
    lengths.push_back(random() % 4098);
  // 16 offsets, 61 lengths and 2 start values make 1952 cases for each path. The nonzero start
  // shows that an earlier checksum is carried into the first block.
  for (size_t offset = 0; offset < 16; ++offset)
    for (size_t n : lengths)
      for (uint32_t initial : {0u, 0x12345678u})
      {
        const uint32_t expected = ReferenceCRC(initial, data.data() + offset, n);
        uint32_t v = initial;
        TVYRHashCRC32::UpdateCore(v, data.data() + offset, static_cast<uint32_t>(n));
        EXPECT_EQ(expected, v) << offset << "/" << n;
        // The update changes v in place, so the second path needs the start value again.
        v = initial;
        TVYRHashCRC32::UpdateByTables(v, data.data() + offset, static_cast<uint32_t>(n));
        EXPECT_EQ(expected, v) << offset << "/" << n;
      }
  uint32_t check = 0;
  TVYRHashCRC32::UpdateByTables(check, "123456789", 9);
  EXPECT_EQ(0x89A1897Fu, check);
}

// Every page of real Ogg files carries its checksum: both paths confirm each one.
TEST(HashCRC32, BothPathsConfirmTheChecksumsOfRealOggPages)
{
  int longPages = 0;
  for (const wchar_t* name : {L"oggenc.ogg", L"chained.ogg", L"multiplexed.ogg"})
  {
    TBytes file = TFileTestFolder::ReadFile(SourceFile(String(L"tests\\WUZ\\Files\\") + name));
    ASSERT_FALSE(file.empty()) << name;
    size_t at = 0, pages = 0;
    // 27 bytes is the fixed part of a page header, and testing for them first keeps the reads of
    // the signature and of byte 26 inside the file. The loop also ends on a wrong signature, which
    // the size check after it turns into a failure.
    while (at + 27 <= file.size() && std::memcmp(file.data() + at, "OggS", 4) == 0)
    {
      const size_t segments = file[at + 26];
      ASSERT_LE(at + 27 + segments, file.size());
      // A page is its header, one size byte per segment and the segments themselves. Two segments
      // of 255 and 10 bytes give 27 + 2 + 265 = 294.
      size_t length = 27 + segments;
      for (size_t i = 0; i < segments; ++i)
        length += file[at + 27 + i];
      // Must come before the copy, which would otherwise run past the end of a truncated file.
      ASSERT_LE(at + length, file.size());
      TBytes page(file.begin() + at, file.begin() + at + length);
      // The checksum is stored lowest byte first. The top byte is widened to unsigned before its
      // shift, since shifting it as an int could reach the sign bit.
      const uint32_t stored = page[22] | page[23] << 8 | page[24] << 16 | uint32_t(page[25]) << 24;
      // The checksum was taken while its own field was zero, so the field has to be cleared after
      // it is read and before the page is hashed.
      std::fill(page.begin() + 22, page.begin() + 26, 0);
      uint32_t core = 0, tables = 0;
      TVYRHashCRC32::UpdateCore(core, page.data(), static_cast<uint32_t>(page.size()));
      TVYRHashCRC32::UpdateByTables(tables, page.data(), static_cast<uint32_t>(page.size()));
      EXPECT_EQ(stored, core) << name << " page " << pages;
      EXPECT_EQ(stored, tables) << name << " page " << pages;
      // Counts pages of at least 128 bytes over all three files; the check at the end makes sure
      // that not just short pages were tried.
      longPages += page.size() >= 128 ? 1 : 0;
      at += length;
      ++pages;
    }
    EXPECT_EQ(file.size(), at) << name;
    EXPECT_GT(pages, 2u) << name;
  }
  EXPECT_GT(longPages, 3);
}

TEST(HashCRC32, PiecewiseUpdatesAndOwnTablesGiveTheSameChecksum)
{
  TBytes data = RandomBytes(10000, 11);
  uint32_t whole = ReferenceCRC(0, data.data(), data.size());

  TVYRHashState s = nullptr;
  TVYRHashCRC32::Initialize(s);
  size_t pos = 0;
  // The pieces add up to 5357 bytes and the last update takes the other 4643. The cuts fall at
  // uneven places (1, 8, 24, 357), so the register must survive between updates without any block
  // alignment.
  for (size_t piece : {1, 7, 16, 333, 5000})
  {
    TVYRHashCRC32::Update(s, data.data() + pos, static_cast<uint32_t>(piece));
    pos += piece;
  }
  TVYRHashCRC32::Update(s, data.data() + pos, static_cast<uint32_t>(data.size() - pos));
  EXPECT_EQ(U32(TVYRHashCRC32::Finalize(s)), whole);
  EXPECT_EQ(s, nullptr);

  // A caller's table (here a copy of the built-in one) and a start value.
  TCRC32Table own;
  std::memcpy(own, TVYRHashCRC32::Table, sizeof(own));
  // Finalize left the state null, so the variable can be started again. The start value goes into
  // the register unchanged, as the reference call with the same value shows.
  TVYRHashCRC32::Initialize(s, 0xFFFFFFFFu, &own);
  TVYRHashCRC32::Update(s, data);
  EXPECT_EQ(U32(TVYRHashCRC32::Finalize(s)), ReferenceCRC(0xFFFFFFFFu, data.data(), data.size()));
}

// ---------------------------------------------------------------------------------------------
// Bob Jenkins lookup3

TEST(HashBobJenkins, PublishedLookup3Values)
{
  const char* text = "Four score and seven years ago";
  // With no bytes to mix, the result depends on the start value alone. The next line feeds this
  // result in as the start value, which is the same as two chained empty updates.
  EXPECT_EQ(TVYRHashBobJenkins::HashLittle("", 0, 0), 0xDEADBEEFu);
  EXPECT_EQ(TVYRHashBobJenkins::HashLittle("", 0, 0xDEADBEEFu), 0xBD5B7DDEu);
  EXPECT_EQ(TVYRHashBobJenkins::HashLittle(text, 30, 0), 0x17770551u);
  EXPECT_EQ(TVYRHashBobJenkins::HashLittle(text, 30, 1), 0xCD628161u);
}

TEST(HashBobJenkins, EmptyInputsAndSignedResult)
{
  // An empty array is one update of zero bytes; an empty string is no update at all.
  Variant v = TVYRHashBobJenkins::Calculate(TBytes{});
  EXPECT_EQ(v.VarType(), varInteger);
  // The Variant is a signed integer, so 0xDEADBEEF reads as -559038737 and the comparison needs
  // the cast.
  EXPECT_EQ(v.AsInteger(), static_cast<int32_t>(0xDEADBEEFu));
  EXPECT_LT(v.AsInt64(), 0);
  EXPECT_EQ(TVYRHashBobJenkins::Calculate(String()).AsInteger(), 0);
  EXPECT_EQ(TVYRHashBobJenkins::Calculate(AnsiString()).AsInteger(), 0);
  EXPECT_EQ(U32(TVYRHashBobJenkins::Calculate(AnsiString("Four score and seven years ago"))), 0x17770551u);

  // Every update chains, also one of zero bytes.
  TVYRHashState s = nullptr;
  // Without a start value the chain begins at 0: the first empty update gives 0xDEADBEEF, and the
  // second starts from that and gives 0xBD5B7DDE.
  TVYRHashBobJenkins::Initialize(s);
  TVYRHashBobJenkins::Update(s, nullptr, 0);
  TVYRHashBobJenkins::Update(s, nullptr, 0);
  EXPECT_EQ(U32(TVYRHashBobJenkins::Finalize(s)), 0xBD5B7DDEu);
  TVYRHashBobJenkins::Initialize(s, 1);
  TVYRHashBobJenkins::Update(s, "Four score and seven years ago", 30);
  EXPECT_EQ(U32(TVYRHashBobJenkins::Finalize(s)), 0xCD628161u);
}

TEST(HashBobJenkins, ResetStartsAgainFromZero)
{
  TVYRHashState s = nullptr;
  TVYRHashBobJenkins::Initialize(s);
  TVYRHashBobJenkins::Update(s, AnsiString("noise"));
  // Had anything of the noise stayed in the chain, the empty update would start from it and could
  // not be expected to give the value that belongs to start 0.
  TVYRHashBobJenkins::Reset(s);
  TVYRHashBobJenkins::Update(s, TBytes{});
  EXPECT_EQ(U32(TVYRHashBobJenkins::Finalize(s)), 0xDEADBEEFu);
}

// ---------------------------------------------------------------------------------------------
// CryptoAPI digests

TEST(HashCryptoApi, PublishedDigestsOfAbc)
{
  struct TCase
  {
    TVYRHashClass Hash;
    const char* Digest;
  };
  const TCase cases[] = {
      {TVYRHashMD5::ClassRef(), "900150983cd24fb0d6963f7d28e17f72"},
      {TVYRHashSHA1::ClassRef(), "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {TVYRHashSHA256::ClassRef(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {TVYRHashSHA512::ClassRef(),
          "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
          "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const auto& c : cases)
  {
    // The class is chosen at run time through the reference, and text, ANSI text and raw bytes
    // must all reach the same digest. For abc the three forms hold the same three bytes.
    Variant v = c.Hash.Calculate(String(L"abc"));
    EXPECT_EQ(v.VarType(), varUString);
    EXPECT_EQ(U8(v.AsString()), c.Digest) << U8(c.Hash.ClassName());
    EXPECT_EQ(U8(c.Hash.Calculate(AnsiString("abc")).AsString()), c.Digest);
    EXPECT_EQ(U8(c.Hash.Calculate(TBytes{'a', 'b', 'c'}).AsString()), c.Digest);
  }
  // Text goes in as UTF-8.
  EXPECT_EQ(U8(TVYRHashMD5::Calculate(String(L"\x00E4")).AsString()),
      U8(TVYRHashMD5::Calculate(AnsiString("\xC3\xA4")).AsString()));
  // An empty string yields the digest of zero bytes, unlike the Bob Jenkins hash, where it yields
  // plain 0.
  EXPECT_EQ(U8(TVYRHashMD5::Calculate(String()).AsString()), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(HashCryptoApi, ClassReferencesKnowTheirClasses)
{
  TVYRHashClass h = TVYRHashSHA512::ClassRef();
  EXPECT_EQ(U8(h.ClassName()), "TVYRHashSHA512");
  // SHA-512 descends from SHA-256 here, so a test with InheritsFrom for SHA-256 also accepts
  // SHA-512; only comparing references tells them apart.
  EXPECT_TRUE(h.InheritsFrom(TVYRHashSHA256::StaticClass()));
  EXPECT_TRUE(h.InheritsFrom(TVYRHashCryptoApiBased::StaticClass()));
  EXPECT_FALSE(h.InheritsFrom(TVYRHash32Bit::StaticClass()));
  EXPECT_TRUE(h == TVYRHashSHA512::ClassRef());
  EXPECT_TRUE(h != TVYRHashSHA256::ClassRef());
}

TEST(HashCryptoApi, StepwiseDigestBytesAndReset)
{
  TVYRHashState s = nullptr;
  TVYRHashMD5::Initialize(s);
  TVYRHashMD5::Update(s, AnsiString("something else"));
  // Reset drops the text fed so far but keeps the state usable, so no new Initialize is needed.
  // The two updates that follow join to abc.
  TVYRHashMD5::Reset(s);
  TVYRHashMD5::Update(s, "a", 1);
  TVYRHashMD5::Update(s, AnsiString("bc"));
  TMD5Byte16 md5;
  // This form of Finalize fills a 16-byte array instead of returning text; 0x90 and 0x72 are the
  // first and last bytes of the known digest of abc.
  TVYRHashMD5::Finalize(s, md5);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(md5[0], 0x90);
  EXPECT_EQ(md5[15], 0x72);

  TVYRHashSHA1::Initialize(s);
  TVYRHashSHA1::Update(s, AnsiString("abc"));
  TBytes digest;
  TVYRHashSHA1::Finalize(s, digest);
  // Stops the test on a wrong size, because the index 19 below would be out of range.
  ASSERT_EQ(digest.size(), 20u);
  EXPECT_EQ(digest[0], 0xA9);
  EXPECT_EQ(digest[19], 0x9D);
}

namespace
{
// A digest class whose provider does not know its algorithm.
class TTestHashUnknownAlgorithm : public TVYRHashCryptoApiBased
{
  VYR_HASH_CLASS(TTestHashUnknownAlgorithm, TVYRHashCryptoApiBased)
protected:
  // Combines the hash class with an algorithm number that the provider is expected to refuse, so
  // creating the hash fails in the system call.
  ALG_ID GetAlgorithmId() const override { return ALG_CLASS_HASH | ALG_TYPE_ANY | 0xFF; }
};
VYR_IMPLEMENT_CLASS(TTestHashUnknownAlgorithm, TVYRHashCryptoApiBased)
} // namespace

TEST(HashCryptoApi, MissingAlgorithmRaisesTheSystemErrorAndLeavesNoState)
{
  // Starts from a made-up non-null value, so that null after the failure proves Initialize cleared
  // the variable itself. It is never used as a real state.
  TVYRHashState s = reinterpret_cast<TVYRHashState>(uintptr_t(1));
  try
  {
    TTestHashUnknownAlgorithm::Initialize(s);
    ADD_FAILURE() << "no error";
  }
  catch (const EOSError& e)
  {
    // The system's code has to be carried in the exception, which is why this is caught by hand
    // and not just expected.
    EXPECT_NE(e.ErrorCode(), 0u);
  }
  EXPECT_EQ(s, nullptr);
  EXPECT_THROW(TTestHashUnknownAlgorithm::Calculate(AnsiString("abc")), EOSError);
  // A state that was never started is an error too, not an empty digest.
  TBytes digest;
  EXPECT_THROW(TVYRHashSHA1::Finalize(s, digest), EOSError);
  EXPECT_THROW(TVYRHashSHA1::Update(s, AnsiString("x")), EOSError);
}

TEST(HashCryptoApi, HMACSHA1IsKeyedRepeatableAndResettable)
{
  TBytes key = {'s', 'e', 'c', 'r', 'e', 't'};
  // Runs one full keyed hash with a state of its own, so calls cannot influence each other and
  // equal results come from equal input alone.
  auto run = [&](const TBytes& AKey, const AnsiString& AData) {
    TVYRHashState s = nullptr;
    TVYRHashHMACSHA1::Initialize(s, AKey);
    TVYRHashHMACSHA1::Update(s, AData);
    return TVYRHashHMACSHA1::Finalize(s).AsString();
  };
  String a = run(key, "message");
  // A SHA-1 result is 20 bytes, hence 40 hex digits.
  EXPECT_EQ(a.size(), 40u);
  EXPECT_EQ(a.find_first_not_of(L"0123456789abcdef"), String::npos);
  EXPECT_EQ(run(key, "message"), a);
  EXPECT_NE(run(TBytes{'o', 't', 'h', 'e', 'r'}, "message"), a);
  EXPECT_NE(run(key, "massage"), a);
  EXPECT_NE(a, TVYRHashSHA1::Calculate(AnsiString("message")).AsString());

  // Reset keeps the derived key.
  TVYRHashState s = nullptr;
  TVYRHashHMACSHA1::Initialize(s, key);
  TVYRHashHMACSHA1::Update(s, AnsiString("message"));
  TVYRHashHMACSHA1::Reset(s);
  // The key is not passed again after Reset, so reaching the same result shows that it was kept.
  TVYRHashHMACSHA1::Update(s, AnsiString("message"));
  EXPECT_EQ(TVYRHashHMACSHA1::Finalize(s).AsString(), a);

  // Without a key there is no keyed hash.
  EXPECT_THROW(TVYRHashHMACSHA1::Calculate(AnsiString("message")), ENotSupportedException);
}

// ---------------------------------------------------------------------------------------------
// File-name and Variant hashes

TEST(FileNameHash, IgnoresCaseAndHashesTheLowerCaseUnits)
{
  EXPECT_EQ(vyFileNameHash(L"C:\\Music\\Ärger.MP3"), vyFileNameHash(L"c:\\music\\ärger.mp3"));
  String lower = L"c:\\music\\a.mp3";
  // Names are hashed as the bytes of their lower-case UTF-16 units with start value 0: 14 units
  // here make 28 bytes.
  EXPECT_EQ(vyFileNameHash(L"C:\\Music\\A.mp3"),
      TVYRHashBobJenkins::HashLittle(lower.data(), static_cast<uint32_t>(lower.size() * 2), 0));
  EXPECT_EQ(vyFileNameHash(L""), 0xDEADBEEFu);
  String longName(400, L'X');
  EXPECT_EQ(vyFileNameHash(longName), vyFileNameHash(String(400, L'x')));
  EXPECT_NE(vyFileNameHash(longName), 0xDEADBEEFu);
  // 65535 units are still folded and hashed. One unit more gives the same value as an empty name,
  // so equal hashes alone never prove equal names.
  EXPECT_EQ(vyFileNameHash(String(65535, L'a')), vyFileNameHash(String(65535, L'A')));
  EXPECT_EQ(vyFileNameHash(String(65536, L'a')), 0xDEADBEEFu);
}

TEST(VariantHash, ScalarKinds)
{
  struct TCase
  {
    Variant V;
    uint32_t Hash;
  };
  // Small integers are sign-extended, so int16 -2 becomes 0xFFFFFFFE, and true counts as -1.
  // Values of 64 bits are reduced by xor of their halves: 0x1 and 0x2 give 3, and the two equal
  // halves of the currency give 0. Floating-point values go by their bits, and strings through
  // ElfHash with case respected. Different kinds may share a hash, as Null and false do.
  const TCase cases[] = {
      {Variant(), 1},
      {Null(), 0},
      {Variant(int16_t(-2)), 0xFFFFFFFEu},
      {Variant(true), 0xFFFFFFFFu},
      {Variant(false), 0},
      {Variant(int8_t(-1)), 0xFFFFFFFFu},
      {Variant(uint8_t(200)), 200},
      {Variant(uint16_t(60000)), 60000},
      {Variant(int32_t(-1)), 0xFFFFFFFFu},
      {Variant(1.0f), 0x3F800000u},
      {Variant(uint32_t(0x89ABCDEFu)), 0x89ABCDEFu},
      {Variant(1.0), 0x3FF00000u},
      {VarFromDateTime(2.0), 0x40000000u},
      {Variant(int64_t(0x100000002ll)), 3},
      {Variant(uint64_t(0xFFFFFFFF00000001ull)), 0xFFFFFFFEu},
      {VarFromCurrency(0x500000005ll), 0},
      {Variant(L"abc"), 0x6783},
      {Variant(AnsiString("ABC")), 0x4563},
      {VarFromOleStr(L"abc"), 0x6783},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vyVariantHash(c.V), c.Hash) << c.V.VarType();
}

TEST(VariantHash, Arrays)
{
  auto arrayOf = [](std::initializer_list<Variant> AValues, int32_t ALow = 0) {
    // The upper bound is inclusive, so an empty list gives the bounds 0 to -1, an array without
    // elements.
    Variant a = VarArrayCreate({ALow, ALow + static_cast<int32_t>(AValues.size()) - 1});
    int32_t i = ALow;
    for (const Variant& v : AValues)
      a.SetItems(i++, v);
    return a;
  };
  EXPECT_EQ(vyVariantHash(arrayOf({Variant(L"abc")})), 0x6783u);
  EXPECT_EQ(vyVariantHash(arrayOf({})), 0u);

  constexpr uint32_t M = 0x5BD1E995;
  // Multiplies the hash so far and xors in the scrambled element hash, so the order of the
  // elements matters.
  auto mix = [](uint32_t a, uint32_t k) { return (a * M) ^ ((k ^ ((k * M) >> 24)) * M); };
  // The three steps take 5 for the integer, 0x6783 for the text and 1 for the empty Variant. An
  // array with a single element skips the mixing and returns the element's own hash, as the first
  // check above shows.
  uint32_t expected = mix(mix(mix(0, 5), 0x6783), 1);
  EXPECT_EQ(vyVariantHash(arrayOf({Variant(5), Variant(L"abc"), Variant()})), expected);
  // Bounds need not start at 0; nested arrays hash as their elements.
  EXPECT_EQ(vyVariantHash(arrayOf({Variant(int16_t(-2)), Variant(9)}, 3)), mix(mix(0, 0xFFFFFFFEu), 9));
  EXPECT_EQ(vyVariantHash(arrayOf({arrayOf({Variant(7)}), Variant(9)})), mix(mix(0, 7), 9));

  try
  {
    // Two dimensions of two elements each; only arrays with one dimension can be hashed.
    vyVariantHash(VarArrayCreate({0, 1, 0, 1}));
    ADD_FAILURE() << "no error";
  }
  catch (const Exception& e)
  {
    // The handler would also take descendants, so the exact class is checked separately.
    EXPECT_EQ(e.ClassType(), Exception::StaticClass());
    EXPECT_EQ(U8(e.Message()), "Wrong variant array dimension for hashing!");
  }
}

namespace
{
// A stream that claims more bytes than it holds: its reads end before its size.
class TShortStream : public TStream
{
public:
  TShortStream(int64_t AClaimed, int32_t AHeld) : FClaimed(AClaimed), FHeld(AHeld) {}
  int32_t Read(void* ABuffer, int32_t ACount) override
  {
    // Gives what is left of the held bytes, at most ACount and never below 0, even when the
    // position lies beyond them. Two reads of 256 with 200 held return 200 and then 0.
    int32_t n = static_cast<int32_t>(std::clamp<int64_t>(FHeld - FPosition, 0, ACount));
    std::memset(ABuffer, 'x', static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override
  {
    // Seeking from the end counts from the claimed size, which is how the stream pretends to be
    // longer than its data.
    FPosition = (AOrigin == soBeginning ? 0 : AOrigin == soCurrent ? FPosition : FClaimed) + AOffset;
    return FPosition;
  }

private:
  int64_t FClaimed;
  int32_t FHeld;
  int64_t FPosition = 0;
};
} // namespace

TEST(HashSources, AStreamThatEndsBeforeItsSizeRaisesInsteadOfWaiting)
{
  // 300 bytes claimed, 200 held: the first block of 256 comes short and the next read gives
  // nothing, which ends the hash with the stream's read error.
  TShortStream* stream = New<TShortStream>(300, 200);
  TFreeGuard<TShortStream> guard(stream);
  // The cast selects the form for general streams.
  ExpectRaises<EReadError>([&] { TVYRHashCRC32::Calculate(static_cast<TStream*>(stream), nullptr); }, L"Stream read error");
}

TEST(HashSources, StreamsFilesAndEncodingsHashTheSameBytes)
{
  const std::string bytes = "The quick brown fox jumps over the lazy dog, again and again and again.";
  TBytes data(bytes.begin(), bytes.end());
  data.resize(1000, 0x5A); // more than three blocks of 256 bytes
  const Variant expected = TVYRHashSHA256::Calculate(data);

  TMemoryStream* memory = New<TMemoryStream>();
  memory->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  // A memory stream at its end: the whole content by the memory form, nothing by the stream form.
  EXPECT_EQ(U8(expected.AsString()), U8(TVYRHashSHA256::Calculate(memory).AsString()));
  // The stream form starts at the current position, and writing left that at the end, so there is
  // nothing to hash. Forgetting to rewind gives the digest of no bytes and no error.
  EXPECT_EQ(U8(TVYRHashSHA256::Calculate(TBytes()).AsString()),
      U8(TVYRHashSHA256::Calculate(static_cast<TStream*>(memory), nullptr).AsString()));
  memory->SetPosition(0);
  EXPECT_EQ(U8(expected.AsString()), U8(TVYRHashSHA256::Calculate(static_cast<TStream*>(memory), nullptr).AsString()));
  EXPECT_EQ(0, memory->Position()); // hashed in place, not moved
  memory->Free();

  TFileTestFolder folder;
  String name = folder / L"data.bin";
  TFileTestFolder::WriteFile(name, data);
  std::vector<float> progress;
  // The callback gets the percentage done after each block: 256 of 1000 bytes is 25.6, and the
  // fourth, shorter block of 232 bytes reaches 100.
  Variant fromFile = TVYRHashSHA256::CalculateFromFile(name, [&](TObject* sender, float p) {
    EXPECT_EQ(nullptr, sender);
    progress.push_back(p);
  });
  EXPECT_EQ(U8(expected.AsString()), U8(fromFile.AsString()));
  ASSERT_EQ(4u, progress.size()); // blocks of 256 bytes
  EXPECT_FLOAT_EQ(25.6f, progress[0]);
  EXPECT_FLOAT_EQ(100.0f, progress.back());
  EXPECT_THROW(TVYRHashSHA256::CalculateFromFile(folder / L"missing.bin"), EFOpenError);

  // Text: UTF-8 by default, raw UTF-16 units without an encoding, or the encoding's bytes.
  String text = L"\x00E4" L"bc";
  EXPECT_EQ(U8(TVYRHashMD5::Calculate(text).AsString()), U8(TVYRHashMD5::Calculate(text, TEncoding::UTF8()).AsString()));
  EXPECT_EQ(U8(TVYRHashMD5::Calculate(TBytes{0xE4, 0x00, 'b', 0x00, 'c', 0x00}).AsString()),
      U8(TVYRHashMD5::Calculate(text, nullptr).AsString()));
  // Code page 28591 is Latin-1, where ä is the single byte 0xE4. The encoding obtained here
  // belongs to the caller and is freed below.
  TEncoding* latin1 = TEncoding::GetEncoding(28591u);
  EXPECT_EQ(U8(TVYRHashMD5::Calculate(TBytes{0xE4, 'b', 'c'}).AsString()), U8(TVYRHashMD5::Calculate(text, latin1).AsString()));
  latin1->Free();
}
