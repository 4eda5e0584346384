// The compound control pattern: a windowless engine that lays out, paints and hit-tests a tree of
// view infos on behalf of a thin host control, routes the host's input to the objects under the
// mouse (hover, press, click, check, expand), and owns a drag controller (threshold, drag object,
// preview, auto-scroll) and a hint controller. Long uniform lists use content cells: one small
// record per data object, all drawn and measured by one shared cell view info.
#pragma once
#include "Layer.UI.Controls.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.Classes.h"
#include "VYR.Classes.Collections.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.Graphics.h"
#include "VYR.Timers.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Animation.h"
#include "VYR.UI.Controls.ScrollBar.h"
#include "VYR.UI.DropSource.h"
#include "VYR.UI.HintWindow.h"
#include "VYR.UI.Resources.h"
#include "Vcl.Controls.h"
#include "Vcl.Graphics.h"
#include "Vcl.ImgList.h"

#include <algorithm>
#include <string_view>

class TVYRHitTestInfo;
class TVYRCompoundControlSubClass;
class TVYRCompoundControlCustomViewInfo;
class TVYRCompoundControlDragObject;
class TVYRCompoundControlDragAndDropController;
class TVYRCompoundControlHintController;
class TVYRCompoundControlBaseContentCellViewInfo;

// ---------------------------------------------------------------------------------------------
// Change sets: bits 0 to 31. The engine defines bits 0 to 3; descendants number theirs from 4.

using TVYRCompoundControlChanges = TSet<int32_t, 32, uint32_t>;
constexpr int32_t ccnContent = 0;  // colours or states only: repaint
constexpr int32_t ccnViewport = 1; // the scroll offset moved
constexpr int32_t ccnLayout = 2;   // new bounds or layout
constexpr int32_t ccnStruct = 3;   // the set of displayed objects changed

// Hit-test flags of the engine; descendants define others.
constexpr int32_t hofCheckBox = 1;
constexpr int32_t hofExpandButton = 2;
constexpr int32_t hofScrollBar = 4;

enum TVYRHotTrackAction { htaEnter, htaLeave, htaSwitchPart };

// ---------------------------------------------------------------------------------------------
// What the engine asks of the objects a hit test returns. Those objects are not counted.

struct IVYRHotTrackObject : IUnknown
{
  virtual void STDMETHODCALLTYPE OnHotTrack(TVYRHotTrackAction AAction) = 0;
};
VYR_DECLARE_IID(IVYRHotTrackObject, 0x6A3E0C51, 0x2F87, 0x4B19, 0x9D, 0x40, 0xC7, 0x15, 0x8E, 0x2A, 0x63, 0xB1)

struct IVYRPressableObject : IUnknown
{
  virtual void STDMETHODCALLTYPE MouseDown(TMouseButton AButton, TShiftState AShift, TVYRHitTestInfo* AHitTest) = 0;
  virtual void STDMETHODCALLTYPE MouseUp(TMouseButton AButton, TShiftState AShift, TVYRHitTestInfo* AHitTest) = 0;
};
VYR_DECLARE_IID(IVYRPressableObject, 0x6A3E0C51, 0x2F87, 0x4B19, 0x9D, 0x40, 0xC7, 0x15, 0x8E, 0x2A, 0x63, 0xB2)

struct IVYRClickableObject : IUnknown
{
  virtual void STDMETHODCALLTYPE OnClick(TVYRHitTestInfo* AHitTest) = 0;
};
VYR_DECLARE_IID(IVYRClickableObject, 0x6A3E0C51, 0x2F87, 0x4B19, 0x9D, 0x40, 0xC7, 0x15, 0x8E, 0x2A, 0x63, 0xB3)

struct IVYRCheckableObject : IUnknown
{
  virtual bool STDMETHODCALLTYPE CanCheck() = 0;
  virtual bool STDMETHODCALLTYPE GetChecked() = 0;
  virtual void STDMETHODCALLTYPE SetChecked(bool AValue) = 0;
};
VYR_DECLARE_IID(IVYRCheckableObject, 0x6A3E0C51, 0x2F87, 0x4B19, 0x9D, 0x40, 0xC7, 0x15, 0x8E, 0x2A, 0x63, 0xB4)

struct IVYRExpandableObject : IUnknown
{
  virtual bool STDMETHODCALLTYPE CanToggle() = 0;
  virtual bool STDMETHODCALLTYPE GetExpanded() = 0;
  virtual void STDMETHODCALLTYPE SetExpanded(bool AValue) = 0;
};
VYR_DECLARE_IID(IVYRExpandableObject, 0x6A3E0C51, 0x2F87, 0x4B19, 0x9D, 0x40, 0xC7, 0x15, 0x8E, 0x2A, 0x63, 0xB5)

struct IVYRSelectableObject : IUnknown
{
  virtual bool STDMETHODCALLTYPE GetSelected() = 0;
  virtual void STDMETHODCALLTYPE SetSelected(bool AValue) = 0;
};
VYR_DECLARE_IID(IVYRSelectableObject, 0x6A3E0C51, 0x2F87, 0x4B19, 0x9D, 0x40, 0xC7, 0x15, 0x8E, 0x2A, 0x63, 0xB6)

struct IVYRDraggableObject : IUnknown
{
  // A new drag object for the hit, or nil for no drag.
  virtual TVYRCompoundControlDragObject* STDMETHODCALLTYPE CreateDragObject(TVYRHitTestInfo* AHitTest) = 0;
};
VYR_DECLARE_IID(IVYRDraggableObject, 0x6A3E0C51, 0x2F87, 0x4B19, 0x9D, 0x40, 0xC7, 0x15, 0x8E, 0x2A, 0x63, 0xB7)

// What the host control of an engine implements.
struct IVYRCompoundControlSubClassContainer : IVYRControl
{
  virtual bool STDMETHODCALLTYPE CanFocus() = 0;
  virtual TWinControl* STDMETHODCALLTYPE GetControl() = 0;
  virtual bool STDMETHODCALLTYPE Focused() = 0;
  virtual TFont* STDMETHODCALLTYPE GetFont() = 0;
  virtual bool STDMETHODCALLTYPE GetMouseCapture() = 0;
  virtual void STDMETHODCALLTYPE SetFocus() = 0;
  virtual void STDMETHODCALLTYPE SetMouseCapture(bool AValue) = 0;
  virtual void STDMETHODCALLTYPE UpdateCursor() = 0;
};
VYR_DECLARE_IID(IVYRCompoundControlSubClassContainer, 0x9B52D6E0, 0x41C3, 0x4E8A, 0xA7, 0x1F, 0x3D, 0x60, 0xB9, 0x84, 0x2E, 0x15)

// What the owner of content cells provides.
struct IVYRCompoundControlSubClassContent : IUnknown
{
  // The width every cell spans.
  virtual int32_t STDMETHODCALLTYPE GetContentWidth() = 0;
  // The visible area of the cells, host coordinates: the clip rectangle.
  virtual TRect STDMETHODCALLTYPE GetViewItemsArea() = 0;
  // Where content coordinate (0, 0) lies in host coordinates (the scroll offset included).
  virtual TPoint STDMETHODCALLTYPE GetViewItemsOrigin() = 0;
};
VYR_DECLARE_IID(IVYRCompoundControlSubClassContent, 0x9B52D6E0, 0x41C3, 0x4E8A, 0xA7, 0x1F, 0x3D, 0x60, 0xB9, 0x84, 0x2E, 0x16)

// ---------------------------------------------------------------------------------------------
// Events

using TVYRCompoundControlGetCursorEvent = std::function<void(TObject* Sender, TVYRHitTestInfo* HitTest)>;
using TVYRCompoundControlDropSourceStartEvent =
    std::function<void(TObject* Sender, bool& Handled, TVYRDropSourceActions& AllowedActions)>;
using TVYRCompoundControlDropSourceDataEvent = std::function<void(TObject* Sender, TVYRDropSource* DropSource)>;
using TVYRCompoundControlDropSourceFinishEvent = std::function<void(TObject* Sender, bool Cancelled, TShiftState Shift)>;

// ---------------------------------------------------------------------------------------------
// The hit test: one object per engine, reset and reused for every query.

class VYR_API TVYRHitTestInfo : public TObject
{
  VYR_CLASS(TVYRHitTestInfo, TObject)
public:
  TVYRHitTestInfo() = default;

  const TPoint& HitPoint() const { return FHitPoint; }
  void SetHitPoint(const TPoint& AValue) { FHitPoint = AValue; }
  // The deepest object that claimed the point.
  TObject* HitObject() const { return FHitObject; }
  void SetHitObject(TObject* AValue) { FHitObject = AValue; }
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor AValue) { FCursor = AValue; }
  // A Reset leaves the hint to be reset when it is next asked for: most hits never ask.
  TVYRHintData& HintData()
  {
    if (FHintStale)
    {
      FHintData.Reset();
      FHintStale = false;
    }
    return FHintData;
  }

  // Small integer facts about the hit; a flag is set at most once.
  bool HitObjectFlags(int32_t AIndex) const;
  void SetHitObjectFlags(int32_t AIndex, bool AValue);
  // Extra objects of the hit by name, case-insensitive; nil when absent.
  TObject* HitObjectData(std::wstring_view AName) const;
  void SetHitObjectData(std::wstring_view AName, TObject* AObject);

  // The hit object's drag object, else that of the "ViewInfo" entry, else nil.
  virtual TVYRCompoundControlDragObject* CreateDragObject();
  // Forgets the hit (not the point): default cursor, no flags, no named objects, no hint.
  virtual void Reset();

private:
  struct TNamedObject
  {
    String Name;  // lower case
    String Given; // as last given, which the same caller gives again: compared first
    TObject* Object;
  };
  bool Matches(const TNamedObject& AEntry, std::wstring_view AName) const;
  // Emptied, not released, by Reset: a hit test runs on every mouse move, and the names keep
  // their buffers, so queries allocate nothing.
  std::vector<int32_t> FFlags;
  std::vector<TNamedObject> FData;
  size_t FDataCount = 0;

  TPoint FHitPoint;
  TObject* FHitObject = nullptr;
  TCursor FCursor = crDefault;
  TVYRHintData FHintData;
  bool FHintStale = false;
};

// ---------------------------------------------------------------------------------------------
// Parts of an engine

// Base of everything that serves one engine (view infos, controllers); not counted.
class VYR_API TVYRCompoundControlPersistent : public TVYRUnknownObject
{
  VYR_CLASS(TVYRCompoundControlPersistent, TVYRUnknownObject)
public:
  explicit TVYRCompoundControlPersistent(TVYRCompoundControlSubClass* ASubClass) : FSubClass(ASubClass) {}
  TVYRCompoundControlSubClass* SubClass() const { return FSubClass; }
  int32_t GetCurrentDpi() const;

private:
  TVYRCompoundControlSubClass* FSubClass;
};

// A rectangle of the host that lays itself out, draws itself and answers hit tests.
class VYR_API TVYRCompoundControlCustomViewInfo : public TVYRCompoundControlPersistent
{
  VYR_CLASS(TVYRCompoundControlCustomViewInfo, TVYRCompoundControlPersistent)
public:
  using TVYRCompoundControlPersistent::TVYRCompoundControlPersistent;

  // Host client coordinates.
  const TRect& Bounds() const { return FBounds; }

  // Bounds := R, then DoCalculate.
  virtual void Calculate(const TRect& R, const TVYRCompoundControlChanges& AChanges);
  // When the hit point lies in Bounds (right and bottom edges excluded): DoCalculateHitTest.
  virtual bool CalculateHitTest(TVYRHitTestInfo* AHitTest);
  // DoDraw when Bounds meets the canvas's clipping.
  void Draw(TCanvas* ACanvas);
  // Draws onto another canvas with the top-left corner at (X, Y) (previews, fades).
  void DrawTo(TCanvas* ACanvas, int32_t X, int32_t Y);
  void Invalidate();

protected:
  virtual void DoCalculate(const TVYRCompoundControlChanges& AChanges) {}
  // Claims the point.
  virtual void DoCalculateHitTest(TVYRHitTestInfo* AHitTest);
  virtual void DoDraw(TCanvas* ACanvas) {}

  TRect FBounds;
};

// A view info with children, owned, in drawing order: later children lie on top.
class VYR_API TVYRCompoundControlContainerViewInfo : public TVYRCompoundControlCustomViewInfo
{
  VYR_CLASS(TVYRCompoundControlContainerViewInfo, TVYRCompoundControlCustomViewInfo)
public:
  explicit TVYRCompoundControlContainerViewInfo(TVYRCompoundControlSubClass* ASubClass);
  void BeforeDestruction() override;
  ~TVYRCompoundControlContainerViewInfo() override;

  template <class T>
  T* AddCell(T* AViewInfo, T*& AReference)
  {
    AReference = AViewInfo;
    FChildren->Add(AViewInfo);
    return AViewInfo;
  }
  int32_t ChildCount() const { return FChildren->Count(); }
  TVYRCompoundControlCustomViewInfo* Children(int32_t AIndex) const { return FChildren->Items(AIndex); }

protected:
  // Lays the children out (each child's Calculate with its rectangle); nothing in the base.
  virtual void CalculateSubCells(const TVYRCompoundControlChanges& AChanges) {}
  virtual void DoDrawCells(TCanvas* ACanvas);
  // Frees the children; descendants then make them again.
  virtual void RecreateSubCells();

  void DoCalculate(const TVYRCompoundControlChanges& AChanges) override;
  void DoCalculateHitTest(TVYRHitTestInfo* AHitTest) override;
  void DoDraw(TCanvas* ACanvas) override;

private:
  TVYRObjectListOf<TVYRCompoundControlCustomViewInfo>* FChildren;
};

// ---------------------------------------------------------------------------------------------
// Content cells

// One data object of a long list: where it lies and which shared view info paints it.
class VYR_API TVYRCompoundControlBaseContentCell : public TVYRUnknownObject
{
  VYR_CLASS(TVYRCompoundControlBaseContentCell, TVYRUnknownObject)
public:
  TVYRCompoundControlBaseContentCell(TObject* AData, TVYRCompoundControlBaseContentCellViewInfo* AViewInfo)
      : FData(AData), FViewInfo(AViewInfo)
  {
  }

  TObject* Data() const { return FData; }
  TVYRCompoundControlBaseContentCellViewInfo* ViewInfo() const { return FViewInfo; }
  // Content coordinates, set by the owner's layout.
  int32_t Top() const { return FTop; }
  void SetTop(int32_t AValue) { FTop = AValue; }
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t AValue) { FHeight = AValue; }

  // The cell in content coordinates: left 0, top Top, the content width, Height. Descendants
  // may change its horizontal extent; vertically it always spans Top and Height.
  virtual TRect GetClientBounds();
  // In host coordinates.
  TRect GetBounds();
  bool CalculateHitTest(TVYRHitTestInfo* AHitTest);
  void Draw(TCanvas* ACanvas);
  int32_t MeasureHeight();

private:
  TObject* FData;
  TVYRCompoundControlBaseContentCellViewInfo* FViewInfo;
  int32_t FTop = 0;
  int32_t FHeight = 0;
};

// The painter shared by every cell of one kind: initialised for a cell's data and height before
// each draw, measure or hit test, drawing in cell coordinates.
class VYR_API TVYRCompoundControlBaseContentCellViewInfo : public TVYRUnknownObject
{
  VYR_CLASS(TVYRCompoundControlBaseContentCellViewInfo, TVYRUnknownObject)
public:
  explicit TVYRCompoundControlBaseContentCellViewInfo(IVYRCompoundControlSubClassContent* AOwner) : FOwner(AOwner) {}

  IVYRCompoundControlSubClassContent* Owner() const { return FOwner.Get(); }
  TObject* Data() const { return FData; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }

  virtual void Calculate(int32_t AWidth, int32_t AHeight);
  // Again with the stored width and height.
  void Calculate() { Calculate(FWidth, FHeight); }
  virtual void Initialize(TObject* AData);
  virtual void Initialize(TObject* AData, int32_t AHeight);
  virtual int32_t MeasureHeight();
  TRect GetBounds() const { return TRect(0, 0, FWidth, FHeight); }

  // The hit object of a cell is its data object; "ViewInfo" names this painter.
  bool CalculateHitTest(TObject* AData, const TRect& R, TVYRHitTestInfo* AHitTest);
  // Draws with the window origin moved to R's corner, and moves it back.
  void Draw(TCanvas* ACanvas, TObject* AData, const TRect& R);
  // As Draw, with the window origin put at R's corner relative to AOrigin and left there: a
  // list of cells puts it back once after all of them (moving it is a costly call).
  void DrawAt(TCanvas* ACanvas, TObject* AData, const TRect& R, const TPoint& AOrigin);

protected:
  // Paints in cell coordinates, (0, 0) at the cell's corner.
  virtual void DoDraw(TCanvas* ACanvas) = 0;
  // P in cell coordinates; AOrigin is the cell's corner in host coordinates.
  virtual void DoGetHitTest(const TPoint& P, const TPoint& AOrigin, TVYRHitTestInfo* AHitTest) {}
  virtual TRect GetFocusRect() { return GetBounds(); }
  // clDefault: the focus painter takes the font colour.
  virtual TColor GetFocusRectColor() { return clDefault; }
  virtual bool HasFocusRect() { return false; }

  TComPtr<IVYRCompoundControlSubClassContent> FOwner;
  TObject* FData = nullptr;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
};

// A cell painter with a check box and an expand button (rectangles in cell coordinates, filled
// by descendants when they calculate).
class VYR_API TVYRCompoundControlBaseCheckableContentCellViewInfo : public TVYRCompoundControlBaseContentCellViewInfo
{
  VYR_CLASS(TVYRCompoundControlBaseCheckableContentCellViewInfo, TVYRCompoundControlBaseContentCellViewInfo)
public:
  using TVYRCompoundControlBaseContentCellViewInfo::TVYRCompoundControlBaseContentCellViewInfo;

  // The "SubPart" of a hit on the check box: a marker compared by identity, never an object.
  static TObject* CheckBoxSubPart() { return reinterpret_cast<TObject*>(intptr_t(1)); }

  const TRect& CheckBoxRect() const { return FCheckBoxRect; }
  const TRect& ExpandButtonRect() const { return FExpandButtonRect; }
  bool ExpandButtonVisible() const { return FExpandButtonVisible; }

protected:
  virtual bool IsCheckBoxEnabled() { return true; }
  void DoGetHitTest(const TPoint& P, const TPoint& AOrigin, TVYRHitTestInfo* AHitTest) override;

  TRect FCheckBoxRect;
  TRect FExpandButtonRect;
  bool FExpandButtonVisible = false;
};

// The cells of a long list, owned, laid out top to bottom (Top grows with the index), with the
// range that meets the visible area. T is the cell class; the list can make cells of a class
// derived from it (its cell class).
template <class T = TVYRCompoundControlBaseContentCell>
class TVYRCompoundControlContentCellList : public TVYRObjectListOf<T>
{
  VYR_TEMPLATE_CLASS(TVYRCompoundControlContentCellList, TVYRObjectListOf<T>, L"TVYRCompoundControlContentCellList")
public:
  using TCellClass = T* (*)(TObject* AData, TVYRCompoundControlBaseContentCellViewInfo* AViewInfo);
  template <class C>
  static T* CellClassOf(TObject* AData, TVYRCompoundControlBaseContentCellViewInfo* AViewInfo)
  {
    return New<C>(AData, AViewInfo);
  }

  explicit TVYRCompoundControlContentCellList(IVYRCompoundControlSubClassContent* AOwner)
      : TVYRCompoundControlContentCellList(AOwner, &CellClassOf<T>)
  {
  }
  TVYRCompoundControlContentCellList(IVYRCompoundControlSubClassContent* AOwner, TCellClass ACellClass)
      : TVYRObjectListOf<T>(true), FOwner(AOwner), FCellClass(ACellClass)
  {
  }

  IVYRCompoundControlSubClassContent* Owner() const { return FOwner; }
  int32_t FirstVisible() const { return FFirstVisible; }
  int32_t LastVisible() const { return FLastVisible; }

  T* Add(TObject* AData, TVYRCompoundControlBaseContentCellViewInfo* AViewInfo)
  {
    T* cell = FCellClass(AData, AViewInfo);
    TVYRObjectListOf<T>::Add(cell);
    return cell;
  }
  void Clear()
  {
    TVYRObjectListOf<T>::Clear();
    this->SetCapacity(0);
    UpdateVisibleBounds();
  }
  virtual TRect GetClipRect() { return FOwner->GetViewItemsArea(); }

  bool Find(TObject* AData, T*& ACell)
  {
    ACell = nullptr;
    if (!AData)
      return false;
    for (int32_t i = 0, n = this->Count(); i < n; ++i)
      if (this->Items(i)->Data() == AData)
      {
        ACell = this->Items(i);
        return true;
      }
    return false;
  }
  // The first visible cell from AStartIndex on in steps of AStep whose data is an AClass. A step
  // of 0 looks at the start cell alone.
  bool FindFirstVisible(int32_t AStartIndex, int32_t AStep, TClass AClass, T*& ACell)
  {
    ACell = nullptr;
    for (int32_t i = AStartIndex; i != -1 && i >= FFirstVisible && i <= FLastVisible; i += AStep)
    {
      TObject* data = this->Items(i)->Data();
      if (data && data->InheritsFrom(AClass))
      {
        ACell = this->Items(i);
        return true;
      }
      if (AStep == 0)
        break;
    }
    return false;
  }
  bool GetCell(int32_t AIndex, T*& ACell)
  {
    const bool valid = AIndex >= 0 && AIndex < this->Count();
    ACell = valid ? this->Items(AIndex) : nullptr;
    return valid;
  }
  int32_t GetContentSize()
  {
    if (this->Count() == 0)
      return 0;
    return this->Items(this->Count() - 1)->GetBounds().Bottom - this->Items(0)->GetBounds().Top;
  }

  // The range of cells that meet the owner's visible area, found by a scan from each end.
  void UpdateVisibleBounds()
  {
    TRect area = FOwner->GetViewItemsArea();
    const int32_t originY = FOwner->GetViewItemsOrigin().Y;
    area.Top -= originY;
    area.Bottom -= originY;
    const int32_t count = this->Count();
    FFirstVisible = count;
    for (int32_t i = 0; i < count; ++i)
    {
      T* cell = this->Items(i);
      if (cell->Top() + cell->Height() > area.Top)
      {
        FFirstVisible = i;
        break;
      }
    }
    FLastVisible = count - 1;
    for (int32_t i = count - 1; i >= FFirstVisible; --i)
      if (this->Items(i)->Top() < area.Bottom)
      {
        FLastVisible = i;
        break;
      }
    if (count == 0)
      FFirstVisible = 0;
  }

  bool CalculateHitTest(TVYRHitTestInfo* AHitTest)
  {
    if (FFirstVisible > FLastVisible)
      return false;
    const TPoint origin = FOwner->GetViewItemsOrigin();
    const TPoint p = AHitTest->HitPoint();
    const int32_t contentY = p.Y - origin.Y;
    // Within the list also when cells went since the range was last found.
    T* const* items = this->begin();
    const int32_t last = std::min(FLastVisible, this->Count() - 1);
    if (FFirstVisible > last)
      return false;
    // The cells lie in rows from top to bottom, as the visible range assumes (a row may hold
    // several cells of one height side by side). A hit test runs on every mouse move: the first
    // cell of the point's row is looked for where the first row's height puts it, and reached
    // from there, instead of passing over every row above it.
    auto above = [&](int32_t AIndex) { return contentY - items[AIndex]->Top() >= items[AIndex]->Height(); };
    int32_t first = FFirstVisible;
    const int32_t firstHeight = items[first]->Height();
    if (contentY < items[first]->Top())
      return false;
    if (firstHeight > 0)
      first = static_cast<int32_t>(std::min<int64_t>(
          last, first + RowsAbove(static_cast<uint32_t>(contentY) - static_cast<uint32_t>(items[first]->Top()),
                                  static_cast<uint32_t>(firstHeight))));
    if (above(first))
      while (first <= last && above(first))
        ++first;
    else
      while (first > FFirstVisible && !above(first - 1))
        --first;
    for (int32_t i = first; i <= last; ++i)
    {
      T* cell = items[i];
      if (contentY < cell->Top())
        break; // this and every later row lie below the point
      if (contentY - cell->Top() >= cell->Height())
        continue;
      const TRect r = cell->GetClientBounds();
      const int32_t x = p.X - origin.X;
      if (x >= r.Left && x < r.Right && contentY >= r.Top && contentY < r.Bottom)
        // The cell's CalculateHitTest, with the bounds at hand.
        return cell->ViewInfo()->CalculateHitTest(
            cell->Data(), TRect(r.Left + origin.X, r.Top + origin.Y, r.Right + origin.X, r.Bottom + origin.Y), AHitTest);
    }
    return false;
  }

  void Draw(TCanvas* ACanvas)
  {
    const HDC dc = ACanvas->Handle();
    HRGN saved = nullptr;
    if (!vyStartClippedDraw(dc, GetClipRect(), saved))
      return;
    TLeaveGuard restore([&] { vyRestoreClipRegion(dc, saved); });
    POINT origin{};
    GetWindowOrgEx(dc, &origin);
    TLeaveGuard restoreOrigin([&] { SetWindowOrgEx(dc, origin.x, origin.y, nullptr); });
    for (int32_t i = FFirstVisible; i <= FLastVisible; ++i)
    {
      T* cell = this->Items(i);
      cell->ViewInfo()->DrawAt(ACanvas, cell->Data(), cell->GetBounds(), TPoint(origin.x, origin.y));
    }
  }

private:
  // ADistance / AHeight, exact for every 32-bit pair: a multiplication by the height's inverse,
  // kept for the last height, as a hit test on every mouse move divides by the same row height.
  uint64_t RowsAbove(uint32_t ADistance, uint32_t AHeight)
  {
    if (AHeight == 1)
      return ADistance; // the inverse of 1 does not fit
    if (AHeight != FRowHeight)
    {
      FRowHeight = AHeight;
      FRowHeightInverse = UINT64_MAX / AHeight + 1;
    }
    return static_cast<uint64_t>((static_cast<unsigned __int128>(FRowHeightInverse) * ADistance) >> 64);
  }

  IVYRCompoundControlSubClassContent* FOwner;
  TCellClass FCellClass;
  int32_t FFirstVisible = 0;
  int32_t FLastVisible = -1;
  uint32_t FRowHeight = 0;
  uint64_t FRowHeightInverse = 0;
};

// ---------------------------------------------------------------------------------------------
// Drag and drop

class TVYRDropTarget;

// One drag: moves what it drags by the mouse deltas it is fed, may show a preview under the
// cursor and ask for auto-scroll. Owned by the controller while the drag runs.
class VYR_API TVYRCompoundControlDragObject : public TVYRUnknownObject
{
  VYR_CLASS(TVYRCompoundControlDragObject, TVYRUnknownObject)
  friend class TVYRCompoundControlDragAndDropController;
public:
  TVYRCompoundControlDragObject() = default;
  ~TVYRCompoundControlDragObject() override;
  // Frees the preview.

  TVYRCompoundControlDragAndDropController* Controller() const { return FController; }
  // The picture shown under the cursor while dragging; nil for none.
  TVYRBitmap* Preview() const { return FPreview; }
  int32_t CurrentDpi() const;
  TVYRHitTestInfo* HitTest() const;
  TPoint MouseCapturePoint() const;
  TVYRCompoundControlSubClass* SubClass() const;

  // One wheel step of the engine per line: up for Lines >= 0, down below.
  virtual void DoAutoScroll(int32_t ALines);
  // Hands the drag to the controller's drop source.
  virtual void StartDropSource(const TVYRDropSourceActions& AActions, IVYRDropSourceOperation* AOperation, TObject* ASourceObject);
  virtual void DragFinished(bool ACancelled) {}
  // Moves the dragged thing; may shrink the deltas to what it really moved.
  virtual void DragMove(const TPoint& P, int32_t& ADeltaX, int32_t& ADeltaY) = 0;
  // False refuses the drag.
  virtual bool DragStart() = 0;
  virtual void Draw(TCanvas* ACanvas) {}
  virtual TPoint TransformPoint(const TPoint& P) { return P; }

  // The controller's auto-scroll timer (300 ms for 0).
  void CreateAutoScrollTimer(uint32_t AInterval = 0);
  // The timer runs exactly while ADelta is not 0; its Tag holds ADelta.
  void UpdateAutoScrollDirection(int32_t ADelta);
  // 1 above R, -1 below R, 0 inside (edges count as inside).
  void UpdateAutoScrollDirection(const TPoint& P, const TRect& R);
  void UpdateCursor(TCursor ACursor);
  void UpdateDropTarget(TVYRDropTarget* ATarget);
  // A preview of the view info: its bounds' size, the hint background, the view info on it.
  void InitializePreview(TVYRCompoundControlCustomViewInfo* AViewInfo);

protected:
  TVYRBitmap* FPreview = nullptr;

private:
  TVYRCompoundControlDragAndDropController* FController = nullptr;
};

// Turns a left press and a move past the drag threshold into a drag of the drag object under the
// press point, feeds it the mouse, shows its preview, runs its auto-scroll, and ends it.
class VYR_API TVYRCompoundControlDragAndDropController : public TVYRCompoundControlPersistent,
                                                         public IVYRDropSourceOperation
{
  VYR_CLASS(TVYRCompoundControlDragAndDropController, TVYRCompoundControlPersistent)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDropSourceOperation)
  VYR_INTERFACES_END
public:
  explicit TVYRCompoundControlDragAndDropController(TVYRCompoundControlSubClass* ASubClass);
  // Cancels a running drag, then frees what it holds.
  void BeforeDestruction() override;

  TVYRTimer* AutoScrollTimer() const { return FAutoScrollTimer; }
  TCursor Cursor() const { return FCursor; }
  TVYRCompoundControlDragObject* DragObject() const { return FDragObject; }
  TDragImageList* DragImageList() const { return FDragImageList; }
  TVYRIniFile* DropSourceConfig() const { return FDropSourceConfig; }
  TObject* DropSourceObject() const { return FDropSourceObject; }
  // The drag handed to OLE; it frees itself, so the reference goes when the drag ends.
  TVYRDropSource* DropSource() const { return FDropSource; }
  // The drop target serving the host (owned).
  TVYRDropTarget* DropTarget() const { return FDropTarget; }
  bool IsActive() const { return FIsActive; }
  bool IsDropSourceOperation() const { return static_cast<bool>(FDropSourceOperation); }
  const TPoint& MouseCapturePoint() const { return FMouseCapturePoint; }
  TVYRHitTestInfo* HitTest() const;

  virtual void CreateAutoScrollTimer(uint32_t AInterval);
  // True when the engine's start handler left Handled False (it may change AActions).
  virtual bool CanStartDropSource(TVYRDropSourceActions& AActions, TObject* ASourceObject);
  // IVYRDropSourceOperation: the controller passes them to the starter of the drag.
  void STDMETHODCALLTYPE DropSourceBegin() override;
  void STDMETHODCALLTYPE DropSourceDrop(bool& AAllowDrop) override;
  void STDMETHODCALLTYPE DropSourceEnd(const TVYRDropSourceActions& AActions, const TShiftState& AShift) override;
  // None in the base: hosts that accept drops make theirs.
  virtual TVYRDropTarget* CreateDefaultDropTarget() { return nullptr; }
  // Ends a running drag as cancelled; nothing while none runs.
  virtual void Cancel();
  virtual void Draw(TCanvas* ACanvas);
  // Left button only.
  virtual void MouseDown(TShiftState AShift, int32_t X, int32_t Y);
  virtual void MouseMove(TShiftState AShift, int32_t X, int32_t Y);
  virtual void MouseUp(TShiftState AShift, int32_t X, int32_t Y);
  virtual void ProcessChanges(const TVYRCompoundControlChanges& AChanges) {}

  void CMCancelMode(TMessage& AMessage);
  // Ends a running drag: the drag object learns how, the preview goes, the cursor returns to
  // default, whatever raises on the way.
  void Finish(bool ACancelled);
  void StartDropSource(TVYRDropSourceActions AActions, IVYRDropSourceOperation* AOperation, TObject* ASourceObject);
  void UpdateCursor(TCursor ACursor);
  // Owns ATarget, or the default target for nil; the previous one is freed.
  void UpdateDropTarget(TVYRDropTarget* ATarget);

private:
  bool DragStart();
  void AutoScrollTimerHandler();
  // Runs a call of the drag object; an OLE end that came meanwhile finishes the drag after it.
  template <class F>
  void CallDragObject(F&& ACall);

  TVYRTimer* FAutoScrollTimer = nullptr;
  TCursor FCursor = crDefault;
  TVYRCompoundControlDragObject* FDragObject = nullptr;
  TDragImageList* FDragImageList = nullptr;
  TVYRIniFile* FDropSourceConfig;
  TObject* FDropSourceObject = nullptr;
  TComPtr<IVYRDropSourceOperation> FDropSourceOperation;
  TVYRDropSource* FDropSource = nullptr;
  TVYRDropTarget* FDropTarget = nullptr;
  int32_t FDragObjectCalls = 0;
  bool FEndPending = false;
  bool FPendingCancelled = false;
  TShiftState FPendingShift;
  bool FIsActive = false;
  bool FStartTried = false;
  TPoint FLastPoint;
  TPoint FMouseCapturePoint;
};

// ---------------------------------------------------------------------------------------------
// Scrolling: a container with its own bars drawn as view infos

class TVYRCompoundControlScrollBarViewInfo;
class TVYRCompoundControlScrollBarThumbnailViewInfo;

// The root of a content larger than the host: keeps the scroll offset (the viewport) within the
// content, lays the content out in what the visible bars leave (ClientBounds) and scrolls by
// codes, wheel steps and its bars. Descendants lay the content out and set ContentSize.
class VYR_API TVYRCompoundControlScrollContainerViewInfo : public TVYRCompoundControlContainerViewInfo
{
  VYR_CLASS(TVYRCompoundControlScrollContainerViewInfo, TVYRCompoundControlContainerViewInfo)
public:
  // The bars' parameters in pixels. The name is shared with the stand-alone bar's record
  // (VYR.UI.Controls.ScrollBar), which stays global; this one lives in the scope of the
  // container and its bars, where it is what the name means.
  struct TVYRScrollInfo
  {
    int32_t Min = 0;
    int32_t Max = 0;
    int32_t LineSize = 0;
    int32_t Page = 0;
    int32_t Position = 0;

    int32_t Range() const { return Max - Min + 1; }
    int32_t InvisibleArea() const { return Range() - Page; }
    void Reset() { *this = TVYRScrollInfo(); }
  };

  explicit TVYRCompoundControlScrollContainerViewInfo(TVYRCompoundControlSubClass* ASubClass);
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TVYRCompoundControlScrollBarViewInfo* ScrollBarHorz() const { return FScrollBarHorz; }
  TVYRCompoundControlScrollBarViewInfo* ScrollBarVert() const { return FScrollBarVert; }
  const TRect& ClientBounds() const { return FClientBounds; }
  const TSize& ContentSize() const { return FContentSize; }
  const TRect& SizeGripArea() const { return FSizeGripArea; }
  int32_t ViewportX() const { return FViewportX; }
  int32_t ViewportY() const { return FViewportY; }
  TPoint Viewport() const { return TPoint(FViewportX, FViewportY); }
  void SetViewport(const TPoint& P);
  // Clamped to the content: 0 up to the content's extent minus the client's.
  void SetViewportX(int32_t AValue);
  void SetViewportY(int32_t AValue);

  void Calculate(const TRect& R, const TVYRCompoundControlChanges& AChanges) override;
  // The bars first, then the container and its children.
  bool CalculateHitTest(TVYRHitTestInfo* AHitTest) override;

  // False when the content fits the page on that axis.
  virtual bool GetScrollInfo(TScrollBarKind AKind, TVYRScrollInfo& AInfo);
  // The offset a scroll code leads to (clamped by the setters). The codes that carry no
  // movement of their own (scPosition, scTrack, scEndScroll: every system bar ends a scroll
  // with the last) answer the offset as it is.
  int32_t ScrollViewport(TScrollBarKind AKind, TScrollCode ACode);
  void ScrollHorizontally(TScrollCode ACode);
  void ScrollVertically(TScrollCode ACode);
  // The wheel's line count of the shift state, each line a line step; Shift scrolls sideways.
  void ScrollByMouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift);
  // Bit 0: the horizontal bar is shown; bit 1: the vertical one.
  int32_t GetVisibleScrollBars() const;

protected:
  virtual TVYRCompoundControlScrollBarViewInfo* CreateScrollBar(TScrollBarKind AKind);
  // Lays the content out in ClientBounds and sets ContentSize.
  virtual void CalculateContentLayout() = 0;
  virtual void CalculateScrollBar(TVYRCompoundControlScrollBarViewInfo* AScrollBar);
  // The offset moved (old minus new); the engine recalculates and repaints now.
  virtual void ContentScrolled(int32_t ADeltaX, int32_t ADeltaY);
  // New bar parameters; a bar that appears or goes lays the content out again.
  virtual void UpdateScrollBars();

  void CalculateSubCells(const TVYRCompoundControlChanges& AChanges) override;
  void DoDraw(TCanvas* ACanvas) override;

  TRect FClientBounds;
  TSize FContentSize;

private:
  TVYRCompoundControlScrollBarViewInfo* FScrollBarHorz = nullptr;
  TVYRCompoundControlScrollBarViewInfo* FScrollBarVert = nullptr;
  TRect FSizeGripArea;
  int32_t FViewportX = 0;
  int32_t FViewportY = 0;
  // Layouts run again for bars that came or went, within one calculation.
  int32_t FRelayouts = 0;
};

// A scroll bar inside a compound control: track, two buttons and a thumb, painted with the
// engine's scroll-bar style. A press on the empty track pages towards the mouse while held.
class VYR_API TVYRCompoundControlScrollBarViewInfo : public TVYRCompoundControlContainerViewInfo, public IVYRPressableObject
{
  VYR_CLASS(TVYRCompoundControlScrollBarViewInfo, TVYRCompoundControlContainerViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRPressableObject)
  VYR_INTERFACES_END
public:
  using TVYRScrollInfo = TVYRCompoundControlScrollContainerViewInfo::TVYRScrollInfo;
  using TScrollNotify = std::function<void(TObject* Sender, int32_t Position)>;

  TVYRCompoundControlScrollBarViewInfo(TVYRCompoundControlSubClass* ASubClass, TScrollBarKind AKind);
  void BeforeDestruction() override;

  TScrollBarKind Kind() const { return FKind; }
  const TVYRScrollInfo& ScrollInfo() const { return FScrollInfo; }
  bool Visible() const { return FVisible; }
  int32_t PageLength() const { return FPageLength; }
  const TRect& ThumbContentOffsets() const { return FThumbContentOffsets; }
  const TRect& TrackArea() const { return FTrackArea; }
  TVYRTimer* RepeatTimer() const { return FRepeatTimer; }
  TVYRHitTestInfo* HitTest() const;
  TVYRStyleScrollBox* Style() const;
  TVYRCompoundControlScrollBarThumbnailViewInfo* ThumbnailViewInfo() const;

  virtual bool IsThumbResizable();
  // Takes the parameters (a thumb that cannot stretch keeps its length: its page joins the
  // range) and lays the bar out. With AKeepVisible a shown bar stays shown.
  void SetParams(const TVYRScrollInfo& AInfo, bool AKeepVisible = false);
  // The bar's thickness; 0 while hidden.
  int32_t MeasureSize();
  // The distance from the thumb's centre to P along the bar, at most one page length.
  int32_t CalculateScrollDelta(const TPoint& P);
  // Moves the thumb's centre to P as a drag would.
  void ScrollTo(const TPoint& P);
  // One step of a held track press towards the mouse; stops once the thumb has reached it.
  void ScrollToMouseCursor(int32_t ADelta);
  void Scroll(int32_t APosition);

  // IVYRPressableObject: a press on the empty track.
  void STDMETHODCALLTYPE MouseDown(TMouseButton AButton, TShiftState AShift, TVYRHitTestInfo* AHitTest) override;
  void STDMETHODCALLTYPE MouseUp(TMouseButton AButton, TShiftState AShift, TVYRHitTestInfo* AHitTest) override;

  TScrollNotify OnScroll;

protected:
  void DoCalculate(const TVYRCompoundControlChanges& AChanges) override;
  void DoCalculateHitTest(TVYRHitTestInfo* AHitTest) override;
  void DoDraw(TCanvas* ACanvas) override;
  void RecreateSubCells() override;

private:
  bool IsVertical() const { return FKind == sbVertical; }
  int32_t AxisStart(const TRect& R) const { return IsVertical() ? R.Top : R.Left; }
  int32_t AxisEnd(const TRect& R) const { return IsVertical() ? R.Bottom : R.Right; }
  int32_t Axis(const TPoint& P) const { return IsVertical() ? P.Y : P.X; }
  void RepeatTimerHandler();

  TScrollBarKind FKind;
  TVYRScrollInfo FScrollInfo;
  bool FVisible = false;
  int32_t FPageLength = 1;
  TRect FThumbContentOffsets;
  TRect FTrackArea;
  TVYRTimer* FRepeatTimer = nullptr;
};

// A button or the thumb of a bar: hover and press states, with a fade when the hover ends.
class VYR_API TVYRCompoundControlScrollBarPartViewInfo : public TVYRCompoundControlCustomViewInfo,
                                                         public IVYRHotTrackObject,
                                                         public IVYRPressableObject,
                                                         public IVYRAnimateControl
{
  VYR_CLASS(TVYRCompoundControlScrollBarPartViewInfo, TVYRCompoundControlCustomViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRHotTrackObject)
  VYR_INTERFACE(IVYRPressableObject)
  VYR_INTERFACE(IVYRAnimateControl)
  VYR_INTERFACES_END
public:
  TVYRCompoundControlScrollBarPartViewInfo(TVYRCompoundControlScrollBarViewInfo* AScrollBar, TVYRScrollBarPart APart);
  // Ends this part's animations.
  void BeforeDestruction() override;

  TVYRCompoundControlScrollBarViewInfo* ScrollBar() const { return FScrollBar; }
  TVYRScrollBarPart Part() const { return FPart; }
  TVYRButtonState State() const { return FState; }
  void SetState(TVYRButtonState AValue);
  // Pressed, hovered or normal, from the engine's pressed and hovered objects.
  void UpdateState();
  void Scroll(int32_t APosition) { FScrollBar->Scroll(APosition); }

  void STDMETHODCALLTYPE OnHotTrack(TVYRHotTrackAction AAction) override { UpdateState(); }
  void STDMETHODCALLTYPE MouseDown(TMouseButton AButton, TShiftState AShift, TVYRHitTestInfo* AHitTest) override;
  void STDMETHODCALLTYPE MouseUp(TMouseButton AButton, TShiftState AShift, TVYRHitTestInfo* AHitTest) override;
  void STDMETHODCALLTYPE Invalidate() override { TVYRCompoundControlCustomViewInfo::Invalidate(); }

protected:
  void DoCalculateHitTest(TVYRHitTestInfo* AHitTest) override;
  void DoDraw(TCanvas* ACanvas) override;
  void DrawState(TCanvas* ACanvas, const TRect& R, TVYRButtonState AState);

private:
  TVYRCompoundControlScrollBarViewInfo* FScrollBar;
  TVYRScrollBarPart FPart;
  TVYRButtonState FState = absNormal;
};

// A line button: one line at the press, then every 60 ms after 400 ms until the release.
class VYR_API TVYRCompoundControlScrollBarButtonViewInfo : public TVYRCompoundControlScrollBarPartViewInfo
{
  VYR_CLASS(TVYRCompoundControlScrollBarButtonViewInfo, TVYRCompoundControlScrollBarPartViewInfo)
public:
  using TVYRCompoundControlScrollBarPartViewInfo::TVYRCompoundControlScrollBarPartViewInfo;
  void BeforeDestruction() override;

  TVYRTimer* RepeatTimer() const { return FRepeatTimer; }
  void Click();
  void STDMETHODCALLTYPE MouseDown(TMouseButton AButton, TShiftState AShift, TVYRHitTestInfo* AHitTest) override;
  void STDMETHODCALLTYPE MouseUp(TMouseButton AButton, TShiftState AShift, TVYRHitTestInfo* AHitTest) override;

private:
  TVYRTimer* FRepeatTimer = nullptr;
};

// The thumb: dragged through the engine's drag controller.
class VYR_API TVYRCompoundControlScrollBarThumbnailViewInfo : public TVYRCompoundControlScrollBarPartViewInfo,
                                                              public IVYRDraggableObject
{
  VYR_CLASS(TVYRCompoundControlScrollBarThumbnailViewInfo, TVYRCompoundControlScrollBarPartViewInfo)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDraggableObject)
  VYR_INTERFACES_END
public:
  using TVYRCompoundControlScrollBarPartViewInfo::TVYRCompoundControlScrollBarPartViewInfo;
  TVYRCompoundControlDragObject* STDMETHODCALLTYPE CreateDragObject(TVYRHitTestInfo* AHitTest) override;
};

// Moves the thumb with the mouse and the content with it; 120 px away from the bar the thumb
// and the content go back to where the drag began, and coming closer resumes.
class VYR_API TVYRCompoundControlScrollBarThumbnailDragObject : public TVYRCompoundControlDragObject
{
  VYR_CLASS(TVYRCompoundControlScrollBarThumbnailDragObject, TVYRCompoundControlDragObject)
public:
  explicit TVYRCompoundControlScrollBarThumbnailDragObject(TVYRCompoundControlScrollBarThumbnailViewInfo* AThumbnail)
      : FThumbnail(AThumbnail)
  {
  }
  TVYRCompoundControlScrollBarThumbnailViewInfo* Thumbnail() const { return FThumbnail; }
  const TRect& SavedBounds() const { return FSavedBounds; }
  int32_t SavedPosition() const { return FSavedPosition; }
  TRect GetTrackArea() const;

  bool DragStart() override;
  void DragMove(const TPoint& P, int32_t& ADeltaX, int32_t& ADeltaY) override;
  void DragFinished(bool ACancelled) override;

private:
  TVYRCompoundControlScrollBarThumbnailViewInfo* FThumbnail;
  TRect FSavedBounds;
  int32_t FSavedPosition = 0;
};

// ---------------------------------------------------------------------------------------------
// Hints

// Shows the hint data of the object under the mouse in a window with the engine's font and hint
// style.
class VYR_API TVYRCompoundControlHintController : public TVYRHintController
{
  VYR_CLASS(TVYRCompoundControlHintController, TVYRHintController)
public:
  explicit TVYRCompoundControlHintController(TVYRCompoundControlSubClass* ASubClass) : FSubClass(ASubClass) {}
  TVYRCompoundControlSubClass* SubClass() const { return FSubClass; }

  using TVYRHintController::Update;
  void Update(TVYRHitTestInfo* AHitTest);

protected:
  TVYRHintWindow* CreateHintWindow() override;
  TControl* GetOwnerControl() override;

private:
  TVYRCompoundControlSubClass* FSubClass;
};

// ---------------------------------------------------------------------------------------------
// The engine

class VYR_API TVYRCompoundControlSubClass : public TComponent,
                                            public IVYRResourceChangeListener,
                                            public IVYRResourceCollection,
                                            public IVYRCurrentDpi
{
  VYR_CLASS(TVYRCompoundControlSubClass, TComponent)
  friend class TVYRCompoundControlDragAndDropController;
public:
  // AOwner must implement IVYRCompoundControlSubClassContainer. Updates stay locked until
  // AfterConstruction has made the parts through the factories.
  explicit TVYRCompoundControlSubClass(TComponent* AOwner);
  ~TVYRCompoundControlSubClass() override;
  void AfterConstruction() override;
  // Refuses inside a mouse action (the engine stays alive); frees the parts.
  void BeforeDestruction() override;

  // Asks the engine first, then its host: every interface of the host can be asked here.
  bool GetInterface(const GUID& AIID, void** AObj) override;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIID, void** AObj) override { return QueryInterfaceFromTable(this, AIID, AObj); }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(-1); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(-1); }

  IVYRCompoundControlSubClassContainer* Container() const { return FContainer; }
  bool EnabledContent() const { return FEnabledContent; }
  void SetEnabledContent(bool AValue);
  const TRect& Bounds() const { return FBounds; }
  void SetBounds(const TRect& R);
  TVYRCompoundControlCustomViewInfo* ViewInfo() const { return FViewInfo; }
  TVYRHitTestInfo* HitTest() const { return FHitTest; }
  TVYRCompoundControlDragAndDropController* DragAndDropController() const { return FDragAndDropController; }
  TVYRCompoundControlHintController* HintController() const { return FHintController; }
  TVYRStyleHint* StyleHint() const { return FStyleHint; }
  void SetStyleHint(TVYRStyleHint* AValue) { FStyleHint->Assign(AValue); }
  TVYRStyleScrollBox* StyleScrollBox() const { return FStyleScrollBox; }
  void SetStyleScrollBox(TVYRStyleScrollBox* AValue) { FStyleScrollBox->Assign(AValue); }
  TObject* HoveredObject() const { return FHoveredObject; }
  TObject* HoveredSubPart() const { return FHoveredSubPart; }
  TObject* PressedObject() const { return FPressedObject; }
  TVYRControlActionType CurrentAction() const { return FCurrentAction; }
  bool IsDestroying() const { return ComponentState().Contains(csDestroying); }

  void RecreateViewSubClasses();

  // Updates and changes
  void BeginUpdate();
  void EndUpdate();
  bool IsUpdateLocked() const { return FLockCount > 0; }
  virtual void Changed(const TVYRCompoundControlChanges& AChanges);
  void Changed(int32_t AChange) { Changed(TVYRCompoundControlChanges{AChange}); }
  void FullRefresh() { Changed(GetFullRefreshChanges()); }
  void BeginLongOperation();
  void EndLongOperation();

  // Geometry and painting
  void Draw(TCanvas* ACanvas);
  void Invalidate() { InvalidateRect(FBounds); }
  virtual void InvalidateRect(const TRect& R);
  // Repaints now unless updates are locked.
  void Update();
  TPoint ClientToScreen(const TPoint& P);
  TRect ClientToScreen(const TRect& R);
  TPoint ScreenToClient(const TPoint& P);

  // Input from the host
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y);
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y);
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y);
  void MouseLeave();
  void MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift);
  void KeyDown(uint16_t& AKey, TShiftState AShift);
  void KeyPress(Char& AKey);
  void KeyUp(uint16_t& AKey, TShiftState AShift);
  void Gesture(const TGestureEventInfo& AEventInfo, bool& AHandled);
  void ContextPopup(const TPoint& P, bool& AHandled);
  TCursor GetCursor(const TPoint& P);
  void CMCancelMode(TMessage& AMessage);

  // Hit test and states
  virtual void UpdateHitTest(const TPoint& P);
  void UpdateHitTest(int32_t X, int32_t Y) { UpdateHitTest(TPoint(X, Y)); }
  // At the mouse cursor.
  void UpdateHitTest();
  // A mouse move at the cursor with the keyboard's shift state.
  void UpdateHotTrack();
  TVYRButtonState CalculateState(TObject* AObject, TObject* ASubPart);
  void SetHoveredObject(TObject* AObject, TObject* ASubPart);
  void ToggleChecked(TObject* AObject);
  void ToggleExpanded(TObject* AObject);

  // Services to the parts
  int32_t GetCurrentDpi() override;
  int32_t CurrentDpi() { return GetCurrentDpi(); }
  TFont* Font();
  bool Focused() { return GetFocused(); }
  bool MouseCapture();
  void SetMouseCapture(bool AValue);
  void UpdateCursor();
  // Focuses the host when it can take the focus; a failure to focus is not an error here.
  void SetFocus();
  TVYRCustomResourceCollection* GetCollection() override;
  // The host's resource collection (nil when it has none): the one the engine's styles resolve in.
  TVYRCustomResourceCollection* ResourceCollection() { return GetCollection(); }
  void ResourceChanged(TObject* ASender, TVYRResource* AResource) override { ResourceChanged(); }

  virtual void BoundsChanged() { Changed(ccnLayout); }
  virtual void FocusChanged() { Changed(ccnContent); }
  virtual void ProcessChanges(const TVYRCompoundControlChanges& AChanges);
  virtual void ResourceChanged() { FullRefresh(); }
  virtual bool GetFocused();
  virtual TVYRCompoundControlChanges GetFullRefreshChanges();
  virtual void SetTargetDPI(int32_t AValue);
  // False: no automatic size.
  virtual bool CalculateAutoSize(int32_t& AWidth, int32_t& AHeight) { return false; }
  virtual void Localize(const String& ASection) {}
  virtual bool WantSpecialKey(uint16_t AKey, TShiftState AShift) { return false; }
  virtual void ScrollHorizontally(TScrollCode ACode) {}
  virtual void ScrollVertically(TScrollCode ACode) {}

  TNotifyEvent OnCalculated;
  TNotifyEvent OnUpdateState;
  TVYRCompoundControlGetCursorEvent OnGetCursor;
  TVYRCompoundControlDropSourceStartEvent OnDropSourceStart;
  TVYRCompoundControlDropSourceDataEvent OnDropSourceData;
  TVYRCompoundControlDropSourceFinishEvent OnDropSourceFinish;

protected:
  // Forgets the pressed object when it is AObject, an object on its way out.
  void ReleasePressedObject(TObject* AObject)
  {
    if (FPressedObject == AObject)
      FPressedObject = nullptr;
  }
  // Forgets the pressed and hovered objects without a word to them: they may be gone already
  // (view items of a layout made anew, nodes freed all at once).
  void ForgetHotObjects()
  {
    FPressedObject = nullptr;
    FHoveredObject = nullptr;
    FHoveredSubPart = nullptr;
  }
  virtual TVYRCompoundControlDragAndDropController* CreateDragAndDropController();
  virtual TVYRCompoundControlHintController* CreateHintController();
  virtual TVYRHitTestInfo* CreateHitTest();
  virtual TVYRStyleScrollBox* CreateStyleScrollBox();
  virtual TVYRCompoundControlCustomViewInfo* CreateViewInfo() = 0;

  virtual void ProcessGesture(const TGestureEventInfo& AEventInfo, bool& AHandled) {}
  virtual void ProcessKeyDown(uint16_t& AKey, TShiftState AShift) {}
  virtual void ProcessKeyPress(Char& AKey) {}
  virtual void ProcessKeyUp(uint16_t& AKey, TShiftState AShift) {}
  virtual void ProcessContextPopup(bool& AHandled) {}
  virtual void ProcessMouseClick(TMouseButton AButton, TShiftState AShift);
  virtual void ProcessMouseDblClick(TMouseButton AButton, TShiftState AShift);
  virtual void ProcessMouseDown(TMouseButton AButton, TShiftState AShift);
  virtual void ProcessMouseLeave() {}
  virtual void ProcessMouseMove(TShiftState AShift, int32_t X, int32_t Y);
  virtual void ProcessMouseUp(TMouseButton AButton, TShiftState AShift);
  virtual void ProcessMouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift) {}
  // Forgets the hovered object: a drag has taken over the mouse.
  virtual void DoDragStarted() { SetHoveredObject(nullptr, nullptr); }
  // Fires OnDropSourceStart; the answer is its Handled.
  virtual bool DoDropSourceBegin(TVYRDropSourceActions& AAllowedActions, TVYRIniFile* AConfig);
  virtual void DoDropSourceFinish(bool ACancelled, TShiftState AShift);
  virtual void DoDropSourceGetData(TVYRDropSource* ADropSource, TObject* ASourceObject);
  virtual void DoGetCursor(TVYRHitTestInfo* AHitTest);
  virtual void DoHoveredObjectChanged() {}

private:
  // The current action for the length of one input dispatch, restored also on exceptions.
  class TActionScope;

  IVYRCompoundControlSubClassContainer* FContainer;
  bool FEnabledContent = true;
  TRect FBounds;
  TVYRCompoundControlChanges FPendingChanges;
  int32_t FLockCount = 0;
  int32_t FLongOperationCount = 0;
  TVYRControlActionType FCurrentAction = ccatNone;
  TActionScope* FActionScope = nullptr;
  TVYRCompoundControlCustomViewInfo* FViewInfo = nullptr;
  TVYRHitTestInfo* FHitTest = nullptr;
  TVYRCompoundControlDragAndDropController* FDragAndDropController = nullptr;
  TVYRCompoundControlHintController* FHintController = nullptr;
  TVYRStyleHint* FStyleHint = nullptr;
  TVYRStyleScrollBox* FStyleScrollBox = nullptr;
  TObject* FHoveredObject = nullptr;
  TObject* FHoveredSubPart = nullptr;
  TObject* FPressedObject = nullptr;
  bool FClickCancelled = false;
};
