// The windowed host of a compound engine: it makes its engine through a factory, gives it its
// client rectangle, paints it, forwards every input to it and answers what the engine asks of
// its host. The drawing and behaviour are all the engine's.
#pragma once
#include "Layer.UI.Controls.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.CompoundControl.SubClass.h"
#include "Vcl.Controls.h"

class VYR_API TVYRCompoundControl : public TVYRCustomControl,
                                    public IVYRCursorProvider,
                                    public IVYRCompoundControlSubClassContainer
{
  VYR_CLASS(TVYRCompoundControl, TVYRCustomControl)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRCursorProvider)
  VYR_INTERFACE(IVYRCompoundControlSubClassContainer)
  VYR_INTERFACES_END
  VYR_PUBLISHED(TVYRCompoundControl)
public:
  explicit TVYRCompoundControl(TComponent* AOwner);
  // Makes the engine (the factory is virtual: it reaches a descendant only now), then refreshes.
  void AfterConstruction() override;
  // Frees the engine first: an engine that refuses to go (inside a mouse action) raises here,
  // from the control's Free, and nothing of the control is gone yet.
  void BeforeDestruction() override;

  TVYRCompoundControlSubClass* SubClass() const { return FSubClass; }
  TVYRStyleHint* StyleHint() const { return FSubClass->StyleHint(); }
  void SetStyleHint(TVYRStyleHint* AValue) { FSubClass->SetStyleHint(AValue); }
  TVYRStyleScrollBox* StyleScrollBox() const { return FSubClass->StyleScrollBox(); }
  void SetStyleScrollBox(TVYRStyleScrollBox* AValue) { FSubClass->SetStyleScrollBox(AValue); }

  // The engine's events: the engine fires them with itself as Sender.
  TNotifyEvent OnCalculated() const { return FSubClass->OnCalculated; }
  void SetOnCalculated(const TNotifyEvent& AValue) { FSubClass->OnCalculated = AValue; }
  TNotifyEvent OnUpdateState() const { return FSubClass->OnUpdateState; }
  void SetOnUpdateState(const TNotifyEvent& AValue) { FSubClass->OnUpdateState = AValue; }
  TVYRCompoundControlGetCursorEvent OnGetCursor() const { return FSubClass->OnGetCursor; }
  void SetOnGetCursor(const TVYRCompoundControlGetCursorEvent& AValue) { FSubClass->OnGetCursor = AValue; }
  TVYRCompoundControlDropSourceStartEvent OnDropSourceStart() const { return FSubClass->OnDropSourceStart; }
  void SetOnDropSourceStart(const TVYRCompoundControlDropSourceStartEvent& AValue) { FSubClass->OnDropSourceStart = AValue; }
  TVYRCompoundControlDropSourceDataEvent OnDropSourceData() const { return FSubClass->OnDropSourceData; }
  void SetOnDropSourceData(const TVYRCompoundControlDropSourceDataEvent& AValue) { FSubClass->OnDropSourceData = AValue; }
  TVYRCompoundControlDropSourceFinishEvent OnDropSourceFinish() const { return FSubClass->OnDropSourceFinish; }
  void SetOnDropSourceFinish(const TVYRCompoundControlDropSourceFinishEvent& AValue) { FSubClass->OnDropSourceFinish = AValue; }

  // Forwards to the engine.
  void BeginUpdate() { FSubClass->BeginUpdate(); }
  void EndUpdate() { FSubClass->EndUpdate(); }
  bool IsUpdateLocked() const { return FSubClass->IsUpdateLocked(); }
  void BeginLongOperation() { FSubClass->BeginLongOperation(); }
  void EndLongOperation() { FSubClass->EndLongOperation(); }
  void UpdateHitTest() { FSubClass->UpdateHitTest(); }
  void UpdateHitTest(int32_t X, int32_t Y) { FSubClass->UpdateHitTest(X, Y); }
  void UpdateHitTest(const TPoint& P) { FSubClass->UpdateHitTest(P); }
  // The engine lays itself out again.
  virtual void LayoutChanged();

  // IVYRCursorProvider
  TCursor STDMETHODCALLTYPE GetCursor(const TPoint& P) override;
  // IVYRCompoundControlSubClassContainer (with IVYRControl, answered again for this interface)
  int32_t GetCurrentDpi() override { return TVYRCustomControl::GetCurrentDpi(); }
  bool STDMETHODCALLTYPE GetEnabled() override { return Enabled(); }
  void STDMETHODCALLTYPE InvalidateRect(const TRect& R) override { TVYRCustomControl::InvalidateRect(R); }
  void STDMETHODCALLTYPE Update() override { TVYRCustomControl::Update(); }
  TPoint STDMETHODCALLTYPE ClientToScreen(const TPoint& P) override;
  TPoint STDMETHODCALLTYPE ScreenToClient(const TPoint& P) override;
  bool STDMETHODCALLTYPE CanFocus() override { return TVYRCustomControl::CanFocus(); }
  TWinControl* STDMETHODCALLTYPE GetControl() override { return this; }
  // The window or a child window of it (an in-place editor) has the focus.
  bool STDMETHODCALLTYPE Focused() override;
  TFont* STDMETHODCALLTYPE GetFont() override { return Font(); }
  bool STDMETHODCALLTYPE GetMouseCapture() override { return MouseCapture(); }
  void STDMETHODCALLTYPE SetFocus() override { TVYRCustomControl::SetFocus(); }
  void STDMETHODCALLTYPE SetMouseCapture(bool AValue) override { TControl::SetMouseCapture(AValue); }
  void STDMETHODCALLTYPE UpdateCursor() override { TVYRCustomControl::UpdateCursor(); }
  // IVYRMouseTracking, IVYRLocalizableComponent
  void STDMETHODCALLTYPE MouseLeave() override;
  void STDMETHODCALLTYPE Localize(const String& ASection, const String& AName) override;

  void WndProc(TMessage& AMessage) override;

protected:
  // Each descendant makes its engine with itself as owner.
  virtual TVYRCompoundControlSubClass* CreateSubClass() = 0;
  // The factory above hides the class library's helper of that name, which superclasses a
  // system window class; descendants keep it within reach.
  using TVYRCustomControl::CreateSubClass;

  void BoundsChanged() override;
  bool CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight) override;
  void DoContextPopup(const TPoint& AMousePos, bool& AHandled) override;
  void DoFullRefresh() override;
  void DoGesture(const TGestureEventInfo& AEventInfo, bool& AHandled) override;
  void FocusChanged() override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void KeyPress(Char& AKey) override;
  void KeyUp(uint16_t& AKey, TShiftState AShift) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  bool MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos) override;
  void Paint() override;
  void ResourceChanged() override;
  void SetTargetDPI(int32_t AValue) override;

private:
  TVYRCompoundControlSubClass* FSubClass = nullptr;
};
