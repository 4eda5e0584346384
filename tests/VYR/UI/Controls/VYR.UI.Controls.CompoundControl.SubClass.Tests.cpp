// Test resource: desktop
#include "TestUtils.h"
#include "TestWindow.h"
#include "MainThreadPump.h"
#include "OleDrags.h"
#include "VYR.UI.Controls.CompoundControl.SubClass.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.Desktop.h"
#include "VYR.UI.Controls.Base.Mouse.h"

#include <commctrl.h>
#include <string>
#include <vector>

namespace
{
using TLog = std::vector<std::string>;

// A windowed host of an engine: it answers the container interface as a compound control does
// and records what the engine asks of it.
class TTestHost : public TVYRCustomControl, public IVYRCompoundControlSubClassContainer
{
  VYR_CLASS(TTestHost, TVYRCustomControl)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRCompoundControlSubClassContainer)
  VYR_INTERFACES_END
public:
  using TVYRCustomControl::TVYRCustomControl;
  TVYRCompoundControlSubClass* Engine = nullptr;
  std::vector<TRect> Invalidated;
  int32_t CursorUpdates = 0;

  // The engine goes first, so a refusal to go stops the host too.
  void BeforeDestruction() override
  {
    if (Engine)
    {
      Engine->Free();
      Engine = nullptr;
    }
    TVYRCustomControl::BeforeDestruction();
  }

  int32_t GetCurrentDpi() override { return TVYRCustomControl::GetCurrentDpi(); }
  bool STDMETHODCALLTYPE GetEnabled() override { return TVYRCustomControl::GetEnabled(); }
  void STDMETHODCALLTYPE InvalidateRect(const TRect& R) override
  {
    Invalidated.push_back(R);
    TVYRCustomControl::InvalidateRect(R);
  }
  void STDMETHODCALLTYPE Update() override { TVYRCustomControl::Update(); }
  TPoint STDMETHODCALLTYPE ClientToScreen(const TPoint& P) override { return TVYRCustomControl::ClientToScreen(P); }
  TPoint STDMETHODCALLTYPE ScreenToClient(const TPoint& P) override { return TVYRCustomControl::ScreenToClient(P); }
  bool STDMETHODCALLTYPE CanFocus() override { return TVYRCustomControl::CanFocus(); }
  TWinControl* STDMETHODCALLTYPE GetControl() override { return this; }
  bool STDMETHODCALLTYPE Focused() override { return TWinControl::Focused(); }
  TFont* STDMETHODCALLTYPE GetFont() override { return Font(); }
  bool STDMETHODCALLTYPE GetMouseCapture() override { return MouseCapture(); }
  void STDMETHODCALLTYPE SetFocus() override { TVYRCustomControl::SetFocus(); }
  void STDMETHODCALLTYPE SetMouseCapture(bool AValue) override { TControl::SetMouseCapture(AValue); }
  void STDMETHODCALLTYPE UpdateCursor() override { ++CursorUpdates; }
};
VYR_IMPLEMENT_CLASS(TTestHost, TVYRCustomControl)

class TTestDrag;

// A hit object that answers every interface of the engine and logs what it is told.
class TTestObject : public TVYRCompoundControlCustomViewInfo,
                    public IVYRHotTrackObject,
                    public IVYRPressableObject,
                    public IVYRClickableObject,
                    public IVYRCheckableObject,
                    public IVYRExpandableObject,
                    public IVYRDraggableObject
{
  VYR_CLASS(TTestObject, TVYRCompoundControlCustomViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRHotTrackObject)
  VYR_INTERFACE(IVYRPressableObject)
  VYR_INTERFACE(IVYRClickableObject)
  VYR_INTERFACE(IVYRCheckableObject)
  VYR_INTERFACE(IVYRExpandableObject)
  VYR_INTERFACE(IVYRDraggableObject)
  VYR_INTERFACES_END
public:
  TTestObject(TVYRCompoundControlSubClass* ASubClass, const std::string& AName, TLog* ALog, const TRect& ALayout)
      : TVYRCompoundControlCustomViewInfo(ASubClass), Name(AName), Log(ALog), Layout(ALayout)
  {
  }
  std::string Name;
  TLog* Log;
  TRect Layout;
  // What a hit on the object reports.
  std::vector<int32_t> Flags;
  TObject* SubPart = nullptr;
  bool Checkable = true;
  bool Checked = false;
  bool Expanded = false;
  std::function<void()> OnClicked;
  std::function<TVYRCompoundControlDragObject*()> MakeDrag;
  int32_t Draws = 0;
  String Hint;
  TColor Fill = clNone;

  void STDMETHODCALLTYPE OnHotTrack(TVYRHotTrackAction AAction) override
  {
    static const char* names[] = {"enter", "leave", "switch"};
    Add(names[AAction]);
  }
  void STDMETHODCALLTYPE MouseDown(TMouseButton, TShiftState, TVYRHitTestInfo*) override { Add("down"); }
  void STDMETHODCALLTYPE MouseUp(TMouseButton, TShiftState, TVYRHitTestInfo*) override { Add("up"); }
  void STDMETHODCALLTYPE OnClick(TVYRHitTestInfo*) override
  {
    Add("click");
    if (OnClicked)
      OnClicked();
  }
  bool STDMETHODCALLTYPE CanCheck() override
  {
    Add("can-check");
    return Checkable;
  }
  bool STDMETHODCALLTYPE GetChecked() override { return Checked; }
  void STDMETHODCALLTYPE SetChecked(bool AValue) override
  {
    Checked = AValue;
    Add(AValue ? "checked" : "unchecked");
  }
  bool STDMETHODCALLTYPE CanToggle() override
  {
    Add("can-toggle");
    return false;
  }
  bool STDMETHODCALLTYPE GetExpanded() override { return Expanded; }
  void STDMETHODCALLTYPE SetExpanded(bool AValue) override
  {
    Expanded = AValue;
    Add(AValue ? "expanded" : "collapsed");
  }
  TVYRCompoundControlDragObject* STDMETHODCALLTYPE CreateDragObject(TVYRHitTestInfo*) override
  {
    return MakeDrag ? MakeDrag() : nullptr;
  }

protected:
  void DoCalculateHitTest(TVYRHitTestInfo* AHitTest) override
  {
    TVYRCompoundControlCustomViewInfo::DoCalculateHitTest(AHitTest);
    for (int32_t flag : Flags)
      AHitTest->SetHitObjectFlags(flag, true);
    if (SubPart)
      AHitTest->SetHitObjectData(L"SubPart", SubPart);
    if (!Hint.empty())
    {
      AHitTest->HintData().Text = Hint;
      AHitTest->HintData().DelayBeforeShow = 30;
    }
  }
  void DoDraw(TCanvas* ACanvas) override
  {
    ++Draws;
    if (Fill != clNone)
    {
      ACanvas->Brush()->SetColor(Fill);
      ACanvas->FillRect(Bounds());
    }
  }

private:
  void Add(const std::string& AWhat) { Log->push_back(Name + " " + AWhat); }
};
VYR_IMPLEMENT_CLASS(TTestObject, TVYRCompoundControlCustomViewInfo)

// The root: children made from a list of names and rectangles; a struct change makes them anew.
class TTestRoot : public TVYRCompoundControlContainerViewInfo
{
  VYR_CLASS(TTestRoot, TVYRCompoundControlContainerViewInfo)
public:
  using TVYRCompoundControlContainerViewInfo::TVYRCompoundControlContainerViewInfo;
  struct TChild
  {
    std::string Name;
    TRect Layout;
  };
  std::vector<TChild> Plan{{"A", TRect(0, 0, 100, 50)}, {"B", TRect(0, 50, 100, 100)}};
  TLog Log;
  int32_t Calculations = 0;
  int32_t Draws = 0;
  std::function<void(TTestObject*)> Prepare;

  TTestObject* Child(const std::string& AName) const
  {
    for (int32_t i = 0; i < ChildCount(); ++i)
      if (static_cast<TTestObject*>(Children(i))->Name == AName)
        return static_cast<TTestObject*>(Children(i));
    return nullptr;
  }

protected:
  void DoCalculate(const TVYRCompoundControlChanges& AChanges) override
  {
    ++Calculations;
    if (ChildCount() == 0)
      RecreateSubCells();
    TVYRCompoundControlContainerViewInfo::DoCalculate(AChanges);
  }
  void RecreateSubCells() override
  {
    TVYRCompoundControlContainerViewInfo::RecreateSubCells();
    for (const TChild& c : Plan)
    {
      TTestObject* child;
      AddCell(New<TTestObject>(SubClass(), c.Name, &Log, c.Layout), child);
      if (Prepare)
        Prepare(child);
    }
  }
  void CalculateSubCells(const TVYRCompoundControlChanges& AChanges) override
  {
    for (int32_t i = 0; i < ChildCount(); ++i)
    {
      TTestObject* child = static_cast<TTestObject*>(Children(i));
      TRect r = child->Layout;
      child->Calculate(TRect(r.Left + FBounds.Left, r.Top + FBounds.Top, r.Right + FBounds.Left, r.Bottom + FBounds.Top), AChanges);
    }
  }
  void DoDrawCells(TCanvas* ACanvas) override
  {
    ++Draws;
    TVYRCompoundControlContainerViewInfo::DoDrawCells(ACanvas);
  }
};
VYR_IMPLEMENT_CLASS(TTestRoot, TVYRCompoundControlContainerViewInfo)

class TTestEngine : public TVYRCompoundControlSubClass
{
  VYR_CLASS(TTestEngine, TVYRCompoundControlSubClass)
public:
  using TVYRCompoundControlSubClass::TVYRCompoundControlSubClass;
  std::vector<TVYRCompoundControlChanges> Processed;
  std::function<void(uint16_t)> OnKey;
  int32_t Wheels = 0;
  bool* FreedFlag = nullptr;

  ~TTestEngine() override
  {
    if (FreedFlag)
      *FreedFlag = true;
  }
  TTestRoot* Root() const { return static_cast<TTestRoot*>(ViewInfo()); }
  TTestObject* Child(const std::string& AName) const { return Root()->Child(AName); }
  TLog& Log() const { return Root()->Log; }

  std::function<void()> DuringProcess;

  void ProcessChanges(const TVYRCompoundControlChanges& AChanges) override
  {
    Processed.push_back(AChanges);
    if (DuringProcess)
      DuringProcess();
    TVYRCompoundControlSubClass::ProcessChanges(AChanges);
  }

protected:
  TVYRCompoundControlCustomViewInfo* CreateViewInfo() override { return New<TTestRoot>(this); }
  void ProcessKeyDown(uint16_t& AKey, TShiftState) override
  {
    if (OnKey)
      OnKey(AKey);
  }
  void ProcessMouseWheel(TVYRMouseWheelDirection, TShiftState) override { ++Wheels; }
};
VYR_IMPLEMENT_CLASS(TTestEngine, TVYRCompoundControlSubClass)

// A shown form with a host of 200 x 100 at (10, 10) and its engine over the whole host.
struct THostScope
{
  TForm* Form = New<TForm>(nullptr, 0);
  TTestHost* Host;
  TTestEngine* Engine;

  THostScope()
  {
    Form->SetBounds(100, 100, 400, 300);
    Host = New<TTestHost>(Form);
    Host->SetBounds(10, 10, 200, 100);
    Host->SetParent(Form);
    Engine = New<TTestEngine>(Host);
    Host->Engine = Engine;
    Engine->SetBounds(TRect(0, 0, 200, 100));
    Form->Show();
    Application->ProcessMessages();
    Engine->Processed.clear();
    Log().clear();
  }
  ~THostScope()
  {
    ReleaseCapture();
    Form->Free();
  }
  THostScope(const THostScope&) = delete;
  THostScope& operator=(const THostScope&) = delete;

  TLog& Log() const { return Engine->Log(); }
  TTestObject* Child(const std::string& AName) const { return Engine->Child(AName); }
  void Click(int32_t X, int32_t Y, TShiftState AShift = TShiftState())
  {
    Engine->MouseDown(mbLeft, AShift + ssLeft, X, Y);
    Engine->MouseUp(mbLeft, AShift, X, Y);
  }
};

TVYRCompoundControlChanges Set(std::initializer_list<int32_t> ABits)
{
  return TVYRCompoundControlChanges(ABits);
}

std::string Joined(const TLog& ALog)
{
  std::string s;
  for (const std::string& e : ALog)
    s += (s.empty() ? "" : ", ") + e;
  return s;
}

// A 32-bit surface to draw on.
struct TSurface
{
  TFreeGuard<TVYRBitmap> Bitmap{New<TVYRBitmap>(200, 100)};
  TCanvas* Canvas() const { return Bitmap->Canvas(); }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Changes

TEST(CompoundControlEngine, ChangesInsideAnUpdateAreProcessedOnceAsTheirUnion)
{
  THostScope scope;
  TTestEngine* engine = scope.Engine;
  engine->BeginUpdate();
  engine->Changed(ccnContent);
  engine->Changed(ccnViewport);
  engine->Changed(Set({ccnLayout, 7}));
  EXPECT_TRUE(engine->Processed.empty());
  engine->EndUpdate();
  ASSERT_EQ(1u, engine->Processed.size());
  EXPECT_TRUE(Set({ccnContent, ccnViewport, ccnLayout, 7}) == engine->Processed[0]);

  // Content alone only repaints: no layout, no hit test.
  const int32_t calculations = engine->Root()->Calculations;
  scope.Host->Invalidated.clear();
  engine->Changed(ccnContent);
  EXPECT_EQ(calculations, engine->Root()->Calculations);
  ASSERT_EQ(1u, scope.Host->Invalidated.size());
  EXPECT_EQ(Text(engine->Bounds()), Text(scope.Host->Invalidated[0]));

  // Changes raised while they are processed are applied right after that pass; those of the
  // lock's handler join it.
  engine->Processed.clear();
  engine->DuringProcess = [&] {
    engine->DuringProcess = nullptr;
    engine->Changed(ccnViewport);
  };
  engine->OnUpdateState = [&](TObject*) {
    if (engine->IsUpdateLocked())
    {
      engine->OnUpdateState = nullptr;
      engine->Changed(9);
    }
  };
  engine->Changed(ccnLayout);
  ASSERT_EQ(2u, engine->Processed.size());
  EXPECT_TRUE(Set({ccnLayout, 9}) == engine->Processed[0]);
  EXPECT_TRUE(Set({ccnViewport}) == engine->Processed[1]);
}

TEST(CompoundControlEngine, PaintingWhileLockedDrawsOnlyWhatIsUpToDate)
{
  THostScope scope;
  TTestEngine* engine = scope.Engine;
  TSurface surface;

  engine->BeginUpdate();
  engine->Changed(ccnStruct);
  engine->Draw(surface.Canvas());
  EXPECT_EQ(0, engine->Root()->Draws) << "a structure change is pending";
  engine->EndUpdate();
  engine->Draw(surface.Canvas());
  EXPECT_EQ(1, engine->Root()->Draws);

  // A paint covers a pending content change: the lock's end has nothing left to do.
  engine->Processed.clear();
  engine->BeginUpdate();
  engine->Changed(ccnContent);
  engine->Draw(surface.Canvas());
  EXPECT_EQ(2, engine->Root()->Draws);
  engine->EndUpdate();
  EXPECT_TRUE(engine->Processed.empty());
}

TEST(CompoundControlEngine, CalculatedFollowsLayoutAndStructureChangesOnly)
{
  THostScope scope;
  TTestEngine* engine = scope.Engine;
  int32_t calculated = 0;
  engine->OnCalculated = [&](TObject* Sender) {
    EXPECT_EQ(engine, Sender);
    ++calculated;
  };
  const struct
  {
    int32_t Change;
    int32_t Expected;
  } cases[] = {{ccnContent, 0}, {ccnViewport, 0}, {ccnLayout, 1}, {ccnStruct, 1}};
  for (const auto& c : cases)
  {
    calculated = 0;
    engine->Changed(c.Change);
    EXPECT_EQ(c.Expected, calculated) << "change " << c.Change;
  }

  // Not while the host is read from a stream.
  calculated = 0;
  scope.Host->BeginLoading();
  engine->Changed(ccnLayout);
  scope.Host->EndLoading();
  EXPECT_EQ(0, calculated);

  // The lock reports its first and its last level only.
  std::vector<bool> states;
  engine->OnUpdateState = [&](TObject*) { states.push_back(engine->IsUpdateLocked()); };
  engine->BeginUpdate();
  engine->BeginUpdate();
  engine->EndUpdate();
  engine->EndUpdate();
  EXPECT_EQ((std::vector<bool>{true, false}), states);
}

// ---------------------------------------------------------------------------------------------
// Mouse

TEST(CompoundControlEngine, ClicksNeedPressAndReleaseOnTheSameObject)
{
  THostScope scope;
  TTestEngine* engine = scope.Engine;

  // A on top (0..50), B below.
  engine->MouseDown(mbLeft, TShiftState{ssLeft}, 10, 10);
  EXPECT_TRUE(engine->MouseCapture());
  engine->MouseUp(mbLeft, TShiftState(), 10, 60);
  EXPECT_EQ("A down, A up", Joined(scope.Log()));
  EXPECT_FALSE(engine->MouseCapture());
  EXPECT_EQ(nullptr, engine->PressedObject());

  scope.Log().clear();
  scope.Click(10, 10);
  EXPECT_EQ("A down, A click, A up", Joined(scope.Log()));

  // The second press of a double click presses and releases at once, expands before it
  // checks, and its release clicks nothing (the object still hears the release).
  TTestObject* a = scope.Child("A");
  a->Flags = {hofCheckBox, hofExpandButton};
  scope.Log().clear();
  engine->MouseDown(mbLeft, TShiftState{ssLeft, ssDouble}, 10, 10);
  EXPECT_EQ("A down, A up, A expanded, A can-check, A checked", Joined(scope.Log()));
  scope.Log().clear();
  engine->MouseUp(mbLeft, TShiftState(), 10, 10);
  EXPECT_EQ("A up", Joined(scope.Log()));

  // A single click with both flags toggles the check box only.
  scope.Log().clear();
  scope.Click(10, 10);
  EXPECT_EQ("A down, A can-check, A unchecked, A up", Joined(scope.Log()));

  // A whole double click on an expand button: the click toggles it and the double-click press
  // toggles it again.
  a->Flags = {hofExpandButton};
  a->Expanded = false;
  scope.Log().clear();
  scope.Click(10, 10);
  engine->MouseDown(mbLeft, TShiftState{ssLeft, ssDouble}, 10, 10);
  engine->MouseUp(mbLeft, TShiftState(), 10, 10);
  TLog toggles;
  for (const std::string& entry : scope.Log())
    if (entry == "A expanded" || entry == "A collapsed")
      toggles.push_back(entry);
  EXPECT_EQ("A expanded, A collapsed", Joined(toggles));
  EXPECT_FALSE(a->Expanded);
  a->Flags = {hofCheckBox, hofExpandButton};

  // Right clicks press and release but click nothing.
  a->Flags.clear();
  scope.Log().clear();
  engine->MouseDown(mbRight, TShiftState{ssRight}, 10, 10);
  engine->MouseUp(mbRight, TShiftState(), 10, 10);
  EXPECT_EQ("A down, A up", Joined(scope.Log()));
}

TEST(CompoundControlEngine, CheckAsksTheObjectAndExpandLeavesItToTheObject)
{
  THostScope scope;
  TTestEngine* engine = scope.Engine;
  TTestObject* a = scope.Child("A");
  a->Checkable = false;
  engine->ToggleChecked(a);
  EXPECT_EQ("A can-check", Joined(scope.Log()));
  EXPECT_FALSE(a->Checked);

  scope.Log().clear();
  engine->ToggleExpanded(a);
  EXPECT_EQ("A expanded", Joined(scope.Log())) << "CanToggle is never asked";
  engine->ToggleChecked(engine); // an object without the interface
  engine->ToggleExpanded(nullptr);
  EXPECT_EQ("A expanded", Joined(scope.Log()));
}

TEST(CompoundControlEngine, HoverFollowsObjectsAndTheirParts)
{
  THostScope scope;
  TTestEngine* engine = scope.Engine;
  TTestObject* a = scope.Child("A");
  TObject* part1 = reinterpret_cast<TObject*>(intptr_t(1));
  TObject* part2 = reinterpret_cast<TObject*>(intptr_t(2));

  engine->MouseMove(TShiftState(), 10, 10);
  engine->MouseMove(TShiftState(), 10, 60);
  EXPECT_EQ("A enter, A leave, B enter", Joined(scope.Log()));
  EXPECT_EQ(scope.Child("B"), engine->HoveredObject());

  // Parts are opaque markers: compared, never touched.
  scope.Log().clear();
  a->SubPart = part1;
  engine->MouseMove(TShiftState(), 10, 10);
  a->SubPart = part2;
  engine->MouseMove(TShiftState(), 11, 10);
  engine->MouseMove(TShiftState(), 12, 10);
  EXPECT_EQ("B leave, A enter, A switch", Joined(scope.Log()));
  EXPECT_EQ(absHover, engine->CalculateState(a, part2));
  EXPECT_EQ(absNormal, engine->CalculateState(a, part1));
  EXPECT_EQ(absNormal, engine->CalculateState(scope.Child("B"), nullptr));

  // A structure change drops the hovered object without telling it: it may be gone.
  scope.Log().clear();
  engine->Changed(ccnStruct);
  EXPECT_EQ(nullptr, engine->HoveredObject());
  EXPECT_EQ("", Joined(scope.Log()));

  // Disabled content ignores the mouse and the keyboard and looks disabled.
  engine->SetEnabledContent(false);
  engine->MouseMove(TShiftState(), 10, 60);
  scope.Click(10, 60);
  uint16_t key = VK_ESCAPE;
  int32_t keys = 0;
  engine->OnKey = [&](uint16_t) { ++keys; };
  engine->KeyDown(key, TShiftState());
  EXPECT_EQ("", Joined(scope.Log()));
  EXPECT_EQ(0, keys);
  EXPECT_EQ(nullptr, engine->HoveredObject());
  EXPECT_EQ(absDisabled, engine->CalculateState(scope.Child("B"), nullptr));
}

// ---------------------------------------------------------------------------------------------
// Lifetime

TEST(CompoundControlEngine, NeedsAContainerAndOutlivesMouseHandlers)
{
  TFreeGuard<TComponent> plain(New<TComponent>(nullptr));
  ExpectRaises<Exception>([&] { New<TTestEngine>(plain.Get()); },
      L"IVYRCompoundControlSubClassContainer is not supported by specified owner");

  THostScope scope;
  TTestEngine* engine = scope.Engine;
  TTestObject* a = scope.Child("A");
  int32_t attempts = 0;
  a->OnClicked = [&] {
    ++attempts;
    scope.Host->Free();
  };
  ExpectRaises<EInvalidOperation>([&] { scope.Click(10, 10); }, L"TTestEngine cannot be destroyed inside mouse action");
  EXPECT_EQ(1, attempts);
  EXPECT_EQ(ccatNone, engine->CurrentAction());
  EXPECT_FALSE(engine->MouseCapture()) << "the press is over";
  a->OnClicked = nullptr;
  scope.Log().clear();
  scope.Click(10, 60);
  EXPECT_EQ("B down, B click, B up", Joined(scope.Log())) << "the engine works on";

  // A handler that raises leaves no action behind.
  a->OnClicked = [] { throw Exception(L"handler"); };
  ExpectRaises<Exception>([&] { scope.Click(10, 10); }, L"handler");
  EXPECT_EQ(ccatNone, engine->CurrentAction());
  a->OnClicked = nullptr;
}

TEST(CompoundControlEngine, AnswersForItsHostAndFollowsItsDpi)
{
  THostScope scope;
  TTestEngine* engine = scope.Engine;
  TComPtr<IVYRCompoundControlSubClassContainer> container;
  ASSERT_TRUE(Supports(static_cast<TObject*>(engine), container)) << "the host's interfaces through the engine";
  EXPECT_EQ(scope.Host, container->GetControl());
  TComPtr<IVYRCurrentDpi> dpi;
  ASSERT_TRUE(Supports(static_cast<TObject*>(engine), dpi));
  EXPECT_EQ(static_cast<IVYRCurrentDpi*>(engine), dpi.Get()) << "its own first";

  engine->SetTargetDPI(144);
  EXPECT_EQ(144, engine->CurrentDpi());
  EXPECT_EQ(144, engine->StyleHint()->TargetDPI());

  // The host's resource collection is the engine's, the one its styles resolve in.
  EXPECT_EQ(nullptr, engine->ResourceCollection());
  TFreeGuard<TVYRResourceCollection> collection(New<TVYRResourceCollection>(nullptr));
  scope.Host->SetResourceCollection(collection.Get());
  EXPECT_EQ(collection.Get(), engine->ResourceCollection());
  scope.Host->SetResourceCollection(nullptr);
  EXPECT_EQ(nullptr, engine->ResourceCollection());
}

TEST(CompoundControlEngine, KeyHandlersMayFreeTheEngine)
{
  THostScope scope;
  bool freed = false;
  TTestEngine* engine = scope.Engine;
  engine->FreedFlag = &freed;
  engine->OnKey = [&](uint16_t) {
    scope.Host->Engine = nullptr;
    engine->Free();
  };
  uint16_t key = 'A';
  engine->KeyDown(key, TShiftState());
  EXPECT_TRUE(freed);
}

TEST(CompoundControlEngine, CursorAndContextMenu)
{
  THostScope scope;
  TTestEngine* engine = scope.Engine;
  engine->OnGetCursor = [&](TObject*, TVYRHitTestInfo* AHitTest) {
    if (AHitTest->HitObject() == scope.Child("B"))
      AHitTest->SetCursor(crHandPoint);
  };
  EXPECT_EQ(crDefault, engine->GetCursor(TPoint(10, 10)));
  EXPECT_EQ(crHandPoint, engine->GetCursor(TPoint(10, 60)));
  engine->BeginUpdate();
  EXPECT_EQ(crDefault, engine->GetCursor(TPoint(10, 60))) << "locked";
  engine->EndUpdate();

  const int32_t updates = scope.Host->CursorUpdates;
  engine->BeginLongOperation();
  engine->BeginLongOperation();
  EXPECT_EQ(crHourGlass, engine->GetCursor(TPoint(10, 60)));
  engine->EndLongOperation();
  engine->EndLongOperation();
  EXPECT_EQ(updates + 2, scope.Host->CursorUpdates) << "on the first begin and the last end";

  // No context menu over a scroll bar; elsewhere the press ends.
  scope.Child("B")->Flags = {hofScrollBar};
  bool handled = false;
  engine->ContextPopup(TPoint(10, 60), handled);
  EXPECT_TRUE(handled);
  handled = false;
  engine->MouseDown(mbRight, TShiftState{ssRight}, 10, 10);
  engine->ContextPopup(TPoint(10, 10), handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(nullptr, engine->PressedObject());
  EXPECT_FALSE(engine->MouseCapture());
}

// ---------------------------------------------------------------------------------------------
// Hit test and view infos

TEST(CompoundControlHitTest, NamesFlagsAndReset)
{
  TFreeGuard<TVYRHitTestInfo> hit(New<TVYRHitTestInfo>());
  TFreeGuard<TObject> object(New<TObject>());
  hit->SetHitObjectData(L"ViewInfo", object.Get());
  EXPECT_EQ(object.Get(), hit->HitObjectData(L"viewinfo"));
  EXPECT_EQ(object.Get(), hit->HitObjectData(L"VIEWINFO"));
  EXPECT_EQ(nullptr, hit->HitObjectData(L"SubPart"));
  hit->SetHitObjectData(L"VIEWINFO", nullptr);
  EXPECT_EQ(nullptr, hit->HitObjectData(L"ViewInfo")) << "replaced, not added";

  hit->SetHitObjectFlags(3, true);
  hit->SetHitObjectFlags(3, true);
  hit->SetHitObjectFlags(3, false);
  EXPECT_FALSE(hit->HitObjectFlags(3)) << "set twice, one entry";
  hit->SetHitObjectFlags(5, true);
  hit->SetCursor(crHandPoint);
  hit->HintData().Text = L"hint";
  hit->SetHitPoint(TPoint(4, 5));
  hit->Reset();
  EXPECT_FALSE(hit->HitObjectFlags(5));
  EXPECT_EQ(nullptr, hit->HitObjectData(L"ViewInfo"));
  EXPECT_EQ(crDefault, hit->Cursor());
  EXPECT_TRUE(hit->HintData().Text.empty());
  EXPECT_EQ(Text(TPoint(4, 5)), Text(hit->HitPoint())) << "the point stays";
}

TEST(CompoundControlHitTest, EdgesOverlapsAndChildrenAcrossChanges)
{
  THostScope scope;
  TTestEngine* engine = scope.Engine;
  TTestRoot* root = engine->Root();

  const struct
  {
    TPoint P;
    const char* Hit;
  } cases[] = {{{0, 0}, "A"}, {{99, 49}, "A"}, {{99, 50}, "B"}, {{100, 10}, "root"}, {{10, 100}, "none"}, {{200, 10}, "none"}};
  for (const auto& c : cases)
  {
    engine->UpdateHitTest(c.P);
    TObject* hit = engine->HitTest()->HitObject();
    const std::string name = !hit ? "none" : hit == root ? "root" : static_cast<TTestObject*>(hit)->Name;
    EXPECT_EQ(c.Hit, name) << Text(c.P);
  }

  // Of two overlapping children the later one wins and draws last.
  root->Plan = {{"A", TRect(0, 0, 100, 100)}, {"B", TRect(50, 0, 150, 100)}};
  engine->Changed(ccnStruct);
  engine->UpdateHitTest(TPoint(75, 10));
  EXPECT_EQ(scope.Child("B"), engine->HitTest()->HitObject());

  // A layout change keeps the children; a structure change makes them anew.
  TTestObject* a = scope.Child("A");
  engine->Changed(ccnLayout);
  EXPECT_EQ(a, scope.Child("A"));
  EXPECT_EQ(Text(TRect(0, 0, 100, 100)), Text(a->Bounds()));
  const int32_t live = LiveObjects(L"TTestObject");
  engine->Changed(ccnStruct);
  EXPECT_NE(nullptr, scope.Child("A"));
  EXPECT_EQ(live, LiveObjects(L"TTestObject")) << "the old children are freed";
}

namespace
{
// Ten rows of data, laid out by the test, drawn by one shared painter.
class TRowData : public TObject
{
  VYR_CLASS(TRowData, TObject)
};
VYR_IMPLEMENT_CLASS(TRowData, TObject)
class TOtherData : public TObject
{
  VYR_CLASS(TOtherData, TObject)
};
VYR_IMPLEMENT_CLASS(TOtherData, TObject)

class TTestCellPainter : public TVYRCompoundControlBaseCheckableContentCellViewInfo
{
  VYR_CLASS(TTestCellPainter, TVYRCompoundControlBaseCheckableContentCellViewInfo)
public:
  using TVYRCompoundControlBaseCheckableContentCellViewInfo::TVYRCompoundControlBaseCheckableContentCellViewInfo;
  bool CheckBoxEnabled = true;
  std::vector<TRect> Drawn; // the window origin's view of each cell
  void SetRects(const TRect& ACheck, const TRect& AExpand, bool AExpandVisible)
  {
    FCheckBoxRect = ACheck;
    FExpandButtonRect = AExpand;
    FExpandButtonVisible = AExpandVisible;
  }

protected:
  void DoDraw(TCanvas* ACanvas) override
  {
    POINT org;
    GetWindowOrgEx(ACanvas->Handle(), &org);
    Drawn.push_back(TRect(org.x, org.y, org.x + Width(), org.y + Height()));
  }
  bool IsCheckBoxEnabled() override { return CheckBoxEnabled; }
};
VYR_IMPLEMENT_CLASS(TTestCellPainter, TVYRCompoundControlBaseCheckableContentCellViewInfo)

class TTestContent : public TVYRUnknownObject, public IVYRCompoundControlSubClassContent
{
  VYR_CLASS(TTestContent, TVYRUnknownObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRCompoundControlSubClassContent)
  VYR_INTERFACES_END
public:
  TRect Area{0, 0, 200, 100};
  TPoint Origin{0, -50};
  int32_t STDMETHODCALLTYPE GetContentWidth() override { return Area.Width(); }
  TRect STDMETHODCALLTYPE GetViewItemsArea() override { return Area; }
  TPoint STDMETHODCALLTYPE GetViewItemsOrigin() override { return Origin; }
};
VYR_IMPLEMENT_CLASS(TTestContent, TVYRUnknownObject)

// Ten cells of 20 px over ten rows (every third one of another class).
struct TCellScope
{
  TFreeGuard<TTestContent> Content{New<TTestContent>()};
  TFreeGuard<TTestCellPainter> Painter{New<TTestCellPainter>(Content.Get())};
  TFreeGuard<TVYRCompoundControlContentCellList<>> Cells{New<TVYRCompoundControlContentCellList<>>(Content.Get())};
  std::vector<TObject*> Data;

  explicit TCellScope(int32_t ACount = 10)
  {
    for (int32_t i = 0; i < ACount; ++i)
    {
      Data.push_back(i % 3 == 2 ? static_cast<TObject*>(New<TOtherData>()) : New<TRowData>());
      TVYRCompoundControlBaseContentCell* cell = Cells->Add(Data.back(), Painter.Get());
      cell->SetTop(i * 20);
      cell->SetHeight(20);
    }
    Cells->UpdateVisibleBounds();
  }
  ~TCellScope()
  {
    Cells->Clear();
    for (TObject* d : Data)
      d->Free();
  }
  TCellScope(const TCellScope&) = delete;
  TCellScope& operator=(const TCellScope&) = delete;
};
} // namespace

TEST(CompoundControlContentCells, VisibleRangeAndSearch)
{
  TCellScope scope;
  TVYRCompoundControlContentCellList<>* cells = scope.Cells.Get();
  // Area 0..100 at origin -50: content 50..150, cells 2 (40..60) to 7 (140..160).
  EXPECT_EQ(2, cells->FirstVisible());
  EXPECT_EQ(7, cells->LastVisible());
  EXPECT_EQ(200, cells->GetContentSize());

  TVYRCompoundControlBaseContentCell* cell = nullptr;
  const struct
  {
    int32_t Start, Step;
    TClass Class;
    int32_t Found; // index, -1 for none
  } cases[] = {
      {2, 1, TRowData::StaticClass(), 3},
      {7, -1, TRowData::StaticClass(), 7},
      {7, -1, TOtherData::StaticClass(), 5},
      {4, -1, TOtherData::StaticClass(), 2},
      {3, -1, TOtherData::StaticClass(), 2},
      {1, 1, TRowData::StaticClass(), -1},        // before the visible range
      {3, 0, TRowData::StaticClass(), 3},
      {2, 0, TRowData::StaticClass(), -1},        // step 0 looks at its start cell alone
      {8, -1, TObject::StaticClass(), -1},
  };
  for (const auto& c : cases)
  {
    const bool found = cells->FindFirstVisible(c.Start, c.Step, c.Class, cell);
    EXPECT_EQ(c.Found >= 0, found) << c.Start << " step " << c.Step;
    EXPECT_EQ(c.Found >= 0 ? cells->Items(c.Found) : nullptr, cell) << c.Start << " step " << c.Step;
  }
  EXPECT_TRUE(cells->Find(scope.Data[9], cell));
  EXPECT_EQ(cells->Items(9), cell);
  EXPECT_FALSE(cells->Find(nullptr, cell));
  EXPECT_FALSE(cells->GetCell(10, cell));
  EXPECT_TRUE(cells->GetCell(0, cell));

  // A view scrolled past the end has an empty range; an empty list too.
  scope.Content->Origin = TPoint(0, -500);
  cells->UpdateVisibleBounds();
  EXPECT_EQ(10, cells->FirstVisible());
  EXPECT_EQ(9, cells->LastVisible());
  cells->Clear();
  EXPECT_EQ(0, cells->FirstVisible());
  EXPECT_EQ(-1, cells->LastVisible());
  EXPECT_EQ(0, cells->GetContentSize());
}

TEST(CompoundControlContentCells, HitTestAndDrawing)
{
  TCellScope scope;
  TVYRCompoundControlContentCellList<>* cells = scope.Cells.Get();
  TTestCellPainter* painter = scope.Painter.Get();
  painter->SetRects(TRect(2, 2, 12, 12), TRect(2, 2, 30, 18), true);
  painter->Calculate(200, 20);
  TFreeGuard<TVYRHitTestInfo> hit(New<TVYRHitTestInfo>());

  // (15, 35) lies in cell 4 (host 30..50), at (15, 5) inside the cell.
  hit->SetHitPoint(TPoint(15, 35));
  ASSERT_TRUE(cells->CalculateHitTest(hit.Get()));
  EXPECT_EQ(scope.Data[4], hit->HitObject()) << "the data object, not the cell";
  EXPECT_EQ(painter, hit->HitObjectData(L"ViewInfo"));
  EXPECT_TRUE(hit->HitObjectFlags(hofExpandButton));
  EXPECT_EQ(crHandPoint, hit->Cursor());

  // The check box wins over the expand button it overlaps, but only while enabled.
  hit->Reset();
  hit->SetHitPoint(TPoint(5, 35));
  cells->CalculateHitTest(hit.Get());
  EXPECT_TRUE(hit->HitObjectFlags(hofCheckBox));
  EXPECT_FALSE(hit->HitObjectFlags(hofExpandButton));
  EXPECT_EQ(TVYRCompoundControlBaseCheckableContentCellViewInfo::CheckBoxSubPart(), hit->HitObjectData(L"SubPart"));
  painter->CheckBoxEnabled = false;
  hit->Reset();
  hit->SetHitPoint(TPoint(5, 35));
  cells->CalculateHitTest(hit.Get());
  EXPECT_FALSE(hit->HitObjectFlags(hofCheckBox));
  EXPECT_TRUE(hit->HitObjectFlags(hofExpandButton));

  hit->Reset();
  hit->SetHitPoint(TPoint(5, 150));
  EXPECT_FALSE(cells->CalculateHitTest(hit.Get())) << "below the visible cells";

  // The visible cells draw in their own coordinates, clipped to the area.
  TSurface surface;
  cells->Draw(surface.Canvas());
  ASSERT_EQ(6u, painter->Drawn.size());
  EXPECT_EQ(Text(TRect(0, 10, 200, 30)), Text(painter->Drawn[0])) << "cell 2 at host y -10: origin moved to its corner";
  POINT org;
  GetWindowOrgEx(surface.Canvas()->Handle(), &org);
  EXPECT_EQ(0, org.y) << "the origin is back";
}

namespace
{
// A cell that may take part of its row's width, as cards side by side do.
class TSideCell : public TVYRCompoundControlBaseContentCell
{
  VYR_CLASS(TSideCell, TVYRCompoundControlBaseContentCell)
public:
  using TVYRCompoundControlBaseContentCell::TVYRCompoundControlBaseContentCell;
  int32_t Left = 0, Width = 0; // width 0: the whole row
  TRect GetClientBounds() override
  {
    const TRect r = TVYRCompoundControlBaseContentCell::GetClientBounds();
    return Width ? TRect(Left, r.Top, Left + Width, r.Bottom) : r;
  }
};
VYR_IMPLEMENT_CLASS(TSideCell, TVYRCompoundControlBaseContentCell)
} // namespace

TEST(CompoundControlContentCells, HitTestFindsTheCellInRowsOfCellsSideBySide)
{
  // Rows of different heights, some with several cells, one with a gap above it, one with room
  // to the right of its cells; every point of the area must hit the first visible cell whose
  // rectangle holds it, wherever the first visible row begins.
  TFreeGuard<TTestContent> content(New<TTestContent>());
  TFreeGuard<TTestCellPainter> painter(New<TTestCellPainter>(content.Get()));
  using TList = TVYRCompoundControlContentCellList<>;
  TFreeGuard<TList> cells(New<TList>(content.Get(), &TList::CellClassOf<TSideCell>));
  std::vector<TRowData*> data;
  TLeaveGuard freeData([&] {
    for (TRowData* d : data)
      d->Free();
  });
  const struct
  {
    int32_t Top, Height, Left, Width;
  } layout[] = {
      {0, 20, 0, 60}, {0, 20, 60, 60}, {0, 20, 120, 80},   // three side by side
      {20, 35, 0, 100}, {20, 35, 100, 100},               // a taller row
      {60, 10, 0, 0},                                     // a full row after a gap of 5
      {70, 40, 0, 50}, {70, 40, 50, 50},                  // room to the right
      {110, 3, 0, 0},  {113, 3, 0, 0},  {116, 30, 0, 0},  // thin rows, then a high one
  };
  for (const auto& l : layout)
  {
    data.push_back(New<TRowData>());
    auto* cell = static_cast<TSideCell*>(cells->Add(data.back(), painter.Get()));
    cell->SetTop(l.Top);
    cell->SetHeight(l.Height);
    cell->Left = l.Left;
    cell->Width = l.Width;
  }
  TFreeGuard<TVYRHitTestInfo> hit(New<TVYRHitTestInfo>());
  for (const TPoint origin : {TPoint(0, 0), TPoint(0, -25), TPoint(0, -112), TPoint(3, -65)})
  {
    content->Origin = origin;
    content->Area = TRect(0, 0, 200, 90);
    cells->UpdateVisibleBounds();
    for (int32_t y = -2; y < 92; ++y)
      for (const int32_t x : {0, 30, 59, 60, 99, 100, 119, 120, 150, 199, 202})
      {
        const int32_t cy = y - origin.Y, cx = x - origin.X;
        int32_t expected = -1;
        for (int32_t i = cells->FirstVisible(); i <= cells->LastVisible() && expected < 0; ++i)
        {
          const TRect r = cells->Items(i)->GetClientBounds();
          if (cx >= r.Left && cx < r.Right && cy >= r.Top && cy < r.Bottom)
            expected = i;
        }
        hit->Reset();
        hit->SetHitPoint(TPoint(x, y));
        const bool found = cells->CalculateHitTest(hit.Get());
        ASSERT_EQ(expected >= 0, found) << "origin " << origin.Y << ", point " << x << ", " << y;
        if (found)
        {
          ASSERT_EQ(cells->Items(expected)->Data(), hit->HitObject()) << "origin " << origin.Y << ", point " << x << ", " << y;
        }
      }
  }
}

// ---------------------------------------------------------------------------------------------
// Drag and drop

namespace
{
class TTestDrag : public TVYRCompoundControlDragObject
{
  VYR_CLASS(TTestDrag, TVYRCompoundControlDragObject)
public:
  TLog* Log = nullptr;
  bool Accept = true;
  bool ClampAfterFirst = false;
  bool RaiseOnFinish = false;
  bool WithPreview = false;
  TVYRCompoundControlCustomViewInfo* PreviewOf = nullptr;
  std::vector<TPoint> Deltas;
  std::function<void(TTestDrag*)> OnMove;

  bool DragStart() override
  {
    Log->push_back("drag start");
    if (WithPreview)
    {
      FPreview = New<TVYRBitmap>(20, 10);
      FPreview->Canvas()->Brush()->SetColor(clRed);
      FPreview->Canvas()->FillRect(FPreview->GetClientRect());
    }
    if (PreviewOf)
      InitializePreview(PreviewOf);
    return Accept;
  }
  void DragMove(const TPoint&, int32_t& ADeltaX, int32_t& ADeltaY) override
  {
    Deltas.push_back(TPoint(ADeltaX, ADeltaY));
    if (OnMove)
      OnMove(this);
    if (ClampAfterFirst && Deltas.size() > 1)
      ADeltaX = ADeltaY = 0;
  }
  void DragFinished(bool ACancelled) override
  {
    Log->push_back(ACancelled ? "drag cancelled" : "drag done");
    if (RaiseOnFinish)
      throw Exception(L"finish");
  }
};
VYR_IMPLEMENT_CLASS(TTestDrag, TVYRCompoundControlDragObject)

struct TDragScope : THostScope
{
  TTestDrag* Drag = nullptr; // the last one made
  int32_t Made = 0;
  std::function<void(TTestDrag*)> Prepare;
  TDragScope()
  {
    // A drags, also after its children are made anew.
    auto arm = [this](TTestObject* AChild) {
      if (AChild->Name == "A")
        AChild->MakeDrag = [this]() -> TVYRCompoundControlDragObject* {
          ++Made;
          Drag = New<TTestDrag>();
          Drag->Log = &Log();
          if (Prepare)
            Prepare(Drag);
          return Drag;
        };
    };
    Engine->Root()->Prepare = arm;
    arm(Child("A"));
  }
  TVYRCompoundControlDragAndDropController* Controller() const { return Engine->DragAndDropController(); }
};
} // namespace

TEST(CompoundControlDrag, StartsPastTheThresholdOncePerPress)
{
  TDragScope scope;
  TTestEngine* engine = scope.Engine;
  ASSERT_EQ(96, engine->CurrentDpi());

  engine->MouseDown(mbLeft, TShiftState{ssLeft}, 10, 10);
  engine->MouseMove(TShiftState{ssLeft}, 13, 13);
  EXPECT_EQ(0, scope.Made) << "3 px is below the threshold of 4";
  engine->MouseMove(TShiftState{ssLeft}, 14, 10);
  ASSERT_EQ(1, scope.Made);
  EXPECT_TRUE(scope.Controller()->IsActive());
  EXPECT_EQ(nullptr, engine->HoveredObject()) << "the drag took over the mouse";
  EXPECT_EQ(Text(TPoint(4, 0)), Text(scope.Drag->Deltas.at(0)));
  engine->MouseUp(mbLeft, TShiftState(), 14, 10);
  EXPECT_EQ("A down, A enter, drag start, A leave, drag done, A up", Joined(scope.Log())) << "a drag makes no click";
  EXPECT_FALSE(scope.Controller()->IsActive());

  // A refused drag is not tried again in the same press.
  scope.Prepare = [](TTestDrag* d) { d->Accept = false; };
  engine->MouseDown(mbLeft, TShiftState{ssLeft}, 10, 10);
  engine->MouseMove(TShiftState{ssLeft}, 20, 10);
  engine->MouseMove(TShiftState{ssLeft}, 30, 10);
  EXPECT_EQ(2, scope.Made);
  EXPECT_FALSE(scope.Controller()->IsActive());
  engine->MouseUp(mbLeft, TShiftState(), 30, 10);

  // Another button held with the left one starts nothing; neither does a press on an object
  // without a drag object.
  scope.Prepare = nullptr;
  engine->MouseDown(mbLeft, TShiftState{ssLeft}, 10, 10);
  engine->MouseMove(TShiftState{ssLeft, ssRight}, 30, 10);
  engine->MouseUp(mbLeft, TShiftState(), 30, 10);
  engine->MouseDown(mbLeft, TShiftState{ssLeft}, 10, 60);
  engine->MouseMove(TShiftState{ssLeft}, 10, 30);
  engine->MouseUp(mbLeft, TShiftState(), 10, 30);
  EXPECT_EQ(2, scope.Made);
}

TEST(CompoundControlDrag, EscapeCancelsAndClampedObjectsDoNotDrift)
{
  TDragScope scope;
  TTestEngine* engine = scope.Engine;
  scope.Prepare = [](TTestDrag* d) { d->ClampAfterFirst = true; };
  engine->MouseDown(mbLeft, TShiftState{ssLeft}, 10, 10);
  engine->MouseMove(TShiftState{ssLeft}, 14, 10);
  engine->MouseMove(TShiftState{ssLeft}, 30, 10);
  engine->MouseMove(TShiftState{ssLeft}, 31, 10);
  ASSERT_EQ(3u, scope.Drag->Deltas.size());
  EXPECT_EQ(16, scope.Drag->Deltas[1].X);
  EXPECT_EQ(17, scope.Drag->Deltas[2].X) << "measured from where the object really is";

  // The cursor follows the drag; Escape cancels and the key still reaches the engine.
  scope.Drag->UpdateCursor(crDrag);
  EXPECT_EQ(crDrag, engine->GetCursor(TPoint(31, 10)));
  engine->BeginLongOperation();
  EXPECT_EQ(crHourGlass, engine->GetCursor(TPoint(31, 10))) << "even while dragging";
  engine->EndLongOperation();
  int32_t keys = 0;
  engine->OnKey = [&](uint16_t) { ++keys; };
  uint16_t key = VK_ESCAPE;
  engine->KeyDown(key, TShiftState());
  EXPECT_EQ(1, keys);
  EXPECT_FALSE(scope.Controller()->IsActive());
  EXPECT_EQ(crDefault, scope.Controller()->Cursor());
  scope.Log().clear();
  engine->MouseUp(mbLeft, TShiftState(), 31, 10);
  EXPECT_EQ("A up", Joined(scope.Log())) << "the release after a cancel does nothing more";

  // Cancel mode (another window took the mouse) cancels too.
  engine->MouseDown(mbLeft, TShiftState{ssLeft}, 10, 10);
  engine->MouseMove(TShiftState{ssLeft}, 20, 10);
  ASSERT_TRUE(scope.Controller()->IsActive());
  TMessage cancelMode{};
  cancelMode.Msg = CM_CANCELMODE;
  engine->CMCancelMode(cancelMode);
  EXPECT_FALSE(scope.Controller()->IsActive());
  engine->MouseUp(mbLeft, TShiftState(), 20, 10);

  // An end reported by the drop side without a drop is a cancel, for the drag and the event.
  bool cancelled = false;
  engine->OnDropSourceFinish = [&](TObject*, bool ACancelled, TShiftState) { cancelled = ACancelled; };
  engine->MouseDown(mbLeft, TShiftState{ssLeft}, 10, 10);
  engine->MouseMove(TShiftState{ssLeft}, 20, 10);
  scope.Log().clear();
  scope.Controller()->DropSourceEnd(TVYRDropSourceActions(), TShiftState());
  EXPECT_TRUE(cancelled);
  EXPECT_EQ("drag cancelled", Joined(scope.Log()));
  engine->MouseUp(mbLeft, TShiftState(), 20, 10);
}

TEST(CompoundControlDrag, AutoScrollTimer)
{
  TDragScope scope;
  TTestEngine* engine = scope.Engine;
  engine->MouseDown(mbLeft, TShiftState{ssLeft}, 10, 10);
  engine->MouseMove(TShiftState{ssLeft}, 20, 10);
  TTestDrag* drag = scope.Drag;
  ASSERT_NE(nullptr, drag);
  drag->UpdateAutoScrollDirection(1); // no timer yet: nothing
  drag->CreateAutoScrollTimer();
  TVYRTimer* timer = scope.Controller()->AutoScrollTimer();
  ASSERT_NE(nullptr, timer);
  EXPECT_EQ(300u, timer->Interval());
  EXPECT_FALSE(timer->Enabled());

  const TRect area(0, 10, 100, 90);
  const struct
  {
    TPoint P;
    NativeInt Direction;
  } cases[] = {{{5, 9}, 1}, {{5, 10}, 0}, {{5, 90}, 0}, {{5, 91}, -1}};
  for (const auto& c : cases)
  {
    drag->UpdateAutoScrollDirection(c.P, area);
    EXPECT_EQ(c.Direction, timer->Tag()) << Text(c.P);
    EXPECT_EQ(c.Direction != 0, timer->Enabled()) << Text(c.P);
  }

  // Each tick scrolls by the wheel; the end of the drag frees the timer.
  const DWORD enabled = GetTickCount();
  drag->UpdateAutoScrollDirection(-1);
  ASSERT_TRUE(PumpUntil([&] { return engine->Wheels >= 1; }, 5000));
  EXPECT_GE(GetTickCount() - enabled, 270u) << "the first step after the interval";
  ASSERT_TRUE(PumpUntil([&] { return engine->Wheels >= 2; }, 5000));
  engine->MouseUp(mbLeft, TShiftState(), 20, 10);
  EXPECT_EQ(nullptr, scope.Controller()->AutoScrollTimer());
}

TEST(CompoundControlDrag, PreviewFollowsTheMouseUntilTheEnd)
{
  TDragScope scope;
  TTestEngine* engine = scope.Engine;
  scope.Prepare = [](TTestDrag* d) {
    d->WithPreview = true;
    d->RaiseOnFinish = true;
  };
  engine->MouseDown(mbLeft, TShiftState{ssLeft}, 10, 10);
  engine->MouseMove(TShiftState{ssLeft}, 20, 10);
  ASSERT_NE(nullptr, scope.Controller()->DragImageList());
  POINT at{}, hotspot{};
  HIMAGELIST image = ImageList_GetDragImage(&at, &hotspot);
  EXPECT_NE(nullptr, image);
  const TPoint cursor = MouseCursorPos();
  EXPECT_EQ(Text(cursor), Text(TPoint(at.x, at.y))) << "at the mouse cursor";
  int32_t width = 0, height = 0;
  ImageList_GetIconSize(image, &width, &height);
  EXPECT_EQ(20, width);
  EXPECT_EQ(10, height);

  // A drag object that raises at the end still takes its preview and cursor with it.
  ExpectRaises<Exception>([&] { engine->MouseUp(mbLeft, TShiftState(), 20, 10); }, L"finish");
  EXPECT_EQ(nullptr, ImageList_GetDragImage(nullptr, nullptr));
  EXPECT_EQ(nullptr, scope.Controller()->DragImageList());
  EXPECT_EQ(nullptr, scope.Controller()->DragObject());
  EXPECT_EQ(crDefault, scope.Controller()->Cursor());
  EXPECT_FALSE(engine->MouseCapture());
}

TEST(CompoundControlDrag, PreviewOfAViewInfo)
{
  TDragScope scope;
  TTestEngine* engine = scope.Engine;
  TTestObject* b = scope.Child("B");
  b->Fill = clLime;
  TVYRBitmap* preview = nullptr;
  scope.Prepare = [&](TTestDrag* d) { d->PreviewOf = b; };
  engine->MouseDown(mbLeft, TShiftState{ssLeft}, 10, 10);
  engine->MouseMove(TShiftState{ssLeft}, 20, 10);
  ASSERT_NE(nullptr, scope.Drag);
  preview = scope.Drag->Preview();
  ASSERT_NE(nullptr, preview);
  EXPECT_EQ(100, preview->Width());
  EXPECT_EQ(50, preview->Height());
  // B lies at (0, 50) in the host; in the preview at (0, 0).
  EXPECT_EQ(clLime, preview->Canvas()->Pixels(0, 0));
  EXPECT_EQ(clLime, preview->Canvas()->Pixels(99, 49));
  EXPECT_NE(nullptr, scope.Controller()->DragImageList());
  engine->MouseUp(mbLeft, TShiftState(), 20, 10);
}

namespace
{
// The starter of an OLE drag: where its start and end ran.
class TStarter : public TInterfacedObject, public IVYRDropSourceOperation
{
  VYR_CLASS(TStarter, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDropSourceOperation)
  VYR_INTERFACES_END
public:
  void STDMETHODCALLTYPE DropSourceBegin() override { Log.push_back(IsMainThread() ? "begin on main" : "begin elsewhere"); }
  void STDMETHODCALLTYPE DropSourceDrop(bool&) override {}
  void STDMETHODCALLTYPE DropSourceEnd(const TVYRDropSourceActions&, const TShiftState&) override
  {
    Log.push_back(IsMainThread() ? "end on main" : "end elsewhere");
  }
  TLog Log;
};
VYR_IMPLEMENT_CLASS(TStarter, TInterfacedObject)

struct TWineScope
{
  explicit TWineScope(bool AValue) : FValue(AValue) { vyOSSetWineOverride(&FValue); }
  ~TWineScope() { vyOSSetWineOverride(nullptr); }
  bool FValue;
};
} // namespace

// A drag object hands its drag to OLE: the starter hears of the begin and the end on the main
// thread, whichever thread runs the drag loop, and the internal drag ends with it.
TEST(CompoundControlDrag, HandsOverToOle)
{
  for (bool wine : {true, false})
  {
    SCOPED_TRACE(wine ? "Wine" : "own thread");
    TWineScope wineScope(wine);
    TDragScope scope;
    TTestEngine* engine = scope.Engine;
    TComPtr<TStarter> starter(New<TStarter>());
    bool finished = false, cancelled = false;
    engine->OnDropSourceData = [](TObject*, TVYRDropSource* ASource) {
      ASource->DataProviders()->Add(New<TVYRDragDropDataProviderText>(L"row"));
    };
    engine->OnDropSourceFinish = [&](TObject*, bool ACancelled, TShiftState) {
      finished = true;
      cancelled = ACancelled;
    };
    scope.Prepare = [&](TTestDrag* d) {
      d->OnMove = [&](TTestDrag* ADrag) {
        ADrag->OnMove = nullptr;
        ADrag->StartDropSource(TVYRDropSourceActions{dsaCopy, dsaMove}, starter.Get(), nullptr);
      };
    };
    // Nothing takes the drop: the button goes up over the empty desktop corner.
    TDragScript script(POINT{2, 2}, {TDragScript::Release()});
    engine->MouseDown(mbLeft, TShiftState{ssLeft}, 10, 10);
    engine->MouseMove(TShiftState{ssLeft}, 20, 10);
    ASSERT_TRUE(PumpUntil([&] { return finished; }, 20000));
    EXPECT_EQ("begin on main, end on main", Joined(starter->Log));
    EXPECT_TRUE(cancelled) << "nothing was dropped";
    EXPECT_FALSE(scope.Controller()->IsActive());
    EXPECT_FALSE(scope.Controller()->IsDropSourceOperation());
    EXPECT_EQ(nullptr, scope.Controller()->DropSource());
    engine->MouseUp(mbLeft, TShiftState(), 20, 10);
    EXPECT_TRUE(PumpUntil([] { return !DropSourceIsActive() && LiveObjects(L"TVYRDropSourceWin32") == 0; }, 10000));
  }
}

// ---------------------------------------------------------------------------------------------
// Hints

namespace
{
bool HintShown(TVYRHintController* AController)
{
  TVYRHintWindow* window = AController->HintWindow();
  return window && window->HandleAllocated() && IsWindowVisible(window->Handle());
}

class TProbeHintController : public TVYRCompoundControlHintController
{
  VYR_CLASS(TProbeHintController, TVYRCompoundControlHintController)
public:
  using TVYRCompoundControlHintController::TVYRCompoundControlHintController;
  using TVYRCompoundControlHintController::CreateHintWindow;
  using TVYRCompoundControlHintController::GetOwnerControl;
};
VYR_IMPLEMENT_CLASS(TProbeHintController, TVYRCompoundControlHintController)
} // namespace

TEST(CompoundControlHints, ShowForRestingMovesOnly)
{
  TDragScope scope;
  TTestEngine* engine = scope.Engine;
  // (A style change refreshes the engine fully: its children are made anew.)
  engine->StyleHint()->ColorContent1()->SetAsColor(clYellow);
  scope.Child("A")->Hint = L"Hint of A";
  scope.Child("B")->Hint = L"Hint of B";
  scope.Host->Font()->SetName(L"Tahoma");
  scope.Host->Font()->SetSize(13);
  SetForegroundWindow(scope.Form->Handle());
  ASSERT_TRUE(PumpUntil([&] { return scope.Form->Active(); }, 2000));
  TVYRHintController* hints = engine->HintController();

  // A resting move shows the object's hint after its delay, in a window with the engine's
  // hint style.
  engine->MouseMove(TShiftState(), 10, 10);
  EXPECT_FALSE(HintShown(hints));
  ASSERT_TRUE(PumpUntil([&] { return HintShown(hints); }, 3000));
  EXPECT_EQ(scope.Child("A"), hints->HintObject());
  EXPECT_EQ(L"Hint of A", hints->HintData().Text);
  EXPECT_EQ(clYellow, hints->HintWindow()->Style()->ColorContent1()->AsColor());

  // The window is made with the engine's font.
  {
    TFreeGuard<TProbeHintController> probe(New<TProbeHintController>(engine));
    TFreeGuard<TVYRHintWindow> window(probe->CreateHintWindow());
    EXPECT_EQ(L"Tahoma", window->Font()->Name());
    EXPECT_EQ(13, window->Font()->Size());
    EXPECT_EQ(clYellow, window->Style()->ColorContent1()->AsColor());
    EXPECT_EQ(scope.Host, probe->GetOwnerControl());
  }

  // A press cancels it, and so does the mouse leaving.
  engine->MouseDown(mbLeft, TShiftState{ssLeft}, 10, 10);
  EXPECT_FALSE(HintShown(hints));
  EXPECT_EQ(nullptr, hints->HintObject());
  engine->MouseUp(mbLeft, TShiftState(), 10, 10);
  engine->MouseMove(TShiftState(), 10, 60);
  ASSERT_TRUE(PumpUntil([&] { return HintShown(hints); }, 3000));
  engine->MouseLeave();
  EXPECT_FALSE(HintShown(hints));
  EXPECT_EQ(nullptr, hints->HintObject());

  // Moves of a drag show none.
  engine->MouseDown(mbLeft, TShiftState{ssLeft}, 10, 10);
  engine->MouseMove(TShiftState{ssLeft}, 20, 10);
  ASSERT_TRUE(scope.Controller()->IsActive());
  ReleaseCapture(); // as if the capture were lost: the drag alone must keep hints away
  engine->MouseMove(TShiftState{ssLeft}, 25, 10);
  PumpFor(200);
  EXPECT_FALSE(HintShown(hints));
  EXPECT_EQ(nullptr, hints->HintObject());
  engine->MouseUp(mbLeft, TShiftState(), 25, 10);
}

// ---------------------------------------------------------------------------------------------
// The scroll container and its bars

namespace
{
// A content of a given size (or one that follows the client area) that records its layouts.
class TScrollContent : public TVYRCompoundControlScrollContainerViewInfo
{
  VYR_CLASS(TScrollContent, TVYRCompoundControlScrollContainerViewInfo)
public:
  using TVYRCompoundControlScrollContainerViewInfo::TVYRCompoundControlScrollContainerViewInfo;
  TSize Content{100, 1000};
  std::function<TSize(const TRect& AClient)> Follow;
  int32_t Layouts = 0;
  std::vector<ULONGLONG> Scrolls; // tick of every offset move
  // When set, the content is rows of RowHeight px and a hit names the row under the point.
  std::vector<TObject*> Rows;
  static constexpr int32_t RowHeight = 20;

protected:
  void DoCalculateHitTest(TVYRHitTestInfo* AHitTest) override
  {
    TVYRCompoundControlScrollContainerViewInfo::DoCalculateHitTest(AHitTest);
    const TPoint p = AHitTest->HitPoint();
    if (Rows.empty() || p.Y < FClientBounds.Top || p.Y >= FClientBounds.Bottom)
      return;
    const size_t row = static_cast<size_t>((p.Y - FClientBounds.Top + ViewportY()) / RowHeight);
    if (row < Rows.size())
      AHitTest->SetHitObject(Rows[row]);
  }
  void CalculateContentLayout() override
  {
    ++Layouts;
    FContentSize = Follow ? Follow(FClientBounds) : Content;
  }
  void ContentScrolled(int32_t ADeltaX, int32_t ADeltaY) override
  {
    Scrolls.push_back(GetTickCount64());
    TVYRCompoundControlScrollContainerViewInfo::ContentScrolled(ADeltaX, ADeltaY);
  }
};
VYR_IMPLEMENT_CLASS(TScrollContent, TVYRCompoundControlScrollContainerViewInfo)

class TScrollEngine : public TVYRCompoundControlSubClass
{
  VYR_CLASS(TScrollEngine, TVYRCompoundControlSubClass)
public:
  using TVYRCompoundControlSubClass::TVYRCompoundControlSubClass;
  TScrollContent* Content() const { return static_cast<TScrollContent*>(ViewInfo()); }
  void ScrollHorizontally(TScrollCode ACode) override { Content()->ScrollHorizontally(ACode); }
  void ScrollVertically(TScrollCode ACode) override { Content()->ScrollVertically(ACode); }

protected:
  TVYRCompoundControlCustomViewInfo* CreateViewInfo() override { return New<TScrollContent>(this); }
  void ProcessMouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift) override
  {
    Content()->ScrollByMouseWheel(ADirection, AShift);
  }
};
VYR_IMPLEMENT_CLASS(TScrollEngine, TVYRCompoundControlSubClass)

// A shown form with a host of 200 x 300 and a scroll engine over it.
struct TScrollScope
{
  TForm* Form = New<TForm>(nullptr, 0);
  TTestHost* Host;
  TScrollEngine* Engine;

  explicit TScrollScope(const TSize& AContent = TSize(100, 1000))
  {
    Form->SetBounds(100, 100, 400, 400);
    Host = New<TTestHost>(Form);
    Host->SetBounds(10, 10, 200, 300);
    Host->SetParent(Form);
    Engine = New<TScrollEngine>(Host);
    Host->Engine = Engine;
    Content()->Content = AContent;
    Engine->SetBounds(TRect(0, 0, 200, 300));
    Form->Show();
    Application->ProcessMessages();
  }
  ~TScrollScope()
  {
    ReleaseCapture();
    Form->Free();
  }
  TScrollScope(const TScrollScope&) = delete;
  TScrollScope& operator=(const TScrollScope&) = delete;

  TScrollContent* Content() const { return Engine->Content(); }
  TVYRCompoundControlScrollBarViewInfo* Vert() const { return Content()->ScrollBarVert(); }
  void Relayout(const TSize& AContent)
  {
    Content()->Content = AContent;
    Engine->Changed(ccnLayout);
  }
};

TPoint Center(const TRect& R)
{
  return TPoint((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2);
}
} // namespace

TEST(CompoundScrollContainer, BarsFollowTheContent)
{
  TScrollScope scope;
  TScrollContent* content = scope.Content();
  using TInfo = TVYRCompoundControlScrollContainerViewInfo::TVYRScrollInfo;
  static_assert(sizeof(TInfo) == 20, "five integers");

  // 1000 in 300: a bar, and the offset stops at content minus client.
  TInfo info;
  EXPECT_TRUE(content->GetScrollInfo(sbVertical, info));
  EXPECT_EQ(999, info.Max);
  EXPECT_EQ(300, info.Page);
  EXPECT_EQ(5, info.LineSize);
  EXPECT_TRUE(scope.Vert()->Visible());
  EXPECT_EQ(2, content->GetVisibleScrollBars());
  EXPECT_GT(scope.Vert()->MeasureSize(), 0);
  EXPECT_EQ(200 - scope.Vert()->MeasureSize(), content->ClientBounds().Width());
  content->SetViewportY(2000);
  EXPECT_EQ(700, content->ViewportY());
  content->SetViewportY(-5);
  EXPECT_EQ(0, content->ViewportY());

  // Exactly as high as the client: no bar, no offset.
  content->SetViewportY(100);
  scope.Relayout(TSize(100, 300));
  EXPECT_FALSE(scope.Vert()->Visible());
  EXPECT_EQ(0, content->GetVisibleScrollBars());
  EXPECT_EQ(0, content->ViewportY());
  EXPECT_EQ(Text(TRect(0, 0, 200, 300)), Text(content->ClientBounds()));
  content->SetViewportY(50);
  EXPECT_EQ(0, content->ViewportY());

  // One pixel more: the container would scroll, the bar stays hidden.
  scope.Relayout(TSize(100, 301));
  EXPECT_TRUE(content->GetScrollInfo(sbVertical, info));
  EXPECT_FALSE(scope.Vert()->Visible());

  // A bar that appears costs one more layout pass; one that stays costs none.
  content->Layouts = 0;
  scope.Relayout(TSize(100, 1000));
  EXPECT_TRUE(scope.Vert()->Visible());
  EXPECT_EQ(2, content->Layouts);
  content->Layouts = 0;
  scope.Relayout(TSize(100, 1200));
  EXPECT_EQ(1, content->Layouts);
  // Both bars: the corner between them is the size grip.
  EXPECT_TRUE(content->SizeGripArea().Width() == 0 || content->SizeGripArea().Height() == 0);
  scope.Relayout(TSize(1000, 1000));
  EXPECT_EQ(3, content->GetVisibleScrollBars());
  EXPECT_EQ(scope.Vert()->MeasureSize(), content->SizeGripArea().Width());
  EXPECT_EQ(content->ScrollBarHorz()->MeasureSize(), content->SizeGripArea().Height());
}

TEST(CompoundScrollContainer, CodesWheelAndTheEndOfAScroll)
{
  TScrollScope scope(TSize(1000, 1000));
  TScrollContent* content = scope.Content();
  struct TStep
  {
    TScrollCode Code;
    int32_t Expected;
  };
  // scEndScroll, which every system bar sends at the end of a scroll, and the thumb codes,
  // which bring no position here, leave the offset alone.
  const TStep steps[] = {{scPageDown, content->ClientBounds().Height()}, {scLineDown, content->ClientBounds().Height() + 5},
      {scEndScroll, content->ClientBounds().Height() + 5}, {scTrack, content->ClientBounds().Height() + 5},
      {scPosition, content->ClientBounds().Height() + 5}, {scLineUp, content->ClientBounds().Height()},
      {scBottom, 1000 - content->ClientBounds().Height()}, {scPageUp, 1000 - 2 * content->ClientBounds().Height()},
      {scTop, 0}};
  for (const TStep& step : steps)
  {
    scope.Engine->ScrollVertically(step.Code);
    EXPECT_EQ(step.Expected, content->ViewportY()) << "code " << step.Code;
  }

  // The wheel: one line of 5 px a notch, four with Ctrl, sideways with Shift.
  ASSERT_EQ(1, TVYRMouseWheel::ScrollLines);
  ASSERT_EQ(4, TVYRMouseWheel::ScrollLinesCtrl);
  scope.Engine->MouseWheel(mwdDown, TShiftState());
  EXPECT_EQ(5, content->ViewportY());
  scope.Engine->MouseWheel(mwdDown, TShiftState{ssCtrl});
  EXPECT_EQ(25, content->ViewportY());
  scope.Engine->MouseWheel(mwdUp, TShiftState());
  EXPECT_EQ(20, content->ViewportY());
  scope.Engine->MouseWheel(mwdDown, TShiftState{ssShift});
  EXPECT_EQ(5, content->ViewportX());
  EXPECT_EQ(20, content->ViewportY());
}

TEST(CompoundScrollContainer, BarsThatAlternateSettleShown)
{
  TScrollScope scope(TSize(100, 100));
  TScrollContent* content = scope.Content();
  // Taller than the client at the full width, shorter once the bar takes its room: every
  // layout would show the bar and the next would hide it.
  content->Follow = [](const TRect& AClient) { return TSize(100, AClient.Width() >= 200 ? 400 : 250); };
  content->Layouts = 0;
  scope.Engine->Changed(ccnLayout);
  EXPECT_LE(content->Layouts, 3);
  EXPECT_TRUE(scope.Vert()->Visible());
  // And it stays so on the next layout.
  content->Layouts = 0;
  scope.Engine->Changed(ccnLayout);
  EXPECT_LE(content->Layouts, 3);
  EXPECT_TRUE(scope.Vert()->Visible());
}

TEST(CompoundScrollBar, ThumbDragComesBackBeyondItsZone)
{
  TScrollScope scope;
  TScrollContent* content = scope.Content();
  TVYRCompoundControlScrollBarViewInfo* bar = scope.Vert();
  TVYRCompoundControlScrollBarThumbnailViewInfo* thumb = bar->ThumbnailViewInfo();
  ASSERT_NE(nullptr, thumb);
  const TRect start = thumb->Bounds();
  const TPoint grip = Center(start);
  scope.Engine->MouseDown(mbLeft, TShiftState{ssLeft}, grip.X, grip.Y);

  scope.Engine->MouseMove(TShiftState{ssLeft}, grip.X, grip.Y + 10);
  scope.Engine->MouseMove(TShiftState{ssLeft}, grip.X, grip.Y + 40);
  ASSERT_TRUE(scope.Engine->DragAndDropController()->IsActive());
  EXPECT_EQ(start.Top + 40, thumb->Bounds().Top) << "the thumb follows the mouse exactly";
  const int32_t dragged = content->ViewportY();
  EXPECT_GT(dragged, 0);
  const TRect track = bar->TrackArea();
  EXPECT_EQ(MulDiv(700, 40, track.Height()), dragged);

  // 121 px right of the bar: thumb and content go back; coming closer resumes.
  scope.Engine->MouseMove(TShiftState{ssLeft}, bar->Bounds().Right + 121, grip.Y + 40);
  EXPECT_EQ(0, content->ViewportY());
  EXPECT_EQ(Text(start), Text(thumb->Bounds()));
  scope.Engine->MouseMove(TShiftState{ssLeft}, bar->Bounds().Right + 119, grip.Y + 40);
  EXPECT_EQ(dragged, content->ViewportY());

  // Dragged past the end (within the zone), the thumb stops at the end of its track.
  ASSERT_LT(grip.Y + 300, bar->Bounds().Bottom + 120);
  scope.Engine->MouseMove(TShiftState{ssLeft}, grip.X, grip.Y + 300);
  EXPECT_EQ(700, content->ViewportY());
  EXPECT_EQ(track.Bottom - bar->ThumbContentOffsets().Top, thumb->Bounds().Top);
  scope.Engine->MouseUp(mbLeft, TShiftState(), grip.X, grip.Y + 300);
  EXPECT_FALSE(scope.Engine->DragAndDropController()->IsActive());
  EXPECT_EQ(700, content->ViewportY());

  // A middle press on the track centres the thumb under the mouse in one step.
  const TPoint middle(grip.X, bar->Bounds().Top + bar->Bounds().Height() / 2);
  scope.Engine->MouseDown(mbMiddle, TShiftState{ssMiddle}, middle.X, middle.Y);
  scope.Engine->MouseUp(mbMiddle, TShiftState(), middle.X, middle.Y);
  EXPECT_LE(std::abs(Center(thumb->Bounds()).Y - middle.Y), 1);
  EXPECT_GT(content->ViewportY(), 0);
  EXPECT_LT(content->ViewportY(), 700);

  // A right click on a bar opens no menu.
  bool handled = false;
  scope.Engine->ContextPopup(middle, handled);
  EXPECT_TRUE(handled);
}

TEST(CompoundScrollBar, HeldTrackPressPagesEverySixtyMillisecondsUpToTheMouse)
{
  TScrollScope scope(TSize(100, 10000));
  TScrollContent* content = scope.Content();
  TVYRCompoundControlScrollBarViewInfo* bar = scope.Vert();
  TVYRCompoundControlScrollBarThumbnailViewInfo* thumb = bar->ThumbnailViewInfo();
  // Halfway down the track, far below the thumb and far from the end: paging that went on past
  // the mouse would end at the last offset.
  const TRect track = bar->TrackArea();
  const TPoint target(Center(bar->Bounds()).X, track.Top + track.Height() / 2);
  const int32_t lastOffset = 10000 - content->ClientBounds().Height();
  ASSERT_GT(target.Y, thumb->Bounds().Bottom + 6 * bar->PageLength()) << "room for several steps";
  const TPoint screen = scope.Host->ClientToScreen(target);
  SetCursorPos(screen.X, screen.Y);
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  ASSERT_EQ(1u, SendInput(1, &input, sizeof(input)));
  TLeaveGuard release([&] {
    input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof(input));
    PumpFor(50);
  });
  ASSERT_TRUE(PumpUntil([] { return GetKeyState(VK_LBUTTON) < 0; }, 3000));
  content->Scrolls.clear();
  scope.Engine->MouseDown(mbLeft, TShiftState{ssLeft}, target.X, target.Y);
  ASSERT_NE(nullptr, bar->RepeatTimer());
  ASSERT_EQ(1u, content->Scrolls.size()) << "the first page at once";

  // It pages until the thumb has reached the mouse, then stands still there, short of the end.
  ASSERT_TRUE(PumpUntil([&] { return thumb->Bounds().Top <= target.Y && target.Y < thumb->Bounds().Bottom; }, 10000));
  const size_t steps = content->Scrolls.size();
  PumpFor(400);
  EXPECT_EQ(steps, content->Scrolls.size()) << "no step after the thumb reached the mouse";
  EXPECT_TRUE(thumb->Bounds().Top <= target.Y && target.Y < thumb->Bounds().Bottom)
      << "the thumb stays under the mouse: " << thumb->Bounds().Top << ".." << thumb->Bounds().Bottom << " for " << target.Y;
  EXPECT_LT(content->ViewportY(), lastOffset * 3 / 4) << "paged past the mouse towards the end";
  EXPECT_GT(content->ViewportY(), lastOffset / 4);
  ASSERT_GE(steps, 5u);
  // The first step ran through the timer's handler, which set the short interval: the steps
  // repeat every 60 ms from the press on. A timer never fires early, but after a late one the
  // system may deliver the next sooner to keep its schedule, so on a loaded machine only the
  // time since the press bounds each step from below, and the middle gap the pace.
  std::vector<uint32_t> gaps;
  for (size_t i = 1; i < steps; ++i)
  {
    EXPECT_GE(content->Scrolls[i] - content->Scrolls[0], 40u * i) << "step " << i;
    gaps.push_back(static_cast<uint32_t>(content->Scrolls[i] - content->Scrolls[i - 1]));
  }
  // A late step on a loaded machine moves a total, not the median; a repeat slower than 100 ms
  // moves the median past the bound.
  EXPECT_LE(Median(gaps), 100u) << "a step every 60 ms, not every " << Median(gaps) << " ms";
  scope.Engine->MouseUp(mbLeft, TShiftState(), target.X, target.Y);
  EXPECT_EQ(nullptr, bar->RepeatTimer());
}

TEST(CompoundScrollContainer, ContentMovedUnderAStillMouseIsHitWhereTheMouseIs)
{
  TScrollScope scope;
  TScrollContent* content = scope.Content();
  TLog log;
  std::vector<TTestObject*> rows;
  TLeaveGuard freeRows([&] {
    content->Rows.clear();
    for (TTestObject* row : rows)
      row->Free();
  });
  for (int32_t i = 0; i < 50; ++i)
  {
    rows.push_back(New<TTestObject>(scope.Engine, "row " + std::to_string(i), &log, TRect()));
    content->Rows.push_back(rows.back());
  }
  const int32_t top = content->ClientBounds().Top;
  auto rowAt = [&](const TPoint& P) { return rows[(P.Y - top + content->ViewportY()) / TScrollContent::RowHeight]; };

  // The mouse rests over row 2.
  const TPoint at(50, top + 45);
  const TPoint screen = scope.Host->ClientToScreen(at);
  SetCursorPos(screen.X, screen.Y);
  scope.Host->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(at.X, at.Y));
  ASSERT_TRUE(scope.Host->MouseInControl());
  scope.Engine->MouseMove(TShiftState(), at.X, at.Y);
  ASSERT_EQ(rows[2], scope.Engine->HoveredObject());

  // The wheel moves the next row under it, which becomes the hovered one.
  scope.Engine->MouseWheel(mwdDown, TShiftState{ssCtrl});
  ASSERT_EQ(20, content->ViewportY());
  EXPECT_EQ(rows[3], scope.Engine->HoveredObject());
  EXPECT_EQ(rows[3], scope.Engine->HitTest()->HitObject());
  // A page from the keyboard or a bar: the hit test names the row now under the mouse.
  scope.Engine->ScrollVertically(scPageDown);
  ASSERT_GT(content->ViewportY(), 20);
  EXPECT_EQ(rowAt(at), scope.Engine->HitTest()->HitObject());
  EXPECT_EQ(at, scope.Engine->HitTest()->HitPoint());

  // Once the mouse has left, a scroll finds nothing under it...
  const TPoint away = scope.Host->ClientToScreen(TPoint(-40, 500));
  SetCursorPos(away.X, away.Y);
  ASSERT_TRUE(PumpUntil([&] { return !scope.Host->MouseInControl(); }, 3000));
  scope.Engine->ScrollVertically(scLineDown);
  EXPECT_EQ(nullptr, scope.Engine->HitTest()->HitObject());
  // ...unless the host holds the capture: then the cursor is asked wherever it is.
  SetCursorPos(screen.X, screen.Y);
  scope.Engine->SetMouseCapture(true);
  TLeaveGuard release([&] { scope.Engine->SetMouseCapture(false); });
  scope.Engine->ScrollVertically(scLineDown);
  EXPECT_EQ(rowAt(at), scope.Engine->HitTest()->HitObject());
  EXPECT_EQ(at, scope.Engine->HitTest()->HitPoint());
}

TEST(CompoundScrollBar, AHeldLineButtonStepsAtOnceThenAfterAPauseThenEverySixtyMilliseconds)
{
  TScrollScope scope(TSize(100, 100000));
  TScrollContent* content = scope.Content();
  TVYRCompoundControlScrollBarViewInfo* bar = scope.Vert();
  ASSERT_EQ(sbpLineDown, static_cast<TVYRCompoundControlScrollBarPartViewInfo*>(bar->Children(0))->Part());
  const TPoint down = Center(bar->Children(0)->Bounds());
  content->Scrolls.clear();
  scope.Engine->MouseDown(mbLeft, TShiftState{ssLeft}, down.X, down.Y);
  ASSERT_EQ(1u, content->Scrolls.size()) << "a line at once";
  ASSERT_TRUE(PumpUntil([&] { return content->Scrolls.size() >= 7; }, 10000));
  scope.Engine->MouseUp(mbLeft, TShiftState(), down.X, down.Y);
  const size_t steps = content->Scrolls.size();
  PumpFor(400);
  EXPECT_EQ(steps, content->Scrolls.size()) << "no step after the release";
  EXPECT_EQ(static_cast<int32_t>(5 * steps), content->ViewportY());

  // A timer never fires early: the pause holds the second step back by 400 ms at least, and the
  // later steps stand 60 ms apart (the middle gap, since a late step on a loaded machine may be
  // followed by an early one).
  EXPECT_GE(content->Scrolls[1] - content->Scrolls[0], 380u) << "the pause before the repeat";
  std::vector<uint32_t> gaps;
  for (size_t i = 2; i < steps; ++i)
  {
    EXPECT_GE(content->Scrolls[i] - content->Scrolls[0], 380u + 40u * (i - 1)) << "step " << i;
    gaps.push_back(static_cast<uint32_t>(content->Scrolls[i] - content->Scrolls[i - 1]));
  }
  EXPECT_LE(Median(gaps), 100u) << "a step every 60 ms, not every " << Median(gaps) << " ms";
}

TEST(CompoundScrollBar, ABarShorterThanItsButtonsKeepsTheDownButtonWholeAndHasNoTrack)
{
  TScrollScope scope;
  scope.Engine->SetBounds(TRect(0, 0, 200, 20));
  TVYRCompoundControlScrollBarViewInfo* bar = scope.Vert();
  ASSERT_TRUE(bar->Visible());
  const int32_t button = scope.Engine->StyleScrollBox()->GetButtonUpSize(sbVertical);
  const TRect bounds = bar->Bounds();
  ASSERT_LT(bounds.Height(), 2 * button);
  const TRect down = bar->Children(0)->Bounds();
  const TRect up = bar->Children(1)->Bounds();
  EXPECT_EQ(Text(TRect(bounds.Left, bounds.Bottom - button, bounds.Right, bounds.Bottom)), Text(down));
  EXPECT_EQ(Text(TRect(bounds.Left, bounds.Top, bounds.Right, bounds.Bottom - button)), Text(up));
  EXPECT_LE(bar->TrackArea().Height(), 0);
  EXPECT_EQ(0, bar->ThumbnailViewInfo()->Bounds().Height()) << "no thumb";
}

TEST(CompoundScrollBar, PartsFadeOnlyWithAnimationsOn)
{
  TScrollScope scope;
  TVYRCompoundControlScrollBarViewInfo* bar = scope.Vert();
  auto* button = static_cast<TVYRCompoundControlScrollBarPartViewInfo*>(bar->Children(1));
  ASSERT_EQ(sbpLineUp, button->Part());
  const bool saved = vyUIAnimations;
  TLeaveGuard restore([&] { vyUIAnimations = saved; });
  for (bool animations : {true, false})
  {
    vyUIAnimations = animations;
    const TPoint on = Center(button->Bounds());
    scope.Engine->MouseMove(TShiftState(), on.X, on.Y);
    EXPECT_EQ(absHover, button->State());
    scope.Engine->MouseMove(TShiftState(), 10, 10);
    EXPECT_EQ(absNormal, button->State());
    TVYRAnimation* animation = nullptr;
    EXPECT_EQ(animations, AnimationManager()->Find(static_cast<IVYRAnimateControl*>(button), animation)) << animations;
    AnimationManager()->RemoveOwner(static_cast<IUnknown*>(static_cast<IVYRAnimateControl*>(button)));
  }

  // A press on a line button scrolls one line at once.
  const TPoint down = Center(bar->Children(0)->Bounds());
  scope.Engine->MouseDown(mbLeft, TShiftState{ssLeft}, down.X, down.Y);
  EXPECT_EQ(absPressed, static_cast<TVYRCompoundControlScrollBarPartViewInfo*>(bar->Children(0))->State());
  scope.Engine->MouseUp(mbLeft, TShiftState(), down.X, down.Y);
  EXPECT_EQ(5, scope.Content()->ViewportY());
}
