// The process-wide font cache: one shared font object per distinct key (face, height, style,
// quality, target DPI and the rest), the installed family names scanned once on a pool thread,
// the host's hook that remaps font names and heights, and the routines that resolve and scale
// font heights for a target DPI.
#pragma once
#include "Layer.Graphics.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Generics.Defaults.h"
#include "Vcl.Graphics.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Threading.h"
#include "VYR.Threading.Pool.h"
#include "VYR.Utils.Common.h"

#include <atomic>
#include <functional>

class TVYRFontInfo;

// The font loader's handle once the scan has finished.
constexpr uint64_t FontLoaderFinished = ~uint64_t(0);

// The cache key.
struct VYR_API TVYRFontData
{
  TFontCharset Charset = DEFAULT_CHARSET;
  // The class library's convention: negative a character height, positive a cell height, 0 the
  // default.
  int32_t Height = 0;
  String Name;
  // Tenths of a degree.
  int32_t Orientation = 0;
  TFontPitch Pitch = fpDefault;
  TFontQuality Quality = fqDefault;
  TFontStyles Style;
  int32_t TargetDPI = 96;

  // The key of a font at 96 DPI, after the host's remap hook.
  static TVYRFontData Create(TFont* AFont);
  // "<name> <height>pt <dpi>dpi <charset> <<orientation>> P<pitch> (style: <bits>)", the style
  // bits being 1 italic, 2 bold, 4 underline, 8 strike-out.
  String ToString() const;
};

// Keys are equal when every field is, the names compared by the user's locale ignoring case;
// equal keys hash alike.
class VYR_API TVYRFontDataComparer : public TInterfacedObject, public IEqualityComparer<TVYRFontData>
{
  VYR_CLASS(TVYRFontDataComparer, TInterfacedObject)
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override { return TInterfacedObject::QueryInterface(AIID, AObj); }
  ULONG STDMETHODCALLTYPE AddRef() override { return TInterfacedObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return TInterfacedObject::Release(); }
  bool GetInterface(const GUID& AIID, void** AObj) override;

  bool STDMETHODCALLTYPE Equals(const TVYRFontData& A, const TVYRFontData& B) override;
  // Bob Jenkins' hash over charset, height, orientation, pitch, quality, style and target DPI,
  // then the upper-cased name as UTF-8.
  int32_t STDMETHODCALLTYPE GetHashCode(const TVYRFontData& AKey) override;

  // One shared instance, made on first use and released by the class's shutdown step.
  static IEqualityComparer<TVYRFontData>* GetDefault();

private:
  static std::atomic<TVYRFontDataComparer*> FDefault;
  friend void VYR_Graphics_FontCache_TVYRFontDataComparer_ClassDestructor();
};

// A font held by the cache and shared by every caller with the same key: callers copy it into
// their own fonts and never change or free it.
class VYR_API TVYRFontInfo : public TFont
{
  VYR_CLASS(TVYRFontInfo, TFont)
public:
  // Copies everything, then the exact height, unless the target already uses the same handle.
  void AssignTo(TFont* ATarget);
  // A new font of the same class with the same pixels per inch and properties; the caller
  // frees it.
  TFont* Clone();
  // A height of 0 becomes the character height of the font the system makes for it.
  void ResolveHeight();
};

// Changes a face name and a height before a key is made; the host installs it.
using TVYRFontRemapProc = std::function<void(String& AName, int32_t& AHeight)>;
// Test seam: runs on the scan's thread before each family is looked at, with the scan's
// cancellation check.
using TVYRFontScanProbe = std::function<void(const TVYRTaskCancelCallback& AIsCanceled)>;

// The cache itself (class state only). Fonts live until shutdown; any thread may ask for them.
class VYR_API TVYRFontCache : public TObject
{
  VYR_CLASS(TVYRFontCache, TObject)
public:
  // The shared font of the key, made on the first request. The cache owns it.
  static TVYRFontInfo* GetInfo(const TVYRFontData& AKey);
  // The key of the default charset, orientation 0 and the default pitch, after the remap hook.
  static TVYRFontInfo* GetInfo(const String& AName, TFontStyles AStyle, int32_t AHeight, int32_t ATargetDPI,
      TFontQuality AQuality = fqDefault);
  // Every installed family name (no raster fonts, no vertical "@" faces), in no particular
  // order. Waits for the scan, starting it when nobody did.
  static void EnumFonts(const TVYRStringEnumProc& AProc);

  // Queues the start of the scan to the main thread, unless it was started already.
  static void StartLoader();
  // Runs the scan as a pool task unless it was started already.
  static void StartLoaderCore();
  // Not started: nothing with ACancel, else it starts. Running: cancelled and waited for with
  // ACancel, else waited for.
  static void WaitForLoader(bool ACancel);
  // 0 before the scan was started, -1 once it has finished, the task's handle while it runs.
  static uint64_t LoaderHandle();

  static void RemapFont(String& AName, int32_t& AHeight);
  static TVYRFontRemapProc RemapFontProc();
  static void SetRemapFontProc(const TVYRFontRemapProc& AProc);

  // The scan's filter: false for the font type RASTER_FONTTYPE and for vertical faces (names
  // beginning with "@").
  static bool IsListedFamily(const LOGFONTW& AFont, DWORD AFontType);
  // Set while no scan runs.
  static void SetScanProbe(const TVYRFontScanProbe& AProbe);

protected:
  static TVYRFontInfo* CreateFont(const TVYRFontData& AKey);
  // The scan, on a pool thread; it adds to the name set without the lock, and readers reach the
  // set only after waiting for the scan.
  static void AsyncFontLoader(const TVYRTaskCancelCallback& AIsCanceled);
  static void AsyncFontLoaderFinished();

private:
  static TVYRCriticalSection* FLock;
  static TVYRDictionary<TVYRFontData, TVYRFontInfo*>* FFontCache;
  static TVYRStringSet* FFonts;
  static std::atomic<uint64_t> FLoaderHandle;
  static std::atomic<bool> FLoaderQueued;
  static TVYRFontRemapProc FRemapFontProc;
  static TVYRFontScanProbe FScanProbe;

  friend class TVYRFontLoaderTask;
  friend void VYR_Graphics_FontCache_TVYRFontCache_ClassConstructor();
  friend void VYR_Graphics_FontCache_TVYRFontCache_ClassDestructor();
};

// The character height (negative) of the font at AHeight: a negative height as it is, a cell
// height (positive) measured, 0 the height of the handle's font or, when that is 0 too, of the
// font the system makes for it. A font that cannot be measured keeps the height as passed.
VYR_API int32_t vyResolveFontHeight(TFont* AFont, int32_t AHeight);
// Sets the font's height to AHeight scaled from 96 DPI to ATargetDPI (resolved first when it is
// no character height); unscaled at 96 DPI or a DPI of 0 or less.
VYR_API void vySetFontHeight(TFont* AFont, int32_t AHeight, int32_t ATargetDPI);

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown, run by the library's initialisation table (not exported).

void VYR_Graphics_FontCache_TVYRFontDataComparer_ClassDestructor();
void VYR_Graphics_FontCache_TVYRFontCache_ClassConstructor();
void VYR_Graphics_FontCache_TVYRFontCache_ClassDestructor();
