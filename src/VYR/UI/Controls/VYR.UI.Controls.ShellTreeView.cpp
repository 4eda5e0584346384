/*
 * Shows the shell's folders as a tree whose branches are filled on demand. When the tree list asks
 * for a node's children, the engine enumerates the node's folder and adds nodes, and a node owns
 * the folder object in its data slot until the node is removed. Two option groups stand in front
 * of the tree list's own groups and reload the tree on structural changes. A loading flag, set by
 * the loader and read by the drive listener, keeps a reload from freeing folders under
 * enumeration. Options and images exist only from AfterConstruction on, so an earlier request for
 * children is put off.
 */
#include "VYR.UI.Controls.ShellTreeView.h"
#include "System.SysUtils.h"
#include "VYR.UI.Application.h"
#include "VYR.UI.Controls.TreeList.ViewInfo.h"
#include "VYR.Utils.FileSystem.h"
#include "VYR.Utils.FileSystem.Paths.h"
#include "VYR.Utils.Logger.h"

#include <shellapi.h>
#include <shlobj.h>
#include <commctrl.h>

#include <algorithm>
#include <vector>

VYR_IMPLEMENT_CLASS_F(TVYRShellImageList, TCustomImageList, &ComponentFactory<TVYRShellImageList>)
VYR_IMPLEMENT_CLASS(TVYRShellTreeViewCustomOptions, TVYRCustomOptionsPersistent)
VYR_IMPLEMENT_CLASS(TVYRShellTreeViewOptionsBehavior, TVYRShellTreeViewCustomOptions)

VYR_PUBLISHED_BEGIN(TVYRShellTreeViewOptionsBehavior)
  VYR_PROPERTY(AllowLibraryPaths).Default(false),
  VYR_PROPERTY(AutoCheckChildren).Default(false),
  VYR_PROPERTY(AutoCheckParents).Default(false),
  VYR_PROPERTY(SystemMenu).Default(false),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRShellTreeViewOptionsView, TVYRShellTreeViewCustomOptions)

VYR_PUBLISHED_BEGIN(TVYRShellTreeViewOptionsView)
  VYR_PROPERTY(Borders).Default(TVYRBorders{mLeft, mTop, mRight, mBottom}),
  VYR_PROPERTY(CheckBoxes).Default(false),
  VYR_PROPERTY(ShowFavorites).Default(false),
  VYR_PROPERTY(ShowHidden).Default(TVYRBoolean::Default),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRShellTreeViewSubClass, TVYRTreeListSubClass)
VYR_IMPLEMENT_CLASS_F(TVYRShellTreeView, TVYRCustomTreeList, &ComponentFactory<TVYRShellTreeView>)

VYR_PUBLISHED_BEGIN(TVYRShellTreeView)
  VYR_PROPERTY(OptionsBehavior),
  VYR_PROPERTY(OptionsView),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(StyleInplaceEdit),
  VYR_PROPERTY(StyleScrollBox),
  VYR_PROPERTY(TabStop).Default(true),
  VYR_PROPERTY(OnCalculated),
  VYR_PROPERTY(OnCustomDrawNode),
  VYR_PROPERTY(OnCustomDrawNodeCell),
  VYR_PROPERTY(OnDrop),
  VYR_PROPERTY(OnFocusedNodeChanged),
  VYR_PROPERTY(OnGetCursor),
  VYR_PROPERTY(OnGetNodeBackground),
  VYR_PROPERTY(OnGetNodeCellStyle),
  VYR_PROPERTY(OnNodeChecked),
  VYR_PROPERTY(OnSelectionChanged),
VYR_PUBLISHED_END

namespace
{
// One hook for the whole module, shared by the shell trees in it. While it is null,
// CreateDirectory uses the name it was given.
TVYRShellTreeViewNamePrompt NamePrompt = nullptr;

// The Quick Access folder of Explorer.
const wchar_t* const QuickAccessPath = L"shell:::{679F85CB-0220-4080-B29B-5540CC05AAB6}";

// Two absolute item lists name the same item, as the desktop compares them.
bool SamePIDL(LPCITEMIDLIST A, LPCITEMIDLIST B)
{
  // A null list matches nothing, not even another null, so a failed lookup cannot be taken for a
  // hit.
  if (!A || !B)
    return false;
  return TVYRShellFolder::Root()->Compare(A, B) == 0;
}

// One folder name, as a user types it: no path delimiter, no drive, no "." or "..", and none of
// the characters the file system refuses. Anything else would reach outside the focused folder.
bool IsPlainFolderName(const String& AName)
{
  // The length test covers the name alone; the parent path is added to it later.
  if (AName.empty() || AName.size() > MAX_PATH)
    return false;
  bool onlyDotsAndBlanks = true;
  for (Char c : AName)
  {
    // The colon is refused along with the separators, so "C:" and "a:b" both fail here. Characters
    // below 32 are the control characters, including an embedded null.
    if (c < 32 || wcschr(L"\\/:*?\"<>|", c))
      return false;
    // One other character is enough: "v1.2 beta" passes, ".." does not, and "name." is stopped by
    // the check of the last character below.
    if (c != L'.' && c != L' ')
      onlyDotsAndBlanks = false;
  }
  // The system drops trailing dots and blanks: such a name would be another one or none.
  return !onlyDotsAndBlanks && AName.back() != L'.' && AName.back() != L' ';
}
} // namespace

TVYRShellTreeViewNamePrompt vySetShellTreeViewNamePrompt(TVYRShellTreeViewNamePrompt APrompt)
{
  // The previous hook goes back to the caller, who can install one for a while and restore the old
  // one afterwards.
  const TVYRShellTreeViewNamePrompt previous = NamePrompt;
  NamePrompt = APrompt;
  return previous;
}

// ---------------------------------------------------------------------------------------------
// TVYRShellImageList

TVYRShellImageList::TVYRShellImageList(TComponent* AOwner) : TCustomImageList(AOwner)
{
  SHFILEINFOW info{};
  // With SHGFI_SYSICONINDEX the return value is the system image list itself, the one that the
  // icon indexes stored by AddNode refer to. SHGFI_USEFILEATTRIBUTES lets the shell answer without
  // looking for a file.
  auto list = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(L"", 0, &info, sizeof(info),
      SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON));
  if (list)
  {
    // Sharing is switched on before the handle is taken, so there is no moment at which this
    // object would own the system's list.
    SetShareImages(true);
    SetHandle(list);
  }
}

// ---------------------------------------------------------------------------------------------
// Option groups

TVYRShellTreeViewCustomOptions::TVYRShellTreeViewCustomOptions(TVYRShellTreeViewSubClass* AOwner,
    TVYRTreeListCustomOptions* AOptions)
    : FOwner(AOwner), FOptions(AOptions)
{
}

void TVYRShellTreeViewCustomOptions::BeginUpdate()
{
  // Opens an update on this group and then on the wrapped one; EndUpdate closes them in the
  // reverse order, so the calls have to stay paired.
  TVYRCustomOptionsPersistent::BeginUpdate();
  FOptions->BeginUpdate();
}

void TVYRShellTreeViewCustomOptions::EndUpdate()
{
  // The guard runs when the method is left, so this group's update closes after the wrapped
  // group's, even if closing that one throws.
  TLeaveGuard own([this] { TVYRCustomOptionsPersistent::EndUpdate(); });
  FOptions->EndUpdate();
}

void TVYRShellTreeViewCustomOptions::DoAssign(TPersistent* ASource)
{
  // Copies what lives in the wrapped group; the derived groups add their own fields afterwards. A
  // source of another type is ignored without an error.
  if (auto* source = dynamic_cast<TVYRShellTreeViewCustomOptions*>(ASource))
    FOptions->Assign(source->FOptions);
}

void TVYRShellTreeViewCustomOptions::DoChanged(const TVYRPersistentChanges& AChanges)
{
  // The wrapped group hears of the change first. The reload follows for apcStruct only, so
  // toggling SystemMenu, which reports apcContent, leaves the loaded nodes alone.
  FOptions->Changed(AChanges);
  if (AChanges.Contains(apcStruct) && FOwner)
    FOwner->ReloadData();
}

TVYRShellTreeViewOptionsBehavior::TVYRShellTreeViewOptionsBehavior(TVYRShellTreeViewSubClass* AOwner,
    TVYRTreeListOptionsBehavior* AOptions)
    : TVYRShellTreeViewCustomOptions(AOwner, AOptions)
{
}

void TVYRShellTreeViewOptionsBehavior::DoAssign(TPersistent* ASource)
{
  // The two auto-check flags are stored in the wrapped group and come across with this call, so
  // just the two fields of this class remain to be copied.
  TVYRShellTreeViewCustomOptions::DoAssign(ASource);
  if (auto* source = dynamic_cast<TVYRShellTreeViewOptionsBehavior*>(ASource))
  {
    SetAllowLibraryPaths(source->FAllowLibraryPaths);
    SetSystemMenu(source->FSystemMenu);
  }
}

TVYRShellTreeViewOptionsView::TVYRShellTreeViewOptionsView(TVYRShellTreeViewSubClass* AOwner, TVYRTreeListOptionsView* AOptions)
    : TVYRShellTreeViewCustomOptions(AOwner, AOptions)
{
  AOptions->Columns()->SetVisible(false);
  AOptions->Nodes()->SetGridLines(TVYRTreeListGridLines{});
}

void TVYRShellTreeViewOptionsView::SetShowHidden(TVYRBoolean AValue)
{
  // Leaving early matters here, because the structural change reported below reloads the whole
  // tree.
  if (AValue == FShowHidden)
    return;
  FShowHidden = AValue;
  Changed(apcStruct);
}

bool TVYRShellTreeViewOptionsView::ActualShowHidden() const
{
  // Default is resolved at the time of the call and not stored, so FShowHidden keeps saying that
  // the user made no choice.
  if (FShowHidden == TVYRBoolean::Default)
    return TVYRShellFolder::ShowHidden();
  return FShowHidden == TVYRBoolean::True;
}

void TVYRShellTreeViewOptionsView::DoAssign(TPersistent* ASource)
{
  TVYRShellTreeViewCustomOptions::DoAssign(ASource);
  if (auto* source = dynamic_cast<TVYRShellTreeViewOptionsView*>(ASource))
  {
    SetShowFavorites(source->FShowFavorites);
    SetShowHidden(source->FShowHidden);
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRShellTreeViewSubClass

TVYRShellTreeViewSubClass::~TVYRShellTreeViewSubClass()
{
  // Freed in BeforeDestruction; these cover an engine whose construction failed part way.
  FreeAndNil(FShellOptionsBehavior);
  FreeAndNil(FShellOptionsView);
  FreeAndNil(FImages);
}

void TVYRShellTreeViewSubClass::AfterConstruction()
{
  TVYRTreeListSubClass::AfterConstruction();
  // The base step above comes first because the groups created here wrap the tree list's own
  // groups, which must exist by now.
  FShellOptionsBehavior = CreateOptionsBehavior(OptionsBehavior());
  FShellOptionsView = CreateOptionsView(OptionsView());
  FImages = New<TVYRShellImageList>(nullptr);
  OptionsBehavior()->SetAutoBestFit(true);
  OptionsBehavior()->SetIncSearchColumnIndex(0);
  OptionsView()->Nodes()->SetImages(FImages);
  // Listening starts after the options and images are in place, since a drive event can reload the
  // tree and so needs them.
  TVYRDriveManager::ListenerAdd(TVYRDriveChangeEvent::Make<TVYRShellTreeViewSubClass, &TVYRShellTreeViewSubClass::DriveChanged>(this));
  FListening = true;
  // The base's construction may have asked for the root's children before the options above
  // existed: they load on the next request.
  if (!RootNode()->ChildList())
    RootNode()->SetHasChildren(true);
}

void TVYRShellTreeViewSubClass::BeforeDestruction()
{
  // The listener goes first, so no drive event can ask for a reload while the nodes are being
  // destroyed. The flag limits the removal to an engine that was really registered.
  if (FListening)
  {
    TVYRDriveManager::ListenerRemove(TVYRDriveChangeEvent::Make<TVYRShellTreeViewSubClass, &TVYRShellTreeViewSubClass::DriveChanged>(this));
    FListening = false;
  }
  // The nodes (and with them their folders) go here, while this class still answers NodeRemoving.
  TVYRTreeListSubClass::BeforeDestruction();
  // The tree list's options still point at FImages; the pointer is taken away before the list is
  // freed. The options may be gone by now, hence the check.
  if (OptionsView())
    OptionsView()->Nodes()->SetImages(nullptr);
  FreeAndNil(FShellOptionsBehavior);
  FreeAndNil(FShellOptionsView);
  FreeAndNil(FImages);
}

TVYRShellTreeViewOptionsBehavior* TVYRShellTreeViewSubClass::CreateOptionsBehavior(TVYRTreeListOptionsBehavior* AOptions)
{
  return New<TVYRShellTreeViewOptionsBehavior>(this, AOptions);
}

TVYRShellTreeViewOptionsView* TVYRShellTreeViewSubClass::CreateOptionsView(TVYRTreeListOptionsView* AOptions)
{
  return New<TVYRShellTreeViewOptionsView>(this, AOptions);
}

TVYRShellFolder* TVYRShellTreeViewSubClass::NodeFolder(TVYRTreeListNode* ANode)
{
  // The cast has no type check: it relies on the data slot holding a TVYRShellFolder or null,
  // which is what AddNode and NodeRemoving put there.
  return ANode ? static_cast<TVYRShellFolder*>(ANode->Data()) : nullptr;
}

TVYRShellFolder* TVYRShellTreeViewSubClass::SelectedFolder() const
{
  return NodeFolder(FocusedNode());
}

String TVYRShellTreeViewSubClass::GetFullPath(TVYRTreeListNode* ANode)
{
  TVYRShellFolder* folder = NodeFolder(ANode);
  if (!folder)
    return String();
  // Libraries are handled before the ordinary path, and their parsing name is returned without a
  // delimiter added. The options are checked for null because they do not exist during the whole
  // life of the engine.
  if (FShellOptionsBehavior && FShellOptionsBehavior->AllowLibraryPaths() && folder->IsLibrary())
    return folder->GetPathForParsing();
  String path = folder->GetPath();
  // An empty path stays empty, so callers can tell a virtual folder from a real one. Otherwise
  // "C:\Work" becomes "C:\Work\", and DoCreateDirectory can append a name directly.
  return path.empty() ? path : vyIncludeTrailingPathDelimiter(path);
}

bool TVYRShellTreeViewSubClass::QuickAccessExpanded() const
{
  // The live node answers while it exists and the remembered flag otherwise; the flag is also what
  // DoGetRootChildren applies to a newly made node.
  return FQuickAccessNode ? FQuickAccessNode->Expanded() : FQuickAccessExpanded;
}

void TVYRShellTreeViewSubClass::SetQuickAccessExpanded(bool AValue)
{
  FQuickAccessExpanded = AValue;
  if (FQuickAccessNode)
    FQuickAccessNode->SetExpanded(AValue);
}

// -- loading

void STDMETHODCALLTYPE TVYRShellTreeViewSubClass::DoGetNodeChildren(TVYRTreeListNode* ANode)
{
  // A request that arrives before the options exist is dropped here; AfterConstruction marks the
  // root as having children again so that it is repeated.
  if (!FShellOptionsView)
    return;
  auto load = [this, ANode] {
    if (ANode == RootNode())
      DoGetRootChildren(ANode);
    else
      DoGetPathChildren(ANode);
  };
  // A nested request (a node expanded while its parent loads) runs inside the outer one.
  if (FLoading)
  {
    // No second modal token is taken and nothing is caught at this level: the outer call owns both
    // the token and the error handling.
    load();
    return;
  }
  // The shell may show its own windows (a network login, a drive that asks for a disc): the
  // task's other windows stay disabled meanwhile.
  TVYRModalToken token;
  TVYRApplication::ModalStart(token);
  FLoading = true;
  // Runs on failure as well; otherwise the windows would stay disabled and DriveChanged would go
  // on ignoring drives.
  TLeaveGuard finish([this, &token] {
    FLoading = false;
    TVYRApplication::ModalFinish(token);
  });
  try
  {
    load();
  }
  catch (...)
  {
    // A folder that fails to load keeps the children it has so far; the tree stays usable.
  }
}

void TVYRShellTreeViewSubClass::DoGetRootChildren(TVYRTreeListNode* ANode)
{
  if (FShellOptionsView->ShowFavorites())
  {
    // Added ahead of the desktop, so it becomes the first top-level node. It may be null, in which
    // case the tree starts with the desktop.
    FQuickAccessNode = AddNodeSpecial(QuickAccessPath);
    if (FQuickAccessNode)
      FQuickAccessNode->SetExpanded(FQuickAccessExpanded);
  }
  TVYRTreeListNode* desktop = AddNode(New<TVYRShellFolder>(), ANode);
  // Expanding here asks for the desktop's children at once, as a nested request inside the load
  // that is already running.
  desktop->SetExpanded(true);
}

TVYRTreeListNode* TVYRShellTreeViewSubClass::AddNodeSpecial(const String& APath)
{
  try
  {
    LPITEMIDLIST id = TPIDLHelper::GetFolderPIDL(TVYRApplication::GetHandle(), APath);
    if (!id)
      return nullptr;
    TLeaveGuard release([&id] { TPIDLHelper::DisposePIDL(id); });
    return AddNode(New<TVYRShellFolder>(id), RootNode());
  }
  catch (const Exception& E)
  {
    // The failure is logged and not passed on, so the caller can still add the desktop node.
    LogEntry(vyGeneralLogFileName, L"Shell", E);
    return nullptr;
  }
}

void TVYRShellTreeViewSubClass::DoGetPathChildren(TVYRTreeListNode* ANode)
{
  TVYRShellFolder* parent = NodeFolder(ANode);
  if (!parent)
    return;
  parent->Enum(TVYRApplication::GetHandle(), FShellOptionsView->ActualShowHidden(), [this, parent, ANode](LPITEMIDLIST AID) {
    // The callback has to release the id it is handed, whether or not a node comes of it.
    TLeaveGuard release([&AID] { TPIDLHelper::DisposePIDL(AID); });
    TVYRShellFolder* child = New<TVYRShellFolder>(parent, AID);
    // Only real folders: a ZIP archive or a virtual item is no place to choose.
    if (child->IsFileSystemFolder())
      AddNode(child, ANode);
    else
      child->Free();
  });
  TVYRTreeListNodeList* children = ANode->ChildList();
  if (children && children->Count() > 1)
  {
    // The children are sorted after the enumeration, in place in the node list's own array. The
    // parent folder compares their relative ids, which gives the shell's order, and the stable
    // sort leaves equal items as they were enumerated.
    void** items = children->List();
    std::stable_sort(items, items + children->Count(), [parent](void* A, void* B) {
      return parent->Compare(NodeFolder(static_cast<TVYRTreeListNode*>(A))->RelativeID(),
                 NodeFolder(static_cast<TVYRTreeListNode*>(B))->RelativeID()) < 0;
    });
    // The array was reordered behind the tree's back, so the node is told that its structure
    // changed.
    ANode->StructChanged(false);
  }
}

TVYRTreeListNode* TVYRShellTreeViewSubClass::AddNode(TVYRShellFolder* AFolder, TVYRTreeListNode* AParent)
{
  // The guard owns the folder until SetData takes it over. Caption, child flag and icon are asked
  // for before the node is made, so an exception there frees the folder and leaves no half-filled
  // node.
  TFreeGuard<TVYRShellFolder> folder(AFolder);
  const String caption = AFolder->GetDisplayName();
  const bool hasChildren = AFolder->HasChildren();
  SHFILEINFOW info{};
  // Stays -1 when the shell supplies no icon.
  int32_t image = -1;
  if (SHGetFileInfoW(reinterpret_cast<LPCWSTR>(AFolder->AbsoluteID()), 0, &info, sizeof(info),
          SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON))
    image = info.iIcon;
  TVYRTreeListNode* node = AParent->AddChild();
  node->SetData(folder.Release());
  node->SetValue(0, caption);
  // Marks the node as expandable without loading anything below it.
  node->SetHasChildren(hasChildren);
  node->SetImageIndex(image);
  return node;
}

void STDMETHODCALLTYPE TVYRShellTreeViewSubClass::NodeRemoving(TVYRTreeListNode* ANode)
{
  // Without this the pointer would outlive its node, and QuickAccessExpanded would read freed
  // memory after a reload.
  if (ANode == FQuickAccessNode)
    FQuickAccessNode = nullptr;
  // Children go before their parent, so no folder outlives the parent folder it refers to.
  if (TVYRShellFolder* folder = NodeFolder(ANode))
  {
    // The slot is cleared before the folder is freed, so NodeFolder cannot return a dangling
    // pointer in between.
    ANode->SetData(nullptr);
    folder->Free();
  }
  TVYRTreeListSubClass::NodeRemoving(ANode);
}

void TVYRShellTreeViewSubClass::DriveChanged(const TVYRDriveInfo&, bool)
{
  // A drive that comes or goes while the shell is being asked (the windows disabled) waits for
  // the next reload; reloading then would free the folders being enumerated.
  if (!FLoading && !IsDestroying())
    ReloadData();
}

// -- selection

void TVYRShellTreeViewSubClass::SetSelectedPath(const String& AValue)
{
  // Trimming makes "C:\Work\" and "C:\Work" the same request; the comparison below also ignores
  // case, so a repeated request does nothing.
  const String path = vyExcludeTrailingPathDelimiter(AValue);
  if (SameText(path, FSelectedPath))
    return;
  // Stored before the lookup, so the wanted path is remembered even when the lookup throws.
  FSelectedPath = path;
  try
  {
    LPITEMIDLIST id = TPIDLHelper::GetFolderPIDL(TVYRApplication::GetHandle(), path);
    TLeaveGuard release([&id] { TPIDLHelper::DisposePIDL(id); });
    SelectPathByPIDL(id);
  }
  catch (...)
  {
    LogEntry(vyGeneralLogFileName, L"Shell", L"SetSelectedPath failed (%s)", {path});
  }
}

void TVYRShellTreeViewSubClass::SelectPathByPIDL(LPCITEMIDLIST ATarget)
{
  TVYRTreeListNode* root = RootNode();
  if (!ATarget || root->ChildrenCount() == 0)
    return;
  // Climbs from the target towards the desktop until a top-level node matches, then walks back
  // down the ids passed on the way. For C:\A\B the climb collects B, A, C: and what lies above it;
  // the walk then goes through them from last to first.
  LPITEMIDLIST current = TPIDLHelper::CopyPIDL(ATarget);
  std::vector<LPITEMIDLIST> deeper;
  // The copy and the collected ids belong to this method and are released on each way out.
  TLeaveGuard release([&] {
    TPIDLHelper::DisposePIDL(current);
    for (LPITEMIDLIST& id : deeper)
      TPIDLHelper::DisposePIDL(id);
  });
  TVYRTreeListNode* best = nullptr;
  while (current)
  {
    TVYRTreeListNode* top = nullptr;
    for (int32_t i = 0, n = root->ChildrenCount(); i < n && !top; ++i)
      if (TVYRShellFolder* folder = NodeFolder(root->Children(i)))
        if (SamePIDL(folder->AbsoluteID(), current))
          top = root->Children(i);
    if (top)
    {
      TVYRTreeListNode* node = top;
      for (auto it = deeper.rbegin(); it != deeper.rend(); ++it)
      {
        TVYRTreeListNode* next = nullptr;
        for (int32_t i = 0, n = node->ChildrenCount(); i < n && !next; ++i)
          if (TVYRShellFolder* folder = NodeFolder(node->Children(i)))
            if (SamePIDL(folder->AbsoluteID(), *it))
              next = node->Children(i);
        // The chain breaks at a folder that is not shown; the node reached so far remains a
        // candidate.
        if (!next)
          break;
        node = next;
      }
      // Several top-level nodes can match on the way up, so the deepest result wins, and an exact
      // hit ends the climb.
      if (!best || node->Level() > best->Level())
        best = node;
      if (SamePIDL(NodeFolder(best)->AbsoluteID(), ATarget))
        break;
    }
    // The id moves into the list, and current is replaced at once by its parent, so each id has
    // one owner.
    deeper.push_back(current);
    current = TPIDLHelper::GetParentPIDL(deeper.back());
  }
  if (!best)
    return;
  // The ancestors are opened first, so that the node is visible when it receives the focus and is
  // scrolled to the top.
  ExpandTo(best);
  SetFocusedObject(best, true, false);
  MakeTop(best);
}

void TVYRShellTreeViewSubClass::DoFocusedNodeChanged()
{
  // Updated before the base step, so whatever that step triggers already reads the new path. For a
  // virtual folder the path becomes empty.
  FSelectedPath = vyExcludeTrailingPathDelimiter(GetFullPath(FocusedNode()));
  TVYRTreeListSubClass::DoFocusedNodeChanged();
}

// -- creating folders

bool TVYRShellTreeViewSubClass::DoCreateDirectory(const String& AName)
{
  TVYRTreeListNode* node = FocusedNode();
  if (!node)
    return false;
  TUpdateGuard<TVYRShellTreeViewSubClass> update(this);
  const String parentPath = GetFullPath(node);
  bool created = false;
  String path;
  // A virtual folder has no place on disk, and a name that is more than one folder would make
  // folders elsewhere: neither creates anything.
  if (!parentPath.empty() && IsPlainFolderName(AName))
  {
    // A name is taken by a shown folder or by anything on disk (a hidden folder, a file).
    node->ChildrenCount();
    auto taken = [&](const String& ACandidate) {
      return node->Find(ACandidate, 0, false) != nullptr || GetFileAttributesW((parentPath + ACandidate).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    String name = AName;
    // Counting starts at 2: if "Reports" and "Reports (2)" are taken, the result is "Reports (3)".
    for (int32_t n = 2; taken(name); ++n)
      name = AName + L" (" + IntToStr(n) + L")";
    path = parentPath + name;
    created = vyMakePath(path);
  }
  // The reload also runs when nothing was created. The flag must be set again after the deletion,
  // or ChildrenNeeded would have no reason to load.
  node->DeleteChildren();
  node->SetHasChildren(true);
  node->ChildrenNeeded();
  // Comes after the reload, because the node of the new folder does not exist before it.
  if (created)
    SetSelectedPath(path);
  return created;
}

// -- settings

void TVYRShellTreeViewSubClass::ConfigLoad(TVYRIniFile* AIni, const String& ASection, const String& APrefix)
{
  TVYRTreeListSubClass::ConfigLoad(AIni, ASection, APrefix);
  // Read and written only while the node is shown, so a hidden Quick Access node does not
  // overwrite the saved state. A missing entry counts as expanded.
  if (FShellOptionsView->ShowFavorites())
    SetQuickAccessExpanded(AIni->ReadBool(ASection, APrefix + L".QuickAccessExpanded", true));
}

void TVYRShellTreeViewSubClass::ConfigSave(TVYRIniFile* AIni, const String& ASection, const String& APrefix)
{
  TVYRTreeListSubClass::ConfigSave(AIni, ASection, APrefix);
  if (FShellOptionsView->ShowFavorites())
    AIni->WriteBool(ASection, APrefix + L".QuickAccessExpanded", QuickAccessExpanded(), true);
}

// -- input

void TVYRShellTreeViewSubClass::ProcessKeyDown(uint16_t& AKey, TShiftState AShift)
{
  if (AKey == VK_F5)
  {
    ReloadData();
    return;
  }
  TVYRTreeListSubClass::ProcessKeyDown(AKey, AShift);
}

void TVYRShellTreeViewSubClass::ProcessContextPopup(bool& AHandled)
{
  // The base goes first and may claim the click; the shell menu opens only for an unclaimed click
  // on a node.
  TVYRTreeListSubClass::ProcessContextPopup(AHandled);
  if (AHandled || !FShellOptionsBehavior->SystemMenu())
    return;
  TVYRTreeListHitTest* hit = HitTest();
  if (!hit || !hit->GetHitAtNode())
    return;
  POINT cursor{};
  // Screen coordinates, as TrackPopupMenu expects them.
  GetCursorPos(&cursor);
  AHandled = true;
  ShowSystemMenu(hit->GetNode(), TPoint(cursor.x, cursor.y));
}

void TVYRShellTreeViewSubClass::ShowSystemMenu(TVYRTreeListNode* ANode, const TPoint& AScreenPoint)
{
  TVYRShellFolder* folder = NodeFolder(ANode);
  TWinControl* control = Container() ? Container()->GetControl() : nullptr;
  if (!folder || !control)
    return;
  HWND window = control->Handle();
  TComPtr<IContextMenu> menu;
  if (!folder->GetUIObjectOf(window, IID_IContextMenu, reinterpret_cast<void**>(menu.ReleaseAndGetAddressOf())) || !menu)
    return;
  HMENU popup = CreatePopupMenu();
  if (!popup)
    return;
  TLeaveGuard destroy([popup] { DestroyMenu(popup); });
  // Ids start at 1 because TrackPopupMenu returns 0 when nothing was chosen. The menu's own
  // offsets start at 0, hence the "command - 1" below: id 5 is offset 4.
  if (FAILED(menu->QueryContextMenu(popup, 0, 1, 0x7FFF, CMF_EXPLORE)))
    return;
  const UINT command = TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, AScreenPoint.X, AScreenPoint.Y, 0, window, nullptr);
  if (command == 0)
    return;
  char verb[256] = {};
  // Commands without a verb name are normal; the emptied buffer then simply does not equal "open".
  if (FAILED(menu->GetCommandString(command - 1, GCS_VERBA, nullptr, verb, sizeof(verb))))
    verb[0] = 0;
  // Handled in the tree itself, so that "open" unfolds the node instead of running the shell's
  // command.
  if (_stricmp(verb, "open") == 0)
  {
    ANode->SetExpanded(true);
    return;
  }
  CMINVOKECOMMANDINFO invoke{};
  invoke.cbSize = sizeof(invoke);
  invoke.hwnd = window;
  // A command offset is passed in the low word of the string pointer, which is how InvokeCommand
  // tells it from a verb name.
  invoke.lpVerb = MAKEINTRESOURCEA(command - 1);
  invoke.nShow = SW_SHOWNORMAL;
  menu->InvokeCommand(&invoke);
  // The command may have renamed or deleted folders. The reload replaces the nodes, so ANode must
  // not be used after it.
  ReloadData();
}

// ---------------------------------------------------------------------------------------------
// TVYRShellTreeView

TVYRCompoundControlSubClass* TVYRShellTreeView::CreateSubClass()
{
  return New<TVYRShellTreeViewSubClass>(this);
}

bool TVYRShellTreeView::CreateDirectory(const String& AName)
{
  String name = AName;
  // The prompt edits a copy of the name, and a refusal leaves before anything is touched or
  // reloaded.
  if (NamePrompt && !NamePrompt(this, name))
    return false;
  return SubClass()->DoCreateDirectory(name);
}
