// Module VYR.UI.Controls.TreeList.SubClass, its events, row colours and fonts.
#include "Layer.UI.TreeList.h"
#include "VYR.UI.Controls.TreeList.SubClass.Steps.h"
#include "VYR.Threading.h"
#include "VYR.Threading.Sorting.h"
#include "VYR.UI.Controls.TextEdit.h"
#include "VYR.UI.Controls.TreeList.Style.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Strings.Routines.h"
#include "VYR.UI.Controls.Base.Mouse.h"

#include <algorithm>
#include <exception>
#include <cstring>
#include <vector>

using namespace VyrTreeListSteps;

// ---------------------------------------------------------------------------------------------
// Events

bool TVYRTreeListSubClass::DoCanDeleteSelected()
{
  // The default answer stands when nobody listens, so deletion is allowed unless a handler clears
  // the flag.
  bool allow = true;
  if (OnCanDeleteSelected)
    OnCanDeleteSelected(this, allow);
  return allow;
}

// False without a handler, or when the handler left the flag alone: an unanswered click counts as
// not handled.
bool TVYRTreeListSubClass::DoColumnClick(int32_t AIndex)
{
  bool handled = false;
  if (OnColumnClick)
    OnColumnClick(this, AIndex, handled);
  return handled;
}

void TVYRTreeListSubClass::DoDragSorting()
{
  if (OnDragSorting)
    OnDragSorting(this);
}

bool TVYRTreeListSubClass::DoDragSortingDrop(TVYRTreeListNode* ANode, TVYRTreeListDropTargetInsertMode AMode)
{
  // Starts false while DoDragSortingOver starts true: without handlers a target is allowed and the
  // drop is reported as not yet dealt with.
  bool handled = false;
  if (OnDragSortingNodeDrop)
    OnDragSortingNodeDrop(this, ANode, AMode, handled);
  return handled;
}

bool TVYRTreeListSubClass::DoDragSortingOver(TVYRTreeListNode* ANode, TVYRTreeListDropTargetInsertMode AMode)
{
  bool allowed = true;
  if (OnDragSortingNodeOver)
    OnDragSortingNodeOver(this, ANode, AMode, allowed);
  return allowed;
}

void TVYRTreeListSubClass::DoDrop(TVYRDropTarget* AData, TVYRDropAction AAction, TVYRTreeListNode* ATarget,
    TVYRTreeListDropTargetInsertMode AMode)
{
  if (OnDrop)
    OnDrop(this, AData, AAction, ATarget, AMode);
}

// Action, target, mode and permission are all references, so a handler can redirect the drop as
// well as refuse it. Without a handler the caller's values stay as they were. DoDrop, in contrast,
// passes action, target and mode by value.
void TVYRTreeListSubClass::DoDropOver(TVYRDropTarget* AData, TVYRDropAction& AAction, TObject*& ATarget,
    TVYRTreeListDropTargetInsertMode& AMode, bool& AAllow)
{
  if (OnDropOver)
    OnDropOver(this, AData, AAction, ATarget, AMode, AAllow);
}

void TVYRTreeListSubClass::DoFocusedColumnChanged()
{
  if (OnFocusedColumnChanged)
    OnFocusedColumnChanged(this);
}

void TVYRTreeListSubClass::DoFocusedNodeChanged()
{
  if (OnFocusedNodeChanged)
    OnFocusedNodeChanged(this);
}

String TVYRTreeListSubClass::DoGetNodeCellDisplayText(TVYRTreeListNode* ANode, int32_t AValueIndex)
{
  // The handler edits a local copy, so changing the displayed text leaves the node's stored value
  // alone.
  String text = ANode->Values(AValueIndex);
  if (OnGetNodeCellDisplayText)
    OnGetNodeCellDisplayText(this, ANode, AValueIndex, text);
  return text;
}

void TVYRTreeListSubClass::DoGetNodeCellStyle(TFont* AFont, TVYRTreeListNode* ANode, TVYRTreeListColumn* AColumn,
    TAlignment& AAlignment)
{
  // The alignment is set even without a handler, so callers need not initialise it. A null column
  // gives left alignment.
  AAlignment = AColumn ? AColumn->TextAlign() : taLeftJustify;
  if (!OnGetNodeCellStyle)
    return;
  // The handler works on a copy of the style set, which is written back afterwards; the font is
  // not touched when no handler is attached.
  TFontStyles styles = AFont->Style();
  OnGetNodeCellStyle(this, ANode, AColumn, styles, AAlignment);
  AFont->SetStyle(styles);
}

// AHeight is both the default and the result: with 20 passed in, a handler that sets 32 makes the
// method return 32, and no handler returns 20.
int32_t TVYRTreeListSubClass::DoGetNodeHeight(TVYRTreeListNode* ANode, int32_t AHeight)
{
  if (OnGetNodeHeight)
    OnGetNodeHeight(this, ANode, AHeight);
  return AHeight;
}

// The result says whether a handler is attached, not what it did.
bool TVYRTreeListSubClass::DoNodeDblClicked(TVYRTreeListNode* ANode)
{
  if (!OnNodeDblClicked)
    return false;
  OnNodeDblClicked(this, ANode);
  return true;
}

void TVYRTreeListSubClass::DoSelectionChanged()
{
  if (OnSelectionChanged)
    OnSelectionChanged(this);
}

void TVYRTreeListSubClass::DoSorting()
{
  if (OnSorting)
    OnSorting(this);
}

void TVYRTreeListSubClass::DoSorted()
{
  if (OnSorted)
    OnSorted(this);
}

void TVYRTreeListSubClass::DoSortReset()
{
  if (OnSortReset)
    OnSortReset(this);
}

bool TVYRTreeListSubClass::DoCustomDrawColumnBar(TCanvas* ACanvas, const TRect& R)
{
  bool handled = false;
  if (OnCustomDrawColumnBar)
    OnCustomDrawColumnBar(this, ACanvas, R, handled);
  return handled;
}

bool TVYRTreeListSubClass::DoCustomDrawNode(TCanvas* ACanvas, const TRect& R, TVYRTreeListNode* ANode)
{
  bool handled = false;
  if (OnCustomDrawNode)
    OnCustomDrawNode(this, ACanvas, R, ANode, handled);
  return handled;
}

bool TVYRTreeListSubClass::DoCustomDrawNodeCell(TCanvas* ACanvas, TVYRTreeListNodeCustomDrawData& AData)
{
  bool handled = false;
  if (OnCustomDrawNodeCell)
    OnCustomDrawNodeCell(this, ACanvas, AData, handled);
  return handled;
}

bool TVYRTreeListSubClass::DoCustomDrawNodeCellValue(TCanvas* ACanvas, TVYRTreeListNodeCustomDrawData& AData)
{
  bool handled = false;
  if (OnCustomDrawNodeCellValue)
    OnCustomDrawNodeCellValue(this, ACanvas, AData, handled);
  return handled;
}

// A handler has three ways out. An editor it returns is used, even with handled left false. Null
// with handled set means no editor, which makes CreateInplaceEdit return false and StartEditing
// give up. Null with handled left false falls through to the standard text editor.
TComponent* TVYRTreeListSubClass::DoEditCreate(const TVYRInplaceInfo& AParams)
{
  if (OnEditCreate)
  {
    bool handled = false;
    TComponent* edit = OnEditCreate(this, AParams, handled);
    if (edit || handled)
      return edit;
  }
  TVYREdit* edit = New<TVYREdit>(AParams);
  edit->SetStyle(FStyleInplaceEdit);
  edit->SetStyleButton(FStyleInplaceEditButton);
  return edit;
}

// This method takes the row first but the event gets the column first. Both are int32_t here, so
// the compiler does not catch a swap.
void TVYRTreeListSubClass::DoEdited(int32_t ARowIndex, int32_t AColumnIndex)
{
  if (OnEdited)
    OnEdited(this, AColumnIndex, ARowIndex);
}

void TVYRTreeListSubClass::DoEditing(int32_t ARowIndex, int32_t AColumnIndex, String& AValue)
{
  // HandlerApply stores AValue after this returns, so a handler can correct the text before it
  // reaches the node.
  if (OnEditing)
    OnEditing(this, AColumnIndex, ARowIndex, AValue);
}

void TVYRTreeListSubClass::DoEditInitialize(const TVYRInplaceInfo& AParams, TComponent* AEdit)
{
  if (OnEditInitialize)
    OnEditInitialize(this, AParams, AEdit);
}

void TVYRTreeListSubClass::DoEditKeyDown(uint16_t& AKey, TShiftState AShift)
{
  if (OnEditKeyDown)
    OnEditKeyDown(this, AKey, AShift);
}

// Initialisation runs for editors from the event and for the standard one alike, and is skipped
// when there is none.
bool TVYRTreeListSubClass::CreateInplaceEdit(const TVYRInplaceInfo& AParams, TComponent*& AEdit)
{
  AEdit = DoEditCreate(AParams);
  if (AEdit)
    DoEditInitialize(AParams, AEdit);
  return AEdit != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Row colours and fonts

TAlphaColor TVYRTreeListSubClass::StyleGetNodeBackgroundColor(bool AOdd, TVYRTreeListNode* ANode)
{
  // Later steps override earlier ones: odd or even row colour, selection, hover, then the event.
  TAlphaColor color = FStyle->GetRowColor(AOdd);
  if (!ANode)
    return color;
  const bool focused = Focused();
  if (ANode->Selected())
  {
    // The focused colour marks a whole row, so it gives way when a single cell has the focus. With
    // FocusCell on and a focused column, the row gets the selected colour instead.
    if (focused && ANode == FFocusedObject && (!FOptionsSelection->FocusCell() || !FFocusedColumn))
      color = FStyle->RowColorFocused()->GetValue();
    else
      color = vyGetActualColor(FStyle->GetRowColorSelected(focused), color);
  }
  if (FOptionsBehavior->HotTrack() && ANode == HoveredObject())
  {
    const TAlphaColor hovered = FStyle->RowColorHovered()->GetValue();
    // Both 0 and Default count as unset, and the row then keeps the colour found so far.
    if (hovered != 0 && hovered != TAlphaColorHelper::Default)
      color = hovered;
  }
  // The handler sees the finished colour and has the last word. Calls without a node returned
  // earlier and do not reach it.
  if (OnGetNodeBackground)
    OnGetNodeBackground(this, ANode, color);
  return color;
}

TColor TVYRTreeListSubClass::StyleGetNodeTextColor(TVYRTreeListNode* ANode)
{
  // The disabled text colour applies as soon as either the content or the container is disabled.
  TColor color = FStyle->GetRowColorText(EnabledContent() && Container()->GetEnabled());
  if (!ANode)
    return color;
  const bool focused = Focused();
  if (ANode->Selected() && focused)
  {
    const TColor selected = FStyle->RowColorSelectedText()->AsColor();
    if (selected != clDefault)
      color = selected;
  }
  if (FOptionsBehavior->HotTrack() && ANode == HoveredObject())
  {
    // The unset test needs the alpha value, because both 0 and Default mean unset here; the other
    // text colours are compared as TColor with clDefault.
    const TAlphaColor hovered = FStyle->RowColorHoveredText()->GetValue();
    if (hovered != 0 && hovered != TAlphaColorHelper::Default)
      color = FStyle->RowColorHoveredText()->AsColor();
  }
  if (!ANode->Selected())
    return color;
  // Unlike in the background, hover does not come last for selected rows. A hovered row that is
  // also the focused object takes the focused text colour if one is set.
  if (ANode == FFocusedObject)
  {
    const TColor focusedText = FStyle->RowColorFocusedText()->AsColor();
    if (focusedText != clDefault)
      color = focusedText;
  }
  // Checked last, so without focus a set inactive colour replaces the hover and focused colours of
  // a selected row.
  if (!focused)
  {
    const TColor inactive = FStyle->RowColorSelectedTextInactive()->AsColor();
    if (inactive != clDefault)
      color = inactive;
  }
  return color;
}

void TVYRTreeListSubClass::StylePrepareFont(TCanvas* ACanvas, int32_t AFontIndex, bool ASmall)
{
  ACanvas->Refresh();
  ACanvas->Brush()->SetStyle(bsSolid);
  // A negative index means the control's own font, scaled; any other index picks a font of the
  // style.
  if (AFontIndex < 0)
    TCanvasHelper(ACanvas).SetScaledFont(Font());
  else
    ACanvas->Font()->Assign(FStyle->GetFont(AFontIndex));
  // Must follow the font choice, which would overwrite the height. The sign is kept: a height of
  // -12 becomes -8, and -11 becomes -7 after rounding.
  if (ASmall)
    ACanvas->Font()->SetHeight(MulDiv(ACanvas->Font()->Height(), 2, 3));
  // The brush is left clear so that text drawn next does not paint a box behind itself.
  ACanvas->Brush()->SetStyle(bsClear);
}
