// The image combo box: a combo box over items with a text, an image index and a tag. The
// selected item's image stands at the left of the text, and the list shows every item with its
// image. The text is the selected item's text (there is no typing).
#pragma once
#include "Layer.UI.Composite.Tree.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.UI.Controls.ComboBox.h"
#include "Vcl.ImgList.h"

class TVYRImageComboBox;

class VYR_API TVYRImageComboBoxItem : public TCollectionItem
{
  VYR_CLASS(TVYRImageComboBoxItem, TCollectionItem)
public:
  using TCollectionItem::TCollectionItem;
  void Assign(TPersistent* ASource) override;

  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t AValue);
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t AValue) { FTag = AValue; }
  const String& Text() const { return FText; }
  void SetText(const String& AValue);
  // Free for the owner's use.
  void* Data = nullptr;

  VYR_PUBLISHED(TVYRImageComboBoxItem)

private:
  int32_t FImageIndex = -1;
  intptr_t FTag = 0;
  String FText;
};

class VYR_API TVYRImageComboBoxItems : public TCollection
{
  VYR_CLASS(TVYRImageComboBoxItems, TCollection)
public:
  explicit TVYRImageComboBoxItems(TVYRImageComboBox* AOwner);

  TVYRImageComboBoxItem* Add(const String& AText, int32_t AImageIndex = -1);
  TVYRImageComboBoxItem* Items(int32_t AIndex) const { return static_cast<TVYRImageComboBoxItem*>(TCollection::Items(AIndex)); }
  bool FindByData(void* AData, TVYRImageComboBoxItem*& AItem) const;
  // Case-sensitive.
  bool FindByText(const String& AText, TVYRImageComboBoxItem*& AItem) const;

protected:
  TPersistent* GetOwner() override;
  void Update(TCollectionItem* AItem) override;

private:
  TVYRImageComboBox* FOwner;
};

class VYR_API TVYRImageComboBoxDropDown : public TVYRBasicComboBoxDropDown
{
  VYR_CLASS(TVYRImageComboBoxDropDown, TVYRBasicComboBoxDropDown)
public:
  using TVYRBasicComboBoxDropDown::TVYRBasicComboBoxDropDown;

protected:
  // A list whose rows show the text 2 px (at its DPI) right of the image, as the closed box does.
  TVYRTreeList* CreateList() override;
  void PopulateListCore(TVYRTreeList* AList) override;
};

class VYR_API TVYRImageComboBox : public TVYRBasicComboBox
{
  VYR_CLASS(TVYRImageComboBox, TVYRBasicComboBox)
  friend class TVYRImageComboBoxItems;
public:
  explicit TVYRImageComboBox(TComponent* AOwner);
  ~TVYRImageComboBox() override;
  void BeforeDestruction() override;

  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* AValue);
  TVYRImageComboBoxItems* Items() const { return FItems; }
  void SetItems(TVYRImageComboBoxItems* AValue) { FItems->Assign(AValue); }
  TVYRImageComboBoxItem* SelectedItem() const { return FItemIndex >= 0 ? FItems->Items(FItemIndex) : nullptr; }
  // The selected item's image, and the text beside it.
  const TRect& ImageRect() const { return FImageRect; }
  const TRect& TextRect() const { return FItemTextRect; }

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

  VYR_PUBLISHED(TVYRImageComboBox)

protected:
  int32_t GetCount() override { return FItems->Count(); }
  void ItemIndexChanged() override;
  bool CanDropDown(int32_t X, int32_t Y) override;
  TVYRPopupWindow* CreateDropDownWindow() override;
  void CalculateContent(const TRect& R) override;
  void DrawEditorContent(TCanvas* ACanvas) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  void ItemsChanged();

  TCustomImageList* FImages = nullptr;
  TChangeLink* FImagesLink = nullptr;
  TVYRImageComboBoxItems* FItems = nullptr;
  TRect FImageRect;
  TRect FItemTextRect;
};

// One candidate per item.
class VYR_API TVYRImageComboBoxUIInsightAdapter : public TVYRBasicComboBoxUIInsightAdapter
{
  VYR_UI_INSIGHT_ADAPTER(TVYRImageComboBoxUIInsightAdapter, TVYRBasicComboBoxUIInsightAdapter)
protected:
  void GetChildren(TObject* AObject, TVYRUIInsightSearchQueueBuilder* ABuilder) const override;
};

void VYR_UI_Controls_ImageComboBox_Initialization();
void VYR_UI_Controls_ImageComboBox_Finalization();
