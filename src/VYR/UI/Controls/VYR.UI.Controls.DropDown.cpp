/*
 * Opens a popup under an edit or a button and controls how long that popup lives. SetDroppedDown
 * makes it, hooks its messages and shows it; when it closes by itself, DropDownWindowClosed notes
 * the time and queues FreeDropDownWindow. FDropDownWindow alone decides whether the control counts
 * as dropped down, and a message counter shared with the hooked window procedures decides whether
 * the popup is freed at once or after its current message. The push button variant reuses all this
 * but gives its whole area to the button, and TVYRDropDown lends its control to the popup and
 * takes it back before the popup goes. The clock routine is one for all drop-downs.
 */
#include "VYR.UI.Controls.DropDown.h"

#include "VYR.Graphics.h"
#include "VYR.Threading.h"
#include "VYR.Utils.DPIAware.h"
#include "Vcl.Forms.h"

VYR_IMPLEMENT_CLASS(TVYRCustomDropDownEditButtonSubClass, TVYRButtonSubClass)
VYR_IMPLEMENT_CLASS(TVYRCustomDropDownEdit, TVYRCustomTextEdit)

VYR_PUBLISHED_BEGIN(TVYRCustomDropDownEdit)
  VYR_PROPERTY(DoubleBuffered).Default(true),
  VYR_PROPERTY_RW(FocusOnClick, FocusOnClick, &TVYRCustomEdit::SetFocusOnClickProp).Default(true),
  VYR_PROPERTY_FIELD(OnDropDown, OnDropDown),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRDropDownButtonSubClass, TVYRButtonSubClass)
VYR_IMPLEMENT_CLASS(TVYRCustomDropDown, TVYRCustomDropDownEdit)

VYR_PUBLISHED_BEGIN(TVYRCustomDropDown)
  VYR_PROPERTY(Caption).Stored<&TVYRCustomDropDown::IsCaptionStored>(),
  VYR_PROPERTY(Cursor).Default(crHandPoint),
  VYR_PROPERTY(Glyph).Stored<&TVYRCustomDropDown::IsGlyphStored>(),
  VYR_PROPERTY(ImageIndex).Default(-1),
  VYR_PROPERTY(Images),
  VYR_PROPERTY(ResourceCollection),
  VYR_PROPERTY(Style),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRDropDown, TVYRCustomDropDown, &ComponentFactory<TVYRDropDown>)

VYR_PUBLISHED_BEGIN(TVYRDropDown)
  VYR_PROPERTY(Control),
  VYR_PROPERTY(DropDownAlignment).Default(taLeftJustify),
VYR_PUBLISHED_END

VYR_IMPLEMENT_UI_INSIGHT_ADAPTER(TVYRDropDownUIInsightAdapter, TVYRUIInsightAdapterWinControl)

namespace
{
// An opening this soon after a close is the click that closed the popup.
constexpr uint32_t ReopenDelay = 200;

uint32_t SystemClock()
{
  return TVYRThread::Timestamp();
}

// Never null: the setter puts SystemClock in place of a null, so callers use it untested.
TVYRDropDownClockProc DropDownClock = &SystemClock;

} // namespace

TVYRDropDownClockProc vySetDropDownClockProc(TVYRDropDownClockProc AProc)
{
  TVYRDropDownClockProc previous = DropDownClock;
  DropDownClock = AProc ? AProc : &SystemClock;
  return previous;
}

uint32_t vyDropDownClock()
{
  return DropDownClock();
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomDropDownEditButtonSubClass

void TVYRCustomDropDownEditButtonSubClass::DrawBackground(TCanvas* ACanvas, const TRect& R)
{
  // The pictures of this button start at index 5 and the state is added: state 0 draws picture 5,
  // state 2 picture 7. Without a style no background is drawn.
  if (TVYRStyleButton* style = GetStyle())
    style->Texture()->Draw(ACanvas, R, 5 + static_cast<int32_t>(State()));
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomDropDownEdit

TVYRCustomDropDownEdit::TVYRCustomDropDownEdit(TComponent* AOwner) : TVYRCustomTextEdit(AOwner)
{
  Construct();
}

TVYRCustomDropDownEdit::TVYRCustomDropDownEdit(const TVYRInplaceInfo& AInfo) : TVYRCustomTextEdit(AInfo)
{
  Construct();
}

// Runs inside the constructors, so a derived constructor can still replace these values, as
// TVYRCustomDropDown does with FDefaultSize.
void TVYRCustomDropDownEdit::Construct()
{
  FDefaultSize = TSize{320, 240};
  SetFocusOnClick(true);
  SetDoubleBuffered(true);
}

TVYRCustomDropDownEdit::~TVYRCustomDropDownEdit()
{
  FreeAndNil(FDropDownButton);
}

// The button is made here and not in the constructor because CreateDropDownButton is virtual, and
// a call from the constructor would miss a derived override. Until then FDropDownButton is null,
// which is why the other methods test it.
void TVYRCustomDropDownEdit::AfterConstruction()
{
  // Before the editor's first layout, which places the button.
  FDropDownButton = CreateDropDownButton();
  FDropDownButton->OnClick = [this](TObject*) { SetDroppedDown(true); };
  TVYRCustomTextEdit::AfterConstruction();
}

void TVYRCustomDropDownEdit::BeforeDestruction()
{
  if (FDropDownWindow && *FDropDownMessageDepth > 0)
  {
    // Freed by a handler of its popup's own messages (a choice's OnSelect): the popup and its
    // controls are still on the stack. The popup leaves this control, hides, and goes once
    // that message is done.
    TVYRPopupWindow* window = FDropDownWindow;
    // Cleared first, so the FreeDropDownWindow call below finds no popup and does not free it
    // under its running message.
    FDropDownWindow = nullptr;
    // The handler captures this control, so it must be gone before ClosePopup.
    window->OnPopupClosed = nullptr;
    DropDownWindowOrphaned(window);
    // Without this the popup would still be in the list of owned components and be freed together
    // with the control, in the middle of its message.
    RemoveComponent(window);
    window->ClosePopup();
    // The task is queued under the popup, not under this control: the Unsubscribe below would
    // otherwise drop it and the popup would never be freed.
    TVYRMainThread::RunPostponed([window] { window->Free(); }, window);
  }
  FreeDropDownWindow();
  // A free still queued never reaches the freed control.
  TVYRMainThread::Unsubscribe(this);
  TVYRCustomTextEdit::BeforeDestruction();
}

TVYRButtonSubClass* TVYRCustomDropDownEdit::CreateDropDownButton()
{
  return New<TVYRCustomDropDownEditButtonSubClass>(static_cast<IVYRButtonOwner*>(this));
}

bool TVYRCustomDropDownEdit::CanDropDown(int32_t X, int32_t Y)
{
  // The text area is narrowed by 2 pixels at 96 DPI on each side: content from 0 to 100 opens the
  // popup between 2 and 98.
  const int32_t indent = dpiApply(2, GetCurrentDpi());
  const TRect& content = ContentRect();
  return TRect(content.Left + indent, content.Top + indent, content.Right - indent, content.Bottom - indent).Contains(TPoint(X, Y));
}

void TVYRCustomDropDownEdit::SetDroppedDown(bool AValue)
{
  if (AValue == DroppedDown())
    return;
  if (!AValue || FDropDownWindow || !Enabled())
  {
    FreeDropDownWindow();
    return;
  }
  // The handler runs before the popup exists, and also when the reopening delay then refuses the
  // opening. It may disable the control, so Enabled is asked again afterwards.
  DoDropDown();
  if (!Enabled())
    return;
  // Modulo 2^32: also right across a wrap of the tick count.
  if (DropDownClock() - FLastCloseTime < ReopenDelay)
    return;
  TVYRPopupWindow* window = CreateDropDownWindow();
  if (!window)
    return;
  // Set before the popup is shown, because ShowDropDownWindow works on this field. The message
  // hook and the close handler are also in place by then, so nothing during the showing escapes
  // them.
  FDropDownWindow = window;
  WatchDropDownMessages(window);
  window->OnPopupClosed = [this](TObject* Sender) { DropDownWindowClosed(Sender); };
  ShowDropDownWindow();
  // Called after FDropDownWindow has changed, here as in FreeDropDownWindow, because the layout
  // takes the button's down state from DroppedDown.
  BoundsChanged();
}

void TVYRCustomDropDownEdit::DoDropDown()
{
  if (OnDropDown)
    OnDropDown(this);
}

TVYRPopupWindow* TVYRCustomDropDownEdit::CreateDropDownWindow()
{
  return New<TVYRPopupWindow>(this);
}

void TVYRCustomDropDownEdit::ShowDropDownWindow()
{
  const TRect client = GetClientRect();
  // Only the corner is converted and the size carried over: a 120 x 24 client area at screen point
  // 300, 400 gives the rectangle 300, 400, 420, 424.
  const TPoint topLeft = TControl::ClientToScreen(TPoint(client.Left, client.Top));
  FDropDownWindow->PopupUnderControl(TRect(topLeft.X, topLeft.Y, topLeft.X + client.Width(), topLeft.Y + client.Height()), FDropDownAlignment);
}

void TVYRCustomDropDownEdit::FreeDropDownWindow()
{
  TVYRPopupWindow* window = FDropDownWindow;
  if (!window)
    return;
  // Cleared before anything else, so a nested call returns at the null test and the popup cannot
  // be freed twice.
  FDropDownWindow = nullptr;
  // With the handler gone, a close made from here neither sets FLastCloseTime nor queues a second
  // free. The reopening delay therefore counts only from closes reported by the popup itself.
  window->OnPopupClosed = nullptr;
  // During destruction the popup is not queued, because BeforeDestruction unsubscribes this
  // control's tasks and the free would be lost.
  if (*FDropDownMessageDepth > 0 && !IsDestroying())
  {
    // Asked from a handler of the popup's own messages (a choice in its list): the popup and
    // its controls are still on the stack. Hidden now, freed once that message is done.
    window->ClosePopup();
    TVYRMainThread::RunPostponed([window] { window->Free(); }, this);
  }
  else
    window->Free();
  if (!IsDestroying())
    BoundsChanged();
}

void TVYRCustomDropDownEdit::DropDownWindowClosed(TObject*)
{
  // Taken at the close, not when the queued free runs, so the delay is measured from the click.
  // Until that free runs DroppedDown still returns true, and another request to open does nothing.
  FLastCloseTime = DropDownClock();
  // The popup closed itself: its own code is running, so it is freed afterwards.
  TVYRMainThread::RunPostponed([this] { FreeDropDownWindow(); }, this);
}

void TVYRCustomDropDownEdit::WatchDropDownMessages(TControl* AControl)
{
  const TWndMethod saved = AControl->WindowProc();
  // The procedure holds its own share of the counter, so lowering it stays valid even if the
  // message frees this control. Messages nest: one sent during another raises the depth from 1 to
  // 2, and only the end of the outer one brings it back to 0.
  AControl->SetWindowProc([depth = FDropDownMessageDepth, saved](TMessage& AMessage) {
    ++*depth;
    TLeaveGuard done([&depth] { --*depth; });
    saved(AMessage);
  });
}

void TVYRCustomDropDownEdit::SetDropDownButtonVisible(bool AValue)
{
  if (FDropDownButtonVisible == AValue)
    return;
  FDropDownButtonVisible = AValue;
  FullRefresh();
}

bool TVYRCustomDropDownEdit::Focused()
{
  if (TVYRCustomTextEdit::Focused())
    return true;
  // The popup is a window of its own, so the base test does not cover it. HandleAllocated is asked
  // first because reading Handle would create the window.
  if (!FDropDownWindow || !FDropDownWindow->HandleAllocated())
    return false;
  const HWND focus = GetFocus();
  return focus && (focus == FDropDownWindow->Handle() || IsChild(FDropDownWindow->Handle(), focus));
}

void TVYRCustomDropDownEdit::CalculateButtons(TRect& R)
{
  TVYRCustomTextEdit::CalculateButtons(R);
  if (!FDropDownButton)
    return;
  const int32_t gap = dpiApply(1, GetCurrentDpi());
  // R arrives as the space the base left and leaves without the button. At 96 DPI, R of 0, 0, 200,
  // 24 gives a work area of 1, 1, 199, 23; its height of 22 makes a square button from 177 to 199,
  // and the text ends at the button's left edge.
  const TRect work(R.Left + gap, R.Top + gap, R.Right - gap, R.Bottom - gap);
  // A hidden button is disabled too and gets an empty rectangle below, while R keeps its full
  // width.
  FDropDownButton->SetFlag(bsfEnabled, Enabled() && FDropDownButtonVisible);
  FDropDownButton->SetFlag(bsfDown, DroppedDown());
  if (FDropDownButtonVisible)
  {
    FDropDownButton->Calculate(TRect(work.Right - work.Height(), work.Top, work.Right, work.Bottom));
    R.Right = FDropDownButton->Bounds.Left;
  }
  else
    FDropDownButton->Calculate(TRect());
}

void TVYRCustomDropDownEdit::DrawContent(TCanvas* ACanvas)
{
  TVYRCustomTextEdit::DrawContent(ACanvas);
  // Assign copies the colour along with the font, so the text colour has to be set after it.
  ACanvas->Font()->Assign(Font());
  ACanvas->Font()->SetColor(Style()->GetTextColor(Enabled()));
  if (FDropDownButton && FDropDownButtonVisible)
    FDropDownButton->Draw(ACanvas);
}

TCursor STDMETHODCALLTYPE TVYRCustomDropDownEdit::GetCursor(const TPoint& P)
{
  if (FDropDownButton && FDropDownButtonVisible && FDropDownButton->Bounds.Contains(P))
    return crHandPoint;
  return TVYRCustomTextEdit::GetCursor(P);
}

void TVYRCustomDropDownEdit::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  // The button opens on release (its click), the text area on press.
  if (FDropDownButton && FDropDownButtonVisible)
    FDropDownButton->MouseDown(AButton, TPoint(X, Y));
  if (AButton == mbLeft && CanDropDown(X, Y))
  {
    SetDroppedDown(true);
    // The opening can be refused, for example by the delay or by a null popup. The press then goes
    // on to the base as an ordinary click.
    if (DroppedDown())
      return;
  }
  TVYRCustomTextEdit::MouseDown(AButton, AShift, X, Y);
}

void TVYRCustomDropDownEdit::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomTextEdit::MouseMove(AShift, X, Y);
  if (FDropDownButton && FDropDownButtonVisible)
    FDropDownButton->MouseMove(AShift, TPoint(X, Y));
}

void TVYRCustomDropDownEdit::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  if (FDropDownButton && FDropDownButtonVisible)
    FDropDownButton->MouseUp(AButton, TPoint(X, Y));
  TVYRCustomTextEdit::MouseUp(AButton, AShift, X, Y);
}

void STDMETHODCALLTYPE TVYRCustomDropDownEdit::MouseLeave()
{
  TVYRCustomTextEdit::MouseLeave();
  // The point lies outside the client area, so the button no longer sees the mouse over it.
  // Visibility is not tested, so a button hidden under the mouse is reset as well.
  if (FDropDownButton)
    FDropDownButton->MouseMove(TShiftState(), TPoint(-1, -1));
}

// The message comes on enabling as well as on disabling; without a popup FreeDropDownWindow
// returns at once.
void TVYRCustomDropDownEdit::WndProc(TMessage& AMessage)
{
  // A disabled control shows no list.
  if (AMessage.Msg == CM_ENABLEDCHANGED)
    FreeDropDownWindow();
  TVYRCustomTextEdit::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TVYRDropDownButtonSubClass

TVYRDropDownButtonSubClass::TVYRDropDownButtonSubClass(IVYRButtonOwner* AOwner) : TVYRButtonSubClass(AOwner)
{
  HasArrow = true;
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomDropDown

TVYRCustomDropDown::TVYRCustomDropDown(TComponent* AOwner) : TVYRCustomDropDownEdit(AOwner)
{
  FGlyph = New<TVYRGlyph>(this);
  // Replaces the 320 x 240 that Construct has already set in the base constructor.
  FDefaultSize = TSize{25, 25};
  SetCursor(crHandPoint);
  TControl::SetAutoSize(false);
  SetBounds(Left(), Top(), 25, 25);
}

TVYRCustomDropDown::~TVYRCustomDropDown()
{
  FreeAndNil(FGlyph);
}

TVYRButtonSubClass* TVYRCustomDropDown::CreateDropDownButton()
{
  return New<TVYRDropDownButtonSubClass>(static_cast<IVYRButtonOwner*>(this));
}

TVYRStyleButton* TVYRCustomDropDown::CreateStyleButton()
{
  return New<TVYRStyleButton>(this);
}

// Caption and image index are kept in the button object. Before AfterConstruction has made it,
// reading gives an empty text or -1 and writing has no effect.
String TVYRCustomDropDown::Caption() const
{
  return FDropDownButton ? FDropDownButton->Caption() : String();
}

void TVYRCustomDropDown::SetCaption(const String& AValue)
{
  if (FDropDownButton)
    FDropDownButton->SetCaption(AValue);
}

int32_t TVYRCustomDropDown::ImageIndex() const
{
  return FDropDownButton ? FDropDownButton->ImageIndex : -1;
}

void TVYRCustomDropDown::SetImageIndex(int32_t AValue)
{
  if (!FDropDownButton || FDropDownButton->ImageIndex == AValue)
    return;
  FDropDownButton->ImageIndex = AValue;
  FullRefresh();
}

TVYRGlyph* TVYRCustomDropDown::GetGlyph()
{
  return FGlyph && !FGlyph->Empty() ? FGlyph : nullptr;
}

// The base is not called: there is no text area here, and the button takes the whole rectangle.
void TVYRCustomDropDown::Calculate(const TRect& R)
{
  if (!FDropDownButton)
    return;
  FDropDownButton->SetFlag(bsfEnabled, Enabled());
  FDropDownButton->SetFlag(bsfDown, DroppedDown());
  FDropDownButton->Calculate(R);
}

void TVYRCustomDropDown::Paint()
{
  // Prepares the canvas before the button draws on it; the button is all this control paints.
  AssignTextDrawParams(Canvas());
  if (FDropDownButton)
    FDropDownButton->Draw(Canvas());
}

void TVYRCustomDropDown::FocusChanged()
{
  TVYRCustomDropDownEdit::FocusChanged();
  // Focused also counts the popup and the windows inside it, so the button can keep its focused
  // look while the focus is there.
  if (FDropDownButton)
    FDropDownButton->SetFlag(bsfFocused, Focused());
}

void TVYRCustomDropDown::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  // The base goes first and gets the key by reference, so a key it clears reaches the button as 0.
  // KeyUp uses the reverse order.
  TVYRCustomDropDownEdit::KeyDown(AKey, AShift);
  if (FDropDownButton)
    FDropDownButton->KeyDown(AKey, AShift);
}

void TVYRCustomDropDown::KeyUp(uint16_t& AKey, TShiftState AShift)
{
  if (FDropDownButton)
    FDropDownButton->KeyUp(AKey, AShift);
  TVYRCustomDropDownEdit::KeyUp(AKey, AShift);
}

bool TVYRCustomDropDown::DialogChar(TMessage& AMessage)
{
  const uint32_t key = static_cast<uint32_t>(AMessage.WParam);
  // Return needs the focus; the caption's accelerator works without it as long as the control can
  // take it. With the caption "&Open", the key O matches.
  const bool handled = (key == VK_RETURN && Focused()) || (IsAccel(key, Caption()) && CanFocus());
  if (!handled || !FDropDownButton)
    return TVYRCustomDropDownEdit::DialogChar(AMessage);
  // The focus moves before the click, whose handler opens the popup.
  TVYRCustomControl::SetFocusOnClick();
  FDropDownButton->PerformClick();
  return true;
}

void TVYRCustomDropDown::UpdateTransparency()
{
  TControlStyle style = ControlStyle();
  // csOpaque promises that the control paints its whole area. Without a button nothing would be
  // painted, so the flag is cleared then too.
  if (FDropDownButton && !FDropDownButton->GetTransparent())
    style.Include(csOpaque);
  else
    style.Exclude(csOpaque);
  SetControlStyle(style);
}

// ---------------------------------------------------------------------------------------------
// TVYRDropDown

void TVYRDropDown::SetControl(TControl* AValue)
{
  // This test must come before the parent check: after a close the hosted control is a child of
  // this drop-down, so setting it again would raise.
  if (FControl == AValue)
    return;
  // Walks from the new control up through its parents. Nothing has changed yet if this raises, so
  // the old control stays in place.
  if (AValue)
    for (TControl* control = AValue; control; control = control->Parent())
      if (control == this)
        throw EInvalidArgument(Format(L"The %s cannot be used as child", {AValue->Name()}));
  if (FControl)
    FControl->RemoveFreeNotification(this);
  FControl = AValue;
  // Makes the control report its own destruction, on which Notification clears FControl. The
  // request to the previous control is withdrawn first.
  if (FControl)
    FControl->FreeNotification(this);
}

TVYRPopupWindow* TVYRDropDown::CreateDropDownWindow()
{
  // Null stops the opening, but OnDropDown has already run by then, so its handler can still
  // assign the control in time.
  if (ComponentState().Contains(csDesigning) || !FControl)
    return nullptr;
  TVYRPopupWindow* window = TVYRCustomDropDown::CreateDropDownWindow();
  // Lets the popup fit itself to the control that is put into it next.
  window->SetAutoSize(true);
  FControl->SetParent(window);
  FControl->SetVisible(true);
  return window;
}

// The move has to come before the inherited call, since freeing a window also frees the controls
// inside it. If the drop-down or the control is itself being destroyed, the control stays where it
// is.
void TVYRDropDown::FreeDropDownWindow()
{
  // The hosted control lives on, hidden, in the drop-down.
  if (FControl && DroppedDown() && !IsDestroying() && !ComponentState().Contains(csDesigning) &&
      !FControl->ComponentState().Contains(csDestroying))
  {
    // Alignment and visibility go before the change of parent, so the control neither fills the
    // drop-down nor appears in it.
    FControl->SetAlign(alNone);
    FControl->SetVisible(false);
    FControl->SetParent(this);
  }
  TVYRCustomDropDown::FreeDropDownWindow();
}

void TVYRDropDown::Notification(TComponent* AComponent, TOperation AOperation)
{
  TVYRCustomDropDown::Notification(AComponent, AOperation);
  // Other components are reported here too, hence the comparison. Without the reset, the next
  // opening would use a freed control.
  if (AOperation == opRemove && AComponent == FControl)
    FControl = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Insight

void TVYRDropDownUIInsightAdapter::GetChildren(TObject* AObject, TVYRUIInsightSearchQueueBuilder* ABuilder) const
{
  // The cast relies on the adapter being registered for TVYRDropDown. Without a hosted control
  // nothing is added to the search.
  if (TControl* control = static_cast<TVYRDropDown*>(AObject)->Control())
    ABuilder->AddChildren(control);
}

bool TVYRDropDownUIInsightAdapter::MakeVisible(TObject*) const
{
  return false;
}

// ---------------------------------------------------------------------------------------------

void VYR_UI_Controls_DropDown_Initialization()
{
  TVYRUIInsight::Register(TVYRDropDown::StaticClass(), TVYRDropDownUIInsightAdapter::ClassRef());
}

// Takes the adapter out under the same class it was registered with.
void VYR_UI_Controls_DropDown_Finalization()
{
  TVYRUIInsight::Unregister(TVYRDropDown::StaticClass());
}
