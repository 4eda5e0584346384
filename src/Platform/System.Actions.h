// Actions of the class library: a command with a caption, a hint, an enabled, checked and
// visible state, an image index and a shortcut, kept in an action list and shared by every
// control linked to it. A link carries each change of the action to its client; the client
// runs the action when it is clicked. Actions are updated on the application's idle time
// (OnUpdate) and run by their shortcut through the action lists of the focused form.
//
// Not built: standard actions, action bars, secondary shortcuts.
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.Classes.h"

#include <vector>

// A key with its modifiers in one word: the virtual key in the low byte and the modifier bits.
using TShortCut = uint16_t;
constexpr TShortCut scNone = 0, scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;

class TBasicAction;

// What ties a client (a control, a menu item) to an action: the action tells each of its links
// of every change, and the client runs the action through its link.
class VYR_API TBasicActionLink : public TObject
{
  VYR_CLASS(TBasicActionLink, TObject)
public:
  explicit TBasicActionLink(TObject* AClient) : FClientObject(AClient) {}
  // Hands the client to the descendant's AssignClient (not reachable from the constructor).
  void AfterConstruction() override;
  // Leaves the action.
  void BeforeDestruction() override;

  TBasicAction* Action() const { return FAction; }
  virtual void SetAction(TBasicAction* AValue);
  // Runs the action for the component (the action's ActionComponent meanwhile).
  virtual bool Execute(TComponent* AComponent = nullptr);
  virtual bool Update();
  // The client's handler of a change of the action.
  TNotifyEvent OnChange;

protected:
  friend class TBasicAction;
  virtual void AssignClient(TObject* AClient) {}
  virtual void Change();
  virtual bool IsOnExecuteLinked() { return true; }

  TBasicAction* FAction = nullptr;

private:
  TObject* FClientObject;
};

using TActionEvent = std::function<void(TBasicAction* Action, bool& Handled)>;
VYR_METHOD_TYPEINFO(TActionEvent)

class VYR_API TBasicAction : public TComponent
{
  VYR_CLASS(TBasicAction, TComponent)
public:
  using TComponent::TComponent;
  // Every link lets go of the action first.
  void BeforeDestruction() override;

  // OnExecute when there is one: True then.
  virtual bool Execute();
  // OnUpdate when there is one: True then.
  virtual bool Update();
  // The component that runs the action now (a control whose click runs it); nil otherwise.
  TComponent* ActionComponent() const { return FActionComponent; }
  void SetActionComponent(TComponent* AValue);
  int32_t ClientCount() const { return static_cast<int32_t>(FClients.size()); }
  TBasicActionLink* Clients(int32_t AIndex) const { return FClients[static_cast<size_t>(AIndex)]; }
  void RegisterChanges(TBasicActionLink* AValue);
  void UnRegisterChanges(TBasicActionLink* AValue);

  const TNotifyEvent& OnExecute() const { return FOnExecute; }
  void SetOnExecute(const TNotifyEvent& AValue) { FOnExecute = AValue; Change(); }
  const TNotifyEvent& OnUpdate() const { return FOnUpdate; }
  void SetOnUpdate(const TNotifyEvent& AValue) { FOnUpdate = AValue; }
  TNotifyEvent OnChange;

protected:
  // Tells OnChange and every link.
  virtual void Change();
  void Notification(TComponent* AComponent, TOperation AOperation) override;

  std::vector<TBasicActionLink*> FClients;

private:
  TComponent* FActionComponent = nullptr;
  TNotifyEvent FOnExecute;
  TNotifyEvent FOnUpdate;
};

class TCustomActionList;

// An action that belongs to an action list: the list's OnExecute and OnUpdate run first and may
// handle the action for it.
class VYR_API TContainedAction : public TBasicAction
{
  VYR_CLASS(TContainedAction, TBasicAction)
public:
  using TBasicAction::TBasicAction;
  void BeforeDestruction() override;

  TCustomActionList* ActionList() const { return FActionList; }
  void SetActionList(TCustomActionList* AValue);
  const String& Category() const { return FCategory; }
  void SetCategory(const String& AValue) { FCategory = AValue; }
  // The action's place in its list; -1 without list.
  int32_t Index() const;

  bool Execute() override;
  bool Update() override;
  bool HasParent() override { return FActionList != nullptr; }
  TComponent* GetParentComponent() override;
  void SetParentComponent(TComponent* AValue) override;

private:
  friend class TCustomActionList;
  TCustomActionList* FActionList = nullptr;
  String FCategory;
};

// The action with the texts and states its clients show.
class VYR_API TCustomAction : public TContainedAction
{
  VYR_CLASS(TCustomAction, TContainedAction)
public:
  using TContainedAction::TContainedAction;

  bool AutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(bool AValue);
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& AValue);
  bool Checked() const { return FChecked; }
  // Checking an action of a group (GroupIndex above 0) unchecks the others of its list's group.
  void SetChecked(bool AValue);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue);
  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t AValue);
  const String& Hint() const { return FHint; }
  void SetHint(const String& AValue);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t AValue);
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut AValue);
  bool Visible() const { return FVisible; }
  void SetVisible(bool AValue);

  // Updates the action first; a disabled action does not run (False). AutoCheck toggles the
  // check mark before OnExecute (a checked action of a group stays checked).
  bool Execute() override;
  // What the action lists call for the action's shortcut.
  virtual bool HandleShortCut() { return Execute(); }

private:
  bool FAutoCheck = false;
  String FCaption;
  bool FChecked = false;
  bool FEnabled = true;
  int32_t FGroupIndex = 0;
  String FHint;
  int32_t FImageIndex = -1;
  TShortCut FShortCut = scNone;
  bool FVisible = true;
  bool FChecking = false;
};

class VYR_API TAction : public TCustomAction
{
  VYR_CLASS(TAction, TCustomAction)
public:
  using TCustomAction::TCustomAction;

  VYR_PUBLISHED(TAction)
};

// A link to a TCustomAction: the action passes each new value through the link before it
// stores it, and the link hands it to its client when the client's value is linked (by
// default: the action is a TCustomAction; client links compare the client's value too).
class VYR_API TActionLink : public TBasicActionLink
{
  VYR_CLASS(TActionLink, TBasicActionLink)
public:
  using TBasicActionLink::TBasicActionLink;

  virtual bool IsCaptionLinked();
  virtual bool IsCheckedLinked();
  virtual bool IsEnabledLinked();
  virtual bool IsGroupIndexLinked();
  virtual bool IsHintLinked();
  virtual bool IsImageIndexLinked();
  virtual bool IsShortCutLinked();
  virtual bool IsVisibleLinked();

  virtual void SetAutoCheck(bool AValue) {}
  virtual void SetCaption(const String& AValue) {}
  virtual void SetChecked(bool AValue) {}
  virtual void SetEnabled(bool AValue) {}
  virtual void SetGroupIndex(int32_t AValue) {}
  virtual void SetHint(const String& AValue) {}
  virtual void SetImageIndex(int32_t AValue) {}
  virtual void SetShortCut(TShortCut AValue) {}
  virtual void SetVisible(bool AValue) {}

protected:
  // The action as a TCustomAction, else nil.
  TCustomAction* CustomAction() const;
};

// Keeps actions (owned by the form, listed here) and runs them by their shortcut. Freeing the
// list frees its actions.
class VYR_API TCustomActionList : public TComponent
{
  VYR_CLASS(TCustomActionList, TComponent)
public:
  using TComponent::TComponent;
  void BeforeDestruction() override;

  int32_t ActionCount() const { return static_cast<int32_t>(FActions.size()); }
  TContainedAction* Actions(int32_t AIndex) const { return FActions[static_cast<size_t>(AIndex)]; }
  int32_t IndexOfAction(TContainedAction* AAction) const;
  void AddAction(TContainedAction* AAction);
  void RemoveAction(TContainedAction* AAction);
  // Runs the first action whose shortcut this is; True when it ran (a disabled action does not
  // take its shortcut, so the key goes on).
  virtual bool IsShortCut(TShortCut AShortCut);
  // The list's handlers of one of its actions; True when OnExecute / OnUpdate handled it.
  virtual bool ExecuteAction(TBasicAction* AAction);
  virtual bool UpdateAction(TBasicAction* AAction);

  TActionEvent OnExecute;
  TActionEvent OnUpdate;
  TNotifyEvent OnChange;

  VYR_PUBLISHED(TCustomActionList)

protected:
  void GetChildren(const std::function<void(TComponent* Child)>& AProc, TComponent* ARoot) override;
  virtual void Change();

private:
  std::vector<TContainedAction*> FActions;
};

class VYR_API TActionList : public TCustomActionList
{
  VYR_CLASS(TActionList, TCustomActionList)
public:
  using TCustomActionList::TCustomActionList;
};

// Every action list in the component tree below AOwner (AOwner included) is offered the
// shortcut in turn; True when one ran an action.
VYR_API bool IsActionListShortCut(TComponent* AOwner, TShortCut AShortCut);
