#include "TestUtils.h"
#include "VYR.Graphics.SkinImageSet.h"

#include <string>
#include <vector>

namespace
{
HINSTANCE LibraryInstance()
{
  return GetModuleHandleW(L"QUVO.Runtime.dll");
}

// The raw bytes of a data resource of the library.
std::string ResourceBytes(const wchar_t* AName)
{
  HRSRC info = FindResourceW(LibraryInstance(), AName, RT_RCDATA);
  if (!info)
    return std::string();
  HGLOBAL data = LoadResource(LibraryInstance(), info);
  const char* p = static_cast<const char*>(LockResource(data));
  return p ? std::string(p, SizeofResource(LibraryInstance(), info)) : std::string();
}

// The premultiplied pixels of one frame.
std::vector<uint32_t> FramePixels(TVYRSkinImageSetItem* AItem, int32_t AFrame)
{
  std::vector<uint32_t> pixels;
  const TRect r = AItem->FrameRect(AFrame);
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    for (int32_t x = r.Left; x < r.Right; ++x)
    {
      TVYRPixel32 p{};
      AItem->GetPixel(x, y, p);
      pixels.push_back(uint32_t(p.B) | uint32_t(p.G) << 8 | uint32_t(p.R) << 16 | uint32_t(p.A) << 24);
    }
  return pixels;
}
} // namespace

TEST(BackgroundPictures, EverySetHasItsFramesAtEveryDpi)
{
  struct TVariant
  {
    int32_t Dpi;
    int32_t Width;
    int32_t Height;
  };
  const std::vector<TVariant> brand = {{96, 85, 19}, {120, 118, 24}, {144, 151, 32}, {192, 177, 39}};
  struct TCase
  {
    const wchar_t* Name;
    int32_t Frames;
    std::vector<TVariant> Variants;
  } cases[] = {
      {L"BRANDBOX_IMAGE_LIGHT", 1, brand},
      {L"BRANDBOX_IMAGE_DARK", 1, brand},
      {L"BRANDBOX_SEARCH", 3, {{96, 16, 16}, {120, 20, 20}, {144, 24, 24}, {192, 32, 32}}},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(U8(c.Name));
    TFreeGuard<TVYRSkinImageSet> set(New<TVYRSkinImageSet>());
    set->LoadFromResource(LibraryInstance(), c.Name, RT_RCDATA);
    ASSERT_EQ(int32_t(c.Variants.size()), set->Count());
    for (size_t i = 0; i < c.Variants.size(); ++i)
    {
      const TVariant& v = c.Variants[i];
      TVYRSkinImageSetItem* item = set->Items(int32_t(i));
      SCOPED_TRACE(v.Dpi);
      EXPECT_EQ(v.Dpi, item->DPI());
      EXPECT_EQ(c.Frames, item->FrameCount());
      EXPECT_EQ(ilVertical, item->Layout());
      EXPECT_EQ(isCenter, item->StretchMode());
      EXPECT_TRUE(item->AllowColoration());
      EXPECT_EQ(TSize(v.Width, v.Height), item->FrameSize());
      EXPECT_EQ(TSize(v.Width, v.Height * c.Frames), TSize(item->Width(), item->Height()));
      std::vector<std::vector<uint32_t>> frames;
      for (int32_t f = 0; f < c.Frames; ++f)
      {
        frames.push_back(FramePixels(item, f));
        bool drawn = false;
        for (uint32_t p : frames.back())
          drawn = drawn || (p >> 24) != 0;
        EXPECT_TRUE(drawn) << "frame " << f;
      }
      // Each state of the search button must be told apart.
      for (size_t a = 0; a < frames.size(); ++a)
        for (size_t b = a + 1; b < frames.size(); ++b)
          EXPECT_NE(frames[a], frames[b]) << "frames " << a << " and " << b;
    }
  }
}

TEST(BackgroundPictures, TheDarkBrandDiffersFromTheLightOne)
{
  TFreeGuard<TVYRSkinImageSet> light(New<TVYRSkinImageSet>());
  TFreeGuard<TVYRSkinImageSet> dark(New<TVYRSkinImageSet>());
  light->LoadFromResource(LibraryInstance(), L"BRANDBOX_IMAGE_LIGHT", RT_RCDATA);
  dark->LoadFromResource(LibraryInstance(), L"BRANDBOX_IMAGE_DARK", RT_RCDATA);
  ASSERT_EQ(light->Count(), dark->Count());
  for (int32_t i = 0; i < light->Count(); ++i)
    EXPECT_NE(FramePixels(light->Items(i), 0), FramePixels(dark->Items(i), 0)) << light->Items(i)->DPI();
}

TEST(BackgroundPictures, TheConfigurationHoldsBothThemesWithCrLf)
{
  const std::string expected =
      "[Light]\r\nAccent=222,140,51\r\nContent=255,255,255\r\nMenuArea=250,250,250\r\n"
      "MenuAreaSeparator=240,240,240\r\nCaption=Segoe UI,0,-16,0\r\nDescription=Segoe UI,0,-10,0\r\n\r\n"
      "[Dark]\r\nAccent=200,119,32\r\nContent=42,42,42\r\nMenuArea=36,36,36\r\nMenuAreaSeparator=25,25,25\r\n"
      "Caption=Segoe UI,16777215,-16,0\r\nDescription=Segoe UI,16777215,-10,0\r\n";
  EXPECT_EQ(expected, ResourceBytes(L"BRANDBOX_CONFIG"));
}
