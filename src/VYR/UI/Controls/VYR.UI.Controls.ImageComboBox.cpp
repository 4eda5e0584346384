/*
 * Implements a combo box whose items carry a text, an image index and a tag, along with its item
 * collection, its drop-down list and its search adapter. An edit to an item's text or image
 * travels through the collection to the combo box, which revalidates the selected index. A change
 * of index in turn copies the item's text into the edit text. The drop-down list is reached
 * through a chain of small subclasses, each replacing one factory method, so that the row class at
 * the end can move the text. The initialization and finalization functions pair the adapter's
 * registration with its removal.
 */
#include "VYR.UI.Controls.ImageComboBox.h"

#include "VYR.Graphics.h"
#include "VYR.UI.Controls.TreeList.SubClass.h"
#include "VYR.UI.Controls.TreeList.ViewInfo.h"
#include "VYR.UI.ImageList.h"
#include "VYR.Utils.DPIAware.h"

VYR_IMPLEMENT_CLASS_F(TVYRImageComboBoxItem, TCollectionItem, &CollectionItemFactory<TVYRImageComboBoxItem>)

VYR_PUBLISHED_BEGIN(TVYRImageComboBoxItem)
  VYR_PROPERTY(ImageIndex).Default(-1),
  VYR_PROPERTY(Tag).Default(0),
  VYR_PROPERTY(Text),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRImageComboBoxItems, TCollection)
VYR_IMPLEMENT_CLASS(TVYRImageComboBoxDropDown, TVYRBasicComboBoxDropDown)
VYR_IMPLEMENT_CLASS_F(TVYRImageComboBox, TVYRBasicComboBox, &ComponentFactory<TVYRImageComboBox>)

VYR_PUBLISHED_BEGIN(TVYRImageComboBox)
  VYR_PROPERTY(Borders).Default(true),
  VYR_PROPERTY(Buttons),
  VYR_PROPERTY(ButtonsImages),
  VYR_PROPERTY(DropDownListSize).Default(8),
  VYR_PROPERTY(Images),
  VYR_PROPERTY(Items),
  VYR_PROPERTY(ItemIndex).Default(-1),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(StyleButton),
  VYR_PROPERTY(StyleDropDownList),
  VYR_PROPERTY(StyleDropDownListScrollBox),
  VYR_PROPERTY_FIELD(OnChange, OnChange),
  VYR_PROPERTY_FIELD(OnCustomDrawItem, OnCustomDrawItem),
  VYR_PROPERTY_FIELD(OnDeleteItemObject, OnDeleteItemObject),
  VYR_PROPERTY_FIELD(OnDropDown, OnDropDown),
  VYR_PROPERTY_FIELD(OnGetDisplayItemGroupName, OnGetDisplayItemGroupName),
  VYR_PROPERTY_FIELD(OnGetDisplayItemName, OnGetDisplayItemName),
  VYR_PROPERTY_FIELD(OnSelect, OnSelect),
VYR_PUBLISHED_END

VYR_IMPLEMENT_UI_INSIGHT_ADAPTER(TVYRImageComboBoxUIInsightAdapter, TVYRBasicComboBoxUIInsightAdapter)

namespace
{
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRImageComboBoxItem

void TVYRImageComboBoxItem::Assign(TPersistent* ASource)
{
  auto* source = dynamic_cast<TVYRImageComboBoxItem*>(ASource);
  if (!source)
  {
    TCollectionItem::Assign(ASource);
    return;
  }
  // The fields are written directly instead of through the setters, so one notification covers the
  // whole copy. Data is not copied.
  FImageIndex = source->FImageIndex;
  FText = source->FText;
  FTag = source->FTag;
  Changed(false);
}

void TVYRImageComboBoxItem::SetImageIndex(int32_t AValue)
{
  // An equal value returns before Changed, so the owning combo box is not notified for nothing.
  if (FImageIndex == AValue)
    return;
  FImageIndex = AValue;
  Changed(false);
}

void TVYRImageComboBoxItem::SetText(const String& AValue)
{
  if (FText == AValue)
    return;
  FText = AValue;
  Changed(false);
}

// ---------------------------------------------------------------------------------------------
// TVYRImageComboBoxItems

TVYRImageComboBoxItems::TVYRImageComboBoxItems(TVYRImageComboBox* AOwner)
    : TCollection(TVYRImageComboBoxItem::StaticClass()), FOwner(AOwner)
{
}

TPersistent* TVYRImageComboBoxItems::GetOwner()
{
  return FOwner;
}

TVYRImageComboBoxItem* TVYRImageComboBoxItems::Add(const String& AText, int32_t AImageIndex)
{
  // The guard brackets the insertion and both setters, so the combo box reacts after the item has
  // its image and text rather than to a half-filled item.
  TUpdateGuard<TVYRImageComboBoxItems> update(this);
  auto* item = static_cast<TVYRImageComboBoxItem*>(TCollection::Add());
  item->SetImageIndex(AImageIndex);
  item->SetText(AText);
  return item;
}

bool TVYRImageComboBoxItems::FindByData(void* AData, TVYRImageComboBoxItem*& AItem) const
{
  // A linear search in which the first match wins. Searching for null finds the first item whose
  // Data was left at its default.
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->Data == AData)
    {
      AItem = Items(i);
      return true;
    }
  // The output is cleared on a miss, so a caller does not keep a stale pointer from an earlier
  // search.
  AItem = nullptr;
  return false;
}

bool TVYRImageComboBoxItems::FindByText(const String& AText, TVYRImageComboBoxItem*& AItem) const
{
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->Text() == AText)
    {
      AItem = Items(i);
      return true;
    }
  AItem = nullptr;
  return false;
}

void TVYRImageComboBoxItems::Update(TCollectionItem*)
{
  // The changed item is ignored: whichever item it was, the combo box revalidates its selection as
  // a whole.
  if (FOwner)
    FOwner->ItemsChanged();
}

// ---------------------------------------------------------------------------------------------
// TVYRImageComboBoxDropDown

namespace
{
// The rows of the image combo box's list: the first column's text starts 2 px (at the DPI) right
// of the image, as in the closed box, where the tree list leaves 5 px after a row's elements.
class TVYRImageComboBoxListNodeViewInfo : public TVYRTreeListNodeViewInfo
{
  VYR_CLASS(TVYRImageComboBoxListNodeViewInfo, TVYRTreeListNodeViewInfo)
public:
  using TVYRTreeListNodeViewInfo::TVYRTreeListNodeViewInfo;

  TRect GetCellTextExtends(TVYRTreeListColumnViewInfo* AColumnViewInfo) const override
  {
    TRect result = TVYRTreeListNodeViewInfo::GetCellTextExtends(AColumnViewInfo);
    // A null column view info is treated as the first column.
    const bool first = !AColumnViewInfo || AColumnViewInfo == GetCellColumnViewInfo(0);
    // Applies just when an image really takes up room on the left. At 96 DPI the text moves left
    // by 5 - 2 = 3 px, which turns the base gap of 5 px into 2 px.
    if (first && ImageRect().Width() > 0 && GetOptionsNodes()->ImageAlignment() == taLeftJustify)
      result.Left -= dpiApply(5, CurrentDpi()) - dpiApply(2, CurrentDpi());
    return result;
  }
};
VYR_IMPLEMENT_CLASS(TVYRImageComboBoxListNodeViewInfo, TVYRTreeListNodeViewInfo)

class TVYRImageComboBoxListContentViewInfo : public TVYRTreeListContentViewInfo
{
  VYR_CLASS(TVYRImageComboBoxListContentViewInfo, TVYRTreeListContentViewInfo)
public:
  using TVYRTreeListContentViewInfo::TVYRTreeListContentViewInfo;

protected:
  // Last link of the factory chain: list, subclass, view info, content, node. Dropping one
  // override would bring back the base class's rows and their wider gap.
  TVYRTreeListNodeViewInfo* CreateNodeViewInfo() override { return New<TVYRImageComboBoxListNodeViewInfo>(this); }
};
VYR_IMPLEMENT_CLASS(TVYRImageComboBoxListContentViewInfo, TVYRTreeListContentViewInfo)

class TVYRImageComboBoxListViewInfo : public TVYRTreeListViewInfo
{
  VYR_CLASS(TVYRImageComboBoxListViewInfo, TVYRTreeListViewInfo)
public:
  using TVYRTreeListViewInfo::TVYRTreeListViewInfo;

protected:
  // The content is built on the subclass object, not on this view info.
  TVYRTreeListContentViewInfo* CreateContent() override { return New<TVYRImageComboBoxListContentViewInfo>(GetSubClass()); }
};
VYR_IMPLEMENT_CLASS(TVYRImageComboBoxListViewInfo, TVYRTreeListViewInfo)

class TVYRImageComboBoxListSubClass : public TVYRTreeListSubClass
{
  VYR_CLASS(TVYRImageComboBoxListSubClass, TVYRTreeListSubClass)
public:
  using TVYRTreeListSubClass::TVYRTreeListSubClass;

protected:
  TVYRCompoundControlCustomViewInfo* CreateViewInfo() override { return New<TVYRImageComboBoxListViewInfo>(this); }
};
VYR_IMPLEMENT_CLASS(TVYRImageComboBoxListSubClass, TVYRTreeListSubClass)

class TVYRImageComboBoxList : public TVYRTreeList
{
  VYR_CLASS(TVYRImageComboBoxList, TVYRTreeList)
public:
  using TVYRTreeList::TVYRTreeList;

protected:
  TVYRCompoundControlSubClass* CreateSubClass() override { return New<TVYRImageComboBoxListSubClass>(this); }
  using TVYRTreeList::CreateSubClass;
};
VYR_IMPLEMENT_CLASS(TVYRImageComboBoxList, TVYRTreeList)
} // namespace

TVYRTreeList* TVYRImageComboBoxDropDown::CreateList()
{
  return New<TVYRImageComboBoxList>(this);
}

void TVYRImageComboBoxDropDown::PopulateListCore(TVYRTreeList* AList)
{
  // The cast relies on CreateDropDownWindow, which creates this window for an image combo box.
  auto* combo = static_cast<TVYRImageComboBox*>(ComboBox());
  AList->OptionsView()->Nodes()->SetImages(combo->Images());
  // Rows are added in collection order, with the text and image index read at this moment.
  for (int32_t i = 0; i < combo->Items()->Count(); ++i)
  {
    TVYRImageComboBoxItem* item = combo->Items()->Items(i);
    AddItem(AList, item->Text())->SetImageIndex(item->ImageIndex());
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRImageComboBox

TVYRImageComboBox::TVYRImageComboBox(TComponent* AOwner) : TVYRBasicComboBox(AOwner)
{
  FItems = New<TVYRImageComboBoxItems>(this);
  FImagesLink = New<TChangeLink>();
  // The link reports changes made inside the image list, such as new images. A report that arrives
  // during destruction is dropped, because a refresh would then work on a partly dismantled
  // control.
  FImagesLink->OnChange = [this](TObject*) {
    if (!IsDestroying())
      FullRefresh();
  };
}

TVYRImageComboBox::~TVYRImageComboBox()
{
  // By now BeforeDestruction has detached the image list, so the link can be freed without the
  // list still calling it.
  FreeAndNil(FImagesLink);
  FreeAndNil(FItems);
}

void TVYRImageComboBox::BeforeDestruction()
{
  // Detaching happens here and not in the destructor, while the control and its link are still
  // whole.
  SetImages(nullptr);
  TVYRBasicComboBox::BeforeDestruction();
}

void TVYRImageComboBox::SetImages(TCustomImageList* AValue)
{
  vySetImageList(AValue, FImages, FImagesLink, this);
}

void TVYRImageComboBox::Notification(TComponent* AComponent, TOperation AOperation)
{
  TVYRBasicComboBox::Notification(AComponent, AOperation);
  // The image list is a separate component that may be freed first. Clearing the reference here
  // keeps FImages from dangling.
  if (AOperation == opRemove && AComponent && AComponent == FImages)
    SetImages(nullptr);
}

void TVYRImageComboBox::ItemsChanged()
{
  // Freeing the collection in the destructor can still report changes, and the selection must not
  // be touched then.
  if (IsDestroying())
    return;
  // Validated again: removing items clamps the index (and reports the new selection).
  SetItemIndex(FItemIndex);
  // Needed even if the index stayed the same, since an item's text or image may have changed.
  Changed();
}

void TVYRImageComboBox::ItemIndexChanged()
{
  TVYRBasicComboBox::ItemIndexChanged();
  // An index of -1 gives an empty text. The lookup relies on FItemIndex being below the item
  // count, which is why ItemsChanged validates the index after a removal.
  SetText(FItemIndex >= 0 ? FItems->Items(FItemIndex)->Text() : String());
}

bool TVYRImageComboBox::CanDropDown(int32_t X, int32_t Y)
{
  // The image lies outside the shortened text rectangle, so it is tested separately to let a click
  // on it open the list.
  return TVYRBasicComboBox::CanDropDown(X, Y) || FImageRect.Contains(TPoint(X, Y));
}

TVYRPopupWindow* TVYRImageComboBox::CreateDropDownWindow()
{
  return New<TVYRImageComboBoxDropDown>(this);
}

void TVYRImageComboBox::CalculateContent(const TRect& R)
{
  TVYRBasicComboBox::CalculateContent(R);
  // The qualified call fetches the full text area from the base class. The plain TextRect of this
  // class returns FItemTextRect, which is worked out from it below.
  const TRect text = TVYRBasicComboBox::TextRect();
  const TSize size = vyGetImageListSize(FImages, GetCurrentDpi());
  // Centres the image vertically: a 16 px image in a 20 px text area starts 2 px below its top.
  const int32_t top = text.Top + (text.Height() - size.cy) / 2;
  FImageRect = TRect(text.Left, top, text.Left + size.cx, top + size.cy);
  FItemTextRect = text;
  // With a 16 px wide image at 96 DPI the text starts 16 + 2 = 18 px in. Without images the width
  // is 0, the gap is dropped and the text keeps the whole area.
  FItemTextRect.Left = size.cx > 0 ? FImageRect.Right + dpiApply(2, GetCurrentDpi()) : FImageRect.Right;
}

void TVYRImageComboBox::DrawEditorContent(TCanvas* ACanvas)
{
  AssignTextDrawParams(ACanvas);
  // A clear brush keeps the text output from filling the background behind the letters.
  ACanvas->Brush()->SetStyle(bsClear);
  vyTextDraw(ACanvas, TextToDisplayText(Text()), FItemTextRect, taLeftJustify, taVerticalCenter);
  // With nothing selected there is no item to take an image index from, so the image is skipped.
  if (FImages && FItemIndex >= 0)
    vyDrawImage(ACanvas, FImageRect, FImages, FItems->Items(FItemIndex)->ImageIndex(), Enabled());
}

// ---------------------------------------------------------------------------------------------
// Insight

void TVYRImageComboBoxUIInsightAdapter::GetChildren(TObject* AObject, TVYRUIInsightSearchQueueBuilder* ABuilder) const
{
  // The cast holds because the adapter is registered below for the image combo box class.
  auto* combo = static_cast<TVYRImageComboBox*>(AObject);
  for (int32_t i = 0; i < combo->Items()->Count(); ++i)
    ABuilder->AddCandidate(combo, combo->Items()->Items(i)->Text());
}

// ---------------------------------------------------------------------------------------------

void VYR_UI_Controls_ImageComboBox_Initialization()
{
  TVYRUIInsight::Register(TVYRImageComboBox::StaticClass(), TVYRImageComboBoxUIInsightAdapter::ClassRef());
}

void VYR_UI_Controls_ImageComboBox_Finalization()
{
  // Uses the same class key as the registration, so the two calls must stay in step.
  TVYRUIInsight::Unregister(TVYRImageComboBox::StaticClass());
}
