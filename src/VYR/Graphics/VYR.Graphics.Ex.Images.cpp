// Module VYR.Graphics.Ex: the render and the DIB reading the library's images and skin images,
// which stand above the render.
#include "Layer.Graphics.h"
#include "VYR.Graphics.Ex.h"
#include "VYR.Graphics.Images.h"
#include "VYR.Graphics.SkinImage.h"

TVYR2DRenderImage* TVYR2DRender::CreateImage(TVYRImage* AImage, TVYR2DRenderSourceUsage AUsage)
{
  if (!AImage || AImage->IsEmpty())
    return nullptr;
  GpPixelFormat format = AImage->GetPixelFormat();
  if (((format >> 8) & 0xFF) != 32)
    format = PixelFormat32bppARGB;
  Gdiplus::BitmapData data{};
  if (!AImage->BeginLock(data, format, Gdiplus::ImageLockModeRead))
    return nullptr;
  TLeaveGuard unlock([&] { AImage->EndLock(data); });
  TAlphaFormat alphaFormat;
  switch (data.PixelFormat)
  {
  case PixelFormat32bppRGB:
    alphaFormat = afIgnored;
    break;
  case PixelFormat32bppPARGB:
    alphaFormat = afPremultiplied;
    break;
  case PixelFormat32bppARGB:
    alphaFormat = afDefined;
    break;
  default:
    throw EInvalidArgument(L"Unexpected pixel format");
  }
  // The lock ends when this call returns, so the image cannot refer to the locked pixels: it
  // gets a copy of its own, whatever the usage.
  int32_t width = static_cast<int32_t>(data.Width), height = static_cast<int32_t>(data.Height);
  size_t rowSize = static_cast<size_t>(width) * 4;
  auto pixels = static_cast<TVYRPixel32*>(GetMem(rowSize * height));
  TLeaveGuard freePixels([&] { FreeMem(pixels); });
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(reinterpret_cast<uint8_t*>(pixels) + rowSize * y,
        static_cast<const uint8_t*>(data.Scan0) + static_cast<intptr_t>(data.Stride) * y, rowSize);
  TVYR2DRenderImage* result = CreateImage(pixels, width, height, alphaFormat, suOwned);
  if (result)
    pixels = nullptr; // the image has it
  if (result && AUsage == suOwned)
    result->SetSourceObject(AImage);
  return result;
}

void TVYRDibEx::LoadMask(TVYRSkinImage* AImage, int32_t AFrameIndex)
{
  if (FFrameIndex == AFrameIndex && FMaskCapacity > 0)
    return;
  Reset();
  FFrameIndex = AFrameIndex;
  FFrameState = AImage->FrameInfo(AImage->CheckFrameIndex(AFrameIndex));
  if (TVYRSkinImageFrameStateHelper(FFrameState).IsTransparent() || TVYRSkinImageFrameStateHelper(FFrameState).IsOpaque())
  {
    std::vector<uint8_t>().swap(FMask);
    FMaskCapacity = 0;
    FUniformFrame = true;
    return;
  }
  AImage->Draw(Canvas(), ClientRect(), AFrameIndex, 255);
  LoadMask();
}
