// The search path list: an editor of folders, each with a recursive flag, over two tree list
// columns (the folder, and a check mark for the flag). Folders come from the folder browser or
// are dropped from the shell; they go one by one, as a selection or all at once, through three
// actions that also make the control's popup menu. Every change of the list raises OnModified.
#pragma once
#include "Layer.Player.h"

#include "System.Actions.h"
#include "System.h"
#include "VYR.UI.Controls.TreeList.h"
#include "VYR.UI.Menus.h"
#include "VYR.Utils.FileSystem.h"

class TQUVOSearchPathList;

class VYR_API TQUVOSearchPathListSubClass : public TVYRTreeListSubClass
{
  VYR_CLASS(TQUVOSearchPathListSubClass, TVYRTreeListSubClass)
public:
  using TVYRTreeListSubClass::TVYRTreeListSubClass;

  // The control the engine works for, through its container.
  TQUVOSearchPathList* SearchPathList() const;

  void DoDrop(TVYRDropTarget* AData, TVYRDropAction AAction, TVYRTreeListNode* ATarget,
      TVYRTreeListDropTargetInsertMode AMode) override;
  bool DoCustomDrawNodeCell(TCanvas* ACanvas, TVYRTreeListNodeCustomDrawData& AData) override;
  void STDMETHODCALLTYPE NodeRemoving(TVYRTreeListNode* ANode) override;

protected:
  // Any button toggles the recursive flag of the row it is let go over.
  void ProcessMouseUp(TMouseButton AButton, TShiftState AShift) override;
};

class VYR_API TQUVOSearchPathList : public TVYRCustomTreeList
{
  VYR_CLASS(TQUVOSearchPathList, TVYRCustomTreeList)
public:
  explicit TQUVOSearchPathList(TComponent* AOwner);
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TQUVOSearchPathListSubClass* SubClass() const
  {
    return static_cast<TQUVOSearchPathListSubClass*>(TVYRCustomTreeList::SubClass());
  }

  // Adds the folder as given, unless a row already holds it (case ignored).
  void Add(const String& APath, bool ARecursive);
  // Replaces the list by the folders of APaths.
  void Load(TVYRSearchPaths* APaths);
  // Replaces the folders of APaths by the list.
  void Save(TVYRSearchPaths* APaths);
  // Runs the folder browser at AFolder and adds the folders chosen (a shell library becomes its
  // folders); AFolder becomes the last folder added.
  void ExecuteDialog(HWND AParentWnd, String& AFolder);

  String Paths(int32_t AIndex) const { return RootNode()->Children(AIndex)->Values(0); }
  int32_t PathCount() const { return RootNode()->ChildrenCount(); }
  bool Recursive(int32_t AIndex) const { return RootNode()->Children(AIndex)->Tag() != 0; }
  // 0 "Add...", 1 "Delete", 2 "Delete All"; nil when the control has no actions (made for a
  // designer, or their list already freed by its owner) or the index is out of range.
  TAction* Actions(int32_t AIndex) const { return GetAction(AIndex); }
  const String& LastFolder() const { return FLastFolder; }

  bool ShowColumns() const;
  void SetShowColumns(bool AValue);

  virtual void HandlerActionExecute(TObject* ASender);
  virtual void HandlerActionUpdate(TObject* ASender);
  virtual void DoModified();

  // The engine takes its fixed section "QUVOSearchPathList"; the given one is not used.
  void STDMETHODCALLTYPE Localize(const String& ASection, const String& AName) override;

  const TNotifyEvent& OnModified() const { return FOnModified; }
  void SetOnModified(const TNotifyEvent& AValue) { FOnModified = AValue; }
  const TNotifyEvent& OnUpdated() const { return FOnUpdated; }
  void SetOnUpdated(const TNotifyEvent& AValue) { FOnUpdated = AValue; }

  VYR_PUBLISHED(TQUVOSearchPathList)

protected:
  TVYRCompoundControlSubClass* CreateSubClass() override;
  using TVYRCustomTreeList::CreateSubClass;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  TAction* GetAction(int32_t AIndex) const;

private:
  TActionList* FActionList = nullptr;
  String FLastFolder;
  TVYRPopupMenu* FPopupMenu = nullptr;
  TNotifyEvent FOnModified;
  TNotifyEvent FOnUpdated;
};

// Puts the search path list on the component palette page "QUVO".
VYR_API void Register();
