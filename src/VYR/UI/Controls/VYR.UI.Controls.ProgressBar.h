// The progress bar: a windowless bar of fixed height drawn from one skin texture. It shows a
// fraction between Min and Max or, in waiting mode, a segment that runs from left to right and
// wraps around while the duration is unknown.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "VYR.Timers.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Resources.h"
#include "Vcl.Controls.h"

class VYR_API TVYRStyleProgress : public TVYRStyle
{
  VYR_CLASS(TVYRStyleProgress, TVYRStyle)
public:
  using TVYRStyle::TVYRStyle;

  // Frames: 0 the background of an enabled bar, 1 the fill, 2 the background of a disabled one.
  TVYRResourceTexture* Texture() { return GetTexture(0); }

  void DrawBackground(TCanvas* ACanvas, const TRect& R, bool AEnabled);
  void DrawProgress(TCanvas* ACanvas, const TRect& R);

  VYR_PUBLISHED(TVYRStyleProgress)

protected:
  void InitializeResources() override;
};

class VYR_API TVYRProgressBar : public TVYRGraphicControl
{
  VYR_CLASS(TVYRProgressBar, TVYRGraphicControl)
public:
  explicit TVYRProgressBar(TComponent* AOwner);
  ~TVYRProgressBar() override;
  void BeforeDestruction() override;

  // Index 0 Max, 1 Min, 2 Progress. Nothing changes while the bar is disabled. Max below Min
  // lowers Min, Min above Max raises Max; a positive Progress ends waiting mode. Progress is not
  // clamped to the range.
  float Index(int32_t AIndex) const;
  void SetIndex(int32_t AIndex, float AValue);
  float Max() const { return FMax; }
  void SetMax(float AValue) { SetIndex(0, AValue); }
  float Min() const { return FMin; }
  void SetMin(float AValue) { SetIndex(1, AValue); }
  float Progress() const { return FProgress; }
  void SetProgress(float AValue) { SetIndex(2, AValue); }
  bool WaitingMode() const { return FWaitingMode; }
  void SetWaitingMode(bool AValue);
  TVYRStyleProgress* Style() const { return FStyle; }
  void SetStyle(TVYRStyleProgress* AValue) { FStyle->Assign(AValue); }
  using TVYRGraphicControl::ResourceCollection;
  using TVYRGraphicControl::SetResourceCollection;

  // The height is always 18 at 96 DPI, scaled to the control's DPI.
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;

  VYR_PUBLISHED(TVYRProgressBar)

protected:
  // 100 when Min and Max are both 0, else Max - Min.
  float GetProgressRange() const;
  // The client rectangle less 1 pixel on the left and on the right.
  TRect GetProgressAreaRect();
  // The fill (or, in waiting mode, the segment and the part of it that wrapped around); empty
  // rectangles draw nothing.
  void CalculateProgressRect(TRect& AMain, TRect& ASecond);
  // A timer step of the waiting animation: 5 pixels on, back to 0 past the width.
  void DoTimer(TObject* Sender);
  int32_t AnimationPosition() const { return FPosition; }

  void Paint() override;
  void SetTargetDPI(int32_t AValue) override;
  void UpdateTransparency() override;

private:
  bool IsIndexStored(int32_t AIndex) const { return Index(AIndex) != 0; }

  float FMax = 0;
  float FMin = 0;
  float FProgress = 0;
  bool FWaitingMode = false;
  TVYRStyleProgress* FStyle = nullptr;
  TVYRTimer* FTimer = nullptr;
  int32_t FPosition = 0;
};
