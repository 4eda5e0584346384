#include "TestUtils.h"
#include "FileTestFolder.h"
#include "VYR.Utils.Stream.h"
#include "VYR.Utils.FileSystem.h"

#include <cmath>
#include <initializer_list>
#include <thread>

namespace
{
TBytes Bytes(TStream* S)
{
  int64_t pos = S->Position();
  TBytes b(static_cast<size_t>(S->Size()));
  S->SetPosition(0);
  if (!b.empty())
    S->ReadBuffer(b.data(), static_cast<int64_t>(b.size()));
  S->SetPosition(pos);
  return b;
}

TMemoryStream* MemoryOf(const TBytes& AData)
{
  TMemoryStream* m = New<TMemoryStream>();
  if (!AData.empty())
    m->WriteBuffer(AData.data(), static_cast<int64_t>(AData.size()));
  m->SetPosition(0);
  return m;
}

TBytes Pattern(size_t ACount, uint32_t ASeed)
{
  TBytes b(ACount);
  uint32_t x = ASeed * 2654435761u + 1;
  for (size_t i = 0; i < ACount; ++i)
  {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

// A memory stream that counts plain reads and can be told to refuse writes.
class TProbeStream : public TMemoryStream
{
public:
  int32_t Reads = 0;
  int64_t BytesAsked = 0;
  int32_t Writes = 0;
  bool FailWrites = false;
  int32_t Read(void* ABuffer, int32_t ACount) override
  {
    ++Reads;
    BytesAsked += ACount;
    return TMemoryStream::Read(ABuffer, ACount);
  }
  int32_t Write(const void* ABuffer, int32_t ACount) override
  {
    ++Writes;
    return FailWrites ? 0 : TMemoryStream::Write(ABuffer, ACount);
  }
};

TProbeStream* ProbeOf(const TBytes& AData)
{
  auto* probe = New<TProbeStream>();
  probe->WriteBuffer(AData.data(), static_cast<int64_t>(AData.size()));
  return probe;
}

// Reads 128 bytes at each position, in turn, and compares them with AData's.
void ExpectReadsAt(TStream* AStream, const TBytes& AData, std::initializer_list<int64_t> APositions)
{
  uint8_t buf[128];
  for (int64_t at : APositions)
  {
    AStream->SetPosition(at);
    AStream->ReadBuffer(buf, 128);
    EXPECT_EQ(0, std::memcmp(buf, AData.data() + at, 128)) << at;
  }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Typed values and strings

TEST(StreamHelper, TypedValuesHaveTheirByteLayout)
{
  TMemoryStream* m = New<TMemoryStream>();
  TVYRStreamHelper h(m);
  h.WriteBoolean(true);
  h.WriteByte(0xAB);
  h.WriteWord(0x1234);
  h.WriteWordBE(0x1234);
  h.WriteInt32(-2);
  h.WriteInt32BE(0x01020304);
  h.WriteInt64(0x0102030405060708LL);
  h.WriteInt64BE(0x0102030405060708LL);
  h.WriteSingle(1.5f);
  h.WriteDouble(-2.25);
  h.WriteRect(TRect(1, -2, 3, 4));
  h.WriteSize(TSize(5, 6));
  const GUID g = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
  h.WriteGUID(g);
  const TBytes expected = {
      0x01, 0xAB, 0x34, 0x12, 0x12, 0x34, 0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04,
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
      0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xC0,
      0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
      0x05, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00,
      0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(expected, Bytes(m));

  m->SetPosition(0);
  EXPECT_TRUE(h.ReadBoolean());
  EXPECT_EQ(0xAB, h.ReadByte());
  EXPECT_EQ(0x1234, h.ReadWord());
  EXPECT_EQ(0x1234, h.ReadWordBE());
  EXPECT_EQ(-2, h.ReadInt32());
  EXPECT_EQ(0x01020304, h.ReadInt32BE());
  EXPECT_EQ(0x0102030405060708LL, h.ReadInt64());
  EXPECT_EQ(0x0102030405060708LL, h.ReadInt64BE());
  EXPECT_EQ(1.5f, h.ReadSingle());
  EXPECT_EQ(-2.25, h.ReadDouble());
  TRect r = h.ReadRect();
  EXPECT_EQ(-2, r.Top);
  EXPECT_EQ(4, r.Bottom);
  EXPECT_EQ(6, h.ReadSize().cy);
  EXPECT_TRUE(IsEqualGUID(g, h.ReadGuid()));
  EXPECT_EQ(0, h.Available());

  // Big-endian doubles are read only.
  const uint8_t be[] = {0xC0, 0x02, 0, 0, 0, 0, 0, 0};
  TCustomMemoryStream* w = TVYRMemoryStreamHelper::Wrap(be, 8);
  EXPECT_EQ(-2.25, TVYRStreamHelper(w).ReadDoubleBE());
  w->Free();
  m->Free();
}

TEST(StreamHelper, TruncatedStreamsRaiseTheReadErrorForEveryTypedRead)
{
  using TRead = std::function<void(TVYRStreamHelper&)>;
  const std::pair<const char*, TRead> reads[] = {
      {"Boolean", [](TVYRStreamHelper& h) { h.ReadBoolean(); }},
      {"Byte", [](TVYRStreamHelper& h) { h.ReadByte(); }},
      {"Word", [](TVYRStreamHelper& h) { h.ReadWord(); }},
      {"WordBE", [](TVYRStreamHelper& h) { h.ReadWordBE(); }},
      {"Int32", [](TVYRStreamHelper& h) { h.ReadInt32(); }},
      {"Int32BE", [](TVYRStreamHelper& h) { h.ReadInt32BE(); }},
      {"Int64", [](TVYRStreamHelper& h) { h.ReadInt64(); }},
      {"Int64BE", [](TVYRStreamHelper& h) { h.ReadInt64BE(); }},
      {"Single", [](TVYRStreamHelper& h) { h.ReadSingle(); }},
      {"Double", [](TVYRStreamHelper& h) { h.ReadDouble(); }},
      {"DoubleBE", [](TVYRStreamHelper& h) { h.ReadDoubleBE(); }},
      {"Guid", [](TVYRStreamHelper& h) { h.ReadGuid(); }},
      {"Rect", [](TVYRStreamHelper& h) { h.ReadRect(); }},
      {"Size", [](TVYRStreamHelper& h) { h.ReadSize(); }},
      {"StringA", [](TVYRStreamHelper& h) { h.ReadStringA(40); }},
      {"String", [](TVYRStreamHelper& h) { h.ReadString(20); }},
      {"StringWithLength", [](TVYRStreamHelper& h) { h.ReadStringWithLength(); }},
      {"StringWithLengthA", [](TVYRStreamHelper& h) { h.ReadStringWithLengthA(); }},
      {"Variant", [](TVYRStreamHelper& h) { h.ReadVariant(); }},
      // A damaged length must not make the read reserve gigabytes first.
      {"HugeString", [](TVYRStreamHelper& h) { h.ReadString(0x7FFFFFFF); }},
      {"HugeStringA", [](TVYRStreamHelper& h) { h.ReadStringA(0x7FFFFFFF); }},
  };
  // Every stream kind ends one byte short of what each read needs (or shorter).
  for (const auto& read : reads)
    for (int32_t have = 0; have < 2; ++have)
    {
      TBytes data(static_cast<size_t>(have), 0x04); // 4: the tag of a 32-bit integer variant
      TMemoryStream* m = MemoryOf(data);
      auto* buffered = New<TVYRBufferedStream>(MemoryOf(data), soOwned, 1024);
      for (TStream* s : {static_cast<TStream*>(m), static_cast<TStream*>(buffered)})
      {
        TVYRStreamHelper h(s);
        if (std::string(read.first) == "Boolean" || std::string(read.first) == "Byte")
          if (have == 1)
            continue; // one byte is enough for these
        SCOPED_TRACE(read.first);
        ExpectRaises<EReadError>([&] { read.second(h); }, L"Stream read error");
      }
      m->Free();
      buffered->Free();
    }

  // Length-prefixed strings whose text is cut off.
  TMemoryStream* m = MemoryOf({3, 0, 'a', 0, 'b', 0});
  ExpectRaises<EReadError>([&] { TVYRStreamHelper(m).ReadStringWithLength(); }, L"Stream read error");
  m->Free();
}

TEST(StreamHelper, Strings)
{
  TMemoryStream* m = New<TMemoryStream>();
  TVYRStreamHelper h(m);
  EXPECT_EQ(2, h.WriteStringWithLength(L""));
  EXPECT_EQ((TBytes{0, 0}), Bytes(m));
  EXPECT_EQ(6, h.WriteStringWithLength(L"\u00e9z"));
  EXPECT_EQ(5, h.WriteStringWithLengthA("abc"));
  EXPECT_EQ(4, h.WriteString(L"hi"));
  EXPECT_EQ(2, h.WriteStringA("yo"));
  EXPECT_EQ(2, h.WriteBOM());
  EXPECT_EQ(3, h.WriteBytes(TBytes{7, 8, 9}));
  EXPECT_EQ(3, h.WritePadding(3));
  EXPECT_EQ(-1, h.WritePadding(-1)); // nothing written
  const TBytes expected = {0, 0, 2, 0, 0xE9, 0, 'z', 0, 3, 0, 'a', 'b', 'c', 'h', 0, 'i', 0, 'y', 'o', 0xFF, 0xFE, 7, 8, 9, 0, 0, 0};
  EXPECT_EQ(expected, Bytes(m));
  m->SetPosition(0);
  EXPECT_EQ(L"", h.ReadStringWithLength());
  EXPECT_EQ(L"\u00e9z", h.ReadStringWithLength());
  EXPECT_EQ("abc", h.ReadStringWithLengthA());
  EXPECT_EQ(L"hi", h.ReadStringU(2));
  EXPECT_EQ("yo", h.ReadStringA(2));
  EXPECT_EQ(L"", h.ReadString(0));
  EXPECT_EQ("", h.ReadStringA(-4));

  // Encoded text carries no byte-order mark; the mark is written on its own.
  m->SetSize(0);
  EXPECT_EQ(3, h.WriteBOM(TEncoding::UTF8()));
  EXPECT_EQ(3, h.WriteString(L"\u00e9a", TEncoding::UTF8()));
  EXPECT_EQ(2, h.WriteBOM(TEncoding::BigEndianUnicode()));
  EXPECT_EQ(2, h.WriteString(L"b", TEncoding::BigEndianUnicode()));
  EXPECT_EQ((TBytes{0xEF, 0xBB, 0xBF, 0xC3, 0xA9, 'a', 0xFE, 0xFF, 0, 'b'}), Bytes(m));
  m->Free();
}

TEST(StreamHelper, OverlongLengthPrefixedStringsRaiseInsteadOfStoringACutLength)
{
  TMemoryStream* m = New<TMemoryStream>();
  TVYRStreamHelper h(m);
  EXPECT_EQ(static_cast<uint16_t>(2 + 2 * 65535), h.WriteStringWithLength(String(65535, L'x')));
  EXPECT_EQ(2 + 2 * 65535, m->Size());
  m->SetPosition(0);
  EXPECT_EQ(65535u, h.ReadStringWithLength().size());
  m->SetSize(0);
  ExpectRaises<EWriteError>([&] { h.WriteStringWithLength(String(65536, L'x')); },
      L"String of 65536 units is too long for a 16-bit length");
  ExpectRaises<EWriteError>([&] { h.WriteStringWithLengthA(AnsiString(70000, 'x')); },
      L"String of 70000 units is too long for a 16-bit length");
  ExpectRaises<EWriteError>([&] { h.WriteVariant(Variant(String(65536, L'x'))); },
      L"String of 65536 units is too long for a 16-bit length");
  EXPECT_EQ(0, m->Size()); // nothing damaged was written
  m->Free();
}

// ---------------------------------------------------------------------------------------------
// Chunks

TEST(StreamHelper, ChunksNestWithTheirOwnSizes)
{
  TMemoryStream* m = New<TMemoryStream>();
  TVYRStreamHelper h(m);
  int64_t outer, inner;
  h.BeginWriteChunk(0x41424344, outer);
  EXPECT_EQ(8, outer);
  h.WriteByte(1);
  h.BeginWriteChunk(0x45464748, inner);
  h.WritePadding(10);
  h.EndWriteChunk(inner);
  EXPECT_EQ(27, m->Position());
  h.EndWriteChunk(outer);
  EXPECT_EQ(27, m->Position());
  m->SetPosition(0);
  EXPECT_EQ(0x41424344, h.ReadInt32());
  EXPECT_EQ(19, h.ReadInt32()); // 1 byte, the inner chunk's 8 header bytes and its 10
  h.Skip(1);
  EXPECT_EQ(0x45464748, h.ReadInt32());
  EXPECT_EQ(10, h.ReadInt32());

  // A size of 2^31 - 1 or more cannot be stored; nothing is written.
  m->SetPosition(10);
  ExpectRaises<EInvalidOperation>([&] { h.EndWriteChunk(10 - 2147483647LL); },
      L"StreamEndWriteChunk: 2147483647, 10, -2147483637");
  m->SetPosition(4);
  EXPECT_EQ(19, h.ReadInt32());
  m->Free();
}

// ---------------------------------------------------------------------------------------------
// Variants

TEST(StreamHelper, VariantIntegersUseTheSmallestTag)
{
  struct TCase
  {
    Variant Value;
    TBytes Encoded;
  };
  const TCase cases[] = {
      {Variant(127), {0x02, 0x7F}},
      {Variant(-128), {0x02, 0x80}},
      {Variant(128), {0x03, 0x80, 0x00}},
      {Variant(-32768), {0x03, 0x00, 0x80}},
      {Variant(32768), {0x04, 0x00, 0x80, 0x00, 0x00}},
      {Variant(static_cast<uint8_t>(200)), {0x03, 0xC8, 0x00}},
      {Variant(0xFFFFFFFFu), {0x02, 0xFF}}, // the low 32 bits read as signed
      {Variant(static_cast<long long>(1)), {0x13, 1, 0, 0, 0, 0, 0, 0, 0}},
      {VarFromCurrency(15000), {0x10, 0x00, 0x00, 0xC0, 0x3F}},
      {Variant(true), {0x09}},
      {Variant(false), {0x08}},
      {Variant(), {0x0D}},
      {Null(), {0x00}},
      {Variant(L"ab"), {0x06, 2, 0, 'a', 0, 'b', 0}},
  };
  for (const TCase& c : cases)
  {
    TMemoryStream* m = New<TMemoryStream>();
    TVYRStreamHelper(m).WriteVariant(c.Value);
    EXPECT_EQ(c.Encoded, Bytes(m)) << U8(VarTypeAsText(c.Value.VarType()));
    m->Free();
  }
}

TEST(StreamHelper, EveryVariantKindRoundTrips)
{
  Variant list = VarArrayCreate({1, 3});
  list.SetItems(1, 5);
  list.SetItems(2, L"x");
  Variant nested = VarArrayCreate({0, 1});
  nested.SetItems(0, 1.25);
  nested.SetItems(1, Null());
  list.SetItems(3, nested);
  Variant listBack = VarArrayCreate({0, 2});
  listBack.SetItems(0, static_cast<signed char>(5));
  listBack.SetItems(1, L"x");
  listBack.SetItems(2, nested);
  Variant one = VarArrayCreate({4, 4});
  one.SetItems(4, 2.5);

  struct TCase
  {
    Variant Value;
    Variant Back;
  };
  const TCase cases[] = {
      {Variant(), Variant()},
      {Null(), Null()},
      {Variant(static_cast<signed char>(-7)), Variant(static_cast<signed char>(-7))},
      {Variant(static_cast<uint8_t>(7)), Variant(static_cast<signed char>(7))},
      {Variant(static_cast<int16_t>(-300)), Variant(static_cast<int16_t>(-300))},
      {Variant(static_cast<uint16_t>(60000)), Variant(60000)},
      {Variant(-100000), Variant(-100000)},
      {Variant(3000000000u), Variant(static_cast<int>(3000000000u))},
      {Variant(1.5f), Variant(1.5f)},
      {Variant(-1e300), Variant(-1e300)},
      {VarFromCurrency(15000), VarFromCurrency(15000)},
      {VarFromCurrency(-1234), VarFromCurrency(-1234)}, // -0.1234 survives a single
      {VarFromDateTime(45000.75), VarFromDateTime(45000.75)},
      {Variant(L"unicode \u20ac"), Variant(L"unicode \u20ac")},
      {VarFromOleStr(L"ole"), Variant(L"ole")},
      {Variant(AnsiString("8-bit")), Variant(L"8-bit")},
      {Variant(true), Variant(true)},
      {Variant(false), Variant(false)},
      {Variant(static_cast<long long>(-5000000000LL)), Variant(static_cast<long long>(-5000000000LL))},
      {list, listBack},
      {VarArrayCreate({0, -1}), VarArrayCreate({0, -1})},
      {one, Variant(2.5)},
  };
  TMemoryStream* m = New<TMemoryStream>();
  TVYRStreamHelper h(m);
  for (const TCase& c : cases)
    h.WriteVariant(c.Value);
  m->SetPosition(0);
  for (const TCase& c : cases)
  {
    Variant v = h.ReadVariant();
    EXPECT_TRUE(v == c.Back) << U8(VarTypeAsText(c.Value.VarType())) << " read back as " << U8(VarTypeAsText(v.VarType()));
  }
  EXPECT_EQ(0, h.Available());
  m->Free();
}

TEST(StreamHelper, UnsupportedVariantsRaise)
{
  TMemoryStream* m = New<TMemoryStream>();
  TVYRStreamHelper h(m);
  ExpectRaises<EWriteError>([&] { h.WriteVariant(Variant(uint64_t(1))); }, L"Unsupported Variant Type");
  ExpectRaises<EWriteError>([&] { h.WriteVariant(VarArrayCreate({0, 1, 0, 1})); }, L"Unsupported Variant Type");
  for (uint8_t tag : {7, 10, 11, 12, 14, 18, 20, 21, 200})
  {
    m->SetSize(0);
    h.WriteByte(tag);
    h.WritePadding(8);
    m->SetPosition(0);
    ExpectRaises<EReadError>([&] { h.ReadVariant(); }, L"Unsupported Variant Type");
  }
  // A list count that the stream cannot hold, and lists nested without end.
  m->SetSize(0);
  const uint8_t huge[] = {0x01, 0x04, 0xFF, 0xFF, 0xFF, 0x7F, 0x0D};
  m->WriteBuffer(huge, sizeof(huge));
  m->SetPosition(0);
  ExpectRaises<EReadError>([&] { h.ReadVariant(); }, L"Stream read error");
  m->SetSize(0);
  for (int i = 0; i < 100000; ++i)
  {
    h.WriteByte(0x01);
    h.WriteByte(0x02);
    h.WriteByte(0x01);
  }
  m->SetPosition(0);
  ExpectRaises<EReadError>([&] { h.ReadVariant(); }, L"Variant lists are nested too deeply");
  // Nested lists that each claim all the bytes left: the read must not reserve the claimed
  // elements at every level before it finds out that the bytes are not there.
  m->SetSize(0);
  for (int i = 0; i < 100; ++i)
  {
    h.WriteByte(0x01);
    h.WriteByte(0x04);
    h.WriteInt32(1000000);
  }
  h.WritePadding(1000000);
  m->SetPosition(0);
  ExpectRaises<EReadError>([&] { h.ReadVariant(); }, L"Stream read error");
  // A currency whose single is no number, infinite, or too large for the fixed-point value.
  for (uint32_t bits : {0x7FC00000u, 0x7F800000u, 0xFF800000u, 0x7F7FFFFFu})
  {
    m->SetSize(0);
    h.WriteByte(16);
    h.WriteInt32(static_cast<int32_t>(bits));
    m->SetPosition(0);
    ExpectRaises<EReadError>([&] { h.ReadVariant(); }, L"Currency value out of range");
  }
  m->Free();
}

// ---------------------------------------------------------------------------------------------
// Search

TEST(StreamHelper, FindStringExFindsTheEarliestPatternAndKeepsThePosition)
{
  TMemoryStream* m = MemoryOf({'x', 'x', 'a', 'b', 'c'});
  TVYRStreamHelper h(m);
  AnsiString found;
  EXPECT_EQ(2, h.FindStringEx({"abc", "ab"}, found, 100));
  EXPECT_EQ("abc", found);
  EXPECT_EQ(0, m->Position());
  EXPECT_EQ(2, h.FindStringEx({"bc", "ab"}, found, 100));
  EXPECT_EQ("ab", found);
  m->SetPosition(3);
  EXPECT_EQ(-1, h.FindStringEx({"abc", "ab"}, found, 100));
  EXPECT_EQ("", found);
  EXPECT_EQ(3, m->Position());
  EXPECT_EQ(-1, h.FindStringEx({}, found, 100));
  EXPECT_EQ(-1, h.FindStringEx({""}, found, 100)); // an empty pattern is never found
  // The zero fill of the fresh window is no stream data.
  m->SetPosition(0);
  EXPECT_EQ(-1, h.FindStringEx({AnsiString(2, '\0')}, found, 100));
  m->SetPosition(0);
  EXPECT_TRUE(h.FindString("bc", 100));
  EXPECT_EQ(3, m->Position());
  EXPECT_FALSE(h.FindString("zz", 100));
  EXPECT_EQ(3, m->Position());
  m->Free();
}

TEST(StreamHelper, FindStringExAcrossWindowsAndWithinTheBudget)
{
  for (int64_t at : {0LL, 4085LL, 4086LL, 4088LL, 4089LL, 4090LL, 8000LL, 20000LL})
  {
    TBytes data(30000, 'x');
    std::memcpy(data.data() + at, "MAGIC", 5);
    TMemoryStream* m = MemoryOf(data);
    auto* buffered = New<TVYRBufferedStream>(MemoryOf(data), soOwned, 1024);
    for (TStream* s : {static_cast<TStream*>(m), static_cast<TStream*>(buffered)})
    {
      AnsiString found;
      EXPECT_EQ(at, TVYRStreamHelper(s).FindStringEx({"GIC!", "MAGIC"}, found, 40000)) << at;
      EXPECT_EQ("MAGIC", found);
    }
    // Starting behind the beginning gives absolute positions.
    if (at >= 10)
    {
      m->SetPosition(7);
      AnsiString found;
      EXPECT_EQ(at, TVYRStreamHelper(m).FindStringEx({"MAGIC"}, found, 40000));
    }
    m->Free();
    buffered->Free();
  }
  // The budget: (max(0, budget - 4096) div (4096 - 6)) + 2 windows of 4090 fresh bytes.
  TBytes data(30000, 'x');
  std::memcpy(data.data() + 12000, "MAGIC", 5);
  TMemoryStream* m = MemoryOf(data);
  AnsiString found;
  EXPECT_EQ(-1, TVYRStreamHelper(m).FindStringEx({"MAGIC"}, found, 4096)); // 2 windows: 8180 bytes
  EXPECT_EQ(12000, TVYRStreamHelper(m).FindStringEx({"MAGIC"}, found, 4096 + 4090)); // 3 windows
  m->Free();
}

// ---------------------------------------------------------------------------------------------
// Insert

namespace
{
enum TInsertTarget { itMemory, itBufferedMemory, itFile, itBufferedFile };
const char* const TargetNames[] = {"memory", "buffered memory", "file", "buffered file"};

struct TInsertCase
{
  const char* Name;
  size_t StreamSize;
  int64_t Position;
  int64_t Size;
  int32_t DataSize; // -1: no data
};

TBytes Expected(const TBytes& AOld, const TInsertCase& C, const TBytes& AData)
{
  TBytes r(AOld.begin(), AOld.begin() + C.Position);
  r.insert(r.end(), AData.begin(), AData.end());
  r.insert(r.end(), AOld.begin() + C.Position + C.Size, AOld.end());
  return r;
}
} // namespace

TEST(StreamHelper, InsertReplacesARegionAndKeepsTheTailExact)
{
  const TInsertCase cases[] = {
      {"grow at start", 5000, 0, 4, 10},
      {"grow in the middle", 5000, 2500, 4, 10},
      {"grow at the end", 5000, 4996, 4, 10},
      {"grow past the old end", 10, 5, 4, 10},
      {"append", 5000, 5000, 0, 10},
      {"grow across a block boundary", 5000, 1020, 4, 10},
      {"grow by more than a block", 5000, 1000, 4, 3000},
      {"shrink at start", 5000, 0, 4, -1},
      {"shrink across a block boundary", 5000, 1022, 4, -1},
      {"shrink at the end", 5000, 4996, 4, -1},
      {"shrink with data", 5000, 100, 2000, 10},
      {"overwrite", 5000, 1023, 10, 10},
      {"empty data over nothing", 5000, 17, 0, 0},
      {"grow over several move blocks", 2600000, 3, 4, 10},
      {"shrink over several move blocks", 2600000, 1048570, 100, 7},
      {"into an empty stream", 0, 0, 0, 5},
  };
  TFileTestFolder dir;
  for (const TInsertCase& c : cases)
    for (TInsertTarget target : {itMemory, itBufferedMemory, itFile, itBufferedFile})
    {
      SCOPED_TRACE(std::string(c.Name) + " / " + TargetNames[target]);
      const TBytes old = Pattern(c.StreamSize, static_cast<uint32_t>(c.StreamSize + c.Position));
      const TBytes data = c.DataSize < 0 ? TBytes() : Pattern(static_cast<size_t>(c.DataSize), 99);
      const String name = dir / L"insert.bin";
      TStream* s;
      switch (target)
      {
      case itMemory:
        s = MemoryOf(old);
        break;
      case itBufferedMemory:
        s = New<TVYRBufferedStream>(MemoryOf(old), soOwned, 1024);
        break;
      default:
        TFileTestFolder::WriteFile(name, old);
        s = target == itFile ? static_cast<TStream*>(New<TVYRFileStream>(name, fmOpenReadWrite))
                             : static_cast<TStream*>(New<TVYRBufferedFileStream>(name, fmOpenReadWrite, 1024));
        break;
      }
      TMemoryStream* d = c.DataSize < 0 ? nullptr : MemoryOf(data);
      TVYRStreamHelper(s).Insert(d, c.Position, c.Size);
      const TBytes expected = Expected(old, c, data);
      EXPECT_EQ(static_cast<int64_t>(expected.size()), s->Size());
      // The position is behind the data, or at the end after a shrink.
      int64_t delta = static_cast<int64_t>(data.size()) - c.Size;
      EXPECT_EQ(delta < 0 ? s->Size() : c.Position + static_cast<int64_t>(data.size()), s->Position());
      EXPECT_TRUE(expected == Bytes(s));
      s->Free();
      if (target >= itFile)
      {
        EXPECT_TRUE(expected == TFileTestFolder::ReadFile(name));
      }
      if (d)
        d->Free();
    }
}

namespace
{
// A memory stream whose Nth write (or read) fails once, as a disk or network error would.
class TFailOnceStream : public TMemoryStream
{
public:
  int32_t FailWrite = 0;
  int32_t FailRead = 0;
  int32_t Read(void* ABuffer, int32_t ACount) override
  {
    return --FailRead == 0 ? 0 : TMemoryStream::Read(ABuffer, ACount);
  }
  int32_t Write(const void* ABuffer, int32_t ACount) override
  {
    if (--FailWrite == 0)
    {
      // Half the block gets through, then the write reports the failure.
      TMemoryStream::Write(ABuffer, ACount / 2);
      return 0;
    }
    return TMemoryStream::Write(ABuffer, ACount);
  }
};
} // namespace

TEST(StreamHelper, InsertThatFailsHalfWayPutsTheStreamBack)
{
  const TBytes old = Pattern(2600000, 5);
  const TBytes data = Pattern(3000, 6);
  struct TCase
  {
    const char* Name;
    int64_t Position, Size;
    bool WithData;
    int32_t FailWrite, FailRead;
  };
  const TCase cases[] = {
      {"grow, second block write fails", 3, 4, true, 2, 0},
      {"grow, first block write fails", 3, 4, true, 1, 0},
      {"grow, second block read fails", 3, 4, true, 0, 2},
      {"shrink, second block write fails", 1000, 100000, false, 2, 0},
      {"shrink with data, third write fails", 1000, 100000, true, 3, 0},
      {"shrink, a read answers nothing before the end", 1000, 100000, false, 0, 2},
      // The tail has moved in three blocks; the new data is the last write.
      {"grow, the write of the new data fails", 3, 4, true, 4, 0},
      {"shrink, the write of the new data fails", 1000, 100000, true, 1, 0},
      {"same size, the write of the new data fails", 1000, 3000, true, 1, 0},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    TFailOnceStream* s = New<TFailOnceStream>();
    s->WriteBuffer(old.data(), static_cast<int64_t>(old.size()));
    s->FailWrite = c.FailWrite;
    s->FailRead = c.FailRead;
    TMemoryStream* d = c.WithData ? MemoryOf(data) : nullptr;
    EXPECT_THROW(TVYRStreamHelper(s).Insert(d, c.Position, c.Size), EStreamError);
    // The region, the tail and the size are as before.
    EXPECT_TRUE(Bytes(s) == old);
    if (d)
      d->Free();
    s->Free();
  }
}

// A stream whose writes all fail from one on (a disk that went away) cannot be put back: each
// strategy reports its failed rollback, once, to the application's handler, and the error that
// stopped the Insert is the one the caller gets.
TEST(StreamHelper, InsertReportsARollbackThatFailsToo)
{
  struct TDiskGone : TMemoryStream
  {
    bool Gone = false;
    int32_t Write(const void* ABuffer, int32_t ACount) override { return Gone ? 0 : TMemoryStream::Write(ABuffer, ACount); }
  };
  static std::vector<String> handled;
  const TExceptionHandler oldHandler = ApplicationHandleException;
  ApplicationHandleException = [](TObject*, const Exception& E) { handled.push_back(E.Message()); };
  TLeaveGuard restoreHandler([&] { ApplicationHandleException = oldHandler; });
  const TBytes old = Pattern(20000, 5);
  const TBytes data = Pattern(300, 6);
  struct
  {
    const char* Name;
    int64_t Position, Size;
  } cases[] = {{"grow", 3, 4}, {"shrink", 1000, 10000}, {"same size", 1000, 300}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.Name);
    handled.clear();
    TFreeGuard<TDiskGone> s(New<TDiskGone>());
    s->WriteBuffer(old.data(), static_cast<int64_t>(old.size()));
    s->Gone = true;
    TFreeGuard<TMemoryStream> d(MemoryOf(data));
    EXPECT_THROW(TVYRStreamHelper(s.Get()).Insert(d.Get(), c.Position, c.Size), EStreamError);
    EXPECT_EQ(1u, handled.size());
  }
}

TEST(StreamHelper, InsertReportsProgressAndRejectsRegionsOutsideTheStream)
{
  TMemoryStream* m = MemoryOf(Pattern(3 * 1048576 + 5, 1));
  TMemoryStream* d = MemoryOf(TBytes(10, 1));
  std::vector<float> grow;
  TVYRProgressEvent onGrow = [&](TObject* ASender, float AProgress) {
    EXPECT_EQ(m, ASender);
    grow.push_back(AProgress);
    throw Exception(L"a failing progress display is ignored");
  };
  TVYRStreamHelper(m).Insert(d, 0, 4, onGrow, m);
  ASSERT_EQ(4u, grow.size());
  EXPECT_LT(grow[0], grow[1]);
  EXPECT_NEAR(100.0f, grow.back(), 0.001f);
  std::vector<float> shrink;
  TVYRStreamHelper(m).Insert(nullptr, 0, 6, [&](TObject*, float AProgress) { shrink.push_back(AProgress); }, nullptr);
  EXPECT_EQ(5u, shrink.size()); // four blocks and the final empty pass
  EXPECT_EQ(3 * 1048576 + 5, m->Size());

  ExpectRaises<EStreamError>([&] { TVYRStreamHelper(m).Insert(d, m->Size() - 2, 4); },
      L"Cannot replace 4 bytes at 3145731 in a stream of 3145733 bytes");
  ExpectRaises<EStreamError>([&] { TVYRStreamHelper(m).Insert(d, -1, 0); },
      L"Cannot replace 0 bytes at -1 in a stream of 3145733 bytes");
  EXPECT_EQ(3 * 1048576 + 5, m->Size());
  d->Free();
  m->Free();
}

// ---------------------------------------------------------------------------------------------
// Free routines

TEST(StreamRoutines, CopyAndEquals)
{
  TMemoryStream* a = MemoryOf(Pattern(200000, 5));
  TMemoryStream* b = New<TMemoryStream>();
  a->SetPosition(77);
  StreamCopy(b, a, 0);
  EXPECT_EQ(0, b->Size());
  EXPECT_EQ(77, a->Position());
  StreamCopy(b, a);
  EXPECT_GE(b->Capacity(), 200000);
  EXPECT_TRUE(StreamEquals(a, b));
  StreamCopy(b, a, 10, 5);
  EXPECT_EQ(200005, b->Size());
  EXPECT_FALSE(StreamEquals(a, b));
  a->SetPosition(199990);
  ExpectRaises<EReadError>([&] { StreamCopy(b, a, 20); }, L"Stream read error");

  TFileTestFolder dir;
  TFileTestFolder::WriteFile(dir / L"a.bin", Pattern(200000, 5));
  TVYRFileStream* f = New<TVYRFileStream>(dir / L"a.bin", fmOpenReadWrite);
  f->SetPosition(12);
  a->SetPosition(34);
  EXPECT_TRUE(StreamEquals(a, f));
  EXPECT_EQ(12, f->Position());
  EXPECT_EQ(34, a->Position());
  f->SetPosition(100000);
  TVYRStreamHelper(f).WriteByte(0);
  EXPECT_FALSE(StreamEquals(f, a));
  EXPECT_TRUE(StreamEquals(f, f));
  f->SetSize(0);
  TMemoryStream* empty = New<TMemoryStream>();
  EXPECT_TRUE(StreamEquals(empty, f));
  f->Free();
  empty->Free();
  a->Free();
  b->Free();
}

namespace
{
// A memory stream that counts how often its block changes.
class TReallocCountingStream : public TMemoryStream
{
public:
  int32_t Reallocs = 0;

protected:
  void* Realloc(int64_t& ANewCapacity) override
  {
    const int64_t before = FCapacity;
    void* block = TMemoryStream::Realloc(ANewCapacity);
    if (ANewCapacity != before)
      ++Reallocs;
    return block;
  }
};

// A stream that cannot tell its size, as a pipe.
class TSizelessStream : public TMemoryStream
{
public:
  int64_t Size() override { return -1; }
};
} // namespace

TEST(StreamRoutines, CopyIntoAMemoryStreamMakesRoomOnlyForWhatTheSourceHolds)
{
  // A count far beyond a 10-byte source fails with the read error and leaves no block behind
  // that was made for the count.
  for (int64_t size : {int64_t(INT32_MAX), int64_t(8) << 30, int64_t(1) << 40})
  {
    SCOPED_TRACE(size);
    TMemoryStream* source = MemoryOf(Pattern(10, 1));
    TMemoryStream* target = MemoryOf({1, 2, 3});
    ExpectRaises<EReadError>([&] { StreamCopy(target, source, size); }, L"Stream read error");
    EXPECT_EQ(8192, target->Capacity());
    target->Free();
    source->Free();
  }

  // The room is made once, before the copy, for the target's size plus what is left in the
  // source behind its position.
  TMemoryStream* source = MemoryOf(Pattern(200000, 2));
  auto* target = New<TReallocCountingStream>();
  target->WriteBuffer("12345", 5);
  target->Reallocs = 0;
  source->SetPosition(100000);
  ExpectRaises<EReadError>([&] { StreamCopy(target, source, int64_t(1) << 40); }, L"Stream read error");
  EXPECT_EQ(1, target->Reallocs);
  EXPECT_EQ(106496, target->Capacity()); // 100,005 rounded up to 8,192 bytes
  target->SetSize(5);
  target->SetPosition(5);
  target->SetCapacity(0);
  target->Reallocs = 0;
  source->SetPosition(0);
  StreamCopy(target, source, 200000);
  EXPECT_EQ(1, target->Reallocs);
  EXPECT_EQ(204800, target->Capacity());
  EXPECT_EQ(200005, target->Size());

  // Without a size to go by the copy still works, growing as it writes.
  auto* sizeless = New<TSizelessStream>();
  sizeless->WriteBuffer("abcdefghij", 10);
  sizeless->SetPosition(2);
  TMemoryStream* small = New<TMemoryStream>();
  StreamCopy(small, sizeless, 8);
  EXPECT_EQ((TBytes{'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}), Bytes(small));
  small->Free();
  sizeless->Free();
  target->Free();
  source->Free();
}

// A stream whose size claims more bytes than it can deliver, as a file cut short while read.
class TOverstatedStream : public TMemoryStream
{
public:
  int64_t Size() override { return TMemoryStream::Size() + 1000; }
};

TEST(StreamRoutines, CopyIntoATargetSizedForTheBytesMakesNoMoreRoom)
{
  // A picture reader sizes its block first and copies into it: one block, of that size.
  const TBytes data = Pattern(30000, 4);
  TMemoryStream* source = MemoryOf(data);
  auto* target = New<TReallocCountingStream>();
  target->SetSize(30000);
  target->SetPosition(0);
  source->SetPosition(0);
  StreamCopy(target, source, 30000);
  EXPECT_EQ(1, target->Reallocs);
  EXPECT_EQ(32768, target->Capacity());
  EXPECT_EQ(30000, target->Size());
  EXPECT_EQ(30000, target->Position());
  EXPECT_TRUE(Bytes(target) == data);
  // Into the middle of a longer target: the size stays, the bytes land at the position.
  source->SetPosition(100);
  target->SetPosition(10);
  StreamCopy(target, source, 50);
  EXPECT_EQ(30000, target->Size());
  EXPECT_EQ(60, target->Position());
  EXPECT_EQ(0, std::memcmp(Bytes(target).data() + 10, data.data() + 100, 50));

  // A source that ends before its stated size fails with the read error; the target keeps its
  // size and position.
  auto* overstated = New<TOverstatedStream>();
  overstated->WriteBuffer(data.data(), 500);
  overstated->SetPosition(0);
  target->SetPosition(29900);
  ExpectRaises<EReadError>([&] { StreamCopy(target, overstated, 900); }, L"Stream read error");
  EXPECT_EQ(30000, target->Size());
  EXPECT_EQ(29900, target->Position());
  overstated->Free();
  target->Free();
  source->Free();
}

// A reader keeps the size it measured for its header reads and asks the file again once a read
// or a seek reaches that end, so a file still being written is read on as it grows.
TEST(StreamRoutines, AReaderMeasuresItsFileAgainAtTheEnd)
{
  TFileTestFolder dir;
  const String name = dir / L"grows.bin";
  TFileTestFolder::WriteFile(name, Pattern(1000, 3));
  TStream* reader = StreamCreateReader(name);
  auto grow = [&](const char* ABytes) {
    auto* writer = New<TVYRBufferedFileStream>(name, fmOpenReadWrite | fmShareDenyNone);
    writer->Seek(0, soEnd);
    writer->WriteBuffer(ABytes, static_cast<int64_t>(std::strlen(ABytes)));
    // A stream that may write asks the file each time.
    const int64_t size = writer->Size();
    writer->Free();
    return size;
  };
  EXPECT_EQ(1000, reader->Size());
  EXPECT_EQ(1004, grow("more"));
  // A seek from the end finds the bytes added.
  EXPECT_EQ(1004, reader->Seek(0, soEnd));
  EXPECT_EQ(1004, reader->Size());
  // A read that comes to the measured end gives what follows and the size that has it.
  EXPECT_EQ(1010, grow("grows!"));
  char tail[16];
  EXPECT_EQ(6, reader->Read(tail, 16));
  EXPECT_EQ(0, std::memcmp(tail, "grows!", 6));
  EXPECT_EQ(1010, reader->Size());
  // A seek to the measured end or past it does too.
  EXPECT_EQ(1013, grow("abc"));
  EXPECT_EQ(1013, reader->Seek(1020, soBeginning));
  reader->SetPosition(1000);
  EXPECT_EQ(1016, grow("def"));
  EXPECT_EQ(1016, reader->Seek(16, soCurrent));
  // Once bytes are written into its block, a reader asks the file again, as any buffered
  // stream does.
  reader->Seek(0, soEnd);
  reader->WriteBuffer("xy", 2);
  EXPECT_EQ(1018, reader->Size());
  // The file is open for reading only: writing the block out fails, and the second free gives
  // the bytes up.
  bool refused = false;
  try
  {
    reader->Free();
  }
  catch (const Exception&)
  {
    refused = true;
  }
  EXPECT_TRUE(refused);
  reader->Free();
}

TEST(StreamRoutines, FileReadersAndWriters)
{
  TFileTestFolder dir;
  const String name = dir / L"data.bin";
  const TBytes content = Pattern(600000, 9);
  TMemoryStream* m = MemoryOf(content);
  m->SetPosition(500);
  EXPECT_TRUE(StreamSaveToFile(m, name));
  EXPECT_TRUE(content == TFileTestFolder::ReadFile(name));

  // A reader lets others read and write; a writer lets nobody in.
  TStream* reader = StreamCreateReader(name);
  TStream* other;
  ASSERT_TRUE(StreamCreateReader(name, other));
  TVYRFileStream* writer = New<TVYRFileStream>(name, fmOpenWrite | fmShareDenyNone);
  writer->Free();
  other->Free();
  String fileName;
  EXPECT_TRUE(TVYRFileStream::GetFileName(reader, fileName));
  EXPECT_EQ(name, fileName);
  reader->Free();
  TStream* created = StreamCreateWriter(dir / L"new.bin");
  EXPECT_FALSE(StreamCreateReader(dir / L"new.bin", other));
  EXPECT_EQ(nullptr, other);
  TVYRStreamHelper(created).WriteStringA("buffered");
  EXPECT_EQ(0u, TFileTestFolder::ReadFile(dir / L"new.bin").size()); // still in the block
  created->Free();
  EXPECT_EQ((TBytes{'b', 'u', 'f', 'f', 'e', 'r', 'e', 'd'}), TFileTestFolder::ReadFile(dir / L"new.bin"));

  TMemoryStream* loaded = New<TMemoryStream>();
  loaded->WriteBuffer("xy", 2);
  EXPECT_TRUE(StreamLoadFromFile(loaded, name));
  EXPECT_EQ(0, loaded->Position());
  EXPECT_EQ(600002, loaded->Size());
  EXPECT_FALSE(StreamLoadFromFile(loaded, dir / L"missing.bin"));
  EXPECT_EQ(600002, loaded->Size());
  EXPECT_FALSE(StreamSaveToFile(loaded, dir / L"no\\such\\dir.bin"));
  ExpectRaises<EFOpenError>([&] { StreamCreateReader(dir / L"missing.bin"); },
      L"Cannot open file \"" + (dir / L"missing.bin") + L"\". " + SysErrorMessage(ERROR_FILE_NOT_FOUND));

  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  EXPECT_TRUE(StreamResourceExists(kernel, L"#1", RT_VERSION));
  EXPECT_FALSE(StreamResourceExists(kernel, L"NOSUCHRES", RT_RCDATA));

  TComPtr<IVYRStreamContainer> container(New<TVYRStreamContainer>(L"ab"));
  EXPECT_TRUE(StreamSaveToFile(container.Get(), dir / L"text.bin"));
  EXPECT_EQ((TBytes{0xFF, 0xFE, 'a', 0, 'b', 0}), TFileTestFolder::ReadFile(dir / L"text.bin"));
  loaded->Free();
  m->Free();
}

// ---------------------------------------------------------------------------------------------
// Buffered stream

TEST(BufferedStream, KeepsWritesInItsBlockUntilWrittenOut)
{
  auto* inner = New<TProbeStream>();
  auto* b = New<TVYRBufferedStream>(inner, soReference, 0);
  EXPECT_EQ(+TVYRBufferedStream::DefaultBufferSize, b->BufferSize());
  char buf[16];
  EXPECT_EQ(0, b->Read(buf, 16));
  b->WriteBuffer("0123456789", 10);
  EXPECT_EQ(10, b->Size());
  EXPECT_EQ(0, inner->Size());
  b->SetPosition(0);
  EXPECT_EQ(10, b->Read(buf, 16));
  EXPECT_EQ(0, std::memcmp(buf, "0123456789", 10));
  EXPECT_EQ(0, inner->Size());
  // Seeks stop at both ends.
  EXPECT_EQ(10, b->Seek(50, soBeginning));
  EXPECT_EQ(0, b->Seek(-50, soCurrent));
  EXPECT_EQ(7, b->Seek(-3, soEnd));
  b->Free();
  EXPECT_EQ((TBytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}), Bytes(inner));
  inner->Free();
}

TEST(BufferedStream, ReadingAcrossABlockBoundaryLoadsOneBlock)
{
  auto* inner = New<TProbeStream>();
  const TBytes data = Pattern(5000, 3);
  inner->WriteBuffer(data.data(), 5000);
  auto* b = New<TVYRBufferedStream>(inner, soOwned, 1024);
  b->SetPosition(1000);
  int32_t before = inner->Reads;
  uint8_t buf[100];
  b->ReadBuffer(buf, 100);
  EXPECT_EQ(1, inner->Reads - before);
  EXPECT_EQ(0, std::memcmp(buf, data.data() + 1000, 100));
  // Small reads inside the block touch the wrapped stream no more.
  before = inner->Reads;
  for (int i = 0; i < 9; ++i)
    b->ReadBuffer(buf, 10);
  EXPECT_EQ(0, inner->Reads - before);
  // A read of a whole block or more goes straight through.
  b->SetPosition(0);
  TBytes all(5000);
  b->ReadBuffer(all.data(), 5000);
  EXPECT_TRUE(all == data);
  b->Free();
}

TEST(BufferedStream, OpeningReadsASmallBlockThatGrowsWithReading)
{
  auto* inner = New<TProbeStream>();
  const TBytes data = Pattern(1000000, 5);
  inner->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  auto* b = New<TVYRBufferedStream>(inner, soReference, 0);
  // Opening a stream to read its header costs a small block, not the whole buffer.
  EXPECT_EQ(1, inner->Reads);
  EXPECT_EQ(+TVYRBufferedStream::FirstBlockSize, inner->BytesAsked);
  // Reading on in small pieces doubles the block up to the buffer size: 16, 32, 64, 128 KiB,
  // then blocks of 256 KiB for the rest.
  TBytes back(data.size());
  for (size_t at = 0; at < back.size(); at += 1000)
    b->ReadBuffer(back.data() + at, static_cast<int64_t>(std::min<size_t>(1000, back.size() - at)));
  EXPECT_TRUE(back == data);
  EXPECT_EQ(+TVYRBufferedStream::DefaultBufferSize, b->BlockSize());
  EXPECT_EQ(+TVYRBufferedStream::DefaultBufferSize, b->BufferSize());
  EXPECT_EQ(4 + 3, inner->Reads);
  // Seeks back into the middle load a block there; the bytes stay right.
  uint8_t buf[16];
  b->SetPosition(123457);
  b->ReadBuffer(buf, 16);
  EXPECT_EQ(0, std::memcmp(buf, data.data() + 123457, 16));
  b->Free();
  inner->Free();
}

// Readers made one after another and side by side (blocks go back for the next reader) each read
// their own bytes, and a short stream ends where it ends.
TEST(BufferedStream, ReadersOneAfterAnotherAndSideBySideReadTheirOwnBytes)
{
  auto readAll = [](TStream* AStream, size_t ASize) {
    TBytes back(ASize);
    for (size_t at = 0; at < ASize; at += 700)
      AStream->ReadBuffer(back.data() + at, static_cast<int64_t>(std::min<size_t>(700, ASize - at)));
    uint8_t more;
    EXPECT_EQ(0, AStream->Read(&more, 1));
    return back;
  };
  for (int round = 0; round < 3; ++round)
  {
    SCOPED_TRACE(round);
    const TBytes big = Pattern(300000, 11 + round);
    const TBytes small = Pattern(100, 40 + round);
    auto* bigInner = New<TProbeStream>();
    bigInner->WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
    auto* smallInner = New<TProbeStream>();
    smallInner->WriteBuffer(small.data(), static_cast<int64_t>(small.size()));
    auto* a = New<TVYRBufferedStream>(bigInner, soOwned, 0);
    auto* b = New<TVYRBufferedStream>(smallInner, soOwned, 0);
    EXPECT_TRUE(readAll(a, big.size()) == big);
    EXPECT_TRUE(readAll(b, small.size()) == small);
    b->Free();
    a->Free();
  }
}

// Tag readers jump between the head and the tail of small files: such loads keep the first
// block's size instead of doubling it at each jump.
TEST(BufferedStream, JumpsBetweenHeadAndTailKeepTheSmallBlock)
{
  const TBytes data = Pattern(200000, 8);
  auto* inner = ProbeOf(data);
  auto* b = New<TVYRBufferedStream>(inner, soReference, 0);
  ExpectReadsAt(b, data, {200000 - 128, 200000 - 32 - 128, 40000, 10, 150000, 200000 - 128});
  EXPECT_EQ(+TVYRBufferedStream::FirstBlockSize, b->BlockSize());
  // Reading on from there grows it again.
  b->SetPosition(0);
  TBytes all(data.size());
  for (size_t at = 0; at < all.size(); at += 1000)
    b->ReadBuffer(all.data() + at, 1000);
  EXPECT_TRUE(all == data);
  EXPECT_LT(+TVYRBufferedStream::FirstBlockSize, b->BlockSize());
  b->Free();
  inner->Free();
}

// A reader that goes from the head to the tail and back, as tag readers do, finds both blocks
// without reading them again; a read at the very end keeps the head.
TEST(BufferedStream, GoingBackToTheBlockLeftReadsNothingAgain)
{
  const TBytes data = Pattern(100000, 9);
  auto* inner = ProbeOf(data);
  auto* b = New<TVYRBufferedStream>(inner, soReference, 0);
  ExpectReadsAt(b, data, {100000 - 300, 12, 100000 - 200, 0, 100000 - 128});
  EXPECT_EQ(2, inner->Reads);
  uint8_t buf[16];
  b->SetPosition(0);
  b->ReadBuffer(buf, 16);
  b->SetPosition(100000);
  EXPECT_EQ(0, b->Read(buf, 8));
  b->SetPosition(20);
  b->ReadBuffer(buf, 16);
  EXPECT_EQ(0, std::memcmp(buf, data.data() + 20, 16));
  EXPECT_EQ(3, inner->Reads);
  b->Free();
  inner->Free();
}

// Reads and writes at random places through a small buffer, against a plain copy of the bytes:
// no block, kept or current, may give back bytes older than the last write to them.
TEST(BufferedStream, RandomReadsAndWritesSeeTheLastWrite)
{
  for (uint32_t seed : {1u, 2u, 3u})
  {
    SCOPED_TRACE(seed);
    TBytes model = Pattern(10000, seed);
    auto* inner = MemoryOf(model);
    auto* b = New<TVYRBufferedStream>(inner, soReference, 1024);
    uint32_t random = seed * 2654435761u;
    auto next = [&](uint32_t ABound) {
      random = random * 1664525u + 1013904223u;
      return (random >> 8) % ABound;
    };
    for (int step = 0; step < 3000; ++step)
    {
      const int64_t at = next(2) ? next(1200) : next(static_cast<uint32_t>(model.size()));
      const int32_t count = static_cast<int32_t>(next(next(8) == 0 ? 3000 : 64)) + 1;
      b->SetPosition(at);
      if (next(4) == 0)
      {
        const TBytes patch = Pattern(static_cast<size_t>(count), static_cast<uint32_t>(step));
        b->WriteBuffer(patch.data(), count);
        if (model.size() < static_cast<size_t>(at + count))
          model.resize(static_cast<size_t>(at + count));
        std::copy(patch.begin(), patch.end(), model.begin() + at);
      }
      else
      {
        TBytes back(static_cast<size_t>(count));
        const int32_t n = b->Read(back.data(), count);
        ASSERT_EQ(std::min<int64_t>(count, static_cast<int64_t>(model.size()) - at), n) << step;
        ASSERT_EQ(0, std::memcmp(back.data(), model.data() + at, static_cast<size_t>(n))) << step;
      }
    }
    b->Free();
    EXPECT_TRUE(Bytes(inner) == model);
    inner->Free();
  }
}

TEST(BufferedStream, AWriteAfterASmallFirstBlockTakesTheWholeBuffer)
{
  auto* inner = New<TProbeStream>();
  const TBytes data = Pattern(60000, 6);
  inner->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  auto* b = New<TVYRBufferedStream>(inner, soReference, 0);
  uint8_t head[10];
  b->ReadBuffer(head, 10);
  ASSERT_LT(b->BlockSize(), 30000);
  // A write larger than the first block but inside the buffer stays in the block, next to the
  // bytes read before it, and goes out in one piece.
  const TBytes patch = Pattern(30000, 7);
  b->WriteBuffer(patch.data(), static_cast<int64_t>(patch.size()));
  EXPECT_EQ(+TVYRBufferedStream::DefaultBufferSize, b->BlockSize());
  const int32_t writesBefore = inner->Writes;
  b->SetPosition(0);
  TBytes all(data.size());
  b->ReadBuffer(all.data(), static_cast<int64_t>(all.size()));
  TBytes expected = data;
  std::copy(patch.begin(), patch.end(), expected.begin() + 10);
  EXPECT_TRUE(all == expected);
  b->Free();
  EXPECT_EQ(1, inner->Writes - writesBefore);
  EXPECT_TRUE(Bytes(inner) == expected);
  inner->Free();
}

TEST(BufferedStream, AFailedWriteOutKeepsTheChangesAndRaises)
{
  auto* inner = New<TProbeStream>();
  const TBytes dots(3000, '.');
  inner->WriteBuffer(dots.data(), 3000);
  auto* b = New<TVYRBufferedStream>(inner, soReference, 1024);
  b->SetPosition(2);
  b->WriteBuffer("AB", 2);
  inner->FailWrites = true;
  ExpectRaises<EWriteError>([&] { b->BufferCheckSaveChanges(); }, L"Stream write error");
  // Moving to another block needs the write-out too: it fails and nothing is lost.
  b->SetPosition(2000);
  char buf[4];
  ExpectRaises<EWriteError>([&] { b->Read(buf, 4); }, L"Stream write error");
  inner->FailWrites = false;
  b->ReadBuffer(buf, 4);
  EXPECT_EQ(0, std::memcmp(buf, "....", 4));
  TBytes now = Bytes(inner);
  EXPECT_EQ(3000u, now.size());
  EXPECT_EQ('A', now[2]);
  EXPECT_EQ('B', now[3]);

  // Freeing reports a failed write-out and keeps the object; freeing again gives the changes up.
  b->SetPosition(0);
  b->WriteBuffer("Z", 1);
  inner->FailWrites = true;
  ExpectRaises<EWriteError>([&] { b->Free(); }, L"Stream write error");
  b->Free();
  EXPECT_EQ('.', Bytes(inner)[0]);
  inner->Free();
}

TEST(BufferedStream, ShrinkingCutsChangesBehindTheNewEnd)
{
  auto* inner = MemoryOf(Pattern(3000, 1));
  auto* b = New<TVYRBufferedStream>(inner, soReference, 1024);
  b->SetPosition(2000);
  b->WriteBuffer("xyz", 3);
  b->SetSize(1500);
  EXPECT_EQ(1500, b->Size());
  EXPECT_EQ(1500, b->Position());
  b->Free();
  EXPECT_EQ(1500, inner->Size());
  inner->Free();
}

// A write behind the block's valid bytes, possible once the stream grew past them, loads the
// block at its position first: the block's older bytes between the two never reach the stream.
TEST(BufferedStream, AWriteBehindTheValidBytesWritesNoStaleBytes)
{
  auto* inner = MemoryOf(Pattern(1000, 1));
  auto* b = New<TVYRBufferedStream>(inner, soReference, 1024);
  uint8_t head[4];
  b->ReadBuffer(head, 4); // the block holds the first pattern
  b->SetSize(100);
  b->SetSize(1000);
  const TBytes other = Pattern(900, 2);
  inner->SetPosition(100);
  inner->WriteBuffer(other.data(), 900);
  b->SetPosition(500);
  b->WriteBuffer("xy", 2);
  b->Free();
  TBytes expected = Pattern(1000, 1);
  std::copy(other.begin(), other.end(), expected.begin() + 100);
  expected[500] = 'x';
  expected[501] = 'y';
  EXPECT_TRUE(Bytes(inner) == expected);
  inner->Free();
}

// ---------------------------------------------------------------------------------------------
// Sub-streams, wrappers, memory streams and containers

TEST(SubStream, IsAClippedReadOnlyWindow)
{
  TMemoryStream* m = MemoryOf(Pattern(100, 4));
  const TBytes data = Bytes(m);
  auto* beyond = New<TVYRSubStream>(m, 150, 10, soReference);
  EXPECT_EQ(0, beyond->Size());
  beyond->Free();
  auto* w = New<TVYRSubStream>(m, 90, 20, soReference);
  EXPECT_EQ(10, w->Size());
  EXPECT_EQ(8, w->Seek(-2, soEnd));
  uint8_t buf[8];
  EXPECT_EQ(2, w->Read(buf, 8));
  EXPECT_EQ(data[98], buf[0]);
  EXPECT_EQ(data[99], buf[1]);
  EXPECT_EQ(0, w->Seek(-20, soCurrent));
  ExpectRaises<EVYRCannotModifyReadOnlyStream>([&] { w->Write("x", 1); }, L"You cannot modify read-only stream");
  ExpectRaises<EVYRCannotModifyReadOnlyStream>([&] { w->SetSize(1); }, L"You cannot modify read-only stream");
  EXPECT_EQ(10, w->Size());
  w->Free();
  auto* inner = New<TVYRSubStream>(m, 10, 50, soReference);
  inner->SetPosition(45);
  EXPECT_EQ(5, inner->Read(buf, 8)); // the wrapped stream has more, the window does not
  EXPECT_EQ(data[55], buf[0]);
  inner->Free();

  TFileTestFolder dir;
  TFileTestFolder::WriteFile(dir / L"f.bin", data);
  auto* layered = New<TVYRBufferedStream>(New<TVYRSubStream>(New<TVYRFileStream>(dir / L"f.bin", fmOpenRead), 0, 50, soOwned), soOwned, 0);
  TStream* innermost = TVYRStreamWrapper::Unwrap(layered);
  EXPECT_TRUE(innermost->Is<TVYRFileStream>());
  String name;
  EXPECT_TRUE(TVYRFileStream::GetFileName(layered, name));
  EXPECT_EQ(dir / L"f.bin", name);
  EXPECT_FALSE(TVYRFileStream::GetFileName(m, name));
  EXPECT_EQ(L"", name);
  EXPECT_EQ(m, TVYRStreamWrapper::Unwrap(m));
  layered->Free();
  m->Free();
}

TEST(MemoryStreams, AnsiStringStreamUsesTheStringWithoutChangingTheCallers)
{
  AnsiString text = "hello";
  auto* s = New<TVYRAnsiStringStream>(text);
  EXPECT_EQ(5, s->Size());
  char buf[5];
  s->ReadBuffer(buf, 5);
  EXPECT_EQ(0, std::memcmp(buf, "hello", 5));
  s->WriteBuffer(" world", 6);
  EXPECT_EQ(8192, s->Capacity());
  EXPECT_EQ("hello world", s->DataString());
  EXPECT_EQ("hello", text);
  TBytes big(9000, 'z');
  s->WriteBuffer(big.data(), 9000);
  EXPECT_EQ(16384, s->Capacity());
  EXPECT_EQ(9011u, s->DataString().size());
  s->Free();

  TMemoryStream* three = MemoryOf({1, 2, 3});
  three->SetPosition(2);
  auto* copy = TVYRMemoryStreamHelper::CopyOf(three);
  EXPECT_EQ((TBytes{1, 2, 3}), Bytes(copy));
  EXPECT_EQ(0, copy->Position());
  copy->Free();
  three->Free();
  TMemoryStream* src = MemoryOf({1, 2, 3, 4});
  src->SetPosition(1);
  TMemoryStream* part = TVYRMemoryStreamHelper::CopyOf(src, 2);
  EXPECT_EQ((TBytes{2, 3}), Bytes(part));
  EXPECT_EQ(0, part->Position());
  ExpectRaises<EReadError>([&] { TVYRMemoryStreamHelper::CopyOf(src, 5); }, L"Stream read error");
  part->Free();
  src->Free();
  const uint8_t raw[3] = {9, 8, 7};
  TCustomMemoryStream* w = TVYRMemoryStreamHelper::Wrap(raw, 3);
  EXPECT_EQ(raw, w->Memory());
  ExpectRaises<EWriteError>([&] { w->WriteBuffer("x", 1); }, L"Stream write error");
  w->Free();
}

TEST(MemoryStreams, AnsiStringStreamRaisesTheLibrarysErrorsAtTheTopOfTheRange)
{
  auto* s = New<TVYRAnsiStringStream>(AnsiString("abc"));
  for (int64_t size : {INT64_MAX, INT64_MAX - 8190, int64_t(1) << 62})
  {
    SCOPED_TRACE(size);
    ExpectRaises<EOutOfMemory>([&] { s->SetSize(size); }, L"Out of memory");
    ExpectRaises<EOutOfMemory>([&] { s->SetCapacity(size); }, L"Out of memory");
  }
  s->Seek(INT64_MAX - 10, soBeginning);
  ExpectRaises<EWriteError>([&] { s->WriteBuffer("0123456789012345678901234567890123456789", 40); }, L"Stream write error");
  EXPECT_EQ("abc", s->DataString());
  s->Free();
}

TEST(StreamContainers, HandOutTheirStreamAtPositionZero)
{
  TMemoryStream* src = MemoryOf({1, 2, 3, 4, 5});
  src->SetPosition(1);
  TComPtr<IVYRStreamContainer> c(New<TVYRStreamContainer>(src, -1));
  EXPECT_EQ(4, c->Size());
  TStream* s = c->Lock();
  EXPECT_EQ((TBytes{2, 3, 4, 5}), Bytes(s));
  s->SetPosition(3);
  c->Unlock();
  EXPECT_EQ(0, c->Lock()->Position());
  c->Unlock();
  src->SetPosition(4);
  ExpectRaises<EReadError>([&] { New<TVYRStreamContainer>(src, 2); }, L"Stream read error");
  src->Free();

  TComPtr<IVYRStreamContainer> filled(New<TVYRStreamContainer>(TVYRStreamProc([](TStream* S) { S->WriteBuffer("abc", 3); })));
  EXPECT_EQ(3, filled->Size());
  TComPtr<IVYRStreamContainer> window(New<TVYRSubStreamContainer>(filled.Get(), 1, 5));
  EXPECT_EQ(5, window->Size());
  TStream* w = window->Lock();
  EXPECT_EQ((TBytes{'b', 'c'}), Bytes(w));
  window->Unlock();

  bool ran = false;
  ExpectRaises<EInvalidOperation>(
      [&] {
        StreamLoad(
            [&](TStream*) {
              ran = true;
              throw EInvalidOperation(L"failed inside");
            },
            filled.Get());
      },
      L"failed inside");
  EXPECT_TRUE(ran);
  // The failing procedure did not leave the container locked for other threads.
  bool locked = false;
  std::thread([&] {
    filled->Lock();
    locked = true;
    filled->Unlock();
  }).join();
  EXPECT_TRUE(locked);

  TMemoryStream* owned = MemoryOf({1});
  StreamLoad([](TStream* S) { EXPECT_EQ(1, S->Size()); }, owned, true);
}
