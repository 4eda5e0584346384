/*
 * Keeps a list of checkable items, the text that names the checked ones and the drop-down list in
 * step. The check states are the master data: a changed item reports through its collection's
 * UpdateCore to ItemsChanged, which rebuilds the text and then raises the change. Text given from
 * outside goes the other way, through SetTextCore, which splits it at the separator, sets the
 * check states and then has the text rebuilt from them. While the list is open, its nodes carry
 * item pointers and write their checks straight back to the items, with list updates mirrored as
 * item updates.
 */
#include "VYR.UI.Controls.CheckComboBox.h"

#include "VYR.Utils.Strings.Routines.h"

VYR_IMPLEMENT_CLASS_F(TVYRCheckComboBoxItem, TVYRCollectionItem, &CollectionItemFactory<TVYRCheckComboBoxItem>)

VYR_PUBLISHED_BEGIN(TVYRCheckComboBoxItem)
  VYR_PROPERTY(Checked).Default(false),
  VYR_PROPERTY(Tag).Default(0),
  VYR_PROPERTY(Text),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRCheckComboBoxItems, TVYRCollection)
VYR_IMPLEMENT_CLASS(TVYRCheckComboBoxDropDown, TVYRCustomComboBoxDropDown)
VYR_IMPLEMENT_CLASS_F(TVYRCheckComboBox, TVYRCustomComboBox, &ComponentFactory<TVYRCheckComboBox>)

VYR_PUBLISHED_BEGIN(TVYRCheckComboBox)
  VYR_PROPERTY(Borders).Default(true),
  VYR_PROPERTY(Items),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Separator).Stored<&TVYRCheckComboBox::IsSeparatorStored>(),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(StyleButton),
  VYR_PROPERTY(StyleDropDownList),
  VYR_PROPERTY(StyleDropDownListScrollBox),
  VYR_PROPERTY(Text).Stored<&TVYRCheckComboBox::IsTextStored>(),
  VYR_PROPERTY_FIELD(OnChange, OnChange),
  VYR_PROPERTY_FIELD(OnGetDisplayItemGroupName, OnGetDisplayItemGroupName),
  VYR_PROPERTY_FIELD(OnGetDisplayItemName, OnGetDisplayItemName),
  VYR_PROPERTY_FIELD(OnGetDisplayText, OnGetDisplayText),
VYR_PUBLISHED_END

VYR_IMPLEMENT_UI_INSIGHT_ADAPTER(TVYRCheckComboBoxUIInsightAdapter, TVYRBasicComboBoxUIInsightAdapter)

// ---------------------------------------------------------------------------------------------
// TVYRCheckComboBoxItem

void TVYRCheckComboBoxItem::Assign(TPersistent* ASource)
{
  // Copies the fields directly and reports once, where the setters could report twice. The report
  // comes even if nothing differs. A source of another class is left to the base.
  auto* source = dynamic_cast<TVYRCheckComboBoxItem*>(ASource);
  if (!source)
  {
    TVYRCollectionItem::Assign(ASource);
    return;
  }
  FChecked = source->FChecked;
  FText = source->FText;
  FTag = source->FTag;
  Changed(false);
}

void TVYRCheckComboBoxItem::SetChecked(bool AValue)
{
  // An equal value ends here, so a list node that writes back the state its item already has
  // causes no new text and no event.
  if (FChecked == AValue)
    return;
  FChecked = AValue;
  Changed(false);
}

void TVYRCheckComboBoxItem::SetText(const String& AValue)
{
  if (FText == AValue)
    return;
  FText = AValue;
  Changed(false);
}

// ---------------------------------------------------------------------------------------------
// TVYRCheckComboBoxItems

TVYRCheckComboBoxItems::TVYRCheckComboBoxItems(TVYRCheckComboBox* AOwner)
    : TVYRCollection(TVYRCheckComboBoxItem::StaticClass()), FOwner(AOwner)
{
}

TPersistent* TVYRCheckComboBoxItems::GetOwner()
{
  return FOwner;
}

TVYRCheckComboBoxItem* TVYRCheckComboBoxItems::Add(const String& AText, bool AChecked)
{
  // The new item is added, named and checked inside one update, so the combo box does not build
  // its text from a half-filled item.
  TUpdateGuard<TVYRCheckComboBoxItems> update(this);
  auto* item = static_cast<TVYRCheckComboBoxItem*>(TCollection::Add());
  item->SetText(AText);
  item->SetChecked(AChecked);
  return item;
}

void TVYRCheckComboBoxItems::EnumChecked(const TVYRCheckComboBoxItemsEnumProc& AProc) const
{
  // The callback may change check states but should not delete items: after a deletion the next
  // item moves into the current index and is passed over.
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->Checked())
      AProc(Items(i));
}

bool TVYRCheckComboBoxItems::FindByTag(intptr_t ATag, TVYRCheckComboBoxItem*& AItem) const
{
  // The first match wins. Tags start at 0, so looking for 0 finds the first item that was never
  // given one.
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->Tag() == ATag)
    {
      AItem = Items(i);
      return true;
    }
  AItem = nullptr;
  return false;
}

bool TVYRCheckComboBoxItems::FindByText(const String& AText, TVYRCheckComboBoxItem*& AItem) const
{
  // With duplicate texts only the first item can be found, which is why SetTextCore never checks
  // the later ones.
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->Text() == AText)
    {
      AItem = Items(i);
      return true;
    }
  AItem = nullptr;
  return false;
}

TCheckBoxState TVYRCheckComboBoxItems::State() const
{
  bool hasChecked = false, hasUnchecked = false;
  // Stops as soon as both states have been seen: for checked, unchecked, checked the third item is
  // not read. An empty list leaves both flags false and gives cbUnchecked.
  for (int32_t i = 0; i < Count() && !(hasChecked && hasUnchecked); ++i)
    (Items(i)->Checked() ? hasChecked : hasUnchecked) = true;
  if (hasChecked && hasUnchecked)
    return cbGrayed;
  return hasChecked ? cbChecked : cbUnchecked;
}

void TVYRCheckComboBoxItems::SetState(TCheckBoxState AValue)
{
  if (AValue == cbGrayed)
    return;
  // Without this update, each item that flips would make the combo box rebuild its text and raise
  // its change.
  TUpdateGuard<TVYRCheckComboBoxItems> update(this);
  for (int32_t i = 0; i < Count(); ++i)
    Items(i)->SetChecked(AValue == cbChecked);
}

void TVYRCheckComboBoxItems::UpdateCore(TCollectionItem*)
{
  // Which item changed does not matter, since the text is rebuilt from the whole list.
  if (FOwner)
    FOwner->ItemsChanged();
}

// ---------------------------------------------------------------------------------------------
// TVYRCheckComboBoxDropDown

TVYRCheckComboBox* TVYRCheckComboBoxDropDown::CheckComboBox() const
{
  // The unchecked cast relies on the window being created by CreateDropDownWindow, which passes a
  // check combo box.
  return static_cast<TVYRCheckComboBox*>(ComboBox());
}

void TVYRCheckComboBoxDropDown::AfterConstruction()
{
  TVYRCustomComboBoxDropDown::AfterConstruction();
  TVYRTreeList* list = List();
  TVYRCheckComboBoxItems* items = CheckComboBox()->Items();
  // This update ends before the update handler below is installed, so setting up the list does not
  // lock the items.
  list->BeginUpdate();
  {
    TLeaveGuard update([list] { list->EndUpdate(); });
    list->OptionsView()->SetCheckBoxes(true);
    list->OptionsView()->Columns()->SetAutoWidth(true);
    list->Columns()->Add(String());
    // The header carries the check box for all rows.
    list->OptionsView()->Columns()->SetVisible(items->Count() > 1);
  }
  list->SetOnNodeChecked([](TObject*, TVYRTreeListNode* ANode) {
    // Nodes without an item have null data and are skipped.
    if (auto* item = static_cast<TVYRCheckComboBoxItem*>(ANode->Data()))
      item->SetChecked(ANode->Checked());
  });
  // Several rows changing at once (the header's check box) are one change of the items: the
  // text is made and OnChange fired once.
  list->SetOnUpdateState([this, list, items](TObject*) {
    // FItemsLocked pairs one BeginUpdate with one EndUpdate, however often the list reports the
    // same state.
    if (list->IsUpdateLocked() && !FItemsLocked)
    {
      FItemsLocked = true;
      items->BeginUpdate();
    }
    else if (!list->IsUpdateLocked() && FItemsLocked)
    {
      FItemsLocked = false;
      items->EndUpdate();
    }
  });
}

void TVYRCheckComboBoxDropDown::BeforeDestruction()
{
  // If the window goes while the list is still locked, the handler will not see the unlock, so the
  // items' update is closed here. Otherwise the combo box would stay silent about later changes.
  // The flag is cleared first, so code run by EndUpdate cannot end the update twice.
  if (FItemsLocked)
  {
    FItemsLocked = false;
    CheckComboBox()->Items()->EndUpdate();
  }
  List()->SetOnUpdateState(nullptr);
  TVYRCustomComboBoxDropDown::BeforeDestruction();
}

void TVYRCheckComboBoxDropDown::PopulateList(TVYRTreeList* AList)
{
  TVYRCheckComboBox* combo = CheckComboBox();
  AList->BeginUpdate();
  TLeaveGuard update([AList] { AList->EndUpdate(); });
  if (combo->OnGetDisplayItemGroupName)
  {
    // The group handler is attached only if the event is set when the list is filled; otherwise
    // the rows stay ungrouped.
    AList->SetOnGetNodeGroup([combo](TObject*, TVYRTreeListNode* ANode, String& AGroupName) {
      combo->DoGetGroupName(static_cast<TVYRCheckComboBoxItem*>(ANode->Data()), AGroupName);
    });
    AList->OptionsBehavior()->SetGroups(true);
  }
  for (int32_t i = 0; i < combo->Items()->Count(); ++i)
  {
    TVYRCheckComboBoxItem* item = combo->Items()->Items(i);
    // The handler may alter this copy for display. The item's own text, which the combo box's text
    // is built from, stays as it is.
    String text = item->Text();
    combo->DoGetDisplayText(item, text);
    TVYRTreeListNode* node = AList->RootNode()->AddChild({text});
    // The node keeps a plain pointer to the item, which the check and group handlers cast back.
    node->SetData(item);
    node->SetChecked(item->Checked());
  }
}

void TVYRCheckComboBoxDropDown::DoClick(TVYRTreeListHitTest* AHitTest)
{
  // The check box itself is the list's own.
  if (AHitTest->GetHitAtNode() && !AHitTest->HitObjectFlags(hofCheckBox))
    if (TVYRTreeListNode* node = AHitTest->GetNode())
      node->SetChecked(!node->Checked());
}

// ---------------------------------------------------------------------------------------------
// TVYRCheckComboBox

TVYRCheckComboBox::TVYRCheckComboBox(TComponent* AOwner) : TVYRCustomComboBox(AOwner)
{
  FItems = New<TVYRCheckComboBoxItems>(this);
}

TVYRCheckComboBox::~TVYRCheckComboBox()
{
  FreeAndNil(FItems);
}

TVYRPopupWindow* TVYRCheckComboBox::CreateDropDownWindow()
{
  return New<TVYRCheckComboBoxDropDown>(this);
}

void TVYRCheckComboBox::SetSeparator(Char AValue)
{
  // On a change, the text is rebuilt from the check states; the old text is not split again with
  // the new separator.
  if (FSeparator == AValue)
    return;
  FSeparator = AValue;
  UpdateText();
}

void TVYRCheckComboBox::ItemsChanged()
{
  // UpdateText reads FItems, which the destructor frees, so reports that arrive during destruction
  // are dropped.
  if (IsDestroying())
    return;
  UpdateText();
  Changed();
}

void TVYRCheckComboBox::UpdateText()
{
  // With Red and Blue checked and Green not, the result is "Red;Blue;". With nothing checked it is
  // empty.
  TVYRStringBuilder* builder = TVYRStringBuilder::Get(64);
  TLeaveGuard release([builder] { builder->Release(); });
  for (int32_t i = 0; i < FItems->Count(); ++i)
    if (TVYRCheckComboBoxItem* item = FItems->Items(i); item->Checked())
      builder->Append(item->Text())->Append(FSeparator);
  // The base method is named on purpose: this class's own SetTextCore would parse the text and
  // call UpdateText again without end.
  TVYRCustomComboBox::SetTextCore(builder->ToString());
  // The handler reads the new text, in Text as in its argument.
  if (OnGetDisplayText)
  {
    // What the handler writes is only shown. It is not parsed, so the check states stay as they
    // are.
    String text = Text();
    OnGetDisplayText(this, text);
    TVYRCustomComboBox::SetTextCore(text);
  }
  Invalidate();
}

void TVYRCheckComboBox::SetText(const String& AValue)
{
  // Always applied: the same text may stand for other check states (an item renamed since).
  SetTextCore(AValue);
}

void TVYRCheckComboBox::SetTextCore(const String& AText)
{
  // Unchecking everything and checking the named items again is held together as one update.
  TUpdateGuard<TVYRCheckComboBoxItems> update(FItems);
  FItems->SetState(cbUnchecked);
  size_t start = 0;
  for (;;)
  {
    // For "Red;Blue;" the pieces are "Red", "Blue" and an empty one after the last separator.
    // Names that match no item are ignored. An item text that itself holds the separator cannot
    // match, because it is cut in two here.
    const size_t end = AText.find(FSeparator, start);
    TVYRCheckComboBoxItem* item;
    if (FItems->FindByText(AText.substr(start, end == String::npos ? String::npos : end - start), item))
      item->SetChecked(true);
    if (end == String::npos)
      break;
    start = end + 1;
  }
  UpdateText();
}

void TVYRCheckComboBox::DoGetDisplayText(TVYRCheckComboBoxItem* AItem, String& AText)
{
  // AText arrives holding the item's text and keeps it when there is no handler.
  if (OnGetDisplayItemName)
    OnGetDisplayItemName(this, AItem, AText);
}

void TVYRCheckComboBox::DoGetGroupName(TVYRCheckComboBoxItem* AItem, String& AText)
{
  // Tested again although PopulateList did so, since the event may be cleared while the list is
  // open.
  if (OnGetDisplayItemGroupName)
    OnGetDisplayItemGroupName(this, AItem, AText);
}

// ---------------------------------------------------------------------------------------------
// Insight

bool TVYRCheckComboBoxUIInsightAdapter::GetCaption(TObject*, String& AText) const
{
  AText.clear();
  return false;
}

void TVYRCheckComboBoxUIInsightAdapter::GetChildren(TObject* AObject, TVYRUIInsightSearchQueueBuilder* ABuilder) const
{
  auto* combo = static_cast<TVYRCheckComboBox*>(AObject);
  // The candidates use the stored texts, not the names from OnGetDisplayItemName, and point to the
  // combo box itself.
  for (int32_t i = 0; i < combo->Items()->Count(); ++i)
    ABuilder->AddCandidate(combo, combo->Items()->Items(i)->Text());
}

// ---------------------------------------------------------------------------------------------

void VYR_UI_Controls_CheckComboBox_Initialization()
{
  TVYRUIInsight::Register(TVYRCheckComboBox::StaticClass(), TVYRCheckComboBoxUIInsightAdapter::ClassRef());
}

void VYR_UI_Controls_CheckComboBox_Finalization()
{
  TVYRUIInsight::Unregister(TVYRCheckComboBox::StaticClass());
}
