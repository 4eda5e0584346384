// The shell tree view: the folders of the shell namespace (an optional Quick Access node, then the
// Desktop and everything below it) as a tree list that loads each folder's sub-folders when they
// are first needed. Every node carries its TVYRShellFolder and the system icon of the folder. The
// view selects a folder by path, reports the focused folder's path, creates folders, offers the
// shell's own context menu and reloads when a drive arrives or goes.
#pragma once
#include "Layer.UI.Composite.Tree.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Controls.TreeList.h"
#include "VYR.Utils.FileSystem.Watcher.h"
#include "VYR.Utils.Shell.h"
#include "Vcl.ImgList.h"

class TVYRShellTreeView;
class TVYRShellTreeViewSubClass;

// The system's list of small icons, shared: the list never destroys it. Without it (the system
// refused) the list stays an empty 16 x 16 one.
class VYR_API TVYRShellImageList : public TCustomImageList
{
  VYR_CLASS(TVYRShellImageList, TCustomImageList)
public:
  explicit TVYRShellImageList(TComponent* AOwner);
};

// An option group of the shell tree that stands in front of one option group of its tree list:
// updates and changes reach that group too, and a structure change reloads the tree.
class VYR_API TVYRShellTreeViewCustomOptions : public TVYRCustomOptionsPersistent
{
  VYR_CLASS(TVYRShellTreeViewCustomOptions, TVYRCustomOptionsPersistent)
public:
  TVYRShellTreeViewCustomOptions(TVYRShellTreeViewSubClass* AOwner, TVYRTreeListCustomOptions* AOptions);
  void BeginUpdate() override;
  void EndUpdate() override;

  TVYRShellTreeViewSubClass* Owner() const { return FOwner; }
  TVYRTreeListCustomOptions* Options() const { return FOptions; }

protected:
  void DoAssign(TPersistent* ASource) override;
  void DoChanged(const TVYRPersistentChanges& AChanges) override;

private:
  TVYRShellTreeViewSubClass* FOwner;
  TVYRTreeListCustomOptions* FOptions;
};

class VYR_API TVYRShellTreeViewOptionsBehavior : public TVYRShellTreeViewCustomOptions
{
  VYR_CLASS(TVYRShellTreeViewOptionsBehavior, TVYRShellTreeViewCustomOptions)
public:
  TVYRShellTreeViewOptionsBehavior(TVYRShellTreeViewSubClass* AOwner, TVYRTreeListOptionsBehavior* AOptions);

  TVYRTreeListOptionsBehavior* TreeListOptions() const { return static_cast<TVYRTreeListOptionsBehavior*>(Options()); }
  // A shell library reports its parsing name as its path.
  bool AllowLibraryPaths() const { return FAllowLibraryPaths; }
  void SetAllowLibraryPaths(bool AValue) { SetBooleanFieldValue(FAllowLibraryPaths, AValue, TVYRPersistentChanges{apcContent}); }
  bool AutoCheckChildren() const { return TreeListOptions()->AutoCheckChildren(); }
  void SetAutoCheckChildren(bool AValue) { TreeListOptions()->SetAutoCheckChildren(AValue); }
  bool AutoCheckParents() const { return TreeListOptions()->AutoCheckParents(); }
  void SetAutoCheckParents(bool AValue) { TreeListOptions()->SetAutoCheckParents(AValue); }
  // A right click on a node opens the shell's context menu of its folder.
  bool SystemMenu() const { return FSystemMenu; }
  void SetSystemMenu(bool AValue) { SetBooleanFieldValue(FSystemMenu, AValue, TVYRPersistentChanges{apcContent}); }

  VYR_PUBLISHED(TVYRShellTreeViewOptionsBehavior)

protected:
  void DoAssign(TPersistent* ASource) override;

private:
  bool FAllowLibraryPaths = false;
  bool FSystemMenu = false;
};

class VYR_API TVYRShellTreeViewOptionsView : public TVYRShellTreeViewCustomOptions
{
  VYR_CLASS(TVYRShellTreeViewOptionsView, TVYRShellTreeViewCustomOptions)
public:
  // The tree list shows no column headers and no grid lines.
  TVYRShellTreeViewOptionsView(TVYRShellTreeViewSubClass* AOwner, TVYRTreeListOptionsView* AOptions);

  TVYRTreeListOptionsView* TreeListOptions() const { return static_cast<TVYRTreeListOptionsView*>(Options()); }
  TVYRBorders Borders() const { return TreeListOptions()->Borders(); }
  void SetBorders(TVYRBorders AValue) { TreeListOptions()->SetBorders(AValue); }
  bool CheckBoxes() const { return TreeListOptions()->CheckBoxes(); }
  void SetCheckBoxes(bool AValue) { TreeListOptions()->SetCheckBoxes(AValue); }
  // The Quick Access node; a change reloads the tree.
  bool ShowFavorites() const { return FShowFavorites; }
  void SetShowFavorites(bool AValue) { SetBooleanFieldValue(FShowFavorites, AValue, TVYRPersistentChanges{apcStruct}); }
  // Hidden folders; Default follows the Explorer setting. A change reloads the tree.
  TVYRBoolean ShowHidden() const { return FShowHidden; }
  void SetShowHidden(TVYRBoolean AValue);
  // ShowHidden resolved against the Explorer setting.
  bool ActualShowHidden() const;

  VYR_PUBLISHED(TVYRShellTreeViewOptionsView)

protected:
  void DoAssign(TPersistent* ASource) override;

private:
  bool FShowFavorites = false;
  TVYRBoolean FShowHidden = TVYRBoolean::Default;
};

// The engine: a tree list engine that fills each node's children from its shell folder.
class VYR_API TVYRShellTreeViewSubClass : public TVYRTreeListSubClass
{
  VYR_CLASS(TVYRShellTreeViewSubClass, TVYRTreeListSubClass)
public:
  using TVYRTreeListSubClass::TVYRTreeListSubClass;
  ~TVYRShellTreeViewSubClass() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TVYRShellTreeViewOptionsBehavior* ShellOptionsBehavior() const { return FShellOptionsBehavior; }
  TVYRShellTreeViewOptionsView* ShellOptionsView() const { return FShellOptionsView; }
  TVYRShellImageList* Images() const { return FImages; }
  bool Loading() const { return FLoading; }

  // The focused folder's path without trailing delimiter, or the path last asked for.
  String SelectedPath() const { return FSelectedPath; }
  // Selects the deepest shown folder of the path, loading the chain below it; the path is kept
  // as given (without a trailing delimiter) even when a folder of it is not shown or missing.
  void SetSelectedPath(const String& AValue);
  TVYRShellFolder* SelectedFolder() const;
  // The node's file-system path with a trailing delimiter (a shell library's parsing name while
  // AllowLibraryPaths is on); empty for no node and for virtual folders.
  String GetFullPath(TVYRTreeListNode* ANode);
  static TVYRShellFolder* NodeFolder(TVYRTreeListNode* ANode);
  // The Quick Access node's expanded state; kept while the node does not exist.
  bool QuickAccessExpanded() const;
  void SetQuickAccessExpanded(bool AValue);
  TVYRTreeListNode* QuickAccessNode() const { return FQuickAccessNode; }

  // Makes the folder ANameTemplate (or "ANameTemplate (n)" while that name is taken) under the
  // focused folder, reloads the focused folder's children and selects the new one. A name that
  // is not a single folder name (a path delimiter, a drive, "..", a character the file system
  // refuses) is not created: the children reload and the focus stays. False when nothing was
  // created.
  virtual bool DoCreateDirectory(const String& AName);

  void ConfigLoad(TVYRIniFile* AIni, const String& ASection, const String& APrefix) override;
  void ConfigSave(TVYRIniFile* AIni, const String& ASection, const String& APrefix) override;

  void STDMETHODCALLTYPE DoGetNodeChildren(TVYRTreeListNode* ANode) override;
  void STDMETHODCALLTYPE NodeRemoving(TVYRTreeListNode* ANode) override;
  void DoFocusedNodeChanged() override;

protected:
  using TVYRTreeListSubClass::CreateOptionsBehavior;
  using TVYRTreeListSubClass::CreateOptionsView;
  virtual TVYRShellTreeViewOptionsBehavior* CreateOptionsBehavior(TVYRTreeListOptionsBehavior* AOptions);
  virtual TVYRShellTreeViewOptionsView* CreateOptionsView(TVYRTreeListOptionsView* AOptions);
  virtual void DoGetPathChildren(TVYRTreeListNode* ANode);
  virtual void DoGetRootChildren(TVYRTreeListNode* ANode);

  // A node under AParent for the folder, which the node owns from then on (it is freed here
  // when the node cannot be made).
  TVYRTreeListNode* AddNode(TVYRShellFolder* AFolder, TVYRTreeListNode* AParent);
  // A top-level node for a shell path ("shell:::{...}"); nil when the path names nothing.
  TVYRTreeListNode* AddNodeSpecial(const String& APath);
  void SelectPathByPIDL(LPCITEMIDLIST ATarget);
  // Shows the shell's context menu of the node's folder at the screen point and runs the chosen
  // command ("open" expands the node).
  void ShowSystemMenu(TVYRTreeListNode* ANode, const TPoint& AScreenPoint);

  void ProcessContextPopup(bool& AHandled) override;
  void ProcessKeyDown(uint16_t& AKey, TShiftState AShift) override;

private:
  void DriveChanged(const TVYRDriveInfo& AInfo, bool AArrived);

  TVYRShellTreeViewOptionsBehavior* FShellOptionsBehavior = nullptr;
  TVYRShellTreeViewOptionsView* FShellOptionsView = nullptr;
  TVYRShellImageList* FImages = nullptr;
  String FSelectedPath;
  TVYRTreeListNode* FQuickAccessNode = nullptr;
  bool FQuickAccessExpanded = true;
  bool FLoading = false;
  bool FListening = false;
};

// Asks the user for the name of a new folder, AName holding the suggestion; false when the user
// cancelled. The module of the dialogs, above this one, installs it at start-up; without it the
// folder is created under the suggested name.
using TVYRShellTreeViewNamePrompt = bool (*)(TVYRShellTreeView* ASender, String& AName);
// Returns the prompt used before; nil leaves the suggested name.
VYR_API TVYRShellTreeViewNamePrompt vySetShellTreeViewNamePrompt(TVYRShellTreeViewNamePrompt APrompt);

class VYR_API TVYRShellTreeView : public TVYRCustomTreeList
{
  VYR_CLASS(TVYRShellTreeView, TVYRCustomTreeList)
public:
  using TVYRCustomTreeList::TVYRCustomTreeList;

  TVYRShellTreeViewSubClass* SubClass() const { return static_cast<TVYRShellTreeViewSubClass*>(TVYRCustomTreeList::SubClass()); }

  TVYRShellTreeViewOptionsBehavior* OptionsBehavior() const { return SubClass()->ShellOptionsBehavior(); }
  void SetOptionsBehavior(TVYRShellTreeViewOptionsBehavior* AValue) { OptionsBehavior()->Assign(AValue); }
  TVYRShellTreeViewOptionsView* OptionsView() const { return SubClass()->ShellOptionsView(); }
  void SetOptionsView(TVYRShellTreeViewOptionsView* AValue) { OptionsView()->Assign(AValue); }

  String SelectedPath() const { return SubClass()->SelectedPath(); }
  void SetSelectedPath(const String& AValue) { SubClass()->SetSelectedPath(AValue); }
  TVYRShellFolder* SelectedFolder() const { return SubClass()->SelectedFolder(); }
  String GetFullPath(TVYRTreeListNode* ANode) const { return SubClass()->GetFullPath(ANode); }
  // Asks for the new folder's name (AName suggested; an empty answer is "New folder" in the
  // current language) and creates it under the focused folder. False when cancelled or nothing
  // was created.
  bool CreateDirectory(const String& AName);

  VYR_PUBLISHED(TVYRShellTreeView)

protected:
  TVYRCompoundControlSubClass* CreateSubClass() override;
  using TVYRCustomTreeList::CreateSubClass;
};
