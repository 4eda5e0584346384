/*
 * Hands out shared font objects by key, lists the installed font families, and converts font
 * heights for a target DPI. Requests by name and by key meet in the keyed GetInfo, which searches
 * the dictionary under the lock and builds a font on a miss; the comparer decides which keys share
 * one. The family scan runs as a pool task, and one atomic handle tells its state: 0, then the
 * task's handle, then FontLoaderFinished. The class constructor must run first, as the lock,
 * dictionary and name set are null until then, and the class destructor ends the scan before
 * freeing them.
 */
#include "VYR.Graphics.FontCache.h"
#include "VYR.Hashes.h"
#include "VYR.Utils.Strings.h"

#include <cwchar>
#include <exception>

VYR_IMPLEMENT_CLASS(TVYRFontDataComparer, TInterfacedObject)
VYR_IMPLEMENT_CLASS_F(TVYRFontInfo, TFont, &PlainFactory<TVYRFontInfo>)
VYR_IMPLEMENT_CLASS(TVYRFontCache, TObject)

std::atomic<TVYRFontDataComparer*> TVYRFontDataComparer::FDefault{nullptr};

TVYRCriticalSection* TVYRFontCache::FLock = nullptr;
TVYRDictionary<TVYRFontData, TVYRFontInfo*>* TVYRFontCache::FFontCache = nullptr;
TVYRStringSet* TVYRFontCache::FFonts = nullptr;
std::atomic<uint64_t> TVYRFontCache::FLoaderHandle{0};
// True from the moment a start is queued until StartLoaderCore runs, so repeated StartLoader calls
// queue a single start.
std::atomic<bool> TVYRFontCache::FLoaderQueued{false};
TVYRFontRemapProc TVYRFontCache::FRemapFontProc;
TVYRFontScanProbe TVYRFontCache::FScanProbe;

namespace
{
// The receiver of the queued loader start, so shutdown can withdraw it.
int LoaderStartReceiver;

// The character height of the font described by the handle's LOGFONT at the cell height
// ACellHeight (0: the system's default height), measured on a private memory device context.
bool MeasureCharHeight(const LOGFONTW& AFont, int32_t ACellHeight, int32_t& AResult)
{
  LOGFONTW font = AFont;
  font.lfHeight = ACellHeight;
  HFONT handle = CreateFontIndirectW(&font);
  if (!handle)
    return false;
  TLeaveGuard deleteFont([handle] { DeleteObject(handle); });
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc)
    return false;
  TLeaveGuard deleteDC([dc] { DeleteDC(dc); });
  HGDIOBJ old = SelectObject(dc, handle);
  TEXTMETRICW metrics = {};
  bool ok = GetTextMetricsW(dc, &metrics) != FALSE;
  // The font has to leave the context before the guards run, because GDI objects must not be
  // deleted while selected.
  SelectObject(dc, old);
  // The cell height without its internal leading, negated: a tmHeight of 16 with a leading of 3
  // gives -13. On failure AResult stays unset, so callers must look at the return value first.
  if (ok)
    AResult = -(metrics.tmHeight - metrics.tmInternalLeading);
  return ok;
}

bool ReadLogFont(TFont* AFont, LOGFONTW& ALogFont)
{
  HFONT handle;
  try
  {
    handle = AFont->Handle();
  }
  catch (const Exception&)
  {
    return false; // the system refused the font: the height stays as passed
  }
  return handle && GetObjectW(handle, sizeof(ALogFont), &ALogFont) != 0;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRFontData

TVYRFontData TVYRFontData::Create(TFont* AFont)
{
  TVYRFontData result;
  result.Charset = AFont->Charset();
  result.Height = AFont->Height();
  result.Name = AFont->Name();
  result.Orientation = AFont->Orientation();
  result.Pitch = AFont->Pitch();
  result.Quality = AFont->Quality();
  result.Style = AFont->Style();
  // At 96 vySetFontHeight applies no scaling, so the font's height is taken over as it stands.
  result.TargetDPI = 96;
  // Remapping comes before the key is used, so different names that the hook turns into one face
  // and height can share a cached font.
  TVYRFontCache::RemapFont(result.Name, result.Height);
  return result;
}

String TVYRFontData::ToString() const
{
  return Format(L"%s %dpt %ddpi %d <%d> P%d (style: %d)",
      {Name, Height, TargetDPI, static_cast<int32_t>(Charset), Orientation, static_cast<int32_t>(Pitch),
          vyFontStyleDecode(Style)});
}

// ---------------------------------------------------------------------------------------------
// TVYRFontDataComparer

bool TVYRFontDataComparer::GetInterface(const GUID& AIID, void** AObj)
{
  if (IsEqualIID(AIID, IIDOf<IEqualityComparer<TVYRFontData>>()))
  {
    *AObj = static_cast<IEqualityComparer<TVYRFontData>*>(this);
    return true;
  }
  return TInterfacedObject::GetInterface(AIID, AObj);
}

bool STDMETHODCALLTYPE TVYRFontDataComparer::Equals(const TVYRFontData& A, const TVYRFontData& B)
{
  // The name is compared last, so a difference in a plain field settles the answer without a text
  // comparison.
  return A.Charset == B.Charset && A.Height == B.Height && A.Orientation == B.Orientation && A.Pitch == B.Pitch &&
         A.Quality == B.Quality && A.Style == B.Style && A.TargetDPI == B.TargetDPI && vySameText(A.Name, B.Name);
}

int32_t STDMETHODCALLTYPE TVYRFontDataComparer::GetHashCode(const TVYRFontData& AKey)
{
  // The fields are hashed one by one from values of fixed size, which keeps struct padding and the
  // string's pointer out of the hash.
  const uint8_t charset = AKey.Charset;
  const uint8_t pitch = static_cast<uint8_t>(AKey.Pitch);
  const uint8_t quality = static_cast<uint8_t>(AKey.Quality);
  const uint8_t style = static_cast<uint8_t>(AKey.Style.LowBits());
  TVYRHashState state;
  TVYRHashBobJenkins::Initialize(state);
  TVYRHashBobJenkins::Update(state, &charset, 1);
  TVYRHashBobJenkins::Update(state, &AKey.Height, 4);
  TVYRHashBobJenkins::Update(state, &AKey.Orientation, 4);
  TVYRHashBobJenkins::Update(state, &pitch, 1);
  TVYRHashBobJenkins::Update(state, &quality, 1);
  TVYRHashBobJenkins::Update(state, &style, 1);
  TVYRHashBobJenkins::Update(state, &AKey.TargetDPI, 4);
  // Equals ignores case, so the name is folded here: "Arial" and "ARIAL" must hash alike, or a
  // lookup would miss the stored font.
  TVYRHashBobJenkins::Update(state, vyUpperCase(AKey.Name));
  return TVYRHashBobJenkins::Finalize(state).AsInteger();
}

IEqualityComparer<TVYRFontData>* TVYRFontDataComparer::GetDefault()
{
  TVYRFontDataComparer* current = FDefault.load();
  if (current)
    return current;
  // The class holds the first instance's reference; a loser of the race goes again.
  auto* made = New<TVYRFontDataComparer>();
  made->AddRef();
  // A failed exchange loads the winner's pointer into current, which is why current can be
  // returned below once made is released.
  if (FDefault.compare_exchange_strong(current, made))
    return made;
  made->Release();
  return current;
}

void VYR_Graphics_FontCache_TVYRFontDataComparer_ClassDestructor()
{
  // The exchange leaves null behind, so a repeated call releases nothing twice.
  if (TVYRFontDataComparer* comparer = TVYRFontDataComparer::FDefault.exchange(nullptr))
    comparer->Release();
}

// ---------------------------------------------------------------------------------------------
// TVYRFontInfo

void TVYRFontInfo::AssignTo(TFont* ATarget)
{
  if (!ATarget || ATarget == this || ATarget->Handle() == Handle())
    return;
  ATarget->Assign(this);
  // Between different pixels per inch Assign keeps the point size: the pixel height is what
  // the cache promised.
  ATarget->SetHeight(Height());
}

TFont* TVYRFontInfo::Clone()
{
  // Created through the runtime class, so a derived font is cloned as its own type.
  auto* result = static_cast<TFont*>(ClassType()->Create());
  TFreeGuard<TFont> guard(result);
  // Must precede Assign, which keeps the point size between different pixels per inch: a height of
  // -16 at 96 would otherwise become -24 in a font at 144.
  result->SetPixelsPerInch(PixelsPerInch());
  result->Assign(this);
  guard.Release();
  return result;
}

void TVYRFontInfo::ResolveHeight()
{
  if (Height() == 0)
    SetHeight(vyResolveFontHeight(this, 0));
}

// ---------------------------------------------------------------------------------------------
// TVYRFontCache

// The scan as a pool task: its completion marks the scan finished, also when the task was
// cancelled before it ran.
class TVYRFontLoaderTask : public TVYRTask
{
public:
  void Execute() override
  {
    TVYRFontCache::AsyncFontLoader([this] { return IsCanceled(); });
  }
  void Complete() override { TVYRFontCache::AsyncFontLoaderFinished(); }
  String GetCaption() override { return L"Font loader"; }
};

TVYRFontInfo* TVYRFontCache::GetInfo(const TVYRFontData& AKey)
{
  // Held from the lookup to the insertion, so two threads asking for the same new key cannot both
  // create and add a font.
  TVYRLockScope lock(FLock);
  TVYRFontInfo* result;
  if (FFontCache->TryGetValue(AKey, result))
    return result;
  result = CreateFont(AKey);
  // Frees the font if Add throws; once Add has succeeded the dictionary owns it and the guard lets
  // go.
  TFreeGuard<TVYRFontInfo> guard(result);
  FFontCache->Add(AKey, result);
  guard.Release();
  return result;
}

TVYRFontInfo* TVYRFontCache::GetInfo(const String& AName, TFontStyles AStyle, int32_t AHeight, int32_t ATargetDPI,
    TFontQuality AQuality)
{
  TVYRFontData key;
  key.Charset = DefFontCharset;
  key.Height = AHeight;
  key.Name = AName;
  key.Orientation = 0;
  key.Pitch = fpDefault;
  key.Quality = AQuality;
  key.Style = AStyle;
  key.TargetDPI = ATargetDPI;
  // The hook runs before the lock is taken, and the key that is looked up already holds its
  // results.
  RemapFont(key.Name, key.Height);
  return GetInfo(key);
}

TVYRFontInfo* TVYRFontCache::CreateFont(const TVYRFontData& AKey)
{
  auto* result = New<TVYRFontInfo>();
  TFreeGuard<TVYRFontInfo> guard(result);
  result->SetName(AKey.Name);
  result->SetOrientation(AKey.Orientation);
  result->SetPitch(AKey.Pitch);
  result->SetQuality(AKey.Quality);
  result->SetStyle(AKey.Style);
  result->SetCharset(AKey.Charset == DEFAULT_CHARSET ? DefFontCharset : AKey.Charset);
  // The height goes last: scaling may measure the font through its handle, which must already
  // reflect the name, style and charset set above.
  vySetFontHeight(result, AKey.Height, AKey.TargetDPI);
  guard.Release();
  return result;
}

void TVYRFontCache::EnumFonts(const TVYRStringEnumProc& AProc)
{
  // Wait before locking: the task's completion needs the same lock, so waiting while holding it
  // would deadlock.
  WaitForLoader(false);
  TVYRLockScope lock(FLock);
  for (const String& name : FFonts->ToArray())
    AProc(name);
}

void TVYRFontCache::StartLoader()
{
  if (FLoaderHandle.load() != 0)
    return;
  bool queued = false;
  // Only the caller that turns the flag from false to true queues the start. The receiver's
  // address is what the class destructor later uses to withdraw it.
  if (FLoaderQueued.compare_exchange_strong(queued, true))
    TVYRMainThread::RunPostponed([] { StartLoaderCore(); }, &LoaderStartReceiver);
}

void TVYRFontCache::StartLoaderCore()
{
  // The completion takes the lock too, so a scan that ends at once cannot be marked finished
  // before its handle is stored.
  TVYRLockScope lock(FLock);
  FLoaderQueued = false;
  // WaitForLoader may have started the scan directly while this start was still queued.
  if (FLoaderHandle.load() != 0)
    return;
  FLoaderHandle = TaskDispatcher()->Run(New<TVYRFontLoaderTask>());
}

void TVYRFontCache::WaitForLoader(bool ACancel)
{
  uint64_t handle = FLoaderHandle.load();
  if (handle == 0)
  {
    if (ACancel)
      return;
    StartLoaderCore();
    handle = FLoaderHandle.load();
  }
  // A short scan can end between its start and the read above, so the finished mark may turn up
  // here too.
  if (handle == 0 || handle == FontLoaderFinished)
    return;
  if (ACancel)
    TaskDispatcher()->Cancel(handle, true);
  else
    TaskDispatcher()->WaitFor(handle);
}

uint64_t TVYRFontCache::LoaderHandle()
{
  return FLoaderHandle.load();
}

void TVYRFontCache::RemapFont(String& AName, int32_t& AHeight)
{
  if (FRemapFontProc)
    FRemapFontProc(AName, AHeight);
}

TVYRFontRemapProc TVYRFontCache::RemapFontProc()
{
  return FRemapFontProc;
}

void TVYRFontCache::SetRemapFontProc(const TVYRFontRemapProc& AProc)
{
  FRemapFontProc = AProc;
}

bool TVYRFontCache::IsListedFamily(const LOGFONTW& AFont, DWORD AFontType)
{
  return AFontType != RASTER_FONTTYPE && AFont.lfFaceName[0] != L'@';
}

void TVYRFontCache::SetScanProbe(const TVYRFontScanProbe& AProbe)
{
  FScanProbe = AProbe;
}

void TVYRFontCache::AsyncFontLoader(const TVYRTaskCancelCallback& AIsCanceled)
{
  // Without a context the scan ends with no names, and its completion still marks it finished, so
  // it is not tried again.
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc)
    return;
  TLeaveGuard deleteDC([dc] { DeleteDC(dc); });
  // The callback is a plain function pointer and cannot capture, so its state travels through the
  // LPARAM.
  struct TScan
  {
    const TVYRTaskCancelCallback* IsCanceled;
    TVYRStringSet* Fonts;
    std::exception_ptr Error;
  } scan{&AIsCanceled, FFonts, nullptr};
  LOGFONTW filter = {};
  // With no face name given this asks for every family in every charset, so a family may be
  // reported repeatedly; the set keeps it once.
  filter.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(dc, &filter, [](const LOGFONTW* AFont, const TEXTMETRICW*, DWORD AFontType, LPARAM AScan) -> int {
    auto* scan = reinterpret_cast<TScan*>(AScan);
    // No exception may unwind through the system's enumeration: it stops the scan and is
    // raised again once the enumeration has returned.
    try
    {
      if (FScanProbe)
        FScanProbe(*scan->IsCanceled);
      if (IsListedFamily(*AFont, AFontType))
        scan->Fonts->Include(AFont->lfFaceName, static_cast<int32_t>(wcsnlen(AFont->lfFaceName, LF_FACESIZE)));
      // Cancellation is checked after each family; 0 ends the enumeration and 1 continues it.
      return (*scan->IsCanceled)() ? 0 : 1;
    }
    catch (...)
    {
      scan->Error = std::current_exception();
      return 0;
    }
  }, reinterpret_cast<LPARAM>(&scan), 0);
  if (scan.Error)
    std::rethrow_exception(scan.Error);
}

void TVYRFontCache::AsyncFontLoaderFinished()
{
  TVYRLockScope lock(FLock);
  FLoaderHandle = FontLoaderFinished;
}

void VYR_Graphics_FontCache_TVYRFontCache_ClassConstructor()
{
  TVYRFontCache::FLoaderHandle = 0;
  TVYRFontCache::FLoaderQueued = false;
  TVYRFontCache::FLock = New<TVYRCriticalSection>();
  TVYRFontCache::FFonts = New<TVYRStringSet>(false, 512);
  // The dictionary owns its values, so pointers returned by GetInfo stay valid until the class
  // destructor frees it.
  TVYRFontCache::FFontCache = New<TVYRDictionary<TVYRFontData, TVYRFontInfo*>>(
      TDictionaryOwnerships{doOwnsValues}, 64, TVYRFontDataComparer::GetDefault());
}

void VYR_Graphics_FontCache_TVYRFontCache_ClassDestructor()
{
  // Withdrawn first, since a start still queued would otherwise run after the lock is gone.
  TVYRMainThread::Unsubscribe(&LoaderStartReceiver);
  TVYRFontCache::FLoaderQueued = false;
  // The scan writes into the name set: it must have ended before the set goes.
  TVYRFontCache::WaitForLoader(true);
  // Clears the finished mark, so a later class constructor begins with an unstarted scan.
  TVYRFontCache::FLoaderHandle = 0;
  FreeAndNil(TVYRFontCache::FFontCache);
  FreeAndNil(TVYRFontCache::FFonts);
  FreeAndNil(TVYRFontCache::FLock);
  TVYRFontCache::FRemapFontProc = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Heights

int32_t vyResolveFontHeight(TFont* AFont, int32_t AHeight)
{
  // A negative height already is a character height and needs no measuring.
  if (AHeight < 0 || !AFont)
    return AHeight;
  LOGFONTW font = {};
  if (!ReadLogFont(AFont, font))
    return AHeight;
  int32_t cellHeight = AHeight;
  if (AHeight == 0)
  {
    if (font.lfHeight < 0)
      return font.lfHeight;
    // A cell height, or 0 for the system's default size: both are measured.
    cellHeight = font.lfHeight;
  }
  int32_t result;
  return MeasureCharHeight(font, cellHeight, result) ? result : AHeight;
}

void vySetFontHeight(TFont* AFont, int32_t AHeight, int32_t ATargetDPI)
{
  if (ATargetDPI > 0 && ATargetDPI != 96)
  {
    // Resolved before scaling, as 0 times any factor stays 0 and would leave the default font at
    // its unscaled size.
    if (AHeight >= 0)
      AHeight = vyResolveFontHeight(AFont, AHeight);
    // For example, -12 for 144 DPI becomes -12 * 144 / 96 = -18.
    AHeight = MulDiv(AHeight, ATargetDPI, 96);
  }
  AFont->SetHeight(AHeight);
}
