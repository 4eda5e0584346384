// The card view: a tree list whose nodes show a glyph, a bold caption, a first text line and a
// dimmed second text block with links, and an optional close button. With CellWidth 0 the nodes
// are full-width rows; with a positive CellWidth they are cards of that width that wrap at the
// control's width, and the arrow keys move in two dimensions.
#pragma once
#include "Layer.Player.h"

#include "System.h"
#include "VYR.Geometry.h"
#include "VYR.Graphics.Images.h"
#include "VYR.Graphics.TextLayout.h"
#include "VYR.UI.Controls.TreeList.h"
#include "VYR.UI.Controls.TreeList.ViewInfo.h"

class TQUVOCardViewSubClass;
class TQUVOCardViewSubClassContentViewInfo;

// A hit on a node's own button (the card's close button, the plugin list's settings button).
constexpr int32_t hofNodeButton = 9;

// The card view's node: value 0 is the caption, 1 the first text, 2 the second text.
class VYR_API TQUVOCardViewItem : public TVYRTreeListStringNode
{
  VYR_CLASS(TQUVOCardViewItem, TVYRTreeListStringNode)
public:
  explicit TQUVOCardViewItem(IVYRTreeList* ATreeList);
  ~TQUVOCardViewItem() override;

  // Owned; empty until the host loads a picture.
  TVYRImage* Glyph() const { return FGlyph; }
  virtual bool CanDelete() { return true; }

private:
  TVYRImage* FGlyph = nullptr;
};

class VYR_API TQUVOCardViewOptionsView : public TVYRTreeListOptionsView
{
  VYR_CLASS(TQUVOCardViewOptionsView, TVYRTreeListOptionsView)
public:
  explicit TQUVOCardViewOptionsView(IVYRTreeListOptionsListener* AListener);
  void AfterConstruction() override;
  ~TQUVOCardViewOptionsView() override;

  bool Caption() const { return FCaption; }
  void SetCaption(bool AValue);
  // Pixels at 96 DPI; a negative value counts as 0.
  int32_t CellSpacingHorz() const { return FCellSpacingHorz; }
  void SetCellSpacingHorz(int32_t AValue);
  int32_t CellSpacingVert() const { return FCellSpacingVert; }
  void SetCellSpacingVert(int32_t AValue);
  // 0: row mode.
  int32_t CellWidth() const { return FCellWidth; }
  void SetCellWidth(int32_t AValue);
  // Taken by the next layout; no notification of its own.
  bool GlyphFrame() const { return FGlyphFrame; }
  void SetGlyphFrame(bool AValue) { FGlyphFrame = AValue; }
  TVYRSize* GlyphSize() const { return FGlyphSize; }
  void SetGlyphSize(TVYRSize* AValue) { FGlyphSize->Assign(AValue); }
  int32_t Padding() const { return FPadding; }
  void SetPadding(int32_t AValue);

  VYR_PUBLISHED(TQUVOCardViewOptionsView)

protected:
  void DoAssign(TPersistent* ASource) override;

private:
  void SetSpacing(int32_t& AField, int32_t AValue);

  bool FCaption = true;
  int32_t FCellSpacingHorz = 0;
  int32_t FCellSpacingVert = 0;
  int32_t FCellWidth = 0;
  bool FGlyphFrame = false;
  TVYRSize* FGlyphSize = nullptr;
  int32_t FPadding = 5;
};

// A row or a card: in card mode it has a left edge and a width of its own.
class VYR_API TQUVOCardViewSubClassContentCell : public TVYRTreeListContentCell
{
  VYR_CLASS(TQUVOCardViewSubClassContentCell, TVYRTreeListContentCell)
public:
  using TVYRTreeListContentCell::TVYRTreeListContentCell;

  uint16_t Left() const { return FLeft; }
  void SetLeft(uint16_t AValue) { FLeft = AValue; }
  uint16_t Width() const { return FWidth; }
  void SetWidth(uint16_t AValue) { FWidth = AValue; }
  bool IsGroup() const;

  TRect GetClientBounds() override;

private:
  uint16_t FLeft = 0;
  uint16_t FWidth = 0;
};

class VYR_API TQUVOCardViewSubClassFormattedText : public TVYRTextLayout
{
  VYR_CLASS(TQUVOCardViewSubClassFormattedText, TVYRTextLayout)
public:
  using TVYRTextLayout::TVYRTextLayout;

  // Set by the painter before each draw.
  void SetDefaultTextColor(TColor AValue) { FDefaultTextColor = AValue; }
  void SetTargetDPI(int32_t AValue);

  TColor GetDefaultHyperLinkColor() override;
  TColor GetDefaultTextColor() override { return FDefaultTextColor; }

private:
  TColor FDefaultTextColor = clWindowText;
};

// Lays out, paints and hit-tests every node in turn.
class VYR_API TQUVOCardViewSubClassNodeViewInfo : public TVYRTreeListNodeViewInfo
{
  VYR_CLASS(TQUVOCardViewSubClassNodeViewInfo, TVYRTreeListNodeViewInfo)
public:
  explicit TQUVOCardViewSubClassNodeViewInfo(TVYRTreeListContentViewInfo* AContent);
  ~TQUVOCardViewSubClassNodeViewInfo() override;

  TQUVOCardViewSubClass* GetCardSubClass() const;
  TQUVOCardViewOptionsView* GetCardOptionsView() const;
  // Cell coordinates.
  const TRect& CaptionRect() const { return FCaptionRect; }
  // 0 in row mode.
  int32_t CellWidth() const { return FCellWidth; }
  const TRect& CloseButtonRect() const { return FCloseButtonRect; }
  // The bound node's texts, read when first asked for after Initialize.
  TQUVOCardViewSubClassFormattedText* FirstText();
  TQUVOCardViewSubClassFormattedText* SecondText();
  const TRect& GlyphFrameRect() const { return FGlyphFrameRect; }
  const TRect& GlyphRect() const { return FGlyphRect; }
  bool CardHorzGridLine() const { return FCardHorzGridLine; }
  TQUVOCardViewItem* GetItem() const;

  void Calculate(int32_t AWidth, int32_t AHeight) override;
  using TVYRTreeListNodeViewInfo::Calculate;
  void Initialize(TObject* AData) override;
  void Initialize(TObject* AData, int32_t AHeight) override;
  int32_t MeasureHeight() override;

protected:
  virtual void DoCalculate(TRect& AArea, int32_t AGap);
  virtual void DoCalculateCloseButton(TRect& AArea, int32_t AGap);
  virtual void DoCalculateGlyph(TRect& AArea, int32_t AGap);
  virtual void DoCalculateText(TRect& AArea, int32_t AGap);
  virtual void DoDrawContent(TCanvas* ACanvas);
  virtual void DoDrawGlyph(TCanvas* ACanvas, TVYRImage* AImage);
  virtual void DoDrawCloseButton(TCanvas* ACanvas);
  // True when P lies inside the layout's bounds.
  virtual bool DoGetHitTestAtText(const TPoint& P, const TPoint& AOrigin, TVYRHitTestInfo* AHitTest,
      TQUVOCardViewSubClassFormattedText* ALayout);

  void DoDraw(TCanvas* ACanvas) override;
  void DoGetHitTest(const TPoint& P, const TPoint& AOrigin, TVYRHitTestInfo* AHitTest) override;

private:
  TRect FCaptionRect;
  int32_t FCellWidth = 0;
  TRect FCloseButtonRect;
  TQUVOCardViewSubClassFormattedText* FFirstText = nullptr;
  TQUVOCardViewSubClassFormattedText* FSecondText = nullptr;
  TRect FGlyphFrameRect;
  TRect FGlyphRect;
  bool FCardHorzGridLine = false;
  // The node whose texts the layouts hold: measuring rows needs no text, so reading and
  // scanning it for links waits until a paint or a hit test asks.
  TVYRTreeListNode* FTextNode = nullptr;
};

class VYR_API TQUVOCardViewSubClassContentViewInfo : public TVYRTreeListContentViewInfo
{
  VYR_CLASS(TQUVOCardViewSubClassContentViewInfo, TVYRTreeListContentViewInfo)
public:
  using TVYRTreeListContentViewInfo::TVYRTreeListContentViewInfo;

  void CalculateViewItemsPlace() override;

protected:
  TVYRTreeListContentCells* CreateViewItems() override;
  TVYRTreeListNodeViewInfo* CreateNodeViewInfo() override;
};

class VYR_API TQUVOCardViewSubClassViewInfo : public TVYRTreeListViewInfo
{
  VYR_CLASS(TQUVOCardViewSubClassViewInfo, TVYRTreeListViewInfo)
public:
  using TVYRTreeListViewInfo::TVYRTreeListViewInfo;

protected:
  TVYRTreeListContentViewInfo* CreateContent() override;
};

class VYR_API TQUVOCardViewSubClass : public TVYRTreeListSubClass
{
  VYR_CLASS(TQUVOCardViewSubClass, TVYRTreeListSubClass)
public:
  using TVYRTreeListSubClass::TVYRTreeListSubClass;
  void AfterConstruction() override;

  TQUVOCardViewOptionsView* CardOptionsView() const { return static_cast<TQUVOCardViewOptionsView*>(OptionsView()); }

  virtual TVYRTextFormatSettings CreateFormatSettings();
  virtual TVYRTreeListNodeViewInfo* CreateNodeViewInfo(TVYRTreeListContentViewInfo* AContent);
  // Right before a node is painted: descendants may fill its values or glyph late.
  virtual void DoGetNodeInfo(TVYRTreeListNode* ANode) {}

  void DoDeleteSelected() override;

protected:
  TVYRTreeListOptionsView* CreateOptionsView() override;
  TVYRCompoundControlCustomViewInfo* CreateViewInfo() override;
  void DoGetNodeClass(TVYRTreeListNodeClass& AClass) override;
  void ProcessKeyDown(uint16_t& AKey, TShiftState AShift) override;
  void ProcessMouseClick(TMouseButton AButton, TShiftState AShift) override;

private:
  void NavigateCards(uint16_t AKey, TShiftState AShift);
};

class VYR_API TQUVOCustomCardView : public TVYRCustomTreeList
{
  VYR_CLASS(TQUVOCustomCardView, TVYRCustomTreeList)
public:
  using TVYRCustomTreeList::TVYRCustomTreeList;

  TQUVOCardViewSubClass* SubClass() const { return static_cast<TQUVOCardViewSubClass*>(TVYRCustomTreeList::SubClass()); }
  TQUVOCardViewOptionsView* OptionsView() const { return SubClass()->CardOptionsView(); }
  void SetOptionsView(TQUVOCardViewOptionsView* AValue) { SubClass()->OptionsView()->Assign(AValue); }

protected:
  TVYRCompoundControlSubClass* CreateSubClass() override;
  using TVYRCustomTreeList::CreateSubClass;
};

class VYR_API TQUVOCardView : public TQUVOCustomCardView
{
  VYR_CLASS(TQUVOCardView, TQUVOCustomCardView)
public:
  using TQUVOCustomCardView::TQUVOCustomCardView;

  VYR_PUBLISHED(TQUVOCardView)
};
