/*
 * Lets the user pick one item from a drop-down tree list or type text that is completed from the
 * items. The popup turns each item into a node whose Tag is the item's index, and a click or Enter
 * turns the focused node's Tag back into the combo box's index. SetItemIndex runs through
 * ChangeItemIndex and ItemIndexChanged, which bring text and popup into line before OnSelect is
 * raised. SetTextCore works the other way and finds the index for a text. FChangeLock keeps
 * OnSelect silent, and FTextChangeLock keeps text written by code from being taken for typing.
 */
#include "VYR.UI.Controls.ComboBox.h"

#include "System.Classes.Filer.h"
#include "VYR.MUI.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.UI.Controls.Base.Mouse.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRCustomComboBoxDropDown, TVYRPopupWindow)
VYR_IMPLEMENT_CLASS(TVYRBasicComboBoxDropDown, TVYRCustomComboBoxDropDown)
VYR_IMPLEMENT_CLASS(TVYRComboBoxDropDown, TVYRBasicComboBoxDropDown)
VYR_IMPLEMENT_CLASS(TVYRCustomComboBox, TVYRCustomDropDownEdit)
VYR_IMPLEMENT_CLASS(TVYRBasicComboBox, TVYRCustomComboBox)
VYR_IMPLEMENT_CLASS(TVYRComboBoxStrings, TStringList)
VYR_IMPLEMENT_CLASS_F(TVYRComboBox, TVYRBasicComboBox, &ComponentFactory<TVYRComboBox>)

VYR_PUBLISHED_BEGIN(TVYRComboBox)
  VYR_PROPERTY(AutoComplete).Default(true),
  VYR_PROPERTY(AutoSize).Default(true),
  VYR_PROPERTY(Borders).Default(true),
  VYR_PROPERTY(Buttons),
  VYR_PROPERTY(ButtonsImages),
  VYR_PROPERTY(DropDownListSize).Default(8),
  VYR_PROPERTY(InputMask).Default(eimText),
  VYR_PROPERTY(Items),
  VYR_PROPERTY(ItemIndex).Default(-1),
  VYR_PROPERTY(MaxLength).Default(0),
  VYR_PROPERTY(Mode).Default(cbmEdit),
  VYR_PROPERTY(ReadOnly).Default(false),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(StyleButton),
  VYR_PROPERTY(StyleDropDownList),
  VYR_PROPERTY(StyleDropDownListScrollBox),
  VYR_PROPERTY(Text).Stored<&TVYRComboBox::IsTextStored>(),
  VYR_PROPERTY_FIELD(OnChange, OnChange),
  VYR_PROPERTY_FIELD(OnCustomDraw, OnCustomDraw),
  VYR_PROPERTY_FIELD(OnCustomDrawItem, OnCustomDrawItem),
  VYR_PROPERTY_FIELD(OnDeleteItemObject, OnDeleteItemObject),
  VYR_PROPERTY_FIELD(OnDropDown, OnDropDown),
  VYR_PROPERTY_FIELD(OnGetDisplayItemGroupName, OnGetDisplayItemGroupName),
  VYR_PROPERTY_FIELD(OnGetDisplayItemName, OnGetDisplayItemName),
  VYR_PROPERTY_FIELD(OnPrepareDropDownList, OnPrepareDropDownList),
  VYR_PROPERTY_FIELD(OnSelect, OnSelect),
VYR_PUBLISHED_END

VYR_IMPLEMENT_UI_INSIGHT_ADAPTER(TVYRBasicComboBoxUIInsightAdapter, TVYRUIInsightAdapterWinControl)
VYR_IMPLEMENT_UI_INSIGHT_ADAPTER(TVYRComboBoxUIInsightAdapter, TVYRBasicComboBoxUIInsightAdapter)

namespace
{
// Checked before the window is made: a popup of another owner must leave nothing behind.
TComponent* ComboBoxOwner(TComponent* AOwner)
{
  // A null owner fails the cast as well, so it is refused too. The constructor's static_cast
  // relies on this check having passed.
  if (!dynamic_cast<TVYRCustomComboBox*>(AOwner))
    throw EInvalidCast(L"Invalid class typecast");
  return AOwner;
}

bool NoModifiers(const TShiftState& AShift)
{
  return !AShift.Contains(ssShift) && !AShift.Contains(ssAlt) && !AShift.Contains(ssCtrl);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRCustomComboBoxDropDown

TVYRCustomComboBoxDropDown::TVYRCustomComboBoxDropDown(TComponent* AOwner)
    : TVYRPopupWindow(ComboBoxOwner(AOwner)), FComboBox(static_cast<TVYRCustomComboBox*>(AOwner))
{
}

// The list is built here and not in the constructor because CreateList, PopulateList and
// InitializeList are virtual: during construction the descendants' versions would not be reached.
// The list is filled before its options are set, so an InitializeList override finds the nodes in
// place.
void TVYRCustomComboBoxDropDown::AfterConstruction()
{
  TVYRPopupWindow::AfterConstruction();
  FList = CreateList();
  FList->SetParent(this);
  FList->SetAlign(alClient);
  FList->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, int32_t X, int32_t Y) { ListMouseDown(S, B, Sh, X, Y); };
  FList->OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Sh, int32_t X, int32_t Y) { ListMouseUp(S, B, Sh, X, Y); };
  // A choice in the list may close the combo box's popup from inside the list's handlers.
  FComboBox->WatchDropDownMessages(FList);
  PopulateList(FList);
  InitializeList(FList);
  // The keys (arrows, Enter, typing to filter) go to the list while the popup is open.
  SetActiveControl(FList);
}

TVYRTreeList* TVYRCustomComboBoxDropDown::CreateList()
{
  return New<TVYRTreeList>(this);
}

void TVYRCustomComboBoxDropDown::InitializeList(TVYRTreeList* AList)
{
  AList->BeginUpdate();
  // The guard ends the update also when a setter raises; otherwise the list would stay locked.
  TLeaveGuard update([AList] { AList->EndUpdate(); });
  AList->OptionsView()->Columns()->SetVisible(false);
  AList->OptionsView()->Nodes()->SetGridLines(TVYRTreeListGridLines());
  AList->OptionsBehavior()->SetHotTrack(true);
  AList->OptionsBehavior()->SetIncSearchColumnIndex(0);
  // Unsorted, so the rows keep the order of the combo box's items.
  AList->OptionsBehavior()->SetSortingMode(tlsmDisabled);
  AList->SetStyle(FComboBox->StyleDropDownList());
  AList->SetStyleInplaceEdit(FComboBox->Style());
  AList->SetStyleScrollBox(FComboBox->StyleDropDownListScrollBox());
}

// Gives the client height that shows the first DropDownListSize view items, or all of them if
// there are fewer, plus whatever the list needs around its rows. A list without layout or rows
// gets a token height.
int32_t TVYRCustomComboBoxDropDown::CalculateHeight()
{
  constexpr int32_t EmptyHeight = 2;
  TVYRTreeListSubClass* engine = FList->SubClass();
  TVYRTreeListViewInfo* view = engine->ViewInfo();
  TVYRTreeListContentViewInfo* content = view ? view->Content() : nullptr;
  if (!content)
    return EmptyHeight;
  TVYRTreeListContentCells* rows = content->ViewItems();
  const int32_t count = rows ? rows->Count() : 0;
  if (count == 0 || !FComboBox)
    return EmptyHeight;
  // With 3 rows of 20 pixels and a DropDownListSize of 8, last is 2 and the rows span 60; a view
  // 100 high with a row area of 96 adds 4, giving 64. DropDownListSize is at least 1, so last is
  // never negative here.
  const int32_t last = std::min(count, FComboBox->DropDownListSize()) - 1;
  // Content coordinates: the rows' own places, whatever the list has scrolled.
  const int32_t top = rows->Items(0)->Top();
  const int32_t bottom = rows->Items(last)->Top() + rows->Items(last)->Height();
  const TRect area = content->ViewItemsArea();
  return bottom - top + (view->Bounds().Height() - area.Height());
}

void TVYRCustomComboBoxDropDown::AdjustSize()
{
  TVYRPopupWindow::AdjustSize();
  // This can run before AfterConstruction has made the list and after the combo box has let go of
  // the popup. The flag stops the size changes below from starting a second pass.
  if (!FList || !FComboBox || FAdjusting)
    return;
  FAdjusting = true;
  TLeaveGuard adjusted([this] { FAdjusting = false; });
  // Laid out at the combo box's width first: the borders and bars depend on it.
  SetBounds(Left(), Top(), FComboBox->Width(), std::max(Height(), 1));
  SetClientHeight(CalculateHeight());
  // Done after the height is final, since what counts as visible depends on it.
  if (TVYRTreeListNode* focused = FList->FocusedNode())
    FList->MakeVisible(focused);
}

void TVYRCustomComboBoxDropDown::ListMouseDown(TObject*, TMouseButton, TShiftState, int32_t X, int32_t Y)
{
  // Kept only to be compared on release, never dereferenced here.
  FMouseDownObject = FList->ObjectAtPos(X, Y);
}

void TVYRCustomComboBoxDropDown::ListMouseUp(TObject*, TMouseButton, TShiftState, int32_t X, int32_t Y)
{
  // A click counts only when press and release meet the same object, so pressing one row and
  // releasing on another chooses nothing. The field is cleared before DoClick, which may close the
  // popup.
  TObject* pressed = FMouseDownObject;
  FMouseDownObject = nullptr;
  if (pressed && FList->ObjectAtPos(X, Y) == pressed)
    DoClick(FList->HitTest());
}

// ---------------------------------------------------------------------------------------------
// TVYRBasicComboBoxDropDown

void TVYRBasicComboBoxDropDown::AfterConstruction()
{
  // The order matters: the inherited call makes and fills the list, the handler may then adjust
  // it, and the focus is set last so that it fits the list as the handler left it.
  TVYRCustomComboBoxDropDown::AfterConstruction();
  BasicComboBox()->DoPrepareDropDownList(List());
  SyncWithItemIndex();
}

void TVYRBasicComboBoxDropDown::InitializeList(TVYRTreeList* AList)
{
  TVYRCustomComboBoxDropDown::InitializeList(AList);
  // Group rows cannot take the focus, so DoSelectItem finds an item's node and not a group's.
  AList->OptionsBehavior()->SetGroupsFocus(false);
  AList->OptionsBehavior()->SetIncSearchMode(ismFilter);
  AList->SetOnCustomDrawNode([this](TObject*, TCanvas* ACanvas, const TRect& R, TVYRTreeListNode* ANode, bool& AHandled) {
    if (ComboBox())
      BasicComboBox()->DoCustomDrawItem(ACanvas, R, static_cast<int32_t>(ANode->Tag()), AHandled);
  });
  // Acting on release means a held Enter, which repeats key-down, still chooses once.
  AList->OnKeyUp = [this](TObject*, uint16_t& AKey, TShiftState) {
    if (AKey == VK_RETURN)
      DoSelectItem();
  };
}

TVYRBasicComboBox* TVYRBasicComboBoxDropDown::BasicComboBox() const
{
  return static_cast<TVYRBasicComboBox*>(ComboBox());
}

// Looks for the node by its Tag, not its position, so grouping or filtering does not matter. Tags
// start at 0: an index of -1 finds nothing and the focus stays where it was.
void TVYRBasicComboBoxDropDown::SyncWithItemIndex()
{
  TVYRTreeListNode* node = nullptr;
  if (List()->RootNode()->Find(node, static_cast<int64_t>(BasicComboBox()->ItemIndex()), true))
    List()->SetFocusedNode(node);
}

void TVYRBasicComboBoxDropDown::PopulateList(TVYRTreeList* AList)
{
  AList->BeginUpdate();
  TLeaveGuard update([AList] { AList->EndUpdate(); });
  AList->Clear();
  if (BasicComboBox()->OnGetDisplayItemGroupName)
  {
    // Group names are asked for by item index through the node's Tag. The combo box is tested on
    // each call because DropDownWindowOrphaned may have cleared it.
    AList->SetOnGetNodeGroup([this](TObject*, TVYRTreeListNode* ANode, String& AGroupName) {
      if (ComboBox())
        BasicComboBox()->DoGetGroupName(static_cast<int32_t>(ANode->Tag()), AGroupName);
    });
    AList->OptionsBehavior()->SetGroups(true);
  }
  PopulateListCore(AList);
}

TVYRTreeListNode* TVYRBasicComboBoxDropDown::AddItem(TVYRTreeList* AList, const String& AText)
{
  // The child count before the insertion is the new item's index: the third item added gets 2.
  // PopulateListCore must therefore add every item, in order; leaving one out would shift the
  // index of all that follow.
  const int32_t index = AList->RootNode()->ChildrenCount();
  String text = AText;
  BasicComboBox()->DoGetDisplayText(index, text);
  TVYRTreeListNode* node = AList->RootNode()->AddChild({text});
  node->SetTag(index);
  return node;
}

void TVYRBasicComboBoxDropDown::DoClick(TVYRTreeListHitTest* AHitTest)
{
  if (AHitTest->GetHitAtNode())
    DoSelectItem();
}

void TVYRBasicComboBoxDropDown::DoSelectItem()
{
  if (!ComboBox())
    return;
  // The close runs also when the handlers raise. OnSelect may close, disable or free the combo
  // box: the popup then is no longer its popup (and is freed later), so nothing is closed here.
  TLeaveGuard close([this] {
    if (ComboBox() && ComboBox()->DropDownWindow() == this)
      ClosePopup();
  });
  // Filtering may leave nothing selected; the popup then closes without a change. Choosing the
  // item that is already current closes it too, but SetItemIndex sees no difference and OnSelect
  // is not raised.
  if (List()->HasSelection())
    if (TVYRTreeListNode* node = List()->FocusedNode())
      BasicComboBox()->SetItemIndex(static_cast<int32_t>(node->Tag()));
}

// ---------------------------------------------------------------------------------------------
// TVYRComboBoxDropDown

void TVYRComboBoxDropDown::InitializeList(TVYRTreeList* AList)
{
  TVYRBasicComboBoxDropDown::InitializeList(AList);
  auto* combo = static_cast<TVYRComboBox*>(ComboBox());
  // AutoComplete also governs typing in the open list: column 0 is searched when it is on, and -1
  // names no column when it is off.
  AList->OptionsBehavior()->SetIncSearchColumnIndex(combo->AutoComplete() ? 0 : -1);
}

void TVYRComboBoxDropDown::PopulateListCore(TVYRTreeList* AList)
{
  auto* combo = static_cast<TVYRComboBox*>(ComboBox());
  for (int32_t i = 0; i < combo->Items()->Count(); ++i)
    AddItem(AList, combo->Items()->Strings(i));
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomComboBox

TVYRCustomComboBox::TVYRCustomComboBox(TComponent* AOwner) : TVYRCustomDropDownEdit(AOwner)
{
  Construct();
}

TVYRCustomComboBox::TVYRCustomComboBox(const TVYRInplaceInfo& AInfo) : TVYRCustomDropDownEdit(AInfo)
{
  Construct();
}

void TVYRCustomComboBox::Construct()
{
  FStyleDropDownList = New<TVYRStyleTreeList>(this);
  FStyleDropDownListScrollBox = New<TVYRStyleScrollBox>(this);
}

TVYRCustomComboBox::~TVYRCustomComboBox()
{
  FreeAndNil(FStyleDropDownListScrollBox);
  FreeAndNil(FStyleDropDownList);
}

// Cuts the popup's link back to the combo box. The popup may outlive this moment, so its callbacks
// test ComboBox() before using it.
void TVYRCustomComboBox::DropDownWindowOrphaned(TVYRPopupWindow* AWindow)
{
  if (auto* popup = dynamic_cast<TVYRCustomComboBoxDropDown*>(AWindow))
    popup->FComboBox = nullptr;
}

void TVYRCustomComboBox::SetDropDownListSize(int32_t AValue)
{
  // At least one row, which CalculateHeight needs to find its last row, and at most 25.
  FDropDownListSize = std::clamp(AValue, 1, 25);
}

TVYRCustomComboBoxDropDown* TVYRCustomComboBox::ListPopup() const
{
  // Null while no popup is open or when the open one is of another kind.
  return dynamic_cast<TVYRCustomComboBoxDropDown*>(DropDownWindow());
}

void TVYRCustomComboBox::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  // The inherited handler sees the key first and may consume it by zeroing AKey, in which case
  // neither test below matches.
  TVYRCustomDropDownEdit::KeyDown(AKey, AShift);
  const bool f4 = AKey == VK_F4 && NoModifiers(AShift);
  const bool altDown = AKey == VK_DOWN && AShift.Contains(ssAlt) && !AShift.Contains(ssShift) && !AShift.Contains(ssCtrl);
  if (f4 || altDown)
    SetDroppedDown(true);
}

void TVYRCustomComboBox::SetTargetDPI(int32_t AValue)
{
  TVYRCustomDropDownEdit::SetTargetDPI(AValue);
  FStyleDropDownList->SetTargetDPI(AValue);
  FStyleDropDownListScrollBox->SetTargetDPI(AValue);
}

// ---------------------------------------------------------------------------------------------
// TVYRBasicComboBox

TVYRBasicComboBox::TVYRBasicComboBox(TComponent* AOwner) : TVYRCustomComboBox(AOwner)
{
}

TVYRBasicComboBox::TVYRBasicComboBox(const TVYRInplaceInfo& AInfo) : TVYRCustomComboBox(AInfo)
{
  // For an in-place editor a choice is at once the signal to apply the edit; a later assignment to
  // OnSelect replaces that link.
  OnSelect = AInfo.OnApply;
}

// Limits an index to -1..count-1. With 3 items, 7 becomes 2 and -5 becomes -1. The upper limit is
// applied last, so an empty list gives -1 for any value.
int32_t TVYRBasicComboBox::ValidateItemIndex(int32_t AValue)
{
  return std::min(std::max(AValue, -1), GetCount() - 1);
}

void TVYRBasicComboBox::SetItemIndex(int32_t AValue)
{
  // The limit is the item count at the time of the call: an index set while the list is still
  // empty becomes -1.
  const int32_t value = ValidateItemIndex(AValue);
  if (value != FItemIndex)
    ChangeItemIndex(value);
}

void TVYRBasicComboBox::ChangeItemIndex(int32_t AValue)
{
  if (ComponentState().Contains(csLoading))
  {
    // While the component is being read the index is only remembered; Loaded applies it once the
    // other properties are in place.
    FLoadingItemIndex = AValue;
    return;
  }
  FItemIndex = ValidateItemIndex(AValue);
  Invalidate();
  // Last: OnSelect may free the combo box.
  ItemIndexChanged();
}

// Moves an open popup's focus to the new index, then reports the choice. The report comes last
// because its handler may free the combo box.
void TVYRBasicComboBox::ItemIndexChanged()
{
  if (auto* popup = dynamic_cast<TVYRBasicComboBoxDropDown*>(DropDownWindow()))
    popup->SyncWithItemIndex();
  if (FChangeLock == 0 && !ComponentState().Contains(csLoading))
    DoSelect();
}

void TVYRBasicComboBox::Loaded()
{
  // The inherited call has to come first, as it ends the loading state; before that
  // ChangeItemIndex would merely store the value again.
  TVYRCustomComboBox::Loaded();
  SetItemIndex(FLoadingItemIndex);
}

// Lets a handler supply the items on first need: before dropping down, arrow keys, the wheel,
// auto-completion and the switch to list mode. It is asked again on each of these while the list
// is still empty.
void TVYRBasicComboBox::PrepareData()
{
  if (GetCount() == 0 && OnPrepareDropDownData)
    OnPrepareDropDownData(this);
}

void TVYRBasicComboBox::DoDropDown()
{
  PrepareData();
  TVYRCustomComboBox::DoDropDown();
}

void TVYRBasicComboBox::DoBeforeRemoveItem(TObject* AObject)
{
  if (OnDeleteItemObject)
    OnDeleteItemObject(this, AObject);
}

void TVYRBasicComboBox::DoCustomDrawItem(TCanvas* ACanvas, const TRect& R, int32_t AIndex, bool& AHandled)
{
  if (OnCustomDrawItem)
    OnCustomDrawItem(this, ACanvas, R, AIndex, AHandled);
}

void TVYRBasicComboBox::DoGetDisplayText(int32_t AIndex, String& AText)
{
  if (OnGetDisplayItemName)
    OnGetDisplayItemName(this, AIndex, AText);
}

void TVYRBasicComboBox::DoGetGroupName(int32_t AIndex, String& AText)
{
  if (OnGetDisplayItemGroupName)
    OnGetDisplayItemGroupName(this, AIndex, AText);
}

void TVYRBasicComboBox::DoPrepareDropDownList(TVYRTreeList* AList)
{
  if (OnPrepareDropDownList)
    OnPrepareDropDownList(this, AList);
}

void TVYRBasicComboBox::DoSelect()
{
  if (OnSelect)
    OnSelect(this);
}

// The handler gets the inherited display text and may replace it, but only for a selected item;
// free text is shown as it is. The cast is needed because the event takes a non-const sender.
String TVYRBasicComboBox::TextToDisplayText(const String& AText) const
{
  String text = TVYRCustomComboBox::TextToDisplayText(AText);
  if (OnGetDisplayItemName && FItemIndex >= 0)
    OnGetDisplayItemName(const_cast<TVYRBasicComboBox*>(this), FItemIndex, text);
  return text;
}

void TVYRBasicComboBox::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  TVYRCustomComboBox::KeyDown(AKey, AShift);
  if ((AKey != VK_UP && AKey != VK_DOWN) || !NoModifiers(AShift))
    return;
  PrepareData();
  // Up stops at 0 and Down at the last item. With 5 items and index 4, Down gives min(4, 5) = 4,
  // so nothing changes; from -1 either key leads to 0. In an empty list SetItemIndex brings Up's 0
  // back to -1.
  const int32_t index = AKey == VK_UP ? std::max(FItemIndex - 1, 0) : std::min(GetCount() - 1, FItemIndex + 1);
  // Consumed also at either end of the list.
  AKey = 0;
  if (index == FItemIndex)
    return;
  SetItemIndex(index);
  if (auto* edit = dynamic_cast<TCustomEdit*>(FEditor))
    edit->SelectAll();
}

// The wheel scrolls the open list, or else steps through the items. It is reported as handled even
// when the index cannot move further.
bool TVYRBasicComboBox::MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos)
{
  if (TVYRCustomComboBox::MouseWheel(ADirection, AShift, AMousePos))
    return true;
  if (TVYRCustomComboBoxDropDown* popup = ListPopup())
    popup->List()->SubClass()->MouseWheel(ADirection, AShift);
  else
  {
    PrepareData();
    // The lower bound here keeps the wheel from clearing the selection; ValidateItemIndex supplies
    // the upper one.
    SetItemIndex(std::max(0, FItemIndex - TVYRMouseWheel::DirectionToInteger(ADirection)));
  }
  return true;
}

void TVYRBasicComboBox::WndProc(TMessage& AMessage)
{
  TVYRCustomComboBox::WndProc(AMessage);
  // Added to the inherited answer. Without it a dialog would use the arrow keys to move the focus
  // and KeyDown would not get them.
  if (AMessage.Msg == WM_GETDLGCODE)
    AMessage.Result |= DLGC_WANTARROWS;
}

// ---------------------------------------------------------------------------------------------
// TVYRComboBoxStrings

void TVYRComboBoxStrings::Delete(int32_t AIndex)
{
  // The owner hears of an attached object while the item is still in the list. An index out of
  // range is left to the inherited Delete to deal with.
  if (AIndex >= 0 && AIndex < Count())
    if (TObject* object = Objects(AIndex))
      FOwner->DoBeforeRemoveItem(object);
  TStringList::Delete(AIndex);
}

void TVYRComboBoxStrings::Clear()
{
  // Every attached object is reported, last item first, before any item is removed.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (TObject* object = Objects(i))
      FOwner->DoBeforeRemoveItem(object);
  TStringList::Clear();
}

void TVYRComboBoxStrings::Changed()
{
  // Inside an update the owner is not told; it looks up its text once the update has ended. It is
  // told before the inherited call, so an OnChange handler finds the index already matching the
  // list.
  if (UpdateCount() == 0)
    FOwner->DoStringChanged();
  TStringList::Changed();
}

void TVYRComboBoxStrings::DefineProperties(TFiler* AFiler)
{
  TStringList::DefineProperties(AFiler);
  AFiler->DefineProperty(
      L"Strings",
      [this](TReader* AReader) {
        // One update around the whole read, so the owner does not look up its text after each
        // string.
        TUpdateGuard<TStrings> update(this);
        Clear();
        AReader->ReadListBegin();
        while (!AReader->EndOfList())
          Add(AReader->ReadString());
        AReader->ReadListEnd();
      },
      [this](TWriter* AWriter) {
        AWriter->WriteListBegin();
        for (int32_t i = 0; i < Count(); ++i)
          AWriter->WriteString(Strings(i));
        AWriter->WriteListEnd();
      },
      Count() > 0);
}

// ---------------------------------------------------------------------------------------------
// TVYRComboBox

TVYRComboBox::TVYRComboBox(TComponent* AOwner) : TVYRBasicComboBox(AOwner)
{
  Construct();
}

TVYRComboBox::TVYRComboBox(const TVYRInplaceInfo& AInfo) : TVYRBasicComboBox(AInfo)
{
  Construct();
  // Written straight to the field, so SetMode's steps (preparing data, closing an editor,
  // refreshing) do not run during construction.
  FMode = cbmList;
}

void TVYRComboBox::Construct()
{
  FItems = New<TVYRComboBoxStrings>(this);
}

TVYRComboBox::~TVYRComboBox()
{
  FreeAndNil(FItems);
}

bool TVYRComboBox::CanOpenEditor()
{
  // Only the edit mode has an inner editor, and not in the designer.
  return FMode == cbmEdit && !ComponentState().Contains(csDesigning);
}

bool TVYRComboBox::CanDropDown(int32_t X, int32_t Y)
{
  return FMode == cbmList && TVYRBasicComboBox::CanDropDown(X, Y);
}

TVYRPopupWindow* TVYRComboBox::CreateDropDownWindow()
{
  return New<TVYRComboBoxDropDown>(this);
}

void TVYRComboBox::SetMode(TVYRComboBoxMode AValue)
{
  if (FMode == AValue)
    return;
  // Set before the editor is opened or closed, because CanOpenEditor and SetTextCore go by the
  // mode.
  FMode = AValue;
  if (FMode == cbmList)
  {
    PrepareData();
    EditorClose();
  }
  else
    EditorOpen();
  FullRefresh();
}

void TVYRComboBox::AddItem(const String& AText, TObject* AObject)
{
  FItems->AddObject(AText, AObject);
}

void TVYRComboBox::SetItemIndex(int32_t AValue)
{
  const int32_t value = ValidateItemIndex(AValue);
  // Within an update the current item's string may have changed under an unchanged index. The text
  // is then taken over again without OnSelect; the inherited method would see an equal index and
  // do nothing.
  if (value == FItemIndex && FItems->UpdateCount() > 0)
  {
    ++FChangeLock;
    TLeaveGuard unlock([this] { --FChangeLock; });
    SyncTextWithItemIndex();
    return;
  }
  TVYRBasicComboBox::SetItemIndex(AValue);
}

void TVYRComboBox::SyncTextWithItemIndex()
{
  SetText(HasSelection() ? FItems->Strings(FItemIndex) : String());
}

void TVYRComboBox::ItemIndexChanged()
{
  // The text is brought up to date first, so that an OnSelect handler reads the new item's text.
  SyncTextWithItemIndex();
  TVYRBasicComboBox::ItemIndexChanged();
}

void TVYRComboBox::SetTextCore(const String& AText)
{
  TVYRBasicComboBox::SetTextCore(String());
  // The current index is kept when its item already has this text. With "A", "B", "A" and index 2,
  // setting "A" stays at 2; a plain search would jump to 0.
  if (!HasSelection() || FItems->Strings(FItemIndex) != AText)
    FItemIndex = IndexOf(AText);
  // List mode accepts only the text of an item: anything else leaves the text empty and the index
  // at -1.
  if (FMode == cbmList && FItemIndex < 0)
    return;
  TVYRBasicComboBox::SetTextCore(AText);
  if (auto* edit = dynamic_cast<TVYRInnerEdit*>(FEditor))
  {
    ++FTextChangeLock;
    TLeaveGuard unlock([this] { --FTextChangeLock; });
    // An equal text is not written again, since that would lose the selection that
    // InnerEditChanged puts on the completed part.
    if (edit->Text() != AText)
      edit->SetText(AText);
  }
}

void TVYRComboBox::DoStringChanged()
{
  // Follows the text, not the position: with "A", "B", "C" and "C" current, deleting "A" moves the
  // index from 2 to 1. If the current item's text is gone, the index becomes -1 and the text is
  // cleared; free text with index -1 stays.
  SetItemIndex(IndexOf(Text()));
}

TWinControl* TVYRComboBox::CreateEditor()
{
  TVYRInnerEdit* edit = New<TVYRInnerEdit>(this);
  // The text is set before the handler is attached, so filling the editor is not taken for typing.
  edit->SetText(Text());
  edit->OnChange = [this](TObject* Sender) { InnerEditChanged(Sender); };
  return edit;
}

void TVYRComboBox::EditorUpdateBounds()
{
  // The whole text area, not a line of the font's height in its middle.
  if (!FEditor)
    return;
  const TRect r = CalculateEditorPosition();
  FEditor->SetBounds(r.Left, r.Top, r.Width(), r.Height());
}

void TVYRComboBox::EditorUpdateParamsCore()
{
  // Whatever the inherited method changes in the editor must not reach InnerEditChanged as typing.
  ++FTextChangeLock;
  TLeaveGuard unlock([this] { --FTextChangeLock; });
  TVYRBasicComboBox::EditorUpdateParamsCore();
}

void TVYRComboBox::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  // Taken before the inherited handler, which may zero AKey. With Alt or Ctrl held it is 0, so a
  // paste by Ctrl+V is not completed.
  FLastKey = AShift.Contains(ssAlt) || AShift.Contains(ssCtrl) ? 0 : AKey;
  TVYRBasicComboBox::KeyDown(AKey, AShift);
}

// Takes typed text over and, with AutoComplete, extends it to the first item that begins with it,
// matching case. Changes made under FTextChangeLock are ignored.
void TVYRComboBox::InnerEditChanged(TObject*)
{
  if (FTextChangeLock > 0)
    return;
  auto* edit = static_cast<TVYRInnerEdit*>(FEditor);
  // Delete and Backspace are left out because the part just removed would be completed again at
  // once.
  if (FMode == cbmEdit && FAutoComplete && FLastKey != 0 && FLastKey != VK_DELETE && FLastKey != VK_BACK)
  {
    ++FTextChangeLock;
    TLeaveGuard unlock([this] { --FTextChangeLock; });
    PrepareData();
    const String typed = edit->Text();
    FItemIndex = -1;
    if (!typed.empty())
      for (int32_t i = 0; i < FItems->Count(); ++i)
        if (FItems->Strings(i).starts_with(typed))
        {
          FItemIndex = i;
          break;
        }
    if (FItemIndex >= 0)
    {
      const String item = FItems->Strings(FItemIndex);
      edit->SetText(item);
      // The added part is selected so that the next key replaces it: typing "Gr" with an item
      // "Green" shows "Green" with SelStart 2 and SelLength 3.
      edit->SetSelStart(static_cast<int32_t>(typed.size()));
      edit->SetSelLength(static_cast<int32_t>(item.size() - typed.size()));
    }
  }
  SetTextCore(edit->Text());
  Changed();
}

void TVYRComboBox::Localize(const String& ASection, const String& AName)
{
  // Translating the items is not a choice by the user, so OnSelect stays silent throughout.
  ++FChangeLock;
  TLeaveGuard unlock([this] { --FChangeLock; });
  TVYRBasicComboBox::Localize(ASection, AName);
  // Remembered because the end of the update looks up the old text, which after translation may
  // match no item and reset the index.
  const int32_t index = FItemIndex;
  const String section = AName.empty() ? ASection : ASection + L"." + AName;
  {
    TUpdateGuard<TStrings> update(FItems);
    for (int32_t i = 0; i < FItems->Count(); ++i)
      FItems->SetStrings(i, LangGet(section, L"i[" + IntToStr(i) + L"]", FItems->Strings(i)));
  }
  // Forces a difference, so that SetItemIndex takes over the translated text even when the index
  // is the same as before.
  FItemIndex = -1;
  SetItemIndex(index);
}

// ---------------------------------------------------------------------------------------------
// Insight

bool TVYRBasicComboBoxUIInsightAdapter::GetCaption(TObject* AObject, String& AText) const
{
  auto* combo = static_cast<TVYRBasicComboBox*>(AObject);
  // The text serves as caption only when no item is selected. For TVYRComboBox a selected item's
  // text is already among the candidates that GetChildren adds.
  if (combo->ItemIndex() != -1)
  {
    AText.clear();
    return false;
  }
  AText = combo->Text();
  return true;
}

void TVYRComboBoxUIInsightAdapter::GetChildren(TObject* AObject, TVYRUIInsightSearchQueueBuilder* ABuilder) const
{
  auto* combo = static_cast<TVYRComboBox*>(AObject);
  for (int32_t i = 0; i < combo->Items()->Count(); ++i)
    ABuilder->AddCandidate(combo, combo->Items()->Strings(i));
}

// ---------------------------------------------------------------------------------------------

void VYR_UI_Controls_ComboBox_Initialization()
{
  TVYRUIInsight::Register(TVYRBasicComboBox::StaticClass(), TVYRBasicComboBoxUIInsightAdapter::ClassRef());
  TVYRUIInsight::Register(TVYRComboBox::StaticClass(), TVYRComboBoxUIInsightAdapter::ClassRef());
}

void VYR_UI_Controls_ComboBox_Finalization()
{
  // The reverse of the order of registration.
  TVYRUIInsight::Unregister(TVYRComboBox::StaticClass());
  TVYRUIInsight::Unregister(TVYRBasicComboBox::StaticClass());
}
