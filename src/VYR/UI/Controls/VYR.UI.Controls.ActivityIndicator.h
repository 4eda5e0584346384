// The activity indicator: a label with a row of five small squares right of its caption, one
// of them highlighted, the highlight stepping every half second while the indicator is active.
#pragma once
#include "Layer.UI.Controls.h"

#include "System.h"
#include "VYR.Timers.h"
#include "VYR.UI.Controls.Labels.h"

class VYR_API TVYRStyleActivityIndicator : public TVYRStyleLabel
{
  VYR_CLASS(TVYRStyleActivityIndicator, TVYRStyleLabel)
public:
  using TVYRStyleLabel::TVYRStyleLabel;
  TVYRResourceColor* ColorActivity1() { return GetColor(7); }
  TVYRResourceColor* ColorActivity2() { return GetColor(8); }

  VYR_PUBLISHED(TVYRStyleActivityIndicator)

protected:
  void InitializeResources() override;
};

class VYR_API TVYRActivityIndicator : public TVYRLabel
{
  VYR_CLASS(TVYRActivityIndicator, TVYRLabel)
public:
  explicit TVYRActivityIndicator(TComponent* AOwner);
  void BeforeDestruction() override;
  void AfterConstruction() override;

  bool Active() const { return FTimer->Enabled(); }
  // Either way the highlight goes back to the first square.
  void SetActive(bool AValue);
  // The highlighted square, 0 (leftmost) to 4.
  int32_t ActiveIndex() const { return FIndex; }
  TVYRStyleActivityIndicator* Style() const { return static_cast<TVYRStyleActivityIndicator*>(TVYRLabel::Style()); }
  void SetStyle(TVYRStyleActivityIndicator* AValue) { TVYRLabel::Style()->Assign(AValue); }

  VYR_PUBLISHED(TVYRActivityIndicator)

protected:
  TVYRStyleLabel* CreateStyle() override;
  // The text stays left of the squares.
  void Calculate(const TRect& R) override;
  void DrawBackground(TCanvas* ACanvas) override;
  TSize MeasureSize(int32_t AMaxWidth) override;
  // Square size, gap and the width of the row at the current DPI.
  int32_t SquareSize() const { return dpiApply(7, CurrentPPI()); }
  int32_t SquareGap() const { return dpiApply(5, CurrentPPI()); }
  int32_t IndicatorWidth() const { return 5 * (SquareGap() + SquareSize()); }

private:
  TVYRTimer* FTimer;
  int32_t FIndex = 0;
};
