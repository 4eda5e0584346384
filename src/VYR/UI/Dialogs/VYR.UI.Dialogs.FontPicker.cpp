/*
 * Edits a caller's TFont in a modal dialog and writes it back on request. Initialize copies the
 * font for a later cancel, builds the controls and loads them. From then on the controls and
 * FColor hold the edited state, and SaveTo turns them back into a font, for the target as well as
 * for the sample. Each edit and its list follow one another, with FSyncing stopping the echo
 * between their change events. Applying writes to the caller's font at once, so a cancel
 * afterwards has to restore the copy.
 */
#include "VYR.UI.Dialogs.FontPicker.h"

#include "VYR.Graphics.FontCache.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Dialogs.ColorPicker.h"
#include "VYR.Utils.DPIAware.h"

#include <cwctype>

VYR_IMPLEMENT_CLASS(TVYRFontPickerDialog, TVYRCustomInputDialog)

const int32_t FontSizeValues[FontSizeValueCount] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

namespace
{
// Ordinal comparison, so the result does not depend on the user's locale. The lengths are compared
// first, which settles most unequal pairs cheaply.
bool SameTextNoCase(const String& A, const String& B)
{
  return A.size() == B.size() &&
         CompareStringOrdinal(A.c_str(), static_cast<int>(A.size()), B.c_str(), static_cast<int>(B.size()), TRUE) == CSTR_EQUAL;
}
} // namespace

TVYRFontPickerDialog::TVYRFontPickerDialog(HWND AOwnerWindow) : TVYRCustomInputDialog(AOwnerWindow, true)
{
}

TVYRFontPickerDialog::~TVYRFontPickerDialog()
{
  // The copy made by Initialize belongs to the dialog, while FTarget stays the caller's. FSaved is
  // still null if Initialize never ran, which FreeAndNil accepts.
  FreeAndNil(FSaved);
}

bool TVYRFontPickerDialog::Execute(TFont* AFont, HWND AOwnerWindow, const TProc& AOnApply)
{
  // The guard frees the dialog on every way out, including an exception from Initialize or
  // ShowModal.
  TFreeGuard<TVYRFontPickerDialog> dialog(New<TVYRFontPickerDialog>(AOwnerWindow));
  dialog->Initialize(AFont, AOnApply);
  return dialog->ShowModal() == mrOk;
}

void TVYRFontPickerDialog::AfterFormCreate()
{
  TVYRCustomInputDialog::AfterFormCreate();
  SetCaption(L"Font");
}

// Call once, before the dialog is shown. The copy is taken before any control can write to the
// font, and AFont must outlive the dialog because DoApply and DoCancel write to it.
void TVYRFontPickerDialog::Initialize(TFont* AFont, const TProc& AOnApply)
{
  FTarget = AFont;
  FSaved = New<TFont>();
  FSaved->Assign(AFont);
  FOnApply = AOnApply;
  CreateControls();
  ButtonApply()->SetVisible(static_cast<bool>(FOnApply));
  HandleNeeded();
  LoadFrom(AFont);
  // Filling the controls can run their change handlers, so the changed state is reset after
  // loading, not before.
  SetHasChanges(false);
}

// A list with one hidden-header column that fills the width. Its rows hold their text in value 0,
// which FindRow and ListFocusChanged read.
TVYRTreeList* TVYRFontPickerDialog::CreateSimpleList()
{
  TVYRTreeList* list = New<TVYRTreeList>(this);
  TVYRTreeListColumn* column = list->Columns()->Add(String());
  list->OptionsBehavior()->SetIncSearchColumnIndex(0);
  list->OptionsView()->Columns()->SetAutoWidth(true);
  list->OptionsView()->Columns()->SetVisible(false);
  list->OptionsView()->Nodes()->SetGridLines(TVYRTreeListGridLines());
  // Smart comparison: "9" before "10".
  list->SortBy(column, sdAscending, true);
  list->SetParent(this);
  return list;
}

// The edits get their change handlers before the lists and the preview exist, which is why
// ModificationHandler tests those pointers for null.
void TVYRFontPickerDialog::CreateControls()
{
  const int32_t dpi = CurrentPPI();
  FNameEdit = New<TVYREdit>(this);
  FNameEdit->SetParent(this);
  FNameEdit->SetWidth(dpiApply(276, dpi));
  FNameEdit->OnChange = [this](TObject* Sender) { ModificationHandler(Sender); };

  FNameList = CreateSimpleList();
  FNameList->SetOnFocusedNodeChanged([this](TObject*) { ListFocusChanged(FNameList, FNameEdit); });
  FNameList->SetOnCustomDrawNodeCellValue(
      [this](TObject*, TCanvas* ACanvas, TVYRTreeListNodeCustomDrawData& AData, bool& AHandled) {
        // Each name in its own typeface.
        TVYRFontInfo* font = TVYRFontCache::GetInfo(AData.Text, TFontStyles(), FNameList->Font()->Height(), 96);
        font->AssignTo(ACanvas->Font());
        ACanvas->Font()->SetColor(FNameList->Style()->GetRowColorText(true));
        ACanvas->Brush()->SetStyle(bsClear);
        vyTextDraw(ACanvas, AData.Text, AData.Bounds, taLeftJustify, taVerticalCenter, true);
        AHandled = true;
      });
  {
    FNameList->BeginUpdate();
    // Ends the update when the block is left, even if listing the fonts throws; otherwise the list
    // would stay locked.
    TLeaveGuard done([this] { FNameList->EndUpdate(); });
    std::vector<String> names;
    TVYRFontCache::EnumFonts([&](const String& AName) {
      // Vertical faces are no choice of their own; a family listed twice shows once.
      if (AName.empty() || AName[0] == L'@')
        return;
      for (const String& name : names)
        if (SameTextNoCase(name, AName))
          return;
      names.push_back(AName);
    });
    for (const String& name : names)
      FNameList->RootNode()->AddChild({name});
  }

  FSizeEdit = New<TVYREdit>(this);
  FSizeEdit->SetParent(this);
  FSizeEdit->SetWidth(dpiApply(96, dpi));
  FSizeEdit->OnChange = [this](TObject* Sender) { ModificationHandler(Sender); };

  FSizeList = CreateSimpleList();
  FSizeList->SetOnFocusedNodeChanged([this](TObject*) { ListFocusChanged(FSizeList, FSizeEdit); });
  {
    FSizeList->BeginUpdate();
    TLeaveGuard done([this] { FSizeList->EndUpdate(); });
    for (int32_t size : FontSizeValues)
      FSizeList->RootNode()->AddChild({IntToStr(size)});
  }

  FPanel = New<TVYRPanel>(this);
  FPanel->SetBorders(TVYRBorders());
  FPanel->SetParent(this);
  static const wchar_t* const captions[] = {L"B", L"I", L"U", L"S"};
  for (int32_t i = 0; i < 4; ++i)
  {
    TVYRCheckBox* box = New<TVYRCheckBox>(this);
    box->SetCaption(captions[i]);
    // The index doubles as the font style: 0 bold, 1 italic, 2 underline, 3 strike-out, matching
    // the captions. The Tag keeps it for LoadFrom and SaveTo, so captions and indexes must stay in
    // step.
    box->Font()->SetStyle(TFontStyles{static_cast<TFontStyle>(i)});
    box->SetTag(i);
    box->SetAlign(alLeft);
    box->SetAlignWithMargins(true);
    // For left-aligned controls Left decides the order, not the final position: 0, 100, 200, 300
    // keeps B, I, U, S from left to right.
    box->SetLeft(i * 100);
    box->SetWidth(dpiApply(40, dpi));
    box->OnClick = [this](TObject* Sender) { ModificationHandler(Sender); };
    box->SetParent(FPanel);
    FStyleBoxes[i] = box;
  }
  FColorButton = New<TVYRButton>(this);
  FColorButton->SetAlign(alRight);
  FColorButton->SetAlignWithMargins(true);
  FColorButton->Margins()->SetAll(0);
  FColorButton->Margins()->SetLeft(3);
  FColorButton->SetBounds(0, 0, dpiApply(96, dpi), dpiApply(25, dpi));
  FColorButton->OnClick = [this](TObject* Sender) { ColorHandler(Sender); };
  FColorButton->SetParent(FPanel);

  FPreview = New<TPaintBox>(this);
  FPreview->OnPaint = [this](TObject* Sender) { PreviewPaint(Sender); };
  FPreview->SetParent(this);

  TVYRCustomInputDialog::CreateControls();
  SetActiveControl(FNameList);
}

void TVYRFontPickerDialog::PlaceControls(TRect& ARect)
{
  // Until all the controls placed here exist, the layout is left to the base class.
  if (!FNameEdit || !FNameList || !FSizeEdit || !FSizeList || !FPanel || !FPreview)
  {
    TVYRCustomInputDialog::PlaceControls(ARect);
    return;
  }
  const int32_t dpi = CurrentPPI();
  const int32_t gap = dpiApply(6, dpi);
  FNameEdit->SetBounds(ARect.Left, ARect.Top, dpiApply(276, dpi), FNameEdit->Height());
  // At 96 DPI the name column is 276 wide and the size column starts 6 further on, so with its 96
  // the whole block measures 378.
  FSizeEdit->SetBounds(FNameEdit->BoundsRect().Right + gap, ARect.Top, FSizeEdit->Width(), FSizeEdit->Height());
  int32_t top = std::max(FNameEdit->BoundsRect().Bottom, FSizeEdit->BoundsRect().Bottom) + gap;
  const int32_t listHeight = dpiApply(260, dpi);
  FNameList->SetBounds(FNameEdit->Left(), top, FNameEdit->Width(), listHeight);
  FSizeList->SetBounds(FSizeEdit->Left(), top, FSizeEdit->Width(), listHeight);
  top += listHeight + gap;
  const int32_t left = FNameList->Left(), width = FSizeList->BoundsRect().Right - left;
  FPanel->SetBounds(left, top, width, dpiApply(25, dpi));
  top = FPanel->BoundsRect().Bottom + gap;
  FPreview->SetBounds(left, top, width, dpiApply(72, dpi));
  // The base class lays out its own controls in what remains of the rectangle, below the preview.
  ARect.Top = FPreview->BoundsRect().Bottom + gap;
  // The button row ends with the lists, and the form fits them.
  ARect.Right = FPreview->BoundsRect().Right;
  TVYRCustomInputDialog::PlaceControls(ARect);
  // The swatch takes its size from the button's image area, which the layout may have changed.
  UpdateSwatch();
}

TVYRTreeListNode* TVYRFontPickerDialog::FindRow(TVYRTreeList* AList, const String& AText)
{
  TVYRTreeListNode* root = AList->RootNode();
  for (int32_t i = 0, n = root->ChildrenCount(); i < n; ++i)
  {
    TVYRTreeListNode* node = root->Children(i);
    if (SameTextNoCase(node->Values(0), AText))
      return node;
  }
  return nullptr;
}

void TVYRFontPickerDialog::ModificationHandler(TObject* Sender)
{
  DoModified(Sender);
  if (!FSyncing && FNameList && FSizeList)
  {
    // Focusing a row calls ListFocusChanged, which would copy the row's text over what the user is
    // typing: "arial" would turn into "Arial". The flag makes it return early.
    FSyncing = true;
    TLeaveGuard done([this] { FSyncing = false; });
    FNameList->SetFocusedNode(FindRow(FNameList, FNameEdit->Text()));
    // A size such as 13 has no row, so the list is given null instead of keeping the row of an
    // earlier text.
    FSizeList->SetFocusedNode(FindRow(FSizeList, FSizeEdit->Text()));
  }
  if (FPreview)
    FPreview->Invalidate();
}

void TVYRFontPickerDialog::ListFocusChanged(TVYRTreeList* AList, TVYREdit* AEdit)
{
  if (FSyncing)
    return;
  TVYRTreeListNode* node = AList->FocusedNode();
  // With no focused row the edit keeps its text, which may be a name or size the list does not
  // offer.
  if (!node)
    return;
  // Setting the text can call ModificationHandler, which then leaves both lists alone.
  FSyncing = true;
  TLeaveGuard done([this] { FSyncing = false; });
  AEdit->SetText(node->Values(0));
  DoModified(AList);
  if (FPreview)
    FPreview->Invalidate();
}

// The sign of the size is kept apart from the digits shown: -12 appears as "12" with FSizeSign -1,
// and SaveTo multiplies them back to -12.
void TVYRFontPickerDialog::LoadFrom(TFont* AFont)
{
  // A size of 0 (the default size) edits as a positive size.
  FSizeSign = AFont->Size() < 0 ? -1 : 1;
  FSizeEdit->SetText(IntToStr(std::abs(AFont->Size())));
  FNameEdit->SetText(AFont->Name());
  FColor = TAlphaColorHelper::FromColor(AFont->Color(), 255);
  const TFontStyles style = AFont->Style();
  for (TVYRCheckBox* box : FStyleBoxes)
    box->SetChecked(style.Contains(static_cast<TFontStyle>(box->Tag())));
  UpdateSwatch();
}

void TVYRFontPickerDialog::SaveTo(TFont* AFont)
{
  AFont->SetName(FNameEdit->Text());
  TFontStyles style;
  for (TVYRCheckBox* box : FStyleBoxes)
    if (box->Checked())
      style.Include(static_cast<TFontStyle>(box->Tag()));
  AFont->SetStyle(style);
  int32_t size = 0;
  if (!TryStrToInt(FSizeEdit->Text(), size))
    size = 0;
  AFont->SetSize(FSizeSign * size);
  AFont->SetColor(TAlphaColorHelper(FColor).ToColor());
}

void TVYRFontPickerDialog::ColorHandler(TObject*)
{
  // The picker works on a local copy, so cancelling it leaves FColor as it was.
  TAlphaColor color = FColor;
  if (!TVYRColorPickerDialog::Execute(color, false, Handle(), String(), nullptr))
    return;
  FColor = color;
  FPreview->Invalidate();
  UpdateSwatch();
  DoModified(FColorButton);
}

void TVYRFontPickerDialog::UpdateSwatch()
{
  if (!FColorButton)
    return;
  auto* sub = dynamic_cast<TVYRButtonSubClass*>(FColorButton->SubClass());
  if (!sub)
    return;
  // The image area, less a pixel on each side; before the first swatch there is none yet.
  TSize size(sub->ImageRect.Width() - 2, sub->ImageRect.Height() - 2);
  // Before there is a usable image area, a 14 by 14 square scaled to the current DPI stands in,
  // which makes 196 pixels at 96 DPI.
  if (size.cx <= 0 || size.cy <= 0)
    size = TSize(dpiApply(14, CurrentPPI()), dpiApply(14, CurrentPPI()));
  TFreeGuard<TBitmap> bitmap(New<TBitmap>(size.cx, size.cy));
  // Opaque 32-bit pixels: black filled through GDI leaves every bit 0, which a picture takes
  // for fully transparent, so the usual font colour showed no swatch.
  bitmap->SetPixelFormat(pf32bit);
  vySetBitmapBits(bitmap.Get(), TVYRPixel32DynArray(size_t(size.cx) * size_t(size.cy),
                                    TVYRPixel32::Create(TAlphaColorHelper(FColor).ToColor(), 255)));
  FColorButton->Glyph()->ImportFromImage(bitmap.Get(), CurrentPPI());
}

void TVYRFontPickerDialog::PreviewPaint(TObject*)
{
  TCanvas* canvas = FPreview->Canvas();
  // The sample goes through the same SaveTo as the result, so it shows what an apply would store
  // without touching the caller's font.
  SaveTo(canvas->Font());
  TVYRStyleEdit* style = FNameEdit->Style();
  const TRect r(0, 0, FPreview->Width(), FPreview->Height());
  vyDrawFrame(canvas, r, style->GetBorderColor(false));
  TColor fill = style->GetContentColor(true);
  // A font colour that would vanish on the content gets the edit's text colour behind it.
  if (TVYRColors::IsDark(canvas->Font()->Color()) == TVYRColors::IsDark(fill))
    fill = style->GetTextColor(true);
  // Inset by one pixel so that the frame drawn above stays visible.
  vyFillRect(canvas, TRect(1, 1, r.Right - 1, r.Bottom - 1), fill);
  canvas->Brush()->SetStyle(bsClear);
  vyTextDraw(canvas, L"Sample", r, taCenter, taVerticalCenter);
}

void TVYRFontPickerDialog::DoApply(TObject* ASender)
{
  FApplied = true;
  // The target must hold the new values before FOnApply runs, since the caller reads its own font
  // there.
  SaveTo(FTarget);
  TVYRCustomInputDialog::DoApply(ASender);
  if (FOnApply)
    FOnApply();
}

void TVYRFontPickerDialog::DoCancel(TObject* ASender)
{
  // Without an earlier apply through the caller's procedure there is nothing to take back, and the
  // font is left alone. Otherwise the copy is restored first, so that the second call shows the
  // original font again.
  if (FOnApply && FApplied)
  {
    FTarget->Assign(FSaved);
    FOnApply();
  }
  TVYRCustomInputDialog::DoCancel(ASender);
}
