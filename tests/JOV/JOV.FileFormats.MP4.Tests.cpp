#include "TestUtils.h"
#include "JOVTestFiles.h"
#include "JOV.FileFormats.MP4.h"

#include <cstring>
#include <map>
#include <vector>

namespace
{
TBytes operator+(TBytes A, const TBytes& B)
{
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

TBytes Str(const std::string& S)
{
  return TBytes(S.begin(), S.end());
}

TBytes BE32(uint32_t V)
{
  return {static_cast<uint8_t>(V >> 24), static_cast<uint8_t>(V >> 16), static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V)};
}

TBytes BE64(uint64_t V)
{
  return BE32(static_cast<uint32_t>(V >> 32)) + BE32(static_cast<uint32_t>(V));
}

TBytes Zeros(size_t N)
{
  return TBytes(N, 0);
}

// An atom: its 32-bit size, the id, the content.
TBytes Atom(const char* AID, const TBytes& AContent = {})
{
  return BE32(static_cast<uint32_t>(8 + AContent.size())) + TBytes(AID, AID + 4) + AContent;
}

TBytes Saved(TMP4Atom* AAtom)
{
  TMemoryStream* stream = New<TMemoryStream>();
  TFreeGuard guard(stream);
  AAtom->Save(stream);
  std::string s = JOVStreamText(stream);
  return TBytes(s.begin(), s.end());
}

// A tree loaded from bytes, freed on leave.
struct TTree
{
  TMP4Container* Root = New<TMP4Container>();
  explicit TTree(const TBytes& AData)
  {
    TFreeGuard rootGuard(Root);
    TMemoryStream* stream = JOVMemoryStream(AData);
    TFreeGuard streamGuard(stream);
    Root->Load(stream);
    rootGuard.Release();
  }
  ~TTree() { Root->Free(); }
  TMP4Atom* At(const std::vector<TMP4AtomID>& APath) const
  {
    TMP4Atom* atom = nullptr;
    EXPECT_TRUE(Root->Find(APath, atom));
    return atom;
  }
};

template <class E>
void ExpectLoadRaises(const TBytes& AData, const String& AMessage)
{
  ExpectRaises<E>([&] { TTree tree(AData); }, AMessage);
}

constexpr TMP4AtomID idMoov = MP4AtomID("moov");
constexpr TMP4AtomID idUdta = MP4AtomID("udta");
constexpr TMP4AtomID idMeta = MP4AtomID("meta");
constexpr TMP4AtomID idIlst = MP4AtomID("ilst");
constexpr TMP4AtomID idFree = MP4AtomID("free");

// A small file: ftyp, moov (a "meta" of its own, udta/meta/ilst with a title item), mdat.
TBytes SampleFile()
{
  TBytes item = Atom("\xA9nam", Atom("data", BE32(1) + BE32(0) + Str("Title")));
  TBytes udtaMeta = Atom("meta", BE32(0) + Atom("hdlr", Zeros(25)) + Atom("ilst", item));
  TBytes moov = Atom("moov", Atom("mvhd", Zeros(100)) + Atom("meta", Str("rawmeta!")) + Atom("udta", udtaMeta));
  return Atom("ftyp", Str("M4A ") + BE32(0x200) + Str("isomM4A ")) + moov + Atom("mdat", Str("audio data"));
}
}

// ---------------------------------------------------------------------------------------------
// Loading, classes and saving

TEST(MP4AtomTree, LoadsTypedClassesAndSavesTheSameBytes)
{
  TBytes file = SampleFile();
  TTree tree(file);
  ASSERT_EQ(3, tree.Root->GetCount());
  auto* ftyp = static_cast<TMP4AtomFTYP*>(tree.Root->GetAtom(0));
  ASSERT_TRUE(ftyp->Is<TMP4AtomFTYP>());
  EXPECT_EQ(MP4AtomID("M4A "), ftyp->MajorBrand);
  EXPECT_EQ(12, ftyp->Data->Size());
  // Loaded content takes its own size, not a step of a growing stream; writes still grow it.
  EXPECT_EQ(12, ftyp->Data->Capacity());
  ftyp->Data->SetPosition(12);
  ftyp->Data->WriteBuffer("M4B ", 4);
  EXPECT_EQ(Str("isomM4A M4B "), TBytes(static_cast<uint8_t*>(ftyp->Data->Memory()) + 4, static_cast<uint8_t*>(ftyp->Data->Memory()) + 16));
  ftyp->Data->SetSize(12);

  // "meta" right under "moov" stays raw; under "udta" it is a list after 4 version bytes.
  TMP4Atom* rawMeta = tree.At({idMoov, idMeta});
  EXPECT_TRUE(rawMeta->ClassType() == TMP4AtomRaw::StaticClass());
  TMP4Atom* meta = tree.At({idMoov, idUdta, idMeta});
  EXPECT_TRUE(meta->Is<TMP4AtomMeta>());
  TMP4Atom* item = tree.At({idMoov, idUdta, idMeta, idIlst, MP4AtomID("\xA9nam")});
  EXPECT_TRUE(item->ClassType() == TMP4AtomList::StaticClass());
  auto* data = static_cast<TMP4AtomData*>(tree.At({idMoov, idUdta, idMeta, idIlst, MP4AtomID("\xA9nam"), MP4AtomID("data")}));
  ASSERT_TRUE(data->Is<TMP4AtomData>());
  EXPECT_EQ("Title", U8(data->DataGetAsUnicodeString()));

  TMP4Atom* mdat = tree.Root->GetAtom(2);
  EXPECT_TRUE(mdat->Is<TMP4AtomMDAT>());
  EXPECT_EQ(18u, mdat->Size);
  EXPECT_EQ(static_cast<int64_t>(file.size() - 18), mdat->Position);

  // Everything but the media data is written back byte for byte.
  TBytes head(file.begin(), file.end() - 18);
  tree.Root->Delete(2);
  EXPECT_EQ(head, Saved(tree.Root));
  EXPECT_EQ(head.size(), tree.Root->CalculateSize());
}

TEST(MP4AtomTree, SpaceEdges)
{
  TBytes ftyp = Atom("ftyp", Str("M4A "));
  // Size fields 0 and 1 of "mdat" run to the end of the enclosing space.
  for (uint32_t sizeField : {0u, 1u})
  {
    TTree tree(ftyp + BE32(sizeField) + Str("mdat") + Zeros(30));
    ASSERT_EQ(2, tree.Root->GetCount());
    EXPECT_EQ(38u, tree.Root->GetAtom(1)->Size);
  }
  // Trailing zero bytes, a null atom of a valid size and fewer than 8 bytes are dropped.
  TTree tree(ftyp + Atom("\0\0\0\0", Zeros(4)) + Atom("free", Zeros(2)) + Zeros(100));
  ASSERT_EQ(2, tree.Root->GetCount());
  EXPECT_EQ(ftyp + Atom("free", Zeros(2)), Saved(tree.Root));
  TTree shortTail(ftyp + Str("abcdefg"));
  EXPECT_EQ(1, shortTail.Root->GetCount());

  // A load parses from the stream's position to its end: an "mdat" of size field 0 ends there.
  TMemoryStream* stream = JOVMemoryStream(Zeros(10) + ftyp + BE32(0) + Str("mdat") + Zeros(30));
  TFreeGuard streamGuard(stream);
  stream->SetPosition(10);
  auto* root = New<TMP4Container>();
  TFreeGuard rootGuard(root);
  root->Load(stream);
  ASSERT_EQ(2, root->GetCount());
  EXPECT_EQ(38u, root->GetAtom(1)->Size);
  EXPECT_EQ(22, root->GetAtom(1)->Position);
}

// A content parser that reads less than its atom does not move the next sibling.
TEST(MP4AtomTree, NextSiblingStartsAfterTheWholeAtom)
{
  TBytes name = Atom("name", Zeros(2)); // shorter than 4: one byte read
  TTree tree(Atom("ilst", Atom("item", name + Atom("data", BE32(21) + BE32(0) + Str("\x07")))));
  auto* data = static_cast<TMP4AtomData*>(tree.At({idIlst, MP4AtomID("item"), MP4AtomID("data")}));
  ASSERT_TRUE(data->Is<TMP4AtomData>());
  EXPECT_EQ(7, data->DataGetAsInteger());
  auto* nameAtom = static_cast<TMP4AtomName*>(tree.At({idIlst, MP4AtomID("item"), MP4AtomID("name")}));
  EXPECT_TRUE(nameAtom->Value.empty());
}

TEST(MP4AtomTree, StructureErrors)
{
  ExpectLoadRaises<EMP4InvalidAtomStructure>(Atom("free", Zeros(107)) + BE32(200) + Str("abcd") + Zeros(8), L"MP4: atom \"abcd\" at 115 has a wrong size ");
  ExpectLoadRaises<EMP4InvalidAtomStructure>(Atom("free") + BE32(4) + Str("abcd") + Zeros(8), L"MP4: atom \"abcd\" at 8 has a wrong size ");
  ExpectLoadRaises<EMP4InvalidAtomStructure>(Atom("ftyp", Str("M4A")), L"MP4: atom ftyp has a wrong size (3 < 4)");
  ExpectLoadRaises<EMP4InvalidAtomStructure>(Atom("stsd", Zeros(4) + BE32(2) + Atom("mp4a")), L"TMP4AtomTable");
  ExpectLoadRaises<EMP4InvalidAtomStructure>(Atom("data", Zeros(7)), L"MP4: atom data has a wrong size (7 < 8)");
  ExpectLoadRaises<EMP4InvalidAtomStructure>(Atom("name"), L"MP4: atom name has a wrong size (0 < 1)");
  // A count beyond its atom is refused before anything is allocated.
  ExpectLoadRaises<EMP4InvalidAtomStructure>(
      Atom("stco", Zeros(4) + BE32(0x40000000) + BE32(1)), L"MP4: atom stco has a wrong size (12 < 4294967304)");

  TTree tree(Atom("ftyp", Str("M4A ")) + Atom("mdat", Zeros(4)));
  ExpectRaises<EMP4InvalidAtomStructure>([&] { tree.Root->GetAtom(0)->Add(idFree); }, L"MP4: unable to add child to the ftyp atom");
  ExpectRaises<EInvalidOperation>([&] { Saved(tree.Root->GetAtom(1)); }, L"MP4: MDAT does not store the data");
  TMP4Atom* bare = New<TMP4Atom>(idFree, nullptr);
  TFreeGuard bareGuard(bare);
  ExpectRaises<ENotImplemented>([&] { bare->LoadContent(nullptr, 0); }, L"TMP4Atom.LoadContent");
}

namespace
{
// A container that refuses to create "zzzz".
class TRefusingContainer : public TMP4Container
{
public:
  TMP4Atom* CreateAtom(TMP4AtomID AID, TMP4AtomList* AParent) override
  {
    return AID == MP4AtomID("zzzz") ? nullptr : TMP4Container::CreateAtom(AID, AParent);
  }
};
}

TEST(MP4AtomTree, NavigationAndEditing)
{
  TTree tree(Atom("moov", Atom("trak", Atom("free")) + Atom("udta") + Atom("free", Zeros(1))));
  TMP4Atom* found;
  // Direct children are compared before any grandchild.
  ASSERT_TRUE(tree.Root->FindRecursive(idFree, found));
  EXPECT_EQ(1u, found->CalculateSize() - 8);
  EXPECT_EQ(2, found->GetIndex());
  EXPECT_FALSE(tree.Root->Find({idMoov, idUdta, idMeta}, found));

  TMP4Atom* data = tree.Root->GetOrCreate({idMoov, idUdta, idMeta, idIlst, MP4AtomID("\xA9""ART"), MP4AtomID("data")});
  ASSERT_TRUE(data->Is<TMP4AtomData>());
  static_cast<TMP4AtomData*>(data)->DataSetAsUnicodeString(L"\u00C4b");
  EXPECT_TRUE(tree.At({idMoov, idUdta, idMeta})->Is<TMP4AtomMeta>());
  EXPECT_EQ(Atom("udta", Atom("meta", BE32(0) + Atom("ilst", Atom("\xA9""ART", Atom("data", BE32(1) + BE32(0) + Str("\xC3\x84""b")))))),
      Saved(tree.At({idMoov, idUdta})));

  EXPECT_TRUE(tree.Root->Delete({idMoov, idUdta}));
  EXPECT_FALSE(tree.Root->Delete({idMoov, idUdta}));
  EXPECT_EQ(-1, tree.Root->GetIndex());
  EXPECT_EQ("moov", tree.At({idMoov})->GetName());

  auto* refusing = New<TRefusingContainer>();
  TFreeGuard refusingGuard(refusing);
  ExpectRaises<EMP4InvalidAtomStructure>([&] { refusing->GetOrCreate({idMoov, MP4AtomID("zzzz")}); }, L"MP4: Invalid State");
  // A refused id inside a path ends the walk there; a refused atom of a file is stepped over.
  ExpectRaises<EMP4InvalidAtomStructure>([&] { refusing->GetOrCreate({MP4AtomID("zzzz"), idUdta}); }, L"MP4: Invalid State");
  TMemoryStream* stream = JOVMemoryStream(Atom("zzzz", Zeros(4)) + Atom("free", Zeros(2)));
  TFreeGuard streamGuard(stream);
  refusing->Clear();
  refusing->Load(stream);
  ASSERT_EQ(1, refusing->GetCount());
  EXPECT_EQ(idFree, refusing->GetAtom(0)->ID);
}

// Lists nested beyond the depth limit are refused instead of exhausting the stack.
TEST(MP4AtomTree, DepthLimit)
{
  auto nested = [](int32_t ALevels)
  {
    TBytes atom = Atom("free");
    for (int32_t i = 0; i < ALevels; ++i)
      atom = Atom("udta", atom);
    return atom;
  };
  TTree deepest(nested(TMP4AtomList::MaxDepth - 1));
  ExpectLoadRaises<EMP4InvalidAtomStructure>(nested(TMP4AtomList::MaxDepth), L"MP4: atoms nested deeper than 64 levels");
  ExpectLoadRaises<EMP4InvalidAtomStructure>(nested(5000), L"MP4: atoms nested deeper than 64 levels");
}

namespace
{
// A read-only stream of ASize bytes, zero but for the regions given.
class TSparseStream : public TStream
{
public:
  TSparseStream(int64_t ASize, std::map<int64_t, TBytes> ARegions) : FSize(ASize), FRegions(std::move(ARegions)) {}
  int32_t Read(void* ABuffer, int32_t ACount) override
  {
    int32_t n = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(ACount, FSize - FPosition)));
    auto* out = static_cast<uint8_t*>(ABuffer);
    std::memset(out, 0, n);
    for (auto& [offset, bytes] : FRegions)
      for (size_t i = 0; i < bytes.size(); ++i)
        if (offset + static_cast<int64_t>(i) >= FPosition && offset + static_cast<int64_t>(i) < FPosition + n)
          out[offset + i - FPosition] = bytes[i];
    FPosition += n;
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t AOffset, TSeekOrigin AOrigin) override
  {
    FPosition = AOrigin == soBeginning ? AOffset : AOrigin == soCurrent ? FPosition + AOffset : FSize + AOffset;
    return FPosition;
  }
  int64_t Size() override { return FSize; }

private:
  int64_t FSize;
  int64_t FPosition = 0;
  std::map<int64_t, TBytes> FRegions;
};
}

// Files of 4 GiB and more: the space is 64-bit and a 64-bit "mdat" size is followed, so the
// "moov" behind the media is found.
TEST(MP4AtomTree, LargeFiles)
{
  const int64_t fileSize = 5LL << 30;
  TBytes moov = Atom("moov", Atom("mvhd", Zeros(4)));
  TBytes ftyp = Atom("ftyp", Str("M4A "));
  int64_t mdatStart = static_cast<int64_t>(ftyp.size());
  uint64_t mdatSize = static_cast<uint64_t>(fileSize - mdatStart - static_cast<int64_t>(moov.size()));
  auto* stream = New<TSparseStream>(fileSize, std::map<int64_t, TBytes>{{0, ftyp}, {mdatStart, BE32(1) + Str("mdat") + BE64(mdatSize)},
      {fileSize - static_cast<int64_t>(moov.size()), moov}});
  TFreeGuard streamGuard(stream);
  TMP4Container* root = New<TMP4Container>();
  TFreeGuard rootGuard(root);
  root->Load(stream);
  ASSERT_EQ(3, root->GetCount());
  EXPECT_EQ(mdatSize, root->GetAtom(1)->Size);
  EXPECT_EQ(idMoov, root->GetAtom(2)->ID);
  EXPECT_EQ(fileSize - static_cast<int64_t>(moov.size()), root->GetAtom(2)->Position);

  // A 64-bit size beyond the space: the media data runs to the end.
  root->Clear();
  TSparseStream* bad = New<TSparseStream>(1000, std::map<int64_t, TBytes>{{0, BE32(1) + Str("mdat") + BE64(5000)}});
  TFreeGuard badGuard(bad);
  root->Load(bad);
  ASSERT_EQ(1, root->GetCount());
  EXPECT_EQ(1000u, root->GetAtom(0)->Size);
}

// ---------------------------------------------------------------------------------------------
// Typed atoms

TEST(MP4AtomData, Values)
{
  struct TCase
  {
    uint32_t Type;
    TBytes Payload;
    int32_t Integer;
    const char* Text;
  };
  const TCase cases[] = {
      {21, {0, 0, 0, 5}, 0, "0"},
      {21, {0, 5}, 5, "5"},
      {21, {7}, 7, "7"},
      {0, {}, 0, "0"},
      {1, Str("42"), 42, "42"},
      {1, Str("x1"), 0, "x1"},
      {13, {1, 2}, 0, ""},
      // Only a text has a text value: digits in a picture or in another type are no number.
      {13, Str("42"), 0, ""},
      {2, Str("7"), 0, ""},
  };
  TMP4AtomData* data = New<TMP4AtomData>(MP4AtomID("data"), nullptr);
  TFreeGuard guard(data);
  for (const TCase& c : cases)
  {
    data->DataSetAs(c.Type, c.Payload.data(), static_cast<int32_t>(c.Payload.size()));
    EXPECT_EQ(c.Integer, data->DataGetAsInteger()) << c.Text;
    EXPECT_EQ(c.Text, U8(data->DataGetAsUnicodeString()));
  }
  data->Locale = 9;
  data->DataSetAsWord(0x1234);
  EXPECT_EQ(Atom("data", BE32(21) + BE32(0) + TBytes{0x12, 0x34}), Saved(data));
  data->DataSetAsByte(3);
  EXPECT_EQ(Atom("data", BE32(21) + BE32(0) + TBytes{3}), Saved(data));
  data->DataSetAsRaw("\x01\x02", 2);
  EXPECT_EQ(13u, data->DataType);
}

TEST(MP4AtomSTCO, AdjustOffsets)
{
  TTree tree(Atom("stco", BE32(0) + BE32(2) + BE32(1000) + BE32(2000)));
  auto* stco = static_cast<TMP4AtomSTCO*>(tree.Root->GetAtom(0));
  EXPECT_EQ(2, stco->AdjustOffsets(-40));
  EXPECT_EQ((std::vector<uint32_t>{960, 1960}), stco->Offsets);
  EXPECT_EQ(Atom("stco", BE32(0) + BE32(2) + BE32(960) + BE32(1960)), Saved(stco));
}

TEST(MP4AtomCHPL, ReadsAndWritesChapters)
{
  // Only the last byte of the count field is read.
  TTree empty(Atom("chpl", TBytes{1} + Zeros(4) + BE32(0x100)));
  EXPECT_EQ(0, static_cast<TMP4AtomCHPL*>(empty.Root->GetAtom(0))->GetCount());

  TTree tree(Atom("chpl", TBytes{1} + Zeros(4) + BE32(1) + BE64(12345678900ULL) + TBytes{3} + Str("\xC3\xA4x")));
  auto* chpl = static_cast<TMP4AtomCHPL*>(tree.Root->GetAtom(0));
  ASSERT_EQ(1, chpl->GetCount());
  EXPECT_NEAR(1234.568, chpl->GetTime(0), 0.001);
  EXPECT_EQ(U8(L"\u00E4x"), U8(chpl->GetName(0)));

  chpl->Clear();
  chpl->Add(L"One", 1.5);
  EXPECT_EQ(Atom("chpl", TBytes{1} + Zeros(4) + BE32(1) + BE64(15000000) + TBytes{3} + Str("One")), Saved(chpl));

  // A chapter running past its atom is refused.
  ExpectLoadRaises<EMP4InvalidAtomStructure>(
      Atom("chpl", TBytes{1} + Zeros(4) + BE32(2) + BE64(0) + TBytes{1} + Str("A")), L"MP4: atom chpl has a wrong size (0 < 9)");
}

// The count is one byte to readers: at most 255 chapters are written, so they survive a reload.
TEST(MP4AtomCHPL, WritesAtMost255Chapters)
{
  TMP4AtomCHPL* chpl = New<TMP4AtomCHPL>(MP4AtomID("chpl"), nullptr);
  TFreeGuard guard(chpl);
  for (int32_t i = 0; i < 256; ++i)
    chpl->Add(L"C", i);
  TBytes saved = Saved(chpl);
  EXPECT_EQ(8u + 9 + 255 * 10, saved.size());
  EXPECT_EQ(BE32(255), TBytes(saved.begin() + 13, saved.begin() + 17));
  TTree tree(saved);
  auto* loaded = static_cast<TMP4AtomCHPL*>(tree.Root->GetAtom(0));
  ASSERT_EQ(255, loaded->GetCount());
  EXPECT_EQ(254.0, loaded->GetTime(254));
}

// Titles are cut to 255 bytes after the last whole UTF-8 character.
TEST(MP4AtomCHPL, LongTitlesKeepWholeCharacters)
{
  TMP4AtomCHPL* chpl = New<TMP4AtomCHPL>(MP4AtomID("chpl"), nullptr);
  TFreeGuard guard(chpl);
  chpl->Add(String(300, L'a'), 0);
  chpl->Add(String(254, L'a') + L"\u00E4\u00E4", 0); // the first "ä" spans bytes 255 and 256
  chpl->Add(String(253, L'a') + L"\u00E4\u00E4", 0); // ends exactly at 255
  EXPECT_EQ(U8(String(255, L'a')), U8(chpl->GetName(0)));
  EXPECT_EQ(U8(String(254, L'a')), U8(chpl->GetName(1)));
  EXPECT_EQ(U8(String(253, L'a') + L"\u00E4"), U8(chpl->GetName(2)));
}

TEST(MP4AtomTree, AdjustPadding)
{
  // 900 bytes: moov (a nested 20-byte "free" and a 400-byte atom), a 20-byte "free", 452 more.
  TBytes tree900 = Atom("moov", Atom("free", Zeros(12)) + Atom("abcd", Zeros(392))) + Atom("free", Zeros(12)) + Atom("efgh", Zeros(444));
  ASSERT_EQ(900u, tree900.size());
  struct TCase
  {
    int64_t Space, MaxPadding;
    int32_t Result;
    int64_t AppendedFree; // -1: none
  };
  const TCase cases[] = {{1000, 102400, 0, 132}, {865, 102400, 5, -1}, {1000, 100, 32, 100}, {800, 102400, -60, -1}};
  for (const TCase& c : cases)
  {
    TTree tree(tree900);
    EXPECT_EQ(c.Result, tree.Root->AdjustPadding(c.Space, c.MaxPadding)) << c.Space;
    TMP4Atom* found;
    EXPECT_FALSE(tree.At({idMoov})->FindRecursive(idFree, found));
    TMP4Atom* last = tree.Root->GetAtom(tree.Root->GetCount() - 1);
    if (c.AppendedFree < 0)
      EXPECT_EQ(2, tree.Root->GetCount());
    else
    {
      ASSERT_TRUE(last->Is<TMP4AtomFree>());
      EXPECT_EQ(c.AppendedFree, static_cast<TMP4AtomFree*>(last)->FreeSize);
      EXPECT_EQ(c.Space - c.Result, static_cast<int64_t>(Saved(tree.Root).size()));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Tracks and sample index

namespace
{
TBytes BE16(uint16_t V)
{
  return {static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V)};
}

// Bits, most significant first, padded with zeros to whole bytes.
TBytes Bits(const std::string& ABits)
{
  TBytes r((ABits.size() + 7) / 8, 0);
  for (size_t i = 0; i < ABits.size(); ++i)
    if (ABits[i] == '1')
      r[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return r;
}

// AAC LC, 48 kHz stereo, then the SBR sync extension with its flag.
const std::string AacLcSbr = "00010" "0011" "0010" "000" "01010110111" "00101" "1";
const std::string AacLcNoSbr = "00010" "0011" "0010" "000" "01010110111" "00101" "0";
const std::string AacObjectType5 = "00101" "0011" "0010" "000" "01010110111" "00101" "1";

TBytes Esds(const TBytes& AConfig)
{
  TBytes decoderConfig = TBytes{0x40, 0x15, 0, 0, 0} + BE32(256000) + BE32(128000) + TBytes{5, static_cast<uint8_t>(AConfig.size())} + AConfig;
  TBytes es = TBytes{0, 1, 0} + TBytes{4, static_cast<uint8_t>(decoderConfig.size())} + decoderConfig;
  return Atom("esds", Zeros(4) + TBytes{3, 0x80, 0x80, 0x80, static_cast<uint8_t>(es.size())} + es);
}

TBytes AudioEntry(const char* ACode, const TBytes& AExtra)
{
  return Atom(ACode, Zeros(6) + BE16(1) + Zeros(8) + BE16(2) + BE16(16) + Zeros(4) + BE32(44100u << 16) + AExtra);
}

struct TTrackParts
{
  TBytes Entry = AudioEntry("mp4a", Esds(Bits(AacLcSbr)));
  TBytes Handler = Str("soun");
  TBytes SampleTables;
};

TBytes Trak(const TTrackParts& AParts)
{
  TBytes mdhd = TBytes{1, 0, 0, 0} + BE64(0) + BE64(0) + BE32(48000) + BE64(123456789012ULL) + Zeros(4);
  TBytes stbl = Atom("stsd", Zeros(4) + BE32(1) + AParts.Entry) + AParts.SampleTables;
  TBytes minf = Atom("dinf", Atom("dref", Zeros(4) + BE32(1) + Atom("url ", BE32(1)))) + Atom("stbl", stbl);
  TBytes mdia = Atom("mdhd", mdhd) + Atom("hdlr", Zeros(8) + AParts.Handler + Zeros(12)) + Atom("minf", minf);
  TBytes tkhd = TBytes{0, 0, 0, 0} + BE32(0) + BE32(0) + BE32(7) + Zeros(60);
  return Atom("trak", Atom("tkhd", tkhd) + Atom("tref", Atom("chap", BE32(3))) + Atom("mdia", mdia));
}

// Chunk runs (chunk 1, 10 per chunk) and (chunk 3, 5 per chunk); time runs 10 x 1024 and
// 5 x 512; sample n has n bytes; sync samples 1 and 11.
TBytes SampleTables(uint32_t AFixedSize = 0)
{
  TBytes sizes;
  for (uint32_t i = 1; i <= 30; ++i)
    sizes = sizes + BE32(i);
  return Atom("stss", Zeros(4) + BE32(2) + BE32(1) + BE32(11)) +
      Atom("stsc", Zeros(4) + BE32(2) + BE32(1) + BE32(10) + BE32(1) + BE32(3) + BE32(5) + BE32(1)) +
      Atom("stsz", Zeros(4) + BE32(AFixedSize) + (AFixedSize ? TBytes{} : BE32(30) + sizes)) +
      Atom("stts", Zeros(4) + BE32(2) + BE32(10) + BE32(1024) + BE32(5) + BE32(512)) +
      Atom("stco", Zeros(4) + BE32(4) + BE32(100) + BE32(200) + BE32(300) + BE32(3000000000u));
}

struct TTracks
{
  TTree Tree;
  TMP4Tracks* List;
  explicit TTracks(const TBytes& AData) : Tree(AData), List(Tree.Root->ReadTracks()) {}
  ~TTracks() { List->Free(); }
  TMP4Track* operator[](int32_t AIndex) const { return List->Items(AIndex); }
};
}

TEST(MP4Track, ReadsTheTrackDescription)
{
  TTrackParts text;
  text.Entry = Atom("tx3g", Zeros(8));
  text.Handler = Str("text");
  TTracks tracks(Atom("moov", Atom("mvhd", Zeros(4)) + Trak({}) + Trak(text) + Atom("trak")));
  ASSERT_EQ(3, tracks.List->Count());
  TMP4Track* audio = tracks[0];
  EXPECT_EQ(7u, audio->TrackID);
  EXPECT_EQ(3u, audio->ChapterTrackID);
  EXPECT_EQ(ttAudio, audio->TrackType);
  EXPECT_EQ(48000, audio->SampleRate);
  EXPECT_EQ(123456789012LL, audio->Duration);
  EXPECT_EQ(2, audio->Channels);
  EXPECT_EQ(16, audio->SampleSize);
  EXPECT_EQ(128000, audio->AverageBitrate);
  EXPECT_EQ(ttText, tracks[1]->TrackType);
  EXPECT_EQ("Timed Text stream", U8(tracks[1]->Codec));
  EXPECT_EQ(0, tracks[1]->Channels);
  // A "trak" without "mdia".
  EXPECT_EQ(ttUnknown, tracks[2]->TrackType);
  EXPECT_TRUE(tracks[2]->Codec.empty());

  TTree noMoov(Atom("ftyp", Str("M4A ")));
  TMP4Tracks* none = noMoov.Root->ReadTracks();
  EXPECT_EQ(0, none->Count());
  none->Free();
}

TEST(MP4Track, CodecNames)
{
  struct TCase
  {
    TBytes Entry;
    const char* Codec;
    bool SBR;
  };
  const TCase cases[] = {
      {AudioEntry("mp4a", Esds(Bits(AacLcSbr))), "MPEG-4 Audio (AAC LC SBR)", true},
      {AudioEntry("mp4a", Esds(Bits(AacLcNoSbr))), "MPEG-4 Audio (AAC LC)", false},
      {AudioEntry("mp4a", Esds(Bits(AacObjectType5))), "MPEG-4 Audio (AAC)", false},
      {AudioEntry("mp4a", {}), "MPEG-4 Audio (AAC)", false},
      {AudioEntry("fLaC", {}), "FLAC", false},
      {AudioEntry("Opus", {}), "Opus audio coding", false},
  };
  for (const TCase& c : cases)
  {
    TTrackParts parts;
    parts.Entry = c.Entry;
    TTracks tracks(Atom("moov", Trak(parts)));
    EXPECT_EQ(c.Codec, U8(tracks[0]->Codec));
    EXPECT_EQ(c.SBR, tracks[0]->IsSBR) << c.Codec;
  }
  EXPECT_EQ("AC-3 audio", U8(TMP4Codecs::GetDescription("ac-3")));
  EXPECT_EQ("RAW ", U8(TMP4Codecs::GetDescription("rAw ")));
}

TEST(MP4Track, DescriptorLengthsInEveryForm)
{
  // A descriptor's length takes one to four bytes of seven bits, all but the last with the top
  // bit set: writers use the shortest form or always four bytes.
  auto descriptor = [](uint8_t ATag, const TBytes& ABody, int32_t ALengthBytes) {
    TBytes length;
    for (int32_t i = ALengthBytes - 1; i >= 0; --i)
      length.push_back(static_cast<uint8_t>(((ABody.size() >> (7 * i)) & 0x7F) | (i > 0 ? 0x80 : 0)));
    return TBytes{ATag} + length + ABody;
  };
  for (int32_t bytes = 1; bytes <= 4; ++bytes)
  {
    SCOPED_TRACE(bytes);
    // A decoder configuration of 150 bytes (the extension data behind the SBR flag) needs two
    // bytes of length at least.
    TBytes config = Bits(AacLcSbr);
    config.resize(150, 0);
    const TBytes decoderConfig = TBytes{0x40, 0x15, 0, 0, 0} + BE32(256000) + BE32(96000) + descriptor(5, config, std::max(bytes, 2));
    const TBytes es = descriptor(3, TBytes{0, 1, 0} + descriptor(4, decoderConfig, std::max(bytes, 2)), std::max(bytes, 2));
    TTrackParts parts;
    parts.Entry = AudioEntry("mp4a", Atom("esds", Zeros(4) + es));
    TTracks tracks(Atom("moov", Trak(parts)));
    EXPECT_EQ(96000, tracks[0]->AverageBitrate);
    EXPECT_EQ("MPEG-4 Audio (AAC LC SBR)", U8(tracks[0]->Codec));
    // A short configuration in the one-byte form, as in the files of tests/WUZ/Files.
    const TBytes shortConfig = TBytes{0x40, 0x15, 0, 0, 0} + BE32(256000) + BE32(64000) + descriptor(5, Bits(AacLcNoSbr), bytes);
    TTrackParts small;
    small.Entry = AudioEntry("mp4a", Atom("esds", Zeros(4) + descriptor(3, TBytes{0, 1, 0} + descriptor(4, shortConfig, bytes), bytes)));
    TTracks smallTracks(Atom("moov", Trak(small)));
    EXPECT_EQ(64000, smallTracks[0]->AverageBitrate);
    EXPECT_EQ("MPEG-4 Audio (AAC LC)", U8(smallTracks[0]->Codec));
  }
  // Some writers put 0x80, 0x81 or 0xFE and one more filler byte before a one-byte length
  // ("FE FE FE 22"), which the standard form reads as a length far past the content.
  for (const uint8_t filler : {uint8_t(0x81), uint8_t(0xFE)})
  {
    SCOPED_TRACE(filler);
    auto descriptor = [filler](uint8_t ATag, const TBytes& ABody) {
      return TBytes{ATag, filler, filler, filler, static_cast<uint8_t>(ABody.size())} + ABody;
    };
    const TBytes decoderConfig = TBytes{0x40, 0x15, 0, 0, 0} + BE32(256000) + BE32(48000) + descriptor(5, Bits(AacLcSbr));
    TTrackParts parts;
    parts.Entry = AudioEntry("mp4a", Atom("esds", Zeros(4) + descriptor(3, TBytes{0, 1, 0} + descriptor(4, decoderConfig))));
    TTracks tracks(Atom("moov", Trak(parts)));
    EXPECT_EQ(48000, tracks[0]->AverageBitrate);
    EXPECT_EQ("MPEG-4 Audio (AAC LC SBR)", U8(tracks[0]->Codec));
  }
}

TEST(MP4Track, AlacConfiguration)
{
  auto alac = [](uint8_t AChannels, uint32_t ARate)
  {
    TBytes config = BE32(4096) + TBytes{0, 24, 40, 10, 14, AChannels} + BE16(255) + BE32(0) + BE32(0) + BE32(ARate);
    TTrackParts parts;
    parts.Entry = AudioEntry("alac", Atom("alac", Zeros(4) + config));
    return Atom("moov", Trak(parts));
  };
  TTracks full(alac(6, 96000));
  EXPECT_EQ("Apple lossless audio codec", U8(full[0]->Codec));
  EXPECT_EQ(24, full[0]->BitsPerSample);
  EXPECT_EQ(6, full[0]->Channels);
  EXPECT_EQ(96000, full[0]->SampleRate);
  // Zero rate and channels keep the media time scale and the sample entry's channels.
  TTracks zero(alac(0, 0));
  EXPECT_EQ(2, zero[0]->Channels);
  EXPECT_EQ(48000, zero[0]->SampleRate);
}

TEST(MP4Track, ChannelsComeFromTheDecoderConfiguration)
{
  // The sample entry says 2 channels in every case, as ffmpeg writes it for any AAC stream.
  struct TCase
  {
    const char* Name;
    std::string Config;
    int32_t Channels;
  } cases[] = {
      {"mono", "00010" "0011" "0001" "000", 1},
      {"stereo", "00010" "0011" "0010" "000", 2},
      {"5.1", "00010" "0011" "0110" "000", 6},
      {"7.1 (configuration 7)", "00010" "0011" "0111" "000", 8},
      {"6.1 (configuration 11)", "00010" "0011" "1011" "000", 7},
      {"a program configuration element", "00010" "0011" "0000" "000", 2},
      {"an explicit rate before the configuration", "00010" "1111" "000000001011101110000000" "0001" "000", 1},
      {"HE-AAC mono", "00101" "0011" "0001" "0011" "00010", 1},
      {"parametric stereo over one coded channel", "11101" "0011" "0001" "0011" "00010", 2},
  };
  for (const TCase& c : cases)
  {
    TTrackParts parts;
    parts.Entry = AudioEntry("mp4a", Esds(Bits(c.Config)));
    TTracks tracks(Atom("moov", Trak(parts)));
    EXPECT_EQ(c.Channels, tracks[0]->Channels) << c.Name;
  }
}

TEST(MP4Track, DamagedDescriptions)
{
  // A decoder configuration longer than the descriptor's atom.
  TTrackParts longConfig;
  longConfig.Entry = AudioEntry("mp4a", Atom("esds", Zeros(4) + TBytes{5, 100, 1, 2}));
  ExpectRaises<EMP4InvalidAtomStructure>([&] { TTracks tracks(Atom("moov", Trak(longConfig))); }, L"MP4: atom esds has a wrong size (2 < 100)");
  // A length whose bytes all carry the continuation bit stops after four of them.
  longConfig.Entry = AudioEntry("mp4a", Atom("esds", Zeros(4) + TBytes{5, 0x80, 0x80, 0x81, 0x80, 1, 2}));
  ExpectRaises<EMP4InvalidAtomStructure>([&] { TTracks tracks(Atom("moov", Trak(longConfig))); }, L"MP4: atom esds has a wrong size (2 < 128)");
  // A configuration shorter than its bits.
  TTrackParts shortConfig;
  shortConfig.Entry = AudioEntry("mp4a", Esds(TBytes{0x12}));
  ExpectRaises<EInvalidArgument>([&] { TTracks tracks(Atom("moov", Trak(shortConfig))); }, L"Bits index out of range");
  // An audio sample entry that ends before its channels and sample size.
  TTrackParts shortEntry;
  shortEntry.Entry = Atom("mp4a", Zeros(10));
  ExpectRaises<EReadError>([&] { TTracks tracks(Atom("moov", Trak(shortEntry))); }, L"Stream read error");

  // An atom of the wrong class on a track path.
  TTree tree(Atom("moov", Atom("trak")));
  auto* trak = static_cast<TMP4AtomList*>(tree.At({idMoov, MP4AtomID("trak")}));
  trak->Items->Add(New<TMP4AtomList>(MP4AtomID("tkhd"), trak));
  ExpectRaises<Exception>([&] { tree.Root->ReadTracks()->Free(); }, L"TMP4Track.GetAtom");
}

TEST(MP4TrackSeekTable, TimesAndSamples)
{
  TTrackParts parts;
  parts.SampleTables = SampleTables();
  TTracks tracks(Atom("moov", Trak(parts)));
  TMP4TrackSeekTable* table = New<TMP4TrackSeekTable>(tracks[0]);
  TFreeGuard guard(table);
  EXPECT_EQ(30, table->GetNumOfSamples());
  EXPECT_EQ(21u, table->ChunkRuns[1].FirstSample);
  EXPECT_EQ(5u, table->GetSampleId(5000, false));
  EXPECT_EQ(11u, table->GetSampleId(10500, false));
  EXPECT_EQ(16u, table->GetSampleId(20000, false));
  EXPECT_EQ(11u, table->GetSampleId(5000, true));
  int64_t start = 0, duration = 0;
  table->GetSampleTimes(12, start, duration);
  EXPECT_EQ(10752, start);
  EXPECT_EQ(512, duration);
  ExpectRaises<Exception>([&] { table->GetSampleTimes(16, start, duration); }, L"TMP4TrackSeekTable");
  ExpectRaises<Exception>([&] { table->GetNextSyncSample(12); }, L"TMP4TrackSeekTable");

  // Sample 23 lies in chunk index 2 after samples 21 and 22; chunk index 3 is unsigned. Listed
  // sizes are bytes: the track's 2 channels of 16 bits do not scale them (a fixed size they do).
  EXPECT_EQ(300 + 21 + 22, table->GetSamplePlacement(23));
  EXPECT_EQ(3000000000LL, table->GetSamplePlacement(26));
  EXPECT_EQ(100 + 1 + 2, table->GetSamplePlacement(3));
  ExpectRaises<Exception>([&] { table->GetSamplePlacement(0); }, L"TMP4TrackSeekTable");

  // Sample 3: 3 bytes at 103; the buffer grows only when too small.
  TBytes file(400);
  for (size_t i = 0; i < file.size(); ++i)
    file[i] = static_cast<uint8_t>(i);
  TMemoryStream* stream = JOVMemoryStream(file);
  TFreeGuard streamGuard(stream);
  void* buffer = nullptr;
  int32_t capacity = 0;
  table->ReadSample(stream, 3, buffer, capacity);
  EXPECT_EQ(3, capacity);
  EXPECT_EQ(0, std::memcmp(buffer, &file[103], 3));
  // Beyond the file: refused before anything is allocated.
  ExpectRaises<Exception>([&] { table->ReadSample(stream, 26, buffer, capacity); }, L"TMP4TrackSeekTable");
  EXPECT_EQ(3, capacity);
  std::free(buffer);
}

TEST(MP4TrackSeekTable, SixtyFourBitChunkOffsets)
{
  // The same runs with "co64" in place of "stco", the last chunk beyond 4 GiB.
  TBytes tables = SampleTables();
  tables.resize(tables.size() - (8 + 8 + 16));
  TTrackParts parts;
  parts.SampleTables = tables + Atom("co64", Zeros(4) + BE32(4) + BE64(100) + BE64(200) + BE64(300) + BE64(0x123456789ULL));
  TTracks tracks(Atom("moov", Trak(parts)));
  TMP4TrackSeekTable* table = New<TMP4TrackSeekTable>(tracks[0]);
  TFreeGuard guard(table);
  EXPECT_EQ(100 + 1 + 2, table->GetSamplePlacement(3));
  EXPECT_EQ(300 + 21 + 22, table->GetSamplePlacement(23));
  EXPECT_EQ(0x123456789LL, table->GetSamplePlacement(26));
  EXPECT_EQ(0x123456789LL, table->GetChunkOffset(3));
  ExpectRaises<Exception>([&] { table->GetChunkOffset(4); }, L"TMP4TrackSeekTable");

  // A count beyond the atom, and an atom too short for its count, are refused.
  for (const TBytes& co64 : {Atom("co64", Zeros(4) + BE32(5) + BE64(100) + BE64(200) + BE64(300) + BE64(400)), Atom("co64", Zeros(4))})
  {
    TTrackParts damaged;
    damaged.SampleTables = tables + co64;
    TTracks damagedTracks(Atom("moov", Trak(damaged)));
    TMP4TrackSeekTable* damagedTable = New<TMP4TrackSeekTable>(damagedTracks[0]);
    TFreeGuard damagedGuard(damagedTable);
    ExpectRaises<Exception>([&] { damagedTable->GetChunkOffset(4); }, L"TMP4TrackSeekTable");
  }
}

TEST(MP4TrackSeekTable, SizesAndEdges)
{
  // A fixed size counts units of channels x bits / 8.
  TTrackParts fixed;
  fixed.SampleTables = SampleTables(1);
  TTracks fixedTracks(Atom("moov", Trak(fixed)));
  TMP4TrackSeekTable* table = New<TMP4TrackSeekTable>(fixedTracks[0]);
  TFreeGuard guard(table);
  EXPECT_EQ(4u, table->GetSampleSize(5));
  EXPECT_EQ(0, table->GetNumOfSamples());
  EXPECT_EQ(300 + 4 + 4, table->GetSamplePlacement(23));

  // No time runs.
  TTracks bare(Atom("moov", Trak({})));
  TMP4TrackSeekTable* empty = New<TMP4TrackSeekTable>(bare[0]);
  TFreeGuard emptyGuard(empty);
  EXPECT_EQ(0u, empty->GetSampleId(1000, false));

  // Counts beyond their atom are refused before anything is allocated.
  for (const char* name : {"stss", "stsc", "stsz", "stts"})
  {
    TTrackParts damaged;
    damaged.SampleTables = Atom(name, Zeros(4) + (std::string(name) == "stsz" ? BE32(0) : TBytes{}) + BE32(0x7FFFFFFF) + Zeros(8));
    TTracks tracks(Atom("moov", Trak(damaged)));
    ExpectRaises<EReadError>([&] { New<TMP4TrackSeekTable>(tracks[0])->Free(); }, L"Stream read error");
  }
}

// ---------------------------------------------------------------------------------------------
// Files written by ffmpeg (tests/WUZ/Files/make-mp4-files.sh)

TEST(MP4FfmpegFiles, MoovSavesToItsOwnBytesAndTracksRead)
{
  struct TCase
  {
    const Char* Name;
    const char* Codec;
    int32_t Channels, BitsPerSample;
  };
  const TCase cases[] = {
      // ffmpeg signals the absence of SBR explicitly.
      {L"ffmpeg-aac-moov-last.m4a", "MPEG-4 Audio (AAC LC)", 2, 0},
      {L"ffmpeg-aac-moov-first.m4a", "MPEG-4 Audio (AAC LC)", 2, 0},
      {L"ffmpeg-alac-moov-last.m4a", "Apple lossless audio codec", 1, 16},
      {L"ffmpeg-alac-moov-first.m4a", "Apple lossless audio codec", 1, 16},
      // Its sample entry says 2 channels.
      {L"ffmpeg-aac-mono.m4a", "MPEG-4 Audio (AAC LC)", 1, 0},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(U8(c.Name));
    TBytes file = TFileTestFolder::ReadFile(SourceFile(String(L"tests\\WUZ\\Files\\") + c.Name));
    ASSERT_FALSE(file.empty());
    TTracks tracks(file);
    TMP4Atom* moov = tracks.Tree.At({idMoov});
    ASSERT_NE(nullptr, moov);
    uint64_t size = moov->Size;
    TBytes original(file.begin() + moov->Position, file.begin() + moov->Position + static_cast<int64_t>(size));
    EXPECT_EQ(original, Saved(moov));

    ASSERT_EQ(1, tracks.List->Count());
    TMP4Track* track = tracks[0];
    EXPECT_EQ(ttAudio, track->TrackType);
    EXPECT_EQ(c.Codec, U8(track->Codec));
    EXPECT_FALSE(track->IsSBR);
    EXPECT_EQ(c.Channels, track->Channels);
    EXPECT_EQ(c.BitsPerSample, track->BitsPerSample);
    EXPECT_EQ(44100, track->SampleRate);

    // The first sample starts the media data.
    TMP4Atom* mdat;
    ASSERT_TRUE(tracks.Tree.Root->Find(MP4AtomID("mdat"), mdat));
    TMP4TrackSeekTable* table = New<TMP4TrackSeekTable>(track);
    TFreeGuard guard(table);
    EXPECT_EQ(mdat->Position + 8, table->GetSamplePlacement(1));
    EXPECT_GT(table->GetNumOfSamples(), 0);
  }
}
