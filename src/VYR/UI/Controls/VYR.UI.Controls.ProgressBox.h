// The progress box: an overlay for long operations that run on the user-interface thread. While
// one runs it disables the other controls of its parent and, once a delay has passed, covers the
// parent with a translucent layer with a small centred box: a title with the percentage, a text
// line, a progress bar and a Cancel button. The operation reports through Progress, which keeps
// the messages flowing and tells it whether the user cancelled.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "VYR.Timers.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Buttons.h"
#include "VYR.UI.Controls.ProgressBar.h"
#include "VYR.UI.Resources.h"
#include "Vcl.Controls.h"

#include <vector>

enum TVYRProgressBoxOption { pboAllowCancel };
VYR_ENUM_TYPEINFO(TVYRProgressBoxOption, pboAllowCancel)
using TVYRProgressBoxOptions = TSet<TVYRProgressBoxOption, 1>;

class VYR_API TVYRStyleProgressBox : public TVYRStyle
{
  VYR_CLASS(TVYRStyleProgressBox, TVYRStyle)
public:
  using TVYRStyle::TVYRStyle;
  TVYRResourceColor* ColorBorder1() { return GetColor(0); }
  TVYRResourceColor* ColorBorder2() { return GetColor(1); }
  TVYRResourceColor* ColorContent() { return GetColor(2); }
  TVYRResourceColor* ColorCover() { return GetColor(3); }
  TVYRResourceColor* ColorText() { return GetColor(4); }

  VYR_PUBLISHED(TVYRStyleProgressBox)

protected:
  void InitializeResources() override;
};

class VYR_API TVYRProgressBox : public TVYRCustomControl
{
  VYR_CLASS(TVYRProgressBox, TVYRCustomControl)
public:
  explicit TVYRProgressBox(TComponent* AOwner);
  ~TVYRProgressBox() override;
  void BeforeDestruction() override;

  uint32_t DelayShow() const { return FDelayShow; }
  void SetDelayShow(uint32_t AValue) { FDelayShow = AValue; }
  TVYRProgressBoxOptions Options() const { return FOptions; }
  void SetOptions(TVYRProgressBoxOptions AValue) { FOptions = AValue; }
  TVYRStyleProgressBox* Style() const { return FStyle; }
  void SetStyle(TVYRStyleProgressBox* AValue) { FStyle->Assign(AValue); }
  TVYRStyleButton* StyleButton() const { return FButtonCancel->Style(); }
  void SetStyleButton(TVYRStyleButton* AValue) { FButtonCancel->SetStyle(AValue); }
  TVYRStyleProgress* StyleProgress() const { return FProgressBar->Style(); }
  void SetStyleProgress(TVYRStyleProgress* AValue) { FProgressBar->SetStyle(AValue); }
  // 0 the details line, 1 the Cancel button's caption, 2 the suffix after the percentage, 3 the
  // title while no percentage is known.
  const String& Text(int32_t AIndex) const { return FTexts[AIndex]; }
  void SetText(int32_t AIndex, const String& AValue);
  String TextDetails() const { return FTexts[0]; }
  void SetTextDetails(const String& AValue) { SetText(0, AValue); }
  String TextButtonCancel() const { return FTexts[1]; }
  void SetTextButtonCancel(const String& AValue) { SetText(1, AValue); }
  String TextProgressSuffix() const { return FTexts[2]; }
  void SetTextProgressSuffix(const String& AValue) { SetText(2, AValue); }
  String TextWaitingModeTitle() const { return FTexts[3]; }
  void SetTextWaitingModeTitle(const String& AValue) { SetText(3, AValue); }
  using TVYRCustomControl::ResourceCollection;
  using TVYRCustomControl::SetResourceCollection;

  TVYRProgressBar* ProgressBar() const { return FProgressBar; }
  TVYRButton* ButtonCancel() const { return FButtonCancel; }
  const TRect& BoxRect() const { return FBoxRect; }
  // The bar's progress (percent).
  float ProgressValue() const { return FProgressBar->Progress(); }
  bool InProgress() const { return FInProgress; }
  bool Cancelled() const { return FCancelled; }

  // Nothing while an operation runs. Remembers the focus, disables the parent's other controls,
  // puts the bar into waiting mode and shows the box now or after DelayShow.
  void StartProgress(bool AShowNow = false);
  void StartProgress(bool AShowNow, TVYRProgressBoxOptions AOptions);
  // A percentage; a negative value keeps waiting mode alive (a repaint at most every 500 ms).
  // Processes the messages; False once the operation was cancelled.
  bool Progress(float AValue);
  // Item AIndex (0-based) of ACount done; a count below 1 counts as 1.
  bool Progress(int32_t AIndex, int32_t ACount);
  // Marks the operation cancelled; with AWait processes messages until it stopped (at once when
  // none runs or the application is terminating). True when no operation runs any more; False
  // when one still does: without AWait, or when the wait gave up as the application terminates.
  bool Cancel(bool AWait = false);
  // Nothing while none runs. Enables what it disabled, hides the box and gives the focus back.
  void StopProgress();

  TNotifyEvent OnStart;
  TNotifyEvent OnProgress;
  TNotifyEvent OnCancel;
  TNotifyEvent OnFinish;

  VYR_PUBLISHED(TVYRProgressBox)

protected:
  // The title: the waiting-mode title, or the percentage with two decimals and the suffix.
  String GetTitle();
  // The box less 8 on each side, from 12 below its top, 55 high (pixels at every DPI).
  TRect GetTextArea() const;
  void ParentLock();
  void ParentUnLock();
  void ShowBox();

  void BoundsChanged() override;
  void Paint() override;
  void ResourceCollectionChanged() override;
  void SetTargetDPI(int32_t AValue) override;

private:
  bool IsTextButtonCancelStored() const { return FTexts[1] != L"Cancel"; }
  bool IsTextProgressSuffixStored() const { return FTexts[2] != L"Ready..."; }
  bool IsTextWaitingModeTitleStored() const { return !FTexts[3].empty(); }
  void TimerHandler(TObject* Sender);

  uint32_t FDelayShow = 1000;
  TVYRProgressBoxOptions FOptions{pboAllowCancel};
  TVYRStyleProgressBox* FStyle = nullptr;
  String FTexts[4];
  TVYRProgressBar* FProgressBar = nullptr;
  TVYRButton* FButtonCancel = nullptr;
  TVYRTimer* FTimer = nullptr;
  TRect FBoxRect;
  std::vector<TControl*> FDisabledControls;
  bool FInProgress = false;
  bool FCancelled = false;
  DWORD FLastWaitingTick = 0;
  HWND FFocusedWindow = nullptr;
};
