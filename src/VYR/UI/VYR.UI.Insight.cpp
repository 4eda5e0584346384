/*
 * Implements a button that searches the user interface and points at what was found. Its popup
 * collects candidates once when it is made, filters them on each change of the search text and, on
 * a click or Return, hands a clone of the chosen one to the button through a posted message. The
 * button then makes the objects on the candidate's path visible from the outside in and opens a
 * blinking highlight window over the last one reached. Posted clones belong to the button until
 * they are received; the highlight window frees itself after it closes.
 */
#include "VYR.UI.Insight.h"

#include "VYR.Graphics.Ex.Gdip.h"
#include "VYR.Threading.h"
#include "VYR.UI.Menus.h"
#include "VYR.UI.Resources.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Strings.h"
#include "Vcl.Forms.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRUIInsightButton, TVYRCustomDropDown)

VYR_PUBLISHED_BEGIN(TVYRUIInsightButton)
  VYR_PROPERTY(ShortCut).Default(0),
  VYR_PROPERTY(StyleSearchEdit),
  VYR_PROPERTY(StyleSearchEditButton),
  VYR_PROPERTY(StyleSearchResults),
  VYR_PROPERTY(StyleSearchResultsScrollBox),
  VYR_PROPERTY_FIELD(OnSearchQuery, OnSearchQuery),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRUIInsightSearchBox, TVYRSearchEdit)
VYR_IMPLEMENT_CLASS(TVYRUIInsightSearchPopupWindow, TVYRPopupWindow)
VYR_IMPLEMENT_CLASS(TVYRUIInsightHighlightWindow, TVYRPopupWindow)

namespace
{
constexpr UINT HighlightTimer = 42;

// Checked before the window is made: a popup of another owner must leave nothing behind.
TComponent* InsightButtonOwner(TComponent* AOwner)
{
  // A null owner fails the cast too and throws. The constructor runs this check before it stores
  // the owner with an unchecked static_cast.
  if (!dynamic_cast<TVYRUIInsightButton*>(AOwner))
    throw EInvalidCast(L"Invalid class typecast");
  return AOwner;
}

TRect ScreenRectOf(TControl* AControl)
{
  const TRect client = AControl->ClientRect();
  const TPoint topLeft = AControl->ClientToScreen(TPoint(client.Left, client.Top));
  return TRect(topLeft.X, topLeft.Y, topLeft.X + client.Width(), topLeft.Y + client.Height());
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRUIInsightButton

TVYRUIInsightButton::TVYRUIInsightButton(TComponent* AOwner) : TVYRCustomDropDown(AOwner)
{
  FStyleSearchEdit = New<TVYRStyleEdit>(this);
  FStyleSearchEditButton = New<TVYRSearchEditStyleButton>(this);
  FStyleSearchResults = New<TVYRStyleTreeList>(this);
  FStyleSearchResultsScrollBox = New<TVYRStyleScrollBox>(this);
  // Only a button newly placed in the designer gets this caption; while the owner is loading or
  // reading, the caption is left alone.
  if (AOwner && AOwner->ComponentState().Contains(csDesigning) && !AOwner->ComponentState().Contains(csLoading) &&
      !AOwner->ComponentState().Contains(csReading))
    SetCaption(L"\U0001F4A1");
}

TVYRUIInsightButton::~TVYRUIInsightButton()
{
  FreeAndNil(FStyleSearchResultsScrollBox);
  FreeAndNil(FStyleSearchResults);
  FreeAndNil(FStyleSearchEditButton);
  FreeAndNil(FStyleSearchEdit);
}

void TVYRUIInsightButton::AfterConstruction()
{
  TVYRCustomDropDown::AfterConstruction();
  if (FDropDownButton)
    FDropDownButton->HasArrow = false;
}

void TVYRUIInsightButton::BeforeDestruction()
{
  // Results posted but not yet received die with the button.
  for (TVYRUIInsightCandidate* candidate : FPending)
    candidate->Free();
  FPending.clear();
  TVYRMainThread::Unsubscribe(this);
  if (FActionList)
    FreeAndNil(FActionList);
  TVYRCustomDropDown::BeforeDestruction();
}

void TVYRUIInsightButton::PopulateCandidates(TVYRUIInsightCandidates* ACandidates)
{
  TFreeGuard<TVYRUIInsightSearchQueueBuilder> builder(New<TVYRUIInsightSearchQueueBuilder>(ACandidates));
  // A handler replaces the default walk altogether, so the form's controls are searched only if
  // the handler adds them.
  if (OnSearchQuery)
    OnSearchQuery(this, builder.Get());
  else if (TCustomForm* form = GetParentForm(this, true))
    builder->AddChildren(form);
}

void TVYRUIInsightButton::SelectCandidate(TVYRUIInsightCandidate* ACandidate)
{
  // Takes ownership: the candidate is freed on every way out, including the exceptions below.
  TFreeGuard<TVYRUIInsightCandidate> candidate(ACandidate);
  TObject* target = nullptr;
  // Runs from the outermost object inward, so a container is shown before what lies in it. For a
  // path A, B, C where B's adapter returns false, B becomes the target and C is never touched.
  for (TObject* object : ACandidate->Path())
  {
    TVYRUIInsightAdapterClass adapter;
    if (!TVYRUIInsight::GetAdapter(object, adapter))
      throw EInvalidOperation(Format(L"Adapter was not found for \"%s\"", {object->ClassName()}));
    target = object;
    if (!adapter.MakeVisible(object))
      break;
  }
  // An empty path leaves nothing to show.
  if (!target)
    return;
  TVYRUIInsightAdapterClass adapter;
  if (!TVYRUIInsight::GetAdapter(target, adapter))
    return;
  // Asked only after the whole path has been revealed, since revealing can move the target or make
  // its window visible.
  TRect bounds;
  if (!adapter.GetBoundsOnScreen(target, bounds))
    throw EInvalidOperation(Format(L"Cannot find the \"%s\" object on screen", {target->ClassName()}));
  // No pointer is kept: the window frees itself once its popup has closed.
  New<TVYRUIInsightHighlightWindow>(this)->Popup(bounds);
}

void TVYRUIInsightButton::PostCandidate(TVYRUIInsightCandidate* AClone)
{
  // Recorded before it is posted, because WndProc accepts only pointers found in this list.
  // Posting instead of calling lets the popup finish closing first. If the post fails, the clone
  // stays here and is freed with the button.
  FPending.push_back(AClone);
  PostMessageW(Handle(), WM_USER, 0, reinterpret_cast<LPARAM>(AClone));
}

void TVYRUIInsightButton::SetShortCut(TShortCut AValue)
{
  if (AValue == FShortCut)
    return;
  FShortCut = AValue;
  // The old list goes first, and its action with it, so at most one shortcut is active; the value
  // 0 leaves none.
  if (FActionList)
    FreeAndNil(FActionList);
  if (AValue == 0)
    return;
  FActionList = New<TActionList>(this);
  auto* action = New<TAction>(FActionList);
  action->SetActionList(FActionList);
  action->SetShortCut(AValue);
  action->SetOnExecute([this](TObject*) {
    // SetFocus raises an exception for a control that cannot take the focus, so the shortcut does
    // nothing while the button is hidden or disabled.
    if (!CanFocus())
      return;
    SetFocus();
    SetDroppedDown(true);
  });
}

void TVYRUIInsightButton::DoGetHint(const TPoint& P, String& AHint)
{
  TVYRCustomDropDown::DoGetHint(P, AHint);
  AHint = vyMenuAppendShortCut(AHint, FShortCut);
}

void TVYRUIInsightButton::SetTargetDPI(int32_t AValue)
{
  TVYRCustomDropDown::SetTargetDPI(AValue);
  // The styles are no child controls, so the new DPI has to be handed on to them here.
  for (TVYRStyle* style : std::initializer_list<TVYRStyle*>{
           FStyleSearchEdit, FStyleSearchEditButton, FStyleSearchResults, FStyleSearchResultsScrollBox})
    if (style)
      style->SetTargetDPI(AValue);
}

TVYRPopupWindow* TVYRUIInsightButton::CreateDropDownWindow()
{
  return New<TVYRUIInsightSearchPopupWindow>(this);
}

void TVYRUIInsightButton::ShowDropDownWindow()
{
  const int32_t width = Parent() ? Parent()->Width() : Width();
  // The button's place in its parent picks the alignment. With a parent 800 wide the quarter is
  // 200: a Left above 600 gives taRightJustify, below 200 taLeftJustify, and anything between
  // taCenter.
  const int32_t quarter = width / 4;
  TAlignment alignment = taCenter;
  if (Left() > width - quarter)
    alignment = taRightJustify;
  else if (Left() < quarter)
    alignment = taLeftJustify;
  const int32_t dpi = CurrentPPI();
  TRect anchor = ScreenRectOf(this);
  // Widens the anchor so that the popup keeps a small distance from the button. Where dpiApply
  // returns 8 and 2 unchanged, (100, 50, 130, 70) becomes (96, 48, 134, 72).
  const int32_t dx = dpiApply(8, dpi) / 2;
  const int32_t dy = dpiApply(2, dpi);
  anchor = TRect(anchor.Left - dx, anchor.Top - dy, anchor.Right + dx, anchor.Bottom + dy);
  DropDownWindow()->PopupUnderControl(anchor, alignment);
}

void TVYRUIInsightButton::WndProc(TMessage& AMessage)
{
  if (AMessage.Msg == WM_USER)
  {
    // Any process can post this message: only a clone this button posted is a candidate.
    auto* candidate = reinterpret_cast<TVYRUIInsightCandidate*>(AMessage.LParam);
    // Compares pointer values only; the message's value is not dereferenced before it has been
    // found in the list.
    const auto it = std::find(FPending.begin(), FPending.end(), candidate);
    if (it == FPending.end())
      return;
    // Must come before SelectCandidate, which frees the candidate even when it throws. Left in the
    // list, it would be freed again in BeforeDestruction.
    FPending.erase(it);
    SelectCandidate(candidate);
    return;
  }
  TVYRCustomDropDown::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TVYRUIInsightSearchBox

void TVYRUIInsightSearchBox::WndProc(TMessage& AMessage)
{
  if (AMessage.Msg == CM_WANTSPECIALKEY && AMessage.WParam == VK_ESCAPE)
  {
    // With text in it the box claims Escape for itself; when empty it answers 0 and leaves the key
    // to others.
    AMessage.Result = Text().empty() ? 0 : 1;
    return;
  }
  TVYRSearchEdit::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TVYRUIInsightSearchPopupWindow

TVYRUIInsightSearchPopupWindow::TVYRUIInsightSearchPopupWindow(TComponent* AOwner)
    : TVYRPopupWindow(InsightButtonOwner(AOwner)), FButton(static_cast<TVYRUIInsightButton*>(AOwner))
{
}

void TVYRUIInsightSearchPopupWindow::AfterConstruction()
{
  TVYRPopupWindow::AfterConstruction();
  Constraints()->SetMinWidth(600);
  FCandidates = New<TVYRUIInsightCandidates>();
  // Room reserved ahead to avoid repeated growth; it is no upper limit.
  FCandidates->SetCapacity(10240);
  FSmallFont = New<TFont>();

  FSearchBox = New<TVYRUIInsightSearchBox>(this);
  FSearchBox->SetAlign(alTop);
  FSearchBox->SetAlignWithMargins(true);
  FSearchBox->SetStyle(FButton->StyleSearchEdit());
  FSearchBox->SetStyleButton(FButton->StyleSearchEditButton());
  FSearchBox->SetParent(this);

  FResults = New<TVYRTreeList>(this);
  FResults->SetAlign(alClient);
  FResults->SetAlignWithMargins(true);
  FResults->SetParent(this);
  {
    FResults->BeginUpdate();
    TLeaveGuard update([this] { FResults->EndUpdate(); });
    FResults->OptionsView()->Columns()->SetVisible(false);
    FResults->OptionsView()->Nodes()->SetGridLines(TVYRTreeListGridLines());
    FResults->OptionsBehavior()->SetHotTrack(true);
    FResults->SetStyle(FButton->StyleSearchResults());
    FResults->SetStyleScrollBox(FButton->StyleSearchResultsScrollBox());
  }
  FResults->SetOnCustomDrawNode([this](TObject*, TCanvas* ACanvas, const TRect& R, TVYRTreeListNode* ANode, bool& AHandled) {
    ResultsCustomDrawNode(ACanvas, R, ANode, AHandled);
  });
  FResults->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int32_t X, int32_t Y) {
    // Remembers what was pressed, so that a release counts as a click only on the same object.
    FMouseDownObject = FResults->ObjectAtPos(X, Y);
  };
  FResults->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int32_t X, int32_t Y) {
    TObject* pressed = FMouseDownObject;
    // Cleared before the test, so a press that ends elsewhere cannot pair with a later release.
    FMouseDownObject = nullptr;
    if (!pressed || FResults->ObjectAtPos(X, Y) != pressed)
      return;
    // For an object that is no node the cast gives null and Select does nothing, but the popup
    // still closes.
    Select(dynamic_cast<TVYRTreeListNode*>(pressed));
    ClosePopup();
  };
  FResults->OnKeyUp = [this](TObject*, uint16_t& AKey, TShiftState) {
    if (AKey != VK_RETURN)
      return;
    // Without a focused node nothing is selected, and the popup closes all the same.
    Select(FResults->FocusedNode());
    ClosePopup();
  };

  FSearchBox->SetFocusControl(FResults);
  // The last query is set before OnChange is attached, so it does not start a filter run of its
  // own. Populate, which needs the candidates, the search box and the results, comes last and
  // filters once.
  FSearchBox->SetText(FButton->LastQuery());
  FSearchBox->OnChange = [this](TObject*) { ApplyFilter(); };
  SetActiveControl(FSearchBox);
  Populate();
}

void TVYRUIInsightSearchPopupWindow::BeforeDestruction()
{
  TVYRMainThread::Unsubscribe(this);
  TVYRPopupWindow::BeforeDestruction();
}

TVYRUIInsightSearchPopupWindow::~TVYRUIInsightSearchPopupWindow()
{
  FreeAndNil(FCandidates);
  FreeAndNil(FSmallFont);
}

void TVYRUIInsightSearchPopupWindow::Populate()
{
  // The walk runs here and not while typing: ApplyFilter works on this fixed list, so controls
  // that change later are not picked up.
  FButton->PopulateCandidates(FCandidates);
  ApplyFilter();
}

void TVYRUIInsightSearchPopupWindow::ApplyFilter()
{
  FResults->BeginUpdate();
  TLeaveGuard update([this] { FResults->EndUpdate(); });
  FResults->Clear();
  const String query = FSearchBox->Text();
  TVYRSearchString search(query, true);
  // Stored before the early return, so emptying the box also empties the query that the next popup
  // starts with.
  FButton->SetLastQuery(query);
  // An empty query lists nothing rather than every candidate.
  if (search.Empty() && query.empty())
    return;
  for (int32_t i = 0; i < FCandidates->Count(); ++i)
  {
    TVYRUIInsightCandidate* candidate = FCandidates->Items(i);
    // Only the candidate's own text is matched; its location is shown but not searched.
    if (!search.Compare(candidate->Text()))
      continue;
    // The order of the values matters: ResultsCustomDrawNode draws value 0 as the main text and
    // value 1 as the location.
    TVYRTreeListNode* node = FResults->RootNode()->AddChild({candidate->Text(), candidate->Location()});
    // A plain pointer into FCandidates, which Select casts back, so the list must not drop
    // candidates while nodes refer to them.
    node->SetData(candidate);
  }
}

void TVYRUIInsightSearchPopupWindow::Select(TVYRTreeListNode* ANode)
{
  if (!ANode || !ANode->Data())
    return;
  // The popup and its candidates are freed as soon as it closes: the button gets a copy.
  FButton->PostCandidate(static_cast<TVYRUIInsightCandidate*>(ANode->Data())->Clone());
}

void TVYRUIInsightSearchPopupWindow::DoPopup()
{
  TVYRResource* resource = nullptr;
  // When a resource is not found, the colour set before stays in use.
  if (TVYRRootResourceCollection::GetResource(L"Common.Colors.Background1", TVYRResourceColor::StaticClass(), nullptr, resource))
    {
    TAlphaColor background = static_cast<TVYRResourceColor*>(resource)->GetValue();
    SetColor(TAlphaColorHelper(background).ToColor());
  }
  if (TVYRRootResourceCollection::GetResource(L"Common.Colors.Border3", TVYRResourceColor::StaticClass(), nullptr, resource))
    FBorderColor = static_cast<TVYRResourceColor*>(resource)->GetValue();
  FSmallFont->Assign(Font());
  FSmallFont->SetSize(Font()->Size() - 1);
  // A font's height can be negative, hence the absolute values. The sum is in scaled pixels, while
  // the node height is set in unscaled units: heights of -12 and -11 give 23 and, where dpiRevert
  // changes nothing, a row of 29.
  const int32_t heights = std::abs(Font()->Height()) + std::abs(FSmallFont->Height());
  FResults->OptionsView()->Nodes()->SetHeight(dpiRevert(heights, CurrentPPI()) + 6);
  TVYRPopupWindow::DoPopup();
}

void TVYRUIInsightSearchPopupWindow::Resize()
{
  TVYRPopupWindow::Resize();
  // The outline is built from the client size, so each resize needs a new one.
  UpdateRegion();
}

void TVYRUIInsightSearchPopupWindow::WndProc(TMessage& AMessage)
{
  TVYRPopupWindow::WndProc(AMessage);
  // The popup takes its size before its place: the arrow follows it to where it stands.
  if (AMessage.Msg == WM_MOVE)
    UpdateRegion();
}

void TVYRUIInsightSearchPopupWindow::AdjustClientRect(TRect& ARect)
{
  TVYRPopupWindow::AdjustClientRect(ARect);
  // Keeps the aligned search box and results off the border and the arrow, using the margins that
  // UpdateRegion worked out.
  ARect.Left += FContentMargins.Left;
  ARect.Top += FContentMargins.Top;
  ARect.Right -= FContentMargins.Right;
  ARect.Bottom -= FContentMargins.Bottom;
}

// Shapes the window as a box with an arrow pointing at the button, and stores the outline for
// Paint and the margins for AdjustClientRect. It depends on the popup's size and position, so both
// Resize and WM_MOVE lead here.
void TVYRUIInsightSearchPopupWindow::UpdateRegion()
{
  const int32_t dpi = CurrentPPI();
  // Serves as the arrow's height and as half the width of its base.
  const int32_t a = dpiApply(8, dpi);
  RECT client;
  ::GetClientRect(Handle(), &client);
  const int32_t l = client.left, t = client.top, r = client.right, b = client.bottom;
  const TRect button = FButton->ClientRect();
  // The centre of the button, taken to the screen and then into the popup's own coordinates.
  TPoint c = static_cast<TControl*>(FButton)->ClientToScreen(TPoint((button.Left + button.Right) / 2, (button.Top + button.Bottom) / 2));
  c = TControl::ScreenToClient(c);
  const int32_t margin = dpiApply(5, dpi);
  TRect margins(margin, margin, margin, margin);
  // An arrow whose base would stick out at a side is dropped for a plain rectangle. With a client
  // 600 wide and an arrow size of 8, a centre at 595 gets none, one at 592 still does.
  if (c.X < l + a || c.X > r - a)
    FOutline = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
  else if (c.Y < t)
  {
    // The button lies above, so the arrow takes the top strip. With size 8 and a centre at 300,
    // the tip is (300, 0) and the base runs from (292, 8) to (308, 8). The top margin grows by the
    // same 8.
    FOutline = {{l, t + a}, {c.X - a, t + a}, {c.X, t}, {c.X + a, t + a}, {r, t + a}, {r, b}, {l, b}, {l, t + a}};
    margins.Top += a;
  }
  else
  {
    // In the remaining case the arrow takes the bottom strip and the bottom margin grows instead.
    FOutline = {{l, t}, {r, t}, {r, b - a}, {c.X + a, b - a}, {c.X, b}, {c.X - a, b - a}, {l, b - a}, {l, t}};
    margins.Bottom += a;
  }
  std::vector<POINT> points(FOutline.size());
  for (size_t i = 0; i < FOutline.size(); ++i)
    points[i] = POINT{FOutline[i].X, FOutline[i].Y};
  // After a successful SetWindowRgn the system owns the region, so it may be deleted here only
  // when the call fails.
  if (HRGN region = CreatePolygonRgn(points.data(), static_cast<int>(points.size()), WINDING))
    if (!SetWindowRgn(Handle(), region, TRUE))
      DeleteObject(region);
  // The controls are laid out again only when the margins differ, so simply moving the popup does
  // not realign them.
  if (margins != FContentMargins)
  {
    FContentMargins = margins;
    Realign();
  }
}

void TVYRUIInsightSearchPopupWindow::Paint()
{
  ExPainter->BeginPaint(Canvas());
  TLeaveGuard endPaint([] { ExPainter->EndPaint(); });
  ExPainter->SetPixelOffsetMode(ipomHalf);
  ExPainter->SetGeometrySmoothing(TVYRBoolean::True);
  const TRect client = ClientRect();
  ExPainter->FillRectangle(static_cast<float>(client.Left), static_cast<float>(client.Top),
      static_cast<float>(client.Right), static_cast<float>(client.Bottom), TAlphaColorHelper::FromColor(Color()));
  // The same points as the window region, so the border follows the arrow; the last point repeats
  // the first, which closes the line. The outline is empty until UpdateRegion has run.
  if (!FOutline.empty())
    ExPainter->Line(FOutline.data(), static_cast<int32_t>(FOutline.size()), FBorderColor, 2);
}

void TVYRUIInsightSearchPopupWindow::ResultsCustomDrawNode(TCanvas* ACanvas, const TRect& R, TVYRTreeListNode* ANode,
    bool& AHandled)
{
  const int32_t inset = dpiApply(2, CurrentPPI());
  TRect rect(R.Left + inset, R.Top + inset, R.Right - inset, R.Bottom - inset);
  TVYRStyleTreeList* style = FResults->Style();
  const bool selected = FResults->FocusedNode() == ANode;
  // The row's background stays: the texts are drawn without a box of their own.
  ACanvas->Brush()->SetStyle(bsClear);
  ACanvas->Font()->Assign(Font());
  // The main text asks for the same row colour in each row, while the location's colour depends on
  // whether the node is focused.
  ACanvas->Font()->SetColor(style->GetRowColorText(true));
  vyTextDraw(ACanvas, ANode->Values(0), rect, taLeftJustify, taAlignTop, true);
  ACanvas->Font()->Assign(FSmallFont);
  ACanvas->Font()->SetColor(style->GetRowColorText(selected));
  // Both texts share one rectangle, one at its top and one at its bottom. They stay apart because
  // DoPopup makes the row as high as both fonts together.
  vyTextDraw(ACanvas, ANode->Values(1), rect, taLeftJustify, taAlignBottom, true);
  AHandled = true;
}

// ---------------------------------------------------------------------------------------------
// TVYRUIInsightHighlightWindow

void TVYRUIInsightHighlightWindow::AfterConstruction()
{
  TVYRPopupWindow::AfterConstruction();
  SetColor(clRed);
}

void TVYRUIInsightHighlightWindow::BeforeDestruction()
{
  TVYRMainThread::Unsubscribe(this);
  TVYRPopupWindow::BeforeDestruction();
}

void TVYRUIInsightHighlightWindow::CreateParams(TCreateParams& AParams)
{
  TVYRPopupWindow::CreateParams(AParams);
  // SetAlpha works only on a layered window, and the topmost style keeps the highlight above
  // ordinary windows. The flags are changed after the inherited call so that it cannot overwrite
  // them.
  AParams.ExStyle |= WS_EX_TOPMOST | WS_EX_LAYERED;
  AParams.WindowClass.style &= ~CS_DROPSHADOW;
}

void TVYRUIInsightHighlightWindow::SetAlpha(uint8_t AValue)
{
  SetLayeredWindowAttributes(Handle(), 0, AValue, LWA_ALPHA);
}

void TVYRUIInsightHighlightWindow::UpdateAlpha()
{
  // Tag is the blink phase: 0 gives 1 * 40 / 2 = 20 and 1 gives 2 * 40 / 2 = 40, so the window
  // stays translucent in both.
  SetAlpha(static_cast<uint8_t>(MulDiv(static_cast<int>(Tag()) + 1, 40, 2)));
}

void TVYRUIInsightHighlightWindow::DoPopup()
{
  FShownTime = vyDropDownClock();
  // A layered window stays invisible until its attributes are set, so this comes before the popup
  // is shown.
  SetAlpha(40);
  // Blinks at the rate of the system's text caret.
  SetTimer(Handle(), HighlightTimer, GetCaretBlinkTime(), nullptr);
  TVYRPopupWindow::DoPopup();
  TVYRMainThread::RunPostponed([this] { UpdateAlpha(); }, this);
}

void TVYRUIInsightHighlightWindow::DoPopupClosed()
{
  TVYRPopupWindow::DoPopupClosed();
  // Freeing waits until later, because the close can come from this window's own WndProc, which is
  // still running on the object.
  TVYRMainThread::RunPostponed([this] { Free(); }, this);
}

void TVYRUIInsightHighlightWindow::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_TIMER:
    if (AMessage.WParam == HighlightTimer)
    {
      // Flips the phase between 0 and 1, and UpdateAlpha turns it into the new opacity.
      SetTag(Tag() == 0 ? 1 : 0);
      UpdateAlpha();
      return;
    }
    break;
  case WM_MOUSEMOVE:
    // Moving the mouse over the highlight dismisses it, but not before the clock has advanced by
    // 1000, so a move right after it appears does not close it at once.
    if (vyDropDownClock() - FShownTime >= 1000 && IsMouseInControl())
    {
      ClosePopup();
      return;
    }
    break;
  case WM_DESTROY:
    // The timer is stopped while the handle is still valid; the message then goes on to the
    // inherited handler.
    KillTimer(Handle(), HighlightTimer);
    break;
  default:
    break;
  }
  TVYRPopupWindow::WndProc(AMessage);
}
