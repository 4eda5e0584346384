// The plugin list: one row per plugin with a check box that enables it, a package icon with an
// optional state overlay, three text lines, an expandable details text, category badges at the
// bottom right and a settings button at the top right. The settings click and the check change
// run while the application is marked modal.
#pragma once
#include "Layer.Player.h"

#include "QUVO.UI.CardView.h"
#include "System.h"
#include "VYR.Graphics.SkinImageSet.h"
#include "VYR.UI.Controls.TreeList.h"
#include "VYR.UI.Controls.TreeList.ViewInfo.h"

// One bit per category badge; bit i uses frame i of the categories picture.
using TQUVOPluginCategories = TSet<uint8_t, 32, uint32_t>;

class VYR_API TQUVOPluginListNode : public TVYRTreeListStringNode
{
  VYR_CLASS(TQUVOPluginListNode, TVYRTreeListStringNode)
public:
  using TVYRTreeListStringNode::TVYRTreeListStringNode;

  TQUVOPluginCategories Categories() const { return FCategories; }
  void SetCategories(const TQUVOPluginCategories& AValue);
  // The host's flag; the button shows only while the plugin is enabled too.
  void SetHasSettingsDialog(bool AValue) { FHasSettingsDialog = AValue; }
  bool HasSettingsDialog() const { return FHasSettingsDialog && Checked(); }
  const String& ID() const { return FID; }
  void SetID(const String& AValue) { FID = AValue; }
  // 0: no overlay; above 0: the frame of the package picture drawn over the icon.
  int32_t StateIndex() const { return FStateIndex; }
  void SetStateIndex(int32_t AValue);

private:
  TQUVOPluginCategories FCategories;
  bool FHasSettingsDialog = false;
  String FID;
  int32_t FStateIndex = 0;
};

class TQUVOPluginListSubClass;

class VYR_API TQUVOPluginListSubClassNodeViewInfo : public TVYRTreeListNodeViewInfo
{
  VYR_CLASS(TQUVOPluginListSubClassNodeViewInfo, TVYRTreeListNodeViewInfo)
public:
  explicit TQUVOPluginListSubClassNodeViewInfo(TVYRTreeListContentViewInfo* AContent);
  ~TQUVOPluginListSubClassNodeViewInfo() override;

  TQUVOPluginListSubClass* GetPluginSubClass() const;
  TQUVOPluginListNode* GetPluginNode() const;
  const TRect& ButtonRect() const { return FButtonRect; }
  const TRect& IconRect() const { return FIconRect; }
  bool HasDetails() const { return FHasDetails; }
  int32_t LineHeight() const { return FLineHeight; }
  TVYRSkinImageSet* ImageCategories() const { return FImageCategories; }
  TVYRSkinImageSet* ImagePackage() const { return FImagePackage; }
  TVYRSkinImageSet* ImageSettings() const { return FImageSettings; }

  void CalculateLineHeight();
  int32_t GetCategoryAreaSize(TQUVOPluginListNode* ANode);
  TRect GetDetailsRect();
  TRect GetTextRect();
  virtual bool HasButton();
  int32_t Scale(int32_t AValue) const;

  void Calculate(int32_t AWidth, int32_t AHeight) override;
  using TVYRTreeListNodeViewInfo::Calculate;
  void Initialize(TObject* AData) override;
  using TVYRTreeListNodeViewInfo::Initialize;
  int32_t MeasureHeight() override;
  TRect GetCellTextExtends(TVYRTreeListColumnViewInfo* AColumnViewInfo) const override;

protected:
  virtual void DoDrawCategories(TCanvas* ACanvas);

  void CalculateImageRect() override;
  void DoDraw(TCanvas* ACanvas) override;
  void DoDrawCellContent(TCanvas* ACanvas, const TRect& R, TVYRTreeListColumnViewInfo* AColumnViewInfo) override;
  void DoGetHitTest(const TPoint& P, const TPoint& AOrigin, TVYRHitTestInfo* AHitTest) override;

private:
  TRect FButtonRect;
  TRect FIconRect;
  bool FHasDetails = false;
  int32_t FLineHeight = 0;
  // What the package icon and the settings button add to the text margins.
  int32_t FExtraLeft = 0;
  int32_t FExtraRight = 0;
  TVYRSkinImageSet* FImageCategories = nullptr;
  TVYRSkinImageSet* FImagePackage = nullptr;
  TVYRSkinImageSet* FImageSettings = nullptr;
};

class VYR_API TQUVOPluginListSubClassContentViewInfo : public TVYRTreeListContentViewInfo
{
  VYR_CLASS(TQUVOPluginListSubClassContentViewInfo, TVYRTreeListContentViewInfo)
public:
  using TVYRTreeListContentViewInfo::TVYRTreeListContentViewInfo;

  bool CalculateHasSubLevels() override;
  int32_t GetActualNodeHeight() override;

protected:
  void CalculateContentLayout() override;
  TVYRTreeListNodeViewInfo* CreateNodeViewInfo() override;
};

class VYR_API TQUVOPluginListSubClassViewInfo : public TVYRTreeListViewInfo
{
  VYR_CLASS(TQUVOPluginListSubClassViewInfo, TVYRTreeListViewInfo)
public:
  using TVYRTreeListViewInfo::TVYRTreeListViewInfo;

protected:
  TVYRTreeListContentViewInfo* CreateContent() override;
};

class VYR_API TQUVOPluginListSubClass : public TVYRTreeListSubClass
{
  VYR_CLASS(TQUVOPluginListSubClass, TVYRTreeListSubClass)
public:
  using TVYRTreeListSubClass::TVYRTreeListSubClass;
  void AfterConstruction() override;

  // Recolours the category badges.
  const TVYRColorSchema& ColorSchema() const { return FColorSchema; }
  void SetColorSchema(const TVYRColorSchema& AValue) { FColorSchema = AValue; }

  virtual void DoButtonClick(TVYRTreeListNode* ANode);
  virtual void ProcessMouseClickAtNodeButton(TVYRTreeListNode* ANode);

  TVYRTreeListNode* STDMETHODCALLTYPE CreateNode() override;
  void STDMETHODCALLTYPE DoNodeChecked(TVYRTreeListNode* ANode) override;
  // A details text that comes or goes can add or drop the expand-button column of every row.
  void STDMETHODCALLTYPE NodeValuesChanged(int32_t AIndex) override;

  TVYRTreeListNodeEvent OnButtonClick;

protected:
  TVYRCompoundControlCustomViewInfo* CreateViewInfo() override;
  void ProcessKeyDown(uint16_t& AKey, TShiftState AShift) override;
  void ProcessMouseClick(TMouseButton AButton, TShiftState AShift) override;

private:
  TVYRColorSchema FColorSchema;
};

class VYR_API TQUVOPluginList : public TVYRCustomTreeList
{
  VYR_CLASS(TQUVOPluginList, TVYRCustomTreeList)
public:
  explicit TQUVOPluginList(TComponent* AOwner);

  TQUVOPluginListSubClass* SubClass() const { return static_cast<TQUVOPluginListSubClass*>(TVYRCustomTreeList::SubClass()); }

  TQUVOPluginListNode* Add();
  int32_t Count() const { return RootNode()->ChildrenCount(); }
  TQUVOPluginListNode* Items(int32_t AIndex) const { return static_cast<TQUVOPluginListNode*>(RootNode()->Children(AIndex)); }
  // The first node, level by level through the loaded nodes, whose ID matches ignoring case.
  TQUVOPluginListNode* GetItemByID(const String& AID) const;
  void ApplyColorSchema(const TVYRColorSchema& ASchema) override;

  const TVYRTreeListNodeEvent& OnButtonClick() const { return SubClass()->OnButtonClick; }
  void SetOnButtonClick(const TVYRTreeListNodeEvent& AValue) { SubClass()->OnButtonClick = AValue; }

  VYR_PUBLISHED(TQUVOPluginList)

protected:
  TVYRCompoundControlSubClass* CreateSubClass() override;
  using TVYRCustomTreeList::CreateSubClass;
};
