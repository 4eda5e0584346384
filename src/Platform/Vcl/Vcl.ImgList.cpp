#include "Vcl.ImgList.h"
#include "System.Classes.Filer.h"
#include "System.SysUtils.h"
#include "Vcl.Forms.h"

#include <objidl.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>

VYR_IMPLEMENT_CLASS(TChangeLink, TObject)
VYR_IMPLEMENT_CLASS_F(TCustomImageList, TComponent, &ComponentFactory<TCustomImageList>)

VYR_PUBLISHED_BEGIN(TCustomImageList)
  VYR_PROPERTY(ColorDepth).Default(cdDeviceDependent),
  VYR_PROPERTY(Height).Default(16),
  VYR_PROPERTY(Width).Default(16),
  VYR_PROPERTY_FIELD(OnChange, OnChange),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TDragImageList, TCustomImageList, &ComponentFactory<TDragImageList>)
VYR_IMPLEMENT_CLASS_F(TImageList, TDragImageList, &ComponentFactory<TImageList>)

namespace
{
// The system's serialization of an image list: a header, then the images as one bitmap file
// (and a mask bitmap when the list has one). The reader of comctl32 trusts the sizes it finds,
// so they are checked against the bytes that are there before the system reads anything.
#pragma pack(push, 2)
struct TImageListStreamHeader
{
  uint16_t Magic; // "IL"
  uint16_t Version;
  uint16_t Count;
  uint16_t Capacity;
  uint16_t Grow;
  uint16_t Width;
  uint16_t Height;
  uint32_t BkColor;
  uint16_t Flags;
  int16_t Overlays[4];
};
#pragma pack(pop)
static_assert(sizeof(TImageListStreamHeader) == 28, "the stream header is 28 bytes");

constexpr uint16_t ImageListMagic = 0x4C49; // "IL"
// Far beyond any image list a program keeps; larger sides are taken for damage.
constexpr int64_t MaxImageSide = 32768;

// True when the bitmap file at the reader's position is whole within the bytes left: it then
// moves past it and gives the bitmap's size.
bool SkipStoredBitmap(const uint8_t*& APos, const uint8_t* AEnd, int64_t& AWidth, int64_t& AHeight)
{
  if (AEnd - APos < static_cast<ptrdiff_t>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)))
    return false;
  BITMAPFILEHEADER file;
  BITMAPINFOHEADER info;
  std::memcpy(&file, APos, sizeof(file));
  std::memcpy(&info, APos + sizeof(file), sizeof(info));
  if (file.bfType != 0x4D42 || info.biSize < sizeof(BITMAPINFOHEADER) || info.biPlanes != 1)
    return false;
  const int64_t width = info.biWidth, height = info.biHeight < 0 ? -int64_t(info.biHeight) : int64_t(info.biHeight);
  if (width <= 0 || height <= 0 || width > MaxImageSide * 4 || height > MaxImageSide * 4)
    return false;
  const int64_t bits = info.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return false;
  int64_t colors = bits <= 8 ? (info.biClrUsed ? int64_t(info.biClrUsed) : int64_t(1) << bits) : int64_t(info.biClrUsed);
  if (colors > 256)
    return false;
  const int64_t masks = info.biCompression == BI_BITFIELDS && info.biSize == sizeof(BITMAPINFOHEADER) ? 12 : 0;
  const int64_t stride = ((width * bits + 31) / 32) * 4;
  const int64_t size = sizeof(BITMAPFILEHEADER) + int64_t(info.biSize) + masks + colors * 4 + stride * height;
  if (size > AEnd - APos)
    return false;
  APos += size;
  AWidth = width;
  AHeight = height;
  return true;
}

// Whether the bytes hold an image list the system may read. The header's capacity is only a
// size to reserve: the system allocates it up front, so a damaged one could ask for gigabytes.
// It is lowered to the images the stored bitmap holds (never below the count). The system also
// reserves one tile more, so the stored bitmap must hold at least one tile of the header's size
// (a written list always does): otherwise a few bytes could claim tiles of any size.
// The depth of a list's ILC_COLOR* creation flags.
TColorDepth ColorDepthOfFlags(uint16_t AFlags)
{
  switch (AFlags & ILC_COLORDDB)
  {
  case ILC_COLOR4:
    return cd4Bit;
  case ILC_COLOR8:
    return cd8Bit;
  case ILC_COLOR16:
    return cd16Bit;
  case ILC_COLOR24:
    return cd24Bit;
  case ILC_COLOR32:
    return cd32Bit;
  default:
    return cdDeviceDependent;
  }
}

bool IsWholeImageListStream(std::vector<uint8_t>& AData)
{
  if (AData.size() < sizeof(TImageListStreamHeader))
    return false;
  TImageListStreamHeader header;
  std::memcpy(&header, AData.data(), sizeof(header));
  if (header.Magic != ImageListMagic || header.Width == 0 || header.Height == 0 || header.Width > MaxImageSide ||
      header.Height > MaxImageSide || header.Count > header.Capacity)
    return false;
  const uint8_t* pos = AData.data() + sizeof(header);
  const uint8_t* end = AData.data() + AData.size();
  int64_t width = 0, height = 0;
  if (!SkipStoredBitmap(pos, end, width, height))
    return false;
  // The system copies Count images out of the bitmap's tiles: they must all be there.
  const int64_t tiles = (width / header.Width) * (height / header.Height);
  if (tiles < header.Count || tiles == 0)
    return false;
  if (header.Flags & ILC_MASK && !SkipStoredBitmap(pos, end, width, height))
    return false;
  if (header.Capacity > tiles)
  {
    header.Capacity = static_cast<uint16_t>(tiles);
    std::memcpy(AData.data(), &header, sizeof(header));
  }
  return true;
}

// The pixels of a 32-bit top-down section as BGRA quads.
struct TPixelSection
{
  HDC DC = nullptr;
  HBITMAP Bitmap = nullptr;
  HGDIOBJ Old = nullptr;
  uint32_t* Bits = nullptr;

  TPixelSection(int32_t AWidth, int32_t AHeight)
  {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = AWidth;
    info.bmiHeader.biHeight = -AHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    DC = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    Bitmap = DC ? CreateDIBSection(DC, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!Bitmap)
    {
      if (DC)
        DeleteDC(DC);
      throw EOutOfResources(L"Out of system resources");
    }
    Bits = static_cast<uint32_t*>(bits);
    Old = SelectObject(DC, Bitmap);
  }
  ~TPixelSection()
  {
    SelectObject(DC, Old);
    DeleteObject(Bitmap);
    DeleteDC(DC);
  }
  TPixelSection(const TPixelSection&) = delete;
  TPixelSection& operator=(const TPixelSection&) = delete;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// TChangeLink

void TChangeLink::BeforeDestruction()
{
  if (FSender)
    FSender->UnRegisterChanges(this);
  inherited::BeforeDestruction();
}

void TChangeLink::Change()
{
  if (OnChange)
    OnChange(FSender);
}

// ---------------------------------------------------------------------------------------------
// TCustomImageList

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner)
{
}

TCustomImageList::TCustomImageList(TComponent* AOwner, int32_t AWidth, int32_t AHeight)
    : TComponent(AOwner), FWidth(std::max(AWidth, 0)), FHeight(std::max(AHeight, 0))
{
}

void TCustomImageList::AfterConstruction()
{
  TComponent::AfterConstruction();
  Initialize();
}

void TCustomImageList::BeforeDestruction()
{
  TComponent::BeforeDestruction();
  std::vector<TChangeLink*> links;
  links.swap(FLinks);
  for (TChangeLink* link : links)
    link->SetSender(nullptr);
  FreeHandle();
}

uint32_t TCustomImageList::CreateFlags() const
{
  switch (FColorDepth)
  {
  case cd4Bit:
    return ILC_COLOR4;
  case cd8Bit:
    return ILC_COLOR8;
  case cd16Bit:
    return ILC_COLOR16;
  case cd24Bit:
    return ILC_COLOR24;
  default:
    return ILC_COLOR32;
  }
}

HIMAGELIST TCustomImageList::Handle()
{
  if (!FHandle && FWidth > 0 && FHeight > 0)
  {
    FHandle = ImageList_Create(FWidth, FHeight, CreateFlags(), 4, 4);
    if (!FHandle)
      throw EOutOfResources(L"Out of system resources");
    FShareImages = false;
  }
  return FHandle;
}

void TCustomImageList::SetHandle(HIMAGELIST AValue)
{
  if (AValue == FHandle)
    return;
  FreeHandle();
  FHandle = AValue;
  if (FHandle)
  {
    int cx = 0, cy = 0;
    if (ImageList_GetIconSize(FHandle, &cx, &cy))
    {
      FWidth = cx;
      FHeight = cy;
    }
  }
  Change();
}

void TCustomImageList::FreeHandle()
{
  if (FHandle)
  {
    // A shared list is only let go: its owner destroys it.
    if (!FShareImages)
      ImageList_Destroy(FHandle);
    FHandle = nullptr;
  }
}

void TCustomImageList::ResetHandle()
{
  bool hadImages = FHandle && ImageList_GetImageCount(FHandle) > 0;
  FreeHandle();
  if (hadImages)
    Change();
}

void TCustomImageList::SetSize(int32_t AWidth, int32_t AHeight)
{
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (AWidth == FWidth && AHeight == FHeight)
    return;
  FWidth = AWidth;
  FHeight = AHeight;
  ResetHandle();
}

void TCustomImageList::SetColorDepth(TColorDepth AValue)
{
  if (AValue == FColorDepth)
    return;
  FColorDepth = AValue;
  ResetHandle();
}

int32_t TCustomImageList::Count()
{
  return FHandle ? ImageList_GetImageCount(FHandle) : 0;
}

int32_t TCustomImageList::Add(TBitmap* AImage)
{
  if (!AImage || AImage->Empty() || !Handle())
    return -1;
  GdiFlush();
  int32_t result = ImageList_Add(FHandle, AImage->Handle(), nullptr);
  if (result >= 0)
    Change();
  return result;
}

int32_t TCustomImageList::AddIcon(TIcon* AImage)
{
  if (!AImage || AImage->Empty() || !Handle())
    return -1;
  int32_t result = ImageList_ReplaceIcon(FHandle, -1, AImage->Handle());
  if (result >= 0)
    Change();
  return result;
}

void TCustomImageList::Replace(int32_t AIndex, TBitmap* AImage)
{
  if (!AImage || AIndex < 0 || AIndex >= Count())
    throw EInvalidOperation(L"Failed to replace image");
  GdiFlush();
  if (!ImageList_Replace(FHandle, AIndex, AImage->Handle(), nullptr))
    throw EInvalidOperation(L"Failed to replace image");
  Change();
}

void TCustomImageList::Clear()
{
  // Emptying a shared list lets it go rather than wiping its owner's images.
  if (FHandle && FShareImages)
    FreeHandle();
  else if (FHandle)
    ImageList_RemoveAll(FHandle);
  Change();
}

void TCustomImageList::Draw(TCanvas* ACanvas, int32_t X, int32_t Y, int32_t AIndex, bool AEnabled)
{
  if (AIndex >= 0 && AIndex < Count())
    DoDraw(AIndex, ACanvas, X, Y, ILD_NORMAL, AEnabled);
}

void TCustomImageList::DoDraw(int32_t AIndex, TCanvas* ACanvas, int32_t X, int32_t Y, uint32_t AStyle, bool AEnabled)
{
  if (!FHandle)
    return;
  HDC dc = ACanvas->Handle();
  if (AEnabled)
  {
    ImageList_DrawEx(FHandle, AIndex, dc, X, Y, 0, 0, CLR_NONE, CLR_DEFAULT, AStyle);
    return;
  }
  // The system's own disabled look needs a mask; the image is drawn into a 32-bit surface,
  // turned grey at half its opacity and blended.
  TPixelSection section(FWidth, FHeight);
  ImageList_DrawEx(FHandle, AIndex, section.DC, 0, 0, 0, 0, CLR_NONE, CLR_DEFAULT, ILD_NORMAL);
  GdiFlush();
  const bool alpha = CreateFlags() == ILC_COLOR32;
  for (int32_t i = 0, n = FWidth * FHeight; i < n; ++i)
  {
    uint32_t p = section.Bits[i];
    uint32_t a = alpha ? p >> 24 : 255;
    uint32_t gray = (((p >> 16) & 0xFF) * 77 + ((p >> 8) & 0xFF) * 151 + (p & 0xFF) * 28) >> 8;
    if (!alpha)
      gray = gray * a / 255;
    // Premultiplied: the colour halves with the alpha.
    gray /= 2;
    a /= 2;
    section.Bits[i] = (a << 24) | (gray << 16) | (gray << 8) | gray;
  }
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, X, Y, FWidth, FHeight, section.DC, 0, 0, FWidth, FHeight, blend);
}

void TCustomImageList::Change()
{
  if (OnChange)
    OnChange(this);
  std::vector<TChangeLink*> links = FLinks;
  for (TChangeLink* link : links)
    if (std::find(FLinks.begin(), FLinks.end(), link) != FLinks.end())
      link->Change();
}

void TCustomImageList::RegisterChanges(TChangeLink* AValue)
{
  if (!AValue || std::find(FLinks.begin(), FLinks.end(), AValue) != FLinks.end())
    return;
  if (AValue->Sender() && AValue->Sender() != this)
    AValue->Sender()->UnRegisterChanges(AValue);
  AValue->SetSender(this);
  FLinks.push_back(AValue);
}

void TCustomImageList::UnRegisterChanges(TChangeLink* AValue)
{
  auto it = std::find(FLinks.begin(), FLinks.end(), AValue);
  if (it == FLinks.end())
    return;
  FLinks.erase(it);
  AValue->SetSender(nullptr);
}

void TCustomImageList::DefineProperties(TFiler* AFiler)
{
  TComponent::DefineProperties(AFiler);
  AFiler->DefineBinaryProperty(L"Bitmap", [this](TStream* AStream) { ReadData(AStream); },
      [this](TStream* AStream) { WriteData(AStream); }, Count() > 0);
}

void TCustomImageList::ReadData(TStream* AStream)
{
  // The rest of the value, checked whole before the system reads it.
  std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(AStream->Size() - AStream->Position(), 0)));
  if (!data.empty())
    AStream->ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
  if (!IsWholeImageListStream(data))
    throw EReadError(L"Failed to read ImageList data from stream");
  TMemoryStream* memory = New<TMemoryStream>();
  TFreeGuard<TMemoryStream> freeMemory(memory);
  memory->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  memory->SetPosition(0);
  HIMAGELIST list;
  {
    TComPtr<IStream> adapter(New<TStreamAdapter>(memory));
    list = ImageList_Read(adapter.Get());
  }
  if (!list)
    throw EReadError(L"Failed to read ImageList data from stream");
  int cx = 0, cy = 0;
  ImageList_GetIconSize(list, &cx, &cy);
  FreeHandle();
  FHandle = list;
  FShareImages = false;
  FWidth = cx;
  FHeight = cy;
  // The depth the data was stored in is the list's now: a handle made again later (a resize)
  // must not quietly change it.
  TImageListStreamHeader header;
  std::memcpy(&header, data.data(), sizeof(header));
  FColorDepth = ColorDepthOfFlags(header.Flags);
  Change();
}

void TCustomImageList::WriteData(TStream* AStream)
{
  TComPtr<IStream> adapter(New<TStreamAdapter>(AStream));
  if (!Handle() || !ImageList_Write(FHandle, adapter.Get()))
    throw EWriteError(L"Failed to write ImageList data to stream");
}

// ---------------------------------------------------------------------------------------------
// TDragImageList

void TDragImageList::BeforeDestruction()
{
  EndDrag();
  TCustomImageList::BeforeDestruction();
}

void TDragImageList::SetDragCursor(TCursor AValue)
{
  if (AValue == FDragCursor)
    return;
  FDragCursor = AValue;
  if (FDragging && Screen)
    ::SetCursor(Screen->Cursors(FDragCursor));
}

bool TDragImageList::BeginDrag(HWND AWindow, int32_t X, int32_t Y)
{
  if (FDragging)
    EndDrag();
  if (Count() == 0 || !ImageList_BeginDrag(Handle(), 0, 0, 0))
    return false;
  if (!ImageList_DragEnter(AWindow, X, Y))
  {
    ImageList_EndDrag();
    return false;
  }
  FDragWindow = AWindow;
  FDragging = true;
  if (Screen)
    ::SetCursor(Screen->Cursors(FDragCursor));
  return true;
}

bool TDragImageList::DragMove(int32_t X, int32_t Y)
{
  return FDragging && ImageList_DragMove(X, Y);
}

void TDragImageList::ShowDragImage()
{
  if (FDragging)
    ImageList_DragShowNolock(TRUE);
}

void TDragImageList::HideDragImage()
{
  if (FDragging)
    ImageList_DragShowNolock(FALSE);
}

bool TDragImageList::EndDrag()
{
  if (!FDragging)
    return false;
  FDragging = false;
  ImageList_DragLeave(FDragWindow);
  ImageList_EndDrag();
  FDragWindow = nullptr;
  return true;
}
