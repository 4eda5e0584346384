/*
 * Wraps a system edit control in a container that draws the frame and shows its own styled scroll
 * bars. The inner memo keeps the text, the caret and the real scroll state; the container holds no
 * copy, so properties go straight to the inner memo. State flows outward when the memo scrolls,
 * resizes or changes and UpdateScrollBars reads its system bars. It flows inward when a styled bar
 * is used and Scroll sends the memo a scroll message. The editor must exist before any forwarded
 * property is touched, so AfterConstruction makes it and BeforeDestruction unhooks and frees it.
 */
#include "VYR.UI.Controls.Memo.h"

#include "VYR.Graphics.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// TVYRCustomMemoContainerStyle

VYR_IMPLEMENT_CLASS(TVYRCustomMemoContainerStyle, TVYRScrollBoxStyle)

void TVYRCustomMemoContainerStyle::DrawBorder(TCanvas* ACanvas, const TRect& R, TVYRBorders ABorders)
{
  // The colours come from the container's edit style, so a style owned by anything else falls back
  // to the inherited border.
  auto* owner = dynamic_cast<TVYRCustomMemoContainer*>(GetPersistentOwner(this));
  if (!owner)
  {
    TVYRScrollBoxStyle::DrawBorder(ACanvas, R, ABorders);
    return;
  }
  TVYRStyleEdit* style = owner->EditStyle();
  // Two nested frames: for R of 0,0,100,50 the border colour goes on that rectangle and the
  // content colour on 1,1,99,49.
  vyDrawFrameEx(ACanvas, R, style->GetBorderColor(owner->Focused()), ABorders);
  // The content colour of an enabled memo, also while disabled: the line belongs to the frame.
  const TRect inner(R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1);
  vyDrawFrameEx(ACanvas, inner, style->GetContentColor(true), ABorders);
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomMemoContainer

VYR_IMPLEMENT_CLASS(TVYRCustomMemoContainer, TVYRCustomScrollingControl)

TVYRCustomMemoContainer::TVYRCustomMemoContainer(TComponent* AOwner) : TVYRCustomScrollingControl(AOwner)
{
  // Without this flag the form designer does not take the memo as a parent for dropped controls.
  TControlStyle style = ControlStyle();
  style.Exclude(csAcceptsControls);
  SetControlStyle(style);
  FStyle = New<TVYRStyleEdit>(static_cast<TPersistent*>(this));
  SetTabStop(true);
}

TVYRCustomMemoContainer::~TVYRCustomMemoContainer()
{
  FreeAndNil(FStyle);
}

TVYRScrollBoxStyle* TVYRCustomMemoContainer::CreateStyle()
{
  // This is the scroll box style that draws the border; the edit style in FStyle is a separate
  // object that supplies its colours.
  return New<TVYRCustomMemoContainerStyle>(static_cast<TPersistent*>(this));
}

void TVYRCustomMemoContainer::SetTargetDPI(int32_t AValue)
{
  TVYRCustomScrollingControl::SetTargetDPI(AValue);
  // FStyle is null until the constructor body has made it.
  if (FStyle)
    FStyle->SetTargetDPI(AValue);
}

void TVYRCustomMemoContainer::AlignScrollBars(const TRect& ARect)
{
  // The bars show whenever configured; UpdateScrollBars disables one with nothing to scroll.
  if (!HorzScrollBar() || !VertScrollBar())
    return;
  // The editor test must come first, because TVYRMemo answers GetScrollBars from the inner memo
  // itself.
  const TScrollStyle bars = FEditor ? GetScrollBars() : TScrollStyle::ssNone;
  HorzScrollBar()->SetVisible(bars == TScrollStyle::ssHorizontal || bars == TScrollStyle::ssBoth);
  VertScrollBar()->SetVisible(bars == TScrollStyle::ssVertical || bars == TScrollStyle::ssBoth);
  // Runs after both SetVisible calls, since a bar that is not visible gets disabled there.
  UpdateScrollBars();
  TVYRCustomScrollingControl::AlignScrollBars(ARect);
}

void TVYRCustomMemoContainer::UpdateScrollBars()
{
  if (FUpdating || !HorzScrollBar() || !VertScrollBar())
    return;
  struct TBarInfo
  {
    TVYRInnerScrollBar* Bar;
    LONG Object;
    int Kind;
  };
  // Each styled bar is paired with the two identifiers Windows uses for the same system bar: one
  // for its state, one for its range.
  const TBarInfo bars[] = {{HorzScrollBar(), OBJID_HSCROLL, SB_HORZ}, {VertScrollBar(), OBJID_VSCROLL, SB_VERT}};
  for (const TBarInfo& info : bars)
  {
    if (!FEditor || !FEditor->HandleAllocated() || !info.Bar->Visible())
    {
      info.Bar->SetEnabled(false);
      continue;
    }
    SCROLLBARINFO bar{};
    bar.cbSize = sizeof(bar);
    const bool hasBar = GetScrollBarInfo(FEditor->Handle(), info.Object, &bar) != FALSE;
    SCROLLINFO scroll{};
    scroll.cbSize = sizeof(scroll);
    scroll.fMask = SIF_ALL;
    // An edit that never set its scroll state has none to read: nothing to scroll.
    if (!GetScrollInfo(FEditor->Handle(), info.Kind, &scroll))
    {
      info.Bar->SetEnabled(false);
      continue;
    }
    info.Bar->SetScrollParams(scroll, true);
    // The range includes nMax, so nMax 9 with a page of 10 fits completely and disables the bar,
    // while nMax 99 with a page of 20 enables it. A system bar marked unavailable also disables
    // it; if its state could not be read, the range alone decides.
    info.Bar->SetEnabled(static_cast<int32_t>(scroll.nPage) <= scroll.nMax &&
                         !(hasBar && (bar.rgstate[0] & STATE_SYSTEM_UNAVAILABLE)));
  }
}

void TVYRCustomMemoContainer::Scroll(TObject* Sender, TScrollCode AScrollCode, int32_t& AScrollPos)
{
  if (!FEditor || !FEditor->HandleAllocated())
    return;
  const bool vertical = Sender == VertScrollBar();
  const HWND editor = FEditor->Handle();
  {
    // The memo's own scroll reports must not move the styled bar while it is being dragged.
    FUpdating = true;
    // The flag must drop at the end of this block, or the UpdateScrollBars call below would return
    // at once.
    TLeaveGuard done([this] { FUpdating = false; });
    SetScrollPos(editor, vertical ? SB_VERT : SB_HORZ, AScrollPos, FALSE);
    // Vertical line steps carry only the code; every other request also carries the position in
    // the high word.
    const WPARAM request = vertical && (AScrollCode == scLineUp || AScrollCode == scLineDown)
                               ? static_cast<WPARAM>(AScrollCode)
                               : MAKEWPARAM(AScrollCode, AScrollPos);
    SendMessageW(editor, vertical ? WM_VSCROLL : WM_HSCROLL, request, 0);
    // Reports where the memo really ended up, which can differ from the requested position. While
    // tracking, the caller's value stays as it is.
    if (AScrollCode != scTrack)
      AScrollPos = GetScrollPos(editor, vertical ? SB_VERT : SB_HORZ);
  }
  if (AScrollCode == scTrack)
    Update();
  else
    UpdateScrollBars();
}

void TVYRCustomMemoContainer::EditorUpdateParamsCore()
{
  TVYRCustomScrollingControl::EditorUpdateParamsCore();
  FEditor->SetAlign(alClient);
  FStyle->ApplyColors(FEditor, Enabled());
}

void TVYRCustomMemoContainer::EditorUpdateBounds()
{
  // A memo takes the whole content area: its natural height is the room it is given.
  if (FEditor)
  {
    const TRect r = CalculateEditorPosition();
    FEditor->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  }
  // Follows the new bounds because the visible page depends on the memo's size.
  UpdateScrollBars();
}

void TVYRCustomMemoContainer::EditorWndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_NCCALCSIZE:
  case WM_NCPAINT:
    // No frame and no system bars: their scroll state stays readable all the same.
    AMessage.Result = 0;
    return;
  case WM_NCHITTEST:
    // At design time the mouse falls through to the container, so the designer selects that and
    // not the inner memo.
    AMessage.Result = ComponentState().Contains(csDesigning) ? HTTRANSPARENT : HTCLIENT;
    return;
  default:
    break;
  }
  TVYRCustomScrollingControl::EditorWndProc(AMessage);
  // Handled after the inherited call, when the memo has already moved or scrolled and its scroll
  // state is current.
  switch (AMessage.Msg)
  {
  case WM_WINDOWPOSCHANGED:
  case WM_HSCROLL:
  case WM_VSCROLL:
    if (!IsDestroying())
    {
      UpdateScrollBars();
      UpdateBorders(false);
    }
    break;
  default:
    break;
  }
}

void TVYRCustomMemoContainer::FocusChanged()
{
  TVYRCustomScrollingControl::FocusChanged();
  // The frame shows the focus.
  UpdateBorders(false);
}

void TVYRCustomMemoContainer::WndProc(TMessage& AMessage)
{
  TVYRCustomScrollingControl::WndProc(AMessage);
  // An edit control notifies its parent of scrolling through WM_COMMAND, with its handle in LParam
  // and the notification code in the high word of WParam. The handle test ignores other children.
  if (AMessage.Msg == WM_COMMAND && FEditor && FEditor->HandleAllocated() &&
      reinterpret_cast<HWND>(AMessage.LParam) == FEditor->Handle() &&
      (HIWORD(AMessage.WParam) == EN_HSCROLL || HIWORD(AMessage.WParam) == EN_VSCROLL))
    UpdateScrollBars();
}

// ---------------------------------------------------------------------------------------------
// TVYRInnerMemo

VYR_IMPLEMENT_CLASS_F(TVYRInnerMemo, TMemo, &ComponentFactory<TVYRInnerMemo>)

TVYRInnerMemo::TVYRInnerMemo(TComponent* AOwner) : TMemo(AOwner)
{
  SetParentDoubleBuffered(false);
  SetDoubleBuffered(false);
  SetBorderStyle(bsNone);
}

TWinControl* TVYRInnerMemo::GetInnerContainer()
{
  // CreateEditor passes the container as owner, which is what makes this cast and the one in
  // Change succeed.
  return dynamic_cast<TWinControl*>(Owner());
}

void TVYRInnerMemo::Change()
{
  TMemo::Change();
  if (auto* container = dynamic_cast<TVYRCustomMemoContainer*>(Owner()))
  {
    container->Changed();
    // An edit can add or remove lines, so the scroll range may have changed along with the text.
    container->UpdateScrollBars();
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRMemo

VYR_IMPLEMENT_CLASS_F(TVYRMemo, TVYRCustomMemoContainer, &ComponentFactory<TVYRMemo>)

VYR_PUBLISHED_BEGIN(TVYRMemo)
  VYR_PROPERTY(Borders).Default(bsSingle),
  VYR_PROPERTY(Lines),
  VYR_PROPERTY(HideSelection).Default(true),
  VYR_PROPERTY(MaxLength).Default(0),
  VYR_PROPERTY(ReadOnly).Default(false),
  VYR_PROPERTY(ScrollBars).Default(TScrollStyle::ssNone),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
  VYR_PROPERTY(StyleScrollBox),
  VYR_PROPERTY_FIELD(OnChange, OnChange),
VYR_PUBLISHED_END

void TVYRMemo::AfterConstruction()
{
  TVYRCustomMemoContainer::AfterConstruction();
  FEditor = CreateEditor();
  SetScrollBars(TScrollStyle::ssNone);
  EditorHook(true);
}

void TVYRMemo::BeforeDestruction()
{
  // The inner memo goes first, unhooked, so nothing reaches it through FEditor afterwards.
  if (FEditor)
  {
    EditorHook(false);
    FreeAndNil(FEditor);
  }
  TVYRCustomMemoContainer::BeforeDestruction();
}

TVYRInnerMemo* TVYRMemo::CreateEditor()
{
  return New<TVYRInnerMemo>(this);
}

void TVYRMemo::SetScrollBars(TScrollStyle AValue)
{
  if (ScrollBars() == AValue)
    return;
  // The inner memo stores the setting, so it must be set before Realign: AlignScrollBars reads it
  // back through GetScrollBars.
  InnerMemo()->SetScrollBars(AValue);
  FullRefresh();
  // The bars show or hide with the placement.
  Realign();
  AdjustSize();
}

void TVYRMemo::SetText(const String& AValue)
{
  // If 50000 characters are refused, the first 20000 are tried. An exception from that second
  // attempt reaches the caller.
  try
  {
    Lines()->SetText(AValue);
  }
  catch (const Exception&)
  {
    // The edit refused the whole text: it keeps as much as it surely holds.
    Lines()->SetText(AValue.substr(0, 20000));
  }
}

String TVYRMemo::SelLine()
{
  const int32_t row = CaretPos().Y;
  // With three lines, rows 0 to 2 return text; a caret on row 3, below the last counted line,
  // gives an empty string.
  if (row >= 0 && row < Lines()->Count())
    return Lines()->Strings(row);
  return String();
}
