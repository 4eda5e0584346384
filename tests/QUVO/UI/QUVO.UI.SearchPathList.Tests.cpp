// Test resource: desktop
#include "DriveTestTree.h"
#include "FolderBrowserAnswers.h"
#include "ModalAnswerer.h"
#include "QUVO.UI.SearchPathList.h"
#include "System.Classes.Filer.h"
#include "System.Classes.Palette.h"
#include "TestUtils.h"
#include "VYR.MUI.h"
#include "VYR.UI.Controls.TreeList.ViewInfo.h"
#include "VYR.UI.Dialogs.FolderBrowser.h"
#include "VYR.UI.DropSource.h"
#include "VYR.UI.DropTarget.h"
#include "Vcl.Forms.h"

#include <functional>
#include <string>
#include <vector>

namespace
{
// A search path list of 400 x 300 on a shown form, counting its reports.
struct TSearchScope
{
  // The form has no owner, so this struct must free it. A test that frees the form early has to
  // set Form to null, or the destructor would free it a second time.
  TForm* Form = New<TForm>(nullptr, 0);
  TQUVOSearchPathList* List = nullptr;
  // Running totals of the list's two events. They are not reset between steps, so a test sets them
  // to zero just before the change it wants to measure.
  int32_t Modified = 0;
  int32_t Updated = 0;

  // The handlers are attached before any folder is added, so a count covers every report since
  // construction. Showing the form and running the messages lets the layout settle before a test
  // asks for bounds.
  TSearchScope()
  {
    Form->SetBounds(40, 40, 460, 360);
    List = New<TQUVOSearchPathList>(Form);
    List->SetBounds(0, 0, 400, 300);
    List->SetParent(Form);
    List->SetOnModified([this](TObject* ASender) {
      EXPECT_EQ(static_cast<TObject*>(List), ASender);
      ++Modified;
    });
    List->SetOnUpdated([this](TObject* ASender) {
      EXPECT_EQ(static_cast<TObject*>(List), ASender);
      ++Updated;
    });
    Form->Show();
    Application->ProcessMessages();
  }
  // The list is owned by the form and goes with it. The counters are still alive while this body
  // runs, so a report raised during the teardown has somewhere to go. A press simulated by Click
  // may have captured the mouse, hence the release first.
  ~TSearchScope()
  {
    ReleaseCapture();
    if (Form)
      Form->Free();
  }
  // The event handlers hold this pointer and the destructor frees the form. A copy would free the
  // same form twice, while the reports went on counting in the original.
  TSearchScope(const TSearchScope&) = delete;
  TSearchScope& operator=(const TSearchScope&) = delete;

  TQUVOSearchPathListSubClass* Engine() const { return List->SubClass(); }
  TVYRTreeListContentViewInfo* Content() const { return Engine()->ContentViewInfo(); }
  // Null when the lookup sets nothing, because header starts out null.
  TVYRTreeListColumnViewInfo* Header(int32_t AIndex) const
  {
    TVYRTreeListColumnViewInfo* header = nullptr;
    Content()->ColumnBarViewInfo()->GetColumnViewInfo(List->Columns()->Items(AIndex), header);
    return header;
  }
  // An empty rectangle when the node has no cell in the view. After adding a folder, run the
  // messages first so that its row has been laid out.
  TRect RowBounds(TObject* ANode) const
  {
    TVYRTreeListContentCell* cell = nullptr;
    Content()->ViewItems()->Find(ANode, cell);
    return cell ? cell->GetBounds() : TRect();
  }
  // The middle of the row's cell under the column's header.
  TPoint CellPoint(int32_t ARow, int32_t AColumn) const
  {
    // The row gives the height and the header the horizontal position, so a test needs both on
    // screen. For a header from 300 to 380 and a row from 20 to 40 the point is (340, 30).
    const TRect row = RowBounds(List->RootNode()->Children(ARow));
    const TRect header = Header(AColumn)->Bounds();
    return TPoint((header.Left + header.Right) / 2, (row.Top + row.Bottom) / 2);
  }
  // The cursor is put there too: a change of the view hit-tests again where the mouse is.
  void Click(TMouseButton AButton, const TPoint& P) const
  {
    // The engine takes client coordinates but SetCursorPos wants screen coordinates, so the same
    // point is needed in both forms. This moves the real cursor of the desktop.
    const TPoint screen = List->ClientToScreen(P);
    SetCursorPos(screen.X, screen.Y);
    Engine()->MouseDown(AButton, TShiftState{}, P.X, P.Y);
    Engine()->MouseUp(AButton, TShiftState{}, P.X, P.Y);
  }
  // Every action updated once, as the idle time or a menu about to show does.
  void UpdateActions() const
  {
    // Needs a list that has its three actions. Each Update raises OnUpdated once, so one call of
    // this method adds three to Updated.
    for (int32_t i = 0; i < 3; ++i)
      List->Actions(i)->Update();
  }
  // In the order Add, Delete, Delete All. The values are those of the last update, so call
  // UpdateActions after a change and before reading them.
  std::vector<bool> ActionsEnabled() const
  {
    return {List->Actions(0)->Enabled(), List->Actions(1)->Enabled(), List->Actions(2)->Enabled()};
  }
  String Rows() const
  {
    String result;
    for (int32_t i = 0; i < List->PathCount(); ++i)
      result += (result.empty() ? L"" : L";") + String(List->Recursive(i) ? L"1" : L"0") + List->Paths(i);
    return result;
  }
};

struct TSearchTestTree : TDriveTestTree
{
  TSearchTestTree() : TDriveTestTree(L"quvo-searchpaths") {}
};

// Switches the design state of a component, which only the component classes set.
class TComponentStateAccess : public TComponent
{
public:
  // The cast serves to reach the state setter. The state is copied, extended and written back, so
  // flags already present stay. Call it before a list is made with this owner, since the list
  // settles in its construction whether it gets actions.
  static void SetDesigning(TComponent* AComponent)
  {
    auto* access = static_cast<TComponentStateAccess*>(AComponent);
    TComponentState state = access->ComponentState();
    state.Include(csDesigning);
    access->SetComponentState(state);
  }
};

// Looks at the direct components of the owner, and counts descendants of TActionList as well.
int32_t ActionListsOf(TComponent* AOwner)
{
  int32_t result = 0;
  for (int32_t i = 0; i < AOwner->ComponentCount(); ++i)
    result += AOwner->Components(i)->InheritsFrom(TActionList::StaticClass()) ? 1 : 0;
  return result;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Columns

TEST(SearchPathListColumns, TheFlagColumnIsFixedCentredAndNarrowsWithoutHeader)
{
  TSearchScope s;
  s.List->Add(L"C:\\Music\\", true);
  Application->ProcessMessages();
  ASSERT_EQ(2, s.List->Columns()->Count());
  TVYRTreeListColumn* flag = s.List->Columns()->Items(1);
  EXPECT_FALSE(flag->CanResize());
  EXPECT_EQ(taCenter, flag->TextAlign());
  EXPECT_TRUE(s.List->ShowColumns());
  EXPECT_FALSE(s.List->OptionsBehavior()->CellHints());
  ASSERT_NE(nullptr, s.Header(1));
  EXPECT_EQ(75, s.Header(1)->Bounds().Width());
  EXPECT_FALSE(s.Header(1)->CanResize()) << "no resize zone on the flag column";
  // The folder column takes the rest: the two end at the content's right edge.
  EXPECT_EQ(s.Header(0)->Bounds().Right, s.Header(1)->Bounds().Left);
  EXPECT_EQ(s.Content()->ViewItemsArea().Right, s.Header(1)->Bounds().Right);

  s.List->SetShowColumns(false);
  Application->ProcessMessages();
  EXPECT_FALSE(s.List->ShowColumns());
  EXPECT_FALSE(s.List->OptionsView()->Columns()->Visible());
  EXPECT_TRUE(s.List->OptionsBehavior()->CellHints());
  EXPECT_EQ(24, flag->Width());
  // The row's last 24 pixels are the flag's cell; just left of them the folder's.
  const TRect row = s.RowBounds(s.List->RootNode()->Children(0));
  // With a 24 pixel column, 20 pixels from the edge is 4 inside the flag's cell and 28 is 4
  // outside it. A column noticeably wider or narrower fails one of the two checks.
  const int32_t right = s.Content()->ViewItemsArea().Right;
  // HitTest holds the result of the last update, so each point has to be passed in before the
  // column is read.
  s.Engine()->UpdateHitTest(TPoint(right - 20, (row.Top + row.Bottom) / 2));
  EXPECT_EQ(flag, s.Engine()->HitTest()->GetColumn());
  s.Engine()->UpdateHitTest(TPoint(right - 28, (row.Top + row.Bottom) / 2));
  EXPECT_EQ(s.List->Columns()->Items(0), s.Engine()->HitTest()->GetColumn());

  // No messages are run here: the width and the hints must change back at once, without waiting
  // for a new layout.
  s.List->SetShowColumns(true);
  EXPECT_EQ(75, flag->Width());
  EXPECT_FALSE(s.List->OptionsBehavior()->CellHints());
}

// Double buffering is the list's default: a stream names it only when it is switched off (the
// length byte keeps ParentDoubleBuffered, which a list of its own buffering writes, out).
TEST(SearchPathListColumns, DoubleBufferingIsWrittenOnlyWhenOff)
{
  for (bool buffered : {true, false})
  {
    TFreeGuard<TForm> form(New<TForm>(nullptr, 0));
    auto* list = New<TQUVOSearchPathList>(form.Get());
    list->SetName(L"Folders");
    list->SetParent(form.Get());
    EXPECT_TRUE(list->DoubleBuffered());
    list->SetDoubleBuffered(buffered);
    TFreeGuard<TMemoryStream> stream(New<TMemoryStream>());
    TWriter writer(stream.Get());
    writer.WriteRootComponent(form.Get());
    // The stream is binary and holds zero bytes, so the size is given; otherwise the text would
    // end at the first zero.
    const std::string bytes(static_cast<const char*>(stream->Memory()), static_cast<size_t>(stream->Size()));
    // The search starts at the list's name. The form's own properties are written before its
    // children, so a DoubleBuffered of the form is not mistaken for the list's.
    const size_t at = bytes.find("Folders");
    ASSERT_NE(std::string::npos, at);
    // The byte 0x0e is 14, the length of DoubleBuffered; in ParentDoubleBuffered the letter t
    // stands before it instead. The literal is in two parts because the D would otherwise be read
    // as another hex digit of the escape.
    EXPECT_EQ(!buffered, bytes.find("\x0e" "DoubleBuffered", at) != std::string::npos) << buffered;
  }
}

// ---------------------------------------------------------------------------------------------
// Folders

TEST(SearchPathListFolders, AddKeepsTheTextAndIgnoresAFolderPresentInAnotherCase)
{
  TSearchScope s;
  s.List->Add(L"C:\\Music", false);
  s.List->Add(L"D:\\Books\\", true);
  EXPECT_EQ(L"0C:\\Music;1D:\\Books\\", s.Rows()) << "no delimiter added, the flag as given";
  EXPECT_EQ(2, s.Modified);
  // The flag differs as well as the case, yet the existing entry keeps its 0: adding a folder
  // again does not update its flag.
  s.List->Add(L"c:\\MUSIC", true);
  EXPECT_EQ(L"0C:\\Music;1D:\\Books\\", s.Rows());
  EXPECT_EQ(2, s.Modified) << "nothing changed, nothing reported";
}

TEST(SearchPathListFolders, LoadAndSaveRoundTripAndReportEveryRow)
{
  TSearchScope s;
  TFreeGuard<TVYRSearchPaths> paths(New<TVYRSearchPaths>());
  paths->Assign(L"1C:\\a;0D:\\b");
  s.List->Load(paths.Get());
  // Folders that come in through Load end in a delimiter, while Add called directly keeps the text
  // as given.
  EXPECT_EQ(L"1C:\\a\\;0D:\\b\\", s.Rows());
  EXPECT_EQ(2, s.Modified);

  // Saving replaces what the target held, and tells it once.
  int32_t changes = 0;
  TFreeGuard<TVYRSearchPaths> saved(New<TVYRSearchPaths>([&](TObject*) { ++changes; }));
  saved->Add(L"E:\\old", true);
  // The Add above belongs to the preparation, so its report is dropped. Save replaces one folder
  // by two and must still report once, not once per folder.
  changes = 0;
  s.List->Save(saved.Get());
  EXPECT_EQ(L"1C:\\a\\;0D:\\b\\", saved->ToString());
  EXPECT_EQ(1, changes);

  // An empty list empties the control, one report per folder that goes.
  s.Modified = 0;
  TFreeGuard<TVYRSearchPaths> none(New<TVYRSearchPaths>());
  s.List->Load(none.Get());
  EXPECT_EQ(0, s.List->PathCount());
  EXPECT_EQ(2, s.Modified);

  // A list that goes with its form reports nothing.
  s.List->Load(paths.Get());
  // Load has just reported its two folders, so the count is cleared before the form goes. The
  // counters live in the scope, not in the list, and can be read afterwards; List itself must not
  // be used any more.
  s.Modified = 0;
  s.Form->Free();
  s.Form = nullptr;
  EXPECT_EQ(0, s.Modified);
}

TEST(SearchPathListFolders, AnyButtonLetGoOverTheFlagTogglesItOnce)
{
  TSearchScope s;
  s.List->Add(L"C:\\Music\\", false);
  s.List->Add(L"D:\\Books\\", true);
  Application->ProcessMessages();
  s.Modified = 0;
  // The steps build on each other: Rows is the whole list after the step and Modified the running
  // total. The last two click the folder column, so both stay as the step before left them.
  struct TStep
  {
    TMouseButton Button;
    int32_t Row;
    int32_t Column;
    const wchar_t* Rows;
    int32_t Modified;
  } const steps[] = {
      {mbLeft, 0, 1, L"1C:\\Music\\;1D:\\Books\\", 1},
      {mbLeft, 0, 1, L"0C:\\Music\\;1D:\\Books\\", 2},
      // Kept as the control always did: the right button toggles too.
      {mbRight, 1, 1, L"0C:\\Music\\;0D:\\Books\\", 3},
      {mbMiddle, 1, 1, L"0C:\\Music\\;1D:\\Books\\", 4},
      {mbLeft, 0, 0, L"0C:\\Music\\;1D:\\Books\\", 4},
      {mbRight, 1, 0, L"0C:\\Music\\;1D:\\Books\\", 4},
  };
  for (const TStep& step : steps)
  {
    SCOPED_TRACE(testing::Message() << "button " << step.Button << " row " << step.Row << " column " << step.Column);
    s.Click(step.Button, s.CellPoint(step.Row, step.Column));
    Application->ProcessMessages();
    EXPECT_EQ(step.Rows, s.Rows());
    EXPECT_EQ(step.Modified, s.Modified);
  }
  // Below the rows there is no flag to toggle.
  const TRect last = s.RowBounds(s.List->RootNode()->Children(1));
  // The horizontal position is that of the flag column, so the missing row alone has to prevent
  // the toggle.
  s.Click(mbLeft, TPoint(s.CellPoint(0, 1).X, last.Bottom + 20));
  EXPECT_EQ(4, s.Modified);
}

TEST(SearchPathListFolders, DroppedFoldersAreAddedRecursiveAndFilesAndMissingNamesSkipped)
{
  // Declared before the scope, so the folders on disk outlast the list that names them.
  TSearchTestTree tree;
  tree.Make({L"a", L"b", L"c"});
  tree.MakeFile(L"song.mp3");
  TSearchScope s;
  s.List->Add(tree.Path(L"B"), false);
  s.Modified = 0;

  TFreeGuard<TVYRStringList> names(New<TVYRStringList>());
  // Five names, two of which may get in: a and c are new, song.mp3 is a file, gone does not exist
  // and b matches the B already listed.
  for (const String& name : {tree.Path(L"a"), tree.Path(L"song.mp3"), tree.Path(L"gone"), tree.Path(L"b"), tree.Path(L"c")})
    names->Add(name);
  TFreeGuard<TVYRDropSource> source(TVYRDropSource::Create(nullptr, nullptr));
  source->DataProviders()->Add(New<TVYRDragDropDataProviderFiles>(New<TVYRDropSourceDataFiles>(names.Get())));
  // The drop is played by calling the OLE interface directly with the source's data object, in the
  // order OLE uses: enter, over, drop. No mouse is dragged.
  IDataObject* data = static_cast<IDataObject*>(static_cast<TVYRDropSourceWin32*>(source.Get()));
  TVYRDropTarget* target = s.Engine()->DragAndDropController()->DropTarget();
  ASSERT_NE(nullptr, target) << "the list takes drops";
  TComPtr<IDropTarget> ole;
  ASSERT_TRUE(Supports(TComPtr<IVYRDropTargetHook>(target->Hook()), ole));

  // IDropTarget takes screen coordinates. The point lies inside the 400 x 300 list.
  const TPoint at = s.List->ClientToScreen(TPoint(100, 200));
  const POINTL point{at.X, at.Y};
  DWORD effect = DROPEFFECT_COPY;
  ASSERT_EQ(S_OK, ole->DragEnter(data, MK_LBUTTON, point, &effect));
  // The effect goes in as what the source allows and comes out as what the target chose, so it is
  // set again before each call.
  effect = DROPEFFECT_COPY;
  ASSERT_EQ(S_OK, ole->DragOver(MK_LBUTTON, point, &effect));
  EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_COPY), effect);
  effect = DROPEFFECT_COPY;
  // The key state is 0 because the button has been let go by the time of the drop.
  ASSERT_EQ(S_OK, ole->Drop(data, 0, point, &effect));

  // "b" was there already (in another case, not recursive) and stays as it was.
  EXPECT_EQ(L"0" + tree.Path(L"B") + L";1" + tree.Path(L"a") + L";1" + tree.Path(L"c"), s.Rows());
  EXPECT_EQ(3, s.Modified) << "two additions and the drop itself";

  // Three new folders: three additions and one report for the drop.
  s.List->Clear();
  // Set to zero after Clear, so that removing the old folders does not count towards the drop.
  s.Modified = 0;
  effect = DROPEFFECT_COPY;
  ole->DragEnter(data, MK_LBUTTON, point, &effect);
  effect = DROPEFFECT_COPY;
  ole->DragOver(MK_LBUTTON, point, &effect);
  effect = DROPEFFECT_COPY;
  ole->Drop(data, 0, point, &effect);
  EXPECT_EQ(L"1" + tree.Path(L"a") + L";1" + tree.Path(L"b") + L";1" + tree.Path(L"c"), s.Rows());
  EXPECT_EQ(4, s.Modified);
}

TEST(SearchPathListFolders, AddRunsTheFolderBrowserAndTakesItsFolders)
{
  TSearchTestTree tree;
  tree.Make({L"a", L"a\\x", L"b"});
  TSearchScope s;

  // Nothing ticked: the focused folder, recursive.
  {
    // The answerer must exist before Execute, which runs a modal dialog and returns once it is
    // closed. The block ends its life before the next dialog needs another answer.
    TModalAnswerer answerer(Answer([&](TVYRFolderBrowserDialog* D) { D->TreeView()->SetSelectedPath(tree.Path(L"a")); }));
    EXPECT_TRUE(s.List->Actions(0)->Execute());
    ASSERT_TRUE(answerer.Answered());
  }
  EXPECT_EQ(L"1" + tree.Folder(L"a"), s.Rows());
  EXPECT_EQ(tree.Folder(L"a"), s.List->LastFolder()) << "the next dialog starts there";
  EXPECT_EQ(1, s.Modified);

  // Two folders ticked with the sub-folders box cleared: both added without their sub-folders,
  // the one present already left alone.
  {
    TModalAnswerer answerer(Answer([&](TVYRFolderBrowserDialog* D) {
      EXPECT_TRUE(D->Options().Contains(ssoMultiPath));
      EXPECT_TRUE(D->Options().Contains(ssoLibraryPaths));
      D->TreeView()->SetSelectedPath(tree.Path());
      // Folder a is already listed as recursive and b is new. One folder is added, so Modified
      // goes from 1 to 2 and a keeps its 1.
      NodeOf(D->TreeView(), tree.Path(L"a"))->SetChecked(true);
      NodeOf(D->TreeView(), tree.Path(L"b"))->SetChecked(true);
      D->SetRecurse(false);
    }));
    // Passed by reference: an accepted dialog leaves the chosen folder in it, here b although the
    // parent folder has the focus, and a cancelled one leaves it as it was.
    String folder = tree.Path();
    s.List->ExecuteDialog(s.List->Handle(), folder);
    ASSERT_TRUE(answerer.Answered());
    EXPECT_EQ(tree.Folder(L"b"), folder);
  }
  EXPECT_EQ(L"1" + tree.Folder(L"a") + L";0" + tree.Folder(L"b"), s.Rows());
  EXPECT_EQ(2, s.Modified);

  // Cancelled: nothing changes.
  {
    TModalAnswerer answerer(Answer(nullptr, mrCancel));
    String folder = tree.Path();
    s.List->ExecuteDialog(s.List->Handle(), folder);
    ASSERT_TRUE(answerer.Answered());
    EXPECT_EQ(tree.Path(), folder);
  }
  EXPECT_EQ(2, s.Modified);
}

// ---------------------------------------------------------------------------------------------
// Actions and the popup menu

TEST(SearchPathListActions, ThreeActionsInOrderMakeThePopupMenu)
{
  TSearchScope s;
  struct TExpected
  {
    const wchar_t* Caption;
    TShortCut ShortCut;
  } const expected[] = {{L"Add...", 45}, {L"Delete", 0}, {L"Delete All", 0}};
  TPopupMenu* menu = s.List->PopupMenu();
  ASSERT_NE(nullptr, menu);
  EXPECT_TRUE(menu->InheritsFrom(TVYRPopupMenu::StaticClass()));
  ASSERT_EQ(3, menu->Items()->Count());
  for (int32_t i = 0; i < 3; ++i)
  {
    SCOPED_TRACE(i);
    TAction* action = s.List->Actions(i);
    ASSERT_NE(nullptr, action);
    EXPECT_EQ(expected[i].Caption, action->Caption());
    EXPECT_EQ(expected[i].ShortCut, action->ShortCut());
    // The tag is the action's index in the list, the same number that Actions takes.
    EXPECT_EQ(i, action->Tag());
    TMenuItem* item = menu->Items()->Items(i);
    EXPECT_EQ(action, item->Action());
    EXPECT_EQ(expected[i].Caption, item->Caption());
    EXPECT_EQ(expected[i].ShortCut, item->ShortCut());
  }
  EXPECT_EQ(nullptr, s.List->Actions(3));
  EXPECT_EQ(nullptr, s.List->Actions(-1));
  // The actions belong to the form, so its shortcuts reach them.
  EXPECT_EQ(1, ActionListsOf(s.Form));
}

TEST(SearchPathListActions, StatesFollowTheListAndEachUpdateIsReported)
{
  TSearchScope s;
  // The steps run in order on one list and each starts from the state the previous one left; the
  // second undoes the first. Moving a step changes what the later ones should expect.
  struct TStep
  {
    const char* Name;
    std::function<void()> Change;
    std::vector<bool> Enabled; // Add..., Delete, Delete All
  } const steps[] = {
      {"control disabled", [&] { s.List->SetEnabled(false); }, {false, false, false}},
      {"empty", [&] { s.List->SetEnabled(true); }, {true, false, false}},
      {"two folders, none selected", [&] { s.List->Add(L"C:\\a\\", true); s.List->Add(L"C:\\b\\", true); }, {true, false, true}},
      {"one selected", [&] { s.List->SetFocusedNode(s.List->RootNode()->Children(1)); }, {true, true, true}},
  };
  int32_t updates = 0;
  for (const TStep& step : steps)
  {
    SCOPED_TRACE(step.Name);
    step.Change();
    s.UpdateActions();
    // Three actions are updated per step and Updated is not reset, so the total runs 3, 6, 9, 12.
    updates += 3;
    EXPECT_EQ(step.Enabled, s.ActionsEnabled());
    EXPECT_EQ(updates, s.Updated);
  }

  // "Delete" takes the selection (reporting each folder), "Delete All" the rest.
  s.Modified = 0;
  ASSERT_EQ(1, s.List->SelectedCount());
  EXPECT_TRUE(s.List->Actions(1)->Execute());
  EXPECT_EQ(L"1C:\\a\\", s.Rows());
  EXPECT_EQ(1, s.Modified);
  s.List->Add(L"C:\\c\\", false);
  s.Modified = 0;
  EXPECT_TRUE(s.List->Actions(2)->Execute());
  EXPECT_EQ(0, s.List->PathCount());
  EXPECT_EQ(2, s.Modified);
  // Execute itself finds the action disabled, as the actions were not updated by hand after the
  // list became empty.
  EXPECT_FALSE(s.List->Actions(2)->Execute()) << "disabled on an empty list";
}

TEST(SearchPathListActions, ALanguageFileWithoutTheKeysLeavesTheCommandsBlank)
{
  TSearchScope s;
  // The language file is shared by the whole program. The guard resets it however the test ends,
  // so these texts do not reach later tests.
  TLeaveGuard reset([] { LangSetFileClass(nullptr); });
  LangFile()->WriteString(L"QUVOSearchPathList", L"vyAdd", L"Hinzufügen...");
  LangFile()->WriteString(L"QUVOSearchPathList", L"vyDeleteAll", L"Alle löschen");
  // The captions come from the section written above, not from one named after the two arguments.
  // vyDelete was left out on purpose, and its caption becomes empty rather than staying Delete.
  s.List->Localize(L"Main", L"SearchPaths");
  EXPECT_EQ(L"Hinzufügen...", s.List->Actions(0)->Caption());
  EXPECT_EQ(L"", s.List->Actions(1)->Caption()) << "no key, no default";
  EXPECT_EQ(L"Alle löschen", s.List->Actions(2)->Caption());
  EXPECT_EQ(L"Hinzufügen...", s.List->PopupMenu()->Items()->Items(0)->Caption()) << "the menu follows its action";
}

TEST(SearchPathListActions, NoActionsForADesignerOrOnceTheOwnerFreedThem)
{
  // Made for a designer: no menu, no actions, and asking for them answers none.
  {
    TFreeGuard<TComponent> owner(New<TComponent>(nullptr));
    TComponentStateAccess::SetDesigning(owner.Get());
    auto* list = New<TQUVOSearchPathList>(owner.Get());
    EXPECT_EQ(nullptr, list->PopupMenu());
    EXPECT_EQ(0, ActionListsOf(owner.Get()));
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_EQ(nullptr, list->Actions(i));
    // Without actions there is nothing to translate, and the call has to pass all the same. Adding
    // a folder works as usual.
    list->Localize(L"Main", L"SearchPaths");
    list->Add(L"C:\\a\\", true);
    EXPECT_EQ(1, list->PathCount());
  }
  // The owner frees the action list first (the later component goes first): the control lets
  // go of it and goes on without actions.
  {
    TSearchScope s;
    for (int32_t i = 0; i < s.Form->ComponentCount(); ++i)
      if (s.Form->Components(i)->InheritsFrom(TActionList::StaticClass()))
      {
        s.Form->Components(i)->Free();
        // Freeing a component takes it out of the form's list and shifts the indexes, so the loop
        // must not go on.
        break;
      }
    EXPECT_EQ(0, ActionListsOf(s.Form));
    EXPECT_EQ(nullptr, s.List->Actions(0));
    s.List->Localize(L"Main", L"SearchPaths");
    // The menu keeps its three items; they merely lose their link to the actions.
    EXPECT_EQ(3, s.List->PopupMenu()->Items()->Count());
    EXPECT_EQ(nullptr, s.List->PopupMenu()->Items()->Items(0)->Action());
  }
  // Without an owner the control frees its actions itself.
  {
    auto* list = New<TQUVOSearchPathList>(nullptr);
    ASSERT_NE(nullptr, list->Actions(0));
    list->Free();
    // Counts by class name across the program, so an action list still alive elsewhere would fail
    // this too. The scope of the block above is gone by now.
    EXPECT_EQ(0, LiveObjects(L"TActionList"));
  }
}

TEST(SearchPathListPalette, RegisterPutsTheListOnThePageQUVO)
{
  Register();
  int32_t found = 0;
  for (const TComponentPaletteEntry& e : RegisteredComponents())
    if (e.ComponentClass == TQUVOSearchPathList::StaticClass())
    {
      ++found;
      EXPECT_EQ(L"QUVO", e.Page);
    }
  EXPECT_EQ(1, found);
  // Registration also makes the class known by name, which is how a form read from a stream finds
  // it.
  EXPECT_EQ(TQUVOSearchPathList::StaticClass(), GetClass(L"TQUVOSearchPathList"));
}
