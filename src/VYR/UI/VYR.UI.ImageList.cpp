/*
 * Fills, draws and streams 32-bit image lists, and swaps the lists a form uses for variants that
 * suit its DPI and dark mode. Bitmaps from files, resources, streams and skin images end up in
 * AddBitmap, which converts them to 32 bits when needed and passes them to AddSliced. Streaming
 * wraps the class library's own data in a tagged zlib block while a form is written, and reading
 * accepts both forms. The replacer walks published properties, finds a variant by component name
 * among the list's siblings and remembers each answer for its own lifetime.
 */
#include "VYR.UI.ImageList.h"
#include "System.SysUtils.h"
#include "VYR.Graphics.Images.h"
#include "VYR.Graphics.SkinImage.h"
#include "VYR.UI.Application.h"
#include "VYR.Utils.DPIAware.h"

#include <commctrl.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

VYR_IMPLEMENT_CLASS_F(TVYRImageList, TImageList, &ComponentFactory<TVYRImageList>)

VYR_PUBLISHED_BEGIN(TVYRImageList)
  VYR_PROPERTY(ColorDepth).Default(cd32Bit),
  VYR_PROPERTY(SourceDPI).Default(96),
  VYR_PROPERTY(Scalable).NoStored(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRImageListReplacer, TObject)

namespace
{
// A packed block is this tag, the unpacked length, the packed length (both 32-bit, low byte first)
// and then the zlib bytes.
constexpr uint8_t PackedTag[4] = {'L', 'I', 'C', 'Z'};
constexpr uint8_t ForeignTag[4] = {'L', 'I', 'a', 'L'};
// zlib's deflate never packs better than about 1032:1, so a longer unpacked length cannot come
// from the packed bytes that follow it.
constexpr uint64_t MaxInflateRatio = 1032;

uint32_t ReadLE32(const uint8_t* P)
{
  // Each byte is widened before its shift, so a high byte of 0x80 or more does not land in an
  // int's sign bit. The bytes 10 01 00 00 (hex) give 0x110, which is 272.
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

void WriteLE32(TStream* AStream, uint32_t AValue)
{
  const uint8_t bytes[4] = {uint8_t(AValue), uint8_t(AValue >> 8), uint8_t(AValue >> 16), uint8_t(AValue >> 24)};
  AStream->WriteBuffer(bytes, 4);
}

// The unpacked bytes of a whole zlib stream of exactly AUnpacked bytes; false for a stream that
// is damaged, ends early or cut short.
bool Inflate(const std::vector<uint8_t>& APacked, uint32_t AUnpacked, std::vector<uint8_t>& AResult)
{
  AResult.assign(AUnpacked, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK)
    return false;
  z.next_in = const_cast<Bytef*>(APacked.data());
  z.avail_in = static_cast<uInt>(APacked.size());
  z.next_out = AResult.data();
  z.avail_out = AUnpacked;
  int rc = Z_OK;
  // The loop ends when the output is full or inflate returns anything but Z_OK. Input that runs
  // out early gives Z_BUF_ERROR, so a truncated stream cannot keep it turning; the length check
  // below then rejects it.
  while (rc == Z_OK && z.avail_out > 0)
    rc = inflate(&z, Z_NO_FLUSH);
  const uLong produced = z.total_out;
  inflateEnd(&z);
  // A full buffer is the data (the stream's end may follow); anything short is no image list.
  return produced == AUnpacked && (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR);
}

// A 32-bit bitmap of the size with the pixels (top row first).
TBitmap* NewBitmap32(int32_t AWidth, int32_t AHeight, const TVYRPixel32DynArray& APixels)
{
  // The guard frees the bitmap if a later step raises; Release hands it to the caller, who must
  // free it.
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  bitmap->SetPixelFormat(pf32bit);
  bitmap->SetSize(AWidth, AHeight);
  vySetBitmapBits(bitmap.Get(), APixels);
  return bitmap.Release();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRImageList

void TVYRImageList::SetSourceDPI(int32_t AValue)
{
  // Zero bypasses the clamp because it means "not scalable". Other values are clamped before the
  // comparison, so setting 600 on a list that already holds 480 notifies nobody.
  if (AValue != 0)
    AValue = std::clamp(AValue, vyMinDpi, vyMaxDpi);
  if (AValue == FSourceDPI)
    return;
  FSourceDPI = AValue;
  Change();
}

void TVYRImageList::SetScalable(bool AValue)
{
  // True on a list drawn for 144 DPI also sets it back to 96, since the flag is stored only as the
  // DPI.
  SetSourceDPI(AValue ? vyDefaultDpi : 0);
}

void TVYRImageList::Initialize()
{
  FSourceDPI = vyDefaultDpi;
  try
  {
    TImageList::Initialize();
    // The depth is forced only when the owner is not being read from a stream; during loading the
    // list keeps the depth it has.
    if (!Owner() || !Owner()->ComponentState().Contains(csReading))
      SetColorDepth(cd32Bit);
  }
  catch (const Exception&)
  {
    // A list that cannot take its settings keeps the class library's defaults.
  }
}

TBitmap* TVYRImageList::ConvertTo32Bit(TBitmap* ABitmap)
{
  // Only exact FF00FF counts as magenta: it becomes zero in all four channels, while a near miss
  // such as FF00FE stays and turns opaque. Whatever alpha the source pixels carried is
  // overwritten.
  TVYRPixel32DynArray pixels = vyGetBitmapBits(ABitmap);
  for (TVYRPixel32& p : pixels)
    if (p.R == 0xFF && p.G == 0 && p.B == 0xFF)
      p = TVYRPixel32{};
    else
      p.A = 0xFF;
  return NewBitmap32(ABitmap->Width(), ABitmap->Height(), pixels);
}

int32_t TVYRImageList::AddBitmap(TBitmap* ABitmap)
{
  // A list with a side of 0 holds no image of any size.
  if (!ABitmap || ABitmap->Empty() || Width() <= 0 || Height() <= 0)
    return -1;
  // Whole cells only: a 70x32 bitmap in a 16x16 list gives 4 columns and 2 rows. A bitmap smaller
  // than one image on either side gives 0, which AddSliced answers with -1.
  if (vyIs32BitBitmap(ABitmap))
    return AddSliced(ABitmap, ABitmap->Width() / Width(), ABitmap->Height() / Height());
  TFreeGuard<TBitmap> converted(ConvertTo32Bit(ABitmap));
  return AddSliced(converted.Get(), converted->Width() / Width(), converted->Height() / Height());
}

int32_t TVYRImageList::AddSliced(TBitmap* ABitmap, int32_t ACols, int32_t ARows)
{
  if (!ABitmap || ACols <= 0 || ARows <= 0 || Width() <= 0 || Height() <= 0)
    return -1;
  // Add cuts a single row into images itself and reports the first new index, so the last one is
  // taken from Count.
  if (ARows == 1)
    return Add(ABitmap) >= 0 ? Count() - 1 : -1;
  const TVYRPixel32DynArray source = vyGetBitmapBits(ABitmap);
  const int32_t sw = ABitmap->Width(), cellW = ABitmap->Width() / ACols, cellH = ABitmap->Height() / ARows;
  if (cellW <= 0 || cellH <= 0)
    return -1;
  int32_t result = -1;
  // One buffer serves all cells; each pass overwrites every pixel of it.
  TVYRPixel32DynArray cell(static_cast<size_t>(Width()) * Height());
  for (int32_t row = 0; row < ARows; ++row)
    for (int32_t col = 0; col < ACols; ++col)
    {
      for (int32_t y = 0; y < Height(); ++y)
        for (int32_t x = 0; x < Width(); ++x)
        {
          // Nearest-pixel scaling. With 32-pixel cells and 16-pixel images, x = 5 in column 2
          // reads source column 64 + 10 = 74. The divisions round down, so the index stays inside
          // its cell and inside the bitmap; pixels left over at the right or bottom edge are not
          // read.
          const int32_t sx = col * cellW + x * cellW / Width(), sy = row * cellH + y * cellH / Height();
          cell[static_cast<size_t>(y) * Width() + x] = source[static_cast<size_t>(sy) * sw + sx];
        }
      TFreeGuard<TBitmap> image(NewBitmap32(Width(), Height(), cell));
      // A cell that cannot be added is skipped, and the result stays at the last one that
      // succeeded.
      if (Add(image.Get()) >= 0)
        result = Count() - 1;
    }
  return result;
}

int32_t TVYRImageList::AddImage(const String& AFileName)
{
  TFreeGuard<TVYRImage> image(New<TVYRImage>(AFileName));
  return AddImage(image.Get());
}

int32_t TVYRImageList::AddImage(TVYRImage* AImage)
{
  if (!AImage || AImage->IsEmpty())
    return -1;
  TFreeGuard<TBitmap> bitmap(AImage->ToBitmap(afDefined));
  return AddBitmap(bitmap.Get());
}

int32_t TVYRImageList::AddImage(TVYRSkinImage* AImage)
{
  if (!AImage)
    return -1;
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  AImage->SaveToBitmap(bitmap.Get());
  return AddBitmap(bitmap.Get());
}

int32_t TVYRImageList::AddIconFromResource(HINSTANCE AInstance, const String& AName)
{
  try
  {
    if (!Handle())
      return -1;
    HICON icon = static_cast<HICON>(::LoadImageW(AInstance, AName.c_str(), IMAGE_ICON, Width(), Height(), 0));
    if (!icon)
      return -1;
    // Index -1 appends. The image list takes a copy of the icon, so the loaded one is destroyed
    // here in either case. This call goes round the class's own Add, hence the explicit Change on
    // success.
    const int32_t result = ImageList_ReplaceIcon(Handle(), -1, icon);
    DestroyIcon(icon);
    if (result >= 0)
      Change();
    return result;
  }
  catch (const Exception&)
  {
    return -1;
  }
}

void TVYRImageList::LoadImage(TBitmap* ABitmap)
{
  // Clearing comes first, so a null or empty bitmap leaves an empty list.
  Clear();
  if (ABitmap && !ABitmap->Empty())
    AddBitmap(ABitmap);
}

void TVYRImageList::LoadImage(HINSTANCE AInstance, const String& AResName)
{
  // The resource is loaded before the list is touched: if that raises, the old images are still
  // there.
  TFreeGuard<TBitmap> bitmap(New<TBitmap>());
  bitmap->LoadFromResourceName(AInstance, AResName);
  LoadImage(bitmap.Get());
}

void TVYRImageList::LoadImage(HINSTANCE AInstance, const String& AResName, const wchar_t* AResType)
{
  TFreeGuard<TResourceStream> stream(New<TResourceStream>(AInstance, AResName, AResType));
  LoadImage(stream.Get());
}

void TVYRImageList::LoadImage(TStream* AStream)
{
  // The picture is decoded completely before the bitmap overload clears the list, so a decoding
  // exception keeps the old images.
  TFreeGuard<TVYRImage> image(New<TVYRImage>());
  image->LoadFromStream(AStream);
  TFreeGuard<TBitmap> bitmap(image->ToBitmap(afDefined));
  LoadImage(bitmap.Get());
}

void TVYRImageList::ReplaceBitmap(int32_t AIndex, TBitmap* ABitmap)
{
  // Uses the same conversion as AddBitmap, so magenta turns transparent in replaced images too.
  if (ABitmap && !vyIs32BitBitmap(ABitmap))
  {
    TFreeGuard<TBitmap> converted(ConvertTo32Bit(ABitmap));
    Replace(AIndex, converted.Get());
    return;
  }
  Replace(AIndex, ABitmap);
}

void TVYRImageList::DoDraw(int32_t AIndex, TCanvas* ACanvas, int32_t X, int32_t Y, uint32_t AStyle, bool AEnabled)
{
  if (Width() < 1 || Height() < 1)
    return;
  // The image is composed on a surface of its own and then blended onto the canvas, which lets the
  // transparency and the disabled look be worked out on its pixels.
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(Width(), Height()));
  const bool alpha = ColorDepth() == cd32Bit || ColorDepth() == cdDeviceDependent;
  // Depths treated as alpha start from a cleared surface. The others are drawn over magenta, which
  // MakeTransparent removes afterwards.
  if (alpha)
    dib->Reset();
  else
    vyFillRect(dib->Canvas(), dib->ClientRect(), static_cast<TColor>(0xFF00FF));
  // Always drawn as enabled, because MakeDisabled below supplies the disabled look.
  TImageList::DoDraw(AIndex, dib->Canvas(), 0, 0, AStyle, true);
  // GDI may still hold batched drawing calls; they must be finished before the surface's pixels
  // are accessed directly.
  GdiFlush();
  // The magenta key has to go before the greying, which could change it so that it no longer
  // matches.
  if (!alpha)
    dib->MakeTransparent(static_cast<TColor>(0xFF00FF));
  if (!AEnabled)
    dib->MakeDisabled();
  dib->DrawBlend(ACanvas, TPoint(X, Y), 255);
}

void TVYRImageList::ReadData(TStream* AStream)
{
  const int64_t start = AStream->Position();
  uint8_t head[12];
  if (AStream->Read(head, 4) != 4)
    return;
  if (std::memcmp(head, ForeignTag, 4) == 0)
    throw EInvalidGraphic(L"LCL-ImageLists are not supported.");
  if (std::memcmp(head, PackedTag, 4) != 0)
  {
    // The inherited reader expects its data from the first byte, so the four bytes read for the
    // tag are given back.
    AStream->SetPosition(start);
    try
    {
      TImageList::ReadData(AStream);
    }
    catch (const Exception&)
    {
      // Unreadable data leaves the list as it was.
    }
    return;
  }
  if (AStream->Read(head + 4, 8) != 8)
    return;
  const uint32_t unpacked = ReadLE32(head + 4), packed = ReadLE32(head + 8);
  // The position is now past the 12-byte header, so this counts only what can be payload. A packed
  // length of 100 may claim at most 103200 unpacked bytes.
  const int64_t left = AStream->Size() - AStream->Position();
  // Lengths the bytes cannot back are damage: nothing is allocated for them.
  if (packed == 0 || packed > left || uint64_t(unpacked) > uint64_t(packed) * MaxInflateRatio)
    return;
  std::vector<uint8_t> packedBytes(packed);
  // The whole payload is consumed before it is unpacked, so the stream stands behind the block
  // even if unpacking fails.
  AStream->ReadBuffer(packedBytes.data(), static_cast<int32_t>(packed));
  std::vector<uint8_t> data;
  if (!Inflate(packedBytes, unpacked, data))
    return;
  TFreeGuard<TMemoryStream> memory(New<TMemoryStream>());
  if (!data.empty())
    memory->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  memory->SetPosition(0);
  try
  {
    TImageList::ReadData(memory.Get());
  }
  catch (const Exception&)
  {
    // As above: the list stays as it was.
  }
}

void TVYRImageList::WriteData(TStream* AStream)
{
  // Outside form writing the data stays in the class library's plain format, which ReadData
  // recognises by the absence of a tag.
  if (!ComponentState().Contains(csWriting))
  {
    TImageList::WriteData(AStream);
    return;
  }
  TFreeGuard<TMemoryStream> memory(New<TMemoryStream>());
  TImageList::WriteData(memory.Get());
  const uLong size = static_cast<uLong>(memory->Size());
  // compressBound gives the worst-case size, so the buffer cannot be too small. packedSize goes in
  // as the capacity and comes back as the length used.
  std::vector<uint8_t> packed(compressBound(size));
  uLongf packedSize = static_cast<uLongf>(packed.size());
  if (compress2(packed.data(), &packedSize, static_cast<const Bytef*>(memory->Memory()), size, Z_BEST_COMPRESSION) != Z_OK)
    throw EWriteError(L"Failed to write ImageList data to stream");
  AStream->WriteBuffer(PackedTag, 4);
  WriteLE32(AStream, static_cast<uint32_t>(size));
  // The packed length is written as 0 here and patched afterwards, so the stream must be able to
  // seek.
  const int64_t placeholder = AStream->Position();
  WriteLE32(AStream, 0);
  AStream->WriteBuffer(packed.data(), static_cast<int32_t>(packedSize));
  const int64_t end = AStream->Position();
  AStream->SetPosition(placeholder);
  // The 4 bytes of the length field itself do not count: with the field at 8 and the end at 512,
  // the length is 500.
  WriteLE32(AStream, static_cast<uint32_t>(end - placeholder - 4));
  // Without this, the next write would land on the payload.
  AStream->SetPosition(end);
}

// ---------------------------------------------------------------------------------------------
// TVYRImageListReplacer

void TVYRImageListReplacer::Execute(int32_t ADpi, TComponent* AForm)
{
  TFreeGuard<TVYRImageListReplacer> replacer(New<TVYRImageListReplacer>(ADpi, TVYRApplication::IsDarkMode()));
  replacer->UpdateImageLists(AForm);
}

TCustomImageList* TVYRImageListReplacer::GetReplacement(TCustomImageList* AList, TComponent* AForm)
{
  // A DPI of 0 means none could be determined for the form; the system's DPI stands in.
  int32_t dpi = vyTryGetCurrentDpi(AForm);
  if (dpi == 0)
    dpi = vyGetSystemDpi();
  return GetReplacement(AList, dpi, TVYRApplication::IsDarkMode());
}

String TVYRImageListReplacer::GenerateName(const String& ABase, const String& ASuffix, int32_t ADpi)
{
  // MulDiv rounds to the nearest whole number: 96 gives 100, 120 gives 125 and 144 gives 150.
  return ABase + ASuffix + IntToStr(MulDiv(100, ADpi, 96));
}

String TVYRImageListReplacer::GetBaseName(const String& AName)
{
  // "IconsDark150" loses its digits, then "Dark" in any letter case, and gives "Icons". Any
  // trailing number goes, so "Icons2" has the base "Icons" as well. "Dark100" gives an empty name,
  // for which GetReplacement returns the list unchanged.
  String result = AName;
  while (!result.empty() && result.back() >= L'0' && result.back() <= L'9')
    result.pop_back();
  if (result.size() >= 4 && CompareText(result.substr(result.size() - 4), L"Dark") == 0)
    result.resize(result.size() - 4);
  return result;
}

TCustomImageList* TVYRImageListReplacer::GetReplacement(TCustomImageList* AList, int32_t ADpi, bool ADark)
{
  if (!AList)
    return nullptr;
  const String base = GetBaseName(AList->Name());
  TComponent* owner = AList->Owner();
  if (base.empty() || !owner)
    return AList;
  // Variants are looked for only in the list's own owner; a component of that name that is no
  // image list counts as not found.
  auto find = [owner](const String& AName) -> TCustomImageList* {
    return dynamic_cast<TCustomImageList*>(owner->FindComponent(AName));
  };
  // One DPI step: the dark variant first when asked for, then the light one. The bare base name is
  // accepted only at 96 DPI, so it comes after "Icons100".
  auto tryDpi = [&](int32_t ADpiValue) -> TCustomImageList* {
    if (ADark)
      if (TCustomImageList* list = find(GenerateName(base, L"Dark", ADpiValue)))
        return list;
    if (TCustomImageList* list = find(GenerateName(base, L"", ADpiValue)))
      return list;
    if (ADpiValue == 96)
      return find(base);
    return nullptr;
  };
  if (TCustomImageList* list = tryDpi(ADpi))
    return list;
  // Runs from the table's end and takes the first hit, so finding the nearest lower DPI relies on
  // ascending values. Larger variants are not considered: a target of 120 ignores "Icons150".
  for (int32_t i = static_cast<int32_t>(std::size(vyDefaultDpiValues)) - 1; i >= 0; --i)
    if (vyDefaultDpiValues[i] < ADpi)
      if (TCustomImageList* list = tryDpi(vyDefaultDpiValues[i]))
        return list;
  return AList;
}

namespace
{
// Per class, the published properties that can lead to an image list: the lists themselves
// and the persistent sub-objects (styles, fonts) that may hold one. Listing the properties of a
// class compares names along its whole chain, which over every control of a form costs more
// than the rest of a rescale, so a run lists each class once.
using TImageListPaths = std::unordered_map<TClass, std::vector<PPropInfo>>;

const std::vector<PPropInfo>& ImageListPaths(TImageListPaths& ACache, TClass AClass)
{
  auto found = ACache.find(AClass);
  if (found != ACache.end())
    return found->second;
  // Elements of the map stay where they are while the walk below adds other classes.
  std::vector<PPropInfo>& paths = ACache[AClass];
  for (PPropInfo prop : GetPropInfos(AClass))
  {
    // The walk reads each property's value, so one without a getter is of no use.
    if (!prop->PropType || prop->PropType->Kind != tkClass || !prop->PropType->ClassType || !prop->GetProc)
      continue;
    TClass cls = prop->PropType->ClassType;
    // Components other than image lists are left out. Following them would lead from one control
    // into another, and two controls that refer to each other would recurse without end.
    if (cls->InheritsFrom(TCustomImageList::StaticClass()) ||
        (cls->InheritsFrom(TPersistent::StaticClass()) && !cls->InheritsFrom(TComponent::StaticClass())))
      paths.push_back(prop);
  }
  return paths;
}

void UpdateObjectImageLists(TVYRImageListReplacer* AReplacer, TObject* AObject, TImageListPaths& ACache)
{
  if (!AObject)
    return;
  for (PPropInfo prop : ImageListPaths(ACache, AObject->ClassType()))
  {
    // The property's declared class decides the branch, as it did when the paths were collected.
    // The other branch descends into the sub-object, and a nil one ends the descent at once.
    if (prop->PropType->ClassType->InheritsFrom(TCustomImageList::StaticClass()))
    {
      if (auto* list = dynamic_cast<TCustomImageList*>(GetObjectProp(AObject, prop)))
        AReplacer->UpdateImageList(AObject, prop, list);
    }
    else
      UpdateObjectImageLists(AReplacer, GetObjectProp(AObject, prop), ACache);
  }
}
} // namespace

void TVYRImageListReplacer::UpdateImageLists(TComponent* AForm)
{
  if (!AForm)
    return;
  TImageListPaths cache;
  // Visits the components AForm owns directly; neither AForm's own properties nor components owned
  // by a nested owner are covered.
  for (int32_t i = 0; i < AForm->ComponentCount(); ++i)
    UpdateObjectImageLists(this, AForm->Components(i), cache);
}

void TVYRImageListReplacer::UpdateImageListProperties(TObject* AObject)
{
  TImageListPaths cache;
  UpdateObjectImageLists(this, AObject, cache);
}

void TVYRImageListReplacer::UpdateImageList(TObject* AInstance, PPropInfo AProp, TCustomImageList* AList)
{
  // Lists without a variant are cached too, mapped to themselves, so the search by name runs once
  // per list. The cache holds plain pointers, so a replacer must not outlive the lists it has
  // seen.
  auto it = FCache.find(AList);
  TCustomImageList* replacement =
      it != FCache.end() ? it->second : (FCache[AList] = GetReplacement(AList, FTargetDPI, FDarkMode));
  // A property without a setter keeps its list.
  if (replacement && replacement != AList && AProp->SetProc)
    SetObjectProp(AInstance, AProp, replacement);
}

// ---------------------------------------------------------------------------------------------
// Routines

TVYRDib* vyGetImage(TCustomImageList* AList, int32_t AIndex, bool AEnabled)
{
  // AList must not be null. The item is drawn enabled and greyed afterwards, once GDI has finished
  // with the surface.
  TFreeGuard<TVYRDib> dib(New<TVYRDib>(AList->Width(), AList->Height()));
  dib->Reset();
  AList->Draw(dib->Canvas(), 0, 0, AIndex, true);
  GdiFlush();
  if (!AEnabled)
    dib->MakeDisabled();
  return dib.Release();
}

void vyDrawImage(TCanvas* ACanvas, const TRect& R, TCustomImageList* AList, int32_t AIndex, bool AEnabled, bool ASmooth)
{
  if (!AList || AIndex < 0)
    return;
  // Nothing is drawn, and no surface built, for a rectangle entirely outside the clipping region.
  const RECT r{R.Left, R.Top, R.Right, R.Bottom};
  if (!RectVisible(ACanvas->Handle(), &r))
    return;
  // A 16x16 list goes stretched into 24x24, but into 24x16 it is drawn unscaled.
  if (R.Width() != AList->Width() && R.Height() != AList->Height())
  {
    TFreeGuard<TVYRDib> dib(vyGetImage(AList, AIndex, AEnabled));
    dib->DrawBlend(ACanvas, R, 255, ASmooth);
    return;
  }
  AList->Draw(ACanvas, R.Left, R.Top, AIndex, AEnabled);
}

TSize vyGetImageListSize(TCustomImageList* AList, int32_t ADpi)
{
  if (!AList)
    return TSize(0, 0);
  TSize size(AList->Width(), AList->Height());
  // 16 pixels drawn for 96 DPI become 24 at 144. Scalable guarantees a source DPI above 0, so the
  // division is valid.
  if (auto* list = dynamic_cast<TVYRImageList*>(AList))
    if (list->Scalable())
      size = TSize(MulDiv(size.cx, ADpi, list->SourceDPI()), MulDiv(size.cy, ADpi, list->SourceDPI()));
  return size;
}

bool vyIs32BitBitmap(TBitmap* ABitmap)
{
  if (!ABitmap)
    return false;
  if (ABitmap->PixelFormat() == pf32bit)
    return true;
  if (ABitmap->PixelFormat() != pfDevice)
    return false;
  // A device-dependent bitmap follows the screen's format, so the screen's bits per pixel times
  // its planes decide.
  HDC dc = GetDC(nullptr);
  const int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
  ReleaseDC(nullptr, dc);
  return bits > 31;
}

void vySetImageList(TCustomImageList* AValue, TCustomImageList*& AField, TChangeLink* AChangeLink, TComponent* AOwner)
{
  if (AValue == AField)
    return;
  if (AField)
  {
    // The old list is released while the field still points to it; otherwise it would go on
    // notifying the link and the owner.
    if (AOwner)
      AField->RemoveFreeNotification(AOwner);
    if (AChangeLink)
      AField->UnRegisterChanges(AChangeLink);
  }
  AField = AValue;
  if (AField)
  {
    if (AChangeLink)
      AField->RegisterChanges(AChangeLink);
    // The owner is then told when the list is destroyed and can clear its field before the pointer
    // dangles.
    if (AOwner)
      AField->FreeNotification(AOwner);
  }
  // Comes last, so the link's handler already finds the new list in the field.
  if (AChangeLink)
    AChangeLink->Change();
}
