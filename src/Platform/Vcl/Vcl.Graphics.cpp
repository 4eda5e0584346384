/*
 * Supplies the drawing objects of the class library over GDI: fonts, brushes, pens, canvases,
 * bitmaps, icons, pictures, and an IStream face for streams. Fonts, brushes and pens hold byte
 * descriptions in one locked, reference-counted table, so equal descriptions share a GDI handle
 * made on first use. A canvas selects these objects into its device context when a drawing call
 * needs them and puts the old ones back when they change. Bitmaps keep pixels in a DIB section
 * that both the canvas and direct row access reach; pictures choose a graphic class from a
 * stream's first bytes and load through it.
 */
#include "Vcl.Graphics.h"
#include "System.SysUtils.h"
#include "System.TypInfo.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>

namespace
{
struct TColorIdent
{
  // Values are compared as stored, so a system colour is matched by its own constant and not by
  // the RGB it currently stands for.
  TColor Value;
  const wchar_t* Name;
};

// Named colours first, then the system colours and the two special values. A value with two
// names (clSilver and clLtGray) gives the first one back.
constexpr TColorIdent ColorIdents[] = {
    {clBlack, L"clBlack"},
    {clMaroon, L"clMaroon"},
    {clGreen, L"clGreen"},
    {clOlive, L"clOlive"},
    {clNavy, L"clNavy"},
    {clPurple, L"clPurple"},
    {clTeal, L"clTeal"},
    {clGray, L"clGray"},
    {clSilver, L"clSilver"},
    {clRed, L"clRed"},
    {clLime, L"clLime"},
    {clYellow, L"clYellow"},
    {clBlue, L"clBlue"},
    {clFuchsia, L"clFuchsia"},
    {clAqua, L"clAqua"},
    {clWhite, L"clWhite"},
    {clLtGray, L"clLtGray"},
    {clDkGray, L"clDkGray"},
    {clMoneyGreen, L"clMoneyGreen"},
    {clSkyBlue, L"clSkyBlue"},
    {clCream, L"clCream"},
    {clMedGray, L"clMedGray"},
    {clActiveBorder, L"clActiveBorder"},
    {clActiveCaption, L"clActiveCaption"},
    {clAppWorkSpace, L"clAppWorkSpace"},
    {clBackground, L"clBackground"},
    {clBtnFace, L"clBtnFace"},
    {clBtnHighlight, L"clBtnHighlight"},
    {clBtnShadow, L"clBtnShadow"},
    {clBtnText, L"clBtnText"},
    {clCaptionText, L"clCaptionText"},
    {clDefault, L"clDefault"},
    {clGradientActiveCaption, L"clGradientActiveCaption"},
    {clGradientInactiveCaption, L"clGradientInactiveCaption"},
    {clGrayText, L"clGrayText"},
    {clHighlight, L"clHighlight"},
    {clHighlightText, L"clHighlightText"},
    {clHotLight, L"clHotLight"},
    {clInactiveBorder, L"clInactiveBorder"},
    {clInactiveCaption, L"clInactiveCaption"},
    {clInactiveCaptionText, L"clInactiveCaptionText"},
    {clInfoBk, L"clInfoBk"},
    {clInfoText, L"clInfoText"},
    {clMenu, L"clMenu"},
    {clMenuBar, L"clMenuBar"},
    {clMenuHighlight, L"clMenuHighlight"},
    {clMenuText, L"clMenuText"},
    {clNone, L"clNone"},
    {clScrollBar, L"clScrollBar"},
    {cl3DDkShadow, L"cl3DDkShadow"},
    {cl3DLight, L"cl3DLight"},
    {clWindow, L"clWindow"},
    {clWindowFrame, L"clWindowFrame"},
    {clWindowText, L"clWindowText"},
};
} // namespace

// A linear search without regard to case, so "CLRED" finds clRed. When no name matches, AColor
// keeps what the caller had in it and the answer is false.
bool IdentToColor(const String& AIdent, int32_t& AColor)
{
  for (const TColorIdent& entry : ColorIdents)
    if (SameText(AIdent, entry.Name))
    {
      AColor = entry.Value;
      return true;
    }
  return false;
}

// The first entry with exactly this value wins, so the order of the table decides which name is
// written to a stream. A plain RGB value without a name gives false and leaves AIdent alone.
bool ColorToIdent(int32_t AColor, String& AIdent)
{
  for (const TColorIdent& entry : ColorIdents)
    if (entry.Value == AColor)
    {
      AIdent = entry.Name;
      return true;
    }
  return false;
}

// Hands out the names in table order. Values with two names are reported under both, as the walk
// goes by entries and not by distinct colours.
void GetColorValues(const std::function<void(const String& AIdent)>& AProc)
{
  for (const TColorIdent& entry : ColorIdents)
    AProc(entry.Name);
}

// ---------------------------------------------------------------------------------------------
// Charset names

const TTypeInfo TypeInfoTFontCharset = {tkInteger, L"TFontCharset", otUByte, 0, UINT8_MAX};

namespace
{
constexpr TIdentMapEntry CharsetIdents[] = {
    {ANSI_CHARSET, L"ANSI_CHARSET"},
    {DEFAULT_CHARSET, L"DEFAULT_CHARSET"},
    {SYMBOL_CHARSET, L"SYMBOL_CHARSET"},
    {MAC_CHARSET, L"MAC_CHARSET"},
    {SHIFTJIS_CHARSET, L"SHIFTJIS_CHARSET"},
    {HANGEUL_CHARSET, L"HANGEUL_CHARSET"},
    {JOHAB_CHARSET, L"JOHAB_CHARSET"},
    {GB2312_CHARSET, L"GB2312_CHARSET"},
    {CHINESEBIG5_CHARSET, L"CHINESEBIG5_CHARSET"},
    {GREEK_CHARSET, L"GREEK_CHARSET"},
    {TURKISH_CHARSET, L"TURKISH_CHARSET"},
    {VIETNAMESE_CHARSET, L"VIETNAMESE_CHARSET"},
    {HEBREW_CHARSET, L"HEBREW_CHARSET"},
    {ARABIC_CHARSET, L"ARABIC_CHARSET"},
    {BALTIC_CHARSET, L"BALTIC_CHARSET"},
    {RUSSIAN_CHARSET, L"RUSSIAN_CHARSET"},
    {THAI_CHARSET, L"THAI_CHARSET"},
    {EASTEUROPE_CHARSET, L"EASTEUROPE_CHARSET"},
    {OEM_CHARSET, L"OEM_CHARSET"},
};
} // namespace

bool IdentToCharset(const String& AIdent, int32_t& ACharset)
{
  return IdentToInt(AIdent, ACharset, CharsetIdents);
}

bool CharsetToIdent(int32_t ACharset, String& AIdent)
{
  return IntToIdent(ACharset, AIdent, CharsetIdents);
}

// ---------------------------------------------------------------------------------------------
// Shared GDI handles

TFontCharset DefFontCharset = DEFAULT_CHARSET;

namespace
{
// Fonts may be made on any thread while the host sets the default.
SRWLOCK DefFontLock = SRWLOCK_INIT;
// Read and written under DefFontLock, together with the height, so that a new font cannot pair the
// face of one setting with the height of another.
wchar_t DefFontFace[LF_FACESIZE] = L"Tahoma";
// In the units of a font's Height; 0 means that a new font works its height out from 8 points at
// its own resolution.
int32_t DefFontHeightValue = 0;
} // namespace

// Changes what fonts made afterwards start with; fonts that exist keep their description. A face
// name longer than 31 characters is cut, since the buffer of LF_FACESIZE characters also holds the
// terminator.
void SetDefFontData(const String& AName, int32_t AHeight)
{
  AcquireSRWLockExclusive(&DefFontLock);
  const size_t length = std::min<size_t>(AName.size(), LF_FACESIZE - 1);
  std::wmemcpy(DefFontFace, AName.c_str(), length);
  DefFontFace[length] = L'\0';
  DefFontHeightValue = AHeight;
  ReleaseSRWLockExclusive(&DefFontLock);
}

// The name is copied into a string of its own while the lock is held, so a later SetDefFontData
// cannot alter the answer in the caller's hands.
String DefFontName()
{
  AcquireSRWLockShared(&DefFontLock);
  String result(DefFontFace);
  ReleaseSRWLockShared(&DefFontLock);
  return result;
}

int32_t DefFontHeight()
{
  AcquireSRWLockShared(&DefFontLock);
  const int32_t result = DefFontHeightValue;
  ReleaseSRWLockShared(&DefFontLock);
  return result;
}

// One description with its handle and its users. The key is a tag of the kind (font, brush,
// pen) followed by the description's bytes; Data holds the same bytes aligned.
struct TGraphicsResource
{
  // Kept beside the map's own copy of the key so that ReleaseResource can find the entry again
  // from the resource alone.
  std::string Key;
  // Held as 64-bit words because MakeHandle reads the bytes as a structure with pointers and
  // integers, which the characters of a string need not be aligned for.
  std::vector<uint64_t> Data;
  // Null until GetResourceHandle is first asked for it, then shared by the objects that hold this
  // resource.
  HGDIOBJ Handle = nullptr;
  // Counts graphics objects, not canvases. It changes under ResourceLock, as objects on different
  // threads may share one entry.
  int32_t RefCount = 0;
};
using TResource = TGraphicsResource;

namespace
{
// Guards the table, the reference counts and the making of handles. An SRW lock cannot be taken
// twice by one thread, so code that runs inside a TResourceLockScope must not call back into the
// functions that open one.
SRWLOCK ResourceLock = SRWLOCK_INIT;
// Made with the first resource and dropped with the last one.
std::map<std::string, TResource*>* Resources = nullptr;

// Frees the lock on every way out of a scope, including the exception GetResourceHandle raises
// while holding it.
struct TResourceLockScope
{
  TResourceLockScope() { AcquireSRWLockExclusive(&ResourceLock); }
  ~TResourceLockScope() { ReleaseSRWLockExclusive(&ResourceLock); }
  TResourceLockScope(const TResourceLockScope&) = delete;
  TResourceLockScope& operator=(const TResourceLockScope&) = delete;
};

// Finds or makes the entry for a description and adds one user. The match is made on raw bytes, so
// callers must clear padding and unused name characters first, or equal descriptions would end up
// as separate entries. The caller owes one ReleaseResource.
TResource* AcquireResource(char ATag, const void* AData, size_t ASize)
{
  std::string key(1, ATag);
  key.append(static_cast<const char*>(AData), ASize);
  TResourceLockScope lock;
  if (!Resources)
    Resources = new std::map<std::string, TResource*>();
  // The reference into the map serves both cases: a new key yields a null slot that is filled in
  // place, a known key yields the resource already there.
  TResource*& slot = (*Resources)[key];
  if (!slot)
  {
    slot = new TResource();
    slot->Key = std::move(key);
    // Rounds up to whole words: 92 bytes give (92 + 7) / 8 = 12 words, or 96 bytes. The bytes
    // beyond the description stay zero.
    slot->Data.resize((ASize + 7) / 8);
    std::memcpy(slot->Data.data(), AData, ASize);
  }
  ++slot->RefCount;
  return slot;
}

// Takes one user away and drops the entry with the last one. Null is accepted, which covers an
// object that never got a description.
void ReleaseResource(TResource* AResource)
{
  if (!AResource)
    return;
  HGDIOBJ handle = nullptr;
  {
    TResourceLockScope lock;
    if (--AResource->RefCount > 0)
      return;
    // The handle is remembered before the entry is deleted, and handed to DeleteObject after the
    // lock is released, so other threads do not wait on GDI.
    handle = AResource->Handle;
    // The entry leaves the map before its memory goes; otherwise the next AcquireResource with the
    // same bytes would find a dangling pointer.
    Resources->erase(AResource->Key);
    delete AResource;
    if (Resources->empty())
    {
      delete Resources;
      Resources = nullptr;
    }
  }
  if (handle)
    DeleteObject(handle);
}

// The system's vertical DPI, asked for once and kept for the life of the process. Two threads that
// arrive together both measure and store, which does no harm because zero is the sole sign of "not
// measured". Without a usable answer 96 is taken.
int32_t ScreenPixelsPerInch()
{
  static std::atomic<int32_t> ppi{0};
  int32_t value = ppi.load();
  if (value == 0)
  {
    HDC dc = GetDC(nullptr);
    value = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc)
      ReleaseDC(nullptr, dc);
    if (value <= 0)
      value = 96;
    ppi.store(value);
  }
  return value;
}

[[noreturn]] void RaiseOutOfResources()
{
  throw EOutOfResources(L"Out of system resources");
}
} // namespace

VYR_IMPLEMENT_CLASS(EOutOfResources, EOutOfMemory)
VYR_IMPLEMENT_CLASS(EInvalidGraphic, Exception)
VYR_IMPLEMENT_CLASS(EInvalidGraphicOperation, Exception)

VYR_IMPLEMENT_CLASS(TGraphicsObject, TPersistent)

TGraphicsObject::~TGraphicsObject()
{
  ReleaseResource(FResource);
}

// Takes the lock because another object that shares the resource may be making the handle on its
// own thread at this moment.
bool TGraphicsObject::HandleAllocated() const
{
  TResourceLockScope lock;
  return FResource && FResource->Handle;
}

void TGraphicsObject::Changed()
{
  if (FOnChange)
    FOnChange(this);
}

// Makes the handle on first demand from the stored bytes, through the descendant's MakeHandle.
// Objects with the same description receive the same handle, so a caller must neither delete it
// nor alter it.
HGDIOBJ TGraphicsObject::GetResourceHandle()
{
  TResourceLockScope lock;
  if (!FResource->Handle)
  {
    // Runs with ResourceLock held, so a MakeHandle must not ask for another graphics object's
    // handle: that would take the lock a second time and hang the thread.
    FResource->Handle = MakeHandle(FResource->Data.data());
    if (!FResource->Handle)
      RaiseOutOfResources();
  }
  return FResource->Handle;
}

// The single way a description is replaced. Since resources may be shared, the bytes are not
// edited in place: the object moves to another entry and those it shared with keep the old one.
void TGraphicsObject::SetResource(char ATag, const void* AData, size_t ASize)
{
  // The key is one byte longer than the description because of its leading tag, hence the + 1 in
  // both tests. An unchanged description ends here without an event, so setting a property to its
  // present value costs no new handle.
  if (FResource && FResource->Key.size() == ASize + 1 && std::memcmp(FResource->Key.data() + 1, AData, ASize) == 0)
    return;
  TResource* old = FResource;
  FResource = AcquireResource(ATag, AData, ASize);
  // The old handle goes only after the users heard of the change (a canvas deselects it).
  TLeaveGuard release([old] { ReleaseResource(old); });
  // The first description, set by a constructor, replaces nothing and so raises no event.
  if (old)
    Changed();
}

// Joins the source's entry instead of copying its bytes. It raises no change event; the Assign
// methods that use it do that once their other fields are copied as well.
void TGraphicsObject::ShareResource(TGraphicsObject* ASource)
{
  TResource* old = FResource;
  {
    TResourceLockScope lock;
    // The new user is counted before the old entry is released. If both objects were already on
    // the same entry, the count goes up and down again and does not touch zero.
    ++ASource->FResource->RefCount;
    FResource = ASource->FResource;
  }
  ReleaseResource(old);
}

// The pointer is good until this object's description is next replaced; after that the entry may
// be gone.
const void* TGraphicsObject::ResourceData() const
{
  return FResource->Data.data();
}

// ---------------------------------------------------------------------------------------------
// Fonts

VYR_IMPLEMENT_CLASS_F(TFont, TGraphicsObject, &PlainFactory<TFont>)

VYR_PUBLISHED_BEGIN(TFont)
  VYR_PROPERTY(Charset).Type(&TypeInfoTFontCharset),
  VYR_PROPERTY(Color).Type(&TypeInfoTColor),
  VYR_PROPERTY(Height),
  VYR_PROPERTY(Name),
  VYR_PROPERTY(Orientation).Default(0),
  VYR_PROPERTY(Pitch).Default(fpDefault),
  VYR_PROPERTY(Size).NoStored(),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(Quality).Default(fqDefault),
VYR_PUBLISHED_END

TFont::TFont() : FPixelsPerInch(ScreenPixelsPerInch())
{
  TFontData data;
  // Padding and the characters behind the face name become part of the resource key, so they must
  // have a fixed value. Left as they come from the stack, two default fonts would fail to share an
  // entry.
  std::memset(static_cast<void*>(&data), 0, sizeof(data));
  data.Pitch = fpDefault;
  data.Charset = DefFontCharset;
  data.Quality = fqDefault;
  AcquireSRWLockShared(&DefFontLock);
  // A negative height means the height of the characters without internal leading. At 96 DPI the
  // default is -MulDiv(8, 96, 72) = -11, which Size reads back as 8.
  data.Height = DefFontHeightValue != 0 ? DefFontHeightValue : -MulDiv(8, FPixelsPerInch, 72);
  std::wcscpy(data.Name, DefFontFace);
  ReleaseSRWLockShared(&DefFontLock);
  SetResource('F', &data, sizeof(data));
}

// Applies an edit to a copy of the description and hands the result to SetResource. The copy is
// made with memcpy so that padding bytes come along unchanged, as the key comparison covers them
// too. An edit that changes nothing raises no event.
template <class F>
void TFont::Change(F AChange)
{
  TFontData data;
  std::memcpy(static_cast<void*>(&data), &Data(), sizeof(data));
  AChange(data);
  SetResource('F', &data, sizeof(data));
}

// Copies description and colour, and keeps this font's own PixelsPerInch. A source that is not a
// font goes to the inherited Assign.
void TFont::Assign(TPersistent* ASource)
{
  TFont* source = dynamic_cast<TFont*>(ASource);
  if (!source)
  {
    inherited::Assign(ASource);
    return;
  }
  if (source == this)
    return;
  // Between different resolutions the point size is kept, not the pixel height.
  TFontData data;
  std::memcpy(static_cast<void*>(&data), &source->Data(), sizeof(data));
  // From a 96 DPI font with height -11, which is 8 points, a 144 DPI font gets -MulDiv(8, 144, 72)
  // = -16.
  if (source->PixelsPerInch() != FPixelsPerInch)
    data.Height = -MulDiv(source->Size(), FPixelsPerInch, 72);
  bool sameData = std::memcmp(&Data(), &data, sizeof(data)) == 0;
  if (sameData && FColor == source->FColor)
    return;
  {
    // One change event for the whole copy.
    TNotifyEvent handler = OnChange();
    // SetResource would raise an event of its own before the colour is copied. The handler is
    // taken off meanwhile and put back by the guard, also when an exception leaves the block.
    SetOnChange(nullptr);
    TLeaveGuard restore([&] { SetOnChange(handler); });
    // An equal height means that the prepared bytes are the source's bytes, so its entry can be
    // shared; a rescaled height needs an entry of its own.
    if (data.Height == source->Height())
      ShareResource(source);
    else
      SetResource('F', &data, sizeof(data));
    FColor = source->FColor;
  }
  Changed();
}

HFONT TFont::Handle()
{
  return static_cast<HFONT>(GetResourceHandle());
}

// Turns a font description into a GDI font. It works from AData alone, not from the object's
// fields, because the handle will serve other fonts with the same description. Colour is missing
// here for that reason: a GDI font has none, and the canvas sets it.
HGDIOBJ TFont::MakeHandle(const void* AData)
{
  const TFontData& data = *static_cast<const TFontData*>(AData);
  LOGFONTW font = {};
  font.lfHeight = data.Height;
  // Escapement turns the line of text and orientation the single characters, both in tenths of a
  // degree. They get the same value, as the default graphics mode of Windows requires.
  font.lfEscapement = data.Orientation;
  font.lfOrientation = data.Orientation;
  font.lfWeight = data.Style.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
  font.lfItalic = data.Style.Contains(fsItalic);
  font.lfUnderline = data.Style.Contains(fsUnderline);
  font.lfStrikeOut = data.Style.Contains(fsStrikeOut);
  font.lfCharSet = data.Charset;
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = static_cast<BYTE>(data.Quality);
  font.lfPitchAndFamily = data.Pitch == fpFixed ? FIXED_PITCH : data.Pitch == fpVariable ? VARIABLE_PITCH : DEFAULT_PITCH;
  std::memcpy(font.lfFaceName, data.Name, sizeof(font.lfFaceName));
  return CreateFontIndirectW(&font);
}

// Takes over the description of a GDI font, not the handle: that stays with the caller, and Handle
// later makes one of this object's own. A null handle, or one GetObjectW cannot describe, leaves
// the font as it was.
void TFont::SetHandle(HFONT AValue)
{
  LOGFONTW font = {};
  if (!AValue || !GetObjectW(AValue, sizeof(font), &font))
    return;
  Change([&](TFontData& data) {
    data.Height = font.lfHeight;
    data.Orientation = font.lfEscapement;
    data.Style = {};
    // Weights are reduced to two steps: a semibold font of weight 600 becomes normal, and one of
    // 900 becomes bold, which MakeHandle then asks for as FW_BOLD.
    if (font.lfWeight >= FW_BOLD)
      data.Style.Include(fsBold);
    if (font.lfItalic)
      data.Style.Include(fsItalic);
    if (font.lfUnderline)
      data.Style.Include(fsUnderline);
    if (font.lfStrikeOut)
      data.Style.Include(fsStrikeOut);
    data.Charset = font.lfCharSet;
    // A quality beyond the last one known here falls back to the default, so that the enumeration
    // holds no undeclared value.
    data.Quality = font.lfQuality <= fqClearTypeNatural ? static_cast<TFontQuality>(font.lfQuality) : fqDefault;
    // The two low bits carry the pitch; the bits above them carry the font family, which the
    // description does not keep.
    int pitch = font.lfPitchAndFamily & 3;
    data.Pitch = pitch == FIXED_PITCH ? fpFixed : pitch == VARIABLE_PITCH ? fpVariable : fpDefault;
    std::memset(data.Name, 0, sizeof(data.Name));
    // The last character is left out of the copy and stays zero from the line before, so the name
    // ends inside its array in any case.
    std::memcpy(data.Name, font.lfFaceName, sizeof(data.Name) - sizeof(Char));
  });
}

String TFont::Name() const
{
  return Data().Name;
}

// An empty name is ignored and the font keeps its face. A name longer than 31 characters is cut.
void TFont::SetName(const String& AValue)
{
  if (AValue.empty())
    return;
  Change([&](TFontData& data) {
    // The copy below brings no terminator, so the old name must be cleared first: "Arial" written
    // over "Tahoma" would otherwise read "Ariala". The cleared rest also keeps the resource key
    // the same for equal names.
    std::memset(data.Name, 0, sizeof(data.Name));
    std::memcpy(data.Name, AValue.data(), std::min<size_t>(AValue.size(), LF_FACESIZE - 1) * sizeof(Char));
  });
}

void TFont::SetHeight(int32_t AValue)
{
  Change([&](TFontData& data) { data.Height = AValue; });
}

// Derived from the height, not stored, so rounding shows: at 96 DPI a height of -11 gives 8.25 and
// is answered as 8. A positive height, which measures the whole cell, gives a negative size: 16
// becomes -12.
int32_t TFont::Size() const
{
  return -MulDiv(Height(), 72, FPixelsPerInch);
}

void TFont::SetSize(int32_t AValue)
{
  SetHeight(-MulDiv(AValue, FPixelsPerInch, 72));
}

// Changes the scale between Size and Height and leaves the height alone, so the same font reads as
// another point size afterwards. Zero and negative values are ignored, which keeps the division in
// Size valid.
void TFont::SetPixelsPerInch(int32_t AValue)
{
  if (AValue > 0)
    FPixelsPerInch = AValue;
}

// The colour lies outside the shared description, so the event has to be raised here. A canvas
// answers it by deselecting the font and sets the new text colour when it next selects it.
void TFont::SetColor(TColor AValue)
{
  if (FColor == AValue)
    return;
  FColor = AValue;
  Changed();
}

void TFont::SetStyle(TFontStyles AValue)
{
  Change([&](TFontData& data) { data.Style = AValue; });
}

void TFont::SetCharset(TFontCharset AValue)
{
  Change([&](TFontData& data) { data.Charset = AValue; });
}

void TFont::SetPitch(TFontPitch AValue)
{
  Change([&](TFontData& data) { data.Pitch = AValue; });
}

void TFont::SetOrientation(int32_t AValue)
{
  Change([&](TFontData& data) { data.Orientation = AValue; });
}

void TFont::SetQuality(TFontQuality AValue)
{
  Change([&](TFontData& data) { data.Quality = AValue; });
}

// ---------------------------------------------------------------------------------------------
// Brushes and pens

VYR_IMPLEMENT_CLASS_F(TBrush, TGraphicsObject, &PlainFactory<TBrush>)

VYR_PUBLISHED_BEGIN(TBrush)
  VYR_PROPERTY(Color).Type(&TypeInfoTColor).Default(clWhite),
  VYR_PROPERTY(Style).Default(bsSolid),
VYR_PUBLISHED_END

TBrush::TBrush()
{
  TBrushData data;
  // As with fonts, the padding belongs to the key and must be zero for two plain white brushes to
  // share one entry.
  std::memset(static_cast<void*>(&data), 0, sizeof(data));
  data.Color = clWhite;
  data.Style = bsSolid;
  SetResource('B', &data, sizeof(data));
}

void TBrush::Change(const TBrushData& AData)
{
  SetResource('B', &AData, sizeof(AData));
}

// Two brushes on the same entry are equal by definition, as a brush has no fields outside its
// description; then nothing is copied and no event is raised.
void TBrush::Assign(TPersistent* ASource)
{
  TBrush* source = dynamic_cast<TBrush*>(ASource);
  if (!source)
  {
    inherited::Assign(ASource);
    return;
  }
  if (source != this && FResource != source->FResource)
  {
    ShareResource(source);
    Changed();
  }
}

HBRUSH TBrush::Handle()
{
  return static_cast<HBRUSH>(GetResourceHandle());
}

// Makes the GDI brush for a description. A bitmap that holds an image takes precedence over style
// and colour. The description carries the bitmap's address and not its pixels, so the bitmap must
// still exist when the handle is first asked for.
HGDIOBJ TBrush::MakeHandle(const void* AData)
{
  const TBrushData& data = *static_cast<const TBrushData*>(AData);
  if (data.Bitmap && !data.Bitmap->Empty())
    return CreatePatternBrush(data.Bitmap->Handle());
  switch (data.Style)
  {
  case bsSolid:
    return CreateSolidBrush(ColorToRGB(data.Color));
  case bsClear:
    // A stock object is not owned by the program, yet it may pass through the DeleteObject in
    // ReleaseResource, which Windows tolerates for stock objects.
    return GetStockObject(NULL_BRUSH);
  default:
    // Maps hatch styles by distance from bsHorizontal, so these styles must be declared in the
    // same order as the HS_ constants.
    return CreateHatchBrush(static_cast<int>(data.Style) - bsHorizontal + HS_HORIZONTAL, ColorToRGB(data.Color));
  }
}

void TBrush::SetColor(TColor AValue)
{
  TBrushData data = Data();
  data.Color = AValue;
  // A clear brush would not show the new colour, so choosing one makes it solid. Code that wants a
  // clear brush must therefore set the colour first and the style after it.
  if (data.Style == bsClear)
    data.Style = bsSolid;
  Change(data);
}

void TBrush::SetStyle(TBrushStyle AValue)
{
  TBrushData data = Data();
  data.Style = AValue;
  // A pattern would win over the style in MakeHandle, so the bitmap is dropped for the clear brush
  // to take effect. Other styles leave it in place.
  if (AValue == bsClear)
    data.Bitmap = nullptr;
  Change(data);
}

// Stores the pointer without taking ownership. Null brings the brush back to its style and colour.
void TBrush::SetBitmap(TBitmap* AValue)
{
  TBrushData data = Data();
  data.Bitmap = AValue;
  Change(data);
}

VYR_IMPLEMENT_CLASS_F(TPen, TGraphicsObject, &PlainFactory<TPen>)

VYR_PUBLISHED_BEGIN(TPen)
  VYR_PROPERTY(Color).Type(&TypeInfoTColor).Default(clBlack),
  VYR_PROPERTY(Mode).Default(pmCopy),
  VYR_PROPERTY(Style).Default(psSolid),
  VYR_PROPERTY(Width).Default(1),
VYR_PUBLISHED_END

TPen::TPen()
{
  TPenData data;
  std::memset(static_cast<void*>(&data), 0, sizeof(data));
  data.Color = clBlack;
  data.Width = 1;
  data.Style = psSolid;
  SetResource('P', &data, sizeof(data));
}

void TPen::Change(const TPenData& AData)
{
  SetResource('P', &AData, sizeof(AData));
}

// Both the shared description and the mode must agree for the pens to count as equal, since the
// mode is a field of the object and not part of the entry.
void TPen::Assign(TPersistent* ASource)
{
  TPen* source = dynamic_cast<TPen*>(ASource);
  if (!source)
  {
    inherited::Assign(ASource);
    return;
  }
  if (source == this || (FResource == source->FResource && FMode == source->FMode))
    return;
  ShareResource(source);
  FMode = source->FMode;
  Changed();
}

HPEN TPen::Handle()
{
  return static_cast<HPEN>(GetResourceHandle());
}

HGDIOBJ TPen::MakeHandle(const void* AData)
{
  const TPenData& data = *static_cast<const TPenData*>(AData);
  // Indexed by the pen style, so its order has to follow the declaration of TPenStyle.
  static constexpr int Styles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME};
  return CreatePen(Styles[data.Style], data.Width, ColorToRGB(data.Color));
}

void TPen::SetColor(TColor AValue)
{
  TPenData data = Data();
  data.Color = AValue;
  Change(data);
}

// A negative width is ignored. Zero is let through: GDI draws such a pen one pixel wide whatever
// the mapping mode.
void TPen::SetWidth(int32_t AValue)
{
  if (AValue < 0)
    return;
  TPenData data = Data();
  data.Width = AValue;
  Change(data);
}

void TPen::SetStyle(TPenStyle AValue)
{
  TPenData data = Data();
  data.Style = AValue;
  Change(data);
}

// The mode is a setting of the device context and not of the GDI pen, so no new handle is made.
// The event makes a canvas drop the pen and apply the mode with SelectPen at the next drawing
// call.
void TPen::SetMode(TPenMode AValue)
{
  if (FMode == AValue)
    return;
  FMode = AValue;
  Changed();
}

// ---------------------------------------------------------------------------------------------
// Canvases

VYR_IMPLEMENT_CLASS(TCanvas, TPersistent)

TCanvas::TCanvas()
{
  InitializeCriticalSection(&FLock);
  FFont = New<TFont>();
  FBrush = New<TBrush>();
  FPen = New<TPen>();
  // The three handlers follow one pattern: when an object changes, its handle is taken out of the
  // device context at once and the valid bit is cleared. The next RequiredState selects the new
  // one. GDI does not properly delete an object that is still selected, which is why the old one
  // goes back first.
  FFont->SetOnChange([this](TObject*) {
    if (FState & csFontValid)
    {
      FState &= ~csFontValid;
      SelectObject(FHandle, FOldFont);
    }
  });
  FBrush->SetOnChange([this](TObject*) {
    if (FState & csBrushValid)
    {
      FState &= ~csBrushValid;
      SelectObject(FHandle, FOldBrush);
    }
  });
  FPen->SetOnChange([this](TObject*) {
    if (FState & csPenValid)
    {
      FState &= ~csPenValid;
      SelectObject(FHandle, FOldPen);
    }
  });
}

// Works on a canvas whose device context has already been given up by BeforeDestruction, so no
// font, brush or pen is still selected when these objects are freed.
TCanvas::~TCanvas()
{
  FreeAndNil(FFont);
  FreeAndNil(FBrush);
  FreeAndNil(FPen);
  DeleteCriticalSection(&FLock);
}

void TCanvas::BeforeDestruction()
{
  // Done here and not in the destructor because FreeHandle is virtual: once the destructor of this
  // class runs, a descendant's override that deletes its device context could no longer be
  // reached.
  FreeHandle();
  inherited::BeforeDestruction();
}

// Makes the device context when there is none yet, and raises EInvalidOperation when the canvas
// cannot supply one. Drawing done directly through the handle does not raise the canvas's change
// events.
HDC TCanvas::Handle()
{
  RequiredState(csHandleValid);
  return FHandle;
}

// Attaches a device context, or detaches with null. The canvas's objects are taken out of the old
// context, but the context itself is not destroyed: that remains with whoever made it.
void TCanvas::SetHandle(HDC AValue)
{
  if (FHandle == AValue)
    return;
  if (FHandle)
    DeselectHandles();
  FHandle = AValue;
  // Written as a whole, which also clears the font, brush and pen bits, so the canvas's objects
  // are selected afresh into the new context.
  FState = AValue ? csHandleValid : 0;
}

void TCanvas::FreeHandle()
{
  SetHandle(nullptr);
}

// Puts back the objects the context had before the canvas selected its own. Colours, background
// mode and raster mode are not restored.
void TCanvas::DeselectHandles()
{
  if (FState & csFontValid)
    SelectObject(FHandle, FOldFont);
  if (FState & csBrushValid)
    SelectObject(FHandle, FOldBrush);
  if (FState & csPenValid)
    SelectObject(FHandle, FOldPen);
  FState &= ~(csFontValid | csBrushValid | csPenValid);
}

// Useful after foreign code has selected objects into the same context: the valid bits are
// dropped, so the next drawing call selects the canvas's own font, brush and pen again.
void TCanvas::Refresh()
{
  if (FHandle)
    DeselectHandles();
}

// A critical section may be entered again by the thread that holds it, so calls can nest; each
// needs its own Unlock. The drawing methods do not take this lock, so threads that share a canvas
// must do so themselves.
void TCanvas::Lock()
{
  EnterCriticalSection(&FLock);
  ++FLockCount;
}

void TCanvas::Unlock()
{
  // Lowered before the section is left, as the counter is protected by that section.
  --FLockCount;
  LeaveCriticalSection(&FLock);
}

bool TCanvas::TryLock()
{
  if (!TryEnterCriticalSection(&FLock))
    return false;
  ++FLockCount;
  return true;
}

// Brings the context to the state a drawing call names, doing the missing parts and no more. The
// handle comes first because the other three select into it. With everything in place this is a
// single test, so methods can call it freely.
void TCanvas::RequiredState(uint32_t AState)
{
  uint32_t needed = AState & ~FState;
  if (!needed)
    return;
  if (needed & csHandleValid)
  {
    // A descendant's CreateHandle reports back through SetHandle; if it leaves no handle behind,
    // the canvas has nothing to draw on.
    CreateHandle();
    if (!FHandle)
      throw EInvalidOperation(L"Canvas does not allow drawing");
  }
  if (needed & csFontValid)
    SelectFont();
  if (needed & csBrushValid)
    SelectBrush();
  if (needed & csPenValid)
    SelectPen();
}

void TCanvas::SelectFont()
{
  HGDIOBJ old = SelectObject(FHandle, FFont->Handle());
  if (!(FState & (csFontValid)))
    FOldFont = old;
  // GDI keeps the text colour in the context, so it is set along with the font here rather than in
  // the text methods.
  SetTextColor(FHandle, ColorToRGB(FFont->Color()));
  FState |= csFontValid;
}

void TCanvas::SelectBrush()
{
  HGDIOBJ old = SelectObject(FHandle, FBrush->Handle());
  FOldBrush = old;
  // The brush also decides what lies behind text and in the gaps of hatches and broken lines: its
  // colour when it is drawn opaque, the existing picture when the brush is clear. That is why the
  // text and line methods ask for a valid brush.
  SetBkColor(FHandle, ColorToRGB(FBrush->Color()));
  SetBkMode(FHandle, FBrush->Style() == bsClear ? TRANSPARENT : OPAQUE);
  FState |= csBrushValid;
}

void TCanvas::SelectPen()
{
  // Indexed by the pen mode, so the order must follow the declaration of TPenMode.
  static constexpr int Modes[] = {R2_BLACK, R2_WHITE, R2_NOP, R2_NOT, R2_COPYPEN, R2_NOTCOPYPEN, R2_MERGEPENNOT,
      R2_MASKPENNOT, R2_MERGENOTPEN, R2_MASKNOTPEN, R2_MERGEPEN, R2_NOTMERGEPEN, R2_MASKPEN, R2_NOTMASKPEN, R2_XORPEN,
      R2_NOTXORPEN};
  FOldPen = SelectObject(FHandle, FPen->Handle());
  SetROP2(FHandle, Modes[FPen->Mode()]);
  FState |= csPenValid;
}

void TCanvas::Changing()
{
  if (FOnChanging)
    FOnChanging(this);
}

void TCanvas::Changed()
{
  if (FOnChange)
    FOnChange(this);
}

TPoint TCanvas::PenPos()
{
  RequiredState(csHandleValid);
  POINT p = {};
  GetCurrentPositionEx(FHandle, &p);
  return p;
}

TRect TCanvas::ClipRect()
{
  RequiredState(csHandleValid);
  RECT r = {};
  GetClipBox(FHandle, &r);
  return r;
}

TColor TCanvas::Pixels(int32_t X, int32_t Y)
{
  RequiredState(csHandleValid);
  COLORREF c = GetPixel(FHandle, X, Y);
  // GetPixel fails for a point outside the clipping region, which is reported as clNone. Other
  // answers are plain RGB values, even where the pixel was drawn with a system colour.
  return c == CLR_INVALID ? clNone : static_cast<TColor>(c);
}

void TCanvas::SetPixels(int32_t X, int32_t Y, TColor AValue)
{
  // The drawing methods share this frame: announce the change, bring the context into the needed
  // state, draw, report the change. A listener to the first event still sees the picture as it
  // was.
  Changing();
  RequiredState(csHandleValid | csPenValid);
  SetPixel(FHandle, X, Y, ColorToRGB(AValue));
  Changed();
}

void TCanvas::FillRect(const TRect& ARect)
{
  Changing();
  RequiredState(csHandleValid | csBrushValid);
  RECT r = ARect;
  ::FillRect(FHandle, &r, FBrush->Handle());
  Changed();
}

void TCanvas::FrameRect(const TRect& ARect)
{
  Changing();
  RequiredState(csHandleValid | csBrushValid);
  RECT r = ARect;
  ::FrameRect(FHandle, &r, FBrush->Handle());
  Changed();
}

void TCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2)
{
  Changing();
  RequiredState(csHandleValid | csBrushValid | csPenValid);
  ::Rectangle(FHandle, X1, Y1, X2, Y2);
  Changed();
}

void TCanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2)
{
  Changing();
  RequiredState(csHandleValid | csBrushValid | csPenValid);
  ::Ellipse(FHandle, X1, Y1, X2, Y2);
  Changed();
}

void TCanvas::RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3)
{
  Changing();
  RequiredState(csHandleValid | csBrushValid | csPenValid);
  ::RoundRect(FHandle, X1, Y1, X2, Y2, X3, Y3);
  Changed();
}

void TCanvas::MoveTo(int32_t X, int32_t Y)
{
  RequiredState(csHandleValid);
  MoveToEx(FHandle, X, Y, nullptr);
}

void TCanvas::LineTo(int32_t X, int32_t Y)
{
  Changing();
  RequiredState(csHandleValid | csPenValid | csBrushValid);
  ::LineTo(FHandle, X, Y);
  Changed();
}

void TCanvas::Polygon(const TPoint* APoints, int32_t ACount)
{
  // An empty list returns before the events, so listeners are not told of a drawing that did not
  // happen.
  if (ACount <= 0)
    return;
  Changing();
  RequiredState(csHandleValid | csPenValid | csBrushValid);
  ::Polygon(FHandle, reinterpret_cast<const POINT*>(APoints), ACount);
  Changed();
}

void TCanvas::Polyline(const TPoint* APoints, int32_t ACount)
{
  if (ACount <= 0)
    return;
  Changing();
  RequiredState(csHandleValid | csPenValid | csBrushValid);
  ::Polyline(FHandle, reinterpret_cast<const POINT*>(APoints), ACount);
  Changed();
}

void TCanvas::TextOut(int32_t X, int32_t Y, const String& AText)
{
  Changing();
  RequiredState(csHandleValid | csFontValid | csBrushValid);
  ExtTextOutW(FHandle, X, Y, FTextFlags, nullptr, AText.data(), static_cast<UINT>(AText.size()), nullptr);
  // Leaves the pen position at the end of the text, on its starting height, so that a following
  // LineTo or text can go on from there.
  MoveToEx(FHandle, X + TextWidth(AText), Y, nullptr);
  Changed();
}

void TCanvas::TextRect(const TRect& ARect, int32_t X, int32_t Y, const String& AText)
{
  Changing();
  RequiredState(csHandleValid | csFontValid | csBrushValid);
  // The text is cut at the rectangle in either case; the rectangle is filled with the brush colour
  // unless the brush is clear, and then the text lies over what is already there.
  UINT options = ETO_CLIPPED | FTextFlags;
  if (FBrush->Style() != bsClear)
    options |= ETO_OPAQUE;
  RECT r = ARect;
  ExtTextOutW(FHandle, X, Y, options, &r, AText.data(), static_cast<UINT>(AText.size()), nullptr);
  Changed();
}

TSize TCanvas::TextExtent(const String& AText)
{
  // Needs the font selected, as the context measures with its current font, but no brush. Nothing
  // is drawn, so no event is raised.
  RequiredState(csHandleValid | csFontValid);
  SIZE size = {};
  GetTextExtentPoint32W(FHandle, AText.data(), static_cast<int>(AText.size()), &size);
  return size;
}

void TCanvas::Draw(int32_t X, int32_t Y, TGraphic* AGraphic)
{
  if (AGraphic && !AGraphic->Empty())
    StretchDraw(TRect(X, Y, X + AGraphic->Width(), Y + AGraphic->Height()), AGraphic);
}

void TCanvas::Draw(int32_t X, int32_t Y, TGraphic* AGraphic, uint8_t AOpacity)
{
  if (AGraphic && !AGraphic->Empty())
    StretchDraw(TRect(X, Y, X + AGraphic->Width(), Y + AGraphic->Height()), AGraphic, AOpacity);
}

void TCanvas::StretchDraw(const TRect& ARect, TGraphic* AGraphic)
{
  if (!AGraphic || AGraphic->Empty())
    return;
  // Asks for the handle alone, since the graphic draws with its own means onto the context and
  // does not rely on this canvas's font, brush or pen being selected.
  Changing();
  RequiredState(csHandleValid);
  AGraphic->Draw(this, ARect);
  Changed();
}

void TCanvas::StretchDraw(const TRect& ARect, TGraphic* AGraphic, uint8_t AOpacity)
{
  if (!AGraphic || AGraphic->Empty() || AOpacity == 0)
    return;
  // Full opacity takes the plain way and saves the intermediate copy that DrawTransparent makes.
  // Zero opacity has already returned above, without events.
  if (AOpacity == 255)
  {
    StretchDraw(ARect, AGraphic);
    return;
  }
  Changing();
  RequiredState(csHandleValid);
  AGraphic->DrawTransparent(this, ARect, AOpacity);
  Changed();
}

void TCanvas::CopyRect(const TRect& ADest, TCanvas* ACanvas, const TRect& ASource)
{
  Changing();
  // The brush is selected because the copy mode may be a raster operation that mixes a pattern
  // into source and target.
  RequiredState(csHandleValid | csBrushValid);
  HDC source = ACanvas->Handle();
  ::StretchBlt(FHandle, ADest.Left, ADest.Top, ADest.Width(), ADest.Height(), source, ASource.Left, ASource.Top,
      ASource.Width(), ASource.Height(), FCopyMode);
  Changed();
}

// ---------------------------------------------------------------------------------------------
// Graphics

VYR_IMPLEMENT_CLASS(TGraphic, TPersistent)

void TGraphic::SetTransparent(bool AValue)
{
  if (FTransparent == AValue)
    return;
  FTransparent = AValue;
  Changed();
}

void TGraphic::Changed()
{
  // Set before the event, so that a handler which asks for the modified state already gets the new
  // answer.
  FModified = true;
  if (FOnChange)
    FOnChange(this);
}

void TGraphic::LoadFromFile(const String& AFileName)
{
  TFreeGuard<TFileStream> stream(New<TFileStream>(AFileName, fmOpenRead | fmShareDenyWrite));
  LoadFromStream(stream.Get());
}

void TGraphic::SaveToFile(const String& AFileName)
{
  TFreeGuard<TFileStream> stream(New<TFileStream>(AFileName, fmCreate));
  SaveToStream(stream.Get());
}

// Draws with one opacity for the whole graphic. Graphics that carry alpha keep it and have it
// multiplied by AOpacity; for others the copy is made opaque first.
void TGraphic::DrawTransparent(TCanvas* ACanvas, const TRect& ARect, uint8_t AOpacity)
{
  // Through a premultiplied 32-bit copy of the graphic at its own size.
  TFreeGuard<TBitmap> copy(New<TBitmap>());
  copy->SetPixelFormat(pf32bit);
  copy->SetSize(Width(), Height());
  bool alpha = SupportsPartialTransparency();
  if (alpha)
    copy->SetAlphaFormat(afPremultiplied);
  copy->Canvas()->Draw(0, 0, this);
  if (!alpha)
  {
    // GDI drawing generally leaves the fourth byte of a 32-bit pixel at zero, which the blend
    // would read as invisible. Setting it to 255 makes the copy opaque, and premultiplying by 255
    // then leaves the colours as they are.
    for (int32_t y = 0; y < copy->Height(); ++y)
    {
      uint8_t* row = static_cast<uint8_t*>(copy->ScanLine(y));
      for (int32_t x = 0; x < copy->Width(); ++x)
        row[x * 4 + 3] = 255;
    }
    copy->SetAlphaFormat(afPremultiplied);
  }
  // The third value scales the whole picture and the last one tells GDI to use the alpha of single
  // pixels too. That mode expects premultiplied colours, which is why the copy was brought into
  // that form.
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, AOpacity, AC_SRC_ALPHA};
  GdiAlphaBlend(ACanvas->Handle(), ARect.Left, ARect.Top, ARect.Width(), ARect.Height(), copy->Canvas()->Handle(), 0, 0,
      copy->Width(), copy->Height(), blend);
}

// ---------------------------------------------------------------------------------------------
// Bitmaps

namespace
{
// The canvas of a bitmap: a memory device context with the bitmap's section selected.
class TBitmapCanvas : public TCanvas
{
  VYR_CLASS(TBitmapCanvas, TCanvas)
public:
  // Keeps a plain reference to the bitmap, which owns this canvas and frees it before its section.
  explicit TBitmapCanvas(TBitmap* ABitmap) : FBitmap(ABitmap) {}
  // Gives the device context up (before the section changes).
  void Release() { FreeHandle(); }

protected:
  // Makes the device context on the first drawing call. If the bitmap has no section yet, the
  // context keeps the one-pixel monochrome bitmap it is born with, and what is drawn is lost.
  void CreateHandle() override
  {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
      RaiseOutOfResources();
    if (FBitmap->Handle())
      FOldBitmap = SelectObject(dc, FBitmap->Handle());
    SetHandle(dc);
  }
  void FreeHandle() override
  {
    // Fetched before the inherited call, which puts font, brush and pen back and then forgets the
    // handle. The order is fixed: objects out, old bitmap back, context deleted. A section that
    // stays selected could not be deleted by FreeSection.
    HDC dc = HandleAllocated() ? TCanvas::Handle() : nullptr;
    inherited::FreeHandle();
    if (!dc)
      return;
    if (FOldBitmap)
      SelectObject(dc, FOldBitmap);
    FOldBitmap = nullptr;
    DeleteDC(dc);
  }
  // Drawing through the canvas marks the bitmap as modified as well, since the pixels belong to it
  // and not to the canvas.
  void Changed() override
  {
    inherited::Changed();
    FBitmap->SetModified(true);
  }

private:
  TBitmap* FBitmap;
  HGDIOBJ FOldBitmap = nullptr;
};

#pragma pack(push, 1)
// Must match the file byte for byte. Without the packing the compiler would align Size to offset 4
// instead of 2 and the structure would take 16 bytes instead of 14.
struct TBitmapFileHeader
{
  uint16_t Type;
  uint32_t Size;
  uint16_t Reserved1;
  uint16_t Reserved2;
  uint32_t OffBits;
};
#pragma pack(pop)
static_assert(sizeof(TBitmapFileHeader) == 14);

[[noreturn]] void InvalidBitmap(const wchar_t* AReason)
{
  throw EInvalidGraphic(Format(L"Bitmap image is not valid: %s", {String(AReason)}));
}

// Copies the bytes instead of casting the pointer, because header fields may lie at odd addresses.
// The value comes out in the byte order of the machine, which on Windows is that of the file.
uint16_t ReadU16(const uint8_t* P)
{
  uint16_t v;
  std::memcpy(&v, P, 2);
  return v;
}

uint32_t ReadU32(const uint8_t* P)
{
  uint32_t v;
  std::memcpy(&v, P, 4);
  return v;
}

// Indexed by the pixel format's position in its declaration. These are bits of storage, not of
// colour: the 15-bit format takes 16.
int32_t BitsPerPixel(TPixelFormat AFormat)
{
  static constexpr int32_t Bits[] = {32, 1, 4, 8, 16, 16, 24, 32, 32};
  return Bits[AFormat];
}

// Rows of a DIB are padded to four bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 * 4 =
// 32 bytes, two of them padding. Computed in 64 bits so that a large width does not overflow on
// the way.
int64_t RowBytes(int64_t AWidth, int32_t ABits)
{
  return (AWidth * ABits + 31) / 32 * 4;
}

// What the reader learnt from a stored header: the section's description and the formats.
struct TDibLayout
{
  // BITMAPINFOHEADER, three masks and 256 colours for the system.
  struct
  {
    BITMAPINFOHEADER Header;
    // The first entries also serve for the three colour masks of a 16- or 32-bit section, which
    // Windows expects at the place where a colour table would start.
    RGBQUAD Colors[256 + 3];
  } Info;
  int32_t Width = 0;
  int32_t Height = 0;
  bool TopDown = false;
  int32_t Bits = 0;
  // The length of an unpacked row, also when the stored pixels are run-length coded.
  int64_t Stride = 0;
  // Bytes of header, masks and colour table.
  size_t HeaderSize = 0;
  TPixelFormat PixelFormat = pfCustom;
  bool HasAlphaMask = false;
  // BI_RLE8 or BI_RLE4 pixels of ImageSize bytes (0: up to the end of the data); BI_RGB else.
  uint32_t Compression = BI_RGB;
  uint32_t ImageSize = 0;
};

// Reads a stored header from AData (ASize bytes available). Raises EInvalidGraphic for anything
// that does not describe a bitmap the section can hold.
TDibLayout ParseDibHeader(const uint8_t* AData, size_t ASize)
{
  TDibLayout layout;
  std::memset(&layout.Info, 0, sizeof(layout.Info));
  // Twelve bytes is the smallest header there is, so this much can be read before its kind is
  // known. The second test then covers the size the header states for itself.
  if (ASize < 12)
    InvalidBitmap(L"the header is truncated");
  uint32_t headerSize = ReadU32(AData);
  if (headerSize > ASize)
    InvalidBitmap(L"the header is truncated");
  int64_t width = 0, height = 0;
  uint32_t planes = 0, bits = 0, compression = BI_RGB, colorsUsed = 0;
  size_t colorEntry = 4;
  size_t tableOffset = headerSize;
  uint32_t masks[4] = {};
  // The oldest header form: unsigned 16-bit sizes, no compression or colour count, and colour
  // entries of three bytes without the reserved fourth.
  if (headerSize == 12)
  {
    width = ReadU16(AData + 4);
    height = ReadU16(AData + 6);
    planes = ReadU16(AData + 8);
    bits = ReadU16(AData + 10);
    colorEntry = 3;
  }
  else if (headerSize >= 40 && headerSize <= 124)
  {
    // Read as signed numbers: a negative height means that the rows are stored from the top down.
    width = static_cast<int32_t>(ReadU32(AData + 4));
    height = static_cast<int32_t>(ReadU32(AData + 8));
    planes = ReadU16(AData + 12);
    bits = ReadU16(AData + 14);
    compression = ReadU32(AData + 16);
    colorsUsed = ReadU32(AData + 32);
    if (compression == BI_BITFIELDS || compression == 6 /* BI_ALPHABITFIELDS */)
    {
      size_t maskCount = compression == BI_BITFIELDS ? 3 : 4;
      if (headerSize >= 56)
        maskCount = 4;
      // Longer headers hold the masks inside, from byte 40. With a plain 40-byte header they
      // follow it, so for three masks they take bytes 40 to 51 and the colour table offset moves
      // to 52.
      if (headerSize >= 40 + maskCount * 4)
        std::memcpy(masks, AData + 40, maskCount * 4);
      else
      {
        if (headerSize + maskCount * 4 > ASize)
          InvalidBitmap(L"the colour masks are truncated");
        std::memcpy(masks, AData + headerSize, maskCount * 4);
        tableOffset = headerSize + maskCount * 4;
      }
    }
    else if (headerSize >= 56)
      masks[3] = ReadU32(AData + 52);
  }
  else
    InvalidBitmap(L"unknown header size");

  // INT32_MIN is refused by itself because its positive counterpart does not fit the 32-bit height
  // it would be stored in.
  if (width <= 0 || height == 0 || height == INT32_MIN)
    InvalidBitmap(L"invalid dimensions");
  if (planes != 1)
    InvalidBitmap(L"invalid plane count");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    InvalidBitmap(L"unsupported bit depth");
  if (compression == BI_JPEG || compression == BI_PNG)
    InvalidBitmap(L"compressed bitmaps are not supported");
  // A run-length code counts as such only with its own depth. The same code with another depth
  // falls through to the test for unknown compression.
  bool runLength = (compression == BI_RLE8 && bits == 8) || (compression == BI_RLE4 && bits == 4);
  if (runLength && height < 0)
    InvalidBitmap(L"a compressed bitmap must be stored bottom-up");
  if (runLength)
  {
    layout.Compression = compression;
    layout.ImageSize = ReadU32(AData + 20);
  }
  else if (compression != BI_RGB && !((compression == BI_BITFIELDS || compression == 6) && (bits == 16 || bits == 32)))
    InvalidBitmap(L"unknown compression");

  layout.TopDown = height < 0;
  layout.Width = static_cast<int32_t>(width);
  layout.Height = static_cast<int32_t>(height < 0 ? -height : height);
  layout.Bits = static_cast<int32_t>(bits);
  layout.Stride = RowBytes(width, layout.Bits);
  if (layout.Stride * layout.Height > INT32_MAX)
    InvalidBitmap(L"the dimensions are too large");

  size_t colors = 0;
  // A stored count of 0 stands for the full table: at 4 bits that is 16 colours. More entries than
  // the depth can address are refused, which also keeps the copy below inside the 256 places.
  // Deeper formats are taken to have no table.
  if (bits <= 8)
  {
    size_t maximum = size_t(1) << bits;
    if (colorsUsed > maximum)
      InvalidBitmap(L"the colour count exceeds the bit depth");
    colors = colorsUsed ? colorsUsed : maximum;
  }
  // Where a packed DIB's pixels begin. A 40-byte header with 16 colours of four bytes gives 40 +
  // 64 = 104.
  layout.HeaderSize = tableOffset + colors * colorEntry;
  if (layout.HeaderSize > ASize)
    InvalidBitmap(L"the colour table is truncated");

  // The section gets a fresh header of the plain kind, whatever kind was stored. It says
  // uncompressed even for run-length data, since the pixels are unpacked before they reach the
  // section.
  BITMAPINFOHEADER& info = layout.Info.Header;
  info.biSize = sizeof(BITMAPINFOHEADER);
  info.biWidth = layout.Width;
  info.biHeight = layout.TopDown ? -layout.Height : layout.Height;
  info.biPlanes = 1;
  info.biBitCount = static_cast<WORD>(bits);
  info.biCompression = BI_RGB;
  info.biClrUsed = static_cast<DWORD>(colors);
  for (size_t i = 0; i < colors; ++i)
  {
    const uint8_t* entry = AData + tableOffset + i * colorEntry;
    layout.Info.Colors[i] = {entry[0], entry[1], entry[2], 0};
  }
  // Tells LoadFromStream that the file declares alpha, so that it need not look for it in the
  // pixels.
  layout.HasAlphaMask = masks[3] != 0;
  switch (bits)
  {
  case 1: layout.PixelFormat = pf1bit; break;
  case 4: layout.PixelFormat = pf4bit; break;
  case 8: layout.PixelFormat = pf8bit; break;
  case 24: layout.PixelFormat = pf24bit; break;
  // Sixteen bits without masks mean five bits per colour by definition. Given masks are compared
  // with the two usual layouts, five-five-five and five-six-five; another split is kept as
  // pfCustom.
  case 16:
    if (compression == BI_RGB || (masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F))
      layout.PixelFormat = pf15bit;
    else if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F)
      layout.PixelFormat = pf16bit;
    else
      layout.PixelFormat = pfCustom;
    break;
  case 32:
    layout.PixelFormat = compression == BI_RGB || (masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF)
        ? pf32bit
        : pfCustom;
    break;
  }
  // These layouts cannot be told from the depth, so the section needs the three colour masks. A
  // fourth, for alpha, is not passed on. pfCustom pixels can be shown and saved, but NewSection
  // refuses to make such a format.
  if (layout.PixelFormat == pf16bit || layout.PixelFormat == pfCustom)
  {
    info.biCompression = BI_BITFIELDS;
    std::memcpy(layout.Info.Colors, masks, 12);
  }
  return layout;
}

// Expands run-length pixels (BI_RLE8 or BI_RLE4) into a bottom-up section. Runs that reach past
// a row's end are cut; data that ends before the end-of-bitmap mark is refused.
void DecodeRunLength(const TDibLayout& ALayout, const uint8_t* AData, size_t ASize, uint8_t* APixels)
{
  // The position starts at the first row in memory, which in a bottom-up section is the lowest row
  // of the picture.
  const bool four = ALayout.Compression == BI_RLE4;
  int64_t x = 0, y = 0;
  auto put = [&](uint8_t AIndex) {
    // Pixels beyond the width or height are counted but not stored, so damaged or generous runs
    // cannot write outside the section.
    if (x < ALayout.Width && y < ALayout.Height)
    {
      uint8_t* row = APixels + y * ALayout.Stride;
      // Two pixels share a byte, the left one in the upper half. The other half is kept, because
      // it may have been written already.
      if (four)
        row[x / 2] = (x & 1) ? (row[x / 2] & 0xF0) | (AIndex & 0x0F) : (row[x / 2] & 0x0F) | uint8_t(AIndex << 4);
      else
        row[x] = AIndex;
    }
    ++x;
  };
  // Every turn uses up at least two bytes, stops at the end mark or raises, so the loop ends for
  // whatever data it is given.
  size_t i = 0;
  while (true)
  {
    if (i + 2 > ASize)
      InvalidBitmap(L"the pixel data is truncated");
    uint8_t count = AData[i], value = AData[i + 1];
    i += 2;
    if (count > 0)
    {
      // In the 4-bit form the value holds two colours that alternate: count 5 with value 0x34
      // gives 3, 4, 3, 4, 3.
      for (uint8_t k = 0; k < count; ++k)
        put(four ? (k & 1 ? value & 0x0F : value >> 4) : value);
      continue;
    }
    if (value == 0)
    {
      x = 0;
      ++y;
    }
    else if (value == 1)
      return;
    else if (value == 2)
    {
      if (i + 2 > ASize)
        InvalidBitmap(L"the pixel data is truncated");
      // Moves right and up without drawing. The pixels passed over keep the zero the new section
      // was filled with, which is colour 0 of the table.
      x += AData[i];
      y += AData[i + 1];
      i += 2;
    }
    else
    {
      // A literal stretch of value pixels: its bytes follow and are padded to an even number. With
      // value 5 the 4-bit form reads 3 bytes and moves on by 4, the 8-bit form reads 5 and moves
      // on by 6.
      size_t bytes = four ? (value + 1) / 2 : value;
      if (i + bytes > ASize)
        InvalidBitmap(L"the pixel data is truncated");
      for (uint8_t k = 0; k < value; ++k)
        put(four ? (k & 1 ? AData[i + k / 2] & 0x0F : AData[i + k / 2] >> 4) : AData[i + k]);
      i += (bytes + 1) & ~size_t(1);
    }
  }
}

// Scales the three colour bytes by the alpha, rounded to the nearest: 200 at alpha 128 becomes
// 100. The alpha byte stays. It must not run twice over the same pixels, which is what the alpha
// format recorded in the bitmap is there to prevent.
void Premultiply(uint8_t* APixels, size_t ACount)
{
  for (size_t i = 0; i < ACount; ++i, APixels += 4)
  {
    uint32_t a = APixels[3];
    for (int c = 0; c < 3; ++c)
      APixels[c] = static_cast<uint8_t>((APixels[c] * a + 127) / 255);
  }
}

// The reverse of Premultiply, though not an exact one: 100 at alpha 128 comes back as 199, where
// 200 went in.
void Unpremultiply(uint8_t* APixels, size_t ACount)
{
  for (size_t i = 0; i < ACount; ++i, APixels += 4)
  {
    uint32_t a = APixels[3];
    // At alpha 0 the colour is lost and the division impossible; at 255 nothing was scaled. Both
    // are left as they are.
    if (a == 0 || a == 255)
      continue;
    for (int c = 0; c < 3; ++c)
      APixels[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (APixels[c] * 255 + a / 2) / a));
  }
}

void DefaultColorTable(int32_t ABits, RGBQUAD* AColors)
{
  if (ABits == 1)
  {
    AColors[0] = {0, 0, 0, 0};
    AColors[1] = {255, 255, 255, 0};
  }
  else if (ABits == 4)
  {
    static constexpr TColor Vga[16] = {clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clGray,
        clSilver, clRed, clLime, clYellow, clBlue, clFuchsia, clAqua, clWhite};
    // A table entry stores blue, green, red in this order, the reverse of the colour value, so the
    // parts are picked one by one.
    for (int i = 0; i < 16; ++i)
      AColors[i] = {GetBValue(Vga[i]), GetGValue(Vga[i]), GetRValue(Vga[i]), 0};
  }
  else if (ABits == 8)
  {
    // The system's halftone palette spreads 256 colours over the whole range. If it cannot be
    // made, the table stays as the caller passed it.
    HPALETTE palette = CreateHalftonePalette(nullptr);
    PALETTEENTRY entries[256] = {};
    UINT count = palette ? GetPaletteEntries(palette, 0, 256, entries) : 0;
    if (palette)
      DeleteObject(palette);
    for (UINT i = 0; i < count; ++i)
      AColors[i] = {entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
  }
}
} // namespace

VYR_IMPLEMENT_CLASS(TBitmapCanvas, TCanvas)
VYR_IMPLEMENT_CLASS_F(TBitmap, TGraphic, &PlainFactory<TBitmap>)

TBitmap::TBitmap(int32_t AWidth, int32_t AHeight)
{
  SetSize(AWidth, AHeight);
}

TBitmap::~TBitmap()
{
  FreeSection();
}

void TBitmap::BeforeDestruction()
{
  // The canvas goes while the bitmap is still whole: giving up its device context releases the
  // section, which the destructor can then delete.
  FreeAndNil(FCanvas);
  inherited::BeforeDestruction();
}

// The canvas must let go first, as GDI does not delete a bitmap that is selected into a context.
// The canvas object itself survives, and makes a new context with the new section on its next use.
// Sizes and format are left for the caller to set.
void TBitmap::FreeSection()
{
  if (FCanvas)
    static_cast<TBitmapCanvas*>(FCanvas)->Release();
  if (FHandle)
    DeleteObject(FHandle);
  FHandle = nullptr;
  FBits = nullptr;
}

// Made on first use and kept until the bitmap is destroyed, so font, brush and pen settings
// outlast a change of size or format.
TCanvas* TBitmap::Canvas()
{
  if (!FCanvas)
    FCanvas = New<TBitmapCanvas>(this);
  return FCanvas;
}

HDC TBitmap::MemoryDC()
{
  return Canvas()->Handle();
}

void TBitmap::Changed()
{
  inherited::Changed();
}

// Makes a new bottom-up section and, with ACopy, carries the old picture over. The old section is
// given up only once the new one is ready, so an exception on the way leaves the bitmap as it was.
// It raises no change event, which is left to the callers.
void TBitmap::NewSection(TPixelFormat AFormat, int32_t AWidth, int32_t AHeight, bool ACopy)
{
  if (AFormat == pfCustom)
    throw EInvalidGraphicOperation(L"Invalid pixel format");
  // Negative sizes count as zero. A bitmap without area gets no section: the handle is null, while
  // size and format are still recorded.
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  struct
  {
    BITMAPINFOHEADER Header;
    RGBQUAD Colors[256];
  } info = {};
  int32_t bits = BitsPerPixel(AFormat);
  info.Header.biSize = sizeof(BITMAPINFOHEADER);
  info.Header.biWidth = AWidth;
  info.Header.biHeight = AHeight;
  info.Header.biPlanes = 1;
  info.Header.biBitCount = static_cast<WORD>(bits);
  info.Header.biCompression = AFormat == pf16bit ? BI_BITFIELDS : BI_RGB;
  // Sixteen-bit sections are taken as five bits per colour unless masks say otherwise, so the
  // five-six-five layout has to be spelled out.
  if (AFormat == pf16bit)
  {
    static constexpr uint32_t Masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(info.Colors, Masks, sizeof(Masks));
  }
  else if (bits <= 8)
  {
    // Keep the colours of a bitmap of the same depth.
    if (FHandle && BitsPerPixel(FPixelFormat) == bits)
      GetDIBColorTable(MemoryDC(), 0, 1u << bits, info.Colors);
    else
      DefaultColorTable(bits, info.Colors);
  }
  HBITMAP handle = nullptr;
  void* pixels = nullptr;
  if (AWidth > 0 && AHeight > 0)
  {
    if (RowBytes(AWidth, bits) * AHeight > INT32_MAX)
      RaiseOutOfResources();
    handle = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!handle || !pixels)
    {
      if (handle)
        DeleteObject(handle);
      RaiseOutOfResources();
    }
  }
  if (ACopy && handle && FHandle)
  {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, handle);
    // GDI may hold drawing calls back in a batch. They must have reached the old section before
    // its memory is read directly.
    GdiFlush();
    // The same depth is not enough for a plain copy: the 15- and 16-bit formats both use two bytes
    // but divide them differently, and BitBlt converts between them.
    if (BitsPerPixel(FPixelFormat) == bits && AFormat == FPixelFormat)
    {
      // Same layout: rows are copied as they are (alpha bytes included).
      int64_t stride = RowBytes(AWidth, bits);
      int32_t rows = std::min(AHeight, FHeight);
      int64_t count = std::min<int64_t>(stride, FStride);
      int64_t keep = FWidth < AWidth ? RowBytes(FWidth, bits) : count;
      for (int32_t y = 0; y < rows; ++y)
      {
        // Rows are counted from the top on both sides, so the picture stays at the upper left
        // corner. When the height grows from 2 to 5, the top row moves from row 1 in memory to row
        // 4.
        const uint8_t* source = FBits + (FTopDown ? y : FHeight - 1 - y) * int64_t(FStride);
        uint8_t* target = static_cast<uint8_t*>(pixels) + (AHeight - 1 - y) * stride;
        std::memcpy(target, source, std::min(count, keep));
      }
    }
    else
      BitBlt(dc, 0, 0, std::min(AWidth, FWidth), std::min(AHeight, FHeight), MemoryDC(), 0, 0, SRCCOPY);
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  FreeSection();
  FHandle = handle;
  FBits = static_cast<uint8_t*>(pixels);
  FWidth = AWidth;
  FHeight = AHeight;
  FStride = static_cast<int32_t>(RowBytes(AWidth, bits));
  FTopDown = false;
  FPixelFormat = AFormat;
  // A header kept from a file describes the pixels just given up; SaveToStream builds a new one
  // when this is empty.
  FStoredHeader.clear();
}

void TBitmap::SetSize(int32_t AWidth, int32_t AHeight)
{
  // An equal size keeps the section and the picture, and raises no event. Code that needs a blank
  // bitmap cannot get one by setting the same size again.
  if (AWidth == FWidth && AHeight == FHeight)
    return;
  NewSection(FPixelFormat, AWidth, AHeight, true);
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat AValue)
{
  if (AValue == FPixelFormat)
    return;
  NewSection(AValue, FWidth, FHeight, true);
  // The new pixels have no usable alpha byte, so a remembered alpha format would mislead Draw and
  // SaveToStream.
  if (AValue != pf32bit)
    FAlphaFormat = afIgnored;
  Changed();
}

// Brings the pixels into the form the new value stands for. Colours change on the way to or from
// afPremultiplied; between afIgnored and afDefined just the meaning of the alpha byte differs, and
// the pixels stay.
void TBitmap::SetAlphaFormat(TAlphaFormat AValue)
{
  if (AValue == FAlphaFormat)
    return;
  if (FBits && (FPixelFormat == pf32bit || FPixelFormat == pfDevice))
  {
    GdiFlush();
    // Rows of 32-bit pixels need no padding, so the whole section can be treated as one run of
    // pixels.
    size_t count = size_t(FWidth) * FHeight;
    if (AValue == afPremultiplied)
      Premultiply(FBits, count);
    else if (FAlphaFormat == afPremultiplied)
      Unpremultiply(FBits, count);
  }
  FAlphaFormat = AValue;
  Changed();
}

TColor TBitmap::TransparentColor()
{
  if (FTransparentColor != clDefault || Empty())
    return FTransparentColor;
  // With clDefault the lower left pixel names the transparent colour. It is read anew on each
  // call, so drawing over that corner changes which colour is left out.
  return Canvas()->Pixels(0, FHeight - 1);
}

// Row 0 is the top one, however the rows are stored: in a bottom-up bitmap of height 10 it lies
// nine strides into the memory. The pointer is valid until the section is next replaced.
void* TBitmap::ScanLine(int32_t ARow)
{
  if (!FBits || ARow < 0 || ARow >= FHeight)
    throw EInvalidGraphicOperation(L"Scan line index out of range");
  // Drawing calls still waiting in GDI's batch would otherwise land after the caller has read or
  // changed the row.
  GdiFlush();
  return FBits + int64_t(FTopDown ? ARow : FHeight - 1 - ARow) * FStride;
}

// Gives access to the header as it was read from a file, which SaveToStream writes back unchanged,
// so edits made here reach the next file. Null when no header is kept or when it is of the shorter
// 12-byte kind. A change of size or format drops the header and makes the pointer invalid.
BITMAPINFOHEADER* TBitmap::StoredInfoHeader()
{
  if (FStoredHeader.size() < sizeof(BITMAPINFOHEADER) || ReadU32(FStoredHeader.data()) < sizeof(BITMAPINFOHEADER))
    return nullptr;
  return reinterpret_cast<BITMAPINFOHEADER*>(FStoredHeader.data());
}

void TBitmap::Assign(TPersistent* ASource)
{
  if (ASource == this)
    return;
  if (!ASource)
  {
    NewSection(FPixelFormat, 0, 0, false);
    Changed();
    return;
  }
  if (TBitmap* source = dynamic_cast<TBitmap*>(ASource))
  {
    // NewSection cannot make a section for masks of an unusual layout, so the copy goes by way of
    // a stream.
    if (source->FPixelFormat == pfCustom)
    {
      // Kept only as read: copy through the stored form.
      TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
      source->SaveToStream(stream.Get());
      stream->SetPosition(0);
      LoadFromStream(stream.Get());
    }
    else
    {
      NewSection(source->FPixelFormat, 0, 0, false);
      if (source->FHandle)
      {
        if (BitsPerPixel(source->FPixelFormat) <= 8)
        {
          // The colour table comes with the section made from the source's.
          RGBQUAD colors[256] = {};
          UINT count = GetDIBColorTable(source->MemoryDC(), 0, 256, colors);
          NewSection(source->FPixelFormat, source->FWidth, source->FHeight, false);
          // The indexed pixels mean nothing without the source's colours, so these replace the
          // default table before the rows are copied.
          SetDIBColorTable(MemoryDC(), 0, count, colors);
        }
        else
          NewSection(source->FPixelFormat, source->FWidth, source->FHeight, false);
        GdiFlush();
        // Both sides go through ScanLine, which evens out a top-down source against the bottom-up
        // copy. Width and depth are equal, so the strides are too and whole rows can be moved.
        for (int32_t y = 0; y < FHeight; ++y)
          std::memcpy(ScanLine(y), source->ScanLine(y), FStride);
      }
      else
        NewSection(source->FPixelFormat, source->FWidth, source->FHeight, false);
      FTopDown = false;
      FStoredHeader = source->FStoredHeader;
      // The header of a top-down source states a negative height, while the copy lies bottom-up.
      // Written back with it, the picture would stand on its head.
      if (source->FTopDown && !FStoredHeader.empty())
        FStoredHeader.clear();
    }
    FAlphaFormat = source->FAlphaFormat;
    FTransparent = source->FTransparent;
    FTransparentColor = source->FTransparentColor;
    Changed();
    return;
  }
  if (TGraphic* graphic = dynamic_cast<TGraphic*>(ASource))
  {
    bool alpha = graphic->SupportsPartialTransparency();
    // Done in two steps: the first settles the format at no size, the second makes the section in
    // that format. A source with alpha needs 32 bits to keep it.
    NewSection(alpha || FPixelFormat == pfDevice || FPixelFormat == pfCustom ? pf32bit : FPixelFormat, 0, 0, false);
    NewSection(FPixelFormat, graphic->Width(), graphic->Height(), false);
    FAlphaFormat = alpha ? afPremultiplied : afIgnored;
    if (FHandle)
    {
      if (!alpha)
      {
        // Without alpha, the parts the graphic does not cover show white instead of the black of a
        // new section. With alpha the zero pixels stay, as they already mean fully transparent.
        Canvas()->Brush()->SetColor(clWhite);
        Canvas()->FillRect(TRect(0, 0, FWidth, FHeight));
      }
      Canvas()->Draw(0, 0, graphic);
    }
    FTransparent = graphic->Transparent() && !alpha;
    Changed();
    return;
  }
  inherited::Assign(ASource);
}

// Chooses among three ways: blending when the bitmap carries alpha, leaving one colour out when it
// is transparent, and otherwise a plain stretch with the canvas's copy mode.
void TBitmap::Draw(TCanvas* ACanvas, const TRect& ARect)
{
  if (!FHandle)
    return;
  HDC target = ACanvas->Handle();
  HDC source = MemoryDC();
  if (SupportsPartialTransparency())
  {
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    if (FAlphaFormat == afPremultiplied)
    {
      GdiAlphaBlend(target, ARect.Left, ARect.Top, ARect.Width(), ARect.Height(), source, 0, 0, FWidth, FHeight, blend);
      return;
    }
    // GdiAlphaBlend wants premultiplied colours. A copy is converted, so that drawing does not
    // alter the pixels or the alpha format the owner sees.
    TFreeGuard<TBitmap> copy(New<TBitmap>());
    copy->Assign(this);
    copy->SetAlphaFormat(afPremultiplied);
    GdiAlphaBlend(target, ARect.Left, ARect.Top, ARect.Width(), ARect.Height(), copy->MemoryDC(), 0, 0, FWidth, FHeight,
        blend);
    return;
  }
  if (FTransparent)
  {
    GdiTransparentBlt(target, ARect.Left, ARect.Top, ARect.Width(), ARect.Height(), source, 0, 0, FWidth, FHeight,
        ColorToRGB(TransparentColor()));
    return;
  }
  // This mode drops rows and columns when shrinking; the default one combines them bit by bit and
  // spoils the colours. The old mode is put back since the context belongs to the target canvas.
  int oldMode = SetStretchBltMode(target, COLORONCOLOR);
  StretchBlt(target, ARect.Left, ARect.Top, ARect.Width(), ARect.Height(), source, 0, 0, FWidth, FHeight,
      ACanvas->CopyMode());
  SetStretchBltMode(target, oldMode);
}

// Reads and checks everything into new storage before the old picture is given up, so a damaged
// file leaves the bitmap unchanged. The stream must know its size and position, because lengths
// are checked against what is left.
void TBitmap::LoadFromStream(TStream* AStream)
{
  TBitmapFileHeader file = {};
  // The two letters "BM" as a little-endian number.
  if (AStream->Read(&file, sizeof(file)) != sizeof(file) || file.Type != 0x4D42)
    InvalidBitmap(L"no bitmap file header");
  int64_t available = AStream->Size() - AStream->Position();
  if (file.OffBits < sizeof(file) + 12 || file.OffBits - sizeof(file) > static_cast<uint64_t>(std::max<int64_t>(available, 0)))
    InvalidBitmap(L"the pixel offset lies outside the data");
  // Everything between the file header and the pixels: header, masks, colours and a gap if there
  // is one. With 54 as pixel offset that is 54 - 14 = 40 bytes. It is kept whole so that a later
  // save can repeat it.
  std::vector<uint8_t> header(file.OffBits - sizeof(file));
  AStream->ReadBuffer(header.data(), static_cast<int64_t>(header.size()));
  TDibLayout layout = ParseDibHeader(header.data(), header.size());
  int64_t rest = available - static_cast<int64_t>(header.size());
  int64_t bitsSize = layout.Stride * layout.Height;
  std::vector<uint8_t> packed;
  if (layout.Compression != BI_RGB)
  {
    // Run-length data has no length that follows from the dimensions. Its own size field is used,
    // or the rest of the stream when that is 0.
    bitsSize = layout.ImageSize ? layout.ImageSize : rest;
    if (bitsSize > rest)
      InvalidBitmap(L"the pixel data is truncated");
    packed.resize(static_cast<size_t>(bitsSize));
  }
  else if (bitsSize > rest)
    InvalidBitmap(L"the pixel data is truncated");
  HBITMAP handle = nullptr;
  void* pixels = nullptr;
  handle = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&layout.Info), DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (!handle || !pixels)
  {
    if (handle)
      DeleteObject(handle);
    RaiseOutOfResources();
  }
  // Frees the new section if reading or unpacking raises. It looks at the variable when the method
  // ends, so clearing that further down hands the section over to the bitmap.
  TLeaveGuard dropOnError([&] {
    if (handle)
      DeleteObject(handle);
  });
  if (layout.Compression != BI_RGB)
  {
    AStream->ReadBuffer(packed.data(), bitsSize);
    DecodeRunLength(layout, packed.data(), packed.size(), static_cast<uint8_t*>(pixels));
    // Written back uncompressed, with a plain header.
    header.clear();
  }
  else
    AStream->ReadBuffer(pixels, bitsSize);
  FreeSection();
  FHandle = handle;
  handle = nullptr;
  FBits = static_cast<uint8_t*>(pixels);
  FWidth = layout.Width;
  FHeight = layout.Height;
  FStride = static_cast<int32_t>(layout.Stride);
  FTopDown = layout.TopDown;
  FPixelFormat = layout.PixelFormat;
  FStoredHeader = std::move(header);
  FAlphaFormat = afIgnored;
  if (layout.Bits == 32)
  {
    bool alpha = layout.HasAlphaMask;
    // A 32-bit file without an alpha mask may still use the fourth byte. One value other than zero
    // is taken as proof; if the byte is zero throughout, it is treated as unused, as the picture
    // would otherwise be invisible.
    for (size_t i = 0; !alpha && i < size_t(FWidth) * FHeight; ++i)
      alpha = FBits[i * 4 + 3] != 0;
    if (alpha)
      FAlphaFormat = afDefined;
  }
  Changed();
}

void TBitmap::LoadFromPackedDIB(const void* AData, size_t ASize)
{
  // Parsed here just to learn where the pixels begin; LoadFromStream parses the same bytes again
  // when it reads them.
  TDibLayout layout = ParseDibHeader(static_cast<const uint8_t*>(AData), ASize);
  // A packed DIB is a file without its file header: the pixels follow the colour table.
  TMemoryStream* stream = New<TMemoryStream>();
  TFreeGuard<TMemoryStream> guard(stream);
  TBitmapFileHeader file = {0x4D42, static_cast<uint32_t>(sizeof(TBitmapFileHeader) + ASize), 0, 0,
      static_cast<uint32_t>(sizeof(TBitmapFileHeader) + layout.HeaderSize)};
  stream->WriteBuffer(&file, sizeof(file));
  stream->WriteBuffer(AData, static_cast<int64_t>(ASize));
  stream->SetPosition(0);
  LoadFromStream(stream);
}

// Bitmap resources are stored without the 14-byte file header, which is why they take the way of
// the packed DIB and not that of a file.
void TBitmap::LoadFromResourceName(HINSTANCE AInstance, const String& AResName)
{
  TFreeGuard<TResourceStream> stream(New<TResourceStream>(AInstance, AResName, RT_BITMAP));
  LoadFromPackedDIB(stream->Memory(), static_cast<size_t>(stream->Size()));
}

void TBitmap::LoadFromResourceID(HINSTANCE AInstance, int32_t AResID)
{
  TFreeGuard<TResourceStream> stream(New<TResourceStream>(AInstance, AResID, RT_BITMAP));
  LoadFromPackedDIB(stream->Memory(), static_cast<size_t>(stream->Size()));
}

void TBitmap::SaveToStream(TStream* AStream)
{
  if (!FHandle)
    return;
  GdiFlush();
  // A header kept from loading is written as it was. Otherwise one is built from the present
  // format, with masks or a colour table behind it where the format needs them.
  std::vector<uint8_t> header = FStoredHeader;
  if (header.empty())
  {
    int32_t bits = BitsPerPixel(FPixelFormat);
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = FWidth;
    info.biHeight = FTopDown ? -FHeight : FHeight;
    info.biPlanes = 1;
    info.biBitCount = static_cast<WORD>(bits);
    info.biCompression = FPixelFormat == pf16bit ? BI_BITFIELDS : BI_RGB;
    info.biSizeImage = static_cast<DWORD>(int64_t(FStride) * FHeight);
    header.resize(sizeof(info));
    std::memcpy(header.data(), &info, sizeof(info));
    if (FPixelFormat == pf16bit)
    {
      static constexpr uint32_t Masks[3] = {0xF800, 0x07E0, 0x001F};
      header.insert(header.end(), reinterpret_cast<const uint8_t*>(Masks), reinterpret_cast<const uint8_t*>(Masks) + 12);
    }
    else if (bits <= 8)
    {
      RGBQUAD colors[256] = {};
      UINT count = GetDIBColorTable(MemoryDC(), 0, 1u << bits, colors);
      // The new header leaves its colour count at 0, which tells readers to expect a full table,
      // so the full table is written whatever GDI returned. At 4 bits that is 64 bytes, and the
      // pixels start at 14 + 40 + 64 = 118.
      count = 1u << bits;
      header.insert(header.end(), reinterpret_cast<const uint8_t*>(colors),
          reinterpret_cast<const uint8_t*>(colors) + count * sizeof(RGBQUAD));
    }
  }
  size_t bitsSize = size_t(FStride) * FHeight;
  TBitmapFileHeader file = {0x4D42, static_cast<uint32_t>(sizeof(file) + header.size() + bitsSize), 0, 0,
      static_cast<uint32_t>(sizeof(file) + header.size())};
  AStream->WriteBuffer(&file, sizeof(file));
  AStream->WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
  if (FAlphaFormat == afPremultiplied)
  {
    // Files hold straight alpha.
    std::vector<uint8_t> copy(FBits, FBits + bitsSize);
    // Done on a copy, since the bitmap goes on being drawn from its premultiplied pixels.
    Unpremultiply(copy.data(), size_t(FWidth) * FHeight);
    AStream->WriteBuffer(copy.data(), static_cast<int64_t>(bitsSize));
  }
  else
    AStream->WriteBuffer(FBits, static_cast<int64_t>(bitsSize));
}

// ---------------------------------------------------------------------------------------------
// Icons

namespace
{
[[noreturn]] void InvalidIcon(const wchar_t* AReason)
{
  throw EInvalidGraphic(Format(L"Icon image is not valid: %s", {String(AReason)}));
}

#pragma pack(push, 1)
// One line of an icon file's directory, 16 bytes as stored. ImageOffset counts from the start of
// the file, and a Width or Height of 0 stands for 256, which does not fit a byte.
struct TIconDirEntry
{
  uint8_t Width;
  uint8_t Height;
  uint8_t ColorCount;
  uint8_t Reserved;
  uint16_t Planes;
  uint16_t BitCount;
  uint32_t BytesInRes;
  uint32_t ImageOffset;
};
#pragma pack(pop)
static_assert(sizeof(TIconDirEntry) == 16);

// Checks that an icon image (PNG, or a DIB with its mask) lies inside its bytes.
void CheckIconImage(const uint8_t* AData, size_t ASize)
{
  static constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // A PNG image is recognised by its first eight bytes; its content is left for the system's icon
  // reader to judge.
  if (ASize >= 8 && std::memcmp(AData, PngSignature, 8) == 0)
    return;
  if (ASize < sizeof(BITMAPINFOHEADER) || ReadU32(AData) != sizeof(BITMAPINFOHEADER))
    InvalidIcon(L"the image header is damaged");
  int64_t width = static_cast<int32_t>(ReadU32(AData + 4));
  int64_t height = static_cast<int32_t>(ReadU32(AData + 8));
  uint32_t bits = ReadU16(AData + 14);
  uint32_t compression = ReadU32(AData + 16);
  uint32_t colorsUsed = ReadU32(AData + 32);
  // The stored height covers picture and mask together, hence twice the limit of the width. These
  // limits also keep the size computed below far from overflow.
  if (width <= 0 || width > 1024 || height <= 0 || height > 2048)
    InvalidIcon(L"invalid dimensions");
  if ((bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) || compression != BI_RGB)
    InvalidIcon(L"unsupported image format");
  uint64_t colors = 0;
  if (bits <= 8)
  {
    if (colorsUsed > (1u << bits))
      InvalidIcon(L"the colour count exceeds the bit depth");
    colors = colorsUsed ? colorsUsed : 1u << bits;
  }
  int64_t rows = height / 2;
  // Header, colours, picture rows and one-bit mask rows. For 32 by 32 pixels at 32 bits: 40 + 0 +
  // 128 * 32 + 4 * 32 = 4264 bytes.
  uint64_t needed = sizeof(BITMAPINFOHEADER) + colors * 4 + RowBytes(width, bits) * rows + RowBytes(width, 1) * rows;
  if (needed > ASize)
    InvalidIcon(L"the image data is truncated");
}
} // namespace

VYR_IMPLEMENT_CLASS_F(TIcon, TGraphic, &PlainFactory<TIcon>)

TIcon::~TIcon()
{
  Clear();
}

// Destroys the handle and forgets the file data with it, so that the two cannot describe different
// icons. It raises no event; callers that present a change do so themselves.
void TIcon::Clear()
{
  if (FHandle)
    DestroyIcon(FHandle);
  FHandle = nullptr;
  FWidth = 0;
  FHeight = 0;
  FData.clear();
}

// An icon's size comes from its image and cannot be set. Asking for the present size is accepted,
// so general code that sets sizes does not fail needlessly.
void TIcon::SetSize(int32_t AWidth, int32_t AHeight)
{
  if (AWidth == FWidth && AHeight == FHeight)
    return;
  throw EInvalidGraphicOperation(L"Cannot change the size of an icon");
}

// Takes ownership of the handle, which Clear will destroy, so a shared or borrowed icon must be
// copied before it is passed. The size is read from the icon's bitmaps.
void TIcon::SetHandle(HICON AValue)
{
  if (AValue == FHandle)
    return;
  Clear();
  FHandle = AValue;
  ICONINFO info = {};
  if (AValue && GetIconInfo(AValue, &info))
  {
    BITMAP bitmap = {};
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap))
    {
      FWidth = bitmap.bmWidth;
      FHeight = bitmap.bmHeight;
    }
    else if (info.hbmMask && GetObjectW(info.hbmMask, sizeof(bitmap), &bitmap))
    {
      FWidth = bitmap.bmWidth;
      // Without a colour bitmap the mask bitmap holds mask and picture one above the other: 32 by
      // 64 means an icon 32 high.
      FHeight = bitmap.bmHeight / 2;
    }
    // GetIconInfo makes new bitmaps for its caller, which must be deleted here or each call would
    // leak two GDI objects.
    if (info.hbmColor)
      DeleteObject(info.hbmColor);
    if (info.hbmMask)
      DeleteObject(info.hbmMask);
  }
  Changed();
}

// Hands the icon to the caller, who must destroy it. The field is emptied before Clear, which
// would otherwise destroy the handle being returned.
HICON TIcon::ReleaseHandle()
{
  HICON result = FHandle;
  FHandle = nullptr;
  Clear();
  return result;
}

void TIcon::Assign(TPersistent* ASource)
{
  if (ASource == this)
    return;
  if (TIcon* source = dynamic_cast<TIcon*>(ASource))
  {
    // With file data present the copy reads all of it, so the other sizes in the file come along.
    // Without it the icon is duplicated, as two objects must not own one handle.
    if (!source->FData.empty())
    {
      TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
      source->SaveToStream(stream.Get());
      stream->SetPosition(0);
      LoadFromStream(stream.Get());
    }
    else
      SetHandle(source->FHandle ? CopyIcon(source->FHandle) : nullptr);
    return;
  }
  if (!ASource)
  {
    Clear();
    Changed();
    return;
  }
  inherited::Assign(ASource);
}

// Checks the directory, keeps the file's bytes and makes a handle from one of its images. The
// present icon is cleared only after that has worked.
void TIcon::LoadFromStream(TStream* AStream)
{
  int64_t start = AStream->Position();
  int64_t available = AStream->Size() - start;
  uint8_t head[6] = {};
  if (available < 6 || AStream->Read(head, 6) != 6)
    InvalidIcon(L"the header is truncated");
  uint16_t count = ReadU16(head + 4);
  if (ReadU16(head) != 0 || ReadU16(head + 2) != 1)
    InvalidIcon(L"not an icon file");
  if (count == 0)
    InvalidIcon(L"the file holds no image");
  int64_t directorySize = 6 + int64_t(count) * sizeof(TIconDirEntry);
  if (directorySize > available)
    InvalidIcon(L"the directory is truncated");
  std::vector<TIconDirEntry> entries(count);
  AStream->ReadBuffer(entries.data(), int64_t(count) * sizeof(TIconDirEntry));
  int64_t end = directorySize;
  for (const TIconDirEntry& entry : entries)
  {
    // Offsets count from the start of the icon, so an image may not begin inside the directory nor
    // reach past the data. The sum is formed in 64 bits, since two 32-bit values could wrap.
    if (entry.BytesInRes == 0 || entry.ImageOffset < directorySize ||
        int64_t(entry.ImageOffset) + entry.BytesInRes > available)
      InvalidIcon(L"an image lies outside the data");
    end = std::max<int64_t>(end, int64_t(entry.ImageOffset) + entry.BytesInRes);
  }
  // Rebuilt to begin with the header, so the stored offsets can be used on it directly. It ends
  // with the furthest image; bytes behind that in the stream are not read.
  std::vector<uint8_t> data(static_cast<size_t>(end));
  std::memcpy(data.data(), head, 6);
  std::memcpy(data.data() + 6, entries.data(), entries.size() * sizeof(TIconDirEntry));
  AStream->ReadBuffer(data.data() + directorySize, end - directorySize);
  // The largest image, of the deepest colours among equals.
  const TIconDirEntry* best = nullptr;
  auto size = [](uint8_t AValue) { return AValue ? int32_t(AValue) : 256; };
  // Width decides, then colour depth. Among equals the earlier entry stays, as both comparisons
  // ask for more and not for as much.
  for (const TIconDirEntry& entry : entries)
    if (!best || size(entry.Width) > size(best->Width) ||
        (size(entry.Width) == size(best->Width) && entry.BitCount > best->BitCount))
      best = &entry;
  const uint8_t* image = data.data() + best->ImageOffset;
  CheckIconImage(image, best->BytesInRes);
  int32_t width = size(best->Width);
  int32_t height = size(best->Height);
  HICON handle = CreateIconFromResourceEx(const_cast<uint8_t*>(image), best->BytesInRes, TRUE, 0x00030000, width,
      height, LR_DEFAULTCOLOR);
  if (!handle)
    InvalidIcon(L"the system could not read the image");
  Clear();
  FHandle = handle;
  FWidth = width;
  FHeight = height;
  FData = std::move(data);
  Changed();
}

namespace
{
// .ico data of one 32-bit image made from an icon handle (colour with alpha, and the mask).
std::vector<uint8_t> IconHandleToData(HICON AIcon, int32_t AWidth, int32_t AHeight)
{
  ICONINFO info = {};
  if (!GetIconInfo(AIcon, &info))
    RaiseLastOSError();
  TLeaveGuard drop([&] {
    if (info.hbmColor)
      DeleteObject(info.hbmColor);
    if (info.hbmMask)
      DeleteObject(info.hbmMask);
  });
  // The image is laid out as an icon file wants it: header, 32-bit colours, then the mask with its
  // one-bit rows padded to four bytes.
  size_t colorBytes = size_t(AWidth) * AHeight * 4;
  size_t maskStride = static_cast<size_t>(RowBytes(AWidth, 1));
  std::vector<uint8_t> image(sizeof(BITMAPINFOHEADER) + colorBytes + maskStride * AHeight);
  uint8_t* colors = image.data() + sizeof(BITMAPINFOHEADER);
  uint8_t* mask = colors + colorBytes;
  HDC dc = CreateCompatibleDC(nullptr);
  TLeaveGuard dropDC([dc] { DeleteDC(dc); });
  struct
  {
    BITMAPINFOHEADER Header;
    RGBQUAD Colors[2];
  } bits = {};
  bits.Header.biSize = sizeof(BITMAPINFOHEADER);
  bits.Header.biWidth = AWidth;
  bits.Header.biHeight = AHeight;
  bits.Header.biPlanes = 1;
  bits.Header.biBitCount = 1;
  // A monochrome icon keeps its image below the mask in one bitmap of double height.
  std::vector<uint8_t> monochrome;
  if (info.hbmColor)
    GetDIBits(dc, info.hbmMask, 0, AHeight, mask, reinterpret_cast<BITMAPINFO*>(&bits), DIB_RGB_COLORS);
  else
  {
    bits.Header.biHeight = AHeight * 2;
    monochrome.resize(maskStride * AHeight * 2);
    GetDIBits(dc, info.hbmMask, 0, AHeight * 2, monochrome.data(), reinterpret_cast<BITMAPINFO*>(&bits), DIB_RGB_COLORS);
    // The rows arrive bottom-up, so the lower half of the double bitmap, the picture, comes first
    // in memory and the mask second. For 32 by 32 pixels the mask starts at byte 4 * 32 = 128.
    std::memcpy(mask, monochrome.data() + maskStride * AHeight, maskStride * AHeight);
  }
  bits.Header.biHeight = AHeight;
  bits.Header.biBitCount = 32;
  if (info.hbmColor)
    GetDIBits(dc, info.hbmColor, 0, AHeight, colors, reinterpret_cast<BITMAPINFO*>(&bits), DIB_RGB_COLORS);
  else
    for (int32_t y = 0; y < AHeight; ++y)
      for (int32_t x = 0; x < AWidth; ++x)
      {
        // The leftmost pixel is the highest bit of its byte: x = 10 lies in byte 1 and is tested
        // with 0x80 >> 2 = 0x20.
        bool white = monochrome[y * maskStride + x / 8] & (0x80 >> (x % 8));
        std::memset(colors + (size_t(y) * AWidth + x) * 4, white ? 0xFF : 0, 3);
      }
  // Without alpha of its own the image takes it from the mask.
  bool alpha = false;
  for (size_t i = 0; i < colorBytes / 4 && !alpha; ++i)
    alpha = colors[i * 4 + 3] != 0;
  if (!alpha)
    for (int32_t y = 0; y < AHeight; ++y)
      for (int32_t x = 0; x < AWidth; ++x)
      {
        // A set mask bit lets the background through, so it becomes alpha 0 and a clear one
        // becomes 255.
        bool transparent = mask[y * maskStride + x / 8] & (0x80 >> (x % 8));
        colors[(size_t(y) * AWidth + x) * 4 + 3] = transparent ? 0 : 255;
      }
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof(header);
  header.biWidth = AWidth;
  // An icon's image header counts picture and mask rows together, although the colour rows fill
  // just half of that height.
  header.biHeight = AHeight * 2;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biSizeImage = static_cast<DWORD>(colorBytes + maskStride * AHeight);
  std::memcpy(image.data(), &header, sizeof(header));

  std::vector<uint8_t> data(6 + sizeof(TIconDirEntry));
  // The rest of the six-byte header stays zero: type 1 for an icon, then a count of one image.
  // With the directory entry behind it, the image starts at 6 + 16 = 22.
  data[2] = 1;
  data[4] = 1;
  TIconDirEntry entry = {uint8_t(AWidth >= 256 ? 0 : AWidth), uint8_t(AHeight >= 256 ? 0 : AHeight), 0, 0, 1, 32,
      static_cast<uint32_t>(image.size()), static_cast<uint32_t>(data.size())};
  std::memcpy(data.data() + 6, &entry, sizeof(entry));
  data.insert(data.end(), image.begin(), image.end());
  return data;
}
} // namespace

void TIcon::SaveToStream(TStream* AStream)
{
  // The data made here is kept, so a later save or Assign uses it again instead of converting the
  // handle once more. An empty icon writes nothing.
  if (FData.empty())
  {
    if (!FHandle)
      return;
    // An icon made from a handle is written as one 32-bit image.
    FData = IconHandleToData(FHandle, FWidth, FHeight);
  }
  AStream->WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TIcon::LoadFromResourceName(HINSTANCE AInstance, const String& AResName)
{
  // Loaded without the shared flag, so the handle belongs to this object and may be destroyed by
  // Clear. The size is the system's standard icon size; the resource's other sizes are not kept.
  HICON handle = static_cast<HICON>(LoadImageW(AInstance, AResName.c_str(), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  if (!handle)
    throw EResNotFound(Format(L"Resource %s not found", {AResName}));
  SetHandle(handle);
}

void TIcon::Draw(TCanvas* ACanvas, const TRect& ARect)
{
  if (FHandle)
    DrawIconEx(ACanvas->Handle(), ARect.Left, ARect.Top, FHandle, ARect.Width(), ARect.Height(), 0, nullptr, DI_NORMAL);
}

// ---------------------------------------------------------------------------------------------
// Pictures

namespace
{
struct TFileFormat
{
  String Extension;
  String Description;
  TGraphicClass GraphicClass;
  // Decides from the first bytes of a stream whether it is of this format. An entry without a test
  // stays in the list but is passed over by FindGraphicClass.
  TPicture::TSignatureTest Test;
};

// Length is tested first, since a very short stream fills just part of the buffer.
bool IsBitmapSignature(const uint8_t* AHead, int32_t ASize)
{
  return ASize >= 2 && AHead[0] == 'B' && AHead[1] == 'M';
}

bool IsIconSignature(const uint8_t* AHead, int32_t ASize)
{
  return ASize >= 4 && AHead[0] == 0 && AHead[1] == 0 && AHead[2] == 1 && AHead[3] == 0;
}

// Registered formats, made by the first registration and freed at shutdown; the built-in
// formats are asked after them.
std::vector<TFileFormat>* FileFormats = nullptr;
// FindGraphicClass calls the registered tests while it holds this lock for reading, so a test must
// not register or remove a format: the thread would wait for itself.
SRWLOCK FileFormatLock = SRWLOCK_INIT;
} // namespace

VYR_IMPLEMENT_CLASS_F(TPicture, TPersistent, &PlainFactory<TPicture>)

TPicture::~TPicture()
{
  FreeAndNil(FGraphic);
}

// Adds the format at the end without looking for duplicates. As the list is searched from the end,
// the new entry takes precedence over earlier ones that accept the same bytes.
void TPicture::RegisterFileFormat(const String& AExtension, const String& ADescription, TGraphicClass AGraphicClass,
    TSignatureTest ATest)
{
  AcquireSRWLockExclusive(&FileFormatLock);
  TLeaveGuard unlock([] { ReleaseSRWLockExclusive(&FileFormatLock); });
  if (!FileFormats)
    FileFormats = new std::vector<TFileFormat>();
  FileFormats->push_back({AExtension, ADescription, AGraphicClass, ATest});
}

// Removes the class under each of its registrations. A module that registered a class should do
// this before it is unloaded, as both the class and its test would then point into code that is
// gone.
void TPicture::UnregisterGraphicClass(TGraphicClass AGraphicClass)
{
  AcquireSRWLockExclusive(&FileFormatLock);
  TLeaveGuard unlock([] { ReleaseSRWLockExclusive(&FileFormatLock); });
  if (FileFormats)
    std::erase_if(*FileFormats, [&](const TFileFormat& AFormat) { return AFormat.GraphicClass == AGraphicClass; });
}

// Goes by content and not by file extension. The latest registration is asked first and the
// built-in bitmap and icon last, so a program can put its own class in place of either. Null means
// that nobody knew the bytes.
TGraphicClass TPicture::FindGraphicClass(const uint8_t* AHead, int32_t ASize)
{
  {
    AcquireSRWLockShared(&FileFormatLock);
    TLeaveGuard unlock([] { ReleaseSRWLockShared(&FileFormatLock); });
    if (FileFormats)
      for (auto it = FileFormats->rbegin(); it != FileFormats->rend(); ++it)
        if (it->Test && it->Test(AHead, ASize))
          return it->GraphicClass;
  }
  if (IsBitmapSignature(AHead, ASize))
    return TBitmap::StaticClass();
  if (IsIconSignature(AHead, ASize))
    return TIcon::StaticClass();
  return nullptr;
}

void TPicture::Changed(TObject*)
{
  if (FOnChange)
    FOnChange(this);
}

// Takes ownership of the graphic and frees the one before. The new graphic's change events are
// passed on as the picture's own from here on.
void TPicture::SetOwnedGraphic(TGraphic* AValue)
{
  TGraphic* old = FGraphic;
  FGraphic = AValue;
  if (FGraphic)
    FGraphic->SetOnChange([this](TObject* ASender) { Changed(ASender); });
  FreeAndNil(old);
  Changed(this);
}

// Keeps a copy, so the caller's graphic stays the caller's. The copy is filled before it is put in
// place: if Assign raises, the guard frees it and the picture keeps what it had.
void TPicture::SetGraphic(TGraphic* AValue)
{
  if (AValue == FGraphic)
    return;
  if (!AValue)
  {
    SetOwnedGraphic(nullptr);
    return;
  }
  // Made through the class of the object passed, so the copy has the same type and not just that
  // of the common base.
  TGraphic* copy = AsClass<TGraphic>(AValue->ClassType()->Create());
  TFreeGuard<TGraphic> guard(copy);
  copy->Assign(AValue);
  SetOwnedGraphic(guard.Release());
}

// Answers the graphic as a T and, when it is something else, replaces it with an empty T. Asking a
// picture that holds an icon for its Bitmap therefore discards the icon; code that merely wants to
// look should test the graphic's type first.
template <class T>
T* TPicture::ForceGraphic()
{
  if (!FGraphic || !FGraphic->Is<T>())
    SetOwnedGraphic(New<T>());
  return static_cast<T*>(FGraphic);
}

TBitmap* TPicture::Bitmap()
{
  return ForceGraphic<TBitmap>();
}

TIcon* TPicture::Icon()
{
  return ForceGraphic<TIcon>();
}

void TPicture::Assign(TPersistent* ASource)
{
  if (!ASource)
    SetGraphic(nullptr);
  else if (TPicture* source = dynamic_cast<TPicture*>(ASource))
    SetGraphic(source->FGraphic);
  else if (TGraphic* graphic = dynamic_cast<TGraphic*>(ASource))
    SetGraphic(graphic);
  else
    inherited::Assign(ASource);
}

void TPicture::LoadFromStream(TStream* AStream)
{
  uint8_t head[16] = {};
  int64_t start = AStream->Position();
  int32_t size = AStream->Read(head, sizeof(head));
  // The bytes looked at must be read again by the graphic, so the stream has to allow going back.
  AStream->SetPosition(start);
  TGraphicClass graphicClass = FindGraphicClass(head, size);
  if (!graphicClass)
    throw EInvalidGraphic(L"Unknown picture file format");
  TFreeGuard<TGraphic> graphic(AsClass<TGraphic>(graphicClass->Create()));
  // Loaded before it replaces the present graphic, so a failing load leaves the picture as it was.
  graphic->LoadFromStream(AStream);
  SetOwnedGraphic(graphic.Release());
}

void TPicture::SaveToStream(TStream* AStream)
{
  if (FGraphic)
    FGraphic->SaveToStream(AStream);
}

void TPicture::LoadFromFile(const String& AFileName)
{
  TFreeGuard<TFileStream> stream(New<TFileStream>(AFileName, fmOpenRead | fmShareDenyWrite));
  LoadFromStream(stream.Get());
}

void TPicture::SaveToFile(const String& AFileName)
{
  TFreeGuard<TFileStream> stream(New<TFileStream>(AFileName, fmCreate));
  SaveToStream(stream.Get());
}

// ---------------------------------------------------------------------------------------------
// Stream adapter

VYR_IMPLEMENT_CLASS(TStreamAdapter, TInterfacedObject)

TStreamAdapter::TStreamAdapter(TStream* AStream, TStreamOwnership AOwnership) : FStream(AStream), FOwnership(AOwnership)
{
}

// With soOwned the stream lives exactly as long as the adapter's last reference; otherwise the
// caller must keep it alive while someone may still use the interface.
TStreamAdapter::~TStreamAdapter()
{
  if (FOwnership == soOwned)
    FreeAndNil(FStream);
}

HRESULT STDMETHODCALLTYPE TStreamAdapter::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
  if (!pv)
    return STG_E_INVALIDPOINTER;
  try
  {
    // The stream counts in signed 32 bits, so larger requests are cut and the caller learns the
    // true number from pcbRead. Reaching the end is a success with fewer bytes.
    int32_t n = FStream->Read(pv, static_cast<int32_t>(std::min<ULONG>(cb, INT32_MAX)));
    if (pcbRead)
      *pcbRead = static_cast<ULONG>(n);
    return S_OK;
  }
  catch (...)
  {
    // An exception must not cross a COM interface, whose caller may be written in another
    // language. It is turned into a result code with nothing read, and the other stream methods
    // here follow the same pattern.
    if (pcbRead)
      *pcbRead = 0;
    return S_FALSE;
  }
}

HRESULT STDMETHODCALLTYPE TStreamAdapter::Write(const void* pv, ULONG cb, ULONG* pcbWritten)
{
  if (!pv)
    return STG_E_INVALIDPOINTER;
  try
  {
    int32_t n = FStream->Write(pv, static_cast<int32_t>(std::min<ULONG>(cb, INT32_MAX)));
    if (pcbWritten)
      *pcbWritten = static_cast<ULONG>(n);
    // A write cut short is reported as a failure, yet pcbWritten still holds the part that was
    // stored.
    return ULONG(n) == cb ? S_OK : STG_E_CANTSAVE;
  }
  catch (...)
  {
    if (pcbWritten)
      *pcbWritten = 0;
    return STG_E_CANTSAVE;
  }
}

HRESULT STDMETHODCALLTYPE TStreamAdapter::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition)
{
  // The three COM origins are passed on as numbers, so TSeekOrigin must declare beginning, current
  // and end in that order.
  if (dwOrigin > STREAM_SEEK_END)
    return STG_E_INVALIDFUNCTION;
  try
  {
    int64_t position = FStream->Seek(dlibMove.QuadPart, static_cast<TSeekOrigin>(dwOrigin));
    if (position < 0)
      return STG_E_INVALIDFUNCTION;
    if (plibNewPosition)
      plibNewPosition->QuadPart = static_cast<uint64_t>(position);
    return S_OK;
  }
  catch (...)
  {
    return STG_E_INVALIDFUNCTION;
  }
}

HRESULT STDMETHODCALLTYPE TStreamAdapter::SetSize(ULARGE_INTEGER libNewSize)
{
  if (libNewSize.QuadPart > uint64_t(INT64_MAX))
    return STG_E_INVALIDFUNCTION;
  try
  {
    FStream->SetSize(static_cast<int64_t>(libNewSize.QuadPart));
    // The size is read back because a stream may ignore the request without raising.
    return FStream->Size() == int64_t(libNewSize.QuadPart) ? S_OK : E_FAIL;
  }
  catch (...)
  {
    return E_FAIL;
  }
}

// Copies in blocks of 64 KB until cb bytes are through or the source ends, which is no error.
// 100000 bytes go as 65536 and 34464. On failure both counters tell how far it came, and they may
// differ by the block that was read but not stored.
HRESULT STDMETHODCALLTYPE TStreamAdapter::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
    ULARGE_INTEGER* pcbWritten)
{
  if (pcbRead)
    pcbRead->QuadPart = 0;
  if (pcbWritten)
    pcbWritten->QuadPart = 0;
  if (!pstm)
    return STG_E_INVALIDPOINTER;
  uint64_t read = 0, written = 0;
  HRESULT result = S_OK;
  std::vector<uint8_t> buffer(65536);
  while (read < cb.QuadPart)
  {
    ULONG chunk = static_cast<ULONG>(std::min<uint64_t>(buffer.size(), cb.QuadPart - read));
    ULONG got = 0;
    result = Read(buffer.data(), chunk, &got);
    if (FAILED(result) || got == 0)
      break;
    read += got;
    ULONG put = 0;
    result = pstm->Write(buffer.data(), got, &put);
    written += put;
    if (FAILED(result))
      break;
    // A target that takes less than it was given, without reporting a failure, is treated as full;
    // going on would leave a gap in the copy.
    if (put != got)
    {
      result = STG_E_MEDIUMFULL;
      break;
    }
  }
  if (pcbRead)
    pcbRead->QuadPart = read;
  if (pcbWritten)
    pcbWritten->QuadPart = written;
  // Success codes other than S_OK, which the last read or write may have left, are evened out.
  return FAILED(result) ? result : S_OK;
}

HRESULT STDMETHODCALLTYPE TStreamAdapter::Commit(DWORD)
{
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TStreamAdapter::Revert()
{
  return STG_E_REVERTED;
}

HRESULT STDMETHODCALLTYPE TStreamAdapter::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
  // Locking is refused, in agreement with Stat, which reports no supported kinds of lock.
  return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE TStreamAdapter::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
  return STG_E_INVALIDFUNCTION;
}

// Gives type and size and sets the other fields to zero. The name stays null whatever the flags
// ask, so the caller has no string to free.
HRESULT STDMETHODCALLTYPE TStreamAdapter::Stat(STATSTG* pstatstg, DWORD)
{
  if (!pstatstg)
    return STG_E_INVALIDPOINTER;
  try
  {
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = static_cast<uint64_t>(FStream->Size());
    pstatstg->mtime = {};
    pstatstg->ctime = {};
    pstatstg->atime = {};
    pstatstg->grfLocksSupported = 0;
    pstatstg->grfMode = 0;
    pstatstg->clsid = GUID_NULL;
    pstatstg->grfStateBits = 0;
    pstatstg->reserved = 0;
    pstatstg->pwcsName = nullptr;
    return S_OK;
  }
  catch (...)
  {
    return E_UNEXPECTED;
  }
}

HRESULT STDMETHODCALLTYPE TStreamAdapter::Clone(IStream** ppstm)
{
  // The caller's pointer is cleared even though cloning is not offered, so that it does not
  // release a stray value.
  if (ppstm)
    *ppstm = nullptr;
  return E_NOTIMPL;
}

// Colour properties read and write their names ("clRed") as text.
void Vcl_Graphics_Initialization()
{
  // Until this has run, streamed properties of these two types are not connected with the names in
  // the tables above.
  RegisterIntegerConsts(&TypeInfoTColor, &IdentToColor, &ColorToIdent);
  RegisterIntegerConsts(&TypeInfoTFontCharset, &IdentToCharset, &CharsetToIdent);
}

void Vcl_Graphics_Finalization()
{
  UnRegisterIntegerConsts(&TypeInfoTColor);
  UnRegisterIntegerConsts(&TypeInfoTFontCharset);
  AcquireSRWLockExclusive(&FileFormatLock);
  // The list is detached under the lock and deleted outside it. A search that comes later finds no
  // list and goes on with the two built-in formats, and a later registration would start a new
  // one.
  std::vector<TFileFormat>* formats = FileFormats;
  FileFormats = nullptr;
  ReleaseSRWLockExclusive(&FileFormatLock);
  delete formats;
}
