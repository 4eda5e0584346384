// The insight search: a drop-down button whose callout-shaped popup lists the texts of the
// controls of the button's form (walked through the insight adapters) that match a few typed
// words; choosing one reveals its control (switching pages on the way where adapters do so) and
// flashes a translucent red overlay over it.
#pragma once
#include "Layer.UI.Composite.Tree.h"

#include "System.h"
#include "System.Actions.h"
#include "VYR.UI.Controls.DropDown.h"
#include "VYR.UI.Controls.ScrollBox.h"
#include "VYR.UI.Controls.SearchBox.h"
#include "VYR.UI.Controls.TreeList.h"
#include "VYR.UI.Forms.h"
#include "VYR.UI.Insight.Registry.h"

#include <vector>

class TVYRUIInsightSearchPopupWindow;

// (Sender, Sources): fills the candidates in place of the walk of the form.
using TVYRUIInsightButtonSearchQueryEvent = std::function<void(TObject* Sender, TVYRUIInsightSearchQueueBuilder* ASources)>;
VYR_METHOD_TYPEINFO(TVYRUIInsightButtonSearchQueryEvent)

class VYR_API TVYRUIInsightButton : public TVYRCustomDropDown
{
  VYR_CLASS(TVYRUIInsightButton, TVYRCustomDropDown)
public:
  explicit TVYRUIInsightButton(TComponent* AOwner);
  ~TVYRUIInsightButton() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Fills the list: OnSearchQuery when assigned, else the children of the button's top form.
  virtual void PopulateCandidates(TVYRUIInsightCandidates* ACandidates);
  // Reveals and highlights the candidate's control; the candidate is freed in every case.
  virtual void SelectCandidate(TVYRUIInsightCandidate* ACandidate);
  // Posts the clone to the button's window; only clones posted this way are taken from the
  // message (the button frees those still pending when it goes).
  void PostCandidate(TVYRUIInsightCandidate* AClone);
  int32_t PendingCandidateCount() const { return static_cast<int32_t>(FPending.size()); }

  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut AValue);
  TActionList* ShortCutActionList() const { return FActionList; }
  const String& LastQuery() const { return FLastQuery; }
  void SetLastQuery(const String& AValue) { FLastQuery = AValue; }
  TVYRStyleEdit* StyleSearchEdit() const { return FStyleSearchEdit; }
  void SetStyleSearchEdit(TVYRStyleEdit* AValue) { FStyleSearchEdit->Assign(AValue); }
  TVYRStyleEditButton* StyleSearchEditButton() const { return FStyleSearchEditButton; }
  void SetStyleSearchEditButton(TVYRStyleEditButton* AValue) { FStyleSearchEditButton->Assign(AValue); }
  TVYRStyleTreeList* StyleSearchResults() const { return FStyleSearchResults; }
  void SetStyleSearchResults(TVYRStyleTreeList* AValue) { FStyleSearchResults->Assign(AValue); }
  TVYRStyleScrollBox* StyleSearchResultsScrollBox() const { return FStyleSearchResultsScrollBox; }
  void SetStyleSearchResultsScrollBox(TVYRStyleScrollBox* AValue) { FStyleSearchResultsScrollBox->Assign(AValue); }

  TVYRUIInsightButtonSearchQueryEvent OnSearchQuery;

  VYR_PUBLISHED(TVYRUIInsightButton)

protected:
  TVYRPopupWindow* CreateDropDownWindow() override;
  void ShowDropDownWindow() override;
  void DoGetHint(const TPoint& P, String& AHint) override;
  void SetTargetDPI(int32_t AValue) override;
  void WndProc(TMessage& AMessage) override;

private:
  TShortCut FShortCut = 0;
  TActionList* FActionList = nullptr;
  String FLastQuery;
  TVYRStyleEdit* FStyleSearchEdit = nullptr;
  TVYRStyleEditButton* FStyleSearchEditButton = nullptr;
  TVYRStyleTreeList* FStyleSearchResults = nullptr;
  TVYRStyleScrollBox* FStyleSearchResultsScrollBox = nullptr;
  std::vector<TVYRUIInsightCandidate*> FPending;
};

// The popup's search box: Escape clears the query first and reaches the popup only when empty.
class VYR_API TVYRUIInsightSearchBox : public TVYRSearchEdit
{
  VYR_CLASS(TVYRUIInsightSearchBox, TVYRSearchEdit)
public:
  using TVYRSearchEdit::TVYRSearchEdit;

protected:
  void WndProc(TMessage& AMessage) override;
};

class VYR_API TVYRUIInsightSearchPopupWindow : public TVYRPopupWindow
{
  VYR_CLASS(TVYRUIInsightSearchPopupWindow, TVYRPopupWindow)
public:
  // Raises EInvalidCast for an owner that is no insight button.
  explicit TVYRUIInsightSearchPopupWindow(TComponent* AOwner);
  void AfterConstruction() override;
  ~TVYRUIInsightSearchPopupWindow() override;
  void BeforeDestruction() override;

  // The candidates, then the filter.
  virtual void Populate();
  // Posts a clone of the node's candidate to the button (nothing without a node).
  virtual void Select(TVYRTreeListNode* ANode);
  // The result list from the search box's text.
  void ApplyFilter();
  // The window's shape for its client size and the button's place.
  void UpdateRegion();

  TVYRUIInsightButton* Button() const { return FButton; }
  TVYRUIInsightCandidates* Candidates() const { return FCandidates; }
  TVYRUIInsightSearchBox* SearchBox() const { return FSearchBox; }
  TVYRTreeList* Results() const { return FResults; }
  const std::vector<TPoint>& Outline() const { return FOutline; }
  // Left, top, right, bottom.
  const TRect& ContentMargins() const { return FContentMargins; }

protected:
  void AdjustClientRect(TRect& ARect) override;
  void DoPopup() override;
  void Paint() override;
  void Resize() override;
  void WndProc(TMessage& AMessage) override;

private:
  void ResultsCustomDrawNode(TCanvas* ACanvas, const TRect& R, TVYRTreeListNode* ANode, bool& AHandled);

  TVYRUIInsightButton* FButton;
  TVYRUIInsightCandidates* FCandidates = nullptr;
  TVYRUIInsightSearchBox* FSearchBox = nullptr;
  TVYRTreeList* FResults = nullptr;
  TFont* FSmallFont = nullptr;
  TAlphaColor FBorderColor = 0xFF808080;
  std::vector<TPoint> FOutline;
  TRect FContentMargins;
  TObject* FMouseDownObject = nullptr;
};

// The blinking red overlay over a revealed control; it frees itself after closing.
class VYR_API TVYRUIInsightHighlightWindow : public TVYRPopupWindow
{
  VYR_CLASS(TVYRUIInsightHighlightWindow, TVYRPopupWindow)
public:
  using TVYRPopupWindow::TVYRPopupWindow;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Alpha 20 in phase 0 (Tag), 40 in phase 1.
  void UpdateAlpha();
  uint32_t ShownTime() const { return FShownTime; }

protected:
  void CreateParams(TCreateParams& AParams) override;
  void DoPopup() override;
  void DoPopupClosed() override;
  void WndProc(TMessage& AMessage) override;

private:
  void SetAlpha(uint8_t AValue);

  uint32_t FShownTime = 0;
};
