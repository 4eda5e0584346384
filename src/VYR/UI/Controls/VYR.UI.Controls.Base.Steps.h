// Module VYR.UI.Controls.Base, its internal steps: what the two control bases share, for the
// module's own sources only.
#pragma once
#include "Layer.UI.Controls.h"

#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.Base.Mouse.h"
#include "VYR.UI.Animation.h"

#include <algorithm>

void vyReleaseSharedPaintBuffer();

namespace VyrBaseSteps
{
inline void UnlinkControl(TComponent* AControl)
{
  TVYRMouseTracker::Release(static_cast<TObject*>(AControl));
  if (vyObjectLinksRelease)
    vyObjectLinksRelease(AControl);
  // No manager after shutdown: no animation runs then.
  if (TVYRAnimationManager* manager = AnimationManager())
    manager->RemoveOwner(static_cast<TObject*>(AControl));
}

// The hint of CM_HINTSHOW shows in the styled window unless the handling chose a window class
// of its own; the hint text is the one for the cursor position.
inline TPoint HintCursorPos(TMessage& AMessage, String*& AHint)
{
  auto* info = reinterpret_cast<THintInfo*>(AMessage.LParam);
  if (info && info->HintWindowClass == THintWindow::StaticClass())
    info->HintWindowClass = TVYRHintWindow::StaticClass();
  AHint = info ? &info->HintStr : nullptr;
  return info ? info->CursorPos : TPoint();
}

// The default size for a side that is still 0 after construction.
inline void ApplyDefaultSize(TControl* AControl, const TSize& ASize)
{
  if (AControl->Width() == 0 || AControl->Height() == 0)
    AControl->SetBounds(AControl->Left(), AControl->Top(), ASize.cx, ASize.cy);
}

inline void SetAlignOrderField(TControl* AControl, int32_t& AField, int32_t AValue)
{
  AValue = std::max(AValue, 0);
  if (AField == AValue)
    return;
  AField = AValue;
  AControl->RequestAlign();
}

template <class C>
inline void LinkCollection(C* AControl, TVYRCustomResourceCollection*& AField, TVYRCustomResourceCollection* AValue)
{
  if (vyResourceCollectionFieldSet(AField, AControl, static_cast<IVYRResourceChangeListener*>(AControl), AValue))
    AControl->ResourceChanged(AField, nullptr);
}

// What a control of either base undoes as it goes, after its own free notifications: its
// resource collection, then the trackers, links and animations that know it.
template <class C>
inline void ReleaseControl(C* AControl, TVYRCustomResourceCollection*& AField)
{
  LinkCollection(AControl, AField, nullptr);
  UnlinkControl(AControl);
}

// The cursor lies in the client rectangle and the control answers the hit test there.
inline bool CursorHitsControl(TControl* AControl)
{
  TPoint p = TVYRControlHelper::CalcCursorPos(AControl);
  return PtInRect(AControl->GetClientRect().AsRECT(), POINT{p.X, p.Y}) &&
         AControl->Perform(CM_HITTEST, 0, MAKELPARAM(static_cast<uint16_t>(p.X), static_cast<uint16_t>(p.Y))) != 0;
}

inline void FireHint(const TVYRGetHintEvent& AEvent, TObject* ASender, const TPoint& P, String& AHint)
{
  if (AEvent)
    AEvent(ASender, P.X, P.Y, AHint);
}
} // namespace VyrBaseSteps
