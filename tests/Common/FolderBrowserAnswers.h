// Answers to the folder browser for tests that run it through the modal answerer.
#pragma once
#include "ModalAnswerer.h"
#include "VYR.UI.Dialogs.FolderBrowser.h"
#include "VYR.Utils.FileSystem.Paths.h"

#include <gtest/gtest.h>

#include <functional>

// The browser showing in the modal window, or nil.
inline TVYRFolderBrowserDialog* BrowserOf(const TModalWindow& AWindow)
{
  return dynamic_cast<TVYRFolderBrowserDialog*>(FindControl(AWindow.Handle));
}

// The loaded node of a folder in the browser's tree; the focused folder's children load first.
inline TVYRTreeListNode* NodeOf(TVYRShellTreeView* ATree, const String& APath)
{
  if (TVYRTreeListNode* focused = ATree->FocusedNode())
    focused->ChildrenCount();
  TVYRTreeListNode* found = nullptr;
  ATree->RootNode()->Find(
      found,
      [&](TVYRTreeListNode* ANode) { return SameText(vyExcludeTrailingPathDelimiter(ATree->GetFullPath(ANode)), APath); }, true);
  return found;
}

// The browser's answer: the step runs on the dialog, then it closes with the result.
inline TModalAnswerer::TAnswer Answer(const std::function<void(TVYRFolderBrowserDialog* ADialog)>& AStep,
    TModalResult AResult = mrOk)
{
  return [AStep, AResult](const TModalWindow& AWindow) {
    TVYRFolderBrowserDialog* dialog = BrowserOf(AWindow);
    ASSERT_NE(nullptr, dialog) << AWindow.Describe();
    if (AStep)
      AStep(dialog);
    dialog->SetModalResult(AResult);
  };
}
