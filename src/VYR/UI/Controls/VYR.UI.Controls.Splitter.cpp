/*
 * Resizes, collapses and restores one neighbouring control through a bar. The bar copies the
 * control's alignment and from it picks a view info that works on widths or on heights; measuring,
 * sizing and placing go through that object. During a drag each mouse move becomes a delta, the
 * view info applies what it can, and the rest stays pending in FLastPos for the next move. The
 * view info's stored size links a collapse to the later restore, so it has to be written before
 * the control is hidden.
 */
#include "VYR.UI.Controls.Splitter.h"

#include "VYR.Utils.DPIAware.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRSplitterViewInfo, TObject)
VYR_IMPLEMENT_CLASS(TVYRSplitterVerticalViewInfo, TVYRSplitterViewInfo)
VYR_IMPLEMENT_CLASS_F(TVYRSplitter, TVYRGraphicControl, &ComponentFactory<TVYRSplitter>)

VYR_PUBLISHED_BEGIN(TVYRSplitter)
  VYR_PROPERTY(Align).NoStored(),
  VYR_PROPERTY(CanToggle).Default(true),
  VYR_PROPERTY(Control),
  VYR_PROPERTY(Cursor).NoStored(),
  VYR_PROPERTY_FIELD(OnPaint, OnPaint),
VYR_PUBLISHED_END

namespace
{
bool IsHorizontal(TAlign AAlign)
{
  return AAlign == alLeft || AAlign == alRight;
}

// A size within a minimum and a maximum constraint, each only when not 0.
int32_t Constrained(int32_t AValue, int32_t AMin, int32_t AMax)
{
  if (AMin != 0)
    AValue = std::max(AValue, AMin);
  // The maximum is applied last and so wins over a larger minimum: 30 with limits 100 and 50 gives
  // 50.
  if (AMax != 0)
    AValue = std::min(AValue, AMax);
  return AValue;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// View infos

TVYRSplitterViewInfo::TVYRSplitterViewInfo(TVYRSplitter* ASplitter) : FSplitter(ASplitter) {}

TControl* TVYRSplitterViewInfo::Control() const
{
  return FSplitter->Control();
}

int32_t TVYRSplitterViewInfo::GetControlSize()
{
  return Control()->Width();
}

int32_t TVYRSplitterViewInfo::GetParentSize()
{
  return Control()->Parent() ? Control()->Parent()->Width() : 0;
}

void TVYRSplitterViewInfo::SetControlSize(int32_t AValue)
{
  TSizeConstraints* c = Control()->Constraints();
  Control()->SetWidth(Constrained(AValue, c->MinWidth(), c->MaxWidth()));
}

void TVYRSplitterViewInfo::AdjustSize()
{
  if (FSplitter->Align() == alRight)
    FSplitter->SetLeft(Control()->Left() - FSplitter->Width());
  else
    FSplitter->SetLeft(Control()->Left() + Control()->Width());
}

void TVYRSplitterViewInfo::CalculateControlPosition(TPoint& ADelta)
{
  // Only X is replaced. Y keeps the full mouse movement, so movement across the bar never builds
  // up in the caller.
  ADelta.X = ApplyDelta(ADelta.X);
}

int32_t TVYRSplitterViewInfo::CalculateControlSize(int32_t APercent)
{
  // MulDiv rounds to nearest: 50 percent of 333 gives 167. Without a parent the result is 0.
  return MulDiv(GetParentSize(), APercent, 100);
}

// Positive deltas point right or down, which shrinks a control aligned right or bottom, hence the
// sign. Such a control 100 wide with a minimum of 80, dragged by 30, wants 70, gets 80 and returns
// 20.
int32_t TVYRSplitterViewInfo::ApplyDelta(int32_t ADelta)
{
  TControl* control = Control();
  const int32_t sign = FSplitter->Align() == alRight || FSplitter->Align() == alBottom ? -1 : 1;
  // A hidden control still has a width or height, but counts as 0 here so that dragging it open
  // starts from the edge.
  const int32_t old = control->Visible() ? GetControlSize() : 0;
  const int32_t wanted = std::max(old + sign * ADelta, 0);
  // Down to nothing collapses the control (its size at that moment is kept); a collapsed one
  // dragged open comes back at its stored size first.
  if ((wanted > 0) != control->Visible())
    FSplitter->Toggle();
  // Visibility is read again because Toggle does nothing when CanToggle is false; the control then
  // stays visible and shrinks to 0 or to its minimum.
  if (control->Visible())
    SetControlSize(wanted);
  return sign * ((control->Visible() ? GetControlSize() : 0) - old);
}

TVYRSplitterVerticalViewInfo::TVYRSplitterVerticalViewInfo(TVYRSplitter* ASplitter) : TVYRSplitterViewInfo(ASplitter)
{
  FCursor = crVSplit;
}

int32_t TVYRSplitterVerticalViewInfo::GetControlSize()
{
  return Control()->Height();
}

int32_t TVYRSplitterVerticalViewInfo::GetParentSize()
{
  return Control()->Parent() ? Control()->Parent()->Height() : 0;
}

void TVYRSplitterVerticalViewInfo::SetControlSize(int32_t AValue)
{
  TSizeConstraints* c = Control()->Constraints();
  Control()->SetHeight(Constrained(AValue, c->MinHeight(), c->MaxHeight()));
}

void TVYRSplitterVerticalViewInfo::AdjustSize()
{
  if (FSplitter->Align() == alBottom)
    FSplitter->SetTop(Control()->Top() - FSplitter->Height());
  else
    FSplitter->SetTop(Control()->Top() + Control()->Height());
}

void TVYRSplitterVerticalViewInfo::CalculateControlPosition(TPoint& ADelta)
{
  ADelta.Y = ApplyDelta(ADelta.Y);
}

// ---------------------------------------------------------------------------------------------
// TVYRSplitter

TVYRSplitter::TVYRSplitter(TComponent* AOwner) : TVYRGraphicControl(AOwner)
{
  // The inherited setter is called directly, and before UpdateViewInfo, which chooses the view
  // info by the alignment.
  TControl::SetAlign(alLeft);
  SetControlStyle(TControlStyle{csCaptureMouse, csClickEvents, csDoubleClicks});
  FDefaultSize = TSize(5, 5);
  UpdateViewInfo();
}

TVYRSplitter::~TVYRSplitter()
{
  FreeAndNil(FViewInfo);
}

void TVYRSplitter::UpdateViewInfo()
{
  const TClass wanted =
      IsHorizontal(Align()) ? TVYRSplitterViewInfo::StaticClass() : TVYRSplitterVerticalViewInfo::StaticClass();
  // Changing between left and right, or between top and bottom, keeps the object, since it reads
  // the alignment anew on each call.
  if (FViewInfo && FViewInfo->ClassType() == wanted)
    return;
  TVYRSplitterViewInfo* info = IsHorizontal(Align()) ? New<TVYRSplitterViewInfo>(this) : New<TVYRSplitterVerticalViewInfo>(this);
  if (FViewInfo)
  {
    // The old object is freed only after its stored size is taken over, so a collapsed control can
    // still be restored after a change of orientation.
    info->SetStoredSize(FViewInfo->StoredSize());
    FViewInfo->Free();
  }
  FViewInfo = info;
  SetCursor(FViewInfo->Cursor());
}

void TVYRSplitter::SetControl(TControl* AValue)
{
  // The bar can't control itself, as it would be placed relative to its own bounds; this clears
  // the control instead.
  if (AValue == this)
    AValue = nullptr;
  if (vyComponentFieldSet(FControl, this, AValue))
    Refresh();
}

void TVYRSplitter::Notification(TComponent* AComponent, TOperation AOperation)
{
  TVYRGraphicControl::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent && AComponent == FControl)
  {
    // FControl is a plain pointer, so it has to be dropped when its target goes away, and a
    // running drag ends with it.
    FControl = nullptr;
    FDragging = false;
  }
}

void TVYRSplitter::SetAlign(TAlign AValue)
{
  if (FControl)
    AValue = FControl->Align();
  if (AValue == Align())
    return;
  TControl::SetAlign(AValue);
  // Must come before Refresh, which takes the cursor and the placement from the view info.
  UpdateViewInfo();
  Refresh();
}

void TVYRSplitter::Refresh()
{
  if (FControl)
  {
    if (FControl->Align() != Align())
    {
      TControl::SetAlign(FControl->Align());
      UpdateViewInfo();
    }
    SetCursor(FViewInfo->Cursor());
    UpdateControlBounds();
  }
  Invalidate();
}

void TVYRSplitter::AdjustSize()
{
  if (FControl && FControl->Visible() && !IsDestroying())
    FViewInfo->AdjustSize();
  else
    TVYRGraphicControl::AdjustSize();
}

void TVYRSplitter::SetCanToggle(bool AValue)
{
  if (AValue == FCanToggle)
    return;
  FCanToggle = AValue;
  // DoToggle is called because Toggle would already be blocked by the flag cleared above, leaving
  // the control hidden with no way to bring it back by the bar.
  if (!FCanToggle && FControl && !FControl->Visible())
    DoToggle();
  Refresh();
}

void TVYRSplitter::Toggle()
{
  if (FCanToggle)
    DoToggle();
}

void TVYRSplitter::DoToggle()
{
  if (!FControl)
    return;
  // The size is stored while the control still shows, and set again before it reappears.
  if (FControl->Visible())
    FViewInfo->StoreSize();
  else
    FViewInfo->RestoreSize();
  FControl->SetVisible(!FControl->Visible());
  UpdateControlBounds();
}

void TVYRSplitter::ConfigLoad(TVYRIniFile* AIniFile, const String& ASection, const String& APrefix)
{
  if (!FControl || !AIniFile)
    return;
  const int32_t dpi = CurrentPPI();
  // Visibility is set directly, not through DoToggle, which would store or restore a size in
  // passing.
  FControl->SetVisible(AIniFile->ReadBool(ASection, APrefix + L"Visible", FControl->Visible()));
  FViewInfo->SetStoredSize(dpiApply(AIniFile->ReadInteger(ASection, APrefix + L"StoredSize", 0), dpi));
  // Without a saved value the control keeps its current size. A saved 100 becomes 150 at 144 DPI,
  // then passes the control's constraints.
  if (AIniFile->ExistsKey(ASection, APrefix + L"Value"))
    FViewInfo->SetControlSize(dpiApply(AIniFile->ReadInteger(ASection, APrefix + L"Value", 0), dpi));
  UpdateControlBounds();
}

void TVYRSplitter::ConfigSave(TVYRIniFile* AIniFile, const String& ASection, const String& APrefix)
{
  if (!FControl || !AIniFile)
    return;
  const int32_t dpi = CurrentPPI();
  AIniFile->WriteBool(ASection, APrefix + L"Visible", FControl->Visible());
  AIniFile->WriteInteger(ASection, APrefix + L"StoredSize", dpiRevert(FViewInfo->StoredSize(), dpi));
  AIniFile->WriteInteger(ASection, APrefix + L"Value", dpiRevert(FViewInfo->GetControlSize(), dpi));
}

void TVYRSplitter::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRGraphicControl::MouseDown(AButton, AShift, X, Y);
  // The second press of a double click starts no drag, as DblClick toggles the control instead.
  FDragging = FControl && AButton == mbLeft && !AShift.Contains(ssDouble);
  if (FDragging && FControl->Visible())
    FViewInfo->StoreSize();
  // Screen coordinates are used because the bar moves during the drag, which would shift X and Y
  // under a resting mouse.
  FLastPos = Mouse->CursorPos();
}

void TVYRSplitter::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRGraphicControl::MouseMove(AShift, X, Y);
  if (!FDragging || !FControl)
    return;
  const TPoint cursor = Mouse->CursorPos();
  TPoint delta(cursor.X - FLastPos.X, cursor.Y - FLastPos.Y);
  // Turns delta into the part that took effect. If a control 50 wide on the left is dragged by
  // -60, it collapses and -50 comes back; the mouse must then return those 10 pixels before the
  // control reopens.
  FViewInfo->CalculateControlPosition(delta);
  // Only what took effect: a size held by a constraint keeps the bar at the control's edge
  // while the mouse goes on.
  FLastPos = TPoint(FLastPos.X + delta.X, FLastPos.Y + delta.Y);
  UpdateControlBounds();
  if (Parent())
    Parent()->Update();
}

void TVYRSplitter::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  FDragging = false;
  TVYRGraphicControl::MouseUp(AButton, AShift, X, Y);
}

void TVYRSplitter::DblClick()
{
  TVYRGraphicControl::DblClick();
  if (!Parent())
    return;
  // Taken in client coordinates before the toggle moves the bar, so that the same spot can be
  // converted back afterwards.
  const TPoint p = ScreenToClient(Mouse->CursorPos());
  Toggle();
  // The pointer stays on the bar at its new place.
  if (Parent())
    Mouse->SetCursorPos(ClientToScreen(p));
}

void TVYRSplitter::Paint()
{
  if (OnPaint)
    OnPaint(this);
}

void TVYRSplitter::UpdateTransparency()
{
  // Without csOpaque the parent paints the area behind the bar, which is needed because Paint
  // leaves it untouched when no OnPaint is set.
  SetControlStyle(ControlStyle() - TControlStyle{csOpaque});
}
