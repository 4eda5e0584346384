// Test resource: desktop
#include "DriveTestTree.h"
#include "MainThreadPump.h"
#include "VYR.UI.Controls.ShellTreeView.h"
#include "VYR.UI.Application.h"
#include "VYR.Utils.Logger.h"
#include "Vcl.Forms.h"

#include <commctrl.h>

#include <functional>
#include <vector>

namespace
{
// Drives a shell folder tree control on shown forms against real folders on disk, and checks how
// it selects, loads, reloads, creates folders, stores its state and shows the shell's menu. The
// folder tests make their directories first and then open a TShellTreeScope, whose tree runs on a
// TProbeShellEngine so that protected steps can be called and reloads counted. A path goes in
// through SetSelectedPath, and the result is read back from the focused node, the selected path
// and the disk. Order matters: a folder made after its parent was loaded shows up only once the
// children are loaded again. Process-wide settings such as the log file name and the name prompt
// are put back by scope objects.
struct TShellTestTree : TDriveTestTree
{
  TShellTestTree() : TDriveTestTree(L"quvo-shelltree") {}
};

// An engine whose protected steps the tests reach; a test may put its own step in front of the
// loading of a folder's children, and reloads are counted.
class TProbeShellEngine : public TVYRShellTreeViewSubClass
{
  VYR_CLASS(TProbeShellEngine, TVYRShellTreeViewSubClass)
public:
  using TVYRShellTreeViewSubClass::TVYRShellTreeViewSubClass;
  using TVYRShellTreeViewSubClass::ProcessKeyDown;
  using TVYRShellTreeViewSubClass::ShowSystemMenu;
  // When empty, children load the normal way. When set, it replaces the load of every node, so it
  // has to call ALoad for the nodes it does not care about.
  std::function<void(TVYRTreeListNode* ANode, const std::function<void()>& ALoad)> OnPathChildren;
  // Grows by one for each ReloadData call. Tests that have already caused reloads compare it with
  // a value read beforehand.
  int32_t Reloads = 0;

  void STDMETHODCALLTYPE ReloadData() override
  {
    // Counted before the inherited call, so a reload that throws is counted too.
    ++Reloads;
    TVYRShellTreeViewSubClass::ReloadData();
  }

protected:
  void DoGetPathChildren(TVYRTreeListNode* ANode) override
  {
    // The lambda names the base class outright. A plain virtual call would land in this override
    // again and recurse without end.
    if (OnPathChildren)
      OnPathChildren(ANode, [this, ANode] { TVYRShellTreeViewSubClass::DoGetPathChildren(ANode); });
    else
      TVYRShellTreeViewSubClass::DoGetPathChildren(ANode);
  }
};
VYR_IMPLEMENT_CLASS(TProbeShellEngine, TVYRShellTreeViewSubClass)

class TProbeShellTreeView : public TVYRShellTreeView
{
  VYR_CLASS(TProbeShellTreeView, TVYRShellTreeView)
public:
  using TVYRShellTreeView::TVYRShellTreeView;
  // The cast holds because CreateSubClass below makes the engine as a TProbeShellEngine; the two
  // must change together.
  TProbeShellEngine* Engine() const { return static_cast<TProbeShellEngine*>(SubClass()); }

protected:
  TVYRCompoundControlSubClass* CreateSubClass() override { return New<TProbeShellEngine>(this); }
};
VYR_IMPLEMENT_CLASS_F(TProbeShellTreeView, TVYRShellTreeView, &ComponentFactory<TProbeShellTreeView>)

// The tree on a shown form, small enough that scrolling a node to the top shows.
struct TShellTreeScope
{
  // Has no owner, so the destructor frees it. The tree is owned by the form and goes with it,
  // which leaves Tree without a delete of its own.
  TForm* Form = New<TForm>(nullptr, 0);
  TProbeShellTreeView* Tree = nullptr;

  explicit TShellTreeScope(int32_t AHeight = 120)
  {
    // The extra 60 pixels leave room for the title bar and borders around the tree: the default
    // height of 120 gives a form 180 high.
    Form->SetBounds(40, 40, 360, AHeight + 60);
    Tree = New<TProbeShellTreeView>(Form);
    Tree->SetBounds(0, 0, 320, AHeight);
    Tree->SetParent(Form);
    Form->Show();
    // Handles the messages that showing the form has queued, so a test starts with a settled
    // window.
    Application->ProcessMessages();
  }
  ~TShellTreeScope() { Form->Free(); }
  TShellTreeScope(const TShellTreeScope&) = delete;
  TShellTreeScope& operator=(const TShellTreeScope&) = delete;

  TProbeShellEngine* Engine() const { return Tree->Engine(); }
  // The placeholder keeps a failed selection from dereferencing null and makes the failure message
  // readable.
  String Focused() const { return Tree->FocusedNode() ? Tree->FocusedNode()->Values(0) : String(L"<none>"); }
  // The loaded node of a folder path, nil when it is not loaded.
  TVYRTreeListNode* NodeOf(const String& APath) const
  {
    // Stays null when no node matches. Only the node's path is stripped of its trailing delimiter,
    // so APath must come without one: a drive root is asked for as "C:", not "C:\".
    TVYRTreeListNode* found = nullptr;
    Tree->RootNode()->Find(
        found,
        [this, &APath](TVYRTreeListNode* ANode) {
          return SameText(vyExcludeTrailingPathDelimiter(Tree->GetFullPath(ANode)), APath);
        },
        true);
    return found;
  }
  std::vector<String> Captions(TVYRTreeListNode* ANode) const
  {
    std::vector<String> result;
    for (int32_t i = 0; i < ANode->ChildrenCount(); ++i)
      result.push_back(ANode->Children(i)->Values(0));
    return result;
  }
};

// The general log in a file of the test's own for its lifetime; Text() is what was written.
struct TGeneralLogScope
{
  String File;
  // Read by the member initializer, which runs before the constructor body calls LogInit, so it
  // holds the name used before this scope.
  String Saved = vyGeneralLogFileName;
  TGeneralLogScope()
  {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    // GetTempPathW returns a path that ends in a backslash, so none is added. The process id keeps
    // two test runs at the same time from sharing one file.
    File = String(temp) + L"quvo-shelltree-" + IntToStr(GetCurrentProcessId()) + L".log";
    // Process ids are reused, so a file left by an earlier run could otherwise show up in Text().
    DeleteFileW(File.c_str());
    LogInit(File, 0);
  }
  ~TGeneralLogScope()
  {
    vyGeneralLogFileName = Saved;
    DeleteFileW(File.c_str());
  }
  TGeneralLogScope(const TGeneralLogScope&) = delete;
  TGeneralLogScope& operator=(const TGeneralLogScope&) = delete;
  std::string Text() const
  {
    // Sharing for writing lets the open succeed even while another handle is writing to the log.
    HANDLE h = CreateFileW(File.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // A log that was never created reads as an empty string, so a test can check for "nothing
    // written" without caring whether the file exists.
    if (h == INVALID_HANDLE_VALUE)
      return std::string();
    // The zeroed buffer and the read of one byte less than its size guarantee a terminator. A log
    // longer than 4095 bytes is cut there.
    char text[4096] = {};
    DWORD read = 0;
    ReadFile(h, text, sizeof(text) - 1, &read, nullptr);
    CloseHandle(h);
    return text;
  }
};

std::string Join(const std::vector<String>& AItems)
{
  std::string result;
  for (const String& item : AItems)
    result += (result.empty() ? "" : ", ") + U8(item);
  return result;
}
} // namespace

TEST(ShellImageList, SharesTheSystemListWithoutOwningIt)
{
  SHFILEINFOW info{};
  // The return value is taken as the handle of the system's image list. It belongs to the system,
  // so the test does not destroy it.
  auto system = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(L"", 0, &info, sizeof(info), 0x4011));
  ASSERT_NE(nullptr, system);
  {
    // The inner block destroys the list before the last check, which would fail if the destructor
    // had taken the system's handle down with it.
    TFreeGuard<TVYRShellImageList> list(New<TVYRShellImageList>(nullptr));
    EXPECT_EQ(system, list->Handle());
    EXPECT_TRUE(list->ShareImages());
    EXPECT_GT(list->Count(), 0);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(system, &cx, &cy);
    EXPECT_EQ(cx, list->Width());
    EXPECT_EQ(cy, list->Height());
  }
  EXPECT_GT(ImageList_GetImageCount(system), 0) << "the system's list outlives the shell image list";
}

TEST(ShellTreeView, SelectedPathLoadsTheChainFocusesAndScrollsItToTheTop)
{
  TShellTestTree files;
  const String c = files.Make(L"a\\b\\c");
  files.Make(L"a\\b\\c2");
  TShellTreeScope scope;
  int32_t focusChanges = 0;
  scope.Tree->SetOnFocusedNodeChanged([&](TObject*) { ++focusChanges; });

  EXPECT_EQ(nullptr, scope.NodeOf(files.Path(L"a"))) << "nothing below drive C is loaded yet";
  scope.Tree->SetSelectedPath(c);
  Application->ProcessMessages();
  ASSERT_NE(nullptr, scope.Tree->FocusedNode());
  EXPECT_EQ(L"c", scope.Focused());
  // Three levels below the test folder were opened on the way to c, yet the event came once: the
  // focus goes straight to the end of the chain and not through each parent.
  EXPECT_EQ(1, focusChanges);
  EXPECT_TRUE(SameText(c, scope.Tree->SelectedPath())) << U8(scope.Tree->SelectedPath());
  // GetFullPath ends a folder with a delimiter while SelectedPath does not, hence the two
  // different expected strings.
  const String full = scope.Tree->GetFullPath(scope.Tree->FocusedNode());
  EXPECT_TRUE(SameText(c + L"\\", full)) << U8(full);
  EXPECT_EQ(scope.Tree->FocusedNode(), scope.Engine()->FirstVisibleNode()) << "scrolled to the top";
  EXPECT_TRUE(scope.NodeOf(files.Path(L"a"))->Expanded());

  // The same folder again, written another way, selects nothing again.
  for (const String& again : {c, c + L"\\", UpperCase(c)})
  {
    scope.Tree->SetSelectedPath(again);
    EXPECT_EQ(1, focusChanges) << U8(again);
  }

  // A focus the user moves sets the path without a trailing delimiter.
  scope.Tree->SetFocusedNode(scope.Tree->FocusedNode()->Parent());
  EXPECT_TRUE(SameText(files.Path(L"a\\b"), scope.Tree->SelectedPath())) << U8(scope.Tree->SelectedPath());
  EXPECT_EQ(scope.Tree->FocusedNode(), scope.NodeOf(files.Path(L"a\\b")));
  // Compares pointers: the selected folder is the very object held by the focused node, not a
  // second one for the same path.
  EXPECT_EQ(TVYRShellTreeViewSubClass::NodeFolder(scope.Tree->FocusedNode()), scope.Tree->SelectedFolder());
}

TEST(ShellTreeView, AHiddenFolderFocusesItsParentUnlessHiddenFoldersShow)
{
  // Wine reports a dot name as hidden; the attribute hides any name.
  struct TCase
  {
    const wchar_t* Name;
    DWORD Attributes;
  };
  // Each case gets its own folders and form, so the option and the loaded nodes of one cannot
  // affect the other.
  for (const TCase& item : {TCase{L".dotted", 0}, TCase{L"marked", FILE_ATTRIBUTE_HIDDEN}})
  {
    TShellTestTree files;
    const String hidden = files.Make(String(L"a\\") + item.Name, item.Attributes);
    TShellTreeScope scope;
    scope.Tree->OptionsView()->SetShowHidden(TVYRBoolean::False);
    scope.Tree->SetSelectedPath(hidden);
    // The walk stops at the last folder it can show. The selected path then follows the focus to
    // a, unlike a path that does not exist, which is kept as it was asked for.
    EXPECT_EQ(L"a", scope.Focused()) << U8(item.Name);
    EXPECT_TRUE(SameText(files.Path(L"a"), scope.Tree->SelectedPath())) << "the focused folder's path: " << U8(scope.Tree->SelectedPath());

    scope.Tree->OptionsView()->SetShowHidden(TVYRBoolean::True);
    // Moves the focus up to the test's root folder, so the next selection has to walk down through
    // a again.
    scope.Tree->SetSelectedPath(files.Path());
    scope.Tree->SetSelectedPath(hidden);
    EXPECT_EQ(String(item.Name), scope.Focused());
  }
}

TEST(ShellTreeView, AMissingPathChangesOnlyTheSelectedPathAndLogs)
{
  TShellTestTree files;
  files.Make(L"a");
  // Opened before the tree and so destroyed after it, which sends everything the tree logs in its
  // lifetime to the test's own file.
  TGeneralLogScope log;

  TShellTreeScope scope;
  scope.Tree->SetSelectedPath(files.Path(L"a"));
  TVYRTreeListNode* before = scope.Tree->FocusedNode();
  ASSERT_NE(nullptr, before);
  scope.Tree->SetSelectedPath(files.Path(L"missing\\deeper"));
  EXPECT_EQ(before, scope.Tree->FocusedNode());
  EXPECT_TRUE(SameText(files.Path(L"missing\\deeper"), scope.Tree->SelectedPath()));

  const std::string text = log.Text();
  EXPECT_NE(std::string::npos, text.find("Shell")) << "the general log was written: " << text;
}

TEST(ShellTreeView, ChildrenAreFileSystemFoldersInTheShellsOrderAndF5ShowsNewOnes)
{
  TShellTestTree files;
  for (const wchar_t* name : {L"b", L"A", L"c10", L"c9"})
    files.Make(name);
  // An empty ZIP archive: a folder to the shell, but not one of the file system.
  files.MakeFile(L"x.zip", {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  TShellTreeScope scope;
  scope.Tree->SetSelectedPath(files.Path());
  TVYRTreeListNode* root = scope.Tree->FocusedNode();
  ASSERT_NE(nullptr, root);
  // Four folders were made; the archive would make it five if the tree took everything the shell
  // calls a folder.
  ASSERT_EQ(4, root->ChildrenCount()) << Join(scope.Captions(root));
  TVYRShellFolder* parent = TVYRShellTreeViewSubClass::NodeFolder(root);
  // Compares neighbours through the parent, since relative IDs have meaning only within it. The
  // expected order is not written out, because where c9 and c10 go is the shell's decision.
  for (int32_t i = 1; i < root->ChildrenCount(); ++i)
    EXPECT_LT(parent->Compare(TVYRShellTreeViewSubClass::NodeFolder(root->Children(i - 1))->RelativeID(),
                  TVYRShellTreeViewSubClass::NodeFolder(root->Children(i))->RelativeID()),
        0)
        << Join(scope.Captions(root));

  // A folder's shell object goes with its node.
  const int32_t folders = LiveObjects(L"TVYRShellFolder");
  root->DeleteChildren();
  // Exactly four objects go, one per child, because nothing below those children was loaded.
  EXPECT_EQ(folders - 4, LiveObjects(L"TVYRShellFolder"));

  files.Make(L"made outside");
  // ProcessKeyDown takes the key by reference, so it needs a variable.
  uint16_t key = VK_F5;
  scope.Engine()->ProcessKeyDown(key, TShiftState{});
  EXPECT_EQ(1, scope.Engine()->Reloads);
  // Looked up again by path, since a reload may replace the nodes and leave root pointing at a
  // freed one.
  TVYRTreeListNode* reloaded = scope.NodeOf(files.Path());
  ASSERT_NE(nullptr, reloaded) << "the focus comes back after the reload";
  EXPECT_EQ(5, reloaded->ChildrenCount()) << Join(scope.Captions(reloaded));
  EXPECT_NE(nullptr, reloaded->Find(String(L"made outside"), 0, false));
}

TEST(ShellTreeView, CreatingAFolderTakesTheNextFreeNameAndRefusesPaths)
{
  TShellTestTree files;
  files.Make(L"t\\New folder");
  files.Make(L"t\\New folder (2)");
  TShellTreeScope scope;
  scope.Tree->SetSelectedPath(files.Path(L"t"));
  ASSERT_EQ(L"t", scope.Focused());
  // "New folder" and "New folder (2)" are taken, so the first free name is "New folder (3)". This
  // call goes past the prompt that CreateDirectory asks.
  EXPECT_TRUE(scope.Engine()->DoCreateDirectory(L"New folder"));
  EXPECT_TRUE(TShellTestTree::Exists(files.Path(L"t\\New folder (3)")));
  EXPECT_EQ(L"New folder (3)", scope.Focused());
  EXPECT_EQ(3, scope.Tree->FocusedNode()->Parent()->ChildrenCount()) << "the children were loaded again";

  // A folder with no place on disk ("This PC" above the drives) gets none: the name alone would
  // be made in the current directory.
  TVYRTreeListNode* computer = scope.NodeOf(L"C:")->Parent();
  ASSERT_NE(nullptr, computer);
  ASSERT_EQ(L"", scope.Tree->GetFullPath(computer));
  scope.Tree->SetFocusedNode(computer);
  wchar_t current[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, current);
  const String stray = vyIncludeTrailingPathDelimiter(current) + L"quvo-virtual-new";
  EXPECT_FALSE(scope.Engine()->DoCreateDirectory(L"quvo-virtual-new"));
  EXPECT_FALSE(TShellTestTree::Exists(stray));
  // Cleans up only when the check above has failed; otherwise there is no such folder and the call
  // does nothing.
  RemoveDirectoryW(stray.c_str());
  EXPECT_EQ(computer, scope.Tree->FocusedNode());

  // A name that is not one plain folder name creates nothing anywhere; the children reload and
  // the focus stays on the folder, which stays collapsed.
  for (const wchar_t* name : {L"a\\b", L"..\\x", L"..", L"C:x", L"/x", L"bad|name", L"dots...", L" "})
  {
    scope.Tree->SetSelectedPath(files.Path(L"t"));
    ASSERT_EQ(L"t", scope.Focused());
    // Collapsed by hand, so that an expansion caused by the refused creation would show in the
    // check below.
    scope.Tree->FocusedNode()->SetExpanded(false);
    const int32_t reloads = scope.Engine()->Reloads;
    EXPECT_FALSE(scope.Engine()->DoCreateDirectory(name)) << U8(name);
    EXPECT_EQ(L"t", scope.Focused()) << U8(name);
    EXPECT_FALSE(scope.Tree->FocusedNode()->Expanded()) << U8(name);
    EXPECT_EQ(3, scope.Tree->FocusedNode()->ChildrenCount()) << U8(name);
    EXPECT_EQ(3u, TShellTestTree::Folders(files.Path(L"t")).size()) << U8(name);
    // Only t lies here. A name such as "..\x" joined to the path of t would end up beside it and
    // make this two.
    EXPECT_EQ(1u, TShellTestTree::Folders(files.Path()).size()) << U8(name);
    // Only this folder's children are loaded again, which does not go through ReloadData, so the
    // counter stands still.
    EXPECT_EQ(reloads, scope.Engine()->Reloads);
  }
  // "/x" means the root of a drive, outside the test's own folders, so the counts above would miss
  // it.
  EXPECT_FALSE(TShellTestTree::Exists(L"C:\\x"));
}

TEST(ShellTreeView, CreateDirectoryAsksTheInstalledPromptOrTakesTheSuggestion)
{
  // The dialogs' prompt is installed at start-up; the test puts its own in and the old one back.
  struct TPromptScope
  {
    // Installing null returns the prompt that was set. The destructor puts it back even when an
    // ASSERT leaves the test early.
    TVYRShellTreeViewNamePrompt Saved = vySetShellTreeViewNamePrompt(nullptr);
    ~TPromptScope() { vySetShellTreeViewNamePrompt(Saved); }
  } prompt;
  EXPECT_NE(nullptr, prompt.Saved) << "the dialogs module installs its prompt";

  TShellTestTree files;
  files.Make(L"t");
  TShellTreeScope scope;
  struct TCase
  {
    const char* Name;
    TVYRShellTreeViewNamePrompt Prompt;
    bool Made;
    const wchar_t* Folder;
  };
  // Static because the prompts below capture nothing and could not reach an ordinary local
  // variable.
  static String asked;
  const TCase cases[] = {
      {"no prompt", nullptr, true, L"New folder"},
      {"renamed", [](TVYRShellTreeView*, String& AName) { asked = AName; AName = L"Mine"; return true; }, true, L"Mine"},
      {"cancelled", [](TVYRShellTreeView*, String& AName) { asked = AName; AName = L"Other"; return false; }, false, L"Other"},
  };
  for (const TCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    // Emptied for each case, so a prompt that is not called cannot pass on the value left by the
    // one before.
    asked = L"";
    vySetShellTreeViewNamePrompt(c.Prompt);
    // A successful case leaves the focus on the folder it made, and the next one would be created
    // inside that.
    scope.Tree->SetSelectedPath(files.Path(L"t"));
    ASSERT_EQ(L"t", scope.Focused());
    EXPECT_EQ(c.Made, scope.Tree->CreateDirectory(L"New folder"));
    // The cancelled prompt also changes the name, to "Other"; the false it returns must win, so no
    // such folder may exist.
    EXPECT_EQ(c.Made, TShellTestTree::Exists(files.Path(String(L"t\\") + c.Folder)));
    if (c.Prompt)
    {
      // In the second case "New folder" already exists, yet the prompt still gets the plain name:
      // a free number is not looked for before asking.
      EXPECT_EQ(L"New folder", asked) << "the prompt gets the suggestion";
    }
    if (c.Made)
    {
      EXPECT_EQ(String(c.Folder), scope.Focused());
    }
  }
}

TEST(ShellTreeView, AFailedLoadIsSwallowedAndGivesTheWindowsBack)
{
  TShellTestTree files;
  for (const wchar_t* name : {L"t\\one", L"t\\two"})
    files.Make(name);
  files.Make(L"t\\one\\deeper");
  TShellTreeScope scope;
  TForm* other = New<TForm>(nullptr, 0);
  TFreeGuard<TForm> freeOther(other);
  // Placed to the right of the tree's form, which ends at 40 + 360 = 400, so the two windows do
  // not overlap.
  other->SetBounds(420, 40, 200, 120);
  other->Show();
  scope.Tree->SetSelectedPath(files.Path(L"t"));
  TVYRTreeListNode* node = scope.NodeOf(files.Path(L"t"));
  ASSERT_NE(nullptr, node);
  // Expanding calls the hook only if the children still have to be loaded; without this the test
  // would check nothing.
  ASSERT_FALSE(node->ChildrenLoaded());

  bool disabledWhileLoading = false;
  bool loadingSeen = false;
  // Starts at -1, so the later comparison with 0 also fails when the hook never ran.
  int32_t reloadsInside = -1;
  scope.Engine()->OnPathChildren = [&](TVYRTreeListNode* ANode, const std::function<void()>& ALoad) {
    if (ANode != node)
    {
      ALoad();
      return;
    }
    disabledWhileLoading = !IsWindowEnabled(other->Handle()) && !IsWindowEnabled(scope.Form->Handle());
    loadingSeen = scope.Engine()->Loading();
    const int32_t before = scope.Engine()->Reloads;
    // Announces a drive in the middle of the load. A reload here could free the node whose
    // children are being added.
    TVYRDriveManager::Changed(L"Q:", true, nullptr);
    reloadsInside = scope.Engine()->Reloads - before;
    // Loads first and throws afterwards, so the failure meets a node that already has its two
    // children.
    ALoad();
    throw EInvalidOperation(L"the shell went away");
  };
  // Opened only now, so that entries from the earlier selection do not count against the empty log
  // expected below.
  TGeneralLogScope log;
  EXPECT_NO_THROW(node->SetExpanded(true));
  // Removed before the drive change further down reloads the tree: the hook would otherwise run
  // again with a node pointer that may no longer be valid.
  scope.Engine()->OnPathChildren = nullptr;
  EXPECT_EQ("", log.Text()) << "swallowed, nothing written";
  EXPECT_TRUE(disabledWhileLoading);
  EXPECT_TRUE(loadingSeen);
  EXPECT_EQ(0, reloadsInside) << "a drive arrival while loading reloads nothing";
  EXPECT_FALSE(scope.Engine()->Loading());
  EXPECT_EQ(2, node->ChildrenCount()) << "the children added before the failure stay";
  EXPECT_TRUE(IsWindowEnabled(other->Handle()));
  EXPECT_TRUE(IsWindowEnabled(scope.Form->Handle()));

  // Outside loading the same drive change reloads the tree.
  const int32_t reloads = scope.Engine()->Reloads;
  TVYRDriveManager::Changed(L"Q:", false, nullptr);
  EXPECT_EQ(reloads + 1, scope.Engine()->Reloads);
}

TEST(ShellTreeView, QuickAccessStateIsStoredOnlyWithFavorites)
{
  // Created without a file name and declared outside the block, so it carries the settings from
  // the first tree to the second.
  TFreeGuard<TVYRIniFile> ini(New<TVYRIniFile>());
  {
    TShellTreeScope scope;
    scope.Tree->ConfigSave(ini.Get(), L"Tree", L"Shell");
    EXPECT_FALSE(ini->ExistsKey(L"Tree", L"Shell.QuickAccessExpanded"));
    // Plants the opposite of the default, so that a load which wrongly read the key would be
    // noticed.
    ini->WriteBool(L"Tree", L"Shell.QuickAccessExpanded", false);
    scope.Tree->ConfigLoad(ini.Get(), L"Tree", L"Shell");
    EXPECT_TRUE(scope.Engine()->QuickAccessExpanded()) << "not read without favorites";
    EXPECT_EQ(nullptr, scope.Engine()->QuickAccessNode());
    // Removes the planted value; the later check for "0" then proves that ConfigSave wrote it.
    ini->DeleteKey(L"Tree", L"Shell.QuickAccessExpanded");

    scope.Tree->OptionsView()->SetShowFavorites(true);
    // The result is not used. Asking for the count makes the root load its children, which has to
    // happen before the Quick Access node is looked for.
    scope.Tree->RootNode()->ChildrenCount();
    // Wine may have no Quick Access folder: both answers are right, the state is kept either way.
    const bool hasNode = scope.Engine()->QuickAccessNode() != nullptr;
    EXPECT_EQ(hasNode ? 2 : 1, scope.Tree->RootNode()->ChildrenCount());
    scope.Engine()->SetQuickAccessExpanded(false);
    scope.Tree->ConfigSave(ini.Get(), L"Tree", L"Shell");
    // The default "missing" tells an absent key apart from a stored false.
    EXPECT_EQ(L"0", ini->ReadString(L"Tree", L"Shell.QuickAccessExpanded", L"missing"));
  }
  TShellTreeScope scope;
  scope.Tree->OptionsView()->SetShowFavorites(true);
  // A new tree starts expanded, so the false seen after ConfigLoad can only have come from the
  // stored value.
  EXPECT_TRUE(scope.Engine()->QuickAccessExpanded());
  scope.Tree->ConfigLoad(ini.Get(), L"Tree", L"Shell");
  EXPECT_FALSE(scope.Engine()->QuickAccessExpanded());
  if (TVYRTreeListNode* quickAccess = scope.Engine()->QuickAccessNode())
  {
    EXPECT_FALSE(quickAccess->Expanded());
  }
}

TEST(ShellTreeView, TheShellsContextMenuOpensAndCloses)
{
  TShellTestTree files;
  files.Make(L"t");
  TShellTreeScope scope;
  scope.Tree->OptionsBehavior()->SetSystemMenu(true);
  scope.Tree->SetSelectedPath(files.Path(L"t"));
  TVYRTreeListNode* node = scope.Tree->FocusedNode();
  ASSERT_NE(nullptr, node);

  // The menu runs its own loop: a timer ends it once it shows, choosing no command.
  static bool menuSeen = false;
  // Set again because a static keeps its value when the test is repeated in the same process.
  menuSeen = false;
  // The timer has no window, so its callback runs from whichever loop dispatches messages, here
  // the menu's own. It fires every 50 ms until a window of the system's menu class is visible.
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (menu && IsWindowVisible(menu))
    {
      menuSeen = true;
      EndMenu();
    }
  });
  // Stops the timer however the test ends; left running, it would close menus opened by later
  // tests.
  TLeaveGuard kill([timer] { KillTimer(nullptr, timer); });
  RECT bounds{};
  GetWindowRect(scope.Tree->Handle(), &bounds);
  const int32_t reloads = scope.Engine()->Reloads;
  // Does not return until the menu closes. GetWindowRect gives screen coordinates, so the point
  // lies 20 pixels inside the tree's top left corner.
  scope.Engine()->ShowSystemMenu(node, TPoint(bounds.left + 20, bounds.top + 20));
  EXPECT_TRUE(menuSeen);
  EXPECT_EQ(reloads, scope.Engine()->Reloads) << "no command ran";
  EXPECT_EQ(node, scope.Tree->FocusedNode());
  EXPECT_EQ(1u, TShellTestTree::Folders(files.Path()).size());
}
