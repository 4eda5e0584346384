// Combo boxes: drop-down edits whose list is a tree list in the popup, so the list has hot
// tracking, type-to-filter, optional groups, custom drawing and the tree list's skin. The basic
// combo box selects an item index over items a descendant supplies; the string combo box has
// its items as strings, with an edit mode (typed text with autocomplete) and a list mode (the
// text is one of the items).
#pragma once
#include "Layer.UI.Composite.Tree.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.UI.Controls.DropDown.h"
#include "VYR.UI.Controls.ScrollBar.h"
#include "VYR.UI.Controls.TreeList.h"
#include "VYR.UI.Controls.TreeList.ViewInfo.h"
#include "VYR.UI.Insight.Registry.h"

#include <functional>

class TVYRCustomComboBox;
class TVYRBasicComboBox;
class TVYRComboBox;

enum TVYRComboBoxMode : uint8_t { cbmEdit, cbmList };
VYR_ENUM_TYPEINFO(TVYRComboBoxMode, cbmEdit, cbmList)

using TVYRComboBoxCustomDrawItemEvent =
    std::function<void(TObject* Sender, TCanvas* ACanvas, const TRect& R, int32_t AIndex, bool& AHandled)>;
using TVYRComboBoxDeleteItemObjectEvent = std::function<void(TObject* Sender, TObject* AItemObject)>;
using TVYRComboBoxGetDisplayTextEvent = std::function<void(TObject* Sender, int32_t AIndex, String& AText)>;
using TVYRComboBoxPrepareDropDownListEvent = std::function<void(TObject* Sender, TVYRTreeList* AList)>;
VYR_METHOD_TYPEINFO(TVYRComboBoxCustomDrawItemEvent)
VYR_METHOD_TYPEINFO(TVYRComboBoxDeleteItemObjectEvent)
VYR_METHOD_TYPEINFO(TVYRComboBoxGetDisplayTextEvent)
VYR_METHOD_TYPEINFO(TVYRComboBoxPrepareDropDownListEvent)

// ---------------------------------------------------------------------------------------------
// The list popup

// The popup with the tree list: at most DropDownListSize rows high; reports clicks on the rows.
class VYR_API TVYRCustomComboBoxDropDown : public TVYRPopupWindow
{
  VYR_CLASS(TVYRCustomComboBoxDropDown, TVYRPopupWindow)
public:
  // AOwner must be a combo box (EInvalidCast otherwise).
  explicit TVYRCustomComboBoxDropDown(TComponent* AOwner);
  void AfterConstruction() override;

  // Nil once the combo box has been freed by a handler of this popup's messages.
  TVYRCustomComboBox* ComboBox() const { return FComboBox; }
  TVYRTreeList* List() const { return FList; }
  // The popup's height for the list's current rows.
  int32_t CalculateHeight();

protected:
  // The list the popup shows, made as the popup is built; a plain tree list in the base.
  virtual TVYRTreeList* CreateList();
  virtual void DoClick(TVYRTreeListHitTest* AHitTest) {}
  virtual void PopulateList(TVYRTreeList* AList) = 0;
  // The filled list's settings, each popup class adding its own, before any handler sees it.
  virtual void InitializeList(TVYRTreeList* AList);

  void AdjustSize() override;

private:
  void ListMouseDown(TObject* Sender, TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y);
  void ListMouseUp(TObject* Sender, TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y);

  friend class TVYRCustomComboBox;

  TVYRCustomComboBox* FComboBox;
  TVYRTreeList* FList = nullptr;
  TObject* FMouseDownObject = nullptr;
  bool FAdjusting = false;
};

class VYR_API TVYRBasicComboBoxDropDown : public TVYRCustomComboBoxDropDown
{
  VYR_CLASS(TVYRBasicComboBoxDropDown, TVYRCustomComboBoxDropDown)
public:
  using TVYRCustomComboBoxDropDown::TVYRCustomComboBoxDropDown;
  void AfterConstruction() override;

  TVYRBasicComboBox* BasicComboBox() const;
  // Focuses the row of the combo box's ItemIndex (searched through the groups too).
  void SyncWithItemIndex();
  // Takes the focused row as the combo box's item, then closes.
  void DoSelectItem();

protected:
  // A row showing AText for the next item index; the index becomes the row's Tag.
  TVYRTreeListNode* AddItem(TVYRTreeList* AList, const String& AText);
  virtual void PopulateListCore(TVYRTreeList* AList) = 0;

  void DoClick(TVYRTreeListHitTest* AHitTest) override;
  void InitializeList(TVYRTreeList* AList) override;
  void PopulateList(TVYRTreeList* AList) override;
};

class VYR_API TVYRComboBoxDropDown : public TVYRBasicComboBoxDropDown
{
  VYR_CLASS(TVYRComboBoxDropDown, TVYRBasicComboBoxDropDown)
public:
  using TVYRBasicComboBoxDropDown::TVYRBasicComboBoxDropDown;

protected:
  void InitializeList(TVYRTreeList* AList) override;
  void PopulateListCore(TVYRTreeList* AList) override;
};

// ---------------------------------------------------------------------------------------------
// Combo boxes

class VYR_API TVYRCustomComboBox : public TVYRCustomDropDownEdit
{
  VYR_CLASS(TVYRCustomComboBox, TVYRCustomDropDownEdit)
public:
  explicit TVYRCustomComboBox(TComponent* AOwner);
  explicit TVYRCustomComboBox(const TVYRInplaceInfo& AInfo);
  ~TVYRCustomComboBox() override;

  // The most rows the open list shows without scrolling, 1 to 25.
  int32_t DropDownListSize() const { return FDropDownListSize; }
  void SetDropDownListSize(int32_t AValue);
  TVYRStyleTreeList* StyleDropDownList() const { return FStyleDropDownList; }
  void SetStyleDropDownList(TVYRStyleTreeList* AValue) { FStyleDropDownList->Assign(AValue); }
  TVYRStyleScrollBox* StyleDropDownListScrollBox() const { return FStyleDropDownListScrollBox; }
  void SetStyleDropDownListScrollBox(TVYRStyleScrollBox* AValue) { FStyleDropDownListScrollBox->Assign(AValue); }
  // The open list popup, nil while closed.
  TVYRCustomComboBoxDropDown* ListPopup() const;

protected:
  void DropDownWindowOrphaned(TVYRPopupWindow* AWindow) override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void SetTargetDPI(int32_t AValue) override;

private:
  void Construct();

  int32_t FDropDownListSize = 8;
  TVYRStyleTreeList* FStyleDropDownList = nullptr;
  TVYRStyleScrollBox* FStyleDropDownListScrollBox = nullptr;
};

class VYR_API TVYRBasicComboBox : public TVYRCustomComboBox
{
  VYR_CLASS(TVYRBasicComboBox, TVYRCustomComboBox)
  friend class TVYRBasicComboBoxDropDown;
public:
  explicit TVYRBasicComboBox(TComponent* AOwner);
  // The in-place editor of a tree list cell: choosing an item applies it.
  explicit TVYRBasicComboBox(const TVYRInplaceInfo& AInfo);

  int32_t ItemIndex() const { return FItemIndex; }
  virtual void SetItemIndex(int32_t AValue);
  int32_t Count() { return GetCount(); }
  // Fires OnPrepareDropDownData while there are no items.
  void PrepareData();
  String TextToDisplayText(const String& AText) const override;

  TVYRComboBoxCustomDrawItemEvent OnCustomDrawItem;
  TVYRComboBoxDeleteItemObjectEvent OnDeleteItemObject;
  TVYRComboBoxGetDisplayTextEvent OnGetDisplayItemGroupName;
  TVYRComboBoxGetDisplayTextEvent OnGetDisplayItemName;
  TNotifyEvent OnPrepareDropDownData;
  TVYRComboBoxPrepareDropDownListEvent OnPrepareDropDownList;
  TNotifyEvent OnSelect;

protected:
  virtual int32_t GetCount() = 0;
  virtual void ItemIndexChanged();
  virtual void DoBeforeRemoveItem(TObject* AObject);
  virtual void DoCustomDrawItem(TCanvas* ACanvas, const TRect& R, int32_t AIndex, bool& AHandled);
  virtual void DoGetDisplayText(int32_t AIndex, String& AText);
  virtual void DoGetGroupName(int32_t AIndex, String& AText);
  virtual void DoPrepareDropDownList(TVYRTreeList* AList);
  virtual void DoSelect();
  virtual void ChangeItemIndex(int32_t AValue);
  // The index within -1 .. Count - 1.
  int32_t ValidateItemIndex(int32_t AValue);

  void DoDropDown() override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void Loaded() override;
  bool MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift, const TPoint& AMousePos) override;
  void WndProc(TMessage& AMessage) override;

  int32_t FItemIndex = -1;
  int32_t FLoadingItemIndex = -1;
  // While non-zero, OnSelect is not fired.
  int32_t FChangeLock = 0;
};

// The items of a string combo box: removing an item with an object tells the combo box first.
class VYR_API TVYRComboBoxStrings : public TStringList
{
  VYR_CLASS(TVYRComboBoxStrings, TStringList)
public:
  explicit TVYRComboBoxStrings(TVYRComboBox* AOwner) : FOwner(AOwner) {}
  void Clear() override;
  void Delete(int32_t AIndex) override;
  TVYRComboBox* Owner() const { return FOwner; }

protected:
  void Changed() override;
  // The items as a list of texts ("Items.Strings" in a form).
  void DefineProperties(TFiler* AFiler) override;

private:
  TVYRComboBox* FOwner;
};

class VYR_API TVYRComboBox : public TVYRBasicComboBox
{
  VYR_CLASS(TVYRComboBox, TVYRBasicComboBox)
  friend class TVYRComboBoxStrings;
public:
  explicit TVYRComboBox(TComponent* AOwner);
  // Starts in list mode.
  explicit TVYRComboBox(const TVYRInplaceInfo& AInfo);
  ~TVYRComboBox() override;

  TStrings* Items() const { return FItems; }
  void SetItems(TStrings* AValue) { FItems->Assign(AValue); }
  TVYRComboBoxMode Mode() const { return FMode; }
  void SetMode(TVYRComboBoxMode AValue);
  bool AutoComplete() const { return FAutoComplete; }
  void SetAutoComplete(bool AValue) { FAutoComplete = AValue; }
  void SetItemIndex(int32_t AValue) override;

  void AddItem(const String& AText, TObject* AObject);
  int32_t IndexOf(const String& AText) const { return FItems->IndexOf(AText); }
  int32_t IndexOfObject(TObject* AObject) const { return FItems->IndexOfObject(AObject); }
  bool HasSelection() const { return FItemIndex >= 0 && FItemIndex < FItems->Count(); }
  TObject* SelectedObject() const { return HasSelection() ? FItems->Objects(FItemIndex) : nullptr; }
  void STDMETHODCALLTYPE Localize(const String& ASection, const String& AName) override;

  using TVYRCustomEdit::Borders;
  using TVYRCustomEdit::SetBorders;
  using TVYRCustomEdit::Buttons;
  using TVYRCustomEdit::SetButtons;
  using TVYRCustomEdit::ButtonsImages;
  using TVYRCustomEdit::SetButtonsImages;
  using TVYRCustomEdit::ResourceCollection;
  using TVYRCustomEdit::SetResourceCollection;
  using TVYRCustomEdit::Style;
  using TVYRCustomEdit::SetStyle;
  using TVYRCustomEdit::StyleButton;
  using TVYRCustomEdit::SetStyleButton;

  VYR_PUBLISHED(TVYRComboBox)

protected:
  virtual void DoStringChanged();

  int32_t GetCount() override { return FItems->Count(); }
  void ItemIndexChanged() override;
  void SetTextCore(const String& AText) override;
  bool CanOpenEditor() override;
  bool CanDropDown(int32_t X, int32_t Y) override;
  TVYRPopupWindow* CreateDropDownWindow() override;
  TWinControl* CreateEditor() override;
  void EditorUpdateBounds() override;
  void EditorUpdateParamsCore() override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;

private:
  void Construct();
  bool IsTextStored() const { return !Text().empty(); }
  void InnerEditChanged(TObject* Sender);
  // The text of the selected item, with OnSelect held back when ALocked.
  void SyncTextWithItemIndex();

  TVYRComboBoxStrings* FItems = nullptr;
  TVYRComboBoxMode FMode = cbmEdit;
  bool FAutoComplete = true;
  uint16_t FLastKey = 0;
  // The inner editor's text is being written by the control itself.
  int32_t FTextChangeLock = 0;
};

// ---------------------------------------------------------------------------------------------
// Insight

// The text while no item is selected.
class VYR_API TVYRBasicComboBoxUIInsightAdapter : public TVYRUIInsightAdapterWinControl
{
  VYR_UI_INSIGHT_ADAPTER(TVYRBasicComboBoxUIInsightAdapter, TVYRUIInsightAdapterWinControl)
protected:
  bool GetCaption(TObject* AObject, String& AText) const override;
};

// One candidate per item; the inner editor is not searched.
class VYR_API TVYRComboBoxUIInsightAdapter : public TVYRBasicComboBoxUIInsightAdapter
{
  VYR_UI_INSIGHT_ADAPTER(TVYRComboBoxUIInsightAdapter, TVYRBasicComboBoxUIInsightAdapter)
protected:
  void GetChildren(TObject* AObject, TVYRUIInsightSearchQueueBuilder* ABuilder) const override;
};

void VYR_UI_Controls_ComboBox_Initialization();
void VYR_UI_Controls_ComboBox_Finalization();
