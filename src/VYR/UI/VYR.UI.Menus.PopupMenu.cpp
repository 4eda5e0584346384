// Module VYR.UI.Menus, its popup menu component.
#include "Layer.UI.Controls.h"
#include "VYR.UI.Menus.Steps.h"

#include <algorithm>

using namespace VyrMenuSteps;

// Opens a component's menu items as a popup menu at a point or under a rectangle. Popup turns its
// point into a rectangle for PopupUnderControl, which records the popup point, lets DoInitialize
// raise the popup event and settle the DPI, and then has DoShow run the menu until it closes.
// FShown is set for that whole run and turns away a second opening. DoSelect hands a chosen item
// on as a posted command, so its handler runs after the menu code has returned.
VYR_IMPLEMENT_CLASS_F(TVYRPopupMenu, TPopupMenu, &ComponentFactory<TVYRPopupMenu>)

VYR_PUBLISHED_BEGIN(TVYRPopupMenu)
  VYR_PROPERTY(AutoScale).Default(true),
  VYR_PROPERTY(Hint),
  VYR_PROPERTY(Options),
  VYR_PROPERTY(Style),
VYR_PUBLISHED_END

// TVYRPopupMenu

TVYRPopupMenu::TVYRPopupMenu(TComponent* AOwner) : TPopupMenu(AOwner) {}

void TVYRPopupMenu::AfterConstruction()
{
  FOptions = CreateOptions();
  FStyle = CreateStyle();
  TPopupMenu::AfterConstruction();
}

void TVYRPopupMenu::BeforeDestruction()
{
  TVYRMainThread::Unsubscribe(this);
  RemoveFreeNotifications();
  SetPopupComponent(nullptr);
  TPopupMenu::BeforeDestruction();
  if (TVYRObjectLinksRelease release = vyObjectLinksRelease)
    release(this);
  FreeAndNil(FOptions);
  FreeAndNil(FStyle);
}

TMenuItem* TVYRPopupMenu::CreateMenuItem()
{
  return New<TVYRMenuItem>(this);
}

TVYRPopupMenuOptions* TVYRPopupMenu::CreateOptions()
{
  return New<TVYRPopupMenuOptions>();
}

TVYRPopupMenuStyle* TVYRPopupMenu::CreateStyle()
{
  return New<TVYRPopupMenuStyle>(static_cast<TPersistent*>(this));
}

void TVYRPopupMenu::Popup(int32_t X, int32_t Y)
{
  // Popup(100, 200) passes a rectangle of zero size whose left, bottom corner is again (100, 200);
  // the window's placement treats a zero-size rectangle as a point.
  PopupUnderControl(TRect(X, Y, X, Y));
}

void TVYRPopupMenu::PopupUnderControl(const TRect& R)
{
  if (FShown)
    return;
  ReleaseCapture();
  if (Screen)
    ::SetCursor(Screen->Cursors(crDefault));
  SetPopupPoint(TPoint(R.Left, R.Bottom));
  // The popup point must be set by now, because CalculateTargetDpi may fall back to it, and the
  // DPI must be settled before DoShow, because the window reads it when constructed.
  DoInitialize();
  DoShow(R);
}

void TVYRPopupMenu::ScaleForDpi(int32_t ADpi)
{
  if (ADpi == FCurrentDpi)
    return;
  FCurrentDpi = ADpi;
  DoDpiChanged();
}

int32_t TVYRPopupMenu::CalculateTargetDpi()
{
  // A DPI of 0 means unknown: the popup component is asked first, then the owner, then the place
  // where the menu opens.
  int32_t dpi = PopupComponent() ? vyTryGetCurrentDpi(PopupComponent()) : 0;
  if (!dpi && Owner())
    dpi = vyTryGetCurrentDpi(Owner());
  return dpi ? dpi : vyGetTargetDPI(PopupPoint());
}

void TVYRPopupMenu::DoInitialize()
{
  DoPopup(this);
  if (FAutoScale)
    ScaleForDpi(CalculateTargetDpi());
}

void TVYRPopupMenu::DoDpiChanged()
{
  FStyle->SetTargetDPI(FCurrentDpi);
}

void TVYRPopupMenu::DoShow(const TRect& R)
{
  FShown = true;
  // The guard clears FShown and calls DoClose on every way out, also when there is nothing to show
  // or an exception passes through.
  TLeaveGuard closed([this] {
    FShown = false;
    DoClose();
  });
  if (vyMenuWindowRunner)
  {
    std::vector<TVYRMenuEntry> entries;
    vyMenuCollectEntries(Items(), entries, nullptr, ComponentState().Contains(csDesigning));
    if (!entries.empty())
      vyMenuWindowRunner(this, entries, R);
    return;
  }
  // The root window lists the items by the add rule; its popup runs the menu loop.
  TFreeGuard<TVYRMenuPopupWindow> window(New<TVYRMenuPopupWindow>(this));
  if (window->Count() > 0)
    window->Popup(R);
}

void TVYRPopupMenu::DoSelect(TMenuItem* AItem)
{
  if (AItem && PopupList)
    PostMessageW(PopupList->Window(), WM_COMMAND, AItem->Command(), 0);
}

// ---------------------------------------------------------------------------------------------
