// The check combo box: a combo box whose list shows every item with a check box. Its text is the
// checked items' texts, each followed by the separator; setting the text checks the items it
// names. The text is only displayed: a click anywhere on the control opens the list.
#pragma once
#include "Layer.UI.Composite.Tree.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.Classes.h"
#include "VYR.UI.Controls.ComboBox.h"

#include <functional>

class TVYRCheckComboBox;
class TVYRCheckComboBoxItem;

using TVYRCheckComboBoxItemsEnumProc = std::function<void(TVYRCheckComboBoxItem* AItem)>;
using TVYRCheckComboBoxGetItemDisplayTextEvent = std::function<void(TObject* Sender, TVYRCheckComboBoxItem* AItem, String& AText)>;
using TVYRCheckComboBoxGetDisplayTextEvent = std::function<void(TObject* Sender, String& AText)>;
VYR_METHOD_TYPEINFO(TVYRCheckComboBoxGetItemDisplayTextEvent)
VYR_METHOD_TYPEINFO(TVYRCheckComboBoxGetDisplayTextEvent)

class VYR_API TVYRCheckComboBoxItem : public TVYRCollectionItem
{
  VYR_CLASS(TVYRCheckComboBoxItem, TVYRCollectionItem)
public:
  using TVYRCollectionItem::TVYRCollectionItem;
  void Assign(TPersistent* ASource) override;

  bool Checked() const { return FChecked; }
  void SetChecked(bool AValue);
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t AValue) { FTag = AValue; }
  const String& Text() const { return FText; }
  void SetText(const String& AValue);

  VYR_PUBLISHED(TVYRCheckComboBoxItem)

private:
  bool FChecked = false;
  intptr_t FTag = 0;
  String FText;
};

class VYR_API TVYRCheckComboBoxItems : public TVYRCollection
{
  VYR_CLASS(TVYRCheckComboBoxItems, TVYRCollection)
public:
  explicit TVYRCheckComboBoxItems(TVYRCheckComboBox* AOwner);

  TVYRCheckComboBoxItem* Add(const String& AText, bool AChecked = false);
  TVYRCheckComboBoxItem* Items(int32_t AIndex) const { return static_cast<TVYRCheckComboBoxItem*>(TCollection::Items(AIndex)); }
  void EnumChecked(const TVYRCheckComboBoxItemsEnumProc& AProc) const;
  bool FindByTag(intptr_t ATag, TVYRCheckComboBoxItem*& AItem) const;
  // Case-sensitive.
  bool FindByText(const String& AText, TVYRCheckComboBoxItem*& AItem) const;
  // Grayed for a mix, checked when all (at least one) are, else unchecked. Writing grayed does
  // nothing.
  TCheckBoxState State() const;
  void SetState(TCheckBoxState AValue);

protected:
  TPersistent* GetOwner() override;
  void UpdateCore(TCollectionItem* AItem) override;

private:
  TVYRCheckComboBox* FOwner;
};

class VYR_API TVYRCheckComboBoxDropDown : public TVYRCustomComboBoxDropDown
{
  VYR_CLASS(TVYRCheckComboBoxDropDown, TVYRCustomComboBoxDropDown)
public:
  using TVYRCustomComboBoxDropDown::TVYRCustomComboBoxDropDown;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TVYRCheckComboBox* CheckComboBox() const;

protected:
  void DoClick(TVYRTreeListHitTest* AHitTest) override;
  void PopulateList(TVYRTreeList* AList) override;

private:
  // The items are inside an update started by the list's.
  bool FItemsLocked = false;
};

class VYR_API TVYRCheckComboBox : public TVYRCustomComboBox
{
  VYR_CLASS(TVYRCheckComboBox, TVYRCustomComboBox)
  friend class TVYRCheckComboBoxItems;
  friend class TVYRCheckComboBoxDropDown;
public:
  explicit TVYRCheckComboBox(TComponent* AOwner);
  ~TVYRCheckComboBox() override;

  TVYRCheckComboBoxItems* Items() const { return FItems; }
  void SetItems(TVYRCheckComboBoxItems* AValue) { FItems->Assign(AValue); }
  Char Separator() const { return FSeparator; }
  void SetSeparator(Char AValue);
  int32_t Count() const { return FItems->Count(); }
  // Checks the items the text names (each once, the first of a name) and unchecks the rest.
  void SetText(const String& AValue) override;

  TVYRCheckComboBoxGetItemDisplayTextEvent OnGetDisplayItemGroupName;
  TVYRCheckComboBoxGetItemDisplayTextEvent OnGetDisplayItemName;
  TVYRCheckComboBoxGetDisplayTextEvent OnGetDisplayText;

  using TVYRCustomEdit::Borders;
  using TVYRCustomEdit::SetBorders;
  using TVYRCustomEdit::ResourceCollection;
  using TVYRCustomEdit::SetResourceCollection;
  using TVYRCustomEdit::Style;
  using TVYRCustomEdit::SetStyle;
  using TVYRCustomEdit::StyleButton;
  using TVYRCustomEdit::SetStyleButton;

  VYR_PUBLISHED(TVYRCheckComboBox)

protected:
  virtual void DoGetDisplayText(TVYRCheckComboBoxItem* AItem, String& AText);
  virtual void DoGetGroupName(TVYRCheckComboBoxItem* AItem, String& AText);
  // The text from the check states.
  void UpdateText();

  TVYRPopupWindow* CreateDropDownWindow() override;
  void SetTextCore(const String& AText) override;

private:
  bool IsSeparatorStored() const { return FSeparator != L';'; }
  // The check states are the stored value; the text follows from them.
  bool IsTextStored() const { return false; }
  void ItemsChanged();

  TVYRCheckComboBoxItems* FItems = nullptr;
  Char FSeparator = L';';
};

// One candidate per item. The combo box offers no caption of its own: its text only repeats
// the checked items (with separators), which are candidates already.
class VYR_API TVYRCheckComboBoxUIInsightAdapter : public TVYRBasicComboBoxUIInsightAdapter
{
  VYR_UI_INSIGHT_ADAPTER(TVYRCheckComboBoxUIInsightAdapter, TVYRBasicComboBoxUIInsightAdapter)
protected:
  bool GetCaption(TObject* AObject, String& AText) const override;
  void GetChildren(TObject* AObject, TVYRUIInsightSearchQueueBuilder* ABuilder) const override;
};

void VYR_UI_Controls_CheckComboBox_Initialization();
void VYR_UI_Controls_CheckComboBox_Finalization();
