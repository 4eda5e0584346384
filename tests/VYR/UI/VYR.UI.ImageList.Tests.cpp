/*
 * Checks that image lists survive streaming, scale with the DPI, draw correctly and are swapped
 * for variants that suit a DPI and a dark mode. The streaming tests cut the packed block out of a
 * real component stream, damage copies of it and read them into a list that already holds one
 * image, so the count afterwards tells success from refusal. Pixels are compared through strips
 * whose colours encode image, row and column. The small holder classes publish list properties,
 * directly or in a sub-object, for the replacer to find. Forms own the lists, so the holders keep
 * plain pointers.
 */
#include "TestUtils.h"
#include "TestWindow.h"
#include "System.Classes.Filer.h"
#include "System.Streams.h"
#include "VYR.Graphics.h"
#include "VYR.UI.ImageList.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// Opens the reading and writing of the raw data, so tests can feed a list bytes of their own and
// see what it writes outside a component stream.
class TProbeVYRImageList : public TVYRImageList
{
  VYR_CLASS(TProbeVYRImageList, TVYRImageList)
public:
  using TVYRImageList::TVYRImageList;
  using TVYRImageList::ReadData;
  using TVYRImageList::WriteData;
};
VYR_IMPLEMENT_CLASS_F(TProbeVYRImageList, TVYRImageList, &ComponentFactory<TProbeVYRImageList>)

// A component with an image list property, as controls have.
class TImageHolder : public TComponent
{
  VYR_CLASS(TImageHolder, TComponent)
public:
  using TComponent::TComponent;
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* AValue) { FImages = AValue; }

  // The replacer knows nothing of this class and reaches the list through the published property.
  VYR_PUBLISHED_INLINE_BEGIN(TImageHolder)
    VYR_PROPERTY(Images),
  VYR_PUBLISHED_INLINE_END

private:
  // Not owned: the lists in these tests belong to the form, and the holder frees nothing.
  TCustomImageList* FImages = nullptr;
};
VYR_IMPLEMENT_CLASS_F(TImageHolder, TComponent, &ComponentFactory<TImageHolder>)

// Image lists inside a persistent sub-object, as in a control's style; the derived options add
// a list the declared type does not have.
class TImageOptions : public TPersistent
{
  VYR_CLASS(TImageOptions, TPersistent)
public:
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* AValue) { FImages = AValue; }

  VYR_PUBLISHED_INLINE_BEGIN(TImageOptions)
    VYR_PROPERTY(Images),
  VYR_PUBLISHED_INLINE_END

private:
  TCustomImageList* FImages = nullptr;
};
VYR_IMPLEMENT_CLASS(TImageOptions, TPersistent)

class TMoreImageOptions : public TImageOptions
{
  VYR_CLASS(TMoreImageOptions, TImageOptions)
public:
  TCustomImageList* HotImages() const { return FHotImages; }
  void SetHotImages(TCustomImageList* AValue) { FHotImages = AValue; }

  // Code that goes by the declared type TImageOptions would miss this property. It is found
  // through the object's own class.
  VYR_PUBLISHED_INLINE_BEGIN(TMoreImageOptions)
    VYR_PROPERTY(HotImages),
  VYR_PUBLISHED_INLINE_END

private:
  TCustomImageList* FHotImages = nullptr;
};
VYR_IMPLEMENT_CLASS(TMoreImageOptions, TImageOptions)

class TNestedImageHolder : public TComponent
{
  VYR_CLASS(TNestedImageHolder, TComponent)
public:
  // AMore chooses the class of the options object, while the property goes on declaring
  // TImageOptions. This gap between the declared and the real class is what the replacer test
  // needs.
  explicit TNestedImageHolder(TComponent* AOwner, bool AMore = false)
      : TComponent(AOwner), FOptions(AMore ? New<TMoreImageOptions>() : New<TImageOptions>())
  {
  }
  // The holder owns its options, unlike the lists they point to.
  ~TNestedImageHolder() override { FOptions->Free(); }
  TImageOptions* Options() const { return FOptions; }
  // Assigning copies the contents and keeps the holder's own object, so the caller still owns the
  // one passed in.
  void SetOptions(TImageOptions* AValue) { FOptions->Assign(AValue); }

  VYR_PUBLISHED_INLINE_BEGIN(TNestedImageHolder)
    VYR_PROPERTY(Options),
  VYR_PUBLISHED_INLINE_END

private:
  TImageOptions* FOptions;
};
VYR_IMPLEMENT_CLASS(TNestedImageHolder, TComponent)

// A 32-bit opaque strip of ACount 16 x 16 images, each in its own colour with a gradient.
TBitmap* NewStrip(int32_t ACount)
{
  TBitmap* bitmap = New<TBitmap>();
  // The format is set before the rows are written, because the loop treats a row as 32-bit pixels.
  bitmap->SetPixelFormat(pf32bit);
  bitmap->SetSize(16 * ACount, 16);
  for (int32_t y = 0; y < 16; ++y)
  {
    // The pixel at x = 20, y = 2 belongs to image 1 in column 4: red 70, green 2 x 15 = 30, blue 4
    // x 15 = 60, so 0xFF461E3C. Green and blue reach at most 225 and cannot spill into the next
    // channel.
    auto* row = static_cast<uint32_t*>(bitmap->ScanLine(y));
    for (int32_t x = 0; x < 16 * ACount; ++x)
      row[x] = 0xFF000000u | uint32_t((x / 16) * 70 % 256) << 16 | uint32_t(y * 15) << 8 | uint32_t(x % 16 * 15);
  }
  // The caller frees the bitmap.
  return bitmap;
}

// The pixels the item leaves on a cleared surface.
std::vector<uint32_t> ItemPixels(TCustomImageList* AList, int32_t AIndex, bool AEnabled = true)
{
  // The image comes as a new surface that the caller has to free, so its pixels are copied out
  // before the guard does that.
  TFreeGuard<TVYRDib> dib(vyGetImage(AList, AIndex, AEnabled));
  std::vector<uint32_t> result(static_cast<size_t>(dib->ColorCount()));
  // 4 bytes for each 32-bit pixel.
  std::memcpy(result.data(), dib->Colors(), result.size() * 4);
  return result;
}

std::vector<uint8_t> Bytes(TMemoryStream* AStream)
{
  // Takes the whole stream from its start, wherever its position stands, so callers need not
  // rewind first.
  std::vector<uint8_t> result(static_cast<size_t>(AStream->Size()));
  std::memcpy(result.data(), AStream->Memory(), result.size());
  return result;
}

std::string Text(const TSize& S)
{
  return std::to_string(S.cx) + " x " + std::to_string(S.cy);
}

uint32_t LE32(const uint8_t* P)
{
  // Putting the value together byte by byte works at any alignment and byte order. The bytes 20,
  // 0, 0, 0 give 20.
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

void PutLE32(std::vector<uint8_t>& AData, size_t AOffset, uint32_t AValue)
{
  // Overwrites four bytes in place, lowest first, so the vector must already reach to AOffset + 4.
  for (int i = 0; i < 4; ++i)
    AData[AOffset + i] = uint8_t(AValue >> (8 * i));
}

// The "LICZ" block a list of three images writes into a form stream.
std::vector<uint8_t> PackedBlock()
{
  TFreeGuard<TVYRImageList> list(New<TVYRImageList>(nullptr));
  TFreeGuard<TBitmap> strip(NewStrip(3));
  list->AddBitmap(strip.Get());
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  WriteComponentToStream(stream.Get(), list.Get());
  const std::vector<uint8_t> all = Bytes(stream.Get());
  static const uint8_t tag[4] = {'L', 'I', 'C', 'Z'};
  // The block sits somewhere behind the component's name and other properties, so it is found by
  // its tag and not at a fixed offset.
  auto it = std::search(all.begin(), all.end(), tag, tag + 4);
  // Without the tag or a full header of 12 bytes the result is empty, and the callers' size checks
  // report it.
  if (it == all.end() || all.end() - it < 12)
    return {};
  const size_t start = size_t(it - all.begin());
  // The header is the tag, the unpacked length at offset 4 and the packed length at offset 8. The
  // zlib data starts at 12, so the block is 12 bytes plus the packed length.
  const uint32_t packed = LE32(all.data() + start + 8);
  return std::vector<uint8_t>(all.begin() + start, all.begin() + start + 12 + packed);
}

// Reads the bytes into a list of one image; the list's image count afterwards.
int32_t CountAfterReading(const std::vector<uint8_t>& AData)
{
  // The list starts with one image. A count of 1 afterwards means the data was refused and the
  // list kept, while a good block of three images replaces it and gives 3.
  TFreeGuard<TProbeVYRImageList> list(New<TProbeVYRImageList>(nullptr));
  TFreeGuard<TBitmap> strip(NewStrip(1));
  list->AddBitmap(strip.Get());
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  if (!AData.empty())
    stream->WriteBuffer(AData.data(), static_cast<int32_t>(AData.size()));
  // Writing left the position at the end, where ReadData would find nothing.
  stream->SetPosition(0);
  list->ReadData(stream.Get());
  return list->Count();
}
} // namespace

TEST(VYRImageListData, FormStreamsCarryThePackedImagesAndReadThemBack)
{
  const std::vector<uint8_t> block = PackedBlock();
  // 14 is the header of 12 plus the two zlib bytes looked at next.
  ASSERT_GE(block.size(), 14u) << "no LICZ block in the form stream";
  EXPECT_EQ(0x78, block[12]);
  EXPECT_EQ(0xDA, block[13]) << "zlib at the best compression level";
  const uint32_t unpacked = LE32(block.data() + 4);
  EXPECT_GT(unpacked, LE32(block.data() + 8));

  TFreeGuard<TProbeVYRImageList> source(New<TProbeVYRImageList>(nullptr));
  TFreeGuard<TBitmap> strip(NewStrip(3));
  EXPECT_EQ(2, source->AddBitmap(strip.Get())) << "the index of the last image added";
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  WriteComponentToStream(stream.Get(), source.Get());
  // Reading starts at the current position, so the stream is rewound after the writing.
  stream->SetPosition(0);
  TFreeGuard<TVYRImageList> copy(New<TVYRImageList>(nullptr));
  ReadComponentFromStream(stream.Get(), copy.Get());
  ASSERT_EQ(3, copy->Count());
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(ItemPixels(source.Get(), i), ItemPixels(copy.Get(), i)) << "image " << i;

  // The class library's own data, without the tag, is read as it is.
  TFreeGuard<TMemoryStream> plain(New<TMemoryStream>());
  // Calling WriteData directly, with no component being streamed, gives the data without the tag.
  source->WriteData(plain.Get());
  ASSERT_NE(0, std::memcmp(plain->Memory(), "LICZ", 4)) << "outside a form stream the data stays unpacked";
  EXPECT_EQ(3, CountAfterReading(Bytes(plain.Get())));

  TFreeGuard<TProbeVYRImageList> foreign(New<TProbeVYRImageList>(nullptr));
  TFreeGuard<TMemoryStream> lial(New<TMemoryStream>());
  // This foreign format is known by its tag and refused with an exception, whereas damaged packed
  // data is dropped quietly, as the next test shows.
  lial->WriteBuffer("LIaL\0\0\0\0", 8);
  lial->SetPosition(0);
  ExpectRaises<EInvalidGraphic>([&] { foreign->ReadData(lial.Get()); }, L"LCL-ImageLists are not supported.");
}

TEST(VYRImageListData, DamagedPackedDataLeavesTheListAsItWas)
{
  const std::vector<uint8_t> block = PackedBlock();
  // The case below takes bytes 12 to 32 of the block, which must exist.
  ASSERT_GE(block.size(), 40u);
  // The undamaged block is read first, so the counts of 1 that follow come from the damage and not
  // from the way the bytes are fed in.
  EXPECT_EQ(3, CountAfterReading(block));

  // An unpacked length the packed bytes cannot give: nothing is allocated for it.
  std::vector<uint8_t> huge = {'L', 'I', 'C', 'Z', 0, 0, 0, 0, 20, 0, 0, 0};
  // The packed length of 20 in the header matches the 20 bytes appended next, which leaves the
  // unpacked length of 4 GB less one byte as the one thing wrong.
  PutLE32(huge, 4, 0xFFFFFFFF);
  huge.insert(huge.end(), block.begin() + 12, block.begin() + 32);
  EXPECT_EQ(1, CountAfterReading(huge));

  // Cut blocks: the lengths promise more than there is, or the zlib stream stops early.
  std::vector<uint8_t> cut(block.begin(), block.begin() + 12 + (block.size() - 12) / 2);
  // The header still gives the full packed length, but half of those bytes are missing.
  EXPECT_EQ(1, CountAfterReading(cut));
  // Now the length agrees with the bytes present, so the reader gets as far as unpacking and has
  // to notice that the zlib stream ends early.
  PutLE32(cut, 8, static_cast<uint32_t>(cut.size() - 12));
  EXPECT_EQ(1, CountAfterReading(cut));

  // A longer unpacked length than the stream holds is a short result.
  std::vector<uint8_t> longer = block;
  // The packed bytes are intact and unpack without an error. They yield 100 bytes fewer than the
  // header says, and that alone must be enough to refuse them.
  PutLE32(longer, 4, LE32(block.data() + 4) + 100);
  EXPECT_EQ(1, CountAfterReading(longer));

  // Random bytes behind the tag, with lengths that fit.
  std::mt19937 random(54);
  for (int round = 0; round < 50; ++round)
  {
    std::vector<uint8_t> noise = {'L', 'I', 'C', 'Z', 0, 0, 0, 0, 0, 0, 0, 0};
    const uint32_t size = 1 + random() % 200;
    PutLE32(noise, 4, 1 + random() % (size * 10));
    PutLE32(noise, 8, size);
    for (uint32_t i = 0; i < size; ++i)
      noise.push_back(static_cast<uint8_t>(random()));
    if (round % 2 == 0)
    {
      noise[12] = 0x78;
      noise[13] = 0xDA;
    }
    EXPECT_EQ(1, CountAfterReading(noise)) << "round " << round;
  }
  // Three bytes are too short even for the tag.
  EXPECT_EQ(1, CountAfterReading({'L', 'I', 'C'}));
}

TEST(VYRImageList, SourceDPIScalableAndSizes)
{
  TFreeGuard<TVYRImageList> list(New<TVYRImageList>(nullptr));
  EXPECT_EQ(96, list->SourceDPI());
  EXPECT_EQ(cd32Bit, list->ColorDepth());
  int changes = 0;
  list->OnChange = [&](TObject*) { ++changes; };
  const struct
  {
    int32_t Set, Stored;
  } cases[] = {{500, 480}, {50, 96}, {0, 0}, {144, 144}};
  // 500 is held to the upper limit of 480 and 50 is raised to 96, while 0 passes through as a
  // value of its own.
  for (const auto& c : cases)
  {
    list->SetSourceDPI(c.Set);
    EXPECT_EQ(c.Stored, list->SourceDPI()) << c.Set;
  }
  // The value goes 96, 480, 96, 0, 144, so all four calls change it and notify once each.
  EXPECT_EQ(4, changes);
  list->SetScalable(true);
  // Turning scaling on takes the source DPI from 144 back to 96, and both changes together send a
  // single notification.
  EXPECT_EQ(96, list->SourceDPI());
  EXPECT_EQ(5, changes);

  list->SetSize(16);
  // 16 x 144 / 96 = 24. With scaling off the same call gives the plain 16.
  EXPECT_EQ(Text(TSize(24, 24)), Text(vyGetImageListSize(list.Get(), 144)));
  list->SetScalable(false);
  EXPECT_EQ(Text(TSize(16, 16)), Text(vyGetImageListSize(list.Get(), 144)));
  EXPECT_EQ(Text(TSize(0, 0)), Text(vyGetImageListSize(nullptr, 144)));
  TFreeGuard<TImageList> plain(New<TImageList>(nullptr));
  EXPECT_EQ(Text(TSize(16, 16)), Text(vyGetImageListSize(plain.Get(), 144))) << "only the library's lists scale";
}

TEST(VYRImageList, BitmapsAreSlicedAndMagentaTurnsTransparent)
{
  TFreeGuard<TVYRImageList> list(New<TVYRImageList>(nullptr));
  // 24 bits: the left half magenta, the right half red.
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSize(16, 16);
  for (int32_t y = 0; y < 16; ++y)
  {
    // A 24-bit row holds blue, green and red in that order, so FF 00 FF is magenta and 00 00 FF is
    // red.
    auto* row = static_cast<uint8_t*>(bitmap->ScanLine(y));
    for (int32_t x = 0; x < 16; ++x)
    {
      row[x * 3] = x < 8 ? 0xFF : 0x00;
      row[x * 3 + 1] = 0x00;
      row[x * 3 + 2] = 0xFF;
    }
  }
  EXPECT_FALSE(vyIs32BitBitmap(bitmap.Get()));
  EXPECT_EQ(0, list->AddBitmap(bitmap.Get()));
  // The pixels are read at row 3: column 2 lies in the magenta half and column 12 in the red one.
  const std::vector<uint32_t> pixels = ItemPixels(list.Get(), 0);
  EXPECT_EQ(0u, pixels[3 * 16 + 2]) << "magenta is transparent";
  EXPECT_EQ(0xFFFF0000u, pixels[3 * 16 + 12]) << "other colours stay, opaque";

  // Several rows of cells, stretched to the image size, row by row.
  TFreeGuard<TBitmap> grid(NewStrip(4));
  // No cells in one direction means nothing to cut, and -1 says that no image was added.
  EXPECT_EQ(-1, list->AddSliced(grid.Get(), 0, 1));
  const int32_t before = list->Count();
  // The strip is 64 x 16, so two by two cells are 32 x 8 each and are stretched to 16 x 16. Four
  // images are added, and the result is the index of the last one, before + 3.
  EXPECT_EQ(before + 3, list->AddSliced(grid.Get(), 2, 2));
  EXPECT_EQ(before + 4, list->Count());

  // A list with a side of 0 takes nothing (and divides by nothing).
  TFreeGuard<TVYRImageList> empty(New<TVYRImageList>(nullptr));
  empty->SetSize(0);
  EXPECT_EQ(-1, empty->AddBitmap(grid.Get()));
  // One side of 0 is enough to refuse the bitmap, as the count of images is found by dividing by
  // the sides.
  empty->SetSize(16, 0);
  EXPECT_EQ(-1, empty->AddBitmap(grid.Get()));
  EXPECT_EQ(0, empty->Count());
}

TEST(VYRImageList, DrawImageScalesOnlyWhenBothSidesDiffer)
{
  TFreeGuard<TVYRImageList> list(New<TVYRImageList>(nullptr));
  TFreeGuard<TBitmap> strip(NewStrip(1));
  list->AddBitmap(strip.Get());
  const std::vector<uint32_t> item = ItemPixels(list.Get(), 0);

  // The surface is twice as wide as the image but just as high. One side differs, so the image is
  // drawn at its own size.
  TFreeGuard<TVYRDib> wide(New<TVYRDib>(32, 16));
  // Clearing the surface first makes the pixels the image does not cover read as 0.
  wide->Reset();
  vyDrawImage(wide->Canvas(), TRect(0, 0, 32, 16), list.Get(), 0);
  GdiFlush();
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 32; ++x)
    {
      const uint32_t p = reinterpret_cast<const uint32_t*>(wide->Colors())[y * 32 + x];
      if (x < 16)
        EXPECT_EQ(item[size_t(y) * 16 + x], p) << x << "," << y;
      else
        EXPECT_EQ(0u, p) << "unscaled: nothing right of the image at " << x << "," << y;
    }

  TFreeGuard<TVYRDib> big(New<TVYRDib>(32, 32));
  big->Reset();
  vyDrawImage(big->Canvas(), TRect(0, 0, 32, 32), list.Get(), 0, true, false);
  GdiFlush();
  // An unscaled image would end at column and row 15, so an opaque pixel in the far corner shows
  // that it was stretched.
  EXPECT_EQ(0xFFu, big->GetPixel(31, 31).A) << "stretched over both sides";
  EXPECT_EQ(0xFFu, big->GetPixel(20, 5).A);

  // Nothing for no list or a negative index.
  TFreeGuard<TVYRDib> none(New<TVYRDib>(16, 16));
  none->Reset();
  // Both calls must leave the cleared surface as it is, which the alpha of 0 in the middle
  // confirms.
  vyDrawImage(none->Canvas(), TRect(0, 0, 16, 16), nullptr, 0);
  vyDrawImage(none->Canvas(), TRect(0, 0, 16, 16), list.Get(), -1);
  GdiFlush();
  EXPECT_EQ(0u, none->GetPixel(8, 8).A);
}

TEST(VYRImageListReplacer, BaseNamesAndTheOrderOfCandidates)
{
  const struct
  {
    const wchar_t* Name;
    const wchar_t* Base;
  } names[] = {{L"Toolbar100", L"Toolbar"}, {L"ToolbarDark", L"Toolbar"}, {L"Dark", L""},
      {L"IconsDARK150", L"Icons"}, {L"Icons", L"Icons"}, {L"125", L""}};
  // The number is taken off the end first and then the word dark in any case, so IconsDARK150
  // becomes Icons. A name made of nothing else leaves an empty base.
  for (const auto& n : names)
    EXPECT_EQ(String(n.Base), TVYRImageListReplacer::GetBaseName(n.Name)) << StringToUTF8(n.Name);
  // The number in a name is a percentage: 144 x 100 / 96 = 150.
  EXPECT_EQ(L"IconsDark150", TVYRImageListReplacer::GenerateName(L"Icons", L"Dark", 144));

  TFreeGuard<TComponent> form(New<TComponent>(nullptr));
  // The size counts before the mode: a plain list at 150 is preferred to a dark one at 125. At the
  // same size the dark one comes first.
  const wchar_t* order[] = {L"IconsDark150", L"Icons150", L"IconsDark125", L"Icons125", L"IconsDark100", L"Icons100"};
  TVYRImageList* icons = New<TVYRImageList>(form.Get());
  icons->SetName(L"Icons");
  for (const wchar_t* name : order)
    New<TVYRImageList>(form.Get())->SetName(name);
  // Light mode skips the dark variants.
  EXPECT_EQ(L"Icons150", TVYRImageListReplacer::GetReplacement(icons, 144, false)->Name());
  for (const wchar_t* name : order)
  {
    TCustomImageList* found = TVYRImageListReplacer::GetReplacement(icons, 144, true);
    EXPECT_EQ(String(name), found->Name());
    // Freeing the list takes it off the form, so the next round has to settle for the next name in
    // the order.
    found->Free();
  }
  // With all variants gone the list itself is the answer, so a caller need not expect null.
  EXPECT_EQ(icons, TVYRImageListReplacer::GetReplacement(icons, 144, true));

  // A list named Dark has no base and stays; so does one without owner.
  TVYRImageList* dark = New<TVYRImageList>(form.Get());
  dark->SetName(L"Dark");
  // Dark100 would match if an empty base were searched for, so its presence gives the check below
  // something to get wrong.
  New<TVYRImageList>(form.Get())->SetName(L"Dark100");
  EXPECT_EQ(dark, TVYRImageListReplacer::GetReplacement(dark, 96, true));
  TFreeGuard<TVYRImageList> loose(New<TVYRImageList>(nullptr));
  // Variants are looked up among the components of the list's owner, and without an owner there is
  // nowhere to look.
  EXPECT_EQ(loose.Get(), TVYRImageListReplacer::GetReplacement(loose.Get(), 144, false));

  // The replacer sets the image-list properties of the form's components.
  TVYRImageList* toolbar = New<TVYRImageList>(form.Get());
  toolbar->SetName(L"Toolbar");
  TVYRImageList* toolbar150 = New<TVYRImageList>(form.Get());
  toolbar150->SetName(L"Toolbar150");
  auto* holder = New<TImageHolder>(form.Get());
  holder->SetImages(toolbar);
  // Also in sub-objects, by the class each object has (not the one its property declares), and
  // for every component of a class met before.
  auto* second = New<TImageHolder>(form.Get());
  second->SetImages(toolbar);
  auto* nested = New<TNestedImageHolder>(form.Get());
  nested->Options()->SetImages(toolbar);
  auto* more = New<TNestedImageHolder>(form.Get(), true);
  // Images of this object is left unset on purpose, to see that the replacer does not fill an
  // empty property.
  static_cast<TMoreImageOptions*>(more->Options())->SetHotImages(toolbar);
  TFreeGuard<TVYRImageListReplacer> replacer(New<TVYRImageListReplacer>(144, false));
  // 144 DPI in light mode asks for the 150 variant, so each property that held Toolbar should now
  // hold Toolbar150.
  replacer->UpdateImageLists(form.Get());
  EXPECT_EQ(toolbar150, holder->Images());
  EXPECT_EQ(toolbar150, second->Images());
  EXPECT_EQ(toolbar150, nested->Options()->Images());
  EXPECT_EQ(nullptr, more->Options()->Images());
  EXPECT_EQ(toolbar150, static_cast<TMoreImageOptions*>(more->Options())->HotImages());
}

TEST(VYRImageList, SetImageListMovesTheLinkAndTheNotification)
{
  TFreeGuard<TComponent> owner(New<TComponent>(nullptr));
  TVYRImageList* a = New<TVYRImageList>(owner.Get());
  TVYRImageList* b = New<TVYRImageList>(owner.Get());
  TFreeGuard<TChangeLink> link(New<TChangeLink>());
  int changes = 0;
  link->OnChange = [&](TObject*) { ++changes; };
  TCustomImageList* field = nullptr;
  // The field is changed through a reference. One call stores the list, registers the link with it
  // and fires the link's OnChange.
  vySetImageList(a, field, link.Get(), nullptr);
  EXPECT_EQ(a, field);
  EXPECT_EQ(a, link->Sender());
  EXPECT_EQ(1, changes);
  vySetImageList(a, field, link.Get(), nullptr);
  EXPECT_EQ(1, changes) << "unchanged: nothing happens";
  vySetImageList(b, field, link.Get(), nullptr);
  EXPECT_EQ(b, link->Sender());
  // This changes the DPI from 96 to 120, which makes the list notify its links. The count stays at
  // 2, from setting a and then b, because the link has left a.
  a->SetSourceDPI(120);
  EXPECT_EQ(2, changes) << "the old list is no longer heard";
  vySetImageList(nullptr, field, link.Get(), nullptr);
  EXPECT_EQ(3, changes) << "nil too tells the link";
  // The field was cleared through the same path, so the link no longer points to b when the owner
  // frees both lists.
  EXPECT_EQ(nullptr, link->Sender());
}
