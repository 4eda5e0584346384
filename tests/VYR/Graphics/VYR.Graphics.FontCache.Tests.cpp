/*
 * Checks font lookup by key, height scaling, copying of cached fonts and the background scan for
 * font families. Keys built by a small helper go to the cache, and the returned fonts are compared
 * by pointer to prove sharing. The remap hook, the scan probe and the loader handle are
 * process-wide, so scope objects undo the first two, and tests that look at the loader restart the
 * library first. A queued loader start runs only when the test pumps the main thread.
 */
#include "TestUtils.h"
#include "VYR.Graphics.FontCache.h"
#include "VYR.Threading.Pool.h"
#include "MainThreadPump.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

// Declared by hand, so name and signature must match the definitions: C linkage carries no
// parameter types, and the linker would not notice a difference.
extern "C" void Initialize();
extern "C" void Finalize();

namespace
{
// A font freed on leave.
struct TTestFont
{
  // Owned here: code that is handed F borrows it and must not free it.
  TFont* F = New<TFont>();
  ~TTestFont() { F->Free(); }
  TFont* operator->() const { return F; }
};

// Sets three fields and leaves the others at the defaults of TVYRFontData. The height is the
// unscaled one; ATargetDPI is kept beside it.
TVYRFontData Key(const String& AName, int32_t AHeight, int32_t ATargetDPI)
{
  TVYRFontData key;
  key.Name = AName;
  key.Height = AHeight;
  key.TargetDPI = ATargetDPI;
  return key;
}

// The remap hook is process-wide: it is taken out again on leave.
struct TRemapScope
{
  explicit TRemapScope(const TVYRFontRemapProc& AProc) { TVYRFontCache::SetRemapFontProc(AProc); }
  // Sets the hook to null instead of putting an earlier one back, so two scopes must not overlap.
  ~TRemapScope() { TVYRFontCache::SetRemapFontProc(nullptr); }
};

// Stops and starts the library, so the loader begins in its first state.
void Restart()
{
  // Expects a running library and leaves one running for the tests that follow.
  Finalize();
  Initialize();
}
} // namespace

TEST(FontCacheKeys, EqualKeysIgnoreTheCaseOfTheNameAndHashAlike)
{
  IEqualityComparer<TVYRFontData>* comparer = TVYRFontDataComparer::GetDefault();
  EXPECT_EQ(comparer, TVYRFontDataComparer::GetDefault());
  TVYRFontData a = Key(L"Segoe UI", -12, 96);
  TVYRFontData b = Key(L"segoe ui", -12, 96);
  EXPECT_TRUE(comparer->Equals(a, b));
  // Equal keys with different hashes would land in different buckets, and a hashed lookup would
  // miss the shared font.
  EXPECT_EQ(comparer->GetHashCode(a), comparer->GetHashCode(b));

  // Any other field tells keys apart.
  const std::function<void(TVYRFontData&)> changes[] = {
      [](TVYRFontData& K) { K.Charset = 204; },
      [](TVYRFontData& K) { K.Height = -13; },
      [](TVYRFontData& K) { K.Name = L"Segoe UIX"; },
      [](TVYRFontData& K) { K.Orientation = 900; },
      [](TVYRFontData& K) { K.Pitch = fpFixed; },
      [](TVYRFontData& K) { K.Quality = fqClearType; },
      [](TVYRFontData& K) { K.Style = {fsBold}; },
      [](TVYRFontData& K) { K.TargetDPI = 144; },
  };
  // Names the failing change in the output: 0 is the charset, 7 the target DPI.
  int index = 0;
  for (const auto& change : changes)
  {
    // A fresh copy each time, so that exactly one field differs from a.
    TVYRFontData other = a;
    change(other);
    EXPECT_FALSE(comparer->Equals(a, other)) << index;
    // Stricter than a hash table needs, where unequal keys may collide. A new hash function could
    // fail here and still look fonts up correctly.
    EXPECT_NE(comparer->GetHashCode(a), comparer->GetHashCode(other)) << index;
    ++index;
  }
}

TEST(FontCacheKeys, TextFormAndKeyOfAFont)
{
  TVYRFontData key = Key(L"Tahoma", -12, 144);
  key.Charset = 1;
  key.Orientation = 900;
  key.Pitch = fpFixed;
  key.Style = {fsBold, fsItalic, fsStrikeOut};
  // The style is a bit mask: bold 1 + italic 2 + strikeout 8 = 11. Underline is 4, as the second
  // text below shows.
  EXPECT_EQ(L"Tahoma -12pt 144dpi 1 <900> P2 (style: 11)", key.ToString());

  TTestFont font;
  font->SetName(L"Segoe UI");
  font->SetHeight(-15);
  font->SetCharset(238);
  font->SetOrientation(450);
  font->SetPitch(fpVariable);
  font->SetQuality(fqAntialiased);
  font->SetStyle({fsUnderline});
  TVYRFontData fromFont = TVYRFontData::Create(font.F);
  EXPECT_EQ(L"Segoe UI -15pt 96dpi 238 <450> P1 (style: 4)", fromFont.ToString());
  // The text form leaves the quality out, so the field is checked by itself.
  EXPECT_EQ(fqAntialiased, fromFont.Quality);

  // The host's hook sees the name and height of every key made.
  TRemapScope remap([](String& AName, int32_t& AHeight) {
    if (AName == L"Segoe UI")
    {
      AName = L"Tahoma";
      AHeight -= 1;
    }
  });
  // The hook acts while a key is made, so the key has to be created again: -15 becomes -16.
  fromFont = TVYRFontData::Create(font.F);
  EXPECT_EQ(L"Tahoma", fromFont.Name);
  EXPECT_EQ(-16, fromFont.Height);
}

TEST(FontCacheLookup, SharesOneFontPerKey)
{
  TVYRFontInfo* a = TVYRFontCache::GetInfo(Key(L"Segoe UI", -12, 96));
  TVYRFontInfo* b = TVYRFontCache::GetInfo(Key(L"segoe ui", -12, 96));
  EXPECT_EQ(a, b);
  EXPECT_EQ(-12, a->Height());

  // The key keeps -12 while the font gets the scaled height: -12 * 144 / 96 = -18.
  TVYRFontInfo* scaled = TVYRFontCache::GetInfo(Key(L"Segoe UI", -12, 144));
  EXPECT_NE(a, scaled);
  EXPECT_EQ(-18, scaled->Height());
  EXPECT_EQ(L"Segoe UI", scaled->Name());

  // The key's default charset becomes the class library's; others stay.
  EXPECT_EQ(DefFontCharset, a->Charset());
  TVYRFontData russian = Key(L"Tahoma", -11, 96);
  russian.Charset = RUSSIAN_CHARSET;
  russian.Style = {fsBold};
  russian.Quality = fqNonAntialiased;
  TVYRFontInfo* r = TVYRFontCache::GetInfo(russian);
  EXPECT_EQ(RUSSIAN_CHARSET, r->Charset());
  EXPECT_TRUE(r->Style() == TFontStyles{fsBold});
  EXPECT_EQ(fqNonAntialiased, r->Quality());
}

TEST(FontCacheLookup, ByNameGoesThroughTheRemapHook)
{
  TVYRFontInfo* direct = TVYRFontCache::GetInfo(L"Tahoma", {fsItalic}, -14, 120, fqProof);
  // -14 * 120 / 96 is -17.5; taking the expected value from MulDiv keeps the rounding the same on
  // both sides.
  EXPECT_EQ(MulDiv(-14, 120, 96), direct->Height());
  EXPECT_TRUE(direct->Style() == TFontStyles{fsItalic});
  EXPECT_EQ(fqProof, direct->Quality());
  EXPECT_EQ(0, direct->Orientation());
  EXPECT_EQ(fpDefault, direct->Pitch());

  TRemapScope remap([](String& AName, int32_t& AHeight) {
    AName = L"tahoma";
    AHeight = -14;
  });
  // The hook turns Arial at -20 into tahoma at -14. Style, DPI and quality pass through unchanged,
  // so the key equals the first one, the case of the name aside.
  EXPECT_EQ(direct, TVYRFontCache::GetInfo(L"Arial", {fsItalic}, -20, 120, fqProof));
}

TEST(FontCacheLookup, AnyThreadGetsTheSameFont)
{
  std::vector<std::thread> threads;
  // Sized before the threads start: each writes its own element and nothing reallocates, so no
  // lock is needed.
  std::vector<TVYRFontInfo*> found(8);
  // Even threads ask for 96 DPI and odd ones for 120, so four threads compete for each of two
  // keys.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&found, i] { found[i] = TVYRFontCache::GetInfo(Key(L"Tahoma", -21, 96 + 24 * (i % 2))); });
  for (auto& thread : threads)
    thread.join();
  // Elements 0 and 1 are the references for the even and odd threads.
  for (int i = 2; i < 8; ++i)
    EXPECT_EQ(found[i % 2], found[i]) << i;
  EXPECT_NE(found[0], found[1]);
}

TEST(FontHeights, SetFontHeightScalesFrom96Dpi)
{
  struct TCase
  {
    int32_t Height;
    int32_t Dpi;
    int32_t Expected;
  };
  // -13 at 120 DPI is -16.25 and gives -16. A DPI of zero or below leaves the height unscaled, and
  // at 96 a positive cell height stays as it is, unresolved.
  const TCase cases[] = {{-12, 192, -24}, {-12, 96, -12}, {-12, 144, -18}, {-13, 120, -16}, {-12, 0, -12},
      {-12, -96, -12}, {16, 96, 16}};
  for (const TCase& c : cases)
  {
    TTestFont font;
    vySetFontHeight(font.F, c.Height, c.Dpi);
    EXPECT_EQ(c.Expected, font->Height()) << c.Height << " at " << c.Dpi;
  }
}

TEST(FontHeights, CellAndDefaultHeightsAreResolvedBeforeScaling)
{
  TTestFont font;
  font->SetName(L"Tahoma");
  EXPECT_EQ(-12, vyResolveFontHeight(font.F, -12));

  // A cell height loses its internal leading.
  int32_t cell = vyResolveFontHeight(font.F, 20);
  // Negative heights measure the character without its leading. The exact value depends on the
  // installed face, so only the range is checked.
  EXPECT_LT(cell, 0);
  EXPECT_GT(cell, -20);
  // 192 / 96 doubles the resolved height. Scaling to 40 first and resolving afterwards could round
  // differently.
  vySetFontHeight(font.F, 20, 192);
  EXPECT_EQ(cell * 2, font->Height());

  // The default height (0) is the size the system makes, not 0: it scales too.
  font->SetHeight(0);
  int32_t standard = vyResolveFontHeight(font.F, 0);
  EXPECT_LT(standard, 0);
  vySetFontHeight(font.F, 0, 192);
  EXPECT_EQ(standard * 2, font->Height());

  // The height of the font's own handle when it is a character height.
  font->SetHeight(-17);
  EXPECT_EQ(-17, vyResolveFontHeight(font.F, 0));
}

TEST(FontInfoCopies, AssignToTakesEverythingAndTheExactHeight)
{
  TVYRFontInfo* info = TVYRFontCache::GetInfo(L"Tahoma", {fsBold}, -13, 144);
  TTestFont target;
  target->SetPixelsPerInch(72); // Assign alone would keep the point size
  target->SetColor(clRed);
  info->AssignTo(target.F);
  EXPECT_EQ(info->Height(), target->Height());
  EXPECT_EQ(L"Tahoma", target->Name());
  EXPECT_TRUE(target->Style() == TFontStyles{fsBold});
  EXPECT_EQ(info->Handle(), target->Handle());

  TFont* clone = info->Clone();
  TFreeGuard<TFont> guard(clone);
  EXPECT_TRUE(clone->InheritsFrom(TVYRFontInfo::StaticClass()));
  EXPECT_EQ(info->PixelsPerInch(), clone->PixelsPerInch());
  EXPECT_EQ(info->Height(), clone->Height());
  EXPECT_EQ(info->Name(), clone->Name());

  // Relies on the class check above, since Clone returns a plain TFont pointer. The guard still
  // owns the object.
  auto* zero = static_cast<TVYRFontInfo*>(clone);
  // Done on the clone because info is shared: changing it would alter the font for other users of
  // that key.
  zero->SetHeight(0);
  zero->ResolveHeight();
  EXPECT_LT(zero->Height(), 0);
}

TEST(FontLoader, StartsOnlyWhenAskedAndEndsFinished)
{
  Restart();
  // With no scan started, the wait has to return and must not start one.
  TVYRFontCache::WaitForLoader(true);
  EXPECT_EQ(0u, TVYRFontCache::LoaderHandle());

  // The start is queued to the main thread.
  TVYRFontCache::StartLoader();
  TVYRFontCache::StartLoader();
  EXPECT_EQ(0u, TVYRFontCache::LoaderHandle());
  // Pumping lets the queued start run; without it the handle would stay 0.
  EXPECT_TRUE(PumpUntil([] { return TVYRFontCache::LoaderHandle() != 0; }, 10000));
  // The scan may be running or already over at this point, so the final state is compared only
  // after the wait.
  TVYRFontCache::WaitForLoader(false);
  EXPECT_EQ(FontLoaderFinished, TVYRFontCache::LoaderHandle());
  TVYRFontCache::WaitForLoader(true); // finished: nothing to do
  EXPECT_EQ(FontLoaderFinished, TVYRFontCache::LoaderHandle());
}

TEST(FontLoader, ShutdownWithdrawsAQueuedStart)
{
  Restart();
  TVYRFontCache::StartLoader();
  // A start that survived this shutdown would run during the pump below, in the newly started
  // library, and set the handle.
  Restart();
  PumpFor(200);
  EXPECT_EQ(0u, TVYRFontCache::LoaderHandle());
  EXPECT_EQ(0, TaskDispatcher()->ActiveCount());
}

TEST(FontLoader, ShutdownCancelsARunningScanAndWaitsForIt)
{
  Restart();
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> calls{0};
  std::atomic<bool> sawCancel{false};
  std::atomic<bool> left{false};
  std::atomic<uint64_t> handleOnLeaving{0};
  // The scan holds at its first family until it is cancelled (or ten seconds pass).
  TVYRFontCache::SetScanProbe([&](const TVYRTaskCancelCallback& AIsCanceled) {
    // Only the first family blocks; later calls are merely counted.
    if (++calls > 1)
      return;
    SetEvent(started);
    for (int i = 0; i < 10000 && !AIsCanceled(); ++i)
      Sleep(1);
    sawCancel = AIsCanceled();
    Sleep(50); // a shutdown that did not wait would free the name set meanwhile
    handleOnLeaving = TVYRFontCache::LoaderHandle();
    left = true;
  });
  // The probe refers to locals of this test, so it must be removed before they go. Declared after
  // them, the guard runs first, also when the ASSERT below returns early.
  TLeaveGuard clear([started] {
    TVYRFontCache::SetScanProbe(nullptr);
    CloseHandle(started);
  });
  // Starts the scan without the main thread's queue, so the handle can be read at once.
  TVYRFontCache::StartLoaderCore();
  uint64_t handle = TVYRFontCache::LoaderHandle();
  EXPECT_NE(0u, handle);
  // Shutdown must meet a scan that is already inside the probe, or the checks below would prove
  // nothing.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started, 10000));

  Finalize();
  EXPECT_TRUE(sawCancel.load());
  EXPECT_TRUE(left.load());
  EXPECT_EQ(handle, handleOnLeaving.load()); // the cache was still there, waiting
  EXPECT_EQ(1, calls.load()); // the cancelled scan looked at no further family
  Initialize();
  // Gives a wrongly revived scan the chance to show itself as a second call.
  PumpFor(100);
  EXPECT_EQ(1, calls.load());
  EXPECT_EQ(0u, TVYRFontCache::LoaderHandle());
}

TEST(FontFamilies, FilterRefusesRasterFontsAndVerticalFaces)
{
  struct TCase
  {
    const wchar_t* Name;
    DWORD Type;
    bool Listed;
  };
  // Only a leading @ marks a vertical face: "@" alone is refused, "Name@Inside" is listed.
  const TCase cases[] = {
      {L"Tahoma", TRUETYPE_FONTTYPE, true},
      {L"Arial", 0, true},
      {L"Printer Gothic", DEVICE_FONTTYPE, true},
      {L"@MS Gothic", TRUETYPE_FONTTYPE, false},
      {L"@", 0, false},
      {L"Fixedsys", RASTER_FONTTYPE, false},
      // Only the type RASTER_FONTTYPE itself is left out (a screen device context lists no
      // device fonts).
      {L"Courier", RASTER_FONTTYPE | DEVICE_FONTTYPE, true},
      {L"Name@Inside", TRUETYPE_FONTTYPE, true},
  };
  for (const TCase& c : cases)
  {
    LOGFONTW font = {};
    // Copies one character less than the array holds; the zeroed structure supplies the
    // terminator.
    wcsncpy(font.lfFaceName, c.Name, LF_FACESIZE - 1);
    EXPECT_EQ(c.Listed, TVYRFontCache::IsListedFamily(font, c.Type)) << U8(c.Name);
  }
}

TEST(FontFamilies, EnumFontsListsTheInstalledFamiliesOnce)
{
  // No loader has been started here, so EnumFonts itself has to bring about the finished scan
  // checked below.
  Restart();
  // What the system lists, by family, with the raster families on their own.
  std::set<String> scalable, raster;
  HDC dc = CreateCompatibleDC(nullptr);
  LOGFONTW filter = {};
  // With an empty face name this asks for families of any character set. A family can be reported
  // once per character set, which the sets collapse.
  filter.lfCharSet = DEFAULT_CHARSET;
  struct TSets
  {
    std::set<String>* Scalable;
    std::set<String>* Raster;
  } sets{&scalable, &raster};
  EnumFontFamiliesExW(dc, &filter, [](const LOGFONTW* AFont, const TEXTMETRICW*, DWORD AType, LPARAM ASets) -> int {
    auto* sets = reinterpret_cast<TSets*>(ASets);
    ((AType & RASTER_FONTTYPE) ? sets->Raster : sets->Scalable)->insert(AFont->lfFaceName);
    // Zero would end the enumeration after this font.
    return 1;
  }, reinterpret_cast<LPARAM>(&sets), 0);
  DeleteDC(dc);
  ASSERT_FALSE(raster.empty()); // Wine's own raster fonts are installed

  std::vector<String> names;
  TVYRFontCache::EnumFonts([&](const String& AName) { names.push_back(AName); });
  EXPECT_EQ(FontLoaderFinished, TVYRFontCache::LoaderHandle());
  std::set<String> unique(names.begin(), names.end());
  EXPECT_EQ(names.size(), unique.size());
  EXPECT_TRUE(unique.count(L"Tahoma"));
  for (const String& name : names)
  {
    EXPECT_NE(L'@', name[0]) << U8(name);
    EXPECT_TRUE(scalable.count(name)) << U8(name) << " is no scalable family";
  }
  // The reverse direction: the loop above finds names too many, this one names left out.
  for (const String& name : scalable)
  {
    if (name[0] != L'@')
    {
      EXPECT_TRUE(unique.count(name)) << U8(name) << " is missing";
    }
  }
}
