// Test resource: desktop
#include "TestUtils.h"
#include "System.Classes.Filer.h"
#include "System.Streams.h"
#include "Vcl.ImgList.h"

#include <objidl.h>
#include <commctrl.h>

#include <cstring>
#include <vector>

namespace
{
// An image list whose protected steps the tests reach, counting what reaches DoDraw.
class TProbeImageList : public TImageList
{
  VYR_CLASS(TProbeImageList, TImageList)
public:
  using TImageList::TImageList;
  using TImageList::ReadData;
  using TImageList::WriteData;
  // One entry per DoDraw call, in call order: the image index and whether it was drawn enabled.
  std::vector<std::pair<int32_t, bool>> Drawn;

protected:
  void DoDraw(int32_t AIndex, TCanvas* ACanvas, int32_t X, int32_t Y, uint32_t AStyle, bool AEnabled) override
  {
    // Recorded before the inherited call, which still does the real drawing, so a test can check
    // both the call and the pixels.
    Drawn.emplace_back(AIndex, AEnabled);
    TImageList::DoDraw(AIndex, ACanvas, X, Y, AStyle, AEnabled);
  }
};
VYR_IMPLEMENT_CLASS_F(TProbeImageList, TImageList, &ComponentFactory<TProbeImageList>)

// A 32-bit strip of ACount 16 x 16 images with premultiplied pixels that differ per image, row
// and column, some of them translucent.
TBitmap* NewStrip(int32_t ACount)
{
  // The caller owns the returned bitmap; the callers here hold it in a TFreeGuard.
  TBitmap* bitmap = New<TBitmap>();
  bitmap->SetPixelFormat(pf32bit);
  bitmap->SetSize(16 * ACount, 16);
  for (int32_t y = 0; y < 16; ++y)
  {
    auto* row = static_cast<uint32_t*>(bitmap->ScanLine(y));
    for (int32_t x = 0; x < 16 * ACount; ++x)
    {
      uint32_t image = x / 16;
      // Every third pixel along a row is half transparent. Each colour is scaled by alpha / 255,
      // since a premultiplied channel may not exceed its alpha. At x = 17, y = 1 the image is 1
      // and alpha is 0x80: red 97 becomes 48, green 221 becomes 110, blue 40 becomes 20.
      uint32_t alpha = (x + y) % 3 == 0 ? 0x80 : 0xFF;
      uint32_t red = (image * 90 + y * 7) % 256 * alpha / 255, green = (x * 13) % 256 * alpha / 255;
      // Unlike red and green, blue has no modulo. It fits its byte up to image 6 (240); image 7
      // would give 280 and spill into green, so ACount must stay at 7 or less.
      row[x] = (alpha << 24) | (red << 16) | (green << 8) | (image * 40 * alpha / 255);
    }
  }
  bitmap->SetAlphaFormat(afPremultiplied);
  return bitmap;
}

// The pixels of one image as the system list holds them.
std::vector<uint32_t> ImagePixels(HIMAGELIST AList, int32_t AIndex)
{
  IMAGEINFO info{};
  // The system list keeps its images together in larger bitmaps. This yields the bitmap holding
  // the image and the image's rectangle in it. The bitmap still belongs to the list, so it is not
  // deleted here.
  EXPECT_TRUE(ImageList_GetImageInfo(AList, AIndex, &info));
  BITMAP bm{};
  GetObjectW(info.hbmImage, sizeof(bm), &bm);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = bm.bmWidth;
  // A negative height asks for rows from top to bottom, so that rcImage.top can index the rows
  // directly. With a positive height the rows would come bottom up and the wrong ones would be cut
  // out.
  bi.bmiHeader.biHeight = -bm.bmHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  // Rows of 32-bit pixels need no padding, so one element per pixel is exactly the room GetDIBits
  // fills.
  std::vector<uint32_t> all(size_t(bm.bmWidth) * bm.bmHeight);
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, info.hbmImage, 0, bm.bmHeight, all.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  std::vector<uint32_t> result;
  // The right and bottom edges are exclusive: a 16 x 16 image gives 256 values, row by row.
  for (int32_t y = info.rcImage.top; y < info.rcImage.bottom; ++y)
    for (int32_t x = info.rcImage.left; x < info.rcImage.right; ++x)
      result.push_back(all[size_t(y) * bm.bmWidth + x]);
  return result;
}

// A list of three images written by WriteData.
std::vector<uint8_t> WrittenList()
{
  TFreeGuard<TProbeImageList> list(New<TProbeImageList>(nullptr));
  TFreeGuard<TBitmap> strip(NewStrip(3));
  list->Add(strip.Get());
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  list->WriteData(stream.Get());
  std::vector<uint8_t> bytes(static_cast<size_t>(stream->Size()));
  // The bytes are copied out because the guard frees the stream, and its memory with it, on
  // return.
  std::memcpy(bytes.data(), stream->Memory(), bytes.size());
  return bytes;
}
} // namespace

TEST(ImageList, ImagesComeBackPixelEqualThroughAFormStream)
{
  TFreeGuard<TProbeImageList> source(New<TProbeImageList>(nullptr));
  TFreeGuard<TBitmap> strip(NewStrip(3));
  EXPECT_EQ(0, source->Add(strip.Get())) << "the strip is cut into images of the list's width";
  ASSERT_EQ(3, source->Count());
  // Neighbouring images must differ, or the comparison further down could not notice images that
  // came back swapped or repeated.
  EXPECT_NE(ImagePixels(source->Handle(), 0), ImagePixels(source->Handle(), 1));

  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  WriteComponentToStream(stream.Get(), source.Get());
  // Writing leaves the position at the end, so reading needs it set back to the start.
  stream->SetPosition(0);
  TFreeGuard<TProbeImageList> copy(New<TProbeImageList>(nullptr));
  // A size unlike the source's shows that the stream sets it: the copy must end at 16 x 16, not 32
  // x 32.
  copy->SetSize(32, 32);
  ReadComponentFromStream(stream.Get(), copy.Get());
  EXPECT_EQ(16, copy->Width());
  EXPECT_EQ(16, copy->Height());
  ASSERT_EQ(3, copy->Count());
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(ImagePixels(source->Handle(), i), ImagePixels(copy->Handle(), i)) << "image " << i;

  // An empty list writes no data, and one read into it keeps nothing of before.
  TFreeGuard<TProbeImageList> empty(New<TProbeImageList>(nullptr));
  TFreeGuard<TMemoryStream> emptyStream(New<TMemoryStream>());
  WriteComponentToStream(emptyStream.Get(), empty.Get());
  emptyStream->SetPosition(0);
  // The reader is the copy that still holds three images from the first stream, so the count tells
  // whether reading a stream without image data touches them.
  ReadComponentFromStream(emptyStream.Get(), copy.Get());
  EXPECT_EQ(3, copy->Count()) << "a stream without the property leaves the images";
}

TEST(ImageList, LinksHearEveryChangeOnce)
{
  TFreeGuard<TImageList> list(New<TImageList>(nullptr));
  TFreeGuard<TChangeLink> link(New<TChangeLink>());
  int32_t changes = 0;
  // The handler counts calls and checks that the sender is the list, not the link. It captures
  // both locals by reference, so they must outlive the link's last notification.
  link->OnChange = [&](TObject* ASender) {
    EXPECT_EQ(list.Get(), ASender);
    ++changes;
  };
  list->RegisterChanges(link.Get());
  EXPECT_EQ(list.Get(), link->Sender());
  TFreeGuard<TBitmap> strip(NewStrip(2));
  list->Add(strip.Get());
  EXPECT_EQ(1, changes) << "Add";
  TFreeGuard<TBitmap> one(NewStrip(1));
  list->Replace(1, one.Get());
  EXPECT_EQ(2, changes) << "Replace";
  // The strip gave images 0 and 1, so index 2 is the first one past the end.
  ExpectRaises<EInvalidOperation>([&] { list->Replace(2, one.Get()); }, L"Failed to replace image");
  EXPECT_EQ(2, changes) << "a failed replace changes nothing";
  list->Clear();
  EXPECT_EQ(3, changes) << "Clear";
  EXPECT_EQ(0, list->Count());

  // A freed link leaves the list; a freed list leaves its links without sender.
  link.Release()->Free();
  // This change comes after the link was freed; had the link stayed registered, the list would
  // notify a dead object here.
  list->Add(strip.Get());
  TFreeGuard<TChangeLink> orphan(New<TChangeLink>());
  list->RegisterChanges(orphan.Get());
  // Release takes the list from its guard first, so the guard does not free it a second time. The
  // orphan is still registered at this point and must have its sender cleared.
  list.Release()->Free();
  EXPECT_EQ(nullptr, orphan->Sender());
}

TEST(ImageList, SizeAndDepthRules)
{
  TFreeGuard<TImageList> list(New<TImageList>(nullptr));
  TFreeGuard<TBitmap> strip(NewStrip(2));
  int32_t changes = 0;
  list->OnChange = [&](TObject*) { ++changes; };

  // A side of 0 holds nothing and makes no system list.
  list->SetSize(0, 16);
  // Add reports -1 when it stores nothing, as against the index of the first new image on success.
  // Neither the resize nor this call counts as a change.
  EXPECT_EQ(-1, list->Add(strip.Get()));
  EXPECT_EQ(0, list->Count());
  EXPECT_EQ(nullptr, list->Handle());
  EXPECT_EQ(0, changes);

  // A new size or depth empties the list; an unchanged one keeps it.
  list->SetSize(16, 16);
  EXPECT_EQ(0, list->Add(strip.Get()));
  list->SetSize(16, 16);
  EXPECT_EQ(2, list->Count());
  list->SetColorDepth(cd24Bit);
  EXPECT_EQ(0, list->Count());
  list->Add(strip.Get());
  // Changing the width alone is enough to empty the list. The height stays 16, so the same 32 x 16
  // strip now yields 32 / 8 = 4 images.
  list->SetWidth(8);
  EXPECT_EQ(0, list->Count());
  EXPECT_EQ(0, list->Add(strip.Get())) << "the index of the first image added";
  EXPECT_EQ(4, list->Count()) << "a strip of 32 pixels holds four 8-pixel images";
}

TEST(ImageList, ReadDataTakesTheDepthTheDataWasStoredIn)
{
  struct TCase
  {
    // Written is the depth of the list that stores the data; Reader is the depth set on the
    // receiving list before it reads. Three cases differ, so the stored depth has to win; the last
    // has both equal.
    TColorDepth Written, Reader;
  } const cases[] = {{cd24Bit, cd32Bit}, {cd32Bit, cd8Bit}, {cd8Bit, cdDeviceDependent}, {cd16Bit, cd16Bit}};
  TFreeGuard<TBitmap> strip(NewStrip(2));
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(static_cast<int>(c.Written));
    TFreeGuard<TProbeImageList> source(New<TProbeImageList>(nullptr));
    source->SetColorDepth(c.Written);
    source->Add(strip.Get());
    TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
    source->WriteData(stream.Get());
    stream->SetPosition(0);

    TFreeGuard<TProbeImageList> copy(New<TProbeImageList>(nullptr));
    copy->SetColorDepth(c.Reader);
    copy->ReadData(stream.Get());
    ASSERT_EQ(2, copy->Count());
    EXPECT_EQ(c.Written, copy->ColorDepth());
    // A new handle (a new size) keeps that depth.
    copy->SetSize(8, 8);
    EXPECT_EQ(c.Written, copy->ColorDepth());
  }
}

// A shared list is used but never destroyed: freeing, resizing, clearing or replacing it leaves
// its owner's list and images whole.
TEST(ImageList, ASharedHandleOutlivesTheList)
{
  // 24 x 20 differs from the list's own 16 x 16, so the sizes checked below can only come from
  // this handle.
  HIMAGELIST system = ImageList_Create(24, 20, ILC_COLOR32, 4, 4);
  ASSERT_NE(nullptr, system);
  TFreeGuard<TBitmap> strip(NewStrip(2));
  ImageList_Add(system, strip->Handle(), nullptr);
  // The 32 x 16 strip does not divide evenly into 24 x 20 images, so the count is read back
  // instead of assumed. Later checks compare with it to see that the system list is untouched.
  const int32_t stored = ImageList_GetImageCount(system);
  ASSERT_GT(stored, 0);

  TFreeGuard<TImageList> list(New<TImageList>(nullptr));
  int32_t changes = 0;
  list->OnChange = [&](TObject*) { ++changes; };
  // Asking for the handle makes the list create a system list of its own, so SetHandle below has
  // to replace an existing one.
  ASSERT_NE(nullptr, list->Handle());
  list->SetHandle(system);
  // The flag follows SetHandle so that it marks the handle just taken over as borrowed. The two
  // calls together report one change.
  list->SetShareImages(true);
  EXPECT_EQ(1, changes);
  EXPECT_EQ(system, list->Handle());
  EXPECT_EQ(24, list->Width()) << "the size comes from the shared list";
  EXPECT_EQ(20, list->Height());
  EXPECT_EQ(stored, list->Count());

  list->Clear();
  EXPECT_EQ(stored, ImageList_GetImageCount(system)) << "Clear lets a shared list go";
  EXPECT_EQ(0, list->Count());
  EXPECT_NE(system, list->Handle()) << "the next use makes an owned list";
  EXPECT_FALSE(list->ShareImages());

  // Three ways to let go of a shared handle: a new size, a null handle, and freeing the list. Each
  // round attaches the handle and sets the flag again. Freeing must come last, as the guard holds
  // no list afterwards.
  for (int32_t step = 0; step < 3; ++step)
  {
    list->SetHandle(system);
    list->SetShareImages(true);
    if (step == 0)
      list->SetSize(16, 16);
    else if (step == 1)
      list->SetHandle(nullptr);
    else
      list.Release()->Free();
    EXPECT_EQ(stored, ImageList_GetImageCount(system)) << "step " << step;
  }
  // The test made this system list and so destroys it itself; success also proves that none of the
  // steps above did.
  EXPECT_TRUE(ImageList_Destroy(system)) << "the shared list is still alive";
}

TEST(ImageList, DrawsThroughDoDraw)
{
  TFreeGuard<TProbeImageList> list(New<TProbeImageList>(nullptr));
  TFreeGuard<TBitmap> red(New<TBitmap>());
  red->SetPixelFormat(pf32bit);
  red->SetSize(16, 16);
  for (int32_t y = 0; y < 16; ++y)
  {
    auto* row = static_cast<uint32_t*>(red->ScanLine(y));
    for (int32_t x = 0; x < 16; ++x)
      row[x] = 0xFFFF0000;
  }
  list->Add(red.Get());
  TFreeGuard<TBitmap> target(New<TBitmap>());
  target->SetPixelFormat(pf24bit);
  target->SetSize(40, 20);
  target->Canvas()->Brush()->SetColor(clWhite);
  target->Canvas()->FillRect(TRect(0, 0, 40, 20));

  // At (2, 2) the image covers 2 to 17 both ways, so the pixel at (10, 10) lies inside it and (1,
  // 1) outside. The disabled copy at (20, 2) covers columns 20 to 35 and is sampled at (28, 10).
  list->Draw(target->Canvas(), 2, 2, 0);
  list->Draw(target->Canvas(), 20, 2, 0, false);
  // With one image, both 1 and -1 are out of range. They must be stopped before DoDraw, which is
  // why two of the four calls are recorded.
  list->Draw(target->Canvas(), 0, 0, 1);
  list->Draw(target->Canvas(), 0, 0, -1);
  ASSERT_EQ(2u, list->Drawn.size()) << "an index outside the list draws nothing";
  EXPECT_EQ(std::make_pair(0, true), list->Drawn[0]);
  EXPECT_EQ(std::make_pair(0, false), list->Drawn[1]);
  // GDI may batch drawing calls; the flush completes them before the pixels are checked.
  GdiFlush();
  EXPECT_EQ(clRed, TColor(GetPixel(target->Canvas()->Handle(), 10, 10)));
  EXPECT_EQ(clWhite, TColor(GetPixel(target->Canvas()->Handle(), 1, 1)));
  COLORREF disabled = GetPixel(target->Canvas()->Handle(), 28, 10);
  EXPECT_EQ(GetRValue(disabled), GetGValue(disabled)) << "grey";
  EXPECT_EQ(GetGValue(disabled), GetBValue(disabled)) << "grey";
  EXPECT_GT(GetRValue(disabled), 100) << "half transparent over white";
}

TEST(ImageList, DamagedDataRaisesAndKeepsTheList)
{
  const std::vector<uint8_t> good = WrittenList();
  ASSERT_GT(good.size(), 100u);
  // Returns a copy of the good data with some bytes overwritten; the length stays the same, so
  // offset plus patch must fit within it.
  auto patched = [&](size_t AOffset, std::vector<uint8_t> ABytes) {
    std::vector<uint8_t> data = good;
    std::memcpy(data.data() + AOffset, ABytes.data(), ABytes.size());
    return data;
  };
  // The offsets follow the stored layout: a 28-byte header with the image count at 4, capacity at
  // 6, grow at 8, width at 10 and height at 12, then a 14-byte bitmap file header and the bitmap
  // info header. So 28 + 14 + 4 is the bitmap's width and 28 + 14 + 14 its bit count. Numbers are
  // little-endian: {0x10, 0x10, 0x10, 0x20} is 4112 by 8208.
  struct TCase
  {
    const char* Name;
    std::vector<uint8_t> Data;
  } cases[] = {
      {"empty", {}},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 28)},
      {"cut in the bitmap header", std::vector<uint8_t>(good.begin(), good.begin() + 50)},
      {"cut in the pixels", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"other magic", patched(0, {'X', 'Y'})},
      {"zero width", patched(10, {0, 0})},
      {"more images than the bitmap holds", patched(4, {0x00, 0x01, 0x00, 0x01})},
      // No image, but tiles of 4112 x 8208 that the stored bitmap cannot hold: the system would
      // reserve one such tile (135 MB) and more for nothing stored.
      {"a tile larger than the stored bitmap", patched(4, {0, 0, 0, 0, 4, 0, 0x10, 0x10, 0x10, 0x20})},
      {"no bitmap file", patched(28, {'Z', 'Z'})},
      {"huge bitmap", patched(28 + 14 + 4, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"odd bit count", patched(28 + 14 + 14, {3, 0})},
      {"plain bitmap file", std::vector<uint8_t>(good.begin() + 28, good.end())},
  };
  for (const TCase& c : cases)
  {
    TFreeGuard<TProbeImageList> list(New<TProbeImageList>(nullptr));
    TFreeGuard<TBitmap> strip(NewStrip(1));
    // One image goes in first, so a read that cleared the list before finding the damage would
    // show as a count of 0.
    list->Add(strip.Get());
    TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
    // An empty vector may give a null data pointer, so nothing is written and the read meets an
    // empty stream.
    if (!c.Data.empty())
      stream->WriteBuffer(c.Data.data(), static_cast<int32_t>(c.Data.size()));
    stream->SetPosition(0);
    ExpectRaises<EReadError>([&] { list->ReadData(stream.Get()); }, L"Failed to read ImageList data from stream");
    EXPECT_EQ(1, list->Count()) << c.Name;
  }
  // The good data reads.
  TFreeGuard<TProbeImageList> list(New<TProbeImageList>(nullptr));
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBuffer(good.data(), static_cast<int32_t>(good.size()));
  stream->SetPosition(0);
  list->ReadData(stream.Get());
  EXPECT_EQ(3, list->Count());
}

TEST(ImageList, ACapacityBeyondTheStoredImagesIsNotReserved)
{
  // The header's capacity claims 60,000 images of 16 x 16: the system would reserve about
  // 60 MB for three images. The stored bitmap bounds it.
  std::vector<uint8_t> data = WrittenList();
  // The field is 16 bits wide, so 60000 still fits below its maximum of 65535.
  const uint16_t capacity = 60000;
  std::memcpy(data.data() + 6, &capacity, sizeof(capacity));
  // Built from the same strip through Add, without any stream, this list supplies the pixels to
  // expect.
  TFreeGuard<TProbeImageList> original(New<TProbeImageList>(nullptr));
  TFreeGuard<TBitmap> strip(NewStrip(3));
  original->Add(strip.Get());

  TFreeGuard<TProbeImageList> list(New<TProbeImageList>(nullptr));
  TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  stream->SetPosition(0);
  list->ReadData(stream.Get());
  ASSERT_EQ(3, list->Count());
  IMAGEINFO info{};
  ASSERT_TRUE(ImageList_GetImageInfo(list->Handle(), 0, &info));
  BITMAP bm{};
  // The bitmap behind the first image shows how much room the system reserved. The bound is 64
  // tiles, 16,384 pixels, where 60,000 tiles would take 15,360,000.
  GetObjectW(info.hbmImage, sizeof(bm), &bm);
  EXPECT_LE(int64_t(bm.bmWidth) * bm.bmHeight, int64_t(16) * 16 * 64) << "room for a few images, not 60,000";
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(ImagePixels(original->Handle(), i),
              ImagePixels(list->Handle(), i)) << i;
  // The list still grows past what was stored.
  TFreeGuard<TBitmap> more(NewStrip(5));
  list->Add(more.Get());
  EXPECT_EQ(8, list->Count());
}

TEST(DragImageList, TheSystemDragsTheImageBetweenBeginAndEnd)
{
  TFreeGuard<TDragImageList> list(New<TDragImageList>(nullptr));
  POINT at{}, hotspot{};
  EXPECT_FALSE(list->BeginDrag(GetDesktopWindow(), 10, 10)) << "an empty list has nothing to drag";
  TFreeGuard<TBitmap> strip(NewStrip(1));
  list->Add(strip.Get());
  list->SetDragCursor(crHandPoint);
  ASSERT_TRUE(list->BeginDrag(GetDesktopWindow(), 100, 120));
  EXPECT_TRUE(list->Dragging());
  // The system returns its current drag image, or null when no drag runs, so the test sees the
  // real state and not just what the list reports.
  HIMAGELIST dragged = ImageList_GetDragImage(&at, &hotspot);
  ASSERT_NE(nullptr, dragged);
  int cx = 0, cy = 0;
  ImageList_GetIconSize(dragged, &cx, &cy);
  EXPECT_EQ(16, cx);
  EXPECT_EQ(16, cy);
  EXPECT_TRUE(list->DragMove(130, 140));
  list->HideDragImage();
  list->ShowDragImage();
  EXPECT_TRUE(list->EndDrag());
  EXPECT_FALSE(list->Dragging());
  EXPECT_EQ(nullptr, ImageList_GetDragImage(&at, &hotspot));
  // The drag has already ended, so a second EndDrag reports false instead of ending anything.
  EXPECT_FALSE(list->EndDrag());
  EXPECT_FALSE(list->DragMove(1, 1)) << "no drag runs";

  // A list freed while dragging ends its drag.
  ASSERT_TRUE(list->BeginDrag(GetDesktopWindow(), 5, 5));
  // Freed with the drag still running: the system must have no drag image left afterwards, or the
  // drag would outlive its list.
  list.Release()->Free();
  EXPECT_EQ(nullptr, ImageList_GetDragImage(&at, &hotspot));
}
