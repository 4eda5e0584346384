/*
 * Connects actions with the controls that show them through links, and groups actions in lists. A
 * property change goes to the links first, is then stored, and ends in a change notification to
 * the action's handler and its remaining links. Execution and updating run the other way: a link
 * calls its action, which offers the request to its list before using its own handler. Links and
 * actions, like actions and lists, point at each other, and both pointers are kept in step by the
 * register and unregister or the add and remove methods.
 */
#include "System.Actions.h"
#include "System.SysUtils.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TBasicActionLink, TObject)
VYR_IMPLEMENT_CLASS_F(TBasicAction, TComponent, &ComponentFactory<TBasicAction>)
VYR_IMPLEMENT_CLASS_F(TContainedAction, TBasicAction, &ComponentFactory<TContainedAction>)
VYR_IMPLEMENT_CLASS_F(TCustomAction, TContainedAction, &ComponentFactory<TCustomAction>)
VYR_IMPLEMENT_CLASS_F(TAction, TCustomAction, &ComponentFactory<TAction>)

VYR_PUBLISHED_BEGIN(TAction)
  VYR_PROPERTY(AutoCheck).Default(false),
  VYR_PROPERTY(Caption),
  VYR_PROPERTY(Category),
  VYR_PROPERTY(Checked).Default(false),
  VYR_PROPERTY(Enabled).Default(true),
  VYR_PROPERTY(GroupIndex).Default(0),
  VYR_PROPERTY(Hint),
  VYR_PROPERTY(ImageIndex).Default(-1),
  VYR_PROPERTY(ShortCut).Default(0),
  VYR_PROPERTY(Visible).Default(true),
  VYR_PROPERTY(OnExecute),
  VYR_PROPERTY(OnUpdate),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TActionLink, TBasicActionLink)
VYR_IMPLEMENT_CLASS_F(TCustomActionList, TComponent, &ComponentFactory<TCustomActionList>)

VYR_PUBLISHED_BEGIN(TCustomActionList)
  VYR_PROPERTY_FIELD(OnExecute, OnExecute),
  VYR_PROPERTY_FIELD(OnUpdate, OnUpdate),
  VYR_PROPERTY_FIELD(OnChange, OnChange),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TActionList, TCustomActionList, &ComponentFactory<TActionList>)

namespace
{
// The value goes through every link of the action before the action stores it, so a link
// still sees the old value when it decides whether its client follows.
template <class V, class F>
void SetActionValue(TBasicAction* AAction, V& AField, const V& AValue, F ASetter)
{
  if (AField == AValue)
    return;
  // Clients of other link classes get no value here and learn of the change only through the later
  // notification.
  for (int32_t i = 0; i < AAction->ClientCount(); ++i)
    if (auto* link = dynamic_cast<TActionLink*>(AAction->Clients(i)))
      ASetter(link, AValue);
  AField = AValue;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TBasicActionLink

void TBasicActionLink::AfterConstruction()
{
  TObject::AfterConstruction();
  // Done after construction, when the complete object exists, so a derived link's own assignment
  // can take part.
  AssignClient(FClientObject);
}

void TBasicActionLink::BeforeDestruction()
{
  // Leaves the action's client list, which would otherwise keep a pointer to a freed link.
  if (FAction)
    FAction->UnRegisterChanges(this);
  TObject::BeforeDestruction();
}

void TBasicActionLink::SetAction(TBasicAction* AValue)
{
  if (AValue == FAction)
    return;
  // The field itself is written by the two register methods, which keep it in step with the
  // action's client list; a null value just detaches the link.
  if (FAction)
    FAction->UnRegisterChanges(this);
  if (AValue)
    AValue->RegisterChanges(this);
}

bool TBasicActionLink::Execute(TComponent* AComponent)
{
  if (!FAction)
    return false;
  // A handler may move the link to another action, so the local copy makes sure the component is
  // cleared on the action that ran.
  TBasicAction* action = FAction;
  action->SetActionComponent(AComponent);
  TLeaveGuard clear([action] { action->SetActionComponent(nullptr); });
  return action->Execute();
}

bool TBasicActionLink::Update()
{
  return FAction && FAction->Update();
}

void TBasicActionLink::Change()
{
  if (OnChange)
    OnChange(FAction);
}

// ---------------------------------------------------------------------------------------------
// TBasicAction

void TBasicAction::BeforeDestruction()
{
  // The free notifications first: a client control drops its link (and the handler it took
  // over) while it still sees the action; other links are let go afterwards.
  TComponent::BeforeDestruction();
  // Each call erases the link from this list through UnRegisterChanges, which is what ends the
  // loop.
  while (!FClients.empty())
    FClients.back()->SetAction(nullptr);
}

bool TBasicAction::Execute()
{
  // The result says whether a handler was there to run, not whether it achieved anything.
  if (!FOnExecute)
    return false;
  FOnExecute(this);
  return true;
}

bool TBasicAction::Update()
{
  if (!FOnUpdate)
    return false;
  FOnUpdate(this);
  return true;
}

void TBasicAction::SetActionComponent(TComponent* AValue)
{
  if (AValue == FActionComponent)
    return;
  if (FActionComponent)
    FActionComponent->RemoveFreeNotification(this);
  FActionComponent = AValue;
  // Asks to be told when the component is freed, so that Notification can drop the pointer before
  // it dangles.
  if (FActionComponent)
    FActionComponent->FreeNotification(this);
}

void TBasicAction::Notification(TComponent* AComponent, TOperation AOperation)
{
  TComponent::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent == FActionComponent)
    FActionComponent = nullptr;
}

void TBasicAction::RegisterChanges(TBasicActionLink* AValue)
{
  // Null and already registered links are ignored, so a link stands in the list once.
  if (!AValue || std::find(FClients.begin(), FClients.end(), AValue) != FClients.end())
    return;
  // A link serves one action at a time and has to leave the former one's list before its pointer
  // is overwritten.
  if (AValue->FAction && AValue->FAction != this)
    AValue->FAction->UnRegisterChanges(AValue);
  AValue->FAction = this;
  FClients.push_back(AValue);
}

void TBasicAction::UnRegisterChanges(TBasicActionLink* AValue)
{
  auto it = std::find(FClients.begin(), FClients.end(), AValue);
  // A link that is not in this list keeps its action pointer untouched.
  if (it == FClients.end())
    return;
  FClients.erase(it);
  AValue->FAction = nullptr;
}

void TBasicAction::Change()
{
  if (OnChange)
    OnChange(this);
  // A client's handler may drop its link meanwhile.
  std::vector<TBasicActionLink*> clients = FClients;
  // The copy may hold links freed by an earlier handler, so each pointer is looked up in the live
  // list before it is used.
  for (TBasicActionLink* link : clients)
    if (std::find(FClients.begin(), FClients.end(), link) != FClients.end())
      link->Change();
}

// ---------------------------------------------------------------------------------------------
// TContainedAction

void TContainedAction::BeforeDestruction()
{
  // Leaves the list first, while the action is still intact, because the removal may raise the
  // list's change event.
  SetActionList(nullptr);
  TBasicAction::BeforeDestruction();
}

void TContainedAction::SetActionList(TCustomActionList* AValue)
{
  if (AValue == FActionList)
    return;
  // RemoveAction and AddAction write the list pointer; this method only decides which of them to
  // call.
  if (FActionList)
    FActionList->RemoveAction(this);
  if (AValue)
    AValue->AddAction(this);
}

int32_t TContainedAction::Index() const
{
  return FActionList ? FActionList->IndexOfAction(const_cast<TContainedAction*>(this)) : -1;
}

bool TContainedAction::Execute()
{
  // The list's handler comes first; if it reports the request as handled, the action's own handler
  // does not run.
  if (FActionList && FActionList->ExecuteAction(this))
    return true;
  return TBasicAction::Execute();
}

bool TContainedAction::Update()
{
  if (FActionList && FActionList->UpdateAction(this))
    return true;
  return TBasicAction::Update();
}

TComponent* TContainedAction::GetParentComponent()
{
  return FActionList;
}

void TContainedAction::SetParentComponent(TComponent* AValue)
{
  // Any parent that is not an action list is ignored, and so is null, which therefore does not
  // take the action out of its list.
  if (auto* list = dynamic_cast<TCustomActionList*>(AValue))
    SetActionList(list);
}

// ---------------------------------------------------------------------------------------------
// TCustomAction

void TCustomAction::SetAutoCheck(bool AValue)
{
  if (AValue == FAutoCheck)
    return;
  // Stored before the notification, so change handlers read the new value; the other property
  // setters keep the same order.
  SetActionValue(this, FAutoCheck, AValue, [](TActionLink* L, bool V) { L->SetAutoCheck(V); });
  Change();
}

void TCustomAction::SetCaption(const String& AValue)
{
  if (AValue == FCaption)
    return;
  SetActionValue(this, FCaption, AValue, [](TActionLink* L, const String& V) { L->SetCaption(V); });
  Change();
}

void TCustomAction::SetChecked(bool AValue)
{
  // While a change is under way, a client that answers by setting the state again is ignored,
  // which stops an endless exchange between action and control.
  if (FChecking || AValue == FChecked)
    return;
  FChecking = true;
  TLeaveGuard done([this] { FChecking = false; });
  SetActionValue(this, FChecked, AValue, [](TActionLink* L, bool V) { L->SetChecked(V); });
  // Group indexes above 0 act like radio buttons within one list. With A checked in group 1,
  // checking B stores B's state, then unchecks A, then reports B's change. The inner calls pass
  // false and so never enter this branch themselves.
  if (AValue && FGroupIndex > 0 && ActionList())
    for (int32_t i = 0; i < ActionList()->ActionCount(); ++i)
      if (auto* other = dynamic_cast<TCustomAction*>(ActionList()->Actions(i)))
        if (other != this && other->FGroupIndex == FGroupIndex)
          other->SetChecked(false);
  Change();
}

void TCustomAction::SetEnabled(bool AValue)
{
  if (AValue == FEnabled)
    return;
  SetActionValue(this, FEnabled, AValue, [](TActionLink* L, bool V) { L->SetEnabled(V); });
  Change();
}

void TCustomAction::SetGroupIndex(int32_t AValue)
{
  if (AValue == FGroupIndex)
    return;
  // The joining action keeps its check, and members of the new group that were checked lose theirs
  // below.
  SetActionValue(this, FGroupIndex, AValue, [](TActionLink* L, int32_t V) { L->SetGroupIndex(V); });
  // A checked action joining a group leaves it with one checked action.
  if (FChecked && FGroupIndex > 0 && ActionList())
    for (int32_t i = 0; i < ActionList()->ActionCount(); ++i)
      if (auto* other = dynamic_cast<TCustomAction*>(ActionList()->Actions(i)))
        if (other != this && other->FGroupIndex == FGroupIndex)
          other->SetChecked(false);
  Change();
}

void TCustomAction::SetHint(const String& AValue)
{
  if (AValue == FHint)
    return;
  SetActionValue(this, FHint, AValue, [](TActionLink* L, const String& V) { L->SetHint(V); });
  Change();
}

void TCustomAction::SetImageIndex(int32_t AValue)
{
  if (AValue == FImageIndex)
    return;
  SetActionValue(this, FImageIndex, AValue, [](TActionLink* L, int32_t V) { L->SetImageIndex(V); });
  Change();
}

void TCustomAction::SetShortCut(TShortCut AValue)
{
  if (AValue == FShortCut)
    return;
  SetActionValue(this, FShortCut, AValue, [](TActionLink* L, TShortCut V) { L->SetShortCut(V); });
  Change();
}

void TCustomAction::SetVisible(bool AValue)
{
  if (AValue == FVisible)
    return;
  SetActionValue(this, FVisible, AValue, [](TActionLink* L, bool V) { L->SetVisible(V); });
  Change();
}

bool TCustomAction::Execute()
{
  // Gives the update handler a chance to enable or disable the action before the test below relies
  // on that state.
  Update();
  if (!FEnabled)
    return false;
  // Toggled before the handler runs, so the handler sees the new state. An action in group 2 that
  // is already checked stays checked, while one in group 0 is switched off.
  if (FAutoCheck && (!FChecked || FGroupIndex == 0))
    SetChecked(!FChecked);
  return TContainedAction::Execute();
}

// ---------------------------------------------------------------------------------------------
// TActionLink

TCustomAction* TActionLink::CustomAction() const
{
  // Null both without an action and with one that is no TCustomAction, so the link tests below
  // need no check of their own.
  return dynamic_cast<TCustomAction*>(FAction);
}

bool TActionLink::IsCaptionLinked()
{
  // Tests only that the action has such a property, without comparing the client's value; the
  // other tests of this kind work alike.
  return CustomAction() != nullptr;
}

bool TActionLink::IsCheckedLinked()
{
  return CustomAction() != nullptr;
}

bool TActionLink::IsEnabledLinked()
{
  return CustomAction() != nullptr;
}

bool TActionLink::IsGroupIndexLinked()
{
  return CustomAction() != nullptr;
}

bool TActionLink::IsHintLinked()
{
  return CustomAction() != nullptr;
}

bool TActionLink::IsImageIndexLinked()
{
  return CustomAction() != nullptr;
}

bool TActionLink::IsShortCutLinked()
{
  return CustomAction() != nullptr;
}

bool TActionLink::IsVisibleLinked()
{
  return CustomAction() != nullptr;
}

// ---------------------------------------------------------------------------------------------
// TCustomActionList

void TCustomActionList::BeforeDestruction()
{
  // The actions go with their list (each leaves its owner and the list as it is freed); an
  // action whose Free raises stays alive outside the list.
  while (!FActions.empty())
  {
    TContainedAction* action = FActions.back();
    try
    {
      // Freeing runs the action's BeforeDestruction, which calls RemoveAction and so shortens the
      // list.
      action->Free();
    }
    catch (...)
    {
      HandleCurrentException(this);
      // Without this the loop would meet the same failing action again and never end; if it has
      // already left, the call does nothing.
      RemoveAction(action);
    }
  }
  TComponent::BeforeDestruction();
}

int32_t TCustomActionList::IndexOfAction(TContainedAction* AAction) const
{
  auto it = std::find(FActions.begin(), FActions.end(), AAction);
  return it == FActions.end() ? -1 : static_cast<int32_t>(it - FActions.begin());
}

void TCustomActionList::AddAction(TContainedAction* AAction)
{
  if (!AAction || IndexOfAction(AAction) >= 0)
    return;
  // Taken out of its former list first, so that no two lists hold the same action.
  if (AAction->FActionList && AAction->FActionList != this)
    AAction->FActionList->RemoveAction(AAction);
  FActions.push_back(AAction);
  AAction->FActionList = this;
  // Raised once both sides are linked, so a handler sees the action with its list and index.
  Change();
}

void TCustomActionList::RemoveAction(TContainedAction* AAction)
{
  auto it = std::find(FActions.begin(), FActions.end(), AAction);
  if (it == FActions.end())
    return;
  FActions.erase(it);
  AAction->FActionList = nullptr;
  // A list that is already marked as being destroyed does not call its change handler.
  if (!ComponentState().Contains(csDestroying))
    Change();
}

bool TCustomActionList::IsShortCut(TShortCut AShortCut)
{
  // Actions without a shortcut hold this same value and would otherwise match.
  if (AShortCut == scNone)
    return false;
  for (TContainedAction* action : std::vector<TContainedAction*>(FActions))
    if (auto* custom = dynamic_cast<TCustomAction*>(action))
      if (custom->ShortCut() == AShortCut)
        return custom->HandleShortCut();
  return false;
}

bool TCustomActionList::ExecuteAction(TBasicAction* AAction)
{
  // Stays false without a handler, or with one that leaves it alone, and the action then goes on
  // to its own handler.
  bool handled = false;
  if (OnExecute)
    OnExecute(AAction, handled);
  return handled;
}

bool TCustomActionList::UpdateAction(TBasicAction* AAction)
{
  bool handled = false;
  if (OnUpdate)
    OnUpdate(AAction, handled);
  return handled;
}

void TCustomActionList::GetChildren(const std::function<void(TComponent* Child)>& AProc, TComponent* ARoot)
{
  // Actions owned by a component other than the given root are left out.
  for (TContainedAction* action : FActions)
    if (action->Owner() == ARoot)
      AProc(action);
}

void TCustomActionList::Change()
{
  if (OnChange)
    OnChange(this);
}

bool IsActionListShortCut(TComponent* AOwner, TShortCut AShortCut)
{
  if (!AOwner || AShortCut == scNone)
    return false;
  // Searches depth first: the component itself if it is a list, then everything it owns, at any
  // depth. A list that does not handle the shortcut does not end the search.
  if (auto* list = dynamic_cast<TCustomActionList*>(AOwner))
    if (list->IsShortCut(AShortCut))
      return true;
  for (int32_t i = 0; i < AOwner->ComponentCount(); ++i)
    if (IsActionListShortCut(AOwner->Components(i), AShortCut))
      return true;
  return false;
}
