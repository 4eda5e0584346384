/*
 * Lays out, paints and handles input for a tree of plugin rows. One row painter serves the
 * content: Initialize ties it to a node and finds out whether there is details text, Calculate
 * places the icon and the button, and the drawing methods use those rectangles. Text margins, row
 * height and details position all come from the same scaled constants and FLineHeight, so these
 * must change together. A click on the settings button travels from the hit test, which flags it,
 * through ProcessMouseClick to OnButtonClick. Node setters report changes through the tree list,
 * and a change of details text asks for a structural update.
 */
#include "QUVO.UI.PluginList.h"

#include "VYR.Graphics.h"
#include "VYR.UI.Application.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Strings.Routines.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS_F(TQUVOPluginListNode, TVYRTreeListStringNode, &TreeListNodeFactory<TQUVOPluginListNode>)
VYR_IMPLEMENT_CLASS(TQUVOPluginListSubClassNodeViewInfo, TVYRTreeListNodeViewInfo)
VYR_IMPLEMENT_CLASS(TQUVOPluginListSubClassContentViewInfo, TVYRTreeListContentViewInfo)
VYR_IMPLEMENT_CLASS(TQUVOPluginListSubClassViewInfo, TVYRTreeListViewInfo)
VYR_IMPLEMENT_CLASS(TQUVOPluginListSubClass, TVYRTreeListSubClass)
VYR_IMPLEMENT_CLASS_F(TQUVOPluginList, TVYRCustomTreeList, &ComponentFactory<TQUVOPluginList>)

VYR_PUBLISHED_BEGIN(TQUVOPluginList)
  VYR_PROPERTY(DoubleBuffered).Default(true),
  VYR_PROPERTY(OptionsBehavior),
  VYR_PROPERTY(OptionsSelection),
  VYR_PROPERTY(OnButtonClick),
  VYR_PROPERTY(OnCalculated),
  VYR_PROPERTY(OnCanDeleteSelected),
  VYR_PROPERTY(OnColumnClick),
  VYR_PROPERTY(OnCompare),
  VYR_PROPERTY(OnDragSorting),
  VYR_PROPERTY(OnDragSortingNodeDrop),
  VYR_PROPERTY(OnDragSortingNodeOver),
  VYR_PROPERTY(OnDrop),
  VYR_PROPERTY(OnDropOver),
  VYR_PROPERTY(OnDropSourceData),
  VYR_PROPERTY(OnDropSourceFinish),
  VYR_PROPERTY(OnDropSourceStart),
  VYR_PROPERTY(OnEditApply).NoStored(),
  VYR_PROPERTY(OnEditCreate),
  VYR_PROPERTY(OnEdited),
  VYR_PROPERTY(OnEditing),
  VYR_PROPERTY(OnEditInitialize),
  VYR_PROPERTY(OnEditKeyDown),
  VYR_PROPERTY(OnFocusedColumnChanged),
  VYR_PROPERTY(OnFocusedNodeChanged),
  VYR_PROPERTY(OnGetCursor),
  VYR_PROPERTY(OnGetNodeBackground),
  VYR_PROPERTY(OnGetNodeCellDisplayText),
  VYR_PROPERTY(OnGetNodeCellStyle),
  VYR_PROPERTY(OnGetNodeChildren),
  VYR_PROPERTY(OnGetNodeGroup),
  VYR_PROPERTY(OnGetNodeHeight),
  VYR_PROPERTY(OnNodeChecked),
  VYR_PROPERTY(OnNodeDblClicked),
  VYR_PROPERTY(OnNodeDeleted),
  VYR_PROPERTY(OnSelectionChanged),
  VYR_PROPERTY(OnSorted),
  VYR_PROPERTY(OnSorting),
  VYR_PROPERTY(OnSortReset),
  VYR_PROPERTY(OnUpdateState),
VYR_PUBLISHED_END

namespace
{
constexpr wchar_t SubPartName[] = L"SubPart";

// The settings button's "SubPart": a marker compared by identity, never an object.
TObject* SettingsSubPart()
{
  // DoGetHitTest stores this value and DoDraw passes it to CalculateState, so both must get it
  // from here for the button to show its hover and pressed looks.
  return reinterpret_cast<TObject*>(intptr_t(hofNodeButton));
}

// The caller owns the returned set. Until Release hands it over, the guard frees it if loading
// raises.
TVYRSkinImageSet* LoadPicture(const wchar_t* AName)
{
  TFreeGuard<TVYRSkinImageSet> set(New<TVYRSkinImageSet>());
  set->LoadFromResource(HInstance, AName, RT_RCDATA);
  return set.Release();
}

// Closes the modal state however the handler inside it ends.
template <class F>
void RunModal(F&& AAction)
{
  // The guard is made after ModalStart, so ModalFinish runs only for a modal state that was really
  // started, and with the same token.
  TVYRModalToken token;
  TVYRApplication::ModalStart(token);
  TLeaveGuard finish([&] { TVYRApplication::ModalFinish(token); });
  AAction();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TQUVOPluginListNode

void TQUVOPluginListNode::SetCategories(const TQUVOPluginCategories& AValue)
{
  // Setting the same categories again returns before Changed, so a host may refresh its nodes
  // often without causing new layouts.
  if (FCategories == AValue)
    return;
  FCategories = AValue;
  TreeList()->Changed(TVYRTreeListChanges{tlChangeContent});
}

void TQUVOPluginListNode::SetStateIndex(int32_t AValue)
{
  if (FStateIndex == AValue)
    return;
  FStateIndex = AValue;
  TreeList()->Changed(TVYRTreeListChanges{tlChangeContent});
}

// ---------------------------------------------------------------------------------------------
// TQUVOPluginListSubClassNodeViewInfo

TQUVOPluginListSubClassNodeViewInfo::TQUVOPluginListSubClassNodeViewInfo(TVYRTreeListContentViewInfo* AContent)
    : TVYRTreeListNodeViewInfo(AContent)
{
  // The painter owns these three sets and frees them in its destructor. The public getters lend
  // them out without giving up ownership.
  FImageSettings = LoadPicture(L"PLUGINSVIEW_SETTINGS");
  FImageCategories = LoadPicture(L"PLUGINSVIEW_CATEGORIES");
  FImagePackage = LoadPicture(L"PLUGINSVIEW_PACKAGE");
}

TQUVOPluginListSubClassNodeViewInfo::~TQUVOPluginListSubClassNodeViewInfo()
{
  FreeAndNil(FImageSettings);
  FreeAndNil(FImageCategories);
  FreeAndNil(FImagePackage);
}

TQUVOPluginListSubClass* TQUVOPluginListSubClassNodeViewInfo::GetPluginSubClass() const
{
  return static_cast<TQUVOPluginListSubClass*>(FSubClass);
}

// Returns null when no node is bound or the node is of another class. The methods here that draw
// from it or ask about the button test for that first.
TQUVOPluginListNode* TQUVOPluginListSubClassNodeViewInfo::GetPluginNode() const
{
  TVYRTreeListNode* node = GetNode();
  return node && node->InheritsFrom(TQUVOPluginListNode::StaticClass()) ? static_cast<TQUVOPluginListNode*>(node) : nullptr;
}

int32_t TQUVOPluginListSubClassNodeViewInfo::Scale(int32_t AValue) const
{
  return dpiApply(AValue, CurrentDpi());
}

// Measures the regular list font and keeps the result in FLineHeight. The bold first line uses the
// same height, so all three lines are equally tall.
void TQUVOPluginListSubClassNodeViewInfo::CalculateLineHeight()
{
  TCanvas* canvas = MeasureCanvas();
  FSubClass->StylePrepareFont(canvas, -1, false);
  FLineHeight = vyFontHeight(canvas);
}

// Width to keep free at the right for the badges: a margin of 6 plus one frame and a gap of 2 for
// each category set. With unscaled sizes, 16 pixel frames and three categories this gives 6 + 3 *
// 18 = 60. Without a node only the margin is left.
int32_t TQUVOPluginListSubClassNodeViewInfo::GetCategoryAreaSize(TQUVOPluginListNode* ANode)
{
  int32_t result = Scale(6);
  if (!ANode)
    return result;
  const int32_t width = FImageCategories->Get(CurrentDpi())->FrameWidth();
  for (int32_t bit = 0; bit < 32; ++bit)
    if (ANode->Categories().Contains(uint8_t(bit)))
      result += width + Scale(2);
  return result;
}

void TQUVOPluginListSubClassNodeViewInfo::Calculate(int32_t AWidth, int32_t AHeight)
{
  // CalculateImageRect adds to FExtraLeft and the code below adds to FExtraRight. Without this
  // reset the margins would grow with every calculation, since the painter is used again and
  // again.
  FExtraLeft = 0;
  FExtraRight = 0;
  TVYRTreeListNodeViewInfo::Calculate(AWidth, AHeight);
  // Every row keeps the button's place, with a button or without.
  const int32_t size = Scale(22);
  // Unscaled, a row 400 wide gets a button from 374 to 396 across and from 6 to 28 down.
  const int32_t right = FWidth - Scale(4), top = Scale(6);
  FButtonRect = TRect(right - size, top, right, top + size);
  FExtraRight += size;
}

// Puts the icon where the inherited text margin ends and centres it vertically in the cell. The
// text then moves right by the icon's width plus 5, so a 32 pixel frame adds 37 to FExtraLeft.
void TQUVOPluginListSubClassNodeViewInfo::CalculateImageRect()
{
  const TRect cell = GetCellRect(0);
  // The inherited version is called on purpose: the override would add FExtraLeft a second time
  // and also work out the badge area, which is not needed here.
  const int32_t left = TVYRTreeListNodeViewInfo::GetCellTextExtends(nullptr).Left + FExtraLeft;
  const TSize frame = FImagePackage->Get(CurrentDpi())->FrameSize();
  const int32_t top = cell.Top + (cell.Height() - frame.cy) / 2;
  FIconRect = TRect(cell.Left + left, top, cell.Left + left + frame.cx, top + frame.cy);
  FExtraLeft += frame.cx + Scale(5);
}

// Widens the inherited margins by the room for the icon and the button. The right margin is the
// larger of the button's room and the badge area, not their sum, because the button sits above the
// badges. With an inherited margin of 4, 4 + 22 = 26 loses to a badge area of 60, so the text ends
// 60 before the edge.
TRect TQUVOPluginListSubClassNodeViewInfo::GetCellTextExtends(TVYRTreeListColumnViewInfo* AColumnViewInfo) const
{
  TRect result = TVYRTreeListNodeViewInfo::GetCellTextExtends(AColumnViewInfo);
  result.Left += FExtraLeft;
  result.Right += FExtraRight;
  // The cast is needed only because GetCategoryAreaSize is not declared const; it changes no field
  // of the painter.
  auto* self = const_cast<TQUVOPluginListSubClassNodeViewInfo*>(this);
  result.Right = std::max<int32_t>(result.Right, self->GetCategoryAreaSize(GetPluginNode()));
  return result;
}

TRect TQUVOPluginListSubClassNodeViewInfo::GetTextRect()
{
  return TVYRRectHelper::Split(TRect(0, 0, FWidth, FHeight), GetCellTextExtends(nullptr));
}

// The details start below the fixed part of the row, which is 12 plus three lines high. With a
// line height of 15 that part ends at 57, and the inset of 4 moves the top to 61. The left edge is
// then replaced, so the details line up with the text lines above.
TRect TQUVOPluginListSubClassNodeViewInfo::GetDetailsRect()
{
  const int32_t inset = 2 * Scale(2);
  TRect r(0, Scale(12) + 3 * FLineHeight, FWidth, FHeight);
  TVYRRectHelper(r).Inflate(-inset);
  r.Left = GetTextRect().Left;
  return r;
}

void TQUVOPluginListSubClassNodeViewInfo::Initialize(TObject* AData)
{
  TVYRTreeListNodeViewInfo::Initialize(AData);
  TVYRTreeListNode* node = GetNode();
  // Value 3 holds the details text. The node is read after the inherited call, which receives the
  // new data, so the flag belongs to the row now being handled.
  FHasDetails = node && !node->Values(3).empty();
  // Only a plugin with details can be expanded.
  FExpandButtonVisible = FHasDetails;
}

// Adds the wrapped details to the inherited height, but only for an expanded row that has them.
// The text is measured at the width of GetDetailsRect, so Calculate must have set FWidth for the
// wrapping to match the painting.
int32_t TQUVOPluginListSubClassNodeViewInfo::MeasureHeight()
{
  int32_t result = TVYRTreeListNodeViewInfo::MeasureHeight();
  TVYRTreeListNode* node = GetNode();
  if (!node || !FHasDetails || !node->Expanded())
    return result;
  TCanvas* canvas = MeasureCanvas();
  FSubClass->StylePrepareFont(canvas, -1, false);
  // At least one pixel of width is passed, since a narrow list can make the rectangle's width zero
  // or negative.
  RECT text{0, 0, std::max(GetDetailsRect().Width(), 1), 0};
  DrawTextW(canvas->Handle(), node->Values(3).c_str(), int(node->Values(3).size()), &text,
      DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_LEFT | DT_TOP);
  // The 8 covers the inset of 4 above and 4 below the text in GetDetailsRect. Details measured at
  // 40 pixels make the row 48 taller, unscaled.
  return result + Scale(8) + (text.bottom - text.top);
}

// The node answers true only while it is also checked, so clearing the check box removes the
// button from both painting and hit testing.
bool TQUVOPluginListSubClassNodeViewInfo::HasButton()
{
  TQUVOPluginListNode* node = GetPluginNode();
  return node && node->HasSettingsDialog();
}

// Paints the whole row content without calling the inherited method, using the row's own
// rectangles instead of the cell passed in.
void TQUVOPluginListSubClassNodeViewInfo::DoDrawCellContent(TCanvas* ACanvas, const TRect&, TVYRTreeListColumnViewInfo*)
{
  TQUVOPluginListNode* node = GetPluginNode();
  if (!node)
    return;
  TVYRStyleTreeList* style = Style();
  const int32_t dpi = CurrentDpi();
  if (FHasDetails)
    style->DrawRowExpandButton(ACanvas, FExpandButtonRect, node->Expanded(), node->Selected());
  style->DrawCheckMark(ACanvas, FCheckBoxRect, GetCheckBoxState(), node->CheckState());

  // Frame 0 is the icon itself, faded to 150 for an unchecked plugin. The state overlay goes on
  // top at full strength, so it stays clear on a disabled plugin too.
  TVYRSkinImageSetItem* package = FImagePackage->Get(dpi);
  package->Draw(ACanvas, FIconRect, 0, node->Checked() ? 255 : 150);
  if (node->StateIndex() > 0)
    package->Draw(ACanvas, FIconRect, node->StateIndex(), 255);

  // Selection is tested first, so a selected row uses the selected colour even when its plugin is
  // unchecked. A style that answers clDefault has no such colour, and the normal text colour is
  // used.
  TColor color;
  if (node->Selected())
  {
    color = style->GetRowColorSelectedText(true);
    if (color == clDefault)
      color = style->RowColorText()->AsColor();
  }
  else if (node->Checked())
    color = style->RowColorText()->AsColor();
  else
    color = style->RowColorDisabledText()->AsColor();

  const TRect text = GetTextRect();
  // Uses the height of the fixed part, not FHeight, so the three lines stay in place when the row
  // is expanded. With a line height of 15 the part is 57 high and the lines start at 6, 21 and 36.
  const int32_t rowHeight = Scale(12) + 3 * FLineHeight;
  const int32_t top = (rowHeight - 3 * FLineHeight) / 2;
  TRect line(text.Left, top, text.Right, top + FLineHeight);
  for (int32_t i = 0; i < 3; ++i)
  {
    // The font is prepared again for each line; otherwise the bold style of the first would carry
    // over to the other two.
    FSubClass->StylePrepareFont(ACanvas, -1, false);
    if (i == 0)
      ACanvas->Font()->SetStyle(ACanvas->Font()->Style() + TFontStyles{fsBold});
    ACanvas->Font()->SetColor(color);
    vyTextDraw(ACanvas, node->Values(i), line, taLeftJustify, taVerticalCenter, true);
    line.Top += FLineHeight;
    line.Bottom += FLineHeight;
  }
  if (FHasDetails)
  {
    FSubClass->StylePrepareFont(ACanvas, -1, false);
    ACanvas->Font()->SetColor(color);
    vyTextDraw(ACanvas, node->Values(3), GetDetailsRect(), taLeftJustify, taAlignTop, true, false, true);
  }
  DoDrawCategories(ACanvas);
}

// Draws the badges from right to left, the lowest bit rightmost. Categories that are not set leave
// no gap. Unscaled, in a row 400 wide with 16 pixel frames, the first badge spans 378 to 394 and
// the second 360 to 376.
void TQUVOPluginListSubClassNodeViewInfo::DoDrawCategories(TCanvas* ACanvas)
{
  TQUVOPluginListNode* node = GetPluginNode();
  if (!node)
    return;
  TVYRSkinImageSetItem* badges = FImageCategories->Get(CurrentDpi(), GetPluginSubClass()->ColorSchema());
  // The reference is held while the badges are drawn, and the guard gives it back even when
  // drawing raises.
  badges->ReferenceAdd();
  TLeaveGuard release([badges] { badges->ReferenceRemove(); });
  const TSize frame = badges->FrameSize();
  const int32_t bottom = FHeight - Scale(6) - 1, right = FWidth - Scale(6);
  TRect r(right - frame.cx, bottom - frame.cy, right, bottom);
  const bool enabled = node->Checked();
  for (int32_t bit = 0; bit < 32; ++bit)
  {
    if (!node->Categories().Contains(uint8_t(bit)))
      continue;
    badges->Draw(ACanvas, r, bit, enabled, uint8_t(enabled ? 255 : 100));
    r.Left -= frame.cx + Scale(2);
    r.Right -= frame.cx + Scale(2);
  }
}

// The button is painted after the inherited drawing, so that the row's background cannot cover it.
// Hover gets a fill and a border, pressed only the border, and other states just the picture.
void TQUVOPluginListSubClassNodeViewInfo::DoDraw(TCanvas* ACanvas)
{
  TVYRTreeListNodeViewInfo::DoDraw(ACanvas);
  if (!HasButton())
    return;
  TVYRStyleTreeList* style = Style();
  const TVYRButtonState state = FSubClass->CalculateState(GetNode(), SettingsSubPart());
  if (state == absHover)
    vyFillRect(ACanvas, FButtonRect, style->GetRowColorSelected(true));
  if (state == absHover || state == absPressed)
  {
    const TAlphaColor border = style->BorderColor()->GetValue();
    const TRect& r = FButtonRect;
    vyFillRect(ACanvas, TRect(r.Left, r.Top, r.Right, r.Top + 1), border);
    vyFillRect(ACanvas, TRect(r.Left, r.Bottom - 1, r.Right, r.Bottom), border);
    // The side strips leave out the first and last pixel row, which the top and bottom strips
    // already cover. A translucent border colour would otherwise look darker at the corners.
    vyFillRect(ACanvas, TRect(r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1), border);
    vyFillRect(ACanvas, TRect(r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1), border);
  }
  FImageSettings->Get(CurrentDpi())->Draw(ACanvas, FButtonRect, 0, 255);
}

// The inherited test runs first and fills in its result; the button then adds its marker, flag and
// cursor. The flag is what ProcessMouseClick looks for.
void TQUVOPluginListSubClassNodeViewInfo::DoGetHitTest(const TPoint& P, const TPoint& AOrigin, TVYRHitTestInfo* AHitTest)
{
  TVYRTreeListNodeViewInfo::DoGetHitTest(P, AOrigin, AHitTest);
  if (HasButton() && FButtonRect.Contains(P))
  {
    AHitTest->SetHitObjectData(SubPartName, SettingsSubPart());
    AHitTest->SetHitObjectFlags(hofNodeButton, true);
    AHitTest->SetCursor(crHandPoint);
  }
}

// ---------------------------------------------------------------------------------------------
// TQUVOPluginListSubClassContentViewInfo

TVYRTreeListNodeViewInfo* TQUVOPluginListSubClassContentViewInfo::CreateNodeViewInfo()
{
  return New<TQUVOPluginListSubClassNodeViewInfo>(this);
}

void TQUVOPluginListSubClassContentViewInfo::CalculateContentLayout()
{
  // Measured before the inherited layout, because GetActualNodeHeight depends on the line height
  // and a changed font must not leave the old value in use.
  static_cast<TQUVOPluginListSubClassNodeViewInfo*>(NodeViewInfo())->CalculateLineHeight();
  TVYRTreeListContentViewInfo::CalculateContentLayout();
}

// The height of a row without its details: 12 plus three lines, or 57 for a line height of 15. The
// line height is measured here if no layout has done so yet.
int32_t TQUVOPluginListSubClassContentViewInfo::GetActualNodeHeight()
{
  auto* painter = static_cast<TQUVOPluginListSubClassNodeViewInfo*>(NodeViewInfo());
  if (painter->LineHeight() == 0)
    painter->CalculateLineHeight();
  return painter->Scale(12) + 3 * painter->LineHeight();
}

// Looks at top-level nodes only, and one with details text is enough to answer true for the whole
// list.
bool TQUVOPluginListSubClassContentViewInfo::CalculateHasSubLevels()
{
  TVYRTreeListNode* root = GetSubClass()->RootNode();
  for (int32_t i = 0, n = root->ChildrenCount(); i < n; ++i)
    if (!root->Children(i)->Values(3).empty())
      return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// TQUVOPluginListSubClassViewInfo

TVYRTreeListContentViewInfo* TQUVOPluginListSubClassViewInfo::CreateContent()
{
  return New<TQUVOPluginListSubClassContentViewInfo>(GetSubClass());
}

// ---------------------------------------------------------------------------------------------
// TQUVOPluginListSubClass

void TQUVOPluginListSubClass::AfterConstruction()
{
  TVYRTreeListSubClass::AfterConstruction();
  OptionsView()->SetCheckBoxes(true);
  OptionsView()->Columns()->SetVisible(false);
  OptionsView()->Nodes()->SetGridLines(TVYRTreeListGridLines{tlglHorzontal});
}

// Add and Items cast nodes to TQUVOPluginListNode without a check, so this factory must keep
// creating that class or one derived from it.
TVYRTreeListNode* STDMETHODCALLTYPE TQUVOPluginListSubClass::CreateNode()
{
  return New<TQUVOPluginListNode>(static_cast<IVYRTreeList*>(this));
}

TVYRCompoundControlCustomViewInfo* TQUVOPluginListSubClass::CreateViewInfo()
{
  return New<TQUVOPluginListSubClassViewInfo>(this);
}

void TQUVOPluginListSubClass::DoButtonClick(TVYRTreeListNode* ANode)
{
  RunModal([&] {
    if (OnButtonClick)
      OnButtonClick(this, ANode);
  });
}

void STDMETHODCALLTYPE TQUVOPluginListSubClass::DoNodeChecked(TVYRTreeListNode* ANode)
{
  // The other windows come back even when the handler raises.
  RunModal([&] { TVYRTreeListSubClass::DoNodeChecked(ANode); });
}

// Only value 3 affects the structure; the other texts are left to the inherited handling.
void STDMETHODCALLTYPE TQUVOPluginListSubClass::NodeValuesChanged(int32_t AIndex)
{
  TVYRTreeListSubClass::NodeValuesChanged(AIndex);
  if (AIndex == 3)
    Changed(TVYRTreeListChanges{tlChangeStruct});
}

void TQUVOPluginListSubClass::ProcessMouseClickAtNodeButton(TVYRTreeListNode* ANode)
{
  DoButtonClick(ANode);
}

// A click on the settings button ends here and does not reach the inherited click handling. The
// hit object is checked to be a node before the cast.
void TQUVOPluginListSubClass::ProcessMouseClick(TMouseButton AButton, TShiftState AShift)
{
  TVYRHitTestInfo* hitTest = TVYRCompoundControlSubClass::HitTest();
  TObject* hit = hitTest->HitObject();
  if (hitTest->HitObjectFlags(hofNodeButton) && hit && hit->InheritsFrom(TVYRTreeListNode::StaticClass()))
  {
    ProcessMouseClickAtNodeButton(static_cast<TVYRTreeListNode*>(hit));
    return;
  }
  TVYRTreeListSubClass::ProcessMouseClick(AButton, AShift);
}

// Right expands and Left collapses the focused node. Both keys stop here even without a focused
// node, so the inherited handling of them never runs.
void TQUVOPluginListSubClass::ProcessKeyDown(uint16_t& AKey, TShiftState AShift)
{
  if (AKey == VK_LEFT || AKey == VK_RIGHT)
  {
    if (TVYRTreeListNode* node = FocusedNode())
      node->SetExpanded(AKey == VK_RIGHT);
    return;
  }
  TVYRTreeListSubClass::ProcessKeyDown(AKey, AShift);
}

// ---------------------------------------------------------------------------------------------
// TQUVOPluginList

TQUVOPluginList::TQUVOPluginList(TComponent* AOwner) : TVYRCustomTreeList(AOwner)
{
  // Must agree with the Default(true) that the property is published with.
  SetDoubleBuffered(true);
}

TVYRCompoundControlSubClass* TQUVOPluginList::CreateSubClass()
{
  return New<TQUVOPluginListSubClass>(this);
}

TQUVOPluginListNode* TQUVOPluginList::Add()
{
  return static_cast<TQUVOPluginListNode*>(RootNode()->AddChild());
}

TQUVOPluginListNode* TQUVOPluginList::GetItemByID(const String& AID) const
{
  // Level by level: a plugin near the top wins over a deeper one met earlier in tree order.
  std::vector<TVYRTreeListNode*> level{RootNode()};
  while (!level.empty())
  {
    std::vector<TVYRTreeListNode*> next;
    for (TVYRTreeListNode* parent : level)
    {
      // A node without a child list adds nothing to the next level. The search ends when a level
      // comes out empty.
      TVYRTreeListNodeList* children = parent->ChildList();
      if (!children)
        continue;
      for (int32_t i = 0, n = children->Count(); i < n; ++i)
      {
        TVYRTreeListNode* node = children->Items(i);
        if (node->InheritsFrom(TQUVOPluginListNode::StaticClass()) &&
            vySameText(static_cast<TQUVOPluginListNode*>(node)->ID(), AID))
          return static_cast<TQUVOPluginListNode*>(node);
        // Nodes of another class are never returned, but their children are still searched.
        next.push_back(node);
      }
    }
    level = std::move(next);
  }
  return nullptr;
}

void TQUVOPluginList::ApplyColorSchema(const TVYRColorSchema& ASchema)
{
  // The schema is stored before the inherited call, so that a repaint started there already finds
  // the new badge colours.
  SubClass()->SetColorSchema(ASchema);
  TVYRCustomTreeList::ApplyColorSchema(ASchema);
}
