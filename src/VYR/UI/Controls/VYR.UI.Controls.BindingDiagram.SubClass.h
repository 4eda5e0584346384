// The binding diagram's engine: it owns the data, the option groups, the style and the root view
// info; it turns data changes into compound change sets, keeps the selection, deletes with veto
// events and answers clicks, the Delete key and the wheel. The view infos lay the cards, pin rows
// and links out, paint them and answer hit tests; the path builders route links around the cards
// on a grid of the cards' edges and margins; the drag objects move cards, scroll the view, and
// draw and re-attach links.
#pragma once
#include "Layer.UI.Controls.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.Classes.h"
#include "VYR.Graphics.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Styles.h"
#include "VYR.UI.Controls.BindingDiagram.Types.h"
#include "VYR.UI.Controls.CompoundControl.SubClass.h"
#include "VYR.UI.Resources.h"

#include <vector>

class TVYRBindingDiagramSubClass;
class TVYRBindingDiagramSubClassViewInfo;
class TVYRBindingDiagramObjectViewInfo;
class TVYRBindingDiagramObjectPinViewInfo;
class TVYRBindingDiagramLinkViewInfo;

// The drag-link and drag-remove cursors of the screen's table.
constexpr TCursor crDragLink = -32;
constexpr TCursor crDragRemove = -31;

using TVYRBindingDiagramLinkNotifyEvent = std::function<void(TObject* Sender, TVYRBindingDiagramLink* ALink)>;
using TVYRBindingDiagramLinkChangingEvent = std::function<void(TObject* Sender, TVYRBindingDiagramLink* ALink,
    TVYRBindingDiagramObjectPin* ASourcePin, TVYRBindingDiagramObjectPin* ATargetPin, bool& AAccept)>;
using TVYRBindingDiagramLinkCreatingEvent = std::function<void(TObject* Sender, TVYRBindingDiagramObjectPin* ASourcePin,
    TVYRBindingDiagramObjectPin* ATargetPin, bool& AAccept)>;
using TVYRBindingDiagramLinkAcceptEvent = std::function<void(TObject* Sender, TVYRBindingDiagramLink* ALink, bool& AAccept)>;
using TVYRBindingDiagramObjectAcceptEvent =
    std::function<void(TObject* Sender, TVYRBindingDiagramObject* AObject, bool& AAccept)>;
VYR_METHOD_TYPEINFO(TVYRBindingDiagramLinkNotifyEvent)
VYR_METHOD_TYPEINFO(TVYRBindingDiagramLinkChangingEvent)
VYR_METHOD_TYPEINFO(TVYRBindingDiagramLinkCreatingEvent)
VYR_METHOD_TYPEINFO(TVYRBindingDiagramLinkAcceptEvent)
VYR_METHOD_TYPEINFO(TVYRBindingDiagramObjectAcceptEvent)

// The hit flag of a card's remove button.
constexpr int32_t hofRemoveButton = -1;

// ---------------------------------------------------------------------------------------------
// Options and style

// An option group bound to the engine: a struct or layout change refreshes it fully, any other
// change repaints.
class VYR_API TVYRBindingDiagramCustomOptions : public TVYRCustomOptionsPersistent
{
  VYR_CLASS(TVYRBindingDiagramCustomOptions, TVYRCustomOptionsPersistent)
public:
  explicit TVYRBindingDiagramCustomOptions(TVYRBindingDiagramSubClass* ASubClass) : FSubClass(ASubClass) {}
  TVYRBindingDiagramSubClass* SubClass() const { return FSubClass; }

protected:
  void DoChanged(const TVYRPersistentChanges& AChanges) override;
  TPersistent* GetOwner() override;

private:
  TVYRBindingDiagramSubClass* FSubClass;
};

class VYR_API TVYRBindingDiagramOptionsBehavior : public TVYRBindingDiagramCustomOptions
{
  VYR_CLASS(TVYRBindingDiagramOptionsBehavior, TVYRBindingDiagramCustomOptions)
public:
  using TVYRBindingDiagramCustomOptions::TVYRBindingDiagramCustomOptions;

  // Read at the moment of use: setting them reports nothing.
  bool AllowCreateLinks() const { return FAllowCreateLinks; }
  void SetAllowCreateLinks(bool AValue) { FAllowCreateLinks = AValue; }
  bool AllowDeleteLinks() const { return FAllowDeleteLinks; }
  void SetAllowDeleteLinks(bool AValue) { FAllowDeleteLinks = AValue; }
  bool AllowDeleteObjects() const { return FAllowDeleteObjects; }
  void SetAllowDeleteObjects(bool AValue) { FAllowDeleteObjects = AValue; }
  bool AllowEditLinks() const { return FAllowEditLinks; }
  void SetAllowEditLinks(bool AValue) { FAllowEditLinks = AValue; }
  bool AllowMoveObjects() const { return FAllowMoveObjects; }
  void SetAllowMoveObjects(bool AValue) { FAllowMoveObjects = AValue; }

  VYR_PUBLISHED(TVYRBindingDiagramOptionsBehavior)

protected:
  void DoAssign(TPersistent* ASource) override;

private:
  bool FAllowCreateLinks = true;
  bool FAllowDeleteLinks = true;
  bool FAllowDeleteObjects = true;
  bool FAllowEditLinks = true;
  bool FAllowMoveObjects = true;
};

class VYR_API TVYRBindingDiagramOptionsView : public TVYRBindingDiagramCustomOptions
{
  VYR_CLASS(TVYRBindingDiagramOptionsView, TVYRBindingDiagramCustomOptions)
public:
  using TVYRBindingDiagramCustomOptions::TVYRBindingDiagramCustomOptions;

  // 96-DPI pixels; 0 measures each card. Negative values are stored as 0.
  int32_t CardWidth() const { return FCardWidth; }
  void SetCardWidth(int32_t AValue);
  // 96-DPI pixels; 0 takes the font height and a small gap. Negative values are stored as 0.
  int32_t RowHeight() const { return FRowHeight; }
  void SetRowHeight(int32_t AValue);
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool AValue);

  VYR_PUBLISHED(TVYRBindingDiagramOptionsView)

protected:
  void DoAssign(TPersistent* ASource) override;

private:
  int32_t FCardWidth = 0;
  int32_t FRowHeight = 0;
  bool FShowCaption = true;
};

class VYR_API TVYRStyleBindingDiagram : public TVYRStyleContent
{
  VYR_CLASS(TVYRStyleBindingDiagram, TVYRStyleContent)
public:
  using TVYRStyleContent::TVYRStyleContent;
  TVYRResourceColor* ColorObjectBorder() { return GetColor(10); }
  TVYRResourceColor* ColorObjectCaption() { return GetColor(11); }
  TVYRResourceColor* ColorObjectCaptionText() { return GetColor(12); }
  TVYRResourceColor* ColorObjectContent() { return GetColor(13); }
  TVYRResourceColor* ColorObjectDragHighlight() { return GetColor(14); }
  TVYRResourceColor* ColorObjectSelection() { return GetColor(15); }
  TVYRResourceColor* ColorLinkBaseColor() { return GetColor(16); }

  // A 1-pixel frame in the border colour around the content colour.
  void DrawObjectBorders(TCanvas* ACanvas, const TRect& R);
  // A frame of 2 pixels at 96 DPI just outside R.
  void DrawSelection(TCanvas* ACanvas, const TRect& R);

  VYR_PUBLISHED(TVYRStyleBindingDiagram)

protected:
  void InitializeResources() override;
};

// ---------------------------------------------------------------------------------------------
// View infos (host coordinates of the unscrolled content: the root moves them by its viewport
// when it draws and hit-tests)

class VYR_API TVYRBindingDiagramObjectPinViewInfo : public TVYRCompoundControlCustomViewInfo, public IVYRDraggableObject
{
  VYR_CLASS(TVYRBindingDiagramObjectPinViewInfo, TVYRCompoundControlCustomViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDraggableObject)
  VYR_INTERFACES_END
public:
  TVYRBindingDiagramObjectPinViewInfo(TVYRBindingDiagramObjectViewInfo* AObjectViewInfo, TVYRBindingDiagramObjectPin* APin);

  TVYRBindingDiagramObjectPin* Pin() const { return FPin; }
  TVYRBindingDiagramObjectViewInfo* ObjectViewInfo() const { return FObjectViewInfo; }
  const TRect& InputConnectorRect() const { return FInputConnectorRect; }
  const TRect& OutputConnectorRect() const { return FOutputConnectorRect; }
  TVYRBindingDiagramObjectPinModes HighlightedConnectors() const { return FHighlightedConnectors; }
  void SetHighlightedConnectors(TVYRBindingDiagramObjectPinModes AValue);
  // The link views attached here: sources' at the end, targets' at the front.
  std::vector<TVYRBindingDiagramLinkViewInfo*>& PinLinks() { return FPinLinks; }

  // The connector narrowed to one pixel row at its vertical centre (routing); empty without it.
  TRect ConnectorLine(TVYRBindingDiagramObjectPinMode AMode) const;
  // The square of 12 pixels at 96 DPI around the connector; empty without it.
  TRect ConnectorHitRect(TVYRBindingDiagramObjectPinMode AMode) const;
  // Where a link attaches: the outer edge of the connector at its vertical centre.
  TPoint ConnectionPoint(TVYRBindingDiagramObjectPinMode AMode) const;
  // The link slice of the row under X (the row split evenly among PinLinks); nil without links.
  TVYRBindingDiagramLinkViewInfo* LinkAt(int32_t X) const;

  bool CalculateHitTest(TVYRHitTestInfo* AHitTest) override;
  TVYRCompoundControlDragObject* STDMETHODCALLTYPE CreateDragObject(TVYRHitTestInfo* AHitTest) override;

protected:
  void DoCalculate(const TVYRCompoundControlChanges& AChanges) override;
  void DoDraw(TCanvas* ACanvas) override;

private:
  TVYRBindingDiagramObjectViewInfo* FObjectViewInfo;
  TVYRBindingDiagramObjectPin* FPin;
  TRect FInputConnectorRect;
  TRect FOutputConnectorRect;
  TVYRBindingDiagramObjectPinModes FHighlightedConnectors;
  std::vector<TVYRBindingDiagramLinkViewInfo*> FPinLinks;
};

class VYR_API TVYRBindingDiagramObjectViewInfo : public TVYRCompoundControlContainerViewInfo, public IVYRDraggableObject
{
  VYR_CLASS(TVYRBindingDiagramObjectViewInfo, TVYRCompoundControlContainerViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDraggableObject)
  VYR_INTERFACES_END
public:
  TVYRBindingDiagramObjectViewInfo(TVYRBindingDiagramSubClassViewInfo* ARoot, TVYRBindingDiagramObject* AObject);

  TVYRBindingDiagramObject* Object() const { return FObject; }
  TVYRBindingDiagramSubClassViewInfo* Root() const { return FRoot; }
  TVYRBindingDiagramObjectPinViewInfo* Pins(int32_t AIndex) const
  {
    return static_cast<TVYRBindingDiagramObjectPinViewInfo*>(Children(AIndex));
  }
  const TSize& CaptionSize() const { return FCaptionSize; }
  const TRect& CaptionRect() const { return FCaptionRect; }
  const TRect& RemoveButtonRect() const { return FRemoveButtonRect; }
  // Bounds less the connector room at the sides.
  TRect BorderBounds() const;
  // The border bounds less the frame.
  TRect ContentRect() const;
  TRect CaptionTextRect() const;
  bool HasRemoveButton() const;

  // Forgets the measured caption.
  void ResetCaptionSize() { FCaptionSize = TSize(); }
  TSize MeasureSize();

  bool CalculateHitTest(TVYRHitTestInfo* AHitTest) override;
  TVYRCompoundControlDragObject* STDMETHODCALLTYPE CreateDragObject(TVYRHitTestInfo* AHitTest) override;

protected:
  void CalculateCaptionSize();
  void CalculateSubCells(const TVYRCompoundControlChanges& AChanges) override;
  void DoDraw(TCanvas* ACanvas) override;
  void RecreateSubCells() override;

private:
  TVYRBindingDiagramSubClassViewInfo* FRoot;
  TVYRBindingDiagramObject* FObject;
  TSize FCaptionSize;
  TRect FCaptionRect;
  TRect FRemoveButtonRect;
};

class TVYRBindingDiagramLinkCustomPathBuilder;

class VYR_API TVYRBindingDiagramLinkViewInfo : public TVYRCompoundControlCustomViewInfo, public IVYRDraggableObject
{
  VYR_CLASS(TVYRBindingDiagramLinkViewInfo, TVYRCompoundControlCustomViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDraggableObject)
  VYR_INTERFACES_END
public:
  // Attaches itself to both pin views (either may be nil).
  TVYRBindingDiagramLinkViewInfo(TVYRBindingDiagramSubClassViewInfo* ARoot, TVYRBindingDiagramLink* ALink,
      TVYRBindingDiagramObjectPinViewInfo* ASourcePinView, TVYRBindingDiagramObjectPinViewInfo* ATargetPinView, TColor AColor);

  TVYRBindingDiagramLink* Link() const { return FLink; }
  TVYRBindingDiagramSubClassViewInfo* Root() const { return FRoot; }
  TColor Color() const { return FColor; }
  TVYRBindingDiagramObjectPinViewInfo* SourcePinView() const { return FSourcePinView; }
  TVYRBindingDiagramObjectPinViewInfo* TargetPinView() const { return FTargetPinView; }
  // From the target end to the source end.
  const std::vector<TPoint>& Points() const { return FPoints; }
  const TPoint* InputArrow() const { return FInputArrow; }
  const TPoint* OutputArrow() const { return FOutputArrow; }
  bool InputArrowVisible() const { return FInputArrowVisible; }
  bool OutputArrowVisible() const { return FOutputArrowVisible; }
  // Hidden while one of its ends is dragged.
  bool Dragging() const { return FDragging; }
  void SetDragging(bool AValue);
  // Hovered or selected.
  bool IsHighlighted() const;
  // How often this link was routed (the layout calls it on every layout change).
  int32_t RouteCount() const { return FRouteCount; }

  using TVYRCompoundControlCustomViewInfo::Calculate;
  // Routes the link with the builder unless a card that is not one of its ends is being dragged.
  void Calculate(TVYRBindingDiagramLinkCustomPathBuilder* ABuilder);
  bool CalculateHitTest(TVYRHitTestInfo* AHitTest) override;
  TVYRCompoundControlDragObject* STDMETHODCALLTYPE CreateDragObject(TVYRHitTestInfo* AHitTest) override;

protected:
  void CalculateArrows();
  void DoDraw(TCanvas* ACanvas) override;

private:
  TVYRBindingDiagramSubClassViewInfo* FRoot;
  TVYRBindingDiagramLink* FLink;
  TColor FColor;
  TVYRBindingDiagramObjectPinViewInfo* FSourcePinView;
  TVYRBindingDiagramObjectPinViewInfo* FTargetPinView;
  std::vector<TPoint> FPoints;
  TPoint FInputArrow[4];
  TPoint FOutputArrow[4];
  bool FInputArrowVisible = false;
  bool FOutputArrowVisible = false;
  bool FDragging = false;
  int32_t FRouteCount = 0;
};

class VYR_API TVYRBindingDiagramSubClassViewInfo : public TVYRCompoundControlScrollContainerViewInfo, public IVYRDraggableObject
{
  VYR_CLASS(TVYRBindingDiagramSubClassViewInfo, TVYRCompoundControlScrollContainerViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDraggableObject)
  VYR_INTERFACES_END
public:
  explicit TVYRBindingDiagramSubClassViewInfo(TVYRBindingDiagramSubClass* ASubClass);
  void BeforeDestruction() override;
  ~TVYRBindingDiagramSubClassViewInfo() override;

  TVYRBindingDiagramSubClass* Engine() const;
  int32_t ObjectCount() const { return ChildCount(); }
  TVYRBindingDiagramObjectViewInfo* Objects(int32_t AIndex) const
  {
    return static_cast<TVYRBindingDiagramObjectViewInfo*>(Children(AIndex));
  }
  int32_t LinkCount() const { return FLinks->Count(); }
  TVYRBindingDiagramLinkViewInfo* Links(int32_t AIndex) const { return FLinks->Items(AIndex); }
  TVYRColorList* LinkColors() const { return FLinkColors; }
  int32_t Margin() const { return FMargin; }
  int32_t RowHeight() const { return FRowHeight; }
  TFont* CaptionFont() const { return FCaptionFont; }
  TVYRBindingDiagramObject* DraggingObject() const { return FDraggingObject; }
  void SetDraggingObject(TVYRBindingDiagramObject* AValue) { FDraggingObject = AValue; }

  // Each coordinate up to the next multiple of 10.
  static TPoint AlignWithCells(const TPoint& P);
  void CalculateMetrics();
  void CalculateLinks();
  void UpdateLinkColors();
  bool FindViewInfo(TVYRBindingDiagramObject* AObject, TVYRBindingDiagramObjectViewInfo*& AViewInfo) const;
  bool FindViewInfo(TVYRBindingDiagramLink* ALink, TVYRBindingDiagramLinkViewInfo*& AViewInfo) const;

  TVYRCompoundControlDragObject* STDMETHODCALLTYPE CreateDragObject(TVYRHitTestInfo* AHitTest) override;

protected:
  void CalculateContentLayout() override;
  void CalculateObjects();
  void CalculateSubCells(const TVYRCompoundControlChanges& AChanges) override;
  void DoCalculateHitTest(TVYRHitTestInfo* AHitTest) override;
  void DoDrawCells(TCanvas* ACanvas) override;
  void RecreateSubCells() override;

private:
  TVYRObjectListOf<TVYRBindingDiagramLinkViewInfo>* FLinks;
  TVYRColorList* FLinkColors;
  TFont* FCaptionFont;
  int32_t FMargin = 0;
  int32_t FRowHeight = 0;
  TVYRBindingDiagramObject* FDraggingObject = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Link routing

class VYR_API TVYRBindingDiagramLinkCustomPathBuilder : public TObject
{
  VYR_CLASS(TVYRBindingDiagramLinkCustomPathBuilder, TObject)
public:
  virtual void Build(std::vector<TPoint>& APoints, TVYRBindingDiagramObjectPinViewInfo* ASourcePinView,
      TVYRBindingDiagramObjectPinViewInfo* ATargetPinView) = 0;
  virtual void Initialize(TVYRBindingDiagramSubClassViewInfo* AViewInfo) = 0;
  // Appends P, or moves the last point there when P continues the last segment (from the
  // fourth point on).
  static void AddPoint(std::vector<TPoint>& APoints, const TPoint& P);
};

// The route on the grid of every card's edges, margins and connector lines: a breadth-first
// wave from the source connector to the cell before the target connector, traced back.
class VYR_API TVYRBindingDiagramComplexPathBuilder : public TVYRBindingDiagramLinkCustomPathBuilder
{
  VYR_CLASS(TVYRBindingDiagramComplexPathBuilder, TVYRBindingDiagramLinkCustomPathBuilder)
public:
  const std::vector<int32_t>& Cols() const { return FCols; }
  const std::vector<int32_t>& Rows() const { return FRows; }
  // [row][col]: 0 free, -1 a card, positive the wave's distance from the start (1).
  int32_t Grid(int32_t ACol, int32_t ARow) const { return FGrid[static_cast<size_t>(ARow) * FCols.size() + ACol]; }

  void Add(const TRect& R);
  void Add(TVYRBindingDiagramObjectViewInfo* AObjectView);
  // The grid indexes of R's edges; EInvalidArgument "Specified rect was not indexed" when an edge
  // is not a grid line.
  TRect RectToIndexes(const TRect& R) const;
  void MarkObject(const TRect& R);
  bool MarkPath(int32_t ACol, int32_t ARow, int32_t AValue);
  bool CheckBounds(int32_t ACol, int32_t ARow) const;
  TPoint IndexToPoint(int32_t ACol, int32_t ARow) const;
  // Every cell but the cards' back to free.
  void Clean();

  void Build(std::vector<TPoint>& APoints, TVYRBindingDiagramObjectPinViewInfo* ASourcePinView,
      TVYRBindingDiagramObjectPinViewInfo* ATargetPinView) override;
  void Initialize(TVYRBindingDiagramSubClassViewInfo* AViewInfo) override;

protected:
  void AllocateGrid();
  int32_t& Cell(int32_t ACol, int32_t ARow) { return FGrid[static_cast<size_t>(ARow) * FCols.size() + ACol]; }
  bool Trace(std::vector<TPoint>& APoints, int32_t ACol, int32_t ARow, int32_t AValue);
  void Wave(const TPoint& AStart, const TPoint& AFinish);

  std::vector<int32_t> FCols;
  std::vector<int32_t> FRows;
  std::vector<int32_t> FGrid;
};

// The same route with only the link's own two cards as obstacles: used for many links, where a
// grid of every card per link would cost too much.
class VYR_API TVYRBindingDiagramSimplePathBuilder : public TVYRBindingDiagramComplexPathBuilder
{
  VYR_CLASS(TVYRBindingDiagramSimplePathBuilder, TVYRBindingDiagramComplexPathBuilder)
public:
  void Build(std::vector<TPoint>& APoints, TVYRBindingDiagramObjectPinViewInfo* ASourcePinView,
      TVYRBindingDiagramObjectPinViewInfo* ATargetPinView) override;
  void Initialize(TVYRBindingDiagramSubClassViewInfo* AViewInfo) override {}
};

// ---------------------------------------------------------------------------------------------
// Drag objects

class VYR_API TVYRBindingDiagramObjectDragObject : public TVYRCompoundControlDragObject
{
  VYR_CLASS(TVYRBindingDiagramObjectDragObject, TVYRCompoundControlDragObject)
public:
  explicit TVYRBindingDiagramObjectDragObject(TVYRBindingDiagramObjectViewInfo* AViewInfo)
      : FObject(AViewInfo->Object()), FRoot(AViewInfo->Root())
  {
  }
  TVYRBindingDiagramObject* Object() const { return FObject; }

  bool DragStart() override;
  // Never above or left of the origin: the deltas become what was applied.
  void DragMove(const TPoint& P, int32_t& ADeltaX, int32_t& ADeltaY) override;
  void DragFinished(bool ACancelled) override;

private:
  TVYRBindingDiagramObject* FObject;
  TVYRBindingDiagramSubClassViewInfo* FRoot;
};

class VYR_API TVYRBindingDiagramScrollDragObject : public TVYRCompoundControlDragObject
{
  VYR_CLASS(TVYRBindingDiagramScrollDragObject, TVYRCompoundControlDragObject)
public:
  explicit TVYRBindingDiagramScrollDragObject(TVYRBindingDiagramSubClassViewInfo* ARoot) : FRoot(ARoot) {}

  bool DragStart() override { return true; }
  // The content follows the mouse as far as the scroll range allows.
  void DragMove(const TPoint& P, int32_t& ADeltaX, int32_t& ADeltaY) override;

private:
  TVYRBindingDiagramSubClassViewInfo* FRoot;
};

class VYR_API TVYRBindingDiagramCustomLinkDragObject : public TVYRCompoundControlDragObject
{
  VYR_CLASS(TVYRBindingDiagramCustomLinkDragObject, TVYRCompoundControlDragObject)
public:
  explicit TVYRBindingDiagramCustomLinkDragObject(TVYRBindingDiagramSubClassViewInfo* ARoot) : FRoot(ARoot) {}

  const TPoint& LineStart() const { return FLineStart; }
  const TPoint& LineFinish() const { return FLineFinish; }
  TVYRBindingDiagramObjectPinViewInfo* SourcePin() const { return FSourcePin; }
  TVYRBindingDiagramObjectPinMode SourceMode() const { return FSourceMode; }
  TVYRBindingDiagramObjectPinViewInfo* TargetPin() const { return FTargetPin; }
  TVYRBindingDiagramObjectPinMode TargetMode() const { return FTargetMode; }
  // In host coordinates (the viewport taken into account).
  TPoint ConnectionPoint(TVYRBindingDiagramObjectPinViewInfo* APinView, TVYRBindingDiagramObjectPinMode AMode) const;

  virtual bool CanLinkTo(TVYRBindingDiagramObjectPinViewInfo* APinView);
  bool DragStart() override;
  void DragMove(const TPoint& P, int32_t& ADeltaX, int32_t& ADeltaY) override;
  void DragFinished(bool ACancelled) override;
  void Draw(TCanvas* ACanvas) override;

protected:
  // The output-side pin first.
  virtual void LinkObjects(TVYRBindingDiagramObjectPin* ASource, TVYRBindingDiagramObjectPin* ATarget) = 0;
  void SetLine(const TPoint& AStart, const TPoint& AFinish);
  void SetTargetPin(TVYRBindingDiagramObjectPinViewInfo* APinView);

  TVYRBindingDiagramSubClassViewInfo* FRoot;
  TPoint FLineStart;
  TPoint FLineFinish;
  TVYRBindingDiagramObjectPinViewInfo* FSourcePin = nullptr;
  TVYRBindingDiagramObjectPinMode FSourceMode = opmOutput;
  TVYRBindingDiagramObjectPinViewInfo* FTargetPin = nullptr;
  TVYRBindingDiagramObjectPinMode FTargetMode = opmInput;
};

class VYR_API TVYRBindingDiagramCreateLinkDragObject : public TVYRBindingDiagramCustomLinkDragObject
{
  VYR_CLASS(TVYRBindingDiagramCreateLinkDragObject, TVYRBindingDiagramCustomLinkDragObject)
public:
  explicit TVYRBindingDiagramCreateLinkDragObject(TVYRBindingDiagramObjectPinViewInfo* APinView);
  TVYRBindingDiagramObjectPinViewInfo* PinView() const { return FPinView; }

  // The half of the pin pressed picks the connector, unless the pin lacks that mode.
  bool DragStart() override;

protected:
  void LinkObjects(TVYRBindingDiagramObjectPin* ASource, TVYRBindingDiagramObjectPin* ATarget) override;

private:
  TVYRBindingDiagramObjectPinViewInfo* FPinView;
};

class VYR_API TVYRBindingDiagramEditLinkDragObject : public TVYRBindingDiagramCustomLinkDragObject
{
  VYR_CLASS(TVYRBindingDiagramEditLinkDragObject, TVYRBindingDiagramCustomLinkDragObject)
public:
  explicit TVYRBindingDiagramEditLinkDragObject(TVYRBindingDiagramLinkViewInfo* ALinkView);
  TVYRBindingDiagramLinkViewInfo* LinkView() const { return FLinkView; }

  // The end nearer the press point is picked up; the other end stays where it is.
  bool DragStart() override;
  // Also the pin the moving end is attached to now.
  bool CanLinkTo(TVYRBindingDiagramObjectPinViewInfo* APinView) override;
  void DragFinished(bool ACancelled) override;

protected:
  void LinkObjects(TVYRBindingDiagramObjectPin* ASource, TVYRBindingDiagramObjectPin* ATarget) override;

private:
  TVYRBindingDiagramLinkViewInfo* FLinkView;
  TVYRBindingDiagramLink* FLink;
};

// ---------------------------------------------------------------------------------------------
// The engine

class VYR_API TVYRBindingDiagramSubClass : public TVYRCompoundControlSubClass
{
  VYR_CLASS(TVYRBindingDiagramSubClass, TVYRCompoundControlSubClass)
public:
  explicit TVYRBindingDiagramSubClass(TComponent* AOwner);
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TVYRBindingDiagramData* Data() const { return FData; }
  TVYRBindingDiagramOptionsBehavior* OptionsBehavior() const { return FOptionsBehavior; }
  void SetOptionsBehavior(TVYRBindingDiagramOptionsBehavior* AValue) { FOptionsBehavior->Assign(AValue); }
  TVYRBindingDiagramOptionsView* OptionsView() const { return FOptionsView; }
  void SetOptionsView(TVYRBindingDiagramOptionsView* AValue) { FOptionsView->Assign(AValue); }
  TVYRStyleBindingDiagram* Style() const { return FStyle; }
  void SetStyle(TVYRStyleBindingDiagram* AValue) { FStyle->Assign(AValue); }
  TVYRBindingDiagramSubClassViewInfo* RootViewInfo() const
  {
    return static_cast<TVYRBindingDiagramSubClassViewInfo*>(ViewInfo());
  }
  // An object, a link or nil.
  TPersistent* SelectedObject() const { return FSelectedObject; }
  void SetSelectedObject(TPersistent* AValue);

  void RemoveLink(TVYRBindingDiagramLink* ALink);
  void RemoveObject(TVYRBindingDiagramObject* AObject);
  void RemoveSelected();

  virtual bool DoLinkChanging(TVYRBindingDiagramLink* ALink, TVYRBindingDiagramObjectPin* ASourcePin,
      TVYRBindingDiagramObjectPin* ATargetPin);
  virtual void DoLinkChanged(TVYRBindingDiagramLink* ALink);
  virtual bool DoLinkCreating(TVYRBindingDiagramObjectPin* ASourcePin, TVYRBindingDiagramObjectPin* ATargetPin);
  virtual void DoLinkCreated(TVYRBindingDiagramLink* ALink);
  virtual void DoSelectionChanged();

  void ProcessChanges(const TVYRCompoundControlChanges& AChanges) override;
  void ResourceChanged() override;
  void SetTargetDPI(int32_t AValue) override;

  TVYRBindingDiagramLinkNotifyEvent OnLinkChanged;
  TVYRBindingDiagramLinkChangingEvent OnLinkChanging;
  TVYRBindingDiagramLinkNotifyEvent OnLinkCreated;
  TVYRBindingDiagramLinkCreatingEvent OnLinkCreating;
  TVYRBindingDiagramLinkAcceptEvent OnLinkRemoving;
  TVYRBindingDiagramObjectAcceptEvent OnObjectRemoving;
  TNotifyEvent OnSelectionChanged;

protected:
  TVYRCompoundControlCustomViewInfo* CreateViewInfo() override;
  void HandlerObjectsChanged(TObject* ASender, const TVYRPersistentChanges& AChanges);

  void DoDragStarted() override;
  void DoHoveredObjectChanged() override;
  void ProcessKeyUp(uint16_t& AKey, TShiftState AShift) override;
  void ProcessMouseClick(TMouseButton AButton, TShiftState AShift) override;
  void ProcessMouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift) override;

private:
  TVYRStyleBindingDiagram* FStyle = nullptr;
  TVYRBindingDiagramData* FData = nullptr;
  TVYRBindingDiagramOptionsBehavior* FOptionsBehavior = nullptr;
  TVYRBindingDiagramOptionsView* FOptionsView = nullptr;
  TPersistent* FSelectedObject = nullptr;
};
