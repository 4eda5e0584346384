/*
 * Edits a colour in a modal dialog and offers a button that opens it. The static calls end in one
 * Execute, which builds a dialog, passes it the caller's variable through Initialize and runs it.
 * The dialog keeps a pointer to that variable, writes it on apply and puts it back when a preview
 * is cancelled, so the variable must outlive the dialog. The button keeps its colour in its
 * sub-class object, which also places and paints the swatch.
 */
#include "VYR.UI.Dialogs.ColorPicker.h"

#include "VYR.Utils.DPIAware.h"

VYR_IMPLEMENT_CLASS(TVYRColorPickerDialog, TVYRCustomInputDialog)
VYR_IMPLEMENT_CLASS(TVYRColorButtonSubClass, TVYRButtonSubClass)
VYR_IMPLEMENT_CLASS_F(TVYRColorButton, TVYRCustomButton, &ComponentFactory<TVYRColorButton>)

VYR_PUBLISHED_BEGIN(TVYRColorButton)
  VYR_PROPERTY(Alignment).Default(taLeftJustify),
  VYR_PROPERTY(Color).Type(&TypeInfoTAlphaColor).Default(0),
  VYR_PROPERTY(ColorAllowEditAlpha).Default(true),
VYR_PUBLISHED_END

// ---------------------------------------------------------------------------------------------
// TVYRColorPickerDialog

TVYRColorPickerDialog::TVYRColorPickerDialog(HWND AOwnerWindow) : TVYRCustomInputDialog(AOwnerWindow, true)
{
}

bool TVYRColorPickerDialog::Execute(TColor& AColor, HWND AOwnerWindow, const String& ACaption)
{
  // The dialog edits an opaque copy (alpha 255), so AColor changes only after OK.
  TAlphaColor color = TAlphaColorHelper::FromColor(AColor, 255);
  if (!Execute(color, false, AOwnerWindow, ACaption, nullptr))
    return false;
  AColor = TAlphaColorHelper(color).ToColor();
  return true;
}

bool TVYRColorPickerDialog::Execute(TAlphaColor& AColor, HWND AOwnerWindow, const String& ACaption)
{
  return Execute(AColor, true, AOwnerWindow, ACaption, nullptr);
}

bool TVYRColorPickerDialog::Execute(TAlphaColor& AColor, bool AAllowEditAlpha, HWND AOwnerWindow,
    const String& ACaption, const TProc& AApplyProc)
{
  TFreeGuard<TVYRColorPickerDialog> dialog(New<TVYRColorPickerDialog>(AOwnerWindow));
  dialog->SetCaption(ACaption.empty() ? String(L"Color") : ACaption);
  dialog->Initialize(AAllowEditAlpha, AColor, AApplyProc);
  return dialog->ShowModal() == mrOk;
}

TAlphaColor TVYRColorPickerDialog::ExecuteQuery(TAlphaColor AColor, HWND AOwnerWindow, const String& ACaption)
{
  return ExecuteQuery(AColor, true, AOwnerWindow, ACaption);
}

TAlphaColor TVYRColorPickerDialog::ExecuteQuery(TAlphaColor AColor, bool AAllowEditAlpha, HWND AOwnerWindow,
    const String& ACaption)
{
  TAlphaColor color = AColor;
  // A cancel returns the argument itself, whatever happened to the local copy.
  return Execute(color, AAllowEditAlpha, AOwnerWindow, ACaption, nullptr) ? color : AColor;
}

void TVYRColorPickerDialog::AfterFormCreate()
{
  TVYRCustomInputDialog::AfterFormCreate();
  SetPosition(poMainFormCenter);
  SetBorderIcons(TBorderIcons{biSystemMenu});
  SetBorderStyle(bsDialog);
  SetDoubleBuffered(true);
  // No AutoSize: the fit on showing (the input dialog's layout pass) sizes the dialog to its
  // content and padding; the class library's automatic size would leave the padding out.
}

void TVYRColorPickerDialog::Initialize(bool AAllowEditAlpha, TAlphaColor& AColor, const TProc& AApplyProc)
{
  // FStartColor is a separate copy because DoApply overwrites the variable behind FColor, and
  // DoCancel needs the old value.
  FColor = &AColor;
  FStartColor = AColor;
  FApplyProc = AApplyProc;
  CreateControls();
  ButtonApply()->SetVisible(static_cast<bool>(FApplyProc));
  HandleNeeded();
  // The standard colours and none.
  FPalette->Items()->Add(0);
  FPicker->Options()->SetAllowEditAlpha(AAllowEditAlpha);
  FPicker->SetColor(AColor);
  // Setting the picker's colour can run ColorChangeHandler, which marks a change. The reset
  // therefore comes last, so that a dialog just opened counts as unchanged.
  SetHasChanges(false);
}

void TVYRColorPickerDialog::CreateControls()
{
  FPanel = New<TVYRPanel>(this);
  FPanel->SetAlign(alNone);
  FPanel->SetAnchors(TAnchors{akLeft, akTop});
  FPanel->Padding()->SetAll(2);
  FPanel->SetParent(this);

  FPicker = New<TVYRColorPicker>(this);
  FPicker->SetAlign(alTop);
  FPicker->SetBorders(TVYRBorders());
  FPicker->SetParent(FPanel);
  FPicker->SetOnColorChanged([this](TObject* Sender) { ColorChangeHandler(Sender); });

  FPalette = New<TVYRColorPalette>(this);
  // Far down, so that it aligns below the picker.
  FPalette->SetTop(65535);
  FPalette->SetAlign(alTop);
  FPalette->SetAlignWithMargins(true);
  // In line with the gamut's content at every DPI.
  FPalette->Margins()->SetScalable(false);
  FPalette->Margins()->SetLeft(8);
  FPalette->SetFocusOnClick(true);
  FPalette->OptionsView()->SetCellSize(24);
  FPalette->OptionsView()->SetCellSpacing(2);
  FPalette->OptionsView()->SetStyleOfficeTintCount(4);
  FPalette->OnColorChanged = [this](TObject* Sender) { ColorChangeHandler(Sender); };
  FPalette->SetParent(FPanel);

  // Switched on once both children are in the panel; PlaceControls keeps the resulting height and
  // sets only the place and the width.
  FPanel->SetAutoSize(true);
  TVYRCustomInputDialog::CreateControls();
}

void TVYRColorPickerDialog::PlaceControls(TRect& ARect)
{
  // A layout pass may come before the controls exist.
  if (!FPanel || !FPicker || !FPalette)
  {
    TVYRCustomInputDialog::PlaceControls(ARect);
    return;
  }
  // The panel takes the wider child's width, and the inherited pass gets the space below it, no
  // wider than the panel. With ARect at 10, 10, a picker 300 wide, a palette 260 wide and a panel
  // 400 high, the panel ends at 310, 410; at 96 DPI the rest starts at 418 and ends at 310 on the
  // right.
  FPanel->SetBounds(ARect.Left, ARect.Top, std::max(FPicker->Width(), FPalette->Width()), FPanel->Height());
  ARect.Top = FPanel->BoundsRect().Bottom + dpiApply(8, CurrentPPI());
  ARect.Right = FPanel->BoundsRect().Right;
  TVYRCustomInputDialog::PlaceControls(ARect);
}

void TVYRColorPickerDialog::ColorChangeHandler(TObject* Sender)
{
  SetHasChanges(true);
  // Setting an equal colour reports nothing, so the echo ends at once.
  if (Sender == FPalette)
    FPicker->SetColor(FPalette->Color());
  else
    FPalette->SetColor(FPicker->Color());
}

void TVYRColorPickerDialog::DoApply(TObject* ASender)
{
  // The chosen colour reaches the caller's variable only here, and before FApplyProc, which may
  // read it.
  if (FColor)
    *FColor = FPicker->Color();
  TVYRCustomInputDialog::DoApply(ASender);
  if (FApplyProc)
    FApplyProc();
}

// Start with red, apply blue, then cancel: the variable turns red again and the procedure runs
// once more. If nothing was applied the two colours are equal and the procedure is not called.
void TVYRColorPickerDialog::DoCancel(TObject* ASender)
{
  // Undo a live preview.
  if (FApplyProc && FColor && *FColor != FStartColor)
  {
    *FColor = FStartColor;
    FApplyProc();
  }
  TVYRCustomInputDialog::DoCancel(ASender);
}

// ---------------------------------------------------------------------------------------------
// TVYRColorButtonSubClass, TVYRColorButton

void TVYRColorButtonSubClass::CalculateImageRect(TRect& R)
{
  SwatchRect = R;
  if (!FCaption.empty())
  {
    // The swatch is a square as high as the area. For an area 100 x 20 at the origin it spans 80
    // to 100, and with a gap of 4 R ends at 76. Without a caption the swatch fills the area and R
    // shrinks to no width.
    SwatchRect.Left = SwatchRect.Right - SwatchRect.Height();
    R.Right = SwatchRect.Left - GetIndentBetweenElements();
  }
  else
    R.Right = R.Left;
}

void TVYRColorButtonSubClass::DrawContent(TCanvas* ACanvas)
{
  TVYRButtonSubClass::DrawContent(ACanvas);
  if (SwatchRect.Width() > 0 && SwatchRect.Height() > 0)
    vyDrawColorPreview(ACanvas, SwatchRect, Color);
}

TVYRColorButton::TVYRColorButton(TComponent* AOwner) : TVYRCustomButton(AOwner)
{
}

TVYRStyleButton* TVYRColorButton::CreateStyle()
{
  return New<TVYRStyleButton>(static_cast<TPersistent*>(this));
}

TVYRCustomButtonSubClass* TVYRColorButton::CreateSubClass()
{
  TVYRColorButtonSubClass* subClass = New<TVYRColorButtonSubClass>(static_cast<IVYRButtonOwner*>(this));
  subClass->SetAlignment(taLeftJustify);
  return subClass;
}

void TVYRColorButton::SetColor(TAlphaColor AValue)
{
  // The colour lives in the sub-class object, so without one there is nowhere to store it; an
  // equal colour causes no repaint.
  if (!FSubClass || AValue == ColorSubClass()->Color)
    return;
  ColorSubClass()->Color = AValue;
  Invalidate();
}

void TVYRColorButton::Click()
{
  TAlphaColor color = Color();
  if (!TVYRColorPickerDialog::Execute(color, FColorAllowEditAlpha, Handle(), Caption(), nullptr))
    return;
  // Set before the inherited click, so that an OnClick handler already reads the new colour.
  SetColor(color);
  TVYRCustomButton::Click();
}
