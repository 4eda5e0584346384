/*
 * Exercises a set of skin pictures kept per DPI: lookup and order by DPI, the stream form, the
 * cache of recoloured items, and items shared between sets by reference count. Each test builds
 * its sets, fills them with one-colour pictures through the helpers, and compares counts, item
 * pointers and pixels. Equal pointers stand for sharing or a cache hit, while Equals compares
 * content. One test switches a global packing flag and sets it back to true for the tests that
 * follow.
 */
#include "TestUtils.h"
#include "VYR.Graphics.SkinImageSet.h"
#include "VYR.Utils.Stream.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using TByteVector = std::vector<uint8_t>;

// A set freed on leave.
struct TSetScope
{
  // Freed by the destructor, so the set also goes away when a failed ASSERT returns from a test
  // early. The struct must not be copied, because both copies would free the same set.
  TVYRSkinImageSet* S = New<TVYRSkinImageSet>();
  ~TSetScope() { S->Free(); }
  TVYRSkinImageSet* operator->() const { return S; }
};

TByteVector BytesOf(TStream* AStream)
{
  TByteVector result(size_t(AStream->Size()));
  AStream->SetPosition(0);
  // An empty vector may hand out a null pointer, so the read is left out for an empty stream.
  if (!result.empty())
    AStream->ReadBuffer(result.data(), int64_t(result.size()));
  return result;
}

int32_t CountOf(const TByteVector& ABytes, const char* AText)
{
  std::string all(ABytes.begin(), ABytes.end());
  int32_t count = 0;
  // The search goes on one byte after each hit, so overlapping hits count too: "AA" is found twice
  // in "AAA". The string is built from a range, so zero bytes in the data do not end it.
  for (size_t at = all.find(AText); at != std::string::npos; at = all.find(AText, at + 1))
    ++count;
  return count;
}

// Loads a picture of one colour into the item.
void Fill(TVYRSkinImage* AImage, int32_t AWidth, int32_t AHeight, const TVYRPixel32& AColor)
{
  // The width is widened to size_t before the multiplication, so the product is not computed in 32
  // bits.
  std::vector<TVYRPixel32> pixels(size_t(AWidth) * AHeight, AColor);
  AImage->LoadFromBits(pixels.data(), AWidth, AHeight);
}

// A set with items at the DPIs, each of its own size.
void AddItems(TVYRSkinImageSet* ASet, std::initializer_list<int32_t> ADPIs)
{
  for (int32_t dpi : ADPIs)
  {
    // A new set already has a 96-DPI item and Add raises for a DPI that is present, so an existing
    // item is looked up and refilled instead.
    TVYRSkinImageSetItem* item = ASet->Find(dpi) ? ASet->Find(dpi) : ASet->Add(dpi);
    // The width tells the items apart: 96 gives 4 pixels, 120 gives 5, 144 gives 6 and 192 gives
    // 8.
    Fill(item, dpi / 24, 2, TVYRPixel32::Create(255, uint8_t(dpi), 2, 3));
  }
}
} // namespace

TEST(SkinImageSet, ANewSetHasOneEmptyItem)
{
  TSetScope set;
  ASSERT_EQ(1, set->Count());
  EXPECT_EQ(96, set->Items(0)->DPI());
  EXPECT_TRUE(set->Items(0)->Empty());
  EXPECT_TRUE(set->IsEmpty());
  EXPECT_EQ(1, set->Items(0)->ReferenceCount());
  // A set keeps at least one item, so deleting the only one raises.
  ExpectRaises<EInvalidOperation>([&] { set->Delete(0); }, L"You cannot delete the last image");
}

TEST(SkinImageSet, ItemsForATargetDPI)
{
  TSetScope set;
  // Added out of order on purpose of the check below, which expects the items sorted by rising
  // DPI.
  AddItems(set.S, {192, 120, 96, 144});
  ASSERT_EQ(4, set->Count());
  const int32_t order[] = {96, 120, 144, 192};
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(order[i], set->Items(i)->DPI());
  // Get picks the largest DPI that does not exceed the target, so 168 gives 144 and 143 gives 120.
  // A target below them all, such as 72, gets the smallest.
  const std::pair<int32_t, int32_t> cases[] = {{168, 144}, {96, 96}, {72, 96}, {480, 192}, {143, 120}, {144, 144}};
  for (const auto& [target, expected] : cases)
    EXPECT_EQ(expected, set->Get(target)->DPI()) << target;
  EXPECT_FALSE(set->IsEmpty());

  ExpectRaises<Exception>([&] { set->Add(144); }, L"Image for 144 dpi is already exists.");
  TFreeGuard<TVYRBitmap> bitmap(New<TVYRBitmap>(2, 2));
  ExpectRaises<Exception>([&] { set->Add(bitmap.Get(), 500); }, L"The 500 dpi is not valid.");
  ExpectRaises<Exception>([&] { set->Add(95); }, L"The 95 dpi is not valid.");

  // An item of a DPI the set has replaces that one.
  TVYRSkinImageSetItem* item = New<TVYRSkinImageSetItem>(120);
  set->Add(item);
  EXPECT_EQ(4, set->Count());
  EXPECT_EQ(item, set->Items(1));
  // Added again, an item the set lists stays listed once, with the set's one reference.
  set->Add(item);
  EXPECT_EQ(4, set->Count());
  EXPECT_EQ(item, set->Items(1));
  EXPECT_EQ(1, item->ReferenceCount());
  // Index 1 is the 120-DPI item. With it gone, a target of 130 falls back to 96. The set held its
  // one reference, so the item is not to be used from here on.
  set->Delete(1);
  EXPECT_EQ(144, set->Get(150)->DPI());
  EXPECT_EQ(96, set->Get(130)->DPI());
}

TEST(SkinImageSet, APictureAddedFromAStreamTakesTheDPIAskedFor)
{
  // The picture of a set's stream carries its own DPI ("XDPI": 96 here).
  TSetScope source;
  Fill(source->Items(0), 3, 2, TVYRPixel32::Create(255, 1, 2, 3));
  TFreeGuard<TVYRMemoryStream> stream(New<TVYRMemoryStream>());
  source->SaveToStream(stream.Get());
  TSetScope set;
  Fill(set->Items(0), 5, 5, TVYRPixel32::Create(255, 4, 5, 6));
  stream->SetPosition(0);
  TVYRSkinImageSetItem* item = set->Add(stream.Get(), 144);
  EXPECT_EQ(144, item->DPI());
  // Had the DPI in the stream won, the new picture would have replaced the 96-DPI item and the
  // count would still be 1.
  ASSERT_EQ(2, set->Count());
  EXPECT_EQ(5, set->Items(0)->Width()) << "the 96-DPI picture stays";
  EXPECT_EQ(item, set->Items(1));
  EXPECT_EQ(3, item->Width());
}

TEST(SkinImageSet, ItemText)
{
  TSetScope set;
  TVYRSkinImageSetItem* item = set->Add(120);
  Fill(item, 20, 20, TVYRPixel32::Create(255, 1, 2, 3));
  // The percentage is the DPI relative to 96: 120 * 100 / 96 = 125.
  EXPECT_EQ("125% / 120 dpi - 20x20", StringToUTF8(item->ToString()));
  EXPECT_EQ("100% / 96 dpi - 0x0", StringToUTF8(set->Items(0)->ToString()));
}

TEST(SkinImageSet, StreamForm)
{
  TSetScope one;
  Fill(one->Items(0), 2, 2, TVYRPixel32::Create(255, 1, 2, 3));
  TFreeGuard<TVYRMemoryStream> single(New<TVYRMemoryStream>());
  one->SaveToStream(single.Get());
  TByteVector bytes = BytesOf(single.Get());
  EXPECT_EQ(0, CountOf(bytes, "NEXT"));
  // One picture of a set: 148 bytes and "XDPI".
  EXPECT_EQ(158u, bytes.size());
  // The tag fills bytes 148 to 151, which leaves six bytes up to the total of 158; the DPI's low
  // byte is at 156, the first of the last two.
  EXPECT_EQ(5, bytes[12]);
  EXPECT_EQ("XDPI", std::string(bytes.begin() + 148, bytes.begin() + 152));
  EXPECT_EQ(2, bytes[152]);
  EXPECT_EQ(96, bytes[156]);

  TSetScope three;
  AddItems(three.S, {96, 144, 192});
  three->Items(1)->SetMargins(TRect(1, 0, 1, 0));
  TFreeGuard<TVYRMemoryStream> stream(New<TVYRMemoryStream>());
  three->SaveToStream(stream.Get());
  const int64_t setSize = stream->Size();
  // The mark stands between pictures, so three items have two of them and a single item has none.
  EXPECT_EQ(2, CountOf(BytesOf(stream.Get()), "NEXT"));

  TSetScope loaded;
  // A stream that goes on with anything else stops right after the last picture.
  TFreeGuard<TVYRMemoryStream> other(New<TVYRMemoryStream>());
  three->SaveToStream(other.Get());
  other->WriteBuffer("abcdefgh", 8);
  other->SetPosition(0);
  loaded->LoadFromStream(other.Get());
  // The eight extra bytes are still unread, so a caller can go on reading its own data from this
  // position.
  EXPECT_EQ(setSize, other->Position());
  ASSERT_EQ(3, loaded->Count());
  const int32_t dpis[] = {96, 144, 192};
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(dpis[i], loaded->Items(i)->DPI());
  for (int32_t i = 0; i < 3; ++i)
    three->Items(i)->CheckBitsState(loaded->Items(i)->BitsState());
  EXPECT_TRUE(loaded->Equals(three.S));
}

TEST(SkinImageSet, RecolouredItemsAreCachedUntilAPictureChanges)
{
  TSetScope set;
  Fill(set->Items(0), 2, 2, TVYRPixel32::Create(255, 128, 128, 128));
  TVYRSkinImageSetItem* plain = set->Items(0);
  // With no colour, the default colour or the default schema there is nothing to recolour: the
  // set's own item comes back and no cache entry is made.
  EXPECT_EQ(plain, set->Get(96, TAlphaColorConstants::None, cmTint));
  EXPECT_EQ(plain, set->Get(96, TAlphaColorConstants::Default, cmTint));
  EXPECT_EQ(plain, set->Get(96, TVYRColorSchema::Default()));

  TVYRSkinImageSetItem* red = set->Get(96, 0xFFFF0000u, cmTint);
  ASSERT_NE(plain, red);
  EXPECT_EQ(red, set->Get(96, 0xFFFF0000u, cmTint));
  EXPECT_EQ(red, set->Get(120, 0xFFFF0000u, cmTint)); // made for the item the DPI picks
  EXPECT_NE(red, set->Get(96, 0xFFFF0000u, cmColor));
  // One entry for cmTint and one for cmColor; the lookups that repeated the tint, including the
  // one for 120 DPI, added none.
  EXPECT_EQ(2, set->TintedItems()->Count());
  TVYRPixel32 p;
  ASSERT_TRUE(red->GetPixel(0, 0, p));
  EXPECT_EQ(TVYRPixel32::Create(255, 255, 0, 0), p);
  // The source is untouched.
  ASSERT_TRUE(plain->GetPixel(0, 0, p));
  EXPECT_EQ(TVYRPixel32::Create(255, 128, 128, 128), p);

  // A holder keeps its recoloured item after the cache lets it go.
  red->ReferenceAdd();
  set->Items(0)->SetMargins(TRect(1, 1, 1, 1));
  // A change of margins alone is enough to empty the cache, although no pixel changed.
  EXPECT_EQ(0, set->TintedItems()->Count());
  EXPECT_EQ(nullptr, static_cast<TVYRSkinImageSetTintedItem*>(red)->Owner());
  TVYRSkinImageSetItem* again = set->Get(96, 0xFFFF0000u, cmTint);
  // The reference taken above keeps the first red item alive, so its address cannot be reused and
  // the comparison of pointers means something.
  EXPECT_NE(red, again);
  red->ReferenceRemove();

  TVYRSkinImageSetItem* hue = set->Get(96, TVYRColorSchema::Create(85, 100));
  EXPECT_EQ(cmHue, static_cast<TVYRSkinImageSetTintedItem*>(hue)->Mode());
}

TEST(SkinImageSet, ItemsHeldOnlyByTheirSetArePacked)
{
  TSetScope set;
  TVYRSkinImageSetItem* item = set->Items(0);
  Fill(item, 16, 16, TVYRPixel32::Create(255, 1, 2, 3));
  item->ReferenceAdd();
  EXPECT_EQ(2, item->ReferenceCount());
  // Dropping from two references to one leaves the set as the sole holder, and that is the moment
  // the item is packed.
  item->ReferenceRemove();
  EXPECT_TRUE(item->IsPacked());

  vySkinImageSetDormantUnusedImages = false;
  // The item is still packed from the step above; without unpacking it first, the last check could
  // not tell whether the flag had any effect.
  item->CheckUnpacked();
  item->ReferenceAdd();
  item->ReferenceRemove();
  vySkinImageSetDormantUnusedImages = true;
  EXPECT_FALSE(item->IsPacked());
}

TEST(SkinImageSet, SharedItemsStayWithTheirOtherHolders)
{
  TSetScope a;
  AddItems(a.S, {96, 144});
  TFreeGuard<TVYRSkinImageSet> b(a->Clone());
  EXPECT_EQ(a->Items(0), b->Items(0));
  // One reference for each set: a clone shares the items and copies no picture.
  EXPECT_EQ(2, a->Items(0)->ReferenceCount());
  EXPECT_TRUE(a->Equals(b.Get()));

  // Clearing one set leaves the other's pictures alone.
  a->Clear();
  EXPECT_TRUE(a->IsEmpty());
  EXPECT_EQ(2, b->Count());
  EXPECT_FALSE(b->Items(0)->Empty());
  EXPECT_EQ(1, b->Items(0)->ReferenceCount());

  // Assigning a set shares its items; MakeUnique copies the shared ones.
  a->Assign(b.Get());
  EXPECT_EQ(b->Items(1), a->Items(1));
  a->MakeUnique();
  EXPECT_NE(b->Items(1), a->Items(1));
  EXPECT_TRUE(a->Items(1)->Equals(b->Items(1)));
  // The set that was made unique gave up its references, so the other set is again the sole
  // holder.
  EXPECT_EQ(1, b->Items(1)->ReferenceCount());

  // Assigning a picture: one item with that picture.
  TFreeGuard<TVYRSkinImage> picture(New<TVYRSkinImage>());
  Fill(picture.Get(), 3, 3, TVYRPixel32::Create(255, 9, 9, 9));
  a->Assign(picture.Get());
  ASSERT_EQ(1, a->Count());
  EXPECT_EQ(3, a->Items(0)->Width());
  EXPECT_EQ(2, b->Count());
}

TEST(SkinImageSet, ImportsReplaceTheItemsAndAFailedOneLeavesAnEmptyItem)
{
  TSetScope set;
  AddItems(set.S, {96, 120});
  int32_t changes = 0;
  TFreeGuard<TVYRSkinImageSet> watched(New<TVYRSkinImageSet>([&](TObject*) { ++changes; }));
  TFreeGuard<TVYRBitmap> bitmap(New<TVYRBitmap>(4, 3, pf24bit));
  watched->ImportFromImage(bitmap.Get(), 144);
  // An import replaces the items but reports a single change.
  EXPECT_EQ(1, changes);
  ASSERT_EQ(1, watched->Count());
  EXPECT_EQ(144, watched->Items(0)->DPI());
  EXPECT_EQ(4, watched->Items(0)->Width());

  EXPECT_THROW(set->ImportFromImage(bitmap.Get(), 500), Exception);
  // The two earlier items are gone although the import failed; the set is back to one empty item.
  ASSERT_EQ(1, set->Count());
  EXPECT_TRUE(set->IsEmpty());

  TFreeGuard<TVYRMemoryStream> garbage(New<TVYRMemoryStream>());
  garbage->WriteBuffer("not a picture at all", 20);
  garbage->SetPosition(0);
  // Gives the set a picture again, so that being empty afterwards is the work of the failed
  // import.
  AddItems(set.S, {120});
  EXPECT_THROW(set->ImportFromImageStream(garbage.Get(), 120), Exception);
  EXPECT_TRUE(set->IsEmpty());
}
