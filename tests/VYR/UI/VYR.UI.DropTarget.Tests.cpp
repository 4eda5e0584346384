// Test resource: desktop
#include "TestUtils.h"
#include "FileTestFolder.h"
#include "MainThreadPump.h"
#include "OleDrags.h"
#include "Vcl.Forms.h"
#include "Vcl.StdCtrls.h"
#include "VYR.UI.DropSource.h"
#include "VYR.UI.DropTarget.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.Shell.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using TLog = std::vector<std::string>;

// Joins the entries with a comma and a space, so a whole sequence of events can be compared as one
// string: {"T enter", "T leave"} gives "T enter, T leave". An empty log gives an empty string,
// which is how tests check that nothing happened.
std::string Joined(const TLog& ALog)
{
  std::string s;
  for (const std::string& item : ALog)
    s += (s.empty() ? "" : ", ") + item;
  return s;
}

// Sets the library's Wine answer for one scope. The address of FValue is handed on, so the object
// must outlive each use of the override; the destructor withdraws it before the field is gone.
struct TWineScope
{
  explicit TWineScope(bool AValue) : FValue(AValue) { vyOSSetWineOverride(&FValue); }
  ~TWineScope() { vyOSSetWineOverride(nullptr); }
  bool FValue;
};

// A panel that works at the DPI the test gives it.
class TDpiPanel : public TPanel, public IVYRCurrentDpi
{
  VYR_CLASS(TDpiPanel, TPanel)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRCurrentDpi)
  VYR_INTERFACES_END
public:
  using TPanel::TPanel;
  int32_t GetCurrentDpi() override { return Dpi; }
  // Read whenever the library asks for the DPI, so a test can change it between two drags without
  // moving the window to another monitor.
  int32_t Dpi = 96;
};
VYR_IMPLEMENT_CLASS(TDpiPanel, TPanel)

// Data another process might drop: the bytes of each format as they are, in global memory.
class TRawDataObject : public TInterfacedObject, public IDataObject
{
  VYR_CLASS(TRawDataObject, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IDataObject)
  VYR_INTERFACES_END
public:
  // Looked up anew at every request, so a test can swap the data in the middle of a drag, without
  // a new DragEnter.
  std::map<UINT, std::vector<uint8_t>> Formats;

  // Stores the characters with their terminating null: "abc" becomes 4 units of 2 bytes, 8 bytes
  // in all.
  void SetText(UINT AFormat, const String& AText)
  {
    const auto* p = reinterpret_cast<const uint8_t*>(AText.c_str());
    Formats[AFormat].assign(p, p + (AText.size() + 1) * sizeof(Char));
  }
  // Hands out a fresh copy of the bytes for each request. Index and aspect are ignored; a format
  // that is not in the map, or a request that does not accept global memory, is refused.
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* AFormat, STGMEDIUM* AMedium) override
  {
    auto it = Formats.find(AFormat->cfFormat);
    if (it == Formats.end() || !(AFormat->tymed & TYMED_HGLOBAL))
      return DV_E_FORMATETC;
    *AMedium = STGMEDIUM{};
    // The medium was cleared above, so it names no object to release it: the receiver owns the
    // memory and frees it with ReleaseStgMedium.
    AMedium->tymed = TYMED_HGLOBAL;
    // A movable block of 0 bytes would come back as a discarded handle that cannot be locked, so
    // empty data is handed out as a block of 1 byte.
    AMedium->hGlobal = GlobalAlloc(GMEM_MOVEABLE, it->second.empty() ? 1 : it->second.size());
    if (!it->second.empty())
    {
      std::memcpy(GlobalLock(AMedium->hGlobal), it->second.data(), it->second.size());
      GlobalUnlock(AMedium->hGlobal);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  // Looks at the format alone, while GetData also looks at the medium. A request without global
  // memory can therefore be confirmed here and still be refused there.
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* AFormat) override
  {
    return Formats.count(AFormat->cfFormat) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  // There is no list of formats to walk through, so a target has to ask for the formats it knows
  // one by one.
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
};
VYR_IMPLEMENT_CLASS(TRawDataObject, TInterfacedObject)

std::vector<uint8_t> DropFilesBlock(const std::vector<String>& ANames, uint32_t AOffset = sizeof(TVYRDropFilesHeader))
{
  // Builds a file list as it lies in memory: the header, then each name with its null, then one
  // more null that ends the list. For "C:\a.mp3" that is 8 characters and a null, 18 bytes, plus 2
  // for the end, so 20 bytes behind the header.
  TVYRDropFilesHeader header{};
  // Where the reader should look for the names, normally right behind the header. A test can pass
  // another offset to make the header disagree with the block.
  header.Offset = AOffset;
  header.Wide = 1;
  std::vector<uint8_t> block(reinterpret_cast<const uint8_t*>(&header), reinterpret_cast<const uint8_t*>(&header) + sizeof(header));
  for (const String& name : ANames)
  {
    const auto* p = reinterpret_cast<const uint8_t*>(name.c_str());
    block.insert(block.end(), p, p + (name.size() + 1) * sizeof(Char));
  }
  // Two zero bytes are one UTF-16 null, the end of the list. Without it a reader would not know
  // where the last name stops.
  block.push_back(0);
  block.push_back(0);
  return block;
}

// A shown form with a panel of 300 x 200 at (20, 20) and a drop target over it that logs its
// events. The hook's IDropTarget is called directly, as OLE would call it.
struct TTargetScope
{
  // Owner of the panel and of the targets created with it, so freeing the form in the destructor
  // frees them too. A test that frees a target earlier does so itself.
  TForm* Form = New<TForm>(nullptr, 0);
  TDpiPanel* Panel;
  TVYRDropTarget* Target;
  TLog Log;
  String OverHint;
  bool OverAllow = true;
  bool OverSetAction = false;
  TVYRDropAction OverAction = daCopy;

  TTargetScope()
  {
    Form->SetBounds(100, 100, 400, 300);
    Panel = New<TDpiPanel>(Form);
    Panel->SetBounds(20, 20, 300, 200);
    Panel->SetParent(Form);
    Form->Show();
    // Lets the form finish showing before any test turns the panel's client points into screen
    // points.
    Application->ProcessMessages();
    Target = New<TVYRDropTarget>(Form);
    // The handlers are set before the target gets its control, so no event can pass without being
    // logged.
    Watch(Target, "T");
    Target->SetTarget(Panel);
  }
  ~TTargetScope() { Form->Free(); }
  // The handlers capture this object's address, so a copy would have a target that still logs into
  // the original.
  TTargetScope(const TTargetScope&) = delete;
  TTargetScope& operator=(const TTargetScope&) = delete;

  // Makes a target write its events into the shared log under the given name. With two targets on
  // one panel the log then shows who got which event, and in what order.
  void Watch(TVYRDropTarget* ATarget, const std::string& AName)
  {
    ATarget->OnEnter = [this, AName](TObject*) { Log.push_back(AName + " enter"); };
    ATarget->OnLeave = [this, AName](TObject*) { Log.push_back(AName + " leave"); };
    ATarget->OnOver = [this, AName](TVYRDropTarget*, TShiftState, const TPoint& P, String& AHint, bool& AAllow,
                          TVYRDropAction& AAction) {
      // Logged before the handler changes anything, so the entry shows the action the target
      // proposed. A test that sets OverAction to move still sees "copy" here and "move" in the
      // drop entry.
      Log.push_back(AName + " over " + std::to_string(P.X) + "," + std::to_string(P.Y) + " " + ActionName(AAction));
      AHint = OverHint;
      // Can refuse a drop but never allow one: when the target passes in a refusal, for instance
      // because the source allows no effect, it stays refused.
      AAllow = AAllow && OverAllow;
      if (OverSetAction)
        AAction = OverAction;
    };
    ATarget->OnDrop = [this, AName](TVYRDropTarget*, TShiftState, const TPoint&, TVYRDropAction AAction) {
      Log.push_back(AName + " drop " + ActionName(AAction));
    };
  }
  // Whatever is neither copy nor move is written as "link".
  static std::string ActionName(TVYRDropAction A) { return A == daCopy ? "copy" : A == daMove ? "move" : "link"; }

  // Gets the interface that OLE would call from the target's hook. The result holds a reference to
  // the hook, so a test that expects the hook to be gone must let go of it first.
  TComPtr<IDropTarget> OleTarget() const
  {
    TComPtr<IDropTarget> target;
    EXPECT_TRUE(Supports(TComPtr<IVYRDropTargetHook>(Target->Hook()), target));
    return target;
  }
  // The panel's client point on the screen, as OLE passes it.
  POINTL Screen(int32_t X, int32_t Y) const
  {
    const TPoint p = Panel->ClientToScreen(TPoint(X, Y));
    return POINTL{p.X, p.Y};
  }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Registration with OLE

// Windows refuses RegisterDragDrop on a thread without OLE (Wine does not), so the library's
// start-up must have initialised it on the main thread.
TEST(DropTargetRegistration, FollowsTheWindowWithOleInitialisedOnTheMainThread)
{
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  // Fails on a thread where COM was never initialised, so the first check covers that; the second
  // asks for a single-threaded apartment, the kind OLE drag and drop needs.
  ASSERT_EQ(S_OK, CoGetApartmentType(&type, &qualifier));
  EXPECT_TRUE(type == APTTYPE_MAINSTA || type == APTTYPE_STA) << "apartment " << type;

  TTargetScope scope;
  TComPtr<IDropTarget> ole = scope.OleTarget();
  HWND handle = scope.Panel->Handle();
  // Used as a probe: a window accepts one drop target, so this error proves that the library has
  // registered its own, and the failed call changes nothing.
  EXPECT_EQ(DRAGDROP_E_ALREADYREGISTERED, RegisterDragDrop(handle, ole.Get()));
  scope.Panel->RecreateWnd();
  // The handle has to be read again, because the recreated window is a new one and the old handle
  // no longer means this panel.
  handle = scope.Panel->Handle();
  EXPECT_EQ(DRAGDROP_E_ALREADYREGISTERED, RegisterDragDrop(handle, ole.Get())) << "registered again with the new window";

  // Two targets share the control's one hook; the window stays registered until the last goes.
  TVYRDropTarget* second = New<TVYRDropTarget>(scope.Form);
  second->SetTarget(scope.Panel);
  EXPECT_EQ(scope.Target->Hook(), second->Hook());
  // Takes away the first target while the second remains. The window must stay registered, since
  // both use the same hook.
  scope.Target->SetTarget(nullptr);
  EXPECT_EQ(DRAGDROP_E_ALREADYREGISTERED, RegisterDragDrop(handle, ole.Get()));
  second->Free();
  // Revoking is the probe for the opposite case: the error says that the registration was already
  // withdrawn when the last target went.
  EXPECT_EQ(DRAGDROP_E_NOTREGISTERED, RevokeDragDrop(handle));
  // The test's own reference would keep the hook alive and spoil the count of live objects below.
  ole = nullptr;
  EXPECT_EQ(0, LiveObjects(L"TVYRDropTargetHookWin32")) << "the hook goes with its last target";
}

TEST(DropTargetRegistration, PublishesTheTargetTheOptionsAndTheEvents)
{
  // A target without an owner or control is enough, because the lookup by name goes through the
  // class's published properties.
  TFreeGuard<TVYRDropTarget> target(New<TVYRDropTarget>(nullptr));
  for (const wchar_t* name : {L"Target", L"Options", L"OnDrop", L"OnEnter", L"OnLeave", L"OnOver", L"OnScroll"})
    EXPECT_NE(nullptr, GetPropInfo(target.Get(), name)) << U8(name);
}

// ---------------------------------------------------------------------------------------------
// IDropTarget called directly

TEST(DropTargetEffects, MasksMapToActionsAndTheAnswerIsTheActionsEffect)
{
  // Each row gives the effects the source allows, the action the handler should be offered and the
  // effect to be answered. Where copy is among several allowed effects and no key is held, copy is
  // chosen.
  struct TCase
  {
    DWORD Mask;
    const char* Over;
    DWORD Answer;
  } const cases[] = {
      {DROPEFFECT_COPY | DROPEFFECT_MOVE, "copy", DROPEFFECT_COPY},
      {DROPEFFECT_MOVE, "move", DROPEFFECT_MOVE},
      {DROPEFFECT_LINK, "link", DROPEFFECT_LINK},
      {DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, "copy", DROPEFFECT_COPY},
  };
  TTargetScope scope;
  TComPtr<IDropTarget> ole = scope.OleTarget();
  TComPtr<TRawDataObject> data(New<TRawDataObject>());
  data->SetText(CF_UNICODETEXT, L"abc");
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Mask);
    scope.Log.clear();
    // The effect goes in as the source's mask and comes out as the answer, so it is set again
    // before every call. Otherwise the second call would see only the answer of the first as its
    // mask.
    DWORD effect = c.Mask;
    ASSERT_EQ(S_OK, ole->DragEnter(data.Get(), MK_LBUTTON, scope.Screen(10, 100), &effect));
    EXPECT_EQ(c.Answer, effect) << "a shell source must not read a move into a copy";
    effect = c.Mask;
    ASSERT_EQ(S_OK, ole->DragOver(MK_LBUTTON, scope.Screen(10, 100), &effect));
    EXPECT_EQ(c.Answer, effect);
    effect = c.Mask;
    ASSERT_EQ(S_OK, ole->Drop(data.Get(), 0, scope.Screen(10, 100), &effect));
    EXPECT_EQ(c.Answer, effect) << "the effect of the action handed on";
    // The drop ends the visit by itself: "leave" follows "drop" although DragLeave was never
    // called.
    EXPECT_EQ("T enter, T over 10,100 " + std::string(c.Over) + ", T drop " + c.Over + ", T leave", Joined(scope.Log));
  }

  // A handler's choice within the mask is what the drop performs.
  scope.Log.clear();
  scope.OverSetAction = true;
  // Move is one of the two effects the source allows, so the handler's choice can stand. The drop
  // is then expected to keep it without another "over" in the log.
  scope.OverAction = daMove;
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  ole->DragEnter(data.Get(), MK_LBUTTON, scope.Screen(10, 100), &effect);
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  ole->DragOver(MK_LBUTTON, scope.Screen(10, 100), &effect);
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_MOVE), effect);
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  ole->Drop(data.Get(), 0, scope.Screen(10, 100), &effect);
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_MOVE), effect);
  EXPECT_EQ("T enter, T over 10,100 copy, T drop move, T leave", Joined(scope.Log));

  // Outside every target nothing is taken.
  scope.Log.clear();
  effect = DROPEFFECT_COPY;
  // The panel is 300 wide, so x = 350 lies beside it. The hook is still called here, but no target
  // is found at the point, so the log stays empty.
  ole->DragEnter(data.Get(), MK_LBUTTON, scope.Screen(350, 100), &effect);
  effect = DROPEFFECT_COPY;
  ole->DragOver(MK_LBUTTON, scope.Screen(350, 100), &effect);
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE), effect);
  effect = DROPEFFECT_COPY;
  ole->Drop(data.Get(), 0, scope.Screen(350, 100), &effect);
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE), effect);
  EXPECT_EQ("", Joined(scope.Log));
  EXPECT_EQ(E_INVALIDARG, ole->DragOver(MK_LBUTTON, scope.Screen(10, 100), nullptr)) << "an error code, no crash";
}

TEST(DropTargetEffects, ARefusingHandlerShowsNoHint)
{
  TTargetScope scope;
  TComPtr<IDropTarget> ole = scope.OleTarget();
  TComPtr<TRawDataObject> data(New<TRawDataObject>());
  // The hint window is not part of the hook's interface, so the cast goes to the class.
  auto* hook = static_cast<TVYRDropTargetHook*>(scope.Target->Hook());
  DWORD effect = DROPEFFECT_COPY;
  ole->DragEnter(data.Get(), MK_LBUTTON, scope.Screen(50, 100), &effect);

  // Set only after DragEnter, so the hint can come from no other call than the DragOver below.
  scope.OverHint = L"Add to playlist";
  effect = DROPEFFECT_COPY;
  ole->DragOver(MK_LBUTTON, scope.Screen(50, 100), &effect);
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_COPY), effect);
  ASSERT_NE(nullptr, hook->HintWindow());
  EXPECT_TRUE(IsWindowVisible(hook->HintWindow()->Handle()));

  // The handler still returns the hint text; only its permission is withdrawn. This shows that the
  // refusal itself takes the window away, not a missing text.
  scope.OverAllow = false;
  effect = DROPEFFECT_COPY;
  ole->DragOver(MK_LBUTTON, scope.Screen(50, 100), &effect);
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE), effect);
  EXPECT_EQ(nullptr, hook->HintWindow()) << "the hint of a refused drop is not shown";

  // Released over the refused place: nothing is dropped and the source is told so.
  scope.Log.clear();
  effect = DROPEFFECT_COPY;
  ASSERT_EQ(S_OK, ole->Drop(data.Get(), 0, scope.Screen(50, 100), &effect));
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE), effect) << "a refused place performs no effect";
  EXPECT_EQ("T leave", Joined(scope.Log)) << "the target sees no drop";

  // A new entry is needed because the drop above ended the drag. The effect passed in is the
  // DROPEFFECT_NONE that the drop answered, so this source allows nothing from the start.
  ole->DragEnter(data.Get(), MK_LBUTTON, scope.Screen(50, 100), &effect);
  effect = DROPEFFECT_NONE;
  // The handler is willing again, so the refusal that follows can come only from the source's
  // empty mask.
  scope.OverAllow = true;
  ole->DragOver(MK_LBUTTON, scope.Screen(50, 100), &effect);
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE), effect) << "a source that allows nothing";
  EXPECT_EQ(nullptr, hook->HintWindow());
  ole->DragLeave();
  EXPECT_FALSE(scope.Target->IsActive());
}

TEST(DropTargetEffects, TheLaterRegisteredOfOverlappingTargetsGetsTheEvents)
{
  TTargetScope scope;
  TVYRDropTarget* second = New<TVYRDropTarget>(scope.Form);
  scope.Watch(second, "S");
  second->SetTarget(scope.Panel);
  TComPtr<IDropTarget> ole = scope.OleTarget();
  TComPtr<TRawDataObject> data(New<TRawDataObject>());
  DWORD effect = DROPEFFECT_COPY;
  ole->DragEnter(data.Get(), MK_LBUTTON, scope.Screen(10, 100), &effect);
  effect = DROPEFFECT_COPY;
  ole->DragOver(MK_LBUTTON, scope.Screen(10, 100), &effect);
  EXPECT_TRUE(second->IsActive());
  // Removes the target that is receiving the drag, while the drag is still going on. It is told
  // that it was left, and the next DragOver gives the drag to the one registered before it.
  second->SetTarget(nullptr);
  effect = DROPEFFECT_COPY;
  // Two pixels further on, so that the log tells the events of the two targets apart by their
  // point as well as by their name.
  ole->DragOver(MK_LBUTTON, scope.Screen(12, 100), &effect);
  ole->DragLeave();
  EXPECT_EQ("S enter, S over 10,100 copy, S leave, T enter, T over 12,100 copy, T leave", Joined(scope.Log));
}

// The band along the top and bottom edges is 24 px at 96 DPI; its outer half scrolls every
// 75 ms, its inner half every 300 ms. Time is measured, so a slow machine cannot fail it.
TEST(DropTargetScrolling, TheBandScrollsByDistanceAndDpi)
{
  // At 96 DPI the band's halves are 12 px: y = 5 is in the outer one and y = 20 in the inner one,
  // while 195 and 180 are 5 and 20 px from the bottom of the 200 px panel. At 192 DPI the halves
  // are 24 px, so y = 20 moves to the outer half, 40 is in the inner one and 60 lies beyond the
  // band of 48.
  struct TCase
  {
    int32_t Dpi;
    int32_t Y;
    int32_t Interval; // 0: no scrolling
    TVYRMouseWheelDirection Direction;
  } const cases[] = {
      {96, 5, 75, mwdUp},     {96, 20, 300, mwdUp},    {96, 100, 0, mwdUp},    {96, 195, 75, mwdDown},
      {96, 180, 300, mwdDown}, {192, 20, 75, mwdUp},   {192, 40, 300, mwdUp},  {192, 60, 0, mwdUp},
  };
  TTargetScope scope;
  TComPtr<IDropTarget> ole = scope.OleTarget();
  TComPtr<TRawDataObject> data(New<TRawDataObject>());
  for (const TCase& c : cases)
  {
    SCOPED_TRACE("dpi " + std::to_string(c.Dpi) + ", y " + std::to_string(c.Y));
    scope.Panel->Dpi = c.Dpi;
    std::vector<DWORD> scrolls;
    // Starts as the opposite of what is expected, so the check fails if the handler never sets it.
    TVYRMouseWheelDirection direction = c.Direction == mwdUp ? mwdDown : mwdUp;
    scope.Target->OnScroll = [&](TObject*, const TPoint&, int32_t ALines, TVYRMouseWheelDirection ADirection, bool& AHandled) {
      scrolls.push_back(GetTickCount());
      direction = ADirection;
      EXPECT_EQ(1, ALines);
      // Tells the target that the handler did the scrolling.
      AHandled = true;
    };
    DWORD effect = DROPEFFECT_COPY;
    ole->DragEnter(data.Get(), MK_LBUTTON, scope.Screen(10, c.Y), &effect);
    const DWORD start = GetTickCount();
    std::vector<DWORD> overs;
    // The target scrolls in answer to DragOver, so the loop keeps calling it at the same point for
    // 700 ms. The unsigned subtraction gives the right span even when the tick count wraps round
    // to 0.
    while (GetTickCount() - start < 700)
    {
      const DWORD before = GetTickCount();
      effect = DROPEFFECT_COPY;
      ole->DragOver(MK_LBUTTON, scope.Screen(10, c.Y), &effect);
      overs.push_back(before);
      Sleep(5);
    }
    // Ends the drag, so the next row starts with an entry of its own.
    ole->DragLeave();
    if (c.Interval == 0)
    {
      EXPECT_TRUE(scrolls.empty());
      continue;
    }
    // Two stamps are the least that give an interval, and 700 ms have room for two steps of 300
    // ms. The lower bound at the end of the loop is loose on purpose: it asks for 600 / (75 + 60)
    // = 4 scrolls in the fast half and 600 / (300 + 60) = 1 in the slow one.
    ASSERT_GE(scrolls.size(), 2u);
    EXPECT_EQ(c.Direction, direction);
    // The handler reads the clock after the target did, so a stamp may come a little late (more
    // on a loaded machine); scrolling at every DragOver would step every 5 ms.
    for (size_t i = 1; i < scrolls.size(); ++i)
      EXPECT_GE(scrolls[i] - scrolls[i - 1] + 10, static_cast<DWORD>(c.Interval)) << "never faster than its step";
    // Never slower either: the step after the interval comes with the next DragOver.
    EXPECT_GE(scrolls.size(), static_cast<size_t>(600 / (c.Interval + 60)));
  }
}

// ---------------------------------------------------------------------------------------------
// Reading the dropped data

TEST(DropTargetData, FilesComeFromTheBestFormatThere)
{
  TTargetScope scope;
  TComPtr<IDropTarget> ole = scope.OleTarget();
  TComPtr<TRawDataObject> data(New<TRawDataObject>());
  // Runs one short drag with the current formats and returns the files joined with "|", or "none"
  // when the target gives no list. AHas reports what HasFiles said during the same drag, so the
  // announcement and the actual reading can be compared.
  auto files = [&](bool& AHas) -> std::string {
    DWORD effect = DROPEFFECT_COPY;
    ole->DragEnter(data.Get(), MK_LBUTTON, scope.Screen(10, 100), &effect);
    AHas = scope.Target->HasFiles();
    TVYRStringList* list = nullptr;
    const bool got = scope.Target->GetFiles(list);
    // The list is used after the drag has ended, which works because it belongs to the caller, who
    // also has to free it.
    ole->DragLeave();
    if (!got)
      return "none";
    TFreeGuard<TVYRStringList> guard(list);
    return U8(list->GetDelimitedText(L"|", false));
  };
  bool has = false;
  // These names do not stand for files on the disk, so they are read without looking for shortcuts
  // behind them. The last case depends on this setting too.
  scope.Target->Options()->SetExpandShortcuts(false);
  data->Formats[CF_HDROP] = DropFilesBlock({L"C:\\a.mp3"});
  // Names other than those in CF_HDROP, so the result shows which of the two formats was read.
  data->Formats[CF_FILEURIS()] = DropFilesBlock({L"C:\\b.mp3", L"http://host/c.mp3"});
  EXPECT_EQ("C:\\b.mp3|http://host/c.mp3", files(has)) << "the library's list wins";
  EXPECT_TRUE(has);
  scope.Target->Options()->SetAllowURLsInFiles(false);
  EXPECT_EQ("C:\\b.mp3", files(has)) << "URLs go when they are not allowed";

  // Only text is left. While URLs are not allowed it counts as no files at all; once they are
  // allowed the same text is announced and read as a file.
  data->Formats.clear();
  data->SetText(CF_UNICODETEXT, L"ab://c");
  EXPECT_EQ("none", files(has));
  EXPECT_FALSE(has);
  scope.Target->Options()->SetAllowURLsInFiles(true);
  EXPECT_EQ("ab://c", files(has));
  EXPECT_TRUE(has);
  data->SetText(CF_UNICODETEXT, L"https://a/1\r\nnot a url\r\nftp://b/2");
  EXPECT_EQ("https://a/1|ftp://b/2", files(has)) << "lines that are no URL are dropped";

  // Without shortcut expansion names become full paths.
  data->Formats.clear();
  // The "\.\" in the middle is there to be resolved: the name must come back without it.
  data->Formats[CF_HDROP] = DropFilesBlock({L"C:\\music\\.\\one.mp3"});
  EXPECT_EQ("C:\\music\\one.mp3", files(has));
}

TEST(DropTargetData, ShellItemsAreReadThoughNotAnnouncedAsFiles)
{
  TFileTestFolder folder;
  TFileTestFolder::WriteFile(folder / L"one.mp3", TBytes{1});
  TFileTestFolder::WriteFile(folder / L"two.mp3", TBytes{2});
  TFreeGuard<TVYRStringList> names(New<TVYRStringList>());
  names->Append({folder / L"one.mp3", folder / L"two.mp3"});
  TMemoryStream* stream = nullptr;
  ASSERT_TRUE(TPIDLHelper::FilesToShellListStream(names.Get(), stream));
  // The helper created the stream and the test has to free it. Its bytes are copied into the data
  // object below.
  TFreeGuard<TMemoryStream> freeStream(stream);

  TTargetScope scope;
  TComPtr<IDropTarget> ole = scope.OleTarget();
  TComPtr<TRawDataObject> data(New<TRawDataObject>());
  const auto* bytes = static_cast<const uint8_t*>(stream->Memory());
  data->Formats[CF_SHELLIDList()].assign(bytes, bytes + stream->Size());
  DWORD effect = DROPEFFECT_COPY;
  ole->DragEnter(data.Get(), MK_LBUTTON, scope.Screen(10, 100), &effect);
  // The target reports no files and yet GetFiles returns two. A caller that checks HasFiles alone
  // would pass over shell items.
  EXPECT_FALSE(scope.Target->HasFiles());
  TVYRStringList* files = nullptr;
  ASSERT_TRUE(scope.Target->GetFiles(files));
  TFreeGuard<TVYRStringList> freeFiles(files);
  ole->DragLeave();
  ASSERT_EQ(2, files->Count());
  // Compared without regard to case, because the names have been through the shell's item lists
  // and back.
  EXPECT_TRUE(SameText(folder / L"one.mp3", files->GetString(0))) << U8(files->GetString(0));
  EXPECT_TRUE(SameText(folder / L"two.mp3", files->GetString(1))) << U8(files->GetString(1));
}

// The data comes from another process: damaged blocks are refused, never read past.
TEST(DropTargetData, DamagedBlocksAreRefused)
{
  TTargetScope scope;
  TComPtr<IDropTarget> ole = scope.OleTarget();
  TComPtr<TRawDataObject> data(New<TRawDataObject>());
  DWORD effect = DROPEFFECT_COPY;
  // One entry serves the whole test: the formats are exchanged while the drag is in progress, and
  // each read asks the data object again.
  ole->DragEnter(data.Get(), MK_LBUTTON, scope.Screen(10, 100), &effect);

  TVYRStringList* files = nullptr;
  // The names take 20 bytes behind the header, so an offset of 4096 points far outside the block.
  // The read must fail and leave the list pointer null.
  data->Formats[CF_HDROP] = DropFilesBlock({L"C:\\a.mp3"}, 4096);
  EXPECT_FALSE(scope.Target->GetFiles(files)) << "a list offset past the block";
  EXPECT_EQ(nullptr, files);
  data->Formats[CF_HDROP] = std::vector<uint8_t>{20, 0, 0};
  EXPECT_FALSE(scope.Target->GetFiles(files)) << "a block shorter than its header";

  TVYRIniFile* config = nullptr;
  const String text = L"\xFEFF[Columns]\r\nWidth=120\r\n";
  const auto* p = reinterpret_cast<const uint8_t*>(text.c_str());
  // The bytes of the text with its byte-order mark but without a terminating null, so a reader has
  // to go by the size of the block.
  const std::vector<uint8_t> whole(p, p + text.size() * sizeof(Char));
  // The whole text and pieces of it. Eight bytes are the mark and three characters, cut between
  // characters, and can be read; seven end in the middle of a character and are refused. Length 0
  // reaches the target as a block of 1 byte, because the data object allocates at least that.
  struct TCase
  {
    size_t Length;
    bool Read;
  } const cases[] = {{whole.size(), true}, {1, false}, {0, false}, {7, false}, {8, true}};
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Length);
    data->Formats[CF_CONFIG()].assign(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(c.Length));
    EXPECT_EQ(c.Read, scope.Target->GetConfig(config));
    // A successful read gives the caller a new object. It is freed and set to null, so the next
    // case starts without a result from this one.
    if (config)
      FreeAndNil(config);
  }
  data->Formats[CF_CONFIG()].assign(whole.begin(), whole.end());
  ASSERT_TRUE(scope.Target->GetConfig(config));
  EXPECT_EQ(L"120", config->ReadString(L"Columns", L"Width", L""));
  FreeAndNil(config);
  // Readable characters, but without the byte-order mark at the front, and so refused.
  data->Formats[CF_CONFIG()] = {'[', 0, 'a', 0};
  EXPECT_FALSE(scope.Target->GetConfig(config)) << "not the text the library writes";
  // After this the target has no data object to ask. The format is still in the map, but the read
  // must fail because the drag is over.
  ole->DragLeave();
  EXPECT_FALSE(scope.Target->GetConfig(config)) << "no drag in progress";
}

// ---------------------------------------------------------------------------------------------
// Real drags through the system's loop

namespace
{
// A starter that writes down on which thread it was called. Its fields are neither locked nor
// atomic: they rely on the calls arriving on the main thread, which is also the thread where the
// tests read them.
class TRecordingOperation : public TInterfacedObject, public IVYRDropSourceOperation
{
  VYR_CLASS(TRecordingOperation, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDropSourceOperation)
  VYR_INTERFACES_END
public:
  void STDMETHODCALLTYPE DropSourceBegin() override { Log.push_back(IsMainThread() ? "begin on main" : "begin elsewhere"); }
  void STDMETHODCALLTYPE DropSourceDrop(bool& AAllowDrop) override { AAllowDrop = AllowDrop; }
  void STDMETHODCALLTYPE DropSourceEnd(const TVYRDropSourceActions& AActions, const TShiftState&) override
  {
    // An empty set of actions adds " nothing", so the log tells a drag that performed something
    // from one that did not.
    Log.push_back(std::string(IsMainThread() ? "end on main" : "end elsewhere") + (AActions.IsEmpty() ? " nothing" : ""));
    Performed = AActions;
    Ended = true;
  }
  TLog Log;
  bool AllowDrop = true;
  TVYRDropSourceActions Performed;
  bool Ended = false;
};
VYR_IMPLEMENT_CLASS(TRecordingOperation, TInterfacedObject)

// Wine empties the key state of an input queue that a thread attaches to, so the button the
// user holds goes up for the drag thread; this source presses it again at the loop's first
// check, on the drag thread (the script's timer on the main thread shares that state), and only
// then lets the script go on: a release the script made before would be undone by that press,
// and the drag would never end.
class TPressingDropSource : public TVYRDropSourceWin32
{
  VYR_CLASS(TPressingDropSource, TVYRDropSourceWin32)
public:
  TPressingDropSource(IVYRDropSourceOperation* AOperation, TWinControl* AControl, std::shared_ptr<std::atomic<bool>> ALoopStarted)
      : TVYRDropSourceWin32(AOperation, AControl), FLoopStarted(ALoopStarted)
  {
  }
  // Does its extra work at the first call alone and then leaves every decision to the real source.
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL AEscapePressed, DWORD AKeyState) override
  {
    if (!FPressed)
    {
      FPressed = true;
      // Set when the drag thread's input is attached to another thread's. When the drag runs on
      // the calling thread there is nothing to press again, and only the flag for the script is
      // set.
      if (AttachedThreadID())
      {
        TDragScript::SetButton(true);
        // The key state passed in was read before the button was pressed again. Without this bit
        // the real source would take the button for released and end the drag at its first check.
        AKeyState |= MK_LBUTTON;
      }
      // Stored after the press, never before it: the script waits for this flag, and its release
      // must come later than the press.
      FLoopStarted->store(true);
    }
    return TVYRDropSourceWin32::QueryContinueDrag(AEscapePressed, AKeyState);
  }

private:
  // Shared ownership, so the flag exists as long as the source does, even if the test has already
  // returned.
  std::shared_ptr<std::atomic<bool>> FLoopStarted;
  bool FPressed = false;
};
VYR_IMPLEMENT_CLASS(TPressingDropSource, TVYRDropSourceWin32)

POINT ToPoint(const POINTL& P)
{
  return POINT{P.x, P.y};
}
} // namespace

TEST(DropTargetDrag, TextDraggedOntoATarget)
{
  TTargetScope scope;
  // The simulated mouse and keys act on what is in front, so the test's form has to be there
  // before the script starts.
  SetForegroundWindow(scope.Form->Handle());
  String dropped;
  scope.Target->OnDrop = [&](TVYRDropTarget* ASender, TShiftState, const TPoint&, TVYRDropAction AAction) {
    scope.Log.push_back("T drop " + TTargetScope::ActionName(AAction));
    // The text is read inside the handler because the target has the data only while the drag
    // lasts.
    ASender->GetText(dropped);
  };
  TComPtr<TRecordingOperation> operation(New<TRecordingOperation>());
  // Freed by the guard, since this test calls DoDragDrop itself and does not use the source's own
  // run, which would free it.
  TFreeGuard<TVYRDropSource> source(TVYRDropSource::Create(operation.Get(), nullptr));
  source->SetAllowedActions({dsaCopy, dsaMove});
  source->DataProviders()->Add(New<TVYRDragDropDataProviderText>(L"abc"));
  auto* win32 = static_cast<TVYRDropSourceWin32*>(source.Get());

  // The source's own window stands outside the panel; the drop lands inside it.
  const POINT outside = ToPoint(scope.Screen(340, 10));
  // Has to exist before DoDragDrop, which does not return until the drag is over; the steps are
  // carried out while that call is running.
  TDragScript script(outside, {TDragScript::MoveTo(ToPoint(scope.Screen(30, 100))), TDragScript::MoveTo(ToPoint(scope.Screen(40, 100))),
                                  TDragScript::Release()});
  DWORD effect = 0;
  const HRESULT hr = DoDragDrop(static_cast<IDataObject*>(win32), static_cast<IDropSource*>(win32), DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
  EXPECT_EQ(DRAGDROP_S_DROP, hr);
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_COPY), effect) << "a copy, so the source keeps its data";
  const std::string log = Joined(scope.Log);
  // Compares the start and the end of the log and not the whole of it, because the system's loop
  // decides how often DragOver is called in between.
  EXPECT_EQ(0u, log.find("T enter, T over")) << log;
  EXPECT_NE(std::string::npos, log.find("T drop copy, T leave")) << log;
  EXPECT_EQ(L"abc", dropped);
}

// Under Wine the whole drag runs on the calling thread; elsewhere on a thread of its own whose
// input is attached to the foreground window's, while the target still runs on the main thread.
TEST(DropTargetDrag, ADragRunsOnEitherThreadAndEndsOnTheMainThread)
{
  for (bool wine : {true, false})
  {
    SCOPED_TRACE(wine ? "Wine" : "own thread");
    TWineScope wineScope(wine);
    TTargetScope scope;
    SetForegroundWindow(scope.Form->Handle());
    // Stays 0 if no drop arrives, so the comparison with the current thread also proves that the
    // drop took place.
    DWORD targetThread = 0;
    scope.Target->OnDrop = [&](TVYRDropTarget*, TShiftState, const TPoint&, TVYRDropAction) { targetThread = GetCurrentThreadId(); };
    TComPtr<TRecordingOperation> operation(New<TRecordingOperation>());
    // Shared with the source, which a drag that never ends would leave running past the test.
    auto loopStarted = std::make_shared<std::atomic<bool>>(false);
    TVYRDropSource* source = New<TPressingDropSource>(operation.Get(), scope.Form, loopStarted);
    source->SetAllowedActions({dsaCopy, dsaMove});
    source->DataProviders()->Add(New<TVYRDragDropDataProviderText>(L"abc"));
    TDragScript script(ToPoint(scope.Screen(340, 10)),
        {TDragScript::MoveTo(ToPoint(scope.Screen(30, 100))), TDragScript::MoveTo(ToPoint(scope.Screen(40, 100))), TDragScript::Release()},
        80, loopStarted.get());
    source->ExecuteInThread();
    // On a thread of its own the drag cannot have ended yet: the end is told on the main thread,
    // which is busy here and pumps messages only in the next line.
    EXPECT_EQ(wine, operation->Ended) << "under Wine the drag is over when the call returns";
    ASSERT_TRUE(PumpUntil([&] { return operation->Ended; }, 20000));
    EXPECT_EQ("begin on main, end on main", Joined(operation->Log));
    EXPECT_EQ(TVYRDropSourceActions{dsaCopy}, operation->Performed);
    EXPECT_EQ(GetCurrentThreadId(), targetThread);
    // The end is told while the drag still counts as active, so Ended does not mean that the count
    // is down or the source gone. Both need a wait of their own.
    EXPECT_TRUE(PumpUntil([] { return !DropSourceIsActive(); }, 10000)) << "the count goes down after the end was told";
    EXPECT_TRUE(PumpUntil([] { return LiveObjects(L"TPressingDropSource") == 0; }, 10000)) << "the drop source frees itself";
  }
}

TEST(DropTargetDrag, EscapeOrARefusingStarterEndsWithNothing)
{
  // Keeps the drag on this thread, so ExecuteInThread returns when it is over and the results can
  // be checked without waiting.
  TWineScope wineScope(true);
  TTargetScope scope;
  SetForegroundWindow(scope.Form->Handle());
  for (bool escape : {true, false})
  {
    SCOPED_TRACE(escape ? "Escape" : "refused");
    scope.Log.clear();
    TComPtr<TRecordingOperation> operation(New<TRecordingOperation>());
    // In the Escape pass the starter would allow a drop, so only the key can end the drag with
    // nothing. In the other pass the button is released over the target and the starter's refusal
    // decides.
    operation->AllowDrop = escape;
    TVYRDropSource* source = TVYRDropSource::Create(operation.Get(), scope.Form);
    source->DataProviders()->Add(New<TVYRDragDropDataProviderText>(L"abc"));
    // Filled in by a step of the script while ExecuteInThread is still running. It shows that the
    // drag counts as active in the middle, between the checks before and after it.
    bool activeMeanwhile = false;
    TDragScript script(ToPoint(scope.Screen(340, 10)),
        {TDragScript::MoveTo(ToPoint(scope.Screen(30, 100))), [&] { activeMeanwhile = DropSourceIsActive(); },
            escape ? TDragScript::Escape(GetCurrentThreadId()) : TDragScript::Release()});
    EXPECT_FALSE(DropSourceIsActive());
    source->ExecuteInThread();
    ASSERT_TRUE(operation->Ended);
    EXPECT_TRUE(activeMeanwhile);
    EXPECT_FALSE(DropSourceIsActive());
    EXPECT_EQ("begin on main, end on main nothing", Joined(operation->Log));
    // The target may have been entered and left, but in neither case may it be told of a drop, not
    // even when the button was released over it.
    EXPECT_EQ(std::string::npos, Joined(scope.Log).find("drop")) << Joined(scope.Log);
  }
}
