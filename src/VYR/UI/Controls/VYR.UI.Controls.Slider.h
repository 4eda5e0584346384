// The slider: a skinned track bar whose position is a single-precision float between Min and
// Max. It runs horizontally or vertically, may snap to multiples of Page, may run reversed, may
// carry a default value (a mark on the track, restored by a right click or Delete, optionally
// attracting the thumb while dragging), shows tick marks every Page, optional labels for the
// minimum, the maximum and the current value, and a floating hint while the thumb moves. The
// geometry comes from a view info object per orientation.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "System.Classes.Filer.h"
#include "VYR.Classes.h"
#include "VYR.Classes.Collections.h"
#include "VYR.Graphics.h"
#include "VYR.Timers.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Container.h"
#include "VYR.UI.Controls.Base.Styles.h"
#include "VYR.UI.HintWindow.h"
#include "VYR.UI.Resources.h"
#include "Vcl.Controls.h"

class TVYRSlider;

// 1..5 pixels at 96 DPI.
using TVYRSliderMarkSize = int32_t;
enum TVYRSliderLabelsLayout { sllAroundEdges, sllAfterTrackBar, sllBeforeTrackBar };
VYR_ENUM_TYPEINFO(TVYRSliderLabelsLayout, sllAroundEdges, sllAfterTrackBar, sllBeforeTrackBar)
VYR_ENUM_TYPEINFO(TVYROrientation, oHorizontal, oVertical)

// The hint text for a value (the moving hint and the ordinary hint).
using TVYRSliderGetHintEvent = std::function<void(TObject* Sender, float AValue, String& AHint)>;
VYR_METHOD_TYPEINFO(TVYRSliderGetHintEvent)

// ---------------------------------------------------------------------------------------------
// Options

// The option groups' base: a layout or structure change refreshes the slider fully, any other
// only repaints it.
class VYR_API TVYRSliderCustomOptions : public TVYRCustomOptionsPersistent
{
  VYR_CLASS(TVYRSliderCustomOptions, TVYRCustomOptionsPersistent)
public:
  explicit TVYRSliderCustomOptions(TVYRSlider* ASlider) : FSlider(ASlider) {}
  TVYRSlider* Slider() const { return FSlider; }

protected:
  void DoChanged(const TVYRPersistentChanges& AChanges) override;
  TPersistent* GetOwner() override;

  TVYRSlider* FSlider;
};

class VYR_API TVYRSliderOptions : public TVYRSliderCustomOptions
{
  VYR_CLASS(TVYRSliderOptions, TVYRSliderCustomOptions)
public:
  using TVYRSliderCustomOptions::TVYRSliderCustomOptions;

  // With it off a drag only moves the thumb; the release commits the position.
  bool ImmediateUpdate() const { return FImmediateUpdate; }
  void SetImmediateUpdate(bool AValue) { FImmediateUpdate = AValue; }
  bool MagnetToDefaultValue() const { return FMagnetToDefaultValue; }
  void SetMagnetToDefaultValue(bool AValue) { FMagnetToDefaultValue = AValue; }
  TVYRSliderMarkSize MarkSize() const { return FMarkSize; }
  void SetMarkSize(TVYRSliderMarkSize AValue);
  bool MarkVisible() const { return FMarkVisible; }
  void SetMarkVisible(bool AValue);
  int32_t TrackAreaOffset() const { return FTrackAreaOffset; }
  void SetTrackAreaOffset(int32_t AValue);

  VYR_PUBLISHED(TVYRSliderOptions)

protected:
  void DoAssign(TPersistent* ASource) override;

private:
  bool FImmediateUpdate = true;
  bool FMagnetToDefaultValue = false;
  TVYRSliderMarkSize FMarkSize = 3;
  bool FMarkVisible = true;
  int32_t FTrackAreaOffset = 5;
};

// Three label texts and widths by index: 0 the current value, 1 the maximum, 2 the minimum.
class VYR_API TVYRSliderOptionsLabels : public TVYRSliderCustomOptions
{
  VYR_CLASS(TVYRSliderOptionsLabels, TVYRSliderCustomOptions)
public:
  using TVYRSliderCustomOptions::TVYRSliderCustomOptions;

  const String& Text(int32_t AIndex) const { return FTexts[AIndex]; }
  void SetText(int32_t AIndex, const String& AValue);
  // 0: as wide as the measured text; a positive width is fixed; a negative one is stored as 0.
  int32_t Width(int32_t AIndex) const { return FWidths[AIndex]; }
  void SetWidth(int32_t AIndex, int32_t AValue);
  String CurrentValue() const { return FTexts[0]; }
  void SetCurrentValue(const String& AValue) { SetText(0, AValue); }
  String MaxValue() const { return FTexts[1]; }
  void SetMaxValue(const String& AValue) { SetText(1, AValue); }
  String MinValue() const { return FTexts[2]; }
  void SetMinValue(const String& AValue) { SetText(2, AValue); }
  int32_t CurrentValueWidth() const { return FWidths[0]; }
  void SetCurrentValueWidth(int32_t AValue) { SetWidth(0, AValue); }
  int32_t MaxValueWidth() const { return FWidths[1]; }
  void SetMaxValueWidth(int32_t AValue) { SetWidth(1, AValue); }
  int32_t MinValueWidth() const { return FWidths[2]; }
  void SetMinValueWidth(int32_t AValue) { SetWidth(2, AValue); }
  TVYRSliderLabelsLayout Layout() const { return FLayout; }
  void SetLayout(TVYRSliderLabelsLayout AValue);

  bool HasRangeLabels() const { return !FTexts[1].empty() || !FTexts[2].empty(); }
  bool HasLabels() const { return HasRangeLabels() || !FTexts[0].empty(); }
  // The CurrentValue text as a format (when it holds "%") with the value as its one float
  // argument, else the text itself. A format the class library's Format refuses raises its
  // EConvertError ("%d" takes no float).
  String FormatCurrentValue(float AValue) const;

  VYR_PUBLISHED(TVYRSliderOptionsLabels)

protected:
  void DoAssign(TPersistent* ASource) override;
  void DoChanged(const TVYRPersistentChanges& AChanges) override;

private:
  String FTexts[3];
  int32_t FWidths[3] = {0, 0, 0};
  TVYRSliderLabelsLayout FLayout = sllAroundEdges;
  bool FCurrentValueIsFormat = false;
};

class VYR_API TVYRSliderOptionsValue : public TVYRSliderCustomOptions
{
  VYR_CLASS(TVYRSliderOptionsValue, TVYRSliderCustomOptions)
public:
  using TVYRSliderCustomOptions::TVYRSliderCustomOptions;

  // -1 at first: outside the range means there is no default value.
  float Default() const { return FDefault; }
  void SetDefault(float AValue) { FDefault = AValue; }
  // At least Min + 1.
  float Max() const { return FMax; }
  void SetMax(float AValue);
  // At most Max - 1.
  float Min() const { return FMin; }
  void SetMin(float AValue);
  // At least 0.01.
  float Page() const { return FPage; }
  void SetPage(float AValue);
  bool Paginate() const { return FPaginate; }
  void SetPaginate(bool AValue);
  bool Reverse() const { return FReverse; }
  void SetReverse(bool AValue);
  float SmallChange() const { return FSmallChange; }
  void SetSmallChange(float AValue) { FSmallChange = AValue; }

  float GetRange() const { return FMax - FMin; }
  bool IsDefaultAssigned() const { return FMin <= FDefault && FDefault <= FMax; }
  // Snapped to the page (halves to even) when paginated, then held to Min..Max.
  void Validate(float& AValue) const;
  // Applies the slider's position again through its setter.
  void Validate();
  // While the slider loads, Max and Min are taken as they come (Max is read first, and a range
  // below the default one would be cut); once loaded Max is held to at least Min + 1.
  void RangeLoaded();

  VYR_PUBLISHED(TVYRSliderOptionsValue)

protected:
  void DefineProperties(TFiler* AFiler) override;
  void DoAssign(TPersistent* ASource) override;

private:
  bool IsDefaultStored() const;
  bool IsMaxStored() const;
  bool IsMinStored() const;
  bool IsPageStored() const;
  bool IsSmallChangeStored() const;
  // The published writer never writes a float of 0: a default of 0 goes as this double.
  void ReadDefault(TReader* AReader);
  void WriteDefault(TWriter* AWriter);
  void RangeChanged();

  float FDefault = -1;
  float FMax = 100;
  float FMin = 0;
  float FPage = 10;
  bool FPaginate = false;
  bool FReverse = false;
  float FSmallChange = 1;
};

// ---------------------------------------------------------------------------------------------
// Style

class VYR_API TVYRStyleSlider : public TVYRStyleContent
{
  VYR_CLASS(TVYRStyleSlider, TVYRStyleContent)
public:
  using TVYRStyleContent::TVYRStyleContent;
  TVYRResourceColor* ColorMark() { return GetColor(10); }
  TVYRResourceColor* ColorMarkDisabled() { return GetColor(11); }
  TVYRResourceColor* ColorRangeLabel() { return GetColor(12); }
  TVYRResourceColor* ColorDefaultValue() { return GetColor(13); }
  // Frames: 0 disabled, 1 enabled.
  TVYRResourceTexture* Texture() { return GetTexture(0); }
  // Frames: one per thumb state (normal, hover, pressed, disabled).
  TVYRResourceTexture* TextureThumb() { return GetTexture(1); }

  void Draw(TCanvas* ACanvas, const TRect& R, bool AEnabled);
  void DrawThumb(TCanvas* ACanvas, const TRect& R, TVYRButtonState AState);
  TAlphaColor GetMarkColor(bool AEnabled);

  VYR_PUBLISHED(TVYRStyleSlider)

protected:
  void InitializeResources() override;
};

// ---------------------------------------------------------------------------------------------
// View infos

// One label as laid out.
struct VYR_API TVYRSliderTextViewInfo
{
  TRect Bounds;
  TAlignment Alignment = taLeftJustify;
  String Text;
  TColor TextColor = clWindowText;
  TSize TextSize;

  void Reset();
  bool Assigned() const { return TextSize.cx > 0; }
};

// The geometry of a slider in its client coordinates: labels, thumb track (a press inside it
// starts a drag), track bar, thumb, default-value mark and tick marks.
class VYR_API TVYRSliderViewInfo : public TObject
{
  VYR_CLASS(TVYRSliderViewInfo, TObject)
public:
  explicit TVYRSliderViewInfo(TVYRSlider* ASlider);
  ~TVYRSliderViewInfo() override;

  virtual void AdjustSize(int32_t& AWidth, int32_t& AHeight) = 0;
  virtual void Calculate();
  // The fraction 0..1 along the track under the point, reversal applied.
  virtual float CalculateProgress(int32_t X, int32_t Y) = 0;
  virtual TSize MeasureSize();
  // The pixels the thumb can travel (may be 0 or less on a slider no longer than its thumb).
  virtual int32_t GetTrackSize() = 0;
  virtual int32_t GetThumbSize() = 0;

  TVYRSlider* Slider() const { return FSlider; }
  const TRect& DefaultValueMark() const { return FDefaultValueMark; }
  const TVYRSliderTextViewInfo& CurrentValueLabel() const { return FCurrentValueLabel; }
  const TVYRSliderTextViewInfo& EndLabel() const { return FEndLabel; }
  const TVYRSliderTextViewInfo& StartLabel() const { return FStartLabel; }
  const TRect& ThumbBarRect() const { return FThumbBarRect; }
  const TRect& ThumbRect() const { return FThumbRect; }
  TVYRListOf<TRect>* TickMarks() const { return FTickMarks; }
  const TRect& TrackBarRect() const { return FTrackBarRect; }

protected:
  virtual void CalculateLabelsCore(TRect& R) = 0;
  virtual void CalculateThumbBarRect(const TRect& R) = 0;
  virtual void CalculateThumbRect(float AProgress) = 0;
  virtual void CalculateTickMarks(float AStep) = 0;
  virtual void CalculateTrackBarRect() = 0;

  void CalculateLabels(TCanvas* ACanvas, TRect& R);
  float CalculateProgressCore(int32_t AOffset);
  void CalculateThumbRect();
  void CalculateTickMarks();
  float GetDrawingPosition() const;
  int32_t GetDefaultValuePosition();
  int32_t GetMarkSize() const;
  int32_t GetTrackAreaOffset() const;
  int32_t GetMaxLabelHeight() const;
  int32_t GetMaxLabelWidth() const;
  int32_t Scale(int32_t AValue) const;

  TVYRSlider* FSlider;
  TRect FDefaultValueMark;
  TVYRSliderTextViewInfo FCurrentValueLabel;
  TVYRSliderTextViewInfo FEndLabel;
  TVYRSliderTextViewInfo FStartLabel;
  TRect FThumbBarRect;
  TRect FThumbRect;
  TVYRListOf<TRect>* FTickMarks;
  TRect FTrackBarRect;
};

class VYR_API TVYRSliderHorizontalViewInfo : public TVYRSliderViewInfo
{
  VYR_CLASS(TVYRSliderHorizontalViewInfo, TVYRSliderViewInfo)
public:
  using TVYRSliderViewInfo::TVYRSliderViewInfo;
  void AdjustSize(int32_t& AWidth, int32_t& AHeight) override;
  float CalculateProgress(int32_t X, int32_t Y) override;
  TSize MeasureSize() override;
  int32_t GetTrackSize() override;
  int32_t GetThumbSize() override;

protected:
  void CalculateLabelsCore(TRect& R) override;
  void CalculateThumbBarRect(const TRect& R) override;
  void CalculateThumbRect(float AProgress) override;
  void CalculateTickMarks(float AStep) override;
  void CalculateTrackBarRect() override;
};

class VYR_API TVYRSliderVerticalViewInfo : public TVYRSliderViewInfo
{
  VYR_CLASS(TVYRSliderVerticalViewInfo, TVYRSliderViewInfo)
public:
  using TVYRSliderViewInfo::TVYRSliderViewInfo;
  void AdjustSize(int32_t& AWidth, int32_t& AHeight) override;
  float CalculateProgress(int32_t X, int32_t Y) override;
  TSize MeasureSize() override;
  int32_t GetTrackSize() override;
  int32_t GetThumbSize() override;

protected:
  void CalculateLabelsCore(TRect& R) override;
  void CalculateThumbBarRect(const TRect& R) override;
  void CalculateThumbRect(float AProgress) override;
  void CalculateTickMarks(float AStep) override;
  void CalculateTrackBarRect() override;
};

// ---------------------------------------------------------------------------------------------
// The control

class VYR_API TVYRSlider : public TVYRContainer
{
  VYR_CLASS(TVYRSlider, TVYRContainer)
public:
  explicit TVYRSlider(TComponent* AOwner);
  ~TVYRSlider() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TVYRSliderOptions* Options() const { return FOptions; }
  void SetOptions(TVYRSliderOptions* AValue) { FOptions->Assign(AValue); }
  TVYRSliderOptionsLabels* OptionsLabels() const { return FOptionsLabels; }
  void SetOptionsLabels(TVYRSliderOptionsLabels* AValue) { FOptionsLabels->Assign(AValue); }
  TVYRSliderOptionsValue* OptionsValue() const { return FOptionsValue; }
  void SetOptionsValue(TVYRSliderOptionsValue* AValue) { FOptionsValue->Assign(AValue); }
  TVYROrientation Orientation() const { return FOrientation; }
  void SetOrientation(TVYROrientation AValue);
  float Position() const { return FPosition; }
  // Raises OnChange only while ImmediateUpdate is on.
  void SetPosition(float AValue);
  void SetPosition(float AValue, bool ANotify);
  // Rounded to the nearest integer, halves to even.
  int32_t PositionAsInteger() const;
  void SetPositionAsInteger(int32_t AValue) { SetPosition(static_cast<float>(AValue)); }
  TVYRStyleSlider* Style() const;
  void SetStyle(TVYRStyleSlider* AValue) { TVYRContainer::Style()->Assign(AValue); }
  TVYRSliderViewInfo* ViewInfo() const { return FViewInfo; }
  bool Moving() const { return FMoving; }
  float PendingPosition() const { return FPendingPosition; }
  TVYRButtonState ThumbState() const { return FThumbState; }

  // Recalculates the view info (nothing while the control is being destroyed).
  virtual void Calculate();
  // The value under a client point: along the track, validated, drawn to the default value by
  // the magnet.
  float CalculatePosition(int32_t X, int32_t Y);
  // Forward moves the thumb right (horizontal) or up (vertical) on screen.
  void NextPage(bool AForward, float ADelta);

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  bool CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight) override;
  bool IsLoading() const { return ComponentState().Contains(csLoading); }

  TNotifyEvent OnChange;
  TVYRCustomDrawEvent OnDrawBackground;
  TVYRCustomDrawEvent OnDrawThumb;
  TVYRSliderGetHintEvent OnGetHint;

  VYR_PUBLISHED(TVYRSlider)

protected:
  virtual TVYRSliderOptions* CreateOptions();
  virtual TVYRSliderOptionsLabels* CreateOptionsLabels();
  virtual TVYRSliderOptionsValue* CreateOptionsValue();
  virtual TVYRSliderViewInfo* CreateViewInfo();
  virtual void DrawThumbBar(TCanvas* ACanvas, const TRect& R);
  virtual void DrawTrackBar(TCanvas* ACanvas, const TRect& R);
  void DrawTickMarks(TCanvas* ACanvas);
  void DrawText(TCanvas* ACanvas, const TVYRSliderTextViewInfo& ALabel);

  void InternalSetPosition(float AValue);
  void DoChanged();
  void ShowMovingHint(float AValue, bool AAutoHide);
  void HideMovingHint();
  TVYRHintWindow* MovingHintWindow() const { return FHintWindow; }
  TVYRButtonState CalculateThumbState(const TPoint& P);
  void UpdateThumbState(const TPoint& P);

  TVYRStyleBackground* CreateStyle() override;
  void BoundsChanged() override;
  void Loaded() override;
  void DoGetHint(const TPoint& P, String& AHint) override;
  void FocusChanged() override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  bool MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos) override;
  void STDMETHODCALLTYPE MouseLeave() override;
  void Paint() override;
  void WndProc(TMessage& AMessage) override;

private:
  bool IsPositionStored() const { return FPosition != 0; }
  void HintTimerHandler(TObject* Sender);

  TVYRSliderOptions* FOptions = nullptr;
  TVYRSliderOptionsLabels* FOptionsLabels = nullptr;
  TVYRSliderOptionsValue* FOptionsValue = nullptr;
  TVYRSliderViewInfo* FViewInfo = nullptr;
  TVYROrientation FOrientation = oVertical;
  float FPosition = 0;
  float FPendingPosition = 0;
  bool FMoving = false;
  TVYRButtonState FThumbState = absNormal;
  TVYRHintWindow* FHintWindow = nullptr;
  TVYRTimer* FHintTimer = nullptr;
};
