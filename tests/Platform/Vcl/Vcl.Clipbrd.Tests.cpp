// Bitmaps on the clipboard (CF_BITMAP) through the class library's clipboard object, and the
// image tools' copy and paste. The clipboard tests leave the clipboard as they found it.
// Test resource: desktop
#include <gtest/gtest.h>
#include "ClipboardSnapshot.h"
#include "TestUtils.h"
#include "VYR.Graphics.Images.h"
#include "VYR.Graphics.Ex.Gdip.h"
#include "VYR.Utils.Clipboard.h"

namespace
{
// Builds a bitmap from 32-bit pixel words, row after row, so AWords needs AWidth * AHeight
// entries. The caller owns the result; the tests put it straight into a TFreeGuard.
TVYRBitmap* BitmapOf(const std::vector<uint32_t>& AWords, int32_t AWidth, int32_t AHeight, TPixelFormat AFormat)
{
  TVYRBitmap* bitmap = New<TVYRBitmap>(AWidth, AHeight, pf32bit);
  vySetBitmapBits(bitmap, reinterpret_cast<const TVYRPixel32*>(AWords.data()), int64_t(AWords.size()));
  // The format changes only after the pixels are in, because the words are written as 32-bit
  // pixels. A pf24bit bitmap therefore gets its colours by conversion.
  bitmap->SetPixelFormat(AFormat);
  return bitmap;
}

// The reverse of BitmapOf: pixel words in a plain vector, which a test can compare with its input
// in one step.
std::vector<uint32_t> WordsOf(TBitmap* ABitmap)
{
  std::vector<uint32_t> words;
  for (const TVYRPixel32& pixel : vyGetBitmapBits(ABitmap))
    words.push_back(pixel.Value());
  return words;
}

void PutText(const String& AText)
{
  Clipboard()->SetAsText(AText);
}
} // namespace

TEST(ClipboardBitmap, ABitmapGoesToTheClipboardAndComesBack)
{
  // Declared first and so destroyed last, after the bitmaps of the test have been freed.
  TClipboardSnapshot snapshot;
  // Premultiplied, with a translucent pixel: 32 bits keep their alpha.
  const std::vector<uint32_t> words = {0x80400000, 0xFF00FF00, 0xFF0000FF, 0x00000000, 0xFFFFFFFF, 0x40102030};
  // In 0x80400000 the alpha is 0x80 and the red 0x40, already multiplied: about half of full red
  // at half cover.
  TFreeGuard<TVYRBitmap> bitmap(BitmapOf(words, 3, 2, pf32bit));
  Clipboard()->Assign(bitmap.Get());
  EXPECT_TRUE(Clipboard()->HasFormat(CF_BITMAP));
  // The system offers the same picture as a device-independent bitmap.
  EXPECT_TRUE(Clipboard()->HasFormat(CF_DIB));

  TFreeGuard<TBitmap> pasted(New<TBitmap>());
  pasted->Assign(Clipboard());
  EXPECT_EQ(3, pasted->Width());
  EXPECT_EQ(2, pasted->Height());
  EXPECT_EQ(pf32bit, pasted->PixelFormat());
  EXPECT_EQ(afPremultiplied, pasted->AlphaFormat());
  EXPECT_EQ(words, WordsOf(pasted.Get()));
}

TEST(ClipboardBitmap, TwentyFourBitBitmapsStayOpaque)
{
  TClipboardSnapshot snapshot;
  TFreeGuard<TVYRBitmap> bitmap(BitmapOf({0xFF102030, 0xFF405060}, 2, 1, pf24bit));
  Clipboard()->Assign(bitmap.Get());
  TFreeGuard<TBitmap> pasted(New<TBitmap>());
  pasted->Assign(Clipboard());
  EXPECT_EQ(pf24bit, pasted->PixelFormat());
  std::vector<uint32_t> words = WordsOf(pasted.Get());
  ASSERT_EQ(2u, words.size());
  // The top byte is masked off, as 24-bit pixels store no alpha and only the colour has to
  // survive.
  EXPECT_EQ(0x102030u, words[0] & 0xFFFFFF);
  EXPECT_EQ(0x405060u, words[1] & 0xFFFFFF);
}

TEST(ClipboardBitmap, AClipboardWithoutABitmapRefuses)
{
  TClipboardSnapshot snapshot;
  PutText(L"no picture");
  TFreeGuard<TBitmap> pasted(New<TBitmap>(4, 4));
  ExpectRaises<EClipboardException>([&] { pasted->Assign(Clipboard()); }, L"The clipboard holds no bitmap");
  // The refused assignment must leave the target's old 4x4 picture in place.
  EXPECT_EQ(4, pasted->Width());
  // Other classes are still refused the usual way.
  TFreeGuard<TStringList> list(New<TStringList>());
  ExpectRaises<EConvertError>([&] { Clipboard()->Assign(list.Get()); }, L"Cannot assign a TStringList to a TClipboard");
}

// ---------------------------------------------------------------------------------------------
// The image tools

TEST(ImageToolsClipboard, CopiesAndPastesAPicture)
{
  TClipboardSnapshot snapshot;
  GdipInit();
  // Text replaces whatever the clipboard held, so both paste checks start from a known state
  // without a picture.
  PutText(L"no picture");
  EXPECT_FALSE(TVYRImageTools::CanPasteFromClipboard());
  EXPECT_EQ(nullptr, TVYRImageTools::PasteFromClipboard().Get());

  // Straight alpha this time, hence afDefined below: red 0xFF with alpha 0x80 could not be a
  // premultiplied pixel.
  const std::vector<uint32_t> words = {0x80FF0000, 0xFF00FF00, 0xFF0000FF, 0x40FFFFFF};
  TFreeGuard<TVYRImage> image(New<TVYRImage>());
  image->LoadFromBits(reinterpret_cast<const TVYRPixel32*>(words.data()), 2, 2, afDefined);
  // The same picture encoded directly serves as the reference; the pasted data has to match it
  // byte for byte.
  TFreeGuard<TMemoryStream> png(New<TMemoryStream>());
  image->SaveToStream(png.Get(), TVYRImageFormatPNG::ClassRef());

  TVYRImageTools::CopyToClipboard(image.Get());
  EXPECT_TRUE(TVYRImageTools::CanPasteFromClipboard());
  EXPECT_TRUE(Clipboard()->HasFormat(CF_BITMAP));
  // Both formats went in together: the text is gone.
  EXPECT_FALSE(Clipboard()->HasFormat(CF_UNICODETEXT));
  TComPtr<IVYRDataContainer> pasted = TVYRImageTools::PasteFromClipboard();
  ASSERT_NE(nullptr, pasted.Get());
  // The equal size is asserted first, so the comparison below cannot read past the end of either
  // block.
  ASSERT_EQ(png->Size(), pasted->GetDataSize());
  EXPECT_EQ(0, std::memcmp(png->Memory(), pasted->GetDataPtr(), size_t(png->Size())));

  // A picture that cannot be encoded leaves the clipboard as it was.
  PutText(L"kept");
  // The encoding has to fail before the clipboard is emptied; otherwise the text put there just
  // now would be lost.
  TFreeGuard<TVYRImage> empty(New<TVYRImage>());
  ExpectRaises<EInvalidOperation>([&] { TVYRImageTools::CopyToClipboard(empty.Get()); }, L"Image is empty");
  EXPECT_TRUE(Clipboard()->HasFormat(CF_UNICODETEXT));
  EXPECT_FALSE(TVYRImageTools::CanPasteFromClipboard());
}

TEST(ImageToolsClipboard, PastesABitmapAsPNG)
{
  TClipboardSnapshot snapshot;
  GdipInit();
  // This bitmap gets to the clipboard through Assign and not through CopyToClipboard, so the paste
  // has to deliver a PNG for a picture that the image tools did not put there.
  TFreeGuard<TVYRBitmap> bitmap(BitmapOf({0xFF102030, 0x80400000}, 2, 1, pf32bit));
  Clipboard()->Assign(bitmap.Get());
  EXPECT_TRUE(TVYRImageTools::CanPasteFromClipboard());
  TComPtr<IVYRDataContainer> pasted = TVYRImageTools::PasteFromClipboard();
  ASSERT_NE(nullptr, pasted.Get());
  EXPECT_EQ(TVYRImageFormatPNG::ClassRef(), TVYRImageFormatRepository::GetFormat(pasted.Get()));
  TFreeGuard<TVYRImage> image(New<TVYRImage>());
  image->LoadFromStream(pasted.Get());
  TFreeGuard<TVYRBitmap> back(image->ToBitmap(afPremultiplied));
  // PNG stores straight alpha, so the translucent pixel is converted twice: red 0x40 at alpha 0x80
  // becomes about 0x7F, and multiplied again it rounds back to 0x40.
  EXPECT_EQ((std::vector<uint32_t>{0xFF102030, 0x80400000}), WordsOf(back.Get()));
}
