// The font dialog: a font's name (an edit over the installed fonts, each shown in its own
// typeface), its size (an edit over the standard sizes), bold, italic, underline, strike-out
// and colour, with a live sample. A caller's apply procedure previews changes while the dialog
// is open; a cancel after an apply puts the font back and tells the caller again.
#pragma once
#include "Layer.UI.Dialogs.h"

#include "System.h"
#include "System.SysUtils.Proc.h"
#include "VYR.UI.Controls.Buttons.h"
#include "VYR.UI.Controls.Panel.h"
#include "VYR.UI.Controls.TextEdit.h"
#include "VYR.UI.Controls.TreeList.h"
#include "VYR.UI.Dialogs.h"
#include "Vcl.ExtCtrls.h"

// The sizes the size list offers, in this order.
constexpr int32_t FontSizeValueCount = 16;
extern VYR_API const int32_t FontSizeValues[FontSizeValueCount];

class VYR_API TVYRFontPickerDialog : public TVYRCustomInputDialog
{
  VYR_CLASS(TVYRFontPickerDialog, TVYRCustomInputDialog)
public:
  // For the form of that window (else the application), without a form resource.
  explicit TVYRFontPickerDialog(HWND AOwnerWindow);
  ~TVYRFontPickerDialog() override;

  // Shows a new dialog modally; True for OK, which has written the controls into AFont.
  static bool Execute(TFont* AFont, HWND AOwnerWindow = nullptr, const TProc& AOnApply = nullptr);

  // Remembers the font (not owned) and a copy of it, makes the controls and loads the font.
  void Initialize(TFont* AFont, const TProc& AOnApply);

  TVYREdit* NameEdit() const { return FNameEdit; }
  TVYRTreeList* NameList() const { return FNameList; }
  TVYREdit* SizeEdit() const { return FSizeEdit; }
  TVYRTreeList* SizeList() const { return FSizeList; }
  TVYRPanel* Panel() const { return FPanel; }
  // B, I, U, S; each box's Tag is its font style.
  TVYRCheckBox* StyleBoxes(int32_t AIndex) const { return FStyleBoxes[AIndex]; }
  TVYRButton* ColorButton() const { return FColorButton; }
  TPaintBox* Preview() const { return FPreview; }
  TAlphaColor EditedColor() const { return FColor; }

  // The font as the controls describe it: the sign the size had when the dialog opened, a size
  // text that is no number as 0, the colour without alpha.
  void SaveTo(TFont* AFont);

  void CreateControls() override;
  void DoApply(TObject* ASender) override;
  void DoCancel(TObject* ASender) override;
  void PlaceControls(TRect& ARect) override;

protected:
  void AfterFormCreate() override;
  virtual void ColorHandler(TObject* Sender);
  virtual void ModificationHandler(TObject* Sender);

private:
  TVYRTreeList* CreateSimpleList();
  void LoadFrom(TFont* AFont);
  void PreviewPaint(TObject* Sender);
  // The row of the list whose text is the edit's, ignoring case; nil for none.
  static TVYRTreeListNode* FindRow(TVYRTreeList* AList, const String& AText);
  void ListFocusChanged(TVYRTreeList* AList, TVYREdit* AEdit);
  void UpdateSwatch();

  TFont* FTarget = nullptr;
  TFont* FSaved = nullptr;
  TProc FOnApply;
  bool FApplied = false;
  int32_t FSizeSign = 1;
  TAlphaColor FColor = 0;
  bool FSyncing = false;
  TVYREdit* FNameEdit = nullptr;
  TVYRTreeList* FNameList = nullptr;
  TVYREdit* FSizeEdit = nullptr;
  TVYRTreeList* FSizeList = nullptr;
  TVYRPanel* FPanel = nullptr;
  TVYRCheckBox* FStyleBoxes[4] = {};
  TVYRButton* FColorButton = nullptr;
  TPaintBox* FPreview = nullptr;
};
