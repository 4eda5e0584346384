// Test resource: desktop
#include "DriveTestTree.h"
#include "FolderBrowserAnswers.h"
#include "ModalAnswerer.h"
#include "TestUtils.h"
#include "VYR.UI.Dialogs.FolderBrowser.h"
#include "VYR.UI.Dialogs.h"
#include "Vcl.Forms.h"
#include "Vcl.StdCtrls.h"

#include <functional>
#include <vector>

namespace
{
struct TBrowserTestTree : TDriveTestTree
{
  TBrowserTestTree() : TDriveTestTree(L"quvo-browser") {}
};

// The window the browser is shown over.
struct TOwnerForm
{
  TForm* Form = New<TForm>(nullptr, 0);
  TOwnerForm()
  {
    Form->SetBounds(60, 60, 500, 400);
    Form->Show();
    // Lets the messages queued by Show be handled before a test opens a browser over the form.
    Application->ProcessMessages();
  }
  // Frees the form together with whatever it owns, such as the panel that DialogShapeKeysAndOwner
  // puts on it.
  ~TOwnerForm() { Form->Free(); }
  HWND Handle() const { return Form->Handle(); }
};

} // namespace

TEST(FolderBrowser, MultiPathReturnsCheckedFoldersWithTheirRecursion)
{
  TBrowserTestTree files;
  files.Make({L"a", L"a\\x", L"a\\y", L"b"});
  TOwnerForm owner;
  // One list runs through all the blocks below. The third block restores what the second one
  // stored, so their order matters.
  TFreeGuard<TVYRSearchPaths> paths(New<TVYRSearchPaths>());
  // Execute needs this variable, but with several paths the test reads the recursion from the
  // digit before each folder instead.
  bool recurse = false;

  // A collapsed folder stands for everything below it.
  {
    TModalAnswerer answerer(Answer([&](TVYRFolderBrowserDialog* D) { NodeOf(D->TreeView(), files.Path(L"a"))->SetChecked(true); }));
    ASSERT_TRUE(TVYRFolderBrowser::Execute(files.Path(), paths.Get(), recurse, {ssoMultiPath}, owner.Handle()));
    ASSERT_TRUE(answerer.Answered());
    // The digit before a folder is its recursion: 1 takes in everything below it, 0 means the
    // folder alone. Semicolons part the entries.
    EXPECT_EQ(L"1" + files.Folder(L"a"), paths->ToString());
  }
  // An expanded folder stands for itself; its checked sub-folder follows it.
  {
    TModalAnswerer answerer(Answer([&](TVYRFolderBrowserDialog* D) {
      TVYRTreeListNode* a = NodeOf(D->TreeView(), files.Path(L"a"));
      a->SetExpanded(true);
      a->SetChecked(true);
      NodeOf(D->TreeView(), files.Path(L"a\\x"))->SetChecked(true);
    }));
    ASSERT_TRUE(TVYRFolderBrowser::Execute(files.Path(), paths.Get(), recurse, {ssoMultiPath}, owner.Handle()));
    // The sub-folder y is missing from the list, so checking an expanded folder does not pass the
    // tick down. The sub-folder x is there because it was checked itself, and with a 1 because it
    // is collapsed.
    EXPECT_EQ(L"0" + files.Folder(L"a") + L";1" + files.Folder(L"a\\x"), paths->ToString());
  }
  // Reopened without a start path, the same folders show checked, the parent expanded.
  {
    // Each flag starts as the opposite of what is expected, so a callback that never ran cannot
    // pass.
    bool aChecked = false, xChecked = false, yChecked = true, aExpanded = false;
    TModalAnswerer answerer(Answer([&](TVYRFolderBrowserDialog* D) {
      TVYRTreeListNode* a = NodeOf(D->TreeView(), files.Path(L"a"));
      // A node that is not found counts as unchecked, so a missing folder fails an expectation
      // below and does not crash the callback.
      aChecked = a && a->Checked();
      aExpanded = a && a->Expanded();
      TVYRTreeListNode* x = NodeOf(D->TreeView(), files.Path(L"a\\x"));
      TVYRTreeListNode* y = NodeOf(D->TreeView(), files.Path(L"a\\y"));
      xChecked = x && x->Checked();
      yChecked = y && y->Checked();
    }));
    ASSERT_TRUE(TVYRFolderBrowser::Execute(String(), paths.Get(), recurse, {ssoMultiPath}, owner.Handle()));
    EXPECT_TRUE(aChecked);
    EXPECT_TRUE(aExpanded);
    EXPECT_TRUE(xChecked);
    EXPECT_FALSE(yChecked);
    // OK without a change gives back the list the browser was opened with, so restoring and
    // storing must mirror each other.
    EXPECT_EQ(L"0" + files.Folder(L"a") + L";1" + files.Folder(L"a\\x"), paths->ToString());
  }
  // Nothing checked: the focused folder, recursive.
  {
    // The list still holds a and its sub-folder x from the blocks before, yet b alone is expected.
    // Given a start path, the browser must not tick the folders already in the list, or they would
    // come back in place of the focused one.
    TModalAnswerer answerer(Answer([&](TVYRFolderBrowserDialog* D) {
      D->TreeView()->SetSelectedPath(files.Path(L"b"));
    }));
    ASSERT_TRUE(TVYRFolderBrowser::Execute(files.Path(), paths.Get(), recurse, {ssoMultiPath}, owner.Handle()));
    EXPECT_EQ(L"1" + files.Folder(L"b"), paths->ToString());
  }
}

namespace
{
// Whether the node's row stands whole at the top of the tree's view.
bool AtTheTop(TVYRShellTreeView* ATree, TVYRTreeListNode* ANode)
{
  TPoint delta;
  // Asks how far the view would have to scroll to bring the node to the top; a delta of zero means
  // it is there already. A null node or a calculation that fails counts as not at the top.
  return ANode && ATree->SubClass()->ContentViewInfo()->CalculateScrollDelta(ANode, TVYRScrollToMode::MakeTop, delta, nullptr) &&
      delta == TPoint();
}
} // namespace

// Far more folders than rows: the browser opens with the focused folder at the top, the one it
// starts at or the last of the ticked ones it restored. Near the end of the tree, where the
// folder cannot reach the top, the row at the top stands whole.
TEST(FolderBrowser, OpensWithTheFocusedFolderAtTheTop)
{
  TBrowserTestTree files;
  std::vector<String> names;
  // Numbers below 10 get a leading zero, so sorting by name gives the order of the numbers: f09
  // stands before f10, and f59 comes last.
  for (int32_t i = 0; i < 60; ++i)
    names.push_back(L"f" + String(i < 10 ? L"0" : L"") + IntToStr(i));
  for (const String& name : names)
    files.Make(name);
  TOwnerForm owner;
  struct TCase
  {
    const char* Name;
    String Start;
    String Paths;
    // The folder expected at the top, or null where it cannot get there. In that case f59 is still
    // the folder expected to have the focus.
    const wchar_t* Top;
  } cases[] = {
      {"ticked folders", String(), L"1" + files.Folder(L"f10") + L";1" + files.Folder(L"f30"), L"f30"},
      {"a start folder", files.Path(L"f20"), String(), L"f20"},
      {"the last folder ticked", String(), L"1" + files.Folder(L"f59"), nullptr},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    // A new list for each case, so that no ticked folder is carried over from the case before.
    TFreeGuard<TVYRSearchPaths> paths(New<TVYRSearchPaths>());
    paths->Assign(c.Paths);
    bool top = false, focused = false;
    TModalAnswerer answerer(Answer(
        [&](TVYRFolderBrowserDialog* D) {
          TVYRShellTreeView* tree = D->TreeView();
          TVYRTreeListNode* node = NodeOf(tree, files.Path(c.Top ? c.Top : L"f59"));
          focused = node && tree->FocusedNode() == node;
          // Without a folder to expect, the row that happens to be first in the view is checked.
          // If it were partly scrolled out, the delta would not be zero.
          top = AtTheTop(tree, c.Top ? node : tree->SubClass()->FirstVisibleNode());
        },
        mrCancel));
    bool recurse = false;
    // The answer is Cancel, hence false: only the state in which the browser opens matters here.
    EXPECT_FALSE(TVYRFolderBrowser::Execute(c.Start, paths.Get(), recurse, {ssoMultiPath}, owner.Handle()));
    ASSERT_TRUE(answerer.Answered());
    EXPECT_TRUE(focused);
    EXPECT_TRUE(top);
  }
}

TEST(FolderBrowser, RestoringANonRecursiveFolderLeavesItsSubFoldersUnchecked)
{
  TBrowserTestTree files;
  files.Make({L"a", L"a\\x", L"a\\y", L"b"});
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> freeForm(form);
  form->SetBounds(60, 60, 400, 400);
  TVYRShellTreeView* tree = New<TVYRShellTreeView>(form);
  tree->SetAlign(alClient);
  tree->SetParent(form);
  tree->OptionsView()->SetCheckBoxes(true);
  // The tree starts with automatic checking of children on. The restore must still keep the tick
  // on the non-recursive a from reaching x and y, and must leave the option on afterwards.
  tree->OptionsBehavior()->SetAutoCheckChildren(true);
  form->Show();
  TFreeGuard<TVYRShellTreePaths> paths(New<TVYRShellTreePaths>());
  paths->Assign(L"0" + files.Folder(L"a") + L";1" + files.Folder(L"b"));
  paths->RestoreTo(tree);
  TVYRTreeListNode* a = NodeOf(tree, files.Path(L"a"));
  ASSERT_NE(nullptr, a);
  EXPECT_TRUE(a->Checked());
  // The expansion carries the recursion: a collapsed checked folder stands for everything below
  // it, so a folder stored with 0 has to be expanded to mean itself alone.
  EXPECT_TRUE(a->Expanded());
  EXPECT_FALSE(NodeOf(tree, files.Path(L"a\\x"))->Checked());
  EXPECT_FALSE(NodeOf(tree, files.Path(L"a\\y"))->Checked());
  EXPECT_TRUE(NodeOf(tree, files.Path(L"b"))->Checked());
  EXPECT_TRUE(tree->OptionsBehavior()->AutoCheckChildren()) << "switched on again";

  TFreeGuard<TVYRShellTreePaths> stored(New<TVYRShellTreePaths>());
  stored->StoreFrom(tree);
  // Storing reads the digits back from the state of the tree. The strings match only if a was left
  // expanded with its sub-folders unchecked, and b collapsed.
  EXPECT_EQ(paths->ToString(), stored->ToString());
}

TEST(FolderBrowser, ThePathEditAndTheTreeFollowEachOther)
{
  TBrowserTestTree files;
  files.Make({L"a", L"a\\x"});
  TOwnerForm owner;

  // Typing clears the tree's focus and enables OK; a chosen folder replaces the text.
  {
    bool focusCleared = false, okEnabled = false;
    String textAfterChoice;
    TModalAnswerer answerer(Answer([&](TVYRFolderBrowserDialog* D) {
      // A failed assertion leaves only this callback, not the test. The locals then keep their
      // starting values and fail the expectations after Execute.
      ASSERT_NE(nullptr, D->EditPath());
      D->EditPath()->SetText(L"C:\\typed");
      focusCleared = D->TreeView()->FocusedNode() == nullptr;
      okEnabled = D->ButtonOK()->Enabled();
      // Choosing has to come after the two reads above, because it gives the tree a focused node
      // again and overwrites the typed text.
      D->TreeView()->SetSelectedPath(files.Path(L"a\\x"));
      textAfterChoice = D->EditPath()->Text();
    }));
    String path = files.Path(L"a");
    ASSERT_TRUE(TVYRFolderBrowser::Execute(path, owner.Handle()));
    EXPECT_TRUE(focusCleared);
    EXPECT_TRUE(okEnabled);
    EXPECT_TRUE(SameText(files.Path(L"a\\x"), textAfterChoice)) << U8(textAfterChoice);
    EXPECT_TRUE(SameText(files.Folder(L"a\\x"), path)) << U8(path);
  }

  // A typed path comes back trimmed and unquoted.
  struct TCase
  {
    String Typed;
    String Expected;
  };
  // In the first case two blanks and a quote on either side have to go, while the blank inside the
  // name stays. That folder was never made on disk, so a typed path need not exist to be accepted.
  // The second case ends in a backslash already and must not gain another.
  for (const TCase& item : {TCase{L"  \"" + files.Path(L"new place") + L"\"  ", files.Folder(L"new place")},
           TCase{files.Path(L"a") + L"\\", files.Folder(L"a")}})
  {
    TModalAnswerer answerer(Answer([&](TVYRFolderBrowserDialog* D) { D->EditPath()->SetText(item.Typed); }));
    String path = files.Path(L"a");
    ASSERT_TRUE(TVYRFolderBrowser::Execute(path, owner.Handle())) << U8(item.Typed);
    EXPECT_EQ(item.Expected, path) << U8(item.Typed);
  }
}

TEST(FolderBrowser, DialogShapeKeysAndOwner)
{
  TBrowserTestTree files;
  files.Make({L"a"});
  TOwnerForm owner;

  // New folder shows only for a single folder without sub-folders.
  struct TCase
  {
    TVYRFolderBrowserOptions Options;
    bool NewFolder;
  };
  for (const TCase& item : {TCase{{}, true}, TCase{{ssoCustomPath}, true}, TCase{{ssoRecursive}, false},
           TCase{{ssoMultiPath}, false}, TCase{{ssoRecursive, ssoMultiPath, ssoCustomPath}, false}})
  {
    TFreeGuard<TVYRFolderBrowserDialog> dialog(New<TVYRFolderBrowserDialog>(owner.Handle(), item.Options));
    EXPECT_EQ(item.NewFolder, dialog->ButtonNewFolder()->Visible());
    // The path edit and the recursion check box are made only with their own option and are null
    // otherwise, so code that uses them has to know the options or test first.
    EXPECT_EQ(item.Options.Contains(ssoCustomPath), dialog->EditPath() != nullptr);
    EXPECT_EQ(item.Options.Contains(ssoRecursive), dialog->CheckBoxRecursive() != nullptr);
    EXPECT_EQ(360, dialog->Width());
    EXPECT_EQ(450, dialog->Height());
    // The smallest size equals the starting size, so the user can enlarge the dialog but not
    // shrink it.
    EXPECT_EQ(360, dialog->Constraints()->MinWidth());
    EXPECT_EQ(450, dialog->Constraints()->MinHeight());
  }
  // The dialogs made above were never shown, and their guards have freed them, so none may still
  // count as the open browser.
  EXPECT_FALSE(TVYRFolderBrowser::IsActive());

  // Enter is OK and Escape Cancel, wherever the focus is. Opened for the form's window or for a
  // control on it, the dialog belongs to that form and opens centred on it.
  auto* panel = New<TPanel>(owner.Form);
  panel->SetBounds(300, 200, 150, 100);
  panel->SetParent(owner.Form);
  for (HWND window : {owner.Handle(), panel->Handle()})
  {
    SCOPED_TRACE(window == owner.Handle() ? "the form" : "a control");
    {
      TFreeGuard<TVYRFolderBrowserDialog> made(New<TVYRFolderBrowserDialog>(window, TVYRFolderBrowserOptions{}));
      EXPECT_EQ(owner.Form, made->Owner());
    }
    for (WORD key : {WORD(VK_RETURN), WORD(VK_ESCAPE)})
    {
      HWND windowOwner = nullptr;
      RECT bounds{};
      TModalAnswerer answerer([&](const TModalWindow& AWindow) {
        // Owner and bounds are read while the dialog is still open, because its handle is of no
        // use once Execute has returned.
        windowOwner = GetWindow(AWindow.Handle, GW_OWNER);
        GetWindowRect(AWindow.Handle, &bounds);
        AWindow.Key(key);
      });
      String path = files.Path(L"a");
      const bool result = TVYRFolderBrowser::Execute(path, window);
      EXPECT_FALSE(answerer.TimedOut());
      EXPECT_EQ(key == VK_RETURN, result) << key;
      EXPECT_EQ(owner.Handle(), windowOwner);
      EXPECT_EQ(360, bounds.right - bounds.left);
      EXPECT_EQ(450, bounds.bottom - bounds.top);
      const TRect form = owner.Form->BoundsRect();
      // The form stands at 60, 60 and is 500 by 400. That puts the dialog's left at 60 + 140 / 2 =
      // 130 and its top at 60 - 50 / 2 = 35; being taller than the form, it starts 25 px above it.
      EXPECT_EQ(form.Left + (form.Width() - 360) / 2, bounds.left);
      EXPECT_EQ(form.Top + (form.Height() - 450) / 2, bounds.top);
    }
  }
}

TEST(FolderBrowser, OneDialogAtATimeAndItsPositionIsRememberedOnlyWhenMoved)
{
  TBrowserTestTree files;
  files.Make({L"a", L"b"});
  TOwnerForm owner;
  // The stored position outlives a single dialog, so one left by an earlier browser would
  // otherwise decide where this one opens.
  TVYRFolderBrowser::PrivateConfig()->Clear();

  // Moved: a second browser is refused meanwhile, and the position is kept.
  bool secondRefused = false;
  {
    TModalAnswerer answerer(Answer([&](TVYRFolderBrowserDialog* D) {
      String other = files.Path(L"b");
      // Runs inside the modal loop of the first browser. It has to come back with false at once,
      // without opening a second dialog.
      secondRefused = !TVYRFolderBrowser::Execute(other, owner.Handle());
      D->SetBounds(30, 40, 400, 480);
    }));
    String path = files.Path(L"a");
    ASSERT_TRUE(TVYRFolderBrowser::Execute(path, owner.Handle()));
  }
  EXPECT_TRUE(secondRefused);
  EXPECT_TRUE(TVYRFolderBrowser::PrivateConfig()->ExistsSection(L"Dialog"));

  // Reopened where it was left; closed unmoved, the position is forgotten.
  {
    TRect shown;
    TModalAnswerer answerer(Answer([&](TVYRFolderBrowserDialog* D) { shown = D->BoundsRect(); }, mrCancel));
    String path = files.Path(L"a");
    EXPECT_FALSE(TVYRFolderBrowser::Execute(path, owner.Handle()));
    // The bounds set before were left 30, top 40, width 400 and height 480, so the right edge is
    // 430 and the bottom 520.
    EXPECT_EQ(TRect(30, 40, 430, 520), shown);
  }
  EXPECT_FALSE(TVYRFolderBrowser::PrivateConfig()->ExistsSection(L"Dialog"));
}

TEST(FolderBrowser, RememberedFoldersAndSettingsSurviveConfig)
{
  TBrowserTestTree files;
  files.Make({L"a", L"b"});
  TOwnerForm owner;
  // The remembered folders are shared with the file dialogs and outlive a single call. They are
  // cleared here and again at the end, so that no other test starts from them.
  TVYRFileDialog::MRUPaths()->Clear();

  // The first chosen folder is remembered under the key and is where the next call starts.
  {
    TModalAnswerer answerer(Answer([&](TVYRFolderBrowserDialog* D) { D->TreeView()->SetSelectedPath(files.Path(L"b")); }));
    String path;
    ASSERT_TRUE(TVYRFolderBrowser::Execute(path, L"Music", owner.Handle()));
    EXPECT_TRUE(SameText(files.Folder(L"b"), path));
    EXPECT_TRUE(SameText(files.Folder(L"b"), TVYRFileDialog::MRUPaths()->GetValueFromName(L"Music")));
  }
  {
    String started;
    TModalAnswerer answerer(Answer([&](TVYRFolderBrowserDialog* D) { started = D->TreeView()->SelectedPath(); }, mrCancel));
    // Left empty on purpose: the only source for a starting folder is then the one remembered
    // under the key.
    String path;
    EXPECT_FALSE(TVYRFolderBrowser::Execute(path, L"Music", owner.Handle()));
    EXPECT_TRUE(SameText(files.Path(L"b"), started)) << U8(started);
  }
  // Cancel gives the path back.
  {
    TModalAnswerer answerer(Answer(nullptr, mrCancel));
    // ExecuteEx returns the path and not a success flag, so a caller sees a cancel only as the
    // given path coming back unchanged.
    EXPECT_EQ(L"C:\\given\\", TVYRFolderBrowser::ExecuteEx(L"C:\\given\\", owner.Handle()));
  }

  // Saved, emptied and loaded again: the file dialogs' folders and the browser's together.
  TVYRFileDialog::MRUPaths()->SetValueFromName(L"Playlists", L"C:\\lists\\");
  // Written as left, top, right and bottom: 370 - 10 and 470 - 20 give 360 by 450, the dialog's
  // smallest size.
  TVYRFolderBrowser::PrivateConfig()->WriteString(L"Dialog", L"WindowRect", L"10,20,370,470");
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  TVYRFolderBrowser::ConfigSave(ini.Get(), L"Browser");
  // Both stores are emptied between saving and loading, so the values found below can only have
  // come from the ini object.
  TVYRFileDialog::MRUPaths()->Clear();
  TVYRFolderBrowser::PrivateConfig()->Clear();
  TVYRFolderBrowser::ConfigLoad(ini.Get(), L"Browser");
  EXPECT_TRUE(SameText(files.Folder(L"b"), TVYRFileDialog::MRUPaths()->GetValueFromName(L"Music")));
  EXPECT_EQ(L"C:\\lists\\", TVYRFileDialog::MRUPaths()->GetValueFromName(L"Playlists"));
  EXPECT_EQ(L"10,20,370,470", TVYRFolderBrowser::PrivateConfig()->ReadString(L"Dialog", L"WindowRect", L""));
  TVYRFileDialog::MRUPaths()->Clear();
  TVYRFolderBrowser::PrivateConfig()->Clear();
}

namespace
{
// A dialog whose controls cannot be made.
class TFailingBrowserDialog : public TVYRFolderBrowserDialog
{
  VYR_CLASS(TFailingBrowserDialog, TVYRFolderBrowserDialog)
public:
  using TVYRFolderBrowserDialog::TVYRFolderBrowserDialog;

protected:
  // Reached while New is still building the dialog, so the exception leaves New and the caller
  // never gets a dialog to free.
  void InitializeControls() override { throw EInvalidOperation(L"no controls"); }
};
VYR_IMPLEMENT_CLASS(TFailingBrowserDialog, TVYRFolderBrowserDialog)
} // namespace

TEST(FolderBrowser, ADialogThatFailsToBuildDoesNotBlockLaterOnes)
{
  TOwnerForm owner;
  ExpectRaises<EInvalidOperation>([&] { New<TFailingBrowserDialog>(owner.Handle(), TVYRFolderBrowserOptions{}); }, L"no controls");
  // A dialog that failed halfway must not stay noted as the open one, or each later browser would
  // be refused as a second one.
  EXPECT_FALSE(TVYRFolderBrowser::IsActive());
  TModalAnswerer answerer(Answer(nullptr, mrCancel));
  String path = L"C:\\";
  EXPECT_FALSE(TVYRFolderBrowser::Execute(path, owner.Handle()));
  // Execute gives false both when it is refused and when the user cancels. Only the answered
  // dialog shows that the browser really opened.
  EXPECT_TRUE(answerer.Answered()) << "the next browser opened";
}

TEST(FolderBrowser, NewFolderAsksForTheNameAndCreatesIt)
{
  TBrowserTestTree files;
  // The default name is already taken here, so the empty answer below has to end up as the
  // numbered one.
  files.Make({L"t", L"t\\New folder"});
  TForm* form = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> freeForm(form);
  form->SetBounds(60, 60, 400, 400);
  TVYRShellTreeView* tree = New<TVYRShellTreeView>(form);
  tree->SetAlign(alClient);
  tree->SetParent(form);
  form->Show();
  tree->SetSelectedPath(files.Path(L"t"));

  // An empty answer is the default name; blanks are no name, and Cancel makes nothing.
  struct TCase
  {
    String Answer;
    TModalResult Result;
    const wchar_t* Made;
  };
  for (const TCase& item : {TCase{L"", mrOk, L"New folder (2)"}, TCase{L"Mine", mrOk, L"Mine"}, TCase{L"  ", mrOk, nullptr},
           TCase{L"Other", mrCancel, nullptr}})
  {
    // A folder that was made takes the focus, so the parent is selected again; otherwise the next
    // folder would be made inside the last one.
    tree->SetSelectedPath(files.Path(L"t"));
    String asked;
    TModalAnswerer answerer([&](const TModalWindow& AWindow) {
      auto* dialog = dynamic_cast<TVYRInputQueryDialog*>(FindControl(AWindow.Handle));
      ASSERT_NE(nullptr, dialog) << AWindow.Describe();
      asked = dialog->Edits(0)->Text();
      dialog->Edits(0)->SetText(item.Answer);
      dialog->SetModalResult(item.Result);
    });
    // Counted anew for each case, because the folders made stay on disk: the count goes from 1 to
    // 2, then to 3, and the last two cases leave it at 3.
    const size_t before = TBrowserTestTree::Folders(files.Path(L"t")).size();
    EXPECT_EQ(item.Made != nullptr, tree->CreateDirectory(L"New folder")) << U8(item.Answer);
    // The name offered is the plain default even though it is taken; the number is added only
    // after the answer.
    EXPECT_EQ(L"New folder", asked);
    EXPECT_EQ(before + (item.Made ? 1 : 0), TBrowserTestTree::Folders(files.Path(L"t")).size());
    if (item.Made)
    {
      EXPECT_EQ(String(item.Made), tree->FocusedNode()->Values(0));
    }
  }
}
