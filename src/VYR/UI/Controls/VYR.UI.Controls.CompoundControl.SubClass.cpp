/*
 * Runs the inner life of a composite control on behalf of a host window: layout, painting, hit
 * testing, hover, press, click, scrolling and dragging. The engine gathers change flags while
 * locked, then processes them in one pass that recalculates the tree of view infos, refreshes the
 * hit test and asks the host to repaint. Mouse input first fills one shared hit-test record, which
 * the view infos, the drag controller and the hint controller then read. Scroll bars are view
 * infos of their own beside the content, and their thumb moves through the same drag objects as
 * other draggable items. The engine is locked from its constructor until its parts exist, and
 * those parts are released in a fixed order, the drag controller first and the view last.
 */
#include "VYR.UI.Controls.CompoundControl.SubClass.h"
#include "VYR.UI.DropTarget.h"

#include "VYR.Utils.Desktop.h"
#include "VYR.UI.Controls.Base.Mouse.h"

#include <algorithm>
#include <cstdlib>

VYR_IMPLEMENT_CLASS(TVYRHitTestInfo, TObject)
VYR_IMPLEMENT_CLASS(TVYRCompoundControlPersistent, TVYRUnknownObject)
VYR_IMPLEMENT_CLASS(TVYRCompoundControlCustomViewInfo, TVYRCompoundControlPersistent)
VYR_IMPLEMENT_CLASS(TVYRCompoundControlContainerViewInfo, TVYRCompoundControlCustomViewInfo)
VYR_IMPLEMENT_CLASS(TVYRCompoundControlBaseContentCell, TVYRUnknownObject)
VYR_IMPLEMENT_CLASS(TVYRCompoundControlBaseContentCellViewInfo, TVYRUnknownObject)
VYR_IMPLEMENT_CLASS(TVYRCompoundControlBaseCheckableContentCellViewInfo, TVYRCompoundControlBaseContentCellViewInfo)
VYR_IMPLEMENT_CLASS(TVYRCompoundControlDragObject, TVYRUnknownObject)
VYR_IMPLEMENT_CLASS(TVYRCompoundControlDragAndDropController, TVYRCompoundControlPersistent)
VYR_IMPLEMENT_CLASS(TVYRCompoundControlScrollContainerViewInfo, TVYRCompoundControlContainerViewInfo)
VYR_IMPLEMENT_CLASS(TVYRCompoundControlScrollBarViewInfo, TVYRCompoundControlContainerViewInfo)
VYR_IMPLEMENT_CLASS(TVYRCompoundControlScrollBarPartViewInfo, TVYRCompoundControlCustomViewInfo)
VYR_IMPLEMENT_CLASS(TVYRCompoundControlScrollBarButtonViewInfo, TVYRCompoundControlScrollBarPartViewInfo)
VYR_IMPLEMENT_CLASS(TVYRCompoundControlScrollBarThumbnailViewInfo, TVYRCompoundControlScrollBarPartViewInfo)
VYR_IMPLEMENT_CLASS(TVYRCompoundControlScrollBarThumbnailDragObject, TVYRCompoundControlDragObject)
VYR_IMPLEMENT_CLASS(TVYRCompoundControlHintController, TVYRHintController)
VYR_IMPLEMENT_CLASS(TVYRCompoundControlSubClass, TComponent)

namespace
{
// Lets callers pass a null object: the answer is then false, so hit objects and pressed objects
// need no separate test before their interfaces are queried.
template <class I>
bool ObjectSupports(TObject* AObject, TComPtr<I>& AIntf)
{
  return AObject && Supports(AObject, AIntf);
}

// One line of a compound control's content, at every DPI.
constexpr int32_t ScrollLineSize = 5;
// Layouts run again within one calculation for bars that came or went, at most this often; in
// the last one the bars shown stay shown, since content whose height follows its width can make
// them alternate.
constexpr int32_t MaxScrollRelayouts = 2;
// Pixels beyond a bar (any side, not scaled) within which a dragged thumb still follows.
constexpr int32_t ThumbDragZone = 120;
// Timer interval that a held scroll-bar button waits before its click starts to repeat. A press on
// the empty track takes its first step at once and switches straight to the shorter interval
// below.
constexpr uint32_t ScrollRepeatDelay = 400;
constexpr uint32_t ScrollRepeatInterval = 60;

// Whether the mouse can be over the host: its mouse tracking says so, it holds the capture, or
// the window under the cursor is the host's. A window that covers the host keeps the mouse from
// it. A host without that tracking is always asked.
bool MouseCanBeOverHost(IVYRCompoundControlSubClassContainer* AContainer)
{
  // The cast yields null for a host of another class. Such a host has no tracking to consult, so
  // it counts as possibly under the mouse and the real cursor position is used.
  auto* host = dynamic_cast<TVYRCustomControl*>(AContainer->GetControl());
  if (!host || host->MouseInControl() || AContainer->GetMouseCapture())
    return true;
  // The tracker learns of the mouse only when it moves: content that changes under a mouse at
  // rest is still under it.
  POINT p;
  // WindowFromPoint is compared with the host's own handle, so a child window or another window
  // lying over that point gives false. The handle is tested first, since a host without one has
  // nothing to compare.
  return host->HandleAllocated() && host->Showing() && GetCursorPos(&p) && WindowFromPoint(p) == host->Handle();
}

// R is taken by value and changed through the helper, so the caller's rectangle stays as it was.
// Thumb code uses this to turn the logical thumb into the larger picture rectangle, and Shrunk to
// go back.
TRect Grown(TRect R, const TRect& AOffsets)
{
  TVYRRectHelper(R).Inflate(AOffsets);
  return R;
}

TRect Shrunk(TRect R, const TRect& AOffsets)
{
  TVYRRectHelper(R).Content(AOffsets);
  return R;
}

// Finds the host interface on the owner and throws when the owner is null or does not offer it, so
// an engine cannot be constructed without a container.
IVYRCompoundControlSubClassContainer* ContainerOf(TComponent* AOwner)
{
  IVYRCompoundControlSubClassContainer* container = nullptr;
  if (!AOwner || !AOwner->GetInterface(IIDOf<IVYRCompoundControlSubClassContainer>(), reinterpret_cast<void**>(&container)) ||
      !container)
    throw Exception(L"IVYRCompoundControlSubClassContainer is not supported by specified owner");
  return container;
}

Char LowerChar(Char C)
{
  if (C < 0x80)
    return C >= L'A' && C <= L'Z' ? Char(C + (L'a' - L'A')) : C;
  // CharLowerW treats an argument whose high-order part is zero as a single character and returns
  // the lowered character in the same form, which is why a character travels here as a pointer.
  return static_cast<Char>(reinterpret_cast<uintptr_t>(CharLowerW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(C)))));
}

// True when AName lower-cased is AStored (which is lower case). Names are short ASCII words in
// practice, compared here without a call into the system.
bool SameName(const String& AStored, std::wstring_view AName)
{
  // Lengths are compared first, so the loop can index both strings without a bounds test.
  if (AStored.size() != AName.size())
    return false;
  for (size_t i = 0; i < AName.size(); ++i)
    if (AStored[i] != LowerChar(AName[i]))
      return false;
  return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRHitTestInfo

bool TVYRHitTestInfo::HitObjectFlags(int32_t AIndex) const
{
  return std::find(FFlags.begin(), FFlags.end(), AIndex) != FFlags.end();
}

// Removing the value before adding it keeps each flag in the list at most once, so clearing a flag
// that was set twice still clears it.
void TVYRHitTestInfo::SetHitObjectFlags(int32_t AIndex, bool AValue)
{
  FFlags.erase(std::remove(FFlags.begin(), FFlags.end(), AIndex), FFlags.end());
  if (AValue)
    FFlags.push_back(AIndex);
}

// The spelling used last for this slot is tried first, as a plain comparison. Only when it differs
// is the name compared without regard to case, so "ViewInfo" and "viewinfo" reach the same entry.
bool TVYRHitTestInfo::Matches(const TNamedObject& AEntry, std::wstring_view AName) const
{
  return std::wstring_view(AEntry.Given) == AName || SameName(AEntry.Name, AName);
}

TObject* TVYRHitTestInfo::HitObjectData(std::wstring_view AName) const
{
  // Only the first FDataCount slots belong to the current hit. Slots beyond them still hold names
  // and object pointers of an earlier hit and must not be searched.
  for (size_t i = 0; i < FDataCount; ++i)
    if (Matches(FData[i], AName))
      return FData[i].Object;
  return nullptr;
}

// Replaces the object of an existing name or takes the next slot. Name must stay the lower-case
// form of Given, since Matches accepts either. For example, after a Reset, storing "ViewInfo"
// again takes slot 0, finds the same Given there and writes only the object, with no string work.
void TVYRHitTestInfo::SetHitObjectData(std::wstring_view AName, TObject* AObject)
{
  for (size_t i = 0; i < FDataCount; ++i)
    if (Matches(FData[i], AName))
    {
      FData[i].Object = AObject;
      return;
    }
  if (FDataCount == FData.size())
    FData.push_back(TNamedObject{String(), String(), nullptr});
  TNamedObject& entry = FData[FDataCount++];
  entry.Object = AObject;
  // A slot keeps its name over a Reset: the same names come again with the next hit.
  if (std::wstring_view(entry.Given) == AName)
    return;
  // Reached when the slot was last used with another spelling or another name. If only the case
  // differs, the stored lower-case form is still right and just Given is replaced.
  if (!SameName(entry.Name, AName))
  {
    entry.Name.assign(AName);
    if (!entry.Name.empty())
      CharLowerBuffW(entry.Name.data(), static_cast<DWORD>(entry.Name.size()));
  }
  entry.Given.assign(AName);
}

// Asks the hit object first and then the object stored as "ViewInfo". Content cells report their
// data as the hit object, so the second query lets the cell's view info supply the drag. The
// caller owns the result; null means that nothing here can be dragged.
TVYRCompoundControlDragObject* TVYRHitTestInfo::CreateDragObject()
{
  TComPtr<IVYRDraggableObject> draggable;
  if (ObjectSupports(FHitObject, draggable) || ObjectSupports(HitObjectData(L"ViewInfo"), draggable))
    return draggable->CreateDragObject(this);
  return nullptr;
}

// Forgets the result of the last hit but keeps the hit point, which UpdateHitTest sets right
// after. The data slots are emptied by count alone, so that their names can be used again.
void TVYRHitTestInfo::Reset()
{
  FCursor = crDefault;
  FDataCount = 0;
  FFlags.clear();
  FHintStale = true;
  FHitObject = nullptr;
}

// ---------------------------------------------------------------------------------------------
// TVYRCompoundControlPersistent and the view infos

int32_t TVYRCompoundControlPersistent::GetCurrentDpi() const
{
  return FSubClass->CurrentDpi();
}

void TVYRCompoundControlCustomViewInfo::Calculate(const TRect& R, const TVYRCompoundControlChanges& AChanges)
{
  // The bounds are stored before DoCalculate runs, because the overrides lay out their children
  // from FBounds.
  FBounds = R;
  DoCalculate(AChanges);
}

// A point outside the bounds leaves the record untouched and gives false, so a container can go on
// to its next child. On true, DoCalculateHitTest has filled in the record.
bool TVYRCompoundControlCustomViewInfo::CalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  if (!FBounds.Contains(AHitTest->HitPoint()))
    return false;
  DoCalculateHitTest(AHitTest);
  return true;
}

void TVYRCompoundControlCustomViewInfo::DoCalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  AHitTest->SetHitObject(this);
}

void TVYRCompoundControlCustomViewInfo::Draw(TCanvas* ACanvas)
{
  if (vyRectVisible(ACanvas, FBounds))
    DoDraw(ACanvas);
}

// Draws the item at another place without recalculating it, by moving the window origin. An item
// whose bounds start at (30, 40), drawn to (0, 0), asks for a shift of (-30, -40). The saved
// device state is restored even if drawing throws. Drag previews and the frames of a fade are made
// this way.
void TVYRCompoundControlCustomViewInfo::DrawTo(TCanvas* ACanvas, int32_t X, int32_t Y)
{
  const int32_t saved = vySaveDC(ACanvas);
  TLeaveGuard restore([&] { vyRestoreDC(ACanvas, saved); });
  vyMoveWindowOrg(ACanvas->Handle(), X - FBounds.Left, Y - FBounds.Top);
  Draw(ACanvas);
}

void TVYRCompoundControlCustomViewInfo::Invalidate()
{
  SubClass()->InvalidateRect(FBounds);
}

TVYRCompoundControlContainerViewInfo::TVYRCompoundControlContainerViewInfo(TVYRCompoundControlSubClass* ASubClass)
    : TVYRCompoundControlCustomViewInfo(ASubClass), FChildren(New<TVYRObjectListOf<TVYRCompoundControlCustomViewInfo>>(true))
{
}

void TVYRCompoundControlContainerViewInfo::BeforeDestruction()
{
  FChildren->Clear();
  TVYRCompoundControlCustomViewInfo::BeforeDestruction();
}

TVYRCompoundControlContainerViewInfo::~TVYRCompoundControlContainerViewInfo()
{
  FreeAndNil(FChildren);
}

// Children are rebuilt only for a structural change, and before CalculateSubCells, so that the
// layout step works on the new children. For other changes the existing children are kept.
void TVYRCompoundControlContainerViewInfo::DoCalculate(const TVYRCompoundControlChanges& AChanges)
{
  if (AChanges.Contains(ccnStruct))
    RecreateSubCells();
  CalculateSubCells(AChanges);
}

// Only empties the list. A descendant calls this first and then adds its own children, as the
// scroll bar does.
void TVYRCompoundControlContainerViewInfo::RecreateSubCells()
{
  FChildren->Clear();
}

void TVYRCompoundControlContainerViewInfo::DoCalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  // The container enters itself first, and a child that is hit then overwrites that entry. A point
  // in a gap between the children therefore reports the container.
  TVYRCompoundControlCustomViewInfo::DoCalculateHitTest(AHitTest);
  // Walks from last to first, the reverse of the drawing order in DoDrawCells, so that of two
  // overlapping children the one painted on top is the one hit.
  for (int32_t i = FChildren->Count() - 1; i >= 0; --i)
    if (FChildren->Items(i)->CalculateHitTest(AHitTest))
      break;
}

void TVYRCompoundControlContainerViewInfo::DoDraw(TCanvas* ACanvas)
{
  HRGN saved = nullptr;
  // When clipping cannot be started there is nothing to draw and no region to restore, so the
  // method leaves before the guard exists.
  if (!vyStartClippedDraw(ACanvas->Handle(), FBounds, saved))
    return;
  TLeaveGuard restore([&] { vyRestoreClipRegion(ACanvas->Handle(), saved); });
  DoDrawCells(ACanvas);
}

void TVYRCompoundControlContainerViewInfo::DoDrawCells(TCanvas* ACanvas)
{
  for (int32_t i = 0, n = FChildren->Count(); i < n; ++i)
    FChildren->Items(i)->Draw(ACanvas);
}

// ---------------------------------------------------------------------------------------------
// Content cells

TRect TVYRCompoundControlBaseContentCell::GetClientBounds()
{
  // These are content coordinates, which do not change with scrolling. The width is asked from the
  // owner each time, so only the top and the height are kept in the cell.
  return TRect(0, FTop, FViewInfo->Owner()->GetContentWidth(), FTop + FHeight);
}

// Adds the owner's current origin to the content rectangle. A cell with top 100, height 20 and
// width 300 under an origin of (0, -30) lies at (0, 70, 300, 90). Nothing is cached, so a scroll
// needs no update of the cells.
TRect TVYRCompoundControlBaseContentCell::GetBounds()
{
  TRect r = GetClientBounds();
  const TPoint origin = FViewInfo->Owner()->GetViewItemsOrigin();
  return TRect(r.Left + origin.X, r.Top + origin.Y, r.Right + origin.X, r.Bottom + origin.Y);
}

bool TVYRCompoundControlBaseContentCell::CalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  return FViewInfo->CalculateHitTest(FData, GetBounds(), AHitTest);
}

void TVYRCompoundControlBaseContentCell::Draw(TCanvas* ACanvas)
{
  FViewInfo->Draw(ACanvas, FData, GetBounds());
}

// The view info is given this cell's data before it is measured, as it is before each draw and hit
// test. One view info can thus serve several cells in turn, and what it holds between calls
// belongs to the cell used last.
int32_t TVYRCompoundControlBaseContentCell::MeasureHeight()
{
  FViewInfo->Initialize(FData);
  return FViewInfo->MeasureHeight();
}

void TVYRCompoundControlBaseContentCellViewInfo::Calculate(int32_t AWidth, int32_t AHeight)
{
  FWidth = AWidth;
  FHeight = AHeight;
}

void TVYRCompoundControlBaseContentCellViewInfo::Initialize(TObject* AData)
{
  FData = AData;
}

// The height is stored before the data is taken over, so an initialization that depends on the
// height already finds the new one.
void TVYRCompoundControlBaseContentCellViewInfo::Initialize(TObject* AData, int32_t AHeight)
{
  FHeight = AHeight;
  Initialize(AData);
}

int32_t TVYRCompoundControlBaseContentCellViewInfo::MeasureHeight()
{
  return GetBounds().Height();
}

// Gives true without testing the point against R: the caller must already have chosen the cell
// under the mouse. The data object becomes the hit object, and the view info is kept under
// "ViewInfo", where CreateDragObject looks for it.
bool TVYRCompoundControlBaseContentCellViewInfo::CalculateHitTest(TObject* AData, const TRect& R, TVYRHitTestInfo* AHitTest)
{
  Initialize(AData, R.Height());
  AHitTest->SetHitObject(AData);
  AHitTest->SetHitObjectData(L"ViewInfo", this);
  const TPoint& p = AHitTest->HitPoint();
  // Parts of a cell are tested in the cell's own coordinates. With R starting at (10, 70), a hit
  // at (25, 78) is passed on as (15, 8), together with R's corner for code that needs to convert
  // back.
  DoGetHitTest(TPoint(p.X - R.Left, p.Y - R.Top), R.TopLeft(), AHitTest);
  return true;
}

// Reads the window origin once, lets DrawAt change it and puts it back even when drawing throws.
void TVYRCompoundControlBaseContentCellViewInfo::Draw(TCanvas* ACanvas, TObject* AData, const TRect& R)
{
  const HDC dc = ACanvas->Handle();
  POINT origin{};
  GetWindowOrgEx(dc, &origin);
  TLeaveGuard restore([&] { SetWindowOrgEx(dc, origin.x, origin.y, nullptr); });
  DrawAt(ACanvas, AData, R, TPoint(origin.x, origin.y));
}

// Leaves the device context with the shifted origin, so the caller has to restore it, as Draw
// does. AOrigin must be the origin before any shift, which lets a caller draw many cells from one
// saved value.
void TVYRCompoundControlBaseContentCellViewInfo::DrawAt(TCanvas* ACanvas, TObject* AData, const TRect& R, const TPoint& AOrigin)
{
  // Subtracting R's corner from the window origin makes the cell paint from (0, 0). With an origin
  // of 0 and R.Left of 40, the new origin is -40, so local x 0 appears at 40.
  SetWindowOrgEx(ACanvas->Handle(), AOrigin.X - R.Left, AOrigin.Y - R.Top, nullptr);
  Initialize(AData, R.Height());
  DoDraw(ACanvas);
  if (HasFocusRect())
    vyDrawFocusRect(ACanvas, GetFocusRect(), GetFocusRectColor());
}

// P is relative to the cell. The check box wins where both rectangles contain the point. A
// disabled check box is passed over, so the point may still hit the expand button or else counts
// as the cell itself.
void TVYRCompoundControlBaseCheckableContentCellViewInfo::DoGetHitTest(const TPoint& P, const TPoint&, TVYRHitTestInfo* AHitTest)
{
  if (FCheckBoxRect.Contains(P) && IsCheckBoxEnabled())
  {
    AHitTest->SetCursor(crHandPoint);
    AHitTest->SetHitObjectFlags(hofCheckBox, true);
    // The sub-part lets hover tell the check box from the rest of the same cell: SetHoveredObject
    // sends htaSwitchPart when only this value changes.
    AHitTest->SetHitObjectData(L"SubPart", CheckBoxSubPart());
  }
  else if (FExpandButtonVisible && FExpandButtonRect.Contains(P))
  {
    AHitTest->SetCursor(crHandPoint);
    AHitTest->SetHitObjectFlags(hofExpandButton, true);
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRCompoundControlDragObject

TVYRCompoundControlDragObject::~TVYRCompoundControlDragObject()
{
  FreeAndNil(FPreview);
}

int32_t TVYRCompoundControlDragObject::CurrentDpi() const
{
  return SubClass()->CurrentDpi();
}

TVYRHitTestInfo* TVYRCompoundControlDragObject::HitTest() const
{
  return FController->HitTest();
}

TPoint TVYRCompoundControlDragObject::MouseCapturePoint() const
{
  return FController->MouseCapturePoint();
}

TVYRCompoundControlSubClass* TVYRCompoundControlDragObject::SubClass() const
{
  return FController->SubClass();
}

// Turns a signed line count into mouse-wheel steps, positive meaning up. MouseWheel ends in
// UpdateHotTrack, which replays the mouse position, so a running drag also receives a move for the
// content that passed beneath it.
void TVYRCompoundControlDragObject::DoAutoScroll(int32_t ALines)
{
  const TVYRMouseWheelDirection direction = ALines >= 0 ? mwdUp : mwdDown;
  for (int32_t i = std::abs(ALines); i > 0; --i)
    SubClass()->MouseWheel(direction, TShiftState());
}

void TVYRCompoundControlDragObject::StartDropSource(const TVYRDropSourceActions& AActions, IVYRDropSourceOperation* AOperation,
    TObject* ASourceObject)
{
  FController->StartDropSource(AActions, AOperation, ASourceObject);
}

void TVYRCompoundControlDragObject::CreateAutoScrollTimer(uint32_t AInterval)
{
  FController->CreateAutoScrollTimer(AInterval);
}

// The timer's tag carries the signed step that AutoScrollTimerHandler passes to DoAutoScroll, and
// zero stops the timer. Without an earlier CreateAutoScrollTimer the call does nothing.
void TVYRCompoundControlDragObject::UpdateAutoScrollDirection(int32_t ADelta)
{
  if (TVYRTimer* timer = FController->AutoScrollTimer())
  {
    timer->SetTag(ADelta);
    timer->SetEnabled(ADelta != 0);
  }
}

void TVYRCompoundControlDragObject::UpdateAutoScrollDirection(const TPoint& P, const TRect& R)
{
  // Points on the edges count as inside. With R from 0 to 200, a Y of -1 gives 1 and scrolls up,
  // 201 gives -1 and scrolls down, and 200 gives 0.
  UpdateAutoScrollDirection(P.Y < R.Top ? 1 : P.Y > R.Bottom ? -1 : 0);
}

void TVYRCompoundControlDragObject::UpdateCursor(TCursor ACursor)
{
  FController->UpdateCursor(ACursor);
}

void TVYRCompoundControlDragObject::UpdateDropTarget(TVYRDropTarget* ATarget)
{
  FController->UpdateDropTarget(ATarget);
}

// Paints the item over the hint background into a bitmap of the item's size, replacing an earlier
// preview. It has to be called by the time DragStart returns, because the controller looks for a
// preview only then.
void TVYRCompoundControlDragObject::InitializePreview(TVYRCompoundControlCustomViewInfo* AViewInfo)
{
  FreeAndNil(FPreview);
  const TRect& bounds = AViewInfo->Bounds();
  FPreview = New<TVYRBitmap>(bounds.Width(), bounds.Height());
  SubClass()->StyleHint()->Draw(FPreview->Canvas(), FPreview->GetClientRect());
  AViewInfo->DrawTo(FPreview->Canvas(), 0, 0);
}

// ---------------------------------------------------------------------------------------------
// TVYRCompoundControlDragAndDropController

TVYRCompoundControlDragAndDropController::TVYRCompoundControlDragAndDropController(TVYRCompoundControlSubClass* ASubClass)
    : TVYRCompoundControlPersistent(ASubClass), FDropSourceConfig(New<TVYRIniFile>())
{
}

void TVYRCompoundControlDragAndDropController::BeforeDestruction()
{
  // The running drag is ended first, while the timer, the drop target and the configuration it may
  // use still exist.
  Cancel();
  FreeAndNil(FAutoScrollTimer);
  FreeAndNil(FDropTarget);
  FreeAndNil(FDropSourceConfig);
  TVYRCompoundControlPersistent::BeforeDestruction();
}

TVYRHitTestInfo* TVYRCompoundControlDragAndDropController::HitTest() const
{
  return SubClass()->HitTest();
}

void TVYRCompoundControlDragAndDropController::CreateAutoScrollTimer(uint32_t AInterval)
{
  // An existing timer is kept together with its interval, so a second call with another value
  // changes nothing until Finish has freed the timer. An interval of 0 becomes 300, and the timer
  // starts disabled until a direction is set.
  if (!FAutoScrollTimer)
    FAutoScrollTimer = New<TVYRTimer>([this](TObject*) { AutoScrollTimerHandler(); }, AInterval ? AInterval : 300, false, false);
}

void TVYRCompoundControlDragAndDropController::AutoScrollTimerHandler()
{
  if (FDragObject && FAutoScrollTimer && FAutoScrollTimer->Tag() != 0)
    FDragObject->DoAutoScroll(static_cast<int32_t>(FAutoScrollTimer->Tag()));
}

// The engine's start handler can claim the drag by reporting it as handled, and that refuses the
// drop source here. It may also change the allowed actions, which come back through the reference.
bool TVYRCompoundControlDragAndDropController::CanStartDropSource(TVYRDropSourceActions& AActions, TObject*)
{
  return !SubClass()->DoDropSourceBegin(AActions, FDropSourceConfig);
}

// Hands the drag over to a system drop source. AActions is a copy that the start handler may
// narrow; if it refuses or leaves the set empty, nothing has been changed except the cleared
// configuration, and the internal drag goes on.
void TVYRCompoundControlDragAndDropController::StartDropSource(TVYRDropSourceActions AActions,
    IVYRDropSourceOperation* AOperation, TObject* ASourceObject)
{
  FDropSourceConfig->Clear();
  if (!CanStartDropSource(AActions, ASourceObject) || AActions.IsEmpty())
    return;
  FDropSourceObject = ASourceObject;
  FDropSourceOperation = AOperation;
  TVYRDropSource* dropSource = TVYRDropSource::Create(this, SubClass()->Container()->GetControl());
  {
    // Until the drag runs, a failure leaves the internal drag as it was.
    TFailureGuard undo([&] {
      // Both references are cleared before the source is freed, so a failure while the data is
      // gathered does not leave the controller looking as if a drop-source operation were running.
      FDropSourceOperation = nullptr;
      FDropSourceObject = nullptr;
      dropSource->Free();
    });
    dropSource->SetAllowedActions(AActions);
    if (!FDropSourceConfig->IsEmpty())
      dropSource->DataProviders()->Add(New<TVYRDragDropDataProviderConfig>(FDropSourceConfig));
    SubClass()->DoDropSourceGetData(dropSource, ASourceObject);
    undo.Dismiss();
  }
  // FDropSource is set before the run starts because DropSourceEnd clears it. Set afterwards, it
  // would point to a freed object when the whole drag has already ended inside the call.
  FDropSource = dropSource;
  // The drop source frees itself when the drag is over (under Wine before this returns).
  dropSource->ExecuteInThread();
}

void TVYRCompoundControlDragAndDropController::DropSourceBegin()
{
  // The mouse has moved on since the drag began, so the hit test is put back to the last point of
  // the internal drag before the operation reads it.
  SubClass()->UpdateHitTest(FLastPoint);
  if (FDropSourceOperation)
    FDropSourceOperation->DropSourceBegin();
}

void TVYRCompoundControlDragAndDropController::DropSourceDrop(bool& AAllowDrop)
{
  if (FDropSourceOperation)
    FDropSourceOperation->DropSourceDrop(AAllowDrop);
}

void TVYRCompoundControlDragAndDropController::DropSourceEnd(const TVYRDropSourceActions& AActions, const TShiftState& AShift)
{
  // The local counted reference keeps the operation alive through its own DropSourceEnd, although
  // the guard clears the member on the way out.
  const TComPtr<IVYRDropSourceOperation> operation = FDropSourceOperation;
  {
    // The references go whatever the starter does with the end.
    TLeaveGuard clear([&] {
      FDropSourceOperation = nullptr;
      FDropSourceObject = nullptr;
      FDropSource = nullptr;
    });
    if (operation)
      operation->DropSourceEnd(AActions, AShift);
  }
  // Under Wine the whole drag ran inside a call of the drag object, which the end would free
  // under its own feet: the end then waits until that call has returned.
  if (FDragObjectCalls > 0)
  {
    // The outcome is stored as plain values, to be used by CallDragObject once the outermost call
    // into the drag object has returned. An empty action set means that the drag was cancelled.
    FEndPending = true;
    FPendingCancelled = AActions.IsEmpty();
    FPendingShift = AShift;
    return;
  }
  Finish(AActions.IsEmpty());
  SubClass()->DoDropSourceFinish(AActions.IsEmpty(), AShift);
}

template <class F>
void TVYRCompoundControlDragAndDropController::CallDragObject(F&& ACall)
{
  // Counts the calls running inside the drag object. As long as the count is above zero,
  // DropSourceEnd only notes the end, because Finish would free the object whose method is still
  // on the stack.
  ++FDragObjectCalls;
  {
    TLeaveGuard leave([this] { --FDragObjectCalls; });
    ACall();
  }
  // Only the outermost call carries out a waiting end. The flag is cleared first, so the handlers
  // called from here cannot make the same end run twice. Callers must expect FDragObject to be
  // gone after this.
  if (FDragObjectCalls == 0 && FEndPending)
  {
    FEndPending = false;
    Finish(FPendingCancelled);
    SubClass()->DoDropSourceFinish(FPendingCancelled, FPendingShift);
  }
}

// Does nothing without an active drag. A drop source is told to cancel and its end is then run
// with an empty action set, which the code reads as cancelled; an internal drag goes straight to
// Finish.
void TVYRCompoundControlDragAndDropController::Cancel()
{
  if (!FIsActive)
    return;
  if (FDropSource)
    FDropSource->Cancel();
  if (IsDropSourceOperation())
    DropSourceEnd(TVYRDropSourceActions(), TShiftState());
  else
    Finish(true);
}

void TVYRCompoundControlDragAndDropController::CMCancelMode(TMessage&)
{
  // Only an internal drag ends when the mode is cancelled. A drop-source operation goes on and
  // reports its own end through DropSourceEnd.
  if (!IsDropSourceOperation())
    Cancel();
}

void TVYRCompoundControlDragAndDropController::Draw(TCanvas* ACanvas)
{
  if (FDragObject)
    FDragObject->Draw(ACanvas);
}

// Records where the press happened and allows one attempt to start a drag. FStartTried stays set
// after a failed attempt, so the same press does not ask again on every move.
void TVYRCompoundControlDragAndDropController::MouseDown(TShiftState, int32_t X, int32_t Y)
{
  FStartTried = false;
  FLastPoint = TPoint(X, Y);
  FMouseCapturePoint = TPoint(X, Y);
}

void TVYRCompoundControlDragAndDropController::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCompoundControlSubClass* subClass = SubClass();
  // The set product keeps only the mouse buttons, so Ctrl or Shift may be held, but left together
  // with right is refused. The capture shows that the press began here, and the distance from the
  // press must pass the drag threshold at the current DPI.
  if (!FIsActive && !FStartTried && AShift * TShiftState{ssLeft, ssRight, ssMiddle} == TShiftState{ssLeft} &&
      subClass->MouseCapture() &&
      vyCanStartDragging(X - FMouseCapturePoint.X, Y - FMouseCapturePoint.Y, subClass->CurrentDpi()))
  {
    FStartTried = true;
    // The drag starts from what was under the mouse when the button went down.
    subClass->UpdateHitTest(FLastPoint);
    // The item pressed must still be the one found at the press point. Content that was rebuilt or
    // moved in between would otherwise start a drag of something the user did not pick.
    if (subClass->PressedObject() == HitTest()->HitObject() && DragStart())
    {
      FIsActive = true;
      subClass->DoDragStarted();
      // The start point goes through the same transformation as every later point, so the
      // differences below are taken in one coordinate system.
      FLastPoint = FDragObject->TransformPoint(FLastPoint);
      UpdateCursor(HitTest()->Cursor());
    }
    else
      Cancel();
  }
  // Tested separately rather than as an else branch: the move that starts the drag also delivers
  // the first DragMove, so the distance covered up to the threshold is not lost.
  if (FIsActive && !IsDropSourceOperation() && FDragObject)
  {
    const TPoint p = FDragObject->TransformPoint(TPoint(X, Y));
    int32_t deltaX = p.X - FLastPoint.X, deltaY = p.Y - FLastPoint.Y;
    // The drag object may reduce both deltas. If the mouse goes from 50 to 80 but the object can
    // take only 10 of the 30, the last point becomes 60, and the object moves back only once the
    // mouse is left of 60.
    CallDragObject([&] { FDragObject->DragMove(p, deltaX, deltaY); });
    // The deltas as the drag object took them: a clamped object does not drift from the mouse.
    FLastPoint = TPoint(FLastPoint.X + deltaX, FLastPoint.Y + deltaY);
    // Checked after the call, since a drag that ended inside it has already taken the preview
    // down.
    if (FDragImageList)
    {
      const TPoint cursor = MouseCursorPos();
      FDragImageList->DragMove(cursor.X, cursor.Y);
    }
  }
}

void TVYRCompoundControlDragAndDropController::MouseUp(TShiftState, int32_t, int32_t)
{
  // The end of a drop source arrives through DropSourceEnd, so releasing the button here ends
  // internal drags only.
  if (!IsDropSourceOperation())
    Finish(false);
}

// Gets a drag object for the current hit and asks it to start. On true the controller owns
// FDragObject; on false, or when the start throws, the object has been freed and the member is
// null again.
bool TVYRCompoundControlDragAndDropController::DragStart()
{
  FDragObject = HitTest()->CreateDragObject();
  if (!FDragObject)
    return false;
  // The drag object reaches the hit test, the engine and the timer through its controller, so this
  // has to be set before its DragStart runs.
  FDragObject->FController = this;
  bool result = false;
  {
    TFailureGuard dropObject([&] { FreeAndNil(FDragObject); });
    CallDragObject([&] { result = FDragObject->DragStart(); });
    dropObject.Dismiss();
  }
  if (!result)
  {
    FreeAndNil(FDragObject);
    return false;
  }
  // A preview made during DragStart becomes a drag image that follows the cursor in desktop
  // coordinates. Without one there is no image list, and the cursor is shown through the host.
  if (TVYRBitmap* preview = FDragObject->Preview())
  {
    FDragImageList = New<TDragImageList>(nullptr);
    FDragImageList->SetDragCursor(HitTest()->Cursor());
    FDragImageList->SetSize(preview->Width(), preview->Height());
    FDragImageList->Add(preview);
    const TPoint cursor = MouseCursorPos();
    FDragImageList->BeginDrag(GetDesktopWindow(), cursor.X, cursor.Y);
    FDragImageList->ShowDragImage();
  }
  return true;
}

void TVYRCompoundControlDragAndDropController::Finish(bool ACancelled)
{
  if (!FIsActive)
    return;
  // Cleared first so that a Cancel or Finish reached from the handlers below finds no active drag
  // and returns.
  FIsActive = false;
  FreeAndNil(FAutoScrollTimer);
  // The drag object, the cursor and the preview are taken back however the end goes.
  TLeaveGuard release([&] {
    FreeAndNil(FDragObject);
    UpdateCursor(crDefault);
  });
  // Guards run in reverse order of declaration, so the preview ends before the other guard resets
  // the cursor. FDragImageList is null by then, which makes UpdateCursor address the host instead
  // of the drag image.
  TLeaveGuard endPreview([&] {
    if (FDragImageList)
    {
      TFreeGuard<TDragImageList> list(FDragImageList);
      FDragImageList = nullptr;
      list->EndDrag();
    }
  });
  if (FDragObject)
    FDragObject->DragFinished(ACancelled);
}

// Takes ownership of the target and frees the one it replaces; null asks for the default target.
// Passing the current target again changes nothing, which keeps it from being freed while in use.
void TVYRCompoundControlDragAndDropController::UpdateDropTarget(TVYRDropTarget* ATarget)
{
  if (!ATarget)
    ATarget = CreateDefaultDropTarget();
  if (ATarget == FDropTarget)
    return;
  TVYRDropTarget* old = FDropTarget;
  // The member points to the new target before the old one is destroyed, so code that runs during
  // the destruction does not find the old pointer.
  FDropTarget = ATarget;
  FreeAndNil(old);
}

void TVYRCompoundControlDragAndDropController::UpdateCursor(TCursor ACursor)
{
  if (ACursor != FCursor)
    FCursor = ACursor;
  // While a preview is shown the image list draws the cursor, so the shape goes there. Otherwise
  // the host is asked to refresh, and GetCursor returns this controller's cursor while the drag is
  // active.
  if (FDragImageList)
    FDragImageList->SetDragCursor(FCursor);
  else
    SubClass()->UpdateCursor();
}

// ---------------------------------------------------------------------------------------------
// TVYRCompoundControlScrollContainerViewInfo

TVYRCompoundControlScrollContainerViewInfo::TVYRCompoundControlScrollContainerViewInfo(TVYRCompoundControlSubClass* ASubClass)
    : TVYRCompoundControlContainerViewInfo(ASubClass)
{
}

void TVYRCompoundControlScrollContainerViewInfo::AfterConstruction()
{
  TVYRCompoundControlContainerViewInfo::AfterConstruction();
  // The factory is virtual: a descendant's bars are made once its constructor has run.
  FScrollBarHorz = CreateScrollBar(sbHorizontal);
  FScrollBarHorz->OnScroll = [this](TObject*, int32_t APosition) { SetViewportX(APosition); };
  FScrollBarVert = CreateScrollBar(sbVertical);
  FScrollBarVert->OnScroll = [this](TObject*, int32_t APosition) { SetViewportY(APosition); };
}

void TVYRCompoundControlScrollContainerViewInfo::BeforeDestruction()
{
  // The bars are owned directly by this view info and are not in its child list, so clearing the
  // children does not free them.
  FreeAndNil(FScrollBarHorz);
  FreeAndNil(FScrollBarVert);
  TVYRCompoundControlContainerViewInfo::BeforeDestruction();
}

TVYRCompoundControlScrollBarViewInfo* TVYRCompoundControlScrollContainerViewInfo::CreateScrollBar(TScrollBarKind AKind)
{
  return New<TVYRCompoundControlScrollBarViewInfo>(SubClass(), AKind);
}

void TVYRCompoundControlScrollContainerViewInfo::Calculate(const TRect& R, const TVYRCompoundControlChanges& AChanges)
{
  // The inherited step runs first: it places the bars and sets FClientBounds, which
  // CalculateContentLayout and then UpdateScrollBars depend on. A change of ccnViewport alone
  // updates the bars and leaves the content layout as it is.
  TVYRCompoundControlContainerViewInfo::Calculate(R, AChanges);
  const bool layout = AChanges.Contains(ccnLayout) || AChanges.Contains(ccnStruct);
  if (layout)
    CalculateContentLayout();
  if (layout || AChanges.Contains(ccnViewport))
    UpdateScrollBars();
}

void TVYRCompoundControlScrollContainerViewInfo::CalculateSubCells(const TVYRCompoundControlChanges& AChanges)
{
  TVYRCompoundControlContainerViewInfo::CalculateSubCells(AChanges);
  FClientBounds = FBounds;
  const int32_t horzSize = FScrollBarHorz->MeasureSize();
  const int32_t vertSize = FScrollBarVert->MeasureSize();
  // A hidden bar measures 0 and so gets an empty strip. With bounds (0, 0, 200, 100) and both bars
  // 17 wide, the horizontal bar is (0, 83, 183, 100), the vertical one (183, 0, 200, 83), and the
  // client area ends as (0, 0, 183, 83).
  const TRect horz(FClientBounds.Left, FClientBounds.Bottom - horzSize, FClientBounds.Right - vertSize, FClientBounds.Bottom);
  FScrollBarHorz->Calculate(horz, TVYRCompoundControlChanges{ccnLayout});
  const TRect vert(FClientBounds.Right - vertSize, FClientBounds.Top, FClientBounds.Right, FClientBounds.Bottom - horzSize);
  FScrollBarVert->Calculate(vert, TVYRCompoundControlChanges{ccnLayout});
  // The corner between the two bars, (183, 83, 200, 100) in that example. If either bar is hidden,
  // its width or height is 0 and DoDraw leaves it out.
  FSizeGripArea = TRect(vert.Left, horz.Top, vert.Right, horz.Bottom);
  FClientBounds.Bottom -= FScrollBarHorz->Bounds().Height();
  FClientBounds.Right -= FScrollBarVert->Bounds().Width();
}

// Gives both bars their new ranges, brings the viewport back into range and lays everything out
// again if a bar appeared or vanished, since that changes the client area.
void TVYRCompoundControlScrollContainerViewInfo::UpdateScrollBars()
{
  const int32_t visibleBefore = GetVisibleScrollBars();
  // The content is laid out for the new client area however the update ends.
  TLeaveGuard relayout([&] {
    // FRelayouts is the nesting depth of these repeated layouts. The first pass runs at 0 and may
    // trigger a second at 1 and a third at 2. That last pass asks the bars to stay visible and
    // does not repeat itself.
    if (GetVisibleScrollBars() == visibleBefore || FRelayouts >= MaxScrollRelayouts)
      return;
    ++FRelayouts;
    TLeaveGuard done([&] { --FRelayouts; });
    Calculate(FBounds, TVYRCompoundControlChanges{ccnLayout});
  });
  CalculateScrollBar(FScrollBarHorz);
  CalculateScrollBar(FScrollBarVert);
  // Setting the old value again clamps it to the new content size. With a client width of 100 and
  // a viewport of 400, content that shrinks to 300 brings the viewport back to 200.
  SetViewportX(FViewportX);
  SetViewportY(FViewportY);
}

// When GetScrollInfo says that there is nothing to scroll, the bar receives a reset range instead
// of the half-filled one, and the keep flag tells it whether it may hide.
void TVYRCompoundControlScrollContainerViewInfo::CalculateScrollBar(TVYRCompoundControlScrollBarViewInfo* AScrollBar)
{
  TVYRScrollInfo info;
  if (!GetScrollInfo(AScrollBar->Kind(), info))
    info.Reset();
  AScrollBar->SetParams(info, FRelayouts >= MaxScrollRelayouts);
}

bool TVYRCompoundControlScrollContainerViewInfo::GetScrollInfo(TScrollBarKind AKind, TVYRScrollInfo& AInfo)
{
  AInfo.Reset();
  AInfo.LineSize = ScrollLineSize;
  if (AKind == sbHorizontal)
  {
    AInfo.Page = FClientBounds.Width();
    // Max is the last content pixel, not the size. Content 250 wide in a client area of 100 gives
    // a page of 100 and a Max of 249.
    AInfo.Max = FContentSize.cx - 1;
    AInfo.Position = FViewportX;
  }
  else
  {
    AInfo.Page = FClientBounds.Height();
    AInfo.Max = FContentSize.cy - 1;
    AInfo.Position = FViewportY;
  }
  // Content that fits exactly needs no bar: size 100 with page 100 gives a Max of 99, which is
  // below the page. An override may return false to suppress scrolling along an axis.
  return AInfo.Max >= AInfo.Page && AInfo.Max > AInfo.Min;
}

// The bars are asked before the content, and the first one that is hit ends the search, so a point
// on a bar does not reach an item that extends beneath it.
bool TVYRCompoundControlScrollContainerViewInfo::CalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  return FScrollBarHorz->CalculateHitTest(AHitTest) || FScrollBarVert->CalculateHitTest(AHitTest) ||
         TVYRCompoundControlContainerViewInfo::CalculateHitTest(AHitTest);
}

void TVYRCompoundControlScrollContainerViewInfo::DoDraw(TCanvas* ACanvas)
{
  TVYRCompoundControlContainerViewInfo::DoDraw(ACanvas);
  if (FSizeGripArea.Width() > 0 && FSizeGripArea.Height() > 0)
    SubClass()->StyleScrollBox()->DrawSizeGripArea(ACanvas, FSizeGripArea);
  FScrollBarHorz->Draw(ACanvas);
  FScrollBarVert->Draw(ACanvas);
}

void TVYRCompoundControlScrollContainerViewInfo::SetViewport(const TPoint& P)
{
  SetViewportX(P.X);
  SetViewportY(P.Y);
}

void TVYRCompoundControlScrollContainerViewInfo::SetViewportX(int32_t AValue)
{
  // The inner min may give a negative limit when the content is smaller than the client area, for
  // example 80 - 100 = -20. The outer max then turns it into 0, so the order of the two matters.
  AValue = std::max(0, std::min(AValue, FContentSize.cx - FClientBounds.Width()));
  if (AValue == FViewportX)
    return;
  const int32_t old = FViewportX;
  FViewportX = AValue;
  // The delta is how far the content moves on screen, the opposite of the viewport's direction:
  // scrolling from 0 to 5 passes -5.
  ContentScrolled(old - AValue, 0);
}

void TVYRCompoundControlScrollContainerViewInfo::SetViewportY(int32_t AValue)
{
  AValue = std::max(0, std::min(AValue, FContentSize.cy - FClientBounds.Height()));
  if (AValue == FViewportY)
    return;
  const int32_t old = FViewportY;
  FViewportY = AValue;
  ContentScrolled(0, old - AValue);
}

// The base version ignores the deltas and reports a viewport change. If the engine is locked, the
// change waits for the unlock and Update does nothing; otherwise the new position is laid out and
// painted before the call returns.
void TVYRCompoundControlScrollContainerViewInfo::ContentScrolled(int32_t, int32_t)
{
  SubClass()->Changed(ccnViewport);
  SubClass()->Update();
}

// Only computes the wanted position, which may lie outside the range; SetViewportX and
// SetViewportY clamp it. At position 3 with a line of 5, a line up gives -2 and ends at 0.
int32_t TVYRCompoundControlScrollContainerViewInfo::ScrollViewport(TScrollBarKind AKind, TScrollCode ACode)
{
  // These codes report a thumb or end a scroll; they carry no movement of their own here.
  if (ACode == scPosition || ACode == scTrack || ACode == scEndScroll)
    return AKind == sbHorizontal ? FViewportX : FViewportY;
  TVYRScrollInfo info;
  if (!GetScrollInfo(AKind, info))
    return 0;
  switch (ACode)
  {
  case scLineUp:
    return info.Position - info.LineSize;
  case scLineDown:
    return info.Position + info.LineSize;
  case scPageUp:
    return info.Position - info.Page;
  case scPageDown:
    return info.Position + info.Page;
  case scTop:
    return info.Min;
  // Max is the last content pixel and lies beyond the furthest viewport position, so the clamp in
  // the setter decides where the end really is.
  case scBottom:
    return info.Max;
  default:
    return info.Position;
  }
}

void TVYRCompoundControlScrollContainerViewInfo::ScrollHorizontally(TScrollCode ACode)
{
  SetViewportX(ScrollViewport(sbHorizontal, ACode));
}

void TVYRCompoundControlScrollContainerViewInfo::ScrollVertically(TScrollCode ACode)
{
  SetViewportY(ScrollViewport(sbVertical, ACode));
}

// One wheel step becomes as many line scrolls as the wheel settings give, sideways while Shift is
// held. Inside the engine's MouseWheel all of them fall under one lock and are laid out once.
void TVYRCompoundControlScrollContainerViewInfo::ScrollByMouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift)
{
  const TScrollCode code = ADirection == mwdDown ? scLineDown : scLineUp;
  for (int32_t lines = TVYRMouseWheel::GetScrollLines(AShift); lines > 0; --lines)
    if (AShift.Contains(ssShift))
      ScrollHorizontally(code);
    else
      ScrollVertically(code);
}

int32_t TVYRCompoundControlScrollContainerViewInfo::GetVisibleScrollBars() const
{
  // Returns a bit mask, 1 for the horizontal bar and 2 for the vertical, so that a single
  // comparison shows whether either of them changed. The null tests cover the time when the bars
  // do not exist.
  return (FScrollBarHorz && FScrollBarHorz->Visible() ? 1 : 0) | (FScrollBarVert && FScrollBarVert->Visible() ? 2 : 0);
}

// ---------------------------------------------------------------------------------------------
// TVYRCompoundControlScrollBarViewInfo

TVYRCompoundControlScrollBarViewInfo::TVYRCompoundControlScrollBarViewInfo(TVYRCompoundControlSubClass* ASubClass,
    TScrollBarKind AKind)
    : TVYRCompoundControlContainerViewInfo(ASubClass), FKind(AKind)
{
}

void TVYRCompoundControlScrollBarViewInfo::BeforeDestruction()
{
  FreeAndNil(FRepeatTimer);
  TVYRCompoundControlContainerViewInfo::BeforeDestruction();
}

TVYRHitTestInfo* TVYRCompoundControlScrollBarViewInfo::HitTest() const
{
  return SubClass()->HitTest();
}

TVYRStyleScrollBox* TVYRCompoundControlScrollBarViewInfo::Style() const
{
  return SubClass()->StyleScrollBox();
}

TVYRCompoundControlScrollBarThumbnailViewInfo* TVYRCompoundControlScrollBarViewInfo::ThumbnailViewInfo() const
{
  // Relies on the order in RecreateSubCells, where the thumb is the third and last child. Until
  // the children have been made the result is null, and callers have to allow for that.
  return ChildCount() == 3 ? static_cast<TVYRCompoundControlScrollBarThumbnailViewInfo*>(Children(2)) : nullptr;
}

bool TVYRCompoundControlScrollBarViewInfo::IsThumbResizable()
{
  return Style()->IsThumbResizable(FKind);
}

// The order of the children is a contract: DoCalculate places index 0 as the down button, 1 as the
// up button and 2 as the thumb.
void TVYRCompoundControlScrollBarViewInfo::RecreateSubCells()
{
  TVYRCompoundControlContainerViewInfo::RecreateSubCells();
  TVYRCompoundControlScrollBarButtonViewInfo* button;
  AddCell(New<TVYRCompoundControlScrollBarButtonViewInfo>(this, sbpLineDown), button);
  AddCell(New<TVYRCompoundControlScrollBarButtonViewInfo>(this, sbpLineUp), button);
  // Last: drawn on top and hit first.
  TVYRCompoundControlScrollBarThumbnailViewInfo* thumb;
  AddCell(New<TVYRCompoundControlScrollBarThumbnailViewInfo>(this, sbpThumbnail), thumb);
}

// Takes over the range, decides whether the bar is shown and places the thumb within the current
// bounds. AKeepVisible keeps a bar that was shown from hiding but does not bring back a hidden
// one.
void TVYRCompoundControlScrollBarViewInfo::SetParams(const TVYRScrollInfo& AInfo, bool AKeepVisible)
{
  const bool wasVisible = FVisible;
  FScrollInfo = AInfo;
  if (!IsThumbResizable())
  {
    // The thumb keeps its nominal length: the page moves into the range.
    FScrollInfo.Max -= FScrollInfo.Page;
    // With a Max of 249 and a page of 100 the bar now holds a Max of 149 and a page of 0. The
    // bar's own scroll info can therefore differ from what the container's GetScrollInfo returned.
    FScrollInfo.Page = 0;
  }
  FVisible = FScrollInfo.Page + 1 < FScrollInfo.Range() || (AKeepVisible && wasVisible);
  Calculate(FBounds, TVYRCompoundControlChanges{ccnLayout});
}

// Zero for a hidden bar is what makes the container give its strip back to the content.
int32_t TVYRCompoundControlScrollBarViewInfo::MeasureSize()
{
  return FVisible ? Style()->GetScrollBarSize(FKind) : 0;
}

void TVYRCompoundControlScrollBarViewInfo::DoCalculate(const TVYRCompoundControlChanges& AChanges)
{
  TVYRCompoundControlContainerViewInfo::DoCalculate(AChanges);
  // The container passes the bar only ccnLayout, never ccnStruct, so the buttons and the thumb are
  // created here on the first calculation.
  if (ChildCount() == 0)
    RecreateSubCells();
  if (!FVisible || !(AChanges.Contains(ccnLayout) || AChanges.Contains(ccnStruct)) || ChildCount() != 3)
    return;
  // The textures answer at the style's DPI already.
  TVYRStyleScrollBox* style = Style();
  TVYRResourceTexture* thumbTexture = style->GetTextureThumb(FKind);
  const TRect offsets = thumbTexture->ContentOffsets();
  // Only the offsets along the bar are kept and those across it are zeroed, so the thumb picture
  // can overhang the track lengthwise but always keeps the bar's full width.
  FThumbContentOffsets = IsVertical() ? TRect(0, offsets.Top, 0, offsets.Bottom) : TRect(offsets.Left, 0, offsets.Right, 0);

  TRect r = FBounds;
  // The down button is placed first and the up button gets what is left. For a vertical bar from 0
  // to 100 with buttons of 17, down is 83 to 100, up is 0 to 17 and the track is 17 to 83. If the
  // bar is only 20 long, up shrinks to 0 to 3 and the track is empty.
  const int32_t button = style->GetButtonUpSize(FKind);
  TRect down = r, up = r;
  if (IsVertical())
  {
    down.Top = std::max(r.Top, r.Bottom - button);
    r.Bottom = down.Top;
    up.Top = r.Top;
    up.Bottom = std::min(r.Bottom, r.Top + button);
    r.Top = up.Bottom;
  }
  else
  {
    down.Left = std::max(r.Left, r.Right - button);
    r.Right = down.Left;
    up.Left = r.Left;
    up.Right = std::min(r.Right, r.Left + button);
    r.Left = up.Right;
  }
  Children(0)->Calculate(down, TVYRCompoundControlChanges{ccnLayout});
  Children(1)->Calculate(up, TVYRCompoundControlChanges{ccnLayout});

  const int32_t track = AxisEnd(r) - AxisStart(r);
  const int32_t range = FScrollInfo.Range();
  // The page scaled to the track: page 100 of a range of 250 on a track of 66 gives 26, since
  // MulDiv rounds to the nearest. At least 1, so that a page step always moves.
  FPageLength = range > 0 ? std::max(1, MulDiv(FScrollInfo.Page, track, range)) : std::max(1, track);
  const int32_t frame = IsVertical() ? thumbTexture->FrameHeight() : thumbTexture->FrameWidth();
  // The texture's frame length less its overhang is the shortest thumb the picture allows. This
  // limit is itself cut to the track, so that a very short bar still gets a thumb that fits.
  const int32_t minimumThumb = frame - (AxisStart(FThumbContentOffsets) + AxisEnd(FThumbContentOffsets));
  // Never longer than the track (a bar kept shown may have a page as large as its range).
  const int32_t thumbLength = std::min(track, std::max(FPageLength, std::min(minimumThumb, track)));

  // The stored track is the range of positions for the start of the thumb, not the whole gap
  // between the buttons. With a gap of 17 to 83 and a thumb of 26 it runs from 17 to 57, and
  // DragMove clamps against exactly these ends.
  FTrackArea = r;
  if (IsVertical())
    FTrackArea.Bottom -= thumbLength;
  else
    FTrackArea.Right -= thumbLength;
  const int32_t movement = AxisEnd(FTrackArea) - AxisStart(FTrackArea);
  const int32_t invisible = FScrollInfo.InvisibleArea();
  // Maps the scroll position to pixels. With 40 pixels of movement and an invisible part of 150,
  // position 75 gives an offset of 20, so the thumb covers 37 to 63. Positions out of range are
  // clamped, and an invisible part of 0 avoids the division.
  const int32_t offset = invisible > 0 ? MulDiv(movement, std::max(0, std::min(FScrollInfo.Position - FScrollInfo.Min, invisible)), invisible) : 0;
  const TRect thumb = IsVertical() ? TRect(r.Left, r.Top + offset, r.Right, r.Top + offset + thumbLength)
                                   : TRect(r.Left + offset, r.Top, r.Left + offset + thumbLength, r.Bottom);
  // The picture may overhang the logical thumb.
  Children(2)->Calculate(Grown(thumb, FThumbContentOffsets), TVYRCompoundControlChanges{ccnLayout});
}

void TVYRCompoundControlScrollBarViewInfo::DoCalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  TVYRCompoundControlContainerViewInfo::DoCalculateHitTest(AHitTest);
  // Set after the inherited step, so the flag is present whether the track or one of its parts was
  // hit. ContextPopup uses it to keep menus away from the bars.
  AHitTest->SetHitObjectFlags(hofScrollBar, true);
}

void TVYRCompoundControlScrollBarViewInfo::DoDraw(TCanvas* ACanvas)
{
  if (!FVisible)
    return;
  Style()->DrawBackground(ACanvas, FBounds, FKind);
  TVYRCompoundControlContainerViewInfo::DoDraw(ACanvas);
}

// Signed distance from the centre of the thumb to P along the bar, limited to one page of thumb
// travel. With a page length of 26, a point 60 pixels before the centre gives -26 and one 10
// pixels after it gives 10.
int32_t TVYRCompoundControlScrollBarViewInfo::CalculateScrollDelta(const TPoint& P)
{
  TVYRCompoundControlScrollBarThumbnailViewInfo* thumb = ThumbnailViewInfo();
  if (!thumb)
    return 0;
  const int32_t value = Axis(P) - Axis(thumb->Bounds().CenterPoint());
  const int32_t length = std::min(std::abs(value), FPageLength);
  return value < 0 ? -length : length;
}

// Centres the thumb on P by playing a complete drag of one step, so that clamping and the
// conversion from pixels to a position stay in the drag object alone.
void TVYRCompoundControlScrollBarViewInfo::ScrollTo(const TPoint& P)
{
  TVYRCompoundControlScrollBarThumbnailViewInfo* thumb = ThumbnailViewInfo();
  if (!thumb)
    return;
  const TPoint center = thumb->Bounds().CenterPoint();
  int32_t deltaX = P.X - center.X, deltaY = P.Y - center.Y;
  if (deltaX == 0 && deltaY == 0)
    return;
  // This temporary drag object is given no controller, so only those of its methods that reach the
  // bar through the thumb may be used here.
  TFreeGuard<TVYRCompoundControlScrollBarThumbnailDragObject> drag(New<TVYRCompoundControlScrollBarThumbnailDragObject>(thumb));
  if (!drag->DragStart())
    return;
  drag->DragMove(P, deltaX, deltaY);
  drag->DragFinished(false);
}

// One page step towards the mouse, repeated while the button is held. ADelta gives the direction
// of the original press; once the remaining distance has the other sign the thumb has passed the
// mouse, and stopping there keeps it from swinging back and forth.
void TVYRCompoundControlScrollBarViewInfo::ScrollToMouseCursor(int32_t ADelta)
{
  TVYRCompoundControlScrollBarThumbnailViewInfo* thumb = ThumbnailViewInfo();
  // Only while the mouse is on the empty track, not on the thumb or a button.
  if (!thumb || HitTest()->HitObject() != this)
    return;
  const int32_t value = CalculateScrollDelta(HitTest()->HitPoint());
  // The thumb has reached or passed the mouse.
  if (value == 0 || (value < 0) != (ADelta < 0))
    return;
  // Only the coordinate along the bar is moved; the other stays at the centre, where it gives
  // ScrollTo a delta of zero.
  TPoint target = thumb->Bounds().CenterPoint();
  if (IsVertical())
    target.Y += value;
  else
    target.X += value;
  ScrollTo(target);
}

void TVYRCompoundControlScrollBarViewInfo::Scroll(int32_t APosition)
{
  if (OnScroll)
    OnScroll(this, APosition);
}

void TVYRCompoundControlScrollBarViewInfo::MouseDown(TMouseButton AButton, TShiftState AShift, TVYRHitTestInfo* AHitTest)
{
  // Shift with the left button, or the middle button alone, jumps straight to the point clicked. A
  // plain left press moves page by page instead.
  if ((AButton == mbLeft && AShift.Contains(ssShift)) || AButton == mbMiddle)
  {
    ScrollTo(AHitTest->HitPoint());
    return;
  }
  if (AButton != mbLeft)
    return;
  FreeAndNil(FRepeatTimer);
  const int32_t delta = CalculateScrollDelta(AHitTest->HitPoint());
  if (delta == 0)
    return;
  FRepeatTimer = New<TVYRTimer>([this](TObject*) { RepeatTimerHandler(); }, ScrollRepeatDelay, true);
  // The tag keeps the signed distance of the press. ScrollToMouseCursor uses only its sign and
  // measures the distance again at each step.
  FRepeatTimer->SetTag(delta);
  // The first step runs at once, so the steps repeat every interval from the press on.
  RepeatTimerHandler();
}

void TVYRCompoundControlScrollBarViewInfo::RepeatTimerHandler()
{
  if (!FRepeatTimer)
    return;
  // The button state is read from the keyboard state, so the repetition also stops when the
  // release never reached MouseUp. The timer is gone after this branch, hence the immediate
  // return.
  if (!KeyboardStateToShiftState().Contains(ssLeft))
  {
    FreeAndNil(FRepeatTimer);
    return;
  }
  FRepeatTimer->SetInterval(ScrollRepeatInterval);
  ScrollToMouseCursor(static_cast<int32_t>(FRepeatTimer->Tag()));
}

void TVYRCompoundControlScrollBarViewInfo::MouseUp(TMouseButton, TShiftState, TVYRHitTestInfo*)
{
  FreeAndNil(FRepeatTimer);
}

// ---------------------------------------------------------------------------------------------
// Scroll-bar parts

TVYRCompoundControlScrollBarPartViewInfo::TVYRCompoundControlScrollBarPartViewInfo(
    TVYRCompoundControlScrollBarViewInfo* AScrollBar, TVYRScrollBarPart APart)
    : TVYRCompoundControlCustomViewInfo(AScrollBar->SubClass()), FScrollBar(AScrollBar), FPart(APart)
{
}

void TVYRCompoundControlScrollBarPartViewInfo::BeforeDestruction()
{
  // Takes the part out of the animation manager before it is destroyed, so no animation is left
  // with it as owner. The cast goes through IVYRAnimateControl, the interface under which SetState
  // creates the animation.
  if (TVYRAnimationManager* manager = AnimationManager())
    manager->RemoveOwner(static_cast<IUnknown*>(static_cast<IVYRAnimateControl*>(this)));
  TVYRCompoundControlCustomViewInfo::BeforeDestruction();
}

void TVYRCompoundControlScrollBarPartViewInfo::DoCalculateHitTest(TVYRHitTestInfo* AHitTest)
{
  AHitTest->SetHitObject(this);
  AHitTest->SetHitObjectFlags(hofScrollBar, true);
}

void TVYRCompoundControlScrollBarPartViewInfo::DrawState(TCanvas* ACanvas, const TRect& R, TVYRButtonState AState)
{
  // Disabled content overrides the part's own state, so the parts need no state change when the
  // engine is disabled.
  SubClass()->StyleScrollBox()->DrawPart(ACanvas, R, FPart, SubClass()->EnabledContent() ? AState : absDisabled, FScrollBar->Kind());
}

void TVYRCompoundControlScrollBarPartViewInfo::DoDraw(TCanvas* ACanvas)
{
  // While an animation for this part is running, the manager paints its current frame and the
  // static state is skipped.
  if (TVYRAnimationManager* manager = AnimationManager())
    if (manager->Draw(static_cast<IVYRAnimateControl*>(this), ACanvas, FBounds))
      return;
  DrawState(ACanvas, FBounds, FState);
}

void TVYRCompoundControlScrollBarPartViewInfo::UpdateState()
{
  TVYRCompoundControlSubClass* subClass = SubClass();
  // Pressed takes precedence over hovered. The result depends on the engine's fields, so these
  // must be updated before the handlers that call this.
  SetState(subClass->PressedObject() == this ? absPressed : subClass->HoveredObject() == this ? absHover : absNormal);
}

// Changes the look of the part and repaints it. Only the step from hover to normal fades;
// entering, pressing and releasing show at once, and so does a part with empty bounds.
void TVYRCompoundControlScrollBarPartViewInfo::SetState(TVYRButtonState AValue)
{
  if (AValue == FState)
    return;
  // An animation still running for this part is removed before anything else. Otherwise DoDraw
  // would copy its frame into the pictures made below instead of drawing the plain state.
  TVYRAnimationManager* manager = AnimationManager();
  if (manager)
    manager->RemoveOwner(static_cast<IUnknown*>(static_cast<IVYRAnimateControl*>(this)));
  if (manager && vyUIAnimations && AValue == absNormal && FState == absHover && FBounds.Width() > 0 && FBounds.Height() > 0)
  {
    auto* animation = New<TVYRBitmapAnimation>(static_cast<IVYRAnimateControl*>(this), FBounds, New<TVYRAnimatorFadeOut>(), -1, ateLinear);
    // FState decides what DrawTo paints, so the first frame is taken before the assignment and the
    // second after it. Swapping these lines would give two equal frames.
    animation->BuildFrame1([&](TCanvas* ACanvas, const TRect&) { DrawTo(ACanvas, 0, 0); });
    FState = AValue;
    animation->BuildFrame2([&](TCanvas* ACanvas, const TRect&) { DrawTo(ACanvas, 0, 0); });
    animation->Run();
  }
  FState = AValue;
  Invalidate();
}

void TVYRCompoundControlScrollBarPartViewInfo::MouseDown(TMouseButton, TShiftState, TVYRHitTestInfo*)
{
  UpdateState();
}

void TVYRCompoundControlScrollBarPartViewInfo::MouseUp(TMouseButton, TShiftState, TVYRHitTestInfo*)
{
  UpdateState();
}

void TVYRCompoundControlScrollBarButtonViewInfo::BeforeDestruction()
{
  FreeAndNil(FRepeatTimer);
  TVYRCompoundControlScrollBarPartViewInfo::BeforeDestruction();
}

// One line up or down from the position the bar holds at this moment, so repeated calls go on from
// where the last one ended.
void TVYRCompoundControlScrollBarButtonViewInfo::Click()
{
  const TVYRCompoundControlScrollBarViewInfo::TVYRScrollInfo& info = ScrollBar()->ScrollInfo();
  // The owner clamps.
  if (Part() == sbpLineUp)
    Scroll(info.Position - info.LineSize);
  else if (Part() == sbpLineDown)
    Scroll(info.Position + info.LineSize);
}

void TVYRCompoundControlScrollBarButtonViewInfo::MouseDown(TMouseButton AButton, TShiftState AShift, TVYRHitTestInfo* AHitTest)
{
  if (AButton == mbLeft)
  {
    // The first step is taken on the press itself; the timer only adds the repetitions.
    Click();
    if (!FRepeatTimer)
      FRepeatTimer = New<TVYRTimer>(
          [this](TObject*) {
            // After the first wait the timer goes over to the shorter interval, so a held button
            // starts slowly and then runs evenly.
            FRepeatTimer->SetInterval(ScrollRepeatInterval);
            Click();
          },
          ScrollRepeatDelay, false);
    // Switching the timer off, resetting the interval and switching it on again starts the full
    // delay anew, even if an earlier press left the timer running at the short interval.
    FRepeatTimer->SetEnabled(false);
    FRepeatTimer->SetInterval(ScrollRepeatDelay);
    FRepeatTimer->SetEnabled(true);
  }
  TVYRCompoundControlScrollBarPartViewInfo::MouseDown(AButton, AShift, AHitTest);
}

void TVYRCompoundControlScrollBarButtonViewInfo::MouseUp(TMouseButton AButton, TShiftState AShift, TVYRHitTestInfo* AHitTest)
{
  FreeAndNil(FRepeatTimer);
  TVYRCompoundControlScrollBarPartViewInfo::MouseUp(AButton, AShift, AHitTest);
}

TVYRCompoundControlDragObject* TVYRCompoundControlScrollBarThumbnailViewInfo::CreateDragObject(TVYRHitTestInfo*)
{
  return New<TVYRCompoundControlScrollBarThumbnailDragObject>(this);
}

// ---------------------------------------------------------------------------------------------
// TVYRCompoundControlScrollBarThumbnailDragObject

TRect TVYRCompoundControlScrollBarThumbnailDragObject::GetTrackArea() const
{
  return FThumbnail->ScrollBar()->TrackArea();
}

bool TVYRCompoundControlScrollBarThumbnailDragObject::DragStart()
{
  // The bounds and the position are kept so that a cancelled drag, or one that strays too far, can
  // go back to the start.
  FSavedBounds = FThumbnail->Bounds();
  FSavedPosition = FThumbnail->ScrollBar()->ScrollInfo().Position;
  return true;
}

// Moves the thumb by the deltas, clamped to the track, and scrolls the content to match. The
// deltas are written back as really applied, which the controller relies on when it updates its
// last point.
void TVYRCompoundControlScrollBarThumbnailDragObject::DragMove(const TPoint& P, int32_t& ADeltaX, int32_t& ADeltaY)
{
  TVYRCompoundControlScrollBarViewInfo* bar = FThumbnail->ScrollBar();
  const TRect& offsets = bar->ThumbContentOffsets();
  // The bounds of the thumb include the picture's overhang, while the track is measured for the
  // logical thumb, so the overhang comes off here and is added again when the thumb is placed.
  TRect r = Shrunk(FThumbnail->Bounds(), offsets);
  const TRect track = bar->TrackArea();
  const bool vertical = bar->Kind() == sbVertical;
  if (vertical)
  {
    ADeltaX = 0;
    // With a track from 17 to 57 and the thumb starting at 37, a delta of 40 would reach 77; it is
    // held at 57, and the delta becomes 20.
    ADeltaY = std::max(track.Top, std::min(r.Top + ADeltaY, track.Bottom)) - r.Top;
  }
  else
  {
    ADeltaY = 0;
    ADeltaX = std::max(track.Left, std::min(r.Left + ADeltaX, track.Right)) - r.Left;
  }
  const TRect zone = Grown(bar->Bounds(), TRect(ThumbDragZone, ThumbDragZone, ThumbDragZone, ThumbDragZone));
  if (zone.Contains(P))
  {
    r = TRect(r.Left + ADeltaX, r.Top + ADeltaY, r.Right + ADeltaX, r.Bottom + ADeltaY);
    const TVYRCompoundControlScrollBarViewInfo::TVYRScrollInfo& info = bar->ScrollInfo();
    const int32_t start = vertical ? track.Top : track.Left;
    const int32_t length = (vertical ? track.Bottom : track.Right) - start;
    const int32_t moved = (vertical ? r.Top : r.Left) - start;
    // The reverse of the mapping in the bar's DoCalculate. With a track length of 40, an invisible
    // part of 150 and the thumb 20 pixels in, the position is Min + 75. A thumb that fills its
    // track has no length to move in and stays at Min.
    bar->Scroll(info.Min + (length > 0 ? MulDiv(info.InvisibleArea(), moved, length) : 0));
    // The thumb follows the mouse exactly rather than the rounded position.
    FThumbnail->Calculate(Grown(r, offsets), TVYRCompoundControlChanges{ccnLayout});
  }
  else
  {
    // Too far away: everything goes back to where the drag began.
    ADeltaX = FSavedBounds.Left - FThumbnail->Bounds().Left;
    // The deltas now describe the way back to the start. The controller's last point returns with
    // the thumb, so when the mouse comes back into the zone the drag continues without an offset.
    ADeltaY = FSavedBounds.Top - FThumbnail->Bounds().Top;
    bar->Scroll(FSavedPosition);
    FThumbnail->Calculate(FSavedBounds, TVYRCompoundControlChanges{ccnLayout});
  }
  bar->Invalidate();
}

void TVYRCompoundControlScrollBarThumbnailDragObject::DragFinished(bool ACancelled)
{
  // Only a cancelled drag restores the position; after a normal end the content already stands
  // where the last move put it.
  if (ACancelled)
    FThumbnail->ScrollBar()->Scroll(FSavedPosition);
  FThumbnail->UpdateState();
}

// ---------------------------------------------------------------------------------------------
// TVYRCompoundControlHintController

void TVYRCompoundControlHintController::Update(TVYRHitTestInfo* AHitTest)
{
  // The object that was hit identifies the hint, and the point is converted to screen coordinates,
  // because the hint window is not placed relative to the host.
  TVYRHintController::Update(AHitTest->HitObject(), FSubClass->ClientToScreen(AHitTest->HitPoint()), AHitTest->HintData());
}

TVYRHintWindow* TVYRCompoundControlHintController::CreateHintWindow()
{
  TVYRHintWindow* window = TVYRHintController::CreateHintWindow();
  window->Font()->Assign(FSubClass->Font());
  window->SetStyle(FSubClass->StyleHint());
  return window;
}

TControl* TVYRCompoundControlHintController::GetOwnerControl()
{
  return FSubClass->Container()->GetControl();
}

// ---------------------------------------------------------------------------------------------
// TVYRCompoundControlSubClass

// A keyboard or gesture handler may free the engine: its BeforeDestruction then detaches the
// running scopes, which leave the freed engine alone.
class TVYRCompoundControlSubClass::TActionScope
{
public:
  // Marks the kind of input being handled for the lifetime of the scope. The previous action and
  // the previous scope are saved, so a mouse action nested in another one, as when a wheel step
  // replays a mouse move, restores the right state.
  TActionScope(TVYRCompoundControlSubClass* AEngine, TVYRControlActionType AAction)
      : FEngine(AEngine), FSaved(AEngine->FCurrentAction), FOuter(AEngine->FActionScope)
  {
    AEngine->FCurrentAction = AAction;
    AEngine->FActionScope = this;
  }
  // FEngine is null once DetachAll has run. The engine may no longer exist then, so nothing is
  // written back.
  ~TActionScope()
  {
    if (!FEngine)
      return;
    FEngine->FCurrentAction = FSaved;
    FEngine->FActionScope = FOuter;
  }
  TActionScope(const TActionScope&) = delete;
  TActionScope& operator=(const TActionScope&) = delete;

  // Follows the chain from the innermost scope outwards, so that nested scopes further up the
  // stack are detached as well.
  static void DetachAll(TActionScope* AScope)
  {
    for (; AScope; AScope = AScope->FOuter)
      AScope->FEngine = nullptr;
  }

private:
  TVYRCompoundControlSubClass* FEngine;
  TVYRControlActionType FSaved;
  TActionScope* FOuter;
};

TVYRCompoundControlSubClass::TVYRCompoundControlSubClass(TComponent* AOwner)
    : TComponent((ContainerOf(AOwner), AOwner)), FContainer(ContainerOf(AOwner))
{
  // Holds back all changes until AfterConstruction has created the view, the hit test and the
  // controllers that ProcessChanges uses.
  BeginUpdate();
}

TVYRCompoundControlSubClass::~TVYRCompoundControlSubClass()
{
  // Freed in BeforeDestruction; these only cover an engine that never got that far.
  FreeAndNil(FViewInfo);
}

void TVYRCompoundControlSubClass::AfterConstruction()
{
  TComponent::AfterConstruction();
  // The factories are virtual: they reach the descendant only once its constructor has run.
  FViewInfo = CreateViewInfo();
  FHitTest = CreateHitTest();
  FDragAndDropController = CreateDragAndDropController();
  FHintController = CreateHintController();
  FStyleHint = New<TVYRStyleHint>(this);
  FStyleScrollBox = CreateStyleScrollBox();
  // Matches the lock taken in the constructor. Whatever was reported in between is now processed
  // in a single pass.
  EndUpdate();
}

void TVYRCompoundControlSubClass::BeforeDestruction()
{
  // An exception from a destructor would end the process: refuse here, where the caller gets it
  // and the engine stays whole.
  if (FCurrentAction == ccatMouse)
    throw EInvalidOperation(ClassName() + L" cannot be destroyed inside mouse action");
  OnUpdateState = nullptr;
  // Done before anything is freed, so the scopes of a keyboard or gesture handler that is still
  // running do not write into this object when they unwind.
  TActionScope::DetachAll(FActionScope);
  FActionScope = nullptr;
  TComponent::BeforeDestruction();
  // The controller goes first because its destruction cancels a running drag. The cancelled drag
  // object still needs its thumb and the bar, which belong to the view freed last.
  FreeAndNil(FDragAndDropController);
  FreeAndNil(FHintController);
  FreeAndNil(FHitTest);
  FreeAndNil(FStyleHint);
  FreeAndNil(FStyleScrollBox);
  FreeAndNil(FViewInfo);
  // The view items went with the view.
  ForgetHotObjects();
}

// Answers for its own three interfaces first, then the inherited ones, and finally passes the
// question to the owner. Code that holds only the engine can therefore reach interfaces of the
// host.
bool TVYRCompoundControlSubClass::GetInterface(const GUID& AIID, void** AObj)
{
  if (IsEqualIID(AIID, IIDOf<IVYRResourceChangeListener>()))
  {
    *AObj = static_cast<IVYRResourceChangeListener*>(this);
    return true;
  }
  if (IsEqualIID(AIID, IIDOf<IVYRResourceCollection>()))
  {
    *AObj = static_cast<IVYRResourceCollection*>(this);
    return true;
  }
  if (IsEqualIID(AIID, IIDOf<IVYRCurrentDpi>()))
  {
    *AObj = static_cast<IVYRCurrentDpi*>(this);
    return true;
  }
  if (TComponent::GetInterface(AIID, AObj))
    return true;
  return Owner() && Owner()->GetInterface(AIID, AObj) && *AObj;
}

void TVYRCompoundControlSubClass::SetEnabledContent(bool AValue)
{
  if (AValue == FEnabledContent)
    return;
  FEnabledContent = AValue;
  Changed(ccnContent);
}

void TVYRCompoundControlSubClass::SetBounds(const TRect& R)
{
  if (R == FBounds)
    return;
  FBounds = R;
  BoundsChanged();
}

// The old view is destroyed before the new one is made, so no pointer to one of its items may be
// kept across this call. The full refresh then builds and lays out the new view.
void TVYRCompoundControlSubClass::RecreateViewSubClasses()
{
  FreeAndNil(FViewInfo);
  ForgetHotObjects();
  FViewInfo = CreateViewInfo();
  FullRefresh();
}

// -- Changes

void TVYRCompoundControlSubClass::BeginUpdate()
{
  if (++FLockCount == 1 && OnUpdateState)
    OnUpdateState(this);
}

// Only the call that brings the count to zero has an effect. It processes the collected changes
// and then reports the unlocked state, so the handler sees a finished layout. Every call needs a
// matching BeginUpdate.
void TVYRCompoundControlSubClass::EndUpdate()
{
  if (--FLockCount != 0)
    return;
  Changed(FPendingChanges);
  if (OnUpdateState)
    OnUpdateState(this);
}

// Adds the flags to the pending set and, when unlocked, processes them. With an empty set it just
// flushes what is pending, which Draw makes use of.
void TVYRCompoundControlSubClass::Changed(const TVYRCompoundControlChanges& AChanges)
{
  if (IsDestroying())
    return;
  FPendingChanges += AChanges;
  if (IsUpdateLocked() || FPendingChanges.IsEmpty())
    return;
  TVYRCompoundControlChanges changes;
  {
    // The lock keeps changes reported during the pass from starting a nested one; they stay
    // pending. When the guard is released, EndUpdate calls Changed again and a further pass takes
    // them up.
    TUpdateGuard<TVYRCompoundControlSubClass> lock(this);
    // Taken under the lock: what the lock's own handlers report joins this pass.
    changes = FPendingChanges;
    FPendingChanges.Clear();
    ProcessChanges(changes);
  }
  // OnCalculated follows a pass that touched layout or structure, and only once nothing is left to
  // process. It is held back while the host is being loaded or read.
  if (FPendingChanges.IsEmpty() && (changes.Contains(ccnLayout) || changes.Contains(ccnStruct)) && OnCalculated)
  {
    const TComponentState& state = FContainer->GetControl()->ComponentState();
    if (!state.Contains(csLoading) && !state.Contains(csReading))
      OnCalculated(this);
  }
}

// ccnContent alone means only a repaint. Any other flag also recalculates the view and refreshes
// the hit test, because items may have moved under a mouse at rest.
void TVYRCompoundControlSubClass::ProcessChanges(const TVYRCompoundControlChanges& AChanges)
{
  if (AChanges.Contains(ccnStruct))
  {
    // This comes before Calculate, which destroys the children on a structural change. The hovered
    // and pressed objects may be among them.
    ForgetHotObjects();
  }
  if (!(AChanges - TVYRCompoundControlChanges{ccnContent}).IsEmpty())
  {
    FDragAndDropController->ProcessChanges(AChanges);
    FViewInfo->Calculate(FBounds, AChanges);
    UpdateHitTest();
  }
  if (!AChanges.IsEmpty())
    Invalidate();
}

TVYRCompoundControlChanges TVYRCompoundControlSubClass::GetFullRefreshChanges()
{
  return TVYRCompoundControlChanges{ccnContent, ccnViewport, ccnLayout, ccnStruct};
}

void TVYRCompoundControlSubClass::BeginLongOperation()
{
  if (++FLongOperationCount == 1)
    UpdateCursor();
}

void TVYRCompoundControlSubClass::EndLongOperation()
{
  if (--FLongOperationCount == 0)
    UpdateCursor();
}

// -- Painting

void TVYRCompoundControlSubClass::Draw(TCanvas* ACanvas)
{
  // The content is about to be painted anyway, so a pending repaint request is dropped rather than
  // causing another one.
  FPendingChanges.Exclude(ccnContent);
  if (!FPendingChanges.IsEmpty())
    Changed(TVYRCompoundControlChanges());
  // Changes are still pending when the engine is locked. The layout is then out of date, and
  // nothing is painted until it has been processed.
  if (!FPendingChanges.IsEmpty())
    return;
  FViewInfo->Draw(ACanvas);
  FDragAndDropController->Draw(ACanvas);
}

void TVYRCompoundControlSubClass::InvalidateRect(const TRect& R)
{
  FContainer->InvalidateRect(R);
}

void TVYRCompoundControlSubClass::Update()
{
  if (!IsUpdateLocked())
    FContainer->Update();
}

TPoint TVYRCompoundControlSubClass::ClientToScreen(const TPoint& P)
{
  return FContainer->ClientToScreen(P);
}

// Each corner is converted separately through the host, so the rectangle keeps its size as long as
// the host only shifts points.
TRect TVYRCompoundControlSubClass::ClientToScreen(const TRect& R)
{
  const TPoint bottomRight = ClientToScreen(R.BottomRight());
  const TPoint topLeft = ClientToScreen(R.TopLeft());
  return TRect(topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y);
}

TPoint TVYRCompoundControlSubClass::ScreenToClient(const TPoint& P)
{
  return FContainer->ScreenToClient(P);
}

// -- Input

void TVYRCompoundControlSubClass::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  if (!FEnabledContent)
    return;
  TActionScope action(this, ccatMouse);
  FClickCancelled = false;
  // A drag left over from an earlier press ends before the new hit test, since ending it may
  // scroll the content and change what lies under the mouse.
  FDragAndDropController->Cancel();
  FHintController->Cancel();
  UpdateHitTest(X, Y);
  // Set before the handlers run, because a pressed part derives its state from this field.
  FPressedObject = FHitTest->HitObject();
  if (AShift.Contains(ssDouble))
  {
    // The second press of a double click never makes a click.
    ProcessMouseDblClick(AButton, AShift - ssDouble);
    FClickCancelled = true;
  }
  else
  {
    // The capture is what allows the drag controller to start a drag on a later move. A double
    // click does not take it and so cannot begin one.
    SetMouseCapture(true);
    ProcessMouseDown(AButton, AShift);
  }
}

void TVYRCompoundControlSubClass::ProcessMouseDown(TMouseButton AButton, TShiftState AShift)
{
  TComPtr<IVYRPressableObject> pressable;
  if (ObjectSupports(FPressedObject, pressable))
    pressable->MouseDown(AButton, AShift, FHitTest);
  if (AButton == mbLeft)
    FDragAndDropController->MouseDown(AShift, FHitTest->HitPoint().X, FHitTest->HitPoint().Y);
}

// The second press of a double click is given to the object as a complete press and release. A
// scroll-bar button thus moves one more line without starting to repeat. Only the left button
// toggles anything.
void TVYRCompoundControlSubClass::ProcessMouseDblClick(TMouseButton AButton, TShiftState AShift)
{
  TComPtr<IVYRPressableObject> pressable;
  if (ObjectSupports(FPressedObject, pressable))
  {
    pressable->MouseDown(AButton, AShift, FHitTest);
    pressable->MouseUp(AButton, AShift, FHitTest);
  }
  if (AButton != mbLeft)
    return;
  // Expand before check: a double click on a node's button must not tick its box first.
  if (FHitTest->HitObjectFlags(hofExpandButton))
    ToggleExpanded(FHitTest->HitObject());
  if (FHitTest->HitObjectFlags(hofCheckBox))
    ToggleChecked(FHitTest->HitObject());
}

void TVYRCompoundControlSubClass::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  // Moves are ignored while locked, because the view may not match the pending changes.
  if (!FEnabledContent || IsUpdateLocked())
    return;
  TActionScope action(this, ccatMouse);
  UpdateHitTest(X, Y);
  FDragAndDropController->MouseMove(AShift, X, Y);
  // Once a drag has been active, the coming release is no longer a click, even if it happens over
  // the item that was pressed. Hover and hints are left alone while the drag lasts.
  if (FDragAndDropController->IsActive())
    FClickCancelled = true;
  else
  {
    ProcessMouseMove(AShift, X, Y);
    if (!MouseCapture())
      FHintController->Update(FHitTest);
  }
}

void TVYRCompoundControlSubClass::ProcessMouseMove(TShiftState, int32_t, int32_t)
{
  if (!FDragAndDropController->IsActive())
    SetHoveredObject(FHitTest->HitObject(), FHitTest->HitObjectData(L"SubPart"));
}

// Order matters here: the hit test first, then the end of the drag, then the click, then the
// release. The guard drops the capture and the pressed object even when one of the handlers
// throws.
void TVYRCompoundControlSubClass::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  if (!FEnabledContent)
    return;
  TActionScope action(this, ccatMouse);
  // The press is over whatever the handlers below do.
  TLeaveGuard release([&] {
    SetMouseCapture(false);
    FPressedObject = nullptr;
  });
  UpdateHitTest(X, Y);
  // Read before the drag controller handles the release, since that ends an internal drag and
  // IsActive would then be false.
  FClickCancelled = FClickCancelled || FDragAndDropController->IsActive();
  FDragAndDropController->MouseUp(AShift, X, Y);
  // A press on one item released over another is no click.
  if (!FClickCancelled && FPressedObject == FHitTest->HitObject())
    ProcessMouseClick(AButton, AShift);
  ProcessMouseUp(AButton, AShift);
}

// The check box and the expand button come before the item's own click, so hitting one of them
// does not also trigger OnClick.
void TVYRCompoundControlSubClass::ProcessMouseClick(TMouseButton AButton, TShiftState)
{
  if (AButton != mbLeft)
    return;
  TObject* hitObject = FHitTest->HitObject();
  TComPtr<IVYRClickableObject> clickable;
  if (FHitTest->HitObjectFlags(hofCheckBox))
    ToggleChecked(hitObject);
  else if (FHitTest->HitObjectFlags(hofExpandButton))
    ToggleExpanded(hitObject);
  else if (ObjectSupports(hitObject, clickable))
    clickable->OnClick(FHitTest);
}

void TVYRCompoundControlSubClass::ProcessMouseUp(TMouseButton AButton, TShiftState AShift)
{
  TComPtr<IVYRPressableObject> pressable;
  if (ObjectSupports(FPressedObject, pressable))
  {
    // Cleared before the object is told, so that a part calculating its state in MouseUp no longer
    // finds itself pressed. The interface pointer was obtained beforehand.
    FPressedObject = nullptr;
    pressable->MouseUp(AButton, AShift, FHitTest);
  }
}

void TVYRCompoundControlSubClass::MouseLeave()
{
  if (!FEnabledContent || IsUpdateLocked())
    return;
  // The empty record keeps later readers from finding the item that was last under the mouse.
  FHitTest->Reset();
  FHintController->Cancel();
  SetHoveredObject(nullptr, nullptr);
  ProcessMouseLeave();
}

// Works for disabled content too, so it can still be scrolled by the wheel.
void TVYRCompoundControlSubClass::MouseWheel(TVYRMouseWheelDirection ADirection, TShiftState AShift)
{
  if (IsUpdateLocked())
    return;
  TActionScope action(this, ccatMouse);
  {
    // The inner block ends the lock before UpdateHotTrack: all the lines of one step are laid out
    // together, and MouseMove would return at once if the engine were still locked.
    TUpdateGuard<TVYRCompoundControlSubClass> lock(this);
    ProcessMouseWheel(ADirection, AShift);
  }
  // The content moved under the cursor.
  UpdateHotTrack();
}

void TVYRCompoundControlSubClass::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  if (!FEnabledContent)
    return;
  TActionScope action(this, ccatKeyboard);
  // Escape cancels a drag but is still passed on to ProcessKeyDown, which may use it as well.
  if (AKey == VK_ESCAPE)
    FDragAndDropController->Cancel();
  ProcessKeyDown(AKey, AShift);
}

void TVYRCompoundControlSubClass::KeyPress(Char& AKey)
{
  if (!FEnabledContent)
    return;
  TActionScope action(this, ccatKeyboard);
  ProcessKeyPress(AKey);
}

void TVYRCompoundControlSubClass::KeyUp(uint16_t& AKey, TShiftState AShift)
{
  if (!FEnabledContent)
    return;
  TActionScope action(this, ccatKeyboard);
  ProcessKeyUp(AKey, AShift);
}

void TVYRCompoundControlSubClass::Gesture(const TGestureEventInfo& AEventInfo, bool& AHandled)
{
  if (!FEnabledContent)
    return;
  TActionScope action(this, ccatGesture);
  ProcessGesture(AEventInfo, AHandled);
}

void TVYRCompoundControlSubClass::ContextPopup(const TPoint& P, bool& AHandled)
{
  if (!FEnabledContent)
    return;
  UpdateHitTest(P);
  if (FHitTest->HitObjectFlags(hofScrollBar))
  {
    // No context menu over the scroll bars.
    AHandled = true;
    return;
  }
  // The press ends here, so a menu opened next does not find the capture held or an item that
  // still looks pressed.
  SetMouseCapture(false);
  FPressedObject = nullptr;
  ProcessContextPopup(AHandled);
}

// The order is one of precedence: a long operation, then a running drag, then the item under P.
// The last case repeats the hit test at P, so asking for the cursor also changes the shared
// record.
TCursor TVYRCompoundControlSubClass::GetCursor(const TPoint& P)
{
  if (FLongOperationCount > 0)
    return crHourGlass;
  if (FDragAndDropController->IsActive())
    return FDragAndDropController->Cursor();
  if (!FEnabledContent || IsUpdateLocked())
    return crDefault;
  UpdateHitTest(P);
  // The handler receives the filled record and may set another cursor in it, which is why the
  // result is read only afterwards.
  DoGetCursor(FHitTest);
  return FHitTest->Cursor();
}

void TVYRCompoundControlSubClass::CMCancelMode(TMessage& AMessage)
{
  FDragAndDropController->CMCancelMode(AMessage);
}

// -- Hit test and states

void TVYRCompoundControlSubClass::UpdateHitTest(const TPoint& P)
{
  FHitTest->Reset();
  FHitTest->SetHitPoint(P);
  FViewInfo->CalculateHitTest(FHitTest);
}

void TVYRCompoundControlSubClass::UpdateHitTest()
{
  // A point outside every view info: nothing is under a mouse that is elsewhere.
  UpdateHitTest(MouseCanBeOverHost(FContainer) ? ScreenToClient(MouseCursorPos()) : InvalidPoint);
}

// Replays the current mouse position as a move, so that hover, hints and a running drag catch up
// with content that changed without the mouse moving.
void TVYRCompoundControlSubClass::UpdateHotTrack()
{
  const TPoint p = ScreenToClient(MouseCursorPos());
  MouseMove(KeyboardStateToShiftState(), p.X, p.Y);
}

TVYRButtonState TVYRCompoundControlSubClass::CalculateState(TObject* AObject, TObject* ASubPart)
{
  if (!FEnabledContent)
    return absDisabled;
  // A part that is not the hovered one is normal, even if its object is pressed. Only the part
  // under the mouse shows the pressed or hovered look.
  if (ASubPart && ASubPart != FHoveredSubPart)
    return absNormal;
  if (AObject == FPressedObject)
    return absPressed;
  if (AObject == FHoveredObject)
    return absHover;
  return absNormal;
}

void TVYRCompoundControlSubClass::SetHoveredObject(TObject* AObject, TObject* ASubPart)
{
  if (AObject != FHoveredObject)
  {
    TObject* old = FHoveredObject;
    // Both fields are updated before the leave and enter calls, so an object that works out its
    // state inside them already gets the new answer.
    FHoveredObject = AObject;
    FHoveredSubPart = ASubPart;
    TComPtr<IVYRHotTrackObject> hotTrack;
    if (ObjectSupports(old, hotTrack))
      hotTrack->OnHotTrack(htaLeave);
    if (ObjectSupports(AObject, hotTrack))
      hotTrack->OnHotTrack(htaEnter);
    DoHoveredObjectChanged();
  }
  else if (ASubPart != FHoveredSubPart)
  {
    // The object is the same and only the part changed, so it receives a single htaSwitchPart
    // instead of a leave followed by an enter.
    FHoveredSubPart = ASubPart;
    TComPtr<IVYRHotTrackObject> hotTrack;
    if (ObjectSupports(AObject, hotTrack))
      hotTrack->OnHotTrack(htaSwitchPart);
    DoHoveredObjectChanged();
  }
}

void TVYRCompoundControlSubClass::ToggleChecked(TObject* AObject)
{
  // The lock gathers whatever the object reports while it changes, so one toggle leads to one pass
  // when the guard is released.
  TUpdateGuard<TVYRCompoundControlSubClass> lock(this);
  TComPtr<IVYRCheckableObject> checkable;
  if (ObjectSupports(AObject, checkable) && checkable->CanCheck())
    checkable->SetChecked(!checkable->GetChecked());
}

void TVYRCompoundControlSubClass::ToggleExpanded(TObject* AObject)
{
  TUpdateGuard<TVYRCompoundControlSubClass> lock(this);
  // The object's SetExpanded decides whether it may.
  TComPtr<IVYRExpandableObject> expandable;
  if (ObjectSupports(AObject, expandable))
    expandable->SetExpanded(!expandable->GetExpanded());
}

// -- Services

int32_t TVYRCompoundControlSubClass::GetCurrentDpi()
{
  // The style is created after the view info during construction and freed before it during
  // destruction, so in both phases 96 is used in its place.
  return FStyleScrollBox ? FStyleScrollBox->TargetDPI() : 96;
}

TFont* TVYRCompoundControlSubClass::Font()
{
  return FContainer->GetFont();
}

bool TVYRCompoundControlSubClass::MouseCapture()
{
  return FContainer->GetMouseCapture();
}

void TVYRCompoundControlSubClass::SetMouseCapture(bool AValue)
{
  FContainer->SetMouseCapture(AValue);
}

void TVYRCompoundControlSubClass::UpdateCursor()
{
  FContainer->UpdateCursor();
}

void TVYRCompoundControlSubClass::SetFocus()
{
  // Asking first avoids an attempt that is bound to fail; the handler below covers a refusal that
  // shows only during the call.
  if (!FContainer->CanFocus())
    return;
  try
  {
    FContainer->SetFocus();
  }
  catch (...)
  {
    // A window that cannot take the focus now is no error for the engine.
  }
}

// The engine has no collection of its own and returns the owner's, or null if the owner does not
// provide one.
TVYRCustomResourceCollection* TVYRCompoundControlSubClass::GetCollection()
{
  TComPtr<IVYRResourceCollection> collection;
  return Supports(Owner(), collection) ? collection->GetCollection() : nullptr;
}

bool TVYRCompoundControlSubClass::GetFocused()
{
  return FContainer->Focused();
}

void TVYRCompoundControlSubClass::SetTargetDPI(int32_t AValue)
{
  FStyleScrollBox->SetTargetDPI(AValue);
  FStyleHint->SetTargetDPI(AValue);
}

TVYRCompoundControlDragAndDropController* TVYRCompoundControlSubClass::CreateDragAndDropController()
{
  return New<TVYRCompoundControlDragAndDropController>(this);
}

TVYRCompoundControlHintController* TVYRCompoundControlSubClass::CreateHintController()
{
  return New<TVYRCompoundControlHintController>(this);
}

TVYRHitTestInfo* TVYRCompoundControlSubClass::CreateHitTest()
{
  return New<TVYRHitTestInfo>();
}

TVYRStyleScrollBox* TVYRCompoundControlSubClass::CreateStyleScrollBox()
{
  return New<TVYRStyleScrollBox>(this);
}

// The result tells whether the event handler took the drag over. True makes CanStartDropSource
// refuse, so with no handler assigned the drop source is allowed.
bool TVYRCompoundControlSubClass::DoDropSourceBegin(TVYRDropSourceActions& AAllowedActions, TVYRIniFile*)
{
  bool handled = false;
  if (OnDropSourceStart)
    OnDropSourceStart(this, handled, AAllowedActions);
  return handled;
}

void TVYRCompoundControlSubClass::DoDropSourceFinish(bool ACancelled, TShiftState AShift)
{
  if (OnDropSourceFinish)
    OnDropSourceFinish(this, ACancelled, AShift);
}

void TVYRCompoundControlSubClass::DoDropSourceGetData(TVYRDropSource* ADropSource, TObject*)
{
  if (OnDropSourceData)
    OnDropSourceData(this, ADropSource);
}

void TVYRCompoundControlSubClass::DoGetCursor(TVYRHitTestInfo* AHitTest)
{
  if (OnGetCursor)
    OnGetCursor(this, AHitTest);
}
