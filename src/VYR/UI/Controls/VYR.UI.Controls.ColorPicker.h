// The colour picker: a compound control that edits one colour, with optional alpha, held as hue,
// saturation, lightness and alpha. From left to right it shows the hue-saturation field (the
// gamut), a lightness slider, an alpha slider (only while alpha may be edited) and a column with
// a preview swatch, numeric editors for A, R, G, B, H, S, L and a hexadecimal code editor. Every
// part reads the one colour state when the engine reports a colour change and writes it through
// the state's setters; a part being dragged or typed into is never refreshed from it.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Styles.h"
#include "VYR.UI.Controls.BaseEditors.h"
#include "VYR.UI.Controls.CompoundControl.h"
#include "VYR.UI.Controls.CompoundControl.SubClass.h"
#include "VYR.UI.Controls.SpinEdit.h"
#include "VYR.UI.Controls.TextEdit.h"
#include "Vcl.Graphics.h"

class TVYRColorPickerSubClass;
class TVYRCustomColorPicker;

// The picker's own change kind: the colour moved.
constexpr int32_t ccnColorPickerColor = 4;

enum TVYRColorPickerColorComponent { cpccA, cpccR, cpccG, cpccB, cpccH, cpccS, cpccL };
VYR_ENUM_TYPEINFO(TVYRColorPickerColorComponent, cpccA, cpccR, cpccG, cpccB, cpccH, cpccS, cpccL)
using TVYRColorPickerColorComponents = TSet<TVYRColorPickerColorComponent, 7>;

// The colour being edited. Hue, saturation and lightness (0..1) and alpha are stored; the RGB
// forms are computed on each read, so RGB written here may read back off by one.
class VYR_API TVYRColorPickerColorInfo : public TObject
{
  VYR_CLASS(TVYRColorPickerColorInfo, TObject)
public:
  TVYRColorPickerColorInfo() = default;

  float H() const { return FH; }
  void SetH(float AValue);
  float S() const { return FS; }
  void SetS(float AValue);
  float L() const { return FL; }
  void SetL(float AValue);
  uint8_t Alpha() const { return FAlpha; }
  void SetAlpha(uint8_t AValue);

  TColor Color() const;
  // Keeps the alpha.
  void SetColor(TColor AValue);
  TAlphaColor AlphaColor() const;
  // None gives black at alpha 0, Default opaque black; an equal colour changes nothing.
  void SetAlphaColor(TAlphaColor AValue);
  uint8_t R() const;
  void SetR(uint8_t AValue);
  uint8_t G() const;
  void SetG(uint8_t AValue);
  uint8_t B() const;
  void SetB(uint8_t AValue);
  float GrayScale() const;

  // After every effective change, with this object as Sender.
  TNotifyEvent OnChanged;

private:
  void Changed();
  void SetRGB(uint8_t AR, uint8_t AG, uint8_t AB);

  float FH = 0;
  float FS = 0;
  float FL = 0;
  uint8_t FAlpha = 255;
};

class VYR_API TVYRColorPickerOptions : public TVYRCustomOptionsPersistent
{
  VYR_CLASS(TVYRColorPickerOptions, TVYRCustomOptionsPersistent)
public:
  explicit TVYRColorPickerOptions(TPersistent* AOwner) : FOwner(AOwner) {}

  bool AllowEditAlpha() const { return FAllowEditAlpha; }
  void SetAllowEditAlpha(bool AValue) { SetBooleanFieldValue(FAllowEditAlpha, AValue, TVYRPersistentChanges{apcStruct}); }

  TNotifyEvent OnChanged;

  VYR_PUBLISHED(TVYRColorPickerOptions)

protected:
  void DoAssign(TPersistent* ASource) override;
  void DoChanged(const TVYRPersistentChanges& AChanges) override;
  TPersistent* GetOwner() override { return FOwner; }

private:
  TPersistent* FOwner;
  bool FAllowEditAlpha = true;
};

// The frames and styles the cells draw with.
class VYR_API TVYRColorPickerPainter : public TVYRCompoundControlPersistent
{
  VYR_CLASS(TVYRColorPickerPainter, TVYRCompoundControlPersistent)
public:
  using TVYRCompoundControlPersistent::TVYRCompoundControlPersistent;

  // Pixels at every DPI.
  static constexpr int32_t BorderSize = 2;

  // The content style's two-line frame on all four sides.
  void DrawBorder(TCanvas* ACanvas, const TRect& R);
  TVYRStyleContent* GetStyle() const;
  TVYRStyleHatch* GetStyleHatch() const;
};

// ---------------------------------------------------------------------------------------------
// Cells

class TVYRColorPickerColorModifierCell;

// Feeds the drag's points to the cell; it always starts and drops nothing.
class VYR_API TVYRColorPickerColorModifierCellDragObject : public TVYRCompoundControlDragObject
{
  VYR_CLASS(TVYRColorPickerColorModifierCellDragObject, TVYRCompoundControlDragObject)
public:
  explicit TVYRColorPickerColorModifierCellDragObject(TVYRColorPickerColorModifierCell* ACell) : FCell(ACell) {}
  TVYRColorPickerColorModifierCell* Cell() const { return FCell; }

  bool DragStart() override { return true; }
  void DragMove(const TPoint& P, int32_t& ADeltaX, int32_t& ADeltaY) override;

private:
  TVYRColorPickerColorModifierCell* FCell;
};

// A part of the picker that shows and edits the colour state.
class VYR_API TVYRColorPickerColorModifierCell : public TVYRCompoundControlCustomViewInfo, public IVYRDraggableObject
{
  VYR_CLASS(TVYRColorPickerColorModifierCell, TVYRCompoundControlCustomViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDraggableObject)
  VYR_INTERFACES_END
public:
  explicit TVYRColorPickerColorModifierCell(TVYRColorPickerSubClass* ASubClass);

  TVYRColorPickerSubClass* GetSubClass() const;
  TVYRColorPickerColorInfo* GetColorInfo() const;
  TVYRColorPickerPainter* GetPainter() const;
  // The cell is writing its own value into its view: its editors' change reports are its own.
  bool Updating() const { return FUpdating; }

  // The mouse is pressed on the cell.
  virtual bool IsCaptured();
  // Refreshes the cell from the colour state.
  virtual void ColorChanged() = 0;
  // Applies a client point to the colour state; nothing in the base.
  virtual void DragMove(int32_t X, int32_t Y) {}
  virtual TSize MeasureSize() = 0;

  TVYRCompoundControlDragObject* STDMETHODCALLTYPE CreateDragObject(TVYRHitTestInfo* AHitTest) override;

protected:
  // A colour change refreshes the cell unless it is captured.
  void DoCalculate(const TVYRCompoundControlChanges& AChanges) override;

  bool FUpdating = false;
};

// A cell with a picture painted once into a cached surface and a cursor over it.
class VYR_API TVYRColorPickerVisualColorModifierCell : public TVYRColorPickerColorModifierCell
{
  VYR_CLASS(TVYRColorPickerVisualColorModifierCell, TVYRColorPickerColorModifierCell)
public:
  using TVYRColorPickerColorModifierCell::TVYRColorPickerColorModifierCell;
  void BeforeDestruction() override;

  TVYRDib* Cache() const { return FCache; }
  // Relative to the content rectangle.
  const TPoint& CursorPosition() const { return FCursorPosition; }

  void ColorChanged() override;
  virtual TPoint CalculateCursorPosition() = 0;
  virtual void DrawCache(TCanvas* ACanvas);
  virtual void FreeCache();
  // The bounds less the painter's border.
  virtual TRect GetContentRect();
  virtual TRect GetFrameRect();
  virtual TColor GetCursorColor() { return clBlack; }

protected:
  // Paints the picture into the cache's canvas.
  virtual void DrawContent(TCanvas* ACanvas, int32_t AWidth, int32_t AHeight) = 0;
  // The cursor follows a drag; a moved one repaints.
  void SetCursorPosition(const TPoint& P);

  void DoCalculate(const TVYRCompoundControlChanges& AChanges) override;
  void DoDraw(TCanvas* ACanvas) override;

  TVYRDib* FCache = nullptr;
  TPoint FCursorPosition;
};

// Hue from left to right, saturation from full at the top to grey at the bottom, at lightness
// 0.5, under a cross-hair.
class VYR_API TVYRColorPickerGamutCell : public TVYRColorPickerVisualColorModifierCell
{
  VYR_CLASS(TVYRColorPickerGamutCell, TVYRColorPickerVisualColorModifierCell)
public:
  using TVYRColorPickerVisualColorModifierCell::TVYRColorPickerVisualColorModifierCell;

  TPoint CalculateCursorPosition() override;
  void DragMove(int32_t X, int32_t Y) override;
  void DrawCache(TCanvas* ACanvas) override;
  TSize MeasureSize() override;
  virtual void DrawCursor(TCanvas* ACanvas);

protected:
  void DrawContent(TCanvas* ACanvas, int32_t AWidth, int32_t AHeight) override;
};

// A vertical gradient with an arrow in a lane at its right.
class VYR_API TVYRColorPickerSliderCell : public TVYRColorPickerVisualColorModifierCell
{
  VYR_CLASS(TVYRColorPickerSliderCell, TVYRColorPickerVisualColorModifierCell)
public:
  using TVYRColorPickerVisualColorModifierCell::TVYRColorPickerVisualColorModifierCell;

  void DrawCache(TCanvas* ACanvas) override;
  TRect GetContentRect() override;
  TSize MeasureSize() override;
  virtual void DrawCursor(TCanvas* ACanvas);
  // The arrow's 5 x 9 pixels in the lane.
  virtual TRect GetCursorRect();
};

// White at the top through the colour at lightness 0.5 to black at the bottom.
class VYR_API TVYRColorPickerLightnessSliderCell : public TVYRColorPickerSliderCell
{
  VYR_CLASS(TVYRColorPickerLightnessSliderCell, TVYRColorPickerSliderCell)
public:
  using TVYRColorPickerSliderCell::TVYRColorPickerSliderCell;

  TPoint CalculateCursorPosition() override;
  void DragMove(int32_t X, int32_t Y) override;

protected:
  void DrawContent(TCanvas* ACanvas, int32_t AWidth, int32_t AHeight) override;
};

// Transparent at the top to the opaque colour at the bottom, over the checkerboard.
class VYR_API TVYRColorPickerAlphaSliderCell : public TVYRColorPickerSliderCell
{
  VYR_CLASS(TVYRColorPickerAlphaSliderCell, TVYRColorPickerSliderCell)
public:
  using TVYRColorPickerSliderCell::TVYRColorPickerSliderCell;

  TPoint CalculateCursorPosition() override;
  void DragMove(int32_t X, int32_t Y) override;

protected:
  void DrawContent(TCanvas* ACanvas, int32_t AWidth, int32_t AHeight) override;
};

// The colour with its alpha over the checkerboard.
class VYR_API TVYRColorPickerPreviewCell : public TVYRColorPickerColorModifierCell
{
  VYR_CLASS(TVYRColorPickerPreviewCell, TVYRColorPickerColorModifierCell)
public:
  using TVYRColorPickerColorModifierCell::TVYRColorPickerColorModifierCell;

  void ColorChanged() override { Invalidate(); }
  TSize MeasureSize() override;

protected:
  void DoDraw(TCanvas* ACanvas) override;
};

// A caption and an editor control at the cell's right, placed by the cell.
class VYR_API TVYRColorPickerCustomEditCell : public TVYRColorPickerColorModifierCell
{
  VYR_CLASS(TVYRColorPickerCustomEditCell, TVYRColorPickerColorModifierCell)
public:
  using TVYRColorPickerColorModifierCell::TVYRColorPickerColorModifierCell;
  // Makes the editor (CreateEdit is virtual).
  void AfterConstruction() override;
  // Frees the editor.
  void BeforeDestruction() override;

  TVYRCustomEdit* Edit() const { return FEdit; }

  // Also while its editor has the focus: what is being typed is never overwritten.
  bool IsCaptured() override;
  TSize MeasureSize() override;
  virtual TVYRCustomEdit* CreateEdit() = 0;
  virtual String GetCaption() = 0;
  virtual int32_t GetEditWidth() = 0;

protected:
  // The widest of the hexadecimal digits in the control's font.
  int32_t HexDigitWidth();

  void DoCalculate(const TVYRCompoundControlChanges& AChanges) override;
  void DoDraw(TCanvas* ACanvas) override;

  TVYRCustomEdit* FEdit = nullptr;
};

class VYR_API TVYRColorPickerCustomSpinEditCell : public TVYRColorPickerCustomEditCell
{
  VYR_CLASS(TVYRColorPickerCustomSpinEditCell, TVYRColorPickerCustomEditCell)
public:
  using TVYRColorPickerCustomEditCell::TVYRColorPickerCustomEditCell;

  TVYRSpinEdit* SpinEdit() const { return static_cast<TVYRSpinEdit*>(FEdit); }

  void ColorChanged() override;
  TVYRCustomEdit* CreateEdit() override;
  int32_t GetEditWidth() override;
  virtual int32_t GetValue() = 0;
  virtual void SetValue(int32_t AValue) = 0;

private:
  void EditChanged(TObject* Sender);
};

// The editor of one colour component, 0..255.
class VYR_API TVYRColorPickerSpinEditCell : public TVYRColorPickerCustomSpinEditCell
{
  VYR_CLASS(TVYRColorPickerSpinEditCell, TVYRColorPickerCustomSpinEditCell)
public:
  TVYRColorPickerSpinEditCell(TVYRColorPickerSubClass* ASubClass, TVYRColorPickerColorComponent AComponent)
      : TVYRColorPickerCustomSpinEditCell(ASubClass), FComponent(AComponent)
  {
  }
  TVYRColorPickerColorComponent Component() const { return FComponent; }

  String GetCaption() override;
  int32_t GetValue() override;
  void SetValue(int32_t AValue) override;

private:
  TVYRColorPickerColorComponent FComponent;
};

// The colour as hexadecimal digits: AARRGGBB while alpha may be edited, else RRGGBB.
class VYR_API TVYRColorPickerHexCodeEditCell : public TVYRColorPickerCustomEditCell
{
  VYR_CLASS(TVYRColorPickerHexCodeEditCell, TVYRColorPickerCustomEditCell)
public:
  using TVYRColorPickerCustomEditCell::TVYRColorPickerCustomEditCell;

  TVYREdit* HexEdit() const { return static_cast<TVYREdit*>(FEdit); }

  void ColorChanged() override;
  TVYRCustomEdit* CreateEdit() override;
  String GetCaption() override { return L"#"; }
  int32_t GetEditWidth() override;

private:
  void EditChanged(TObject* Sender);
  // Only control characters and hexadecimal digits are typed.
  void EditKeyPress(TObject* Sender, Char& AKey);
};

// ---------------------------------------------------------------------------------------------
// The layout

class VYR_API TVYRColorPickerViewInfo : public TVYRCompoundControlContainerViewInfo
{
  VYR_CLASS(TVYRColorPickerViewInfo, TVYRCompoundControlContainerViewInfo)
public:
  using TVYRCompoundControlContainerViewInfo::TVYRCompoundControlContainerViewInfo;

  TVYRColorPickerSubClass* GetSubClass() const;
  // nil for a component not shown.
  TVYRColorPickerSpinEditCell* SpinEditCells(TVYRColorPickerColorComponent AComponent) const { return FSpinEdits[AComponent]; }
  TVYRColorPickerGamutCell* GamutCell() const { return FGamut; }
  TVYRColorPickerHexCodeEditCell* HexCodeCell() const { return FHexCode; }
  TVYRColorPickerPreviewCell* PreviewCell() const { return FPreview; }
  TVYRColorPickerLightnessSliderCell* LightnessSliderCell() const { return FLightnessSlider; }
  // nil while alpha may not be edited.
  TVYRColorPickerAlphaSliderCell* AlphaSliderCell() const { return FAlphaSlider; }
  int32_t Indent() const { return FIndent; }
  bool Recreating() const { return FRecreating; }

  // Frees the cells and their editors.
  void FreeCells();
  // The size the cells need; false (nothing) while they are being made again.
  bool CalculateAutoSize(int32_t& AWidth, int32_t& AHeight);
  TSize MeasureEditsAreaSize();

protected:
  void CalculateSubCells(const TVYRCompoundControlChanges& AChanges) override;
  void CalculateSubCellsEditors(TRect& R, const TVYRCompoundControlChanges& AChanges);
  void CalculateSubCellsSliders(TRect& R, const TVYRCompoundControlChanges& AChanges);
  void RecreateSubCells() override;

private:
  // The extra gap after the A, B and L rows that groups A | R G B | H S L | #.
  static bool EndsGroup(TVYRColorPickerColorComponent AComponent)
  {
    return AComponent == cpccA || AComponent == cpccB || AComponent == cpccL;
  }

  TVYRColorPickerSpinEditCell* FSpinEdits[7] = {};
  TVYRColorPickerGamutCell* FGamut = nullptr;
  TVYRColorPickerHexCodeEditCell* FHexCode = nullptr;
  TVYRColorPickerPreviewCell* FPreview = nullptr;
  TVYRColorPickerLightnessSliderCell* FLightnessSlider = nullptr;
  TVYRColorPickerAlphaSliderCell* FAlphaSlider = nullptr;
  int32_t FIndent = 6;
  bool FRecreating = false;
};

// ---------------------------------------------------------------------------------------------
// The engine

class VYR_API TVYRColorPickerSubClass : public TVYRCompoundControlSubClass
{
  VYR_CLASS(TVYRColorPickerSubClass, TVYRCompoundControlSubClass)
public:
  explicit TVYRColorPickerSubClass(TComponent* AOwner);
  // Makes the colour state, the options, the painter and the styles the cells read.
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TVYRColorPickerColorInfo* ColorInfo() const { return FColorInfo; }
  TVYRColorPickerOptions* Options() const { return FOptions; }
  void SetOptions(TVYRColorPickerOptions* AValue) { FOptions->Assign(AValue); }
  TVYRColorPickerPainter* Painter() const { return FPainter; }
  TVYRStyleContent* Style() const { return FStyle; }
  void SetStyle(TVYRStyleContent* AValue) { FStyle->Assign(AValue); }
  TVYRStyleEdit* StyleEdit() const { return FStyleEdit; }
  void SetStyleEdit(TVYRStyleEdit* AValue) { FStyleEdit->Assign(AValue); }
  TVYRStyleSpinButton* StyleEditButton() const { return FStyleEditButton; }
  void SetStyleEditButton(TVYRStyleSpinButton* AValue) { FStyleEditButton->Assign(AValue); }
  TVYRStyleHatch* StyleHatch() const { return FStyleHatch; }
  void SetStyleHatch(TVYRStyleHatch* AValue) { FStyleHatch->Assign(AValue); }
  int32_t TargetDPI() const { return FTargetDPI; }
  TVYRColorPickerViewInfo* PickerViewInfo() const { return static_cast<TVYRColorPickerViewInfo*>(ViewInfo()); }
  TVYRCustomColorPicker* Picker() const;

  bool CalculateAutoSize(int32_t& AWidth, int32_t& AHeight) override;
  using TVYRCompoundControlSubClass::Changed;
  void Changed(const TVYRCompoundControlChanges& AChanges) override;
  TVYRCompoundControlChanges GetFullRefreshChanges() override;
  void SetTargetDPI(int32_t AValue) override;

  // With the colour state as Sender.
  TNotifyEvent OnColorChanged;

protected:
  virtual void ColorChangeHandler(TObject* Sender);
  virtual void OptionsChangeHandler(TObject* Sender);

  TVYRCompoundControlCustomViewInfo* CreateViewInfo() override;
  // A press applies its point at once.
  void ProcessMouseDown(TMouseButton AButton, TShiftState AShift) override;

private:
  TVYRColorPickerColorInfo* FColorInfo = nullptr;
  TVYRColorPickerOptions* FOptions = nullptr;
  TVYRColorPickerPainter* FPainter = nullptr;
  TVYRStyleContent* FStyle = nullptr;
  TVYRStyleEdit* FStyleEdit = nullptr;
  TVYRStyleSpinButton* FStyleEditButton = nullptr;
  TVYRStyleHatch* FStyleHatch = nullptr;
  int32_t FTargetDPI = 96;
  bool FAdjustingSize = false;
};

// ---------------------------------------------------------------------------------------------
// The control

class VYR_API TVYRCustomColorPicker : public TVYRCompoundControl
{
  VYR_CLASS(TVYRCustomColorPicker, TVYRCompoundControl)
public:
  explicit TVYRCustomColorPicker(TComponent* AOwner);
  // Takes the size of its cells once they exist.
  void AfterConstruction() override;

  TVYRColorPickerSubClass* SubClass() const { return static_cast<TVYRColorPickerSubClass*>(TVYRCompoundControl::SubClass()); }
  TVYRBorders Borders() const { return FBorders; }
  void SetBorders(TVYRBorders AValue);
  // Alpha 255 for any colour but 0 while alpha may not be edited.
  TAlphaColor Color() const;
  void SetColor(TAlphaColor AValue);
  TVYRColorPickerOptions* Options() const { return SubClass()->Options(); }
  void SetOptions(TVYRColorPickerOptions* AValue) { SubClass()->SetOptions(AValue); }
  TVYRStyleContent* Style() const { return SubClass()->Style(); }
  void SetStyle(TVYRStyleContent* AValue) { SubClass()->SetStyle(AValue); }
  TVYRStyleEdit* StyleEdit() const { return SubClass()->StyleEdit(); }
  void SetStyleEdit(TVYRStyleEdit* AValue) { SubClass()->SetStyleEdit(AValue); }
  TVYRStyleSpinButton* StyleEditButton() const { return SubClass()->StyleEditButton(); }
  void SetStyleEditButton(TVYRStyleSpinButton* AValue) { SubClass()->SetStyleEditButton(AValue); }
  TVYRStyleHatch* StyleHatch() const { return SubClass()->StyleHatch(); }
  void SetStyleHatch(TVYRStyleHatch* AValue) { SubClass()->SetStyleHatch(AValue); }
  const TNotifyEvent& OnColorChanged() const { return SubClass()->OnColorChanged; }
  void SetOnColorChanged(const TNotifyEvent& AValue) { SubClass()->OnColorChanged = AValue; }
  using TVYRCustomControl::ResourceCollection;
  using TVYRCustomControl::SetResourceCollection;
  using TVYRCustomControl::Transparent;
  using TVYRCustomControl::SetTransparent;
  // Opaque unless transparent or the style's background is.
  void UpdateTransparency() override;

protected:
  // The editors are placed by their cells, never by alignment.
  void AlignControls(TControl* AControl, TRect& ARect) override {}
  TVYRCompoundControlSubClass* CreateSubClass() override;
  void CreateParams(TCreateParams& AParams) override;
  TRect GetContentOffset() override;
  void Paint() override;
  void ResourceChanged() override;

private:
  TVYRBorders FBorders{mLeft, mTop, mRight, mBottom};
};

class VYR_API TVYRColorPicker : public TVYRCustomColorPicker
{
  VYR_CLASS(TVYRColorPicker, TVYRCustomColorPicker)
public:
  using TVYRCustomColorPicker::TVYRCustomColorPicker;

  VYR_PUBLISHED(TVYRColorPicker)
};
