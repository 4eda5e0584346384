// The splitter: a windowless bar beside one sibling control. Dragging it resizes that control;
// dragging the control down to nothing, or a double click on the bar, collapses it, and the
// next toggle brings it back at its remembered size. The bar takes its alignment from the
// control; visibility and sizes are saved in and restored from a settings file at 96 DPI.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.UI.Controls.Base.h"
#include "Vcl.Controls.h"

class TVYRSplitter;

// The horizontal orientation (the control aligned left or right): works on widths.
class VYR_API TVYRSplitterViewInfo : public TObject
{
  VYR_CLASS(TVYRSplitterViewInfo, TObject)
public:
  explicit TVYRSplitterViewInfo(TVYRSplitter* ASplitter);

  TCursor Cursor() const { return FCursor; }
  TVYRSplitter* Splitter() const { return FSplitter; }
  int32_t StoredSize() const { return FStoredSize; }
  void SetStoredSize(int32_t AValue) { FStoredSize = AValue; }

  virtual int32_t GetControlSize();
  virtual int32_t GetParentSize();
  // Within the control's size constraints (each only when not 0).
  virtual void SetControlSize(int32_t AValue);
  // Puts the splitter beside the control.
  virtual void AdjustSize();
  // Resizes the control by the delta's component along the orientation and leaves the part of
  // it that took effect there.
  virtual void CalculateControlPosition(TPoint& ADelta);

  // APercent of the parent's size.
  int32_t CalculateControlSize(int32_t APercent);
  void StoreSize() { FStoredSize = GetControlSize(); }
  void RestoreSize() { SetControlSize(FStoredSize); }

protected:
  // The resize of CalculateControlPosition along one axis; the part of ADelta that took effect.
  int32_t ApplyDelta(int32_t ADelta);
  TControl* Control() const;

  TCursor FCursor = crHSplit;
  TVYRSplitter* FSplitter;
  int32_t FStoredSize = 0;
};

// The vertical orientation (every other alignment): works on heights.
class VYR_API TVYRSplitterVerticalViewInfo : public TVYRSplitterViewInfo
{
  VYR_CLASS(TVYRSplitterVerticalViewInfo, TVYRSplitterViewInfo)
public:
  explicit TVYRSplitterVerticalViewInfo(TVYRSplitter* ASplitter);

  int32_t GetControlSize() override;
  int32_t GetParentSize() override;
  void SetControlSize(int32_t AValue) override;
  void AdjustSize() override;
  void CalculateControlPosition(TPoint& ADelta) override;
};

class VYR_API TVYRSplitter : public TVYRGraphicControl
{
  VYR_CLASS(TVYRSplitter, TVYRGraphicControl)
public:
  explicit TVYRSplitter(TComponent* AOwner);
  ~TVYRSplitter() override;

  bool CanToggle() const { return FCanToggle; }
  // Forbidding the toggle while the control is collapsed shows it again.
  void SetCanToggle(bool AValue);
  TControl* Control() const { return FControl; }
  void SetControl(TControl* AValue);
  // While a control is set the splitter takes the control's alignment whatever is asked.
  void SetAlign(TAlign AValue);
  TVYRSplitterViewInfo* ViewInfo() const { return FViewInfo; }
  bool Dragging() const { return FDragging; }

  // Takes the control's alignment and the orientation's cursor, moves beside the control and
  // repaints.
  void Refresh();
  // Collapses or restores the control (only when CanToggle).
  void Toggle();
  void AdjustSize() override;
  // Keys APrefix + "Visible", "StoredSize" and "Value"; sizes in the file are at 96 DPI. Nothing
  // happens without a control.
  void ConfigLoad(TVYRIniFile* AIniFile, const String& ASection, const String& APrefix);
  void ConfigSave(TVYRIniFile* AIniFile, const String& ASection, const String& APrefix);

  // The splitter draws nothing itself.
  TNotifyEvent OnPaint;

  VYR_PUBLISHED(TVYRSplitter)

protected:
  virtual void DoToggle();
  void DblClick() override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void Paint() override;
  void UpdateTransparency() override;
  void UpdateControlBounds() { AdjustSize(); }

private:
  // The view info of the current alignment's orientation.
  void UpdateViewInfo();

  bool FCanToggle = true;
  TControl* FControl = nullptr;
  TPoint FLastPos;
  bool FDragging = false;
  TVYRSplitterViewInfo* FViewInfo = nullptr;
};
