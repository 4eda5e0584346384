// The library's half of the VYR.Graphics.WebPInterop entry (tests/VYR/Graphics/webp-interop.sh):
// pictures saved as WebP into the folder that QUVO_INTEROP_DIR names, for Debian's dwebp to read.
// Each file is named after its size ("<width>x<height>.webp").
#include "TestUtils.h"
#include "VYR.Graphics.Images.h"
#include "VYR.Graphics.Ex.Gdip.h"

TEST(WebPInterop, SavesPicturesForDwebp)
{
  wchar_t folder[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"QUVO_INTEROP_DIR", folder, MAX_PATH);
  // Started without its script it fails: alone it proves nothing.
  ASSERT_TRUE(length > 0 && length < MAX_PATH) << "run by webp-interop.sh";
  GdipInit();
  for (TSize size : {TSize(64, 48), TSize(1, 1), TSize(17, 5), TSize(300, 7)})
  {
    std::vector<uint32_t> words(size_t(size.cx) * size.cy);
    for (size_t i = 0; i < words.size(); ++i)
      words[i] = (uint32_t(40 + i * 7 % 216) << 24) | uint32_t(i * 0x030507 & 0xFFFFFF);
    TFreeGuard<TVYRImage> image(New<TVYRImage>());
    image->LoadFromBits(reinterpret_cast<const TVYRPixel32*>(words.data()), size.cx, size.cy, afDefined);
    image->SaveToFile(String(folder) + L"\\" + IntToStr(size.cx) + L"x" + IntToStr(size.cy) + L".webp");
  }
}
