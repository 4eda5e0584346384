// Module VYR.UI.Controls.Base, its alignment: the control helper and the ordered alignment of children.
#include "Layer.UI.Controls.h"
#include "VYR.UI.Controls.Base.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// TVYRControlHelper

LRESULT TVYRControlHelper::BroadcastRecursive(TControl* AControl, UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  LRESULT result = AControl->Perform(AMsg, AWParam, ALParam);
  // The first nonzero answer ends the whole walk: the loop below tests it too, so neither later
  // siblings nor their children get the message.
  if (result != 0)
    return result;
  if (auto* windowed = dynamic_cast<TWinControl*>(AControl))
    for (int32_t i = 0; i < windowed->ControlCount() && result == 0; ++i)
      result = BroadcastRecursive(windowed->Controls(i), AMsg, AWParam, ALParam);
  return result;
}

TPoint TVYRControlHelper::CalcCursorPos(TControl* AControl)
{
  POINT p{};
  GetCursorPos(&p);
  return AControl->ScreenToClient(TPoint(p.x, p.y));
}

int32_t TVYRControlHelper::ControlWidth(TControl* AControl)
{
  TMargins* m = AControl->TControl::Margins();
  // Margins count only while the control aligns with them: a width of 100 with side margins of 3
  // gives 106, otherwise 100.
  return AControl->Width() + (AControl->AlignWithMargins() ? m->Left() + m->Right() : 0);
}

int32_t TVYRControlHelper::ControlHeight(TControl* AControl)
{
  TMargins* m = AControl->TControl::Margins();
  return AControl->Height() + (AControl->AlignWithMargins() ? m->Top() + m->Bottom() : 0);
}

void TVYRControlHelper::PaintTo(TControl* AControl, TCanvas* ACanvas, int32_t X, int32_t Y)
{
  // A windowed control can paint itself to a canvas; other controls have no window and are painted
  // below by a WM_PAINT carrying the DC.
  if (dynamic_cast<TWinControl*>(AControl))
  {
    AControl->PaintTo(ACanvas, X, Y);
    return;
  }
  HDC dc = ACanvas->Handle();
  POINT saved;
  // Shifting the window origin by -X, -Y makes the control's own point 0, 0 land on X, Y of the
  // canvas.
  OffsetWindowOrgEx(dc, -X, -Y, &saved);
  TControlState state = AControl->ControlState();
  AControl->SetControlState(state + TControlState{csPaintCopy});
  // Runs on every way out, an exception included. The state is read again instead of restoring the
  // old copy, so flags changed during painting survive.
  TLeaveGuard done([&] {
    TControlState now = AControl->ControlState();
    now.Exclude(csPaintCopy);
    AControl->SetControlState(now);
    SetWindowOrgEx(dc, saved.x, saved.y, nullptr);
  });
  AControl->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
}

// ---------------------------------------------------------------------------------------------
// TVYROrderedAlign

namespace
{
// Sets the order in which the sides take their space: top and bottom come first and span the full
// width, left and right share the height in between, and client gets what remains.
int32_t AlignWeight(TAlign AAlign)
{
  switch (AAlign)
  {
  case alTop:
    return 0;
  case alBottom:
    return 1;
  case alLeft:
    return 2;
  case alRight:
    return 3;
  case alClient:
    return 4;
  case alNone:
    return 5;
  default:
    return 6;
  }
}

// The sort keys are captured before any control moves, so the order does not shift while the
// bounds change.
struct TAlignEntry
{
  TControl* Control;
  int32_t Weight;
  int32_t Order;
  int32_t Position;
};

// One list kept between calls; a nested call makes its own.
std::vector<TAlignEntry> GSpareAlignList;
bool GSpareAlignListInUse = false;

void ApplyOrdered(TWinControl* AParent, TRect& R, std::vector<TAlignEntry>& AList)
{
  AList.clear();
  bool designing = AParent->ComponentState().Contains(csDesigning);
  for (int32_t i = 0; i < AParent->ControlCount(); ++i)
  {
    TControl* c = AParent->Controls(i);
    // Hidden children take no space, except at design time; unaligned ones are listed even when
    // hidden.
    if (!(c->Visible() || designing || c->Align() == alNone))
      continue;
    int32_t position = 0;
    switch (c->Align())
    {
    case alTop:
      position = c->Top();
      break;
    case alBottom:
      // Negated so that the control nearest the edge is placed first: tops of 80 and 50 become -80
      // and -50, and the one at 80 sorts ahead. The same goes for alRight with Left.
      position = -c->Top();
      break;
    case alLeft:
      position = c->Left();
      break;
    case alRight:
      position = -c->Left();
      break;
    default:
      break;
    }
    AList.push_back({c, AlignWeight(c->Align()), TVYROrderedAlign::GetOrder(c), position});
  }
  // The sort is stable, so children equal in weight, order and position keep their order in the
  // parent.
  if (AList.size() > 1)
    std::stable_sort(AList.begin(), AList.end(), [](const TAlignEntry& A, const TAlignEntry& B) {
      if (A.Weight != B.Weight)
        return A.Weight < B.Weight;
      if (A.Order != B.Order)
        return A.Order < B.Order;
      return A.Position < B.Position;
    });
  if (!AList.empty())
  {
    AParent->AdjustClientRect(R);
    TPoint parentSize = AParent->AlignParentSize();
    AParent->RunAsAlignment([&] {
      for (const TAlignEntry& entry : AList)
      {
        // Client controls sort after the four sides, so R is by then what those have left over.
        if (entry.Control->Align() == alClient)
          AParent->SetAlignedBounds(entry.Control, R);
        else
          AParent->ArrangeControl(entry.Control, parentSize, entry.Control->Align(), R);
      }
    });
  }
}

// Reaches the protected steps of the windowed control after the alignment.
class TAlignAccess : public TWinControl
{
public:
  static void Finish(TWinControl* AParent)
  {
    static_cast<TAlignAccess*>(AParent)->ControlsAligned();
    if (AParent->Showing())
      AParent->AdjustSize();
  }
};
} // namespace

void TVYROrderedAlign::Apply(TWinControl* AParent, TRect& R)
{
  // Placing a child can start the alignment of another parent while the outer loop still walks the
  // shared list. Clearing that list here would break the outer loop, so the nested call works on
  // its own.
  if (GSpareAlignListInUse)
  {
    std::vector<TAlignEntry> own;
    ApplyOrdered(AParent, R, own);
  }
  else
  {
    GSpareAlignListInUse = true;
    // Frees the list for reuse even when an alignment step throws; otherwise each later call would
    // allocate its own.
    TLeaveGuard release([] { GSpareAlignListInUse = false; });
    ApplyOrdered(AParent, R, GSpareAlignList);
  }
  // Comes after the shared list is released, so an alignment set off by AdjustSize can use it
  // again.
  TAlignAccess::Finish(AParent);
}

int32_t TVYROrderedAlign::GetOrder(TControl* AControl)
{
  if (auto* g = dynamic_cast<TVYRGraphicControl*>(AControl))
    return g->AlignOrder();
  if (auto* w = dynamic_cast<TVYRCustomControl*>(AControl))
    return w->AlignOrder();
  // Controls of other classes can take part by publishing an AlignOrder property; those without
  // one count as 0.
  PPropInfo info = GetPropInfo(AControl, L"AlignOrder");
  return info ? static_cast<int32_t>(GetOrdProp(AControl, info)) : 0;
}

void TVYROrderedAlign::SetOrder(TControl* AControl, int32_t AValue)
{
  if (PPropInfo info = GetPropInfo(AControl, L"AlignOrder"))
    SetOrdProp(AControl, info, AValue);
}
