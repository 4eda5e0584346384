// The group box: a frame around child controls whose top line runs through the middle of a
// caption. The caption can carry a check mark that enables and disables the children or
// collapses the box to its caption line; its insight adapter keeps the search from revealing
// controls inside a collapsed box.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "System.Classes.Filer.h"
#include "VYR.Classes.Collections.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Container.h"
#include "VYR.UI.Controls.Buttons.h"
#include "VYR.UI.Insight.Registry.h"
#include "VYR.UI.Resources.h"
#include "Vcl.Controls.h"

enum TVYRGroupBoxCheckBoxAction { cbaNone, cbaToggleChildrenEnableState, cbaToggleMinimizeState };
VYR_ENUM_TYPEINFO(TVYRGroupBoxCheckBoxAction, cbaNone, cbaToggleChildrenEnableState, cbaToggleMinimizeState)

// The caption's look: the check box's textures with the group header's text colour.
class VYR_API TVYRGroupBoxCaptionStyle : public TVYRStyleCheckBox
{
  VYR_CLASS(TVYRGroupBoxCaptionStyle, TVYRStyleCheckBox)
public:
  using TVYRStyleCheckBox::TVYRStyleCheckBox;

protected:
  void InitializeResources() override;
};

class VYR_API TVYRCustomGroupBox : public TVYRContainer, public IVYRButtonOwner, public IVYRCursorProvider
{
  VYR_CLASS(TVYRCustomGroupBox, TVYRContainer)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRButtonOwner)
  VYR_INTERFACE(IVYRCursorProvider)
  VYR_INTERFACES_END
public:
  explicit TVYRCustomGroupBox(TComponent* AOwner);
  ~TVYRCustomGroupBox() override;
  void AfterConstruction() override;

  String Caption() const;
  void SetCaption(const String& AValue);
  TVYRStyleCheckBox* StyleCaption() const { return FStyleCaption; }
  void SetStyleCaption(TVYRStyleCheckBox* AValue) { FStyleCaption->Assign(AValue); }
  TVYRCheckBoxSubClass* CaptionPart() const { return FCaptionPart; }
  const TRect& CaptionRect() const { return FCaptionRect; }
  const TRect& CaptionContentRect() const { return FCaptionContentRect; }
  const TRect& FrameRect() const { return FFrameRect; }

  void AdjustClientRect(TRect& ARect) override;
  bool CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight) override;

  // IVYRButtonOwner (with IVYRControl and IVYRCurrentDpi, answered as the control base does)
  int32_t GetCurrentDpi() override { return TVYRContainer::GetCurrentDpi(); }
  bool STDMETHODCALLTYPE GetEnabled() override { return TVYRContainer::GetEnabled(); }
  void STDMETHODCALLTYPE InvalidateRect(const TRect& R) override { TVYRContainer::InvalidateRect(R); }
  void STDMETHODCALLTYPE Update() override { TVYRContainer::Update(); }
  TPoint STDMETHODCALLTYPE ClientToScreen(const TPoint& P) override { return TVYRContainer::ClientToScreen(P); }
  TPoint STDMETHODCALLTYPE ScreenToClient(const TPoint& P) override { return TVYRContainer::ScreenToClient(P); }
  TFont* STDMETHODCALLTYPE ButtonOwnerGetFont() override { return Font(); }
  TCustomImageList* STDMETHODCALLTYPE ButtonOwnerGetImages() override { return nullptr; }
  TVYRStyleButton* STDMETHODCALLTYPE ButtonOwnerGetStyle() override { return FStyleCaption; }
  void STDMETHODCALLTYPE FullRefresh() override { TVYRContainer::FullRefresh(); }
  // IVYRCursorProvider: the hand over the caption while its check mark shows.
  TCursor STDMETHODCALLTYPE GetCursor(const TPoint& P) override;
  // IVYRMouseTracking
  void STDMETHODCALLTYPE MouseLeave() override;

  VYR_PUBLISHED(TVYRCustomGroupBox)

protected:
  virtual void Calculate(const TRect& R);
  virtual void CalculateCaptionRect(const TRect& R);
  virtual void CalculateFrameRect(const TRect& R);
  virtual TVYRStyleCheckBox* CreateStyleCaption() = 0;
  virtual void DoCheckBoxClick() {}
  virtual void DrawCaption(TCanvas* ACanvas, const TRect& R);
  virtual void DrawContent(TCanvas* ACanvas, const TRect& R) {}
  // vyBorderOffsets at the control's DPI.
  TRect BorderOffsets();

  void BoundsChanged() override;
  TVYRPadding* CreatePadding() override;
  void FocusChanged() override;
  TRect GetContentOffset() override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void KeyUp(uint16_t& AKey, TShiftState AShift) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void Paint() override;
  void ResourceChanged() override;
  void SetTargetDPI(int32_t AValue) override;
  void WndProc(TMessage& AMessage) override;

  TVYRCheckBoxSubClass* FCaptionPart = nullptr;

private:
  void CheckBoxClickHandler(TObject* ASender);

  TVYRStyleCheckBox* FStyleCaption = nullptr;
  TRect FCaptionRect;
  TRect FCaptionContentRect;
  TRect FFrameRect;
};

class TVYRGroupBox;

// What the caption's check mark shows and does.
class VYR_API TVYRGroupBoxCheckBox : public TPersistent
{
  VYR_CLASS(TVYRGroupBoxCheckBox, TPersistent)
public:
  explicit TVYRGroupBoxCheckBox(TVYRGroupBox* AOwner) : FOwner(AOwner) {}
  void Assign(TPersistent* ASource) override;

  // A new action first enables the children and expands the box.
  TVYRGroupBoxCheckBoxAction Action() const { return FAction; }
  void SetAction(TVYRGroupBoxCheckBoxAction AValue);
  bool Checked() const;
  void SetChecked(bool AValue);
  bool Visible() const;
  void SetVisible(bool AValue);
  void Toggle() { SetChecked(!Checked()); }

  VYR_PUBLISHED(TVYRGroupBoxCheckBox)

protected:
  TPersistent* GetOwner() override;

private:
  TVYRGroupBox* FOwner;
  TVYRGroupBoxCheckBoxAction FAction = cbaNone;
};

class VYR_API TVYRGroupBox : public TVYRCustomGroupBox
{
  VYR_CLASS(TVYRGroupBox, TVYRCustomGroupBox)
public:
  explicit TVYRGroupBox(TComponent* AOwner);
  ~TVYRGroupBox() override;

  TVYRGroupBoxCheckBox* CheckBox() const { return FCheckBox; }
  void SetCheckBox(TVYRGroupBoxCheckBox* AValue) { FCheckBox->Assign(AValue); }
  bool Minimized() const { return FMinimized; }

  // While minimized the height is always the minimized height.
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  bool CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight) override;
  void AdjustClientRect(TRect& ARect) override;

  TNotifyEvent OnCheckBoxStateChanged;

  VYR_PUBLISHED(TVYRGroupBox)

protected:
  friend class TVYRGroupBoxCheckBox;
  TVYRStyleCheckBox* CreateStyleCaption() override;
  void DoCheckBoxClick() override;
  // Older forms' "CheckBoxMode" and "CheckBoxState": read, never written.
  void DefineProperties(TFiler* AFiler) override;
  void ApplyCheckBoxState();
  // Disables the enabled children and remembers them; enabling gives back exactly those.
  void DisableChildren();
  void EnableChildren();
  void SetMinimized(bool AValue);
  // The caption's bottom and the bottom border offset.
  int32_t GetMinimizeStateHeight();

private:
  TVYRGroupBoxCheckBox* FCheckBox = nullptr;
  bool FMinimized = false;
  int32_t FRestoreHeight = 0;
  TVYRListOf<TControl*>* FDisabledChildren = nullptr;
};

// The caption is a location level of the insight search; nothing inside a minimized box is
// revealed (the walk stops and highlights the box itself).
class VYR_API TVYRGroupBoxUIInsightAdapter : public TVYRUIInsightAdapterWinControl
{
  VYR_UI_INSIGHT_ADAPTER(TVYRGroupBoxUIInsightAdapter, TVYRUIInsightAdapterWinControl)
protected:
  bool MakeVisible(TObject* AObject) const override;
};

void VYR_UI_Controls_GroupBox_Initialization();
void VYR_UI_Controls_GroupBox_Finalization();
