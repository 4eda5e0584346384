// Module VYR.UI.Controls.Base, its windowless control base.
#include "Layer.UI.Controls.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Mouse.h"
#include "VYR.UI.Controls.Base.Steps.h"
#include "VYR.UI.Animation.h"

#include <algorithm>

using namespace VyrBaseSteps;

// ---------------------------------------------------------------------------------------------
// TVYRGraphicControl

VYR_IMPLEMENT_CLASS_F(TVYRGraphicControl, TGraphicControl, &ComponentFactory<TVYRGraphicControl>)

VYR_PUBLISHED_BEGIN(TVYRGraphicControl)
  VYR_PROPERTY(AlignOrder).Default(0),
  VYR_PROPERTY(Margins).Stored<&TVYRGraphicControl::IsMarginsStored>(),
  VYR_PROPERTY(ParentColor).Default(true),
  VYR_PROPERTY(ParentFont).Default(true),
  VYR_PROPERTY_FIELD(OnBoundsChanged, OnBoundsChanged),
  VYR_PROPERTY_FIELD(OnGetHint, OnGetHint),
VYR_PUBLISHED_END

TVYRGraphicControl::TVYRGraphicControl(TComponent* AOwner) : TGraphicControl(AOwner), FMargins(New<TVYRMargins>(3))
{
  // FMargins tells the control of its own edits, so a change to one side reaches the inherited
  // margins through MarginsChangeHandler without a setter here. The lambda holds a bare this,
  // which holds good because the destructor frees FMargins with the control.
  FMargins->SetOnChange([this](TObject* Sender) { MarginsChangeHandler(Sender); });
}

TVYRGraphicControl::~TVYRGraphicControl()
{
  FreeAndNil(FMargins);
}

void TVYRGraphicControl::AfterConstruction()
{
  TGraphicControl::AfterConstruction();
  ApplyDefaultSize(this, FDefaultSize);
  // FMargins got its initial 3 before the change handler was attached, so no event has reported
  // it. This call passes the value on to the inherited margins.
  MarginsChangeHandler(nullptr);
  UpdateTransparency();
}

void TVYRGraphicControl::BeforeDestruction()
{
  TGraphicControl::BeforeDestruction();
  RemoveFreeNotifications();
  ReleaseControl(this, FResourceCollection);
}

void TVYRGraphicControl::SetAlignOrder(int32_t AValue)
{
  SetAlignOrderField(this, FAlignOrder, AValue);
}

void TVYRGraphicControl::SetResourceCollection(TVYRCustomResourceCollection* AValue)
{
  LinkCollection(this, FResourceCollection, AValue);
}

void TVYRGraphicControl::ResourceChanged(TObject* ASender, TVYRResource* AResource)
{
  // A change in the linked collection refreshes the style before the common steps below. Other
  // senders only cause a new size, transparency check and repaint.
  if (ASender == FResourceCollection)
    ResourceCollectionChanged();
  ResourceChanged();
}

void TVYRGraphicControl::ResourceChanged()
{
  if (IsDestroying())
    return;
  AdjustSize();
  UpdateTransparency();
  Invalidate();
}

void TVYRGraphicControl::ResourceCollectionChanged()
{
  TVYRStyle::Refresh(this);
}

void TVYRGraphicControl::ApplyColorSchema(const TVYRColorSchema& AValue)
{
  vyApplyColorSchemaForPublishedProperties(this, AValue);
}

void TVYRGraphicControl::Notification(TComponent* AComponent, TOperation AOperation)
{
  TGraphicControl::Notification(AComponent, AOperation);
  // With no collection linked, a null AComponent would equal FResourceCollection; the last test
  // rules that out.
  if (AOperation == opRemove && AComponent == FResourceCollection && AComponent)
    SetResourceCollection(nullptr);
}

void TVYRGraphicControl::MarginsChangeHandler(TObject*)
{
  TVYRControls::UpdateMargins(this, FMargins, CurrentPPI());
}

void TVYRGraphicControl::BoundsChanged()
{
  if (OnBoundsChanged)
    OnBoundsChanged(this);
}

void TVYRGraphicControl::DoGetHint(const TPoint& P, String& AHint)
{
  FireHint(OnGetHint, this, P, AHint);
}

void TVYRGraphicControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
{
  // BoundsChanged follows each call, even one that repeats the present bounds, and Resize raises
  // it too. A handler of OnBoundsChanged must therefore bear repeated calls.
  TGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  BoundsChanged();
}

void TVYRGraphicControl::AdjustSize()
{
  TGraphicControl::AdjustSize();
  if (AutoSize())
    RequestAlign();
}

void TVYRGraphicControl::Loaded()
{
  TGraphicControl::Loaded();
  AdjustSize();
}

void TVYRGraphicControl::Resize()
{
  TGraphicControl::Resize();
  if (!IsDestroying())
    BoundsChanged();
}

void TVYRGraphicControl::ChangeScale(int32_t M, int32_t D, bool AIsDpiChange)
{
  TGraphicControl::ChangeScale(M, D, AIsDpiChange);
  // CurrentPPI is read after the inherited step, so the target DPI and the margins both follow the
  // scale that step leaves.
  SetTargetDPI(CurrentPPI());
  MarginsChangeHandler(nullptr);
}

void TVYRGraphicControl::InvalidateRect(const TRect& R)
{
  if (Parent() && !IsDestroying())
  {
    TRect r = R;
    // A windowless control paints on its parent, so the rectangle is moved into the parent's
    // coordinates. With Left 20 and Top 5, (0, 0, 10, 10) becomes (20, 5, 30, 15).
    OffsetRect(r.AsRECT(), Left(), Top());
    vyInvalidateRect(Parent(), r, true);
  }
}

bool TVYRGraphicControl::IsMouseAtControl()
{
  // False here makes the tracker's next tick end the hover with MouseLeave.
  if (!Parent() || !Parent()->HandleAllocated())
    return false;
  // A control holding the mouse capture counts as hit wherever the cursor is, so dragging out of
  // it raises no leave until the capture ends.
  if (GetCaptureControl() == this)
    return true;
  return CursorHitsControl(this);
}

void TVYRGraphicControl::MouseEnter()
{
  FMouseInControl = true;
  if (OnTrackedMouseEnter)
    OnTrackedMouseEnter(this);
}

void TVYRGraphicControl::MouseLeave()
{
  // The handler runs before the flag is cleared, and MouseEnter sets the flag before its handler.
  // Both handlers thus see FMouseInControl as true.
  if (OnTrackedMouseLeave)
    OnTrackedMouseLeave(this);
  FMouseInControl = false;
}

void TVYRGraphicControl::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  TGraphicControl::MouseMove(AShift, X, Y);
  // This is what leads to MouseEnter: adding the control to the tracker's list calls it through
  // DoAdding.
  TVYRMouseTracker::Start(static_cast<IVYRMouseTracking*>(this));
}

void TVYRGraphicControl::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case CM_HINTSHOW:
  {
    TGraphicControl::WndProc(AMessage);
    String* hint;
    // The inherited handling has run by now, so text set in DoGetHint has the last word.
    // HintCursorPos also fills in the pointer to the hint text, and a null one skips the event.
    TPoint p = HintCursorPos(AMessage, hint);
    if (hint)
      DoGetHint(p, *hint);
    return;
  }
  case CM_FONTCHANGED:
    TGraphicControl::WndProc(AMessage);
    ResourceChanged();
    return;
  case CM_TEXTCHANGED:
    TGraphicControl::WndProc(AMessage);
    Invalidate();
    return;
  case WM_ERASEBKGND:
    // 1 reports the background as erased although nothing was filled.
    AMessage.Result = 1;
    return;
  default:
    TGraphicControl::WndProc(AMessage);
  }
}
