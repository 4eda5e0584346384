#include "TestUtils.h"
#include "System.Actions.h"
#include "Vcl.Controls.h"

#include <string>
#include <vector>

namespace
{
// An owner for actions, lists and windowless clients, freed with everything it owns.
struct TOwnerScope
{
  TComponent* Owner = New<TComponent>(nullptr);
  ~TOwnerScope() { Owner->Free(); }
  TOwnerScope() = default;
  TOwnerScope(const TOwnerScope&) = delete;
  TOwnerScope& operator=(const TOwnerScope&) = delete;
};

// A windowless control whose click the tests can trigger.
class TClickControl : public TGraphicControl
{
  VYR_CLASS(TClickControl, TGraphicControl)
public:
  using TGraphicControl::TGraphicControl;
  using TGraphicControl::Click;
};
VYR_IMPLEMENT_CLASS(TClickControl, TGraphicControl)
} // namespace

TEST(ActionLinks, ClientsFollowTheActionUntilTheyShowAValueOfTheirOwn)
{
  TOwnerScope scope;
  TAction* action = New<TAction>(scope.Owner);
  action->SetCaption(L"&Open");
  action->SetHint(L"Opens a file");
  action->SetEnabled(false);
  auto* a = New<TClickControl>(scope.Owner);
  auto* b = New<TClickControl>(scope.Owner);
  a->SetAction(action);
  b->SetAction(action);
  for (TControl* c : {static_cast<TControl*>(a), static_cast<TControl*>(b)})
  {
    EXPECT_EQ(L"&Open", c->Caption());
    EXPECT_EQ(L"Opens a file", c->Hint());
    EXPECT_FALSE(c->Enabled());
    EXPECT_EQ(action, c->Action());
  }
  EXPECT_EQ(2, action->ClientCount());

  // A client that shows a caption of its own keeps it; the other follows.
  b->SetCaption(L"Mine");
  action->SetCaption(L"&Load");
  action->SetEnabled(true);
  action->SetVisible(false);
  EXPECT_EQ(L"&Load", a->Caption());
  EXPECT_TRUE(a->Enabled());
  EXPECT_FALSE(a->Visible());
  EXPECT_TRUE(b->Enabled());

  // Dropping the action leaves the values and takes the link away.
  b->SetAction(nullptr);
  EXPECT_EQ(nullptr, b->ActionLink());
  EXPECT_EQ(1, action->ClientCount());
}

TEST(ActionLinks, AClickRunsTheActionUnlessTheClientHasAHandlerOfItsOwn)
{
  TOwnerScope scope;
  TAction* action = New<TAction>(scope.Owner);
  std::vector<std::string> log;
  auto* control = New<TClickControl>(scope.Owner);
  action->SetOnExecute([&](TObject* ASender) {
    log.push_back("execute");
    EXPECT_EQ(action, ASender);
    EXPECT_EQ(control, action->ActionComponent());
  });
  control->SetAction(action);
  control->Click();
  EXPECT_EQ(std::vector<std::string>{"execute"}, log);
  EXPECT_EQ(nullptr, action->ActionComponent());

  // An update disabling the action stops the click from running it.
  action->SetOnUpdate([&](TObject*) { action->SetEnabled(false); });
  control->Click();
  EXPECT_EQ(1u, log.size());
  EXPECT_FALSE(control->Enabled()) << "the update reached the client";
  action->SetOnUpdate(nullptr);
  action->SetEnabled(true);

  // A handler of the control's own wins over the action.
  control->OnClick = [&](TObject*) { log.push_back("own"); };
  control->Click();
  EXPECT_EQ((std::vector<std::string>{"execute", "own"}), log);
}

TEST(ActionLinks, AFreedActionLeavesItsClientsWithoutItsHandler)
{
  TOwnerScope scope;
  TAction* action = New<TAction>(scope.Owner);
  int runs = 0;
  action->SetOnExecute([&](TObject*) { ++runs; });
  auto* control = New<TClickControl>(scope.Owner);
  control->SetAction(action);
  ASSERT_TRUE(control->OnClick) << "the control takes the action's handler over";
  action->Free();
  EXPECT_EQ(nullptr, control->Action());
  EXPECT_EQ(nullptr, control->ActionLink());
  // The handler taken over would call into the freed action.
  EXPECT_FALSE(control->OnClick);
  control->Click();
  EXPECT_EQ(0, runs);
}

TEST(ActionLists, ShortCutsGroupsAndTheListsHandlers)
{
  TOwnerScope scope;
  TActionList* list = New<TActionList>(scope.Owner);
  TAction* open = New<TAction>(scope.Owner);
  open->SetActionList(list);
  open->SetShortCut(scCtrl | 'O');
  TAction* view1 = New<TAction>(scope.Owner);
  TAction* view2 = New<TAction>(scope.Owner);
  for (TAction* a : {view1, view2})
  {
    a->SetActionList(list);
    a->SetGroupIndex(1);
    a->SetAutoCheck(true);
  }
  int opened = 0;
  open->SetOnExecute([&](TObject*) { ++opened; });
  ASSERT_EQ(3, list->ActionCount());
  EXPECT_EQ(1, view1->Index());

  EXPECT_TRUE(list->IsShortCut(scCtrl | 'O'));
  EXPECT_EQ(1, opened);
  EXPECT_FALSE(list->IsShortCut(scCtrl | scShift | 'O'));
  EXPECT_FALSE(list->IsShortCut(scNone));
  // A disabled action leaves its shortcut to others.
  open->SetEnabled(false);
  EXPECT_FALSE(list->IsShortCut(scCtrl | 'O'));
  EXPECT_EQ(1, opened);
  open->SetEnabled(true);

  // The tree walk finds lists owned further down.
  TComponent* frame = New<TComponent>(scope.Owner);
  TActionList* inner = New<TActionList>(frame);
  TAction* save = New<TAction>(frame);
  save->SetActionList(inner);
  save->SetShortCut(scCtrl | 'S');
  int saved = 0;
  save->SetOnExecute([&](TObject*) { ++saved; });
  EXPECT_TRUE(IsActionListShortCut(scope.Owner, scCtrl | 'S'));
  EXPECT_EQ(1, saved);

  // Auto-checked actions of a group: one checked at a time, and a click keeps it checked.
  view1->Execute();
  EXPECT_TRUE(view1->Checked());
  view2->Execute();
  EXPECT_TRUE(view2->Checked());
  EXPECT_FALSE(view1->Checked());
  view2->Execute();
  EXPECT_TRUE(view2->Checked());

  // The list's handler comes first and may handle the action for it.
  std::vector<std::string> log;
  list->OnExecute = [&](TBasicAction* AAction, bool& AHandled) {
    log.push_back(AAction == open ? "list open" : "list other");
    AHandled = AAction == open;
  };
  open->Execute();
  EXPECT_EQ(1, opened);
  EXPECT_EQ(std::vector<std::string>{"list open"}, log);

  // Freeing the list frees its actions with it.
  list->Free();
  int32_t actions = 0;
  for (int32_t i = 0; i < scope.Owner->ComponentCount(); ++i)
    actions += dynamic_cast<TAction*>(scope.Owner->Components(i)) != nullptr;
  EXPECT_EQ(0, actions);
}

TEST(ActionLists, ShortCutsOfKeysAndShiftStates)
{
  EXPECT_EQ(scCtrl | 'O', ShortCut('O', TShiftState{ssCtrl}));
  EXPECT_EQ(scShift | scAlt | VK_F4, ShortCut(VK_F4, TShiftState{ssShift, ssAlt, ssLeft}));
  EXPECT_EQ(scNone, ShortCut(0x1FF, TShiftState{}));
  uint16_t key = 0;
  TShiftState shift;
  ShortCutToKey(scCtrl | scAlt | 'K', key, shift);
  EXPECT_EQ('K', key);
  EXPECT_TRUE(shift.Contains(ssCtrl) && shift.Contains(ssAlt) && !shift.Contains(ssShift));
}
