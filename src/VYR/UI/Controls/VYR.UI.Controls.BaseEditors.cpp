/*
 * Implements an edit control that hosts a real text box inside a container which paints the frame,
 * the content and a row of side buttons itself. The container replaces the inner edit's window
 * procedure, so keys, mouse and focus messages reach the container's handlers first and the edit
 * afterwards. A change of a button, font, image list or enabled state ends in a full refresh,
 * which passes font and colours to the inner edit and then places it. The inner edit is created
 * after construction and closed before destruction, when virtual calls still reach the descendant.
 * Apart from that, a small search object collects typed characters and tells which strings match
 * them.
 */
#include "VYR.UI.Controls.BaseEditors.h"

#include "VYR.Graphics.h"
#include "VYR.MUI.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Strings.Routines.h"
#include "Vcl.Clipbrd.h"
#include "Vcl.Forms.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRIncrementalSearch, TObject)
VYR_IMPLEMENT_CLASS(TVYRStyleEdit, TVYRStyle)

VYR_PUBLISHED_BEGIN(TVYRStyleEdit)
  VYR_PROPERTY_INDEXED_RW(ColorBorder, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorBorderFocused, GetColor, &TVYRStyle::SetColor, 1).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContent, GetColor, &TVYRStyle::SetColor, 2).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContentDisabled, GetColor, &TVYRStyle::SetColor, 3).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorText, GetColor, &TVYRStyle::SetColor, 4).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorTextDisabled, GetColor, &TVYRStyle::SetColor, 5).Stored<&TVYRStyle::IsColorStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRStyleEditButton, TVYRStyleButton)
VYR_IMPLEMENT_CLASS(TVYREditButtonSubClass, TVYRButtonSubClass)
VYR_IMPLEMENT_CLASS_F(TVYREditButton, TVYRCollectionItem, &CollectionItemFactory<TVYREditButton>)

VYR_PUBLISHED_BEGIN(TVYREditButton)
  VYR_PROPERTY(Caption).Stored<&TVYREditButton::IsCaptionStored>(),
  VYR_PROPERTY(Enabled).Default(true),
  VYR_PROPERTY(Hint).Stored<&TVYREditButton::IsHintStored>(),
  VYR_PROPERTY(ImageIndex).Default(-1),
  VYR_PROPERTY(Visible).Default(true),
  VYR_PROPERTY(Width).Default(18),
  VYR_PROPERTY_FIELD(OnClick, OnClick),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYREditButtons, TVYRCollection)
VYR_IMPLEMENT_CLASS(TVYRCustomInplaceContainer, TVYRCustomControl)
VYR_IMPLEMENT_CLASS(TVYRCustomEdit, TVYRCustomInplaceContainer)

VYR_PUBLISHED_BEGIN(TVYRCustomEdit)
  VYR_PROPERTY(AutoSize).Default(true),
  VYR_PROPERTY_RW(FocusOnClick, FocusOnClick, &TVYRCustomEdit::SetFocusOnClickProp).Default(false),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TVYRInnerEdit, TCustomMaskEdit, &ComponentFactory<TVYRInnerEdit>)

// ---------------------------------------------------------------------------------------------
// Date-time edit format

TFormatSettings EditDateTimeFormat()
{
  // Starting from the invariant settings keeps the format the same under any user locale; the
  // fields set below are the ones the edit relies on.
  TFormatSettings settings = TFormatSettings::Invariant();
  settings.ShortDateFormat = L"yyyy.MM.dd";
  settings.LongTimeFormat = L"hh:mm:ss";
  settings.DateSeparator = L'.';
  settings.TimeSeparator = L':';
  return settings;
}

String EditDateTimeFormatToString()
{
  TFormatSettings settings = EditDateTimeFormat();
  return settings.ShortDateFormat + L" " + settings.LongTimeFormat;
}

// Turns each letter of the format into a required digit and leaves the separators alone:
// "yyyy.MM.dd hh:mm:ss" becomes "0000.00.00 00:00:00;1;_". In the tail, 1 keeps the separators in
// the text value and _ stands for a blank position.
String EditDateTimeFormatToMask()
{
  String mask = EditDateTimeFormatToString();
  for (Char& c : mask)
    if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'))
      c = L'0';
  return mask + L";1;_";
}

// ---------------------------------------------------------------------------------------------
// TVYRIncrementalSearch

void TVYRIncrementalSearch::SetText(const String& AValue)
{
  // Handlers called below may set the text again; FApplying turns such nested calls into no-ops.
  // It stays set through OnChange too, as the guard clears it on leaving the method.
  if (FApplying || AValue == FText)
    return;
  FApplying = true;
  TLeaveGuard done([this] { FApplying = false; });
  // The old text is kept because the new one must already be in place when OnLookup runs: the
  // handler reads it from this object and reports whether anything matches.
  const String oldText = FText;
  const int32_t oldLength = FTextLength;
  FText = AValue;
  FTextLength = static_cast<int32_t>(AValue.size());
  // Clearing the text needs no lookup, so an empty value is accepted at once.
  if (!AValue.empty() && OnLookup)
  {
    bool found = false;
    OnLookup(this, found);
    // A character that matches nothing is dropped.
    if (!found)
    {
      FText = oldText;
      FTextLength = oldLength;
    }
  }
  // OnChange also runs after a rejected character, with the old text back in place.
  if (OnChange)
    OnChange(this);
}

void TVYRIncrementalSearch::SetMode(TVYRIncrementalSearchMode AValue)
{
  if (FMode == AValue)
    return;
  FMode = AValue;
  // Without search text the mode has no visible effect, so nobody is told.
  if (Active() && OnChange)
    OnChange(this);
}

bool TVYRIncrementalSearch::ProcessKey(Char AKey)
{
  // Control characters and the one Ctrl+Backspace produces are no search text. A space can
  // continue a search but not start one, which leaves it free for the host while no search runs.
  if (AKey < L' ' || AKey == 0x7F || (AKey == L' ' && !Active()))
    return false;
  // The key counts as handled even if SetText drops the character for want of a match.
  SetText(FText + AKey);
  return true;
}

bool TVYRIncrementalSearch::ProcessKey(uint16_t AKey, TShiftState AShift)
{
  switch (AKey)
  {
  case VK_BACK:
    // Removes the last character; on empty text the value stays equal and SetText returns early.
    // The key is reported as handled in both cases.
    SetText(FText.substr(0, FText.empty() ? 0 : FText.size() - 1));
    return true;
  case VK_ESCAPE:
    Cancel();
    return true;
  case VK_SPACE:
    // Claims the space key while a search runs, without adding anything here; the character itself
    // arrives through the other overload.
    return Active() && !AShift.Contains(ssAlt) && !AShift.Contains(ssCtrl);
  default:
    return false;
  }
}

// Tells whether a key may go to the search at all. Editing and modifier keys, F1 to F20 and Alt or
// Ctrl combinations are refused in any state; the remaining checks are stricter while no search is
// running.
bool TVYRIncrementalSearch::CanProcessKey(uint16_t AKey, TShiftState AShift, const TVYRIncrementalSearchCanProcessKeyCallback& ACallback)
{
  switch (AKey)
  {
  case VK_RETURN:
  case VK_SHIFT:
  case VK_CONTROL:
  case VK_MENU:
  case VK_INSERT:
  case VK_DELETE:
  case VK_LWIN:
    return false;
  default:
    break;
  }
  if (AKey >= VK_F1 && AKey <= VK_F20)
    return false;
  if (AShift.Contains(ssAlt) || AShift.Contains(ssCtrl))
    return false;
  // Shift is accepted once a search runs, so capitals can continue one but not begin it.
  if (AShift.Contains(ssShift) && !Active())
    return false;
  if (!Active())
  {
    if (AKey == VK_SPACE)
      return false;
    // The callback is asked just for a key that would start a search. The answer is preset to
    // true, so a missing callback, or one that leaves it alone, lets the key through.
    bool result = true;
    if (ACallback)
      ACallback(AKey, AShift, result);
    return result;
  }
  return true;
}

// Gives the matched part as a half-open range counted from 0. In filter mode the text may stand
// anywhere: "ell" in "Hello" gives start 1 and finish 4. In the other mode it must stand at the
// beginning. On false both outputs are left untouched.
bool TVYRIncrementalSearch::GetHighlightBounds(const String& S, int32_t& AStart, int32_t& AFinish) const
{
  if (!Active())
    return false;
  size_t position = String::npos;
  // Both sides are upper-cased, so the match ignores case.
  if (FMode == ismFilter)
    position = vyUpperCase(S).find(vyUpperCase(FText));
  else if (vyBeginsWith(S, FText, true))
    position = 0;
  if (position == String::npos)
    return false;
  AStart = static_cast<int32_t>(position);
  AFinish = AStart + FTextLength;
  return true;
}

bool TVYRIncrementalSearch::Contains(const String& S) const
{
  int32_t start, finish;
  // An inactive search lets every string pass, so a list filtered through this shows all its rows.
  return !Active() || GetHighlightBounds(S, start, finish);
}

// ---------------------------------------------------------------------------------------------
// Styles

void TVYRStyleEdit::InitializeResources()
{
  ColorBorder()->InitailizeDefaults(L"EditBox.Colors.Border", false);
  ColorBorderFocused()->InitailizeDefaults(L"EditBox.Colors.BorderFocused", false);
  ColorContent()->InitailizeDefaults(L"EditBox.Colors.Content", false);
  ColorContentDisabled()->InitailizeDefaults(L"EditBox.Colors.ContentDisabled", false);
  ColorText()->InitailizeDefaults(L"EditBox.Colors.Text", false);
  ColorTextDisabled()->InitailizeDefaults(L"EditBox.Colors.TextDisabled", false);
}

TColor TVYRStyleEdit::GetBorderColor(bool AFocused)
{
  return (AFocused ? ColorBorderFocused() : ColorBorder())->AsColor();
}

TColor TVYRStyleEdit::GetContentColor(bool AEnabled)
{
  return (AEnabled ? ColorContent() : ColorContentDisabled())->AsColor();
}

TColor TVYRStyleEdit::GetTextColor(bool AEnabled)
{
  return (AEnabled ? ColorText() : ColorTextDisabled())->AsColor();
}

void TVYRStyleEdit::ApplyColors(TControl* AControl, bool AEnabled)
{
  AControl->SetColor(GetContentColor(AEnabled));
  AControl->Font()->SetColor(GetTextColor(AEnabled));
}

void TVYRStyleEdit::DrawBorders(TCanvas* ACanvas, const TRect& R, bool AFocused)
{
  // FrameRect paints with the brush, not the pen, so the border colour goes there. The frame is
  // one pixel wide, which Calculate allows for with its first inset.
  ACanvas->Brush()->SetColor(GetBorderColor(AFocused));
  ACanvas->FrameRect(R);
}

void TVYRStyleEditButton::InitializeResources()
{
  ColorText()->InitailizeDefaults(L"EditBox.Colors.ButtonText", false);
  ColorTextHover()->InitailizeDefaults(L"EditBox.Colors.ButtonTextHover", false);
  ColorTextPressed()->InitailizeDefaults(L"EditBox.Colors.ButtonTextPressed", false);
  ColorTextDisabled()->InitailizeDefaults(L"EditBox.Colors.ButtonTextDisabled", false);
  InitializeTextures();
}

void TVYRStyleEditButton::InitializeTextures()
{
  Texture()->InitailizeDefaults(L"EditBox.Textures.Button");
}

// ---------------------------------------------------------------------------------------------
// Edit buttons

TControl* TVYREditButtonSubClass::GetOwnerControl()
{
  // Finds the control behind the buttons through their owner's interface. QueryInterface adds a
  // reference, so Release must follow on success. The type test guards the cast: an owner that is
  // no control yields null.
  IVYRButtonEdit* edit = nullptr;
  if (!FOwner || FAILED(FOwner->QueryInterface(IIDOf<IVYRButtonEdit>(), reinterpret_cast<void**>(&edit))) || !edit)
    return nullptr;
  TPersistent* owner = edit->ButtonsGetOwner();
  edit->Release();
  return owner && owner->InheritsFrom(TControl::StaticClass()) ? static_cast<TControl*>(owner) : nullptr;
}

void TVYREditButtonSubClass::StateChanged()
{
  TVYRButtonSubClass::StateChanged();
  // The hint of the button under the mouse shows afresh.
  if (State() == absHover && Application)
    Application->CancelHint();
}

// Joins the collection only once its logic exists: joining lays the editor out.
TVYREditButton::TVYREditButton(TCollection* ACollection) : TVYRCollectionItem(nullptr)
{
  // The collection may be null; the button then has logic without an owner, and GetOwnerControl
  // returns null for it.
  auto* buttons = static_cast<TVYREditButtons*>(ACollection);
  FSubClass = New<TVYREditButtonSubClass>(buttons ? buttons->Owner() : nullptr);
  FSubClass->OnClick = [this](TObject* ASender) { SubClassClick(ASender); };
  SetCollection(ACollection);
}

TVYREditButton::~TVYREditButton()
{
  FreeAndNil(FSubClass);
}

TVYREditButtons* TVYREditButton::Buttons() const
{
  return static_cast<TVYREditButtons*>(Collection());
}

// Copies through the setters, so the caption and image rule is applied and the collection hears of
// the changes. A source of another class is left to the base.
void TVYREditButton::Assign(TPersistent* ASource)
{
  if (ASource && ASource->InheritsFrom(TVYREditButton::StaticClass()))
  {
    auto* source = static_cast<TVYREditButton*>(ASource);
    SetCaption(source->FCaption);
    SetHint(source->FHint);
    SetImageIndex(source->ImageIndex());
    SetVisible(source->FVisible);
    SetWidth(source->FWidth);
    return;
  }
  TVYRCollectionItem::Assign(ASource);
}

void TVYREditButton::SubClassClick(TObject* ASender)
{
  if (OnClick)
    OnClick(ASender);
}

// An image takes the place of the caption: with index 0 or more the drawn caption is empty.
// FCaption keeps the text, so it comes back when the index returns to -1.
void TVYREditButton::UpdateCaption()
{
  FSubClass->SetCaption(FSubClass->ImageIndex < 0 ? FCaption : String());
}

void TVYREditButton::SetCaption(const String& AValue)
{
  if (FCaption == AValue)
    return;
  FCaption = AValue;
  UpdateCaption();
  Changed(false);
}

void TVYREditButton::SetEnabled(bool AValue)
{
  if (FEnabled == AValue)
    return;
  // Just the button's own flag is stored here. CalculateButtons combines it with the editor's
  // enabled state and passes the result to the drawing logic.
  FEnabled = AValue;
  Changed(false);
}

void TVYREditButton::SetImageIndex(int32_t AValue)
{
  if (FSubClass->ImageIndex == AValue)
    return;
  FSubClass->ImageIndex = AValue;
  UpdateCaption();
  Changed(false);
}

void TVYREditButton::SetVisible(bool AValue)
{
  if (FVisible == AValue)
    return;
  FVisible = AValue;
  // A hidden button takes no room, so its neighbours move as well; the change is reported for the
  // whole collection.
  Changed(true);
}

void TVYREditButton::SetWidth(int32_t AValue)
{
  if (FWidth == AValue)
    return;
  FWidth = AValue;
  Changed(true);
}

TVYREditButtons::TVYREditButtons(IVYRButtonEdit* AOwner) : TVYRCollection(TVYREditButton::StaticClass()), FOwner(AOwner)
{
}

TVYREditButton* TVYREditButtons::Add(const String& ACaption)
{
  auto* button = static_cast<TVYREditButton*>(TCollection::Add());
  button->SetCaption(ACaption);
  return button;
}

TPersistent* TVYREditButtons::GetOwner()
{
  return FOwner ? FOwner->ButtonsGetOwner() : nullptr;
}

// The item is ignored and the whole editor refreshed, because a button's place depends on the
// widths of those to its right.
void TVYREditButtons::UpdateCore(TCollectionItem* AItem)
{
  if (FOwner)
    FOwner->FullRefresh();
}

void TVYREditButtons::Draw(TCanvas* ACanvas)
{
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->Visible())
      Items(i)->SubClass()->Draw(ACanvas);
}

// Searches from the last button back and skips hidden ones. P is in the container's client
// coordinates, like the bounds set in CalculateButtons. On a miss AButton is null.
bool TVYREditButtons::Find(const TPoint& P, TVYREditButton*& AButton) const
{
  for (int32_t i = Count() - 1; i >= 0; --i)
  {
    TVYREditButton* button = Items(i);
    if (button->Visible() && PtInRect(button->SubClass()->Bounds.AsRECT(), POINT{P.X, P.Y}))
    {
      AButton = button;
      return true;
    }
  }
  AButton = nullptr;
  return false;
}

String TVYREditButtons::GetHint(const TPoint& P) const
{
  TVYREditButton* button;
  return Find(P, button) ? button->Hint() : String();
}

void TVYREditButtons::MouseDown(TMouseButton AButton, const TPoint& P)
{
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->Visible())
      Items(i)->SubClass()->MouseDown(AButton, P);
}

// The move goes to all visible buttons, not just the one under the mouse, so the one just left
// hears of it too and can drop its hover state.
void TVYREditButtons::MouseMove(TShiftState AShift, const TPoint& P)
{
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->Visible())
      Items(i)->SubClass()->MouseMove(AShift, P);
}

void TVYREditButtons::MouseUp(TMouseButton AButton, const TPoint& P)
{
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i)->Visible())
      Items(i)->SubClass()->MouseUp(AButton, P);
}

void TVYREditButtons::MouseLeave()
{
  // A move to a point outside the client area takes the mouse off the buttons.
  MouseMove(TShiftState(), TPoint(-1, -1));
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomInplaceContainer

bool TVYRCustomInplaceContainer::Focused()
{
  // The focus normally sits in the inner edit's window, and the container counts as focused then
  // too. HandleAllocated comes first because asking for Handle would create the window.
  if (TVYRCustomControl::Focused())
    return true;
  return FEditor && FEditor->HandleAllocated() && GetFocus() == FEditor->Handle();
}

void STDMETHODCALLTYPE TVYRCustomInplaceContainer::SetFocus()
{
  if (FEditor)
    SetFocusToInnerEdit();
  else
    TVYRCustomControl::SetFocus();
}

void TVYRCustomInplaceContainer::SetFocusToInnerEdit()
{
  if (FEditor)
    vySafeSetFocus(FEditor);
}

void TVYRCustomInplaceContainer::GetTabOrderList(std::vector<TWinControl*>& AList)
{
  TVYRCustomControl::GetTabOrderList(AList);
  // The inner editor stands in the tab order for the pair.
  if (FEditor && std::find(AList.begin(), AList.end(), FEditor) != AList.end())
    std::erase(AList, static_cast<TWinControl*>(this));
}

TRect TVYRCustomInplaceContainer::CalculateEditorPosition()
{
  TRect r = GetClientRect();
  AdjustClientRect(r);
  return r;
}

// Places the inner edit and centres it vertically. In a 21 pixel high TVYRCustomEdit the room runs
// from 2 to 19; a font 13 high gives top 2 + (17 - 13) / 2 = 4 and bottom 17. A font higher than
// the room moves the top above it.
void TVYRCustomInplaceContainer::EditorUpdateBounds()
{
  if (!FEditor)
    return;
  TRect r = CalculateEditorPosition();
  // The edit is as high as its font; it sits in the middle of the room it gets.
  const int32_t height = vyFontHeight(FEditor->Font());
  if (height != r.Height())
  {
    const int32_t top = r.Top + (r.Height() - height) / 2;
    r = TRect(r.Left, top, r.Right, top + height);
  }
  FEditor->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  // The edit may end up higher than asked for. A window region then cuts it to the wanted size so
  // it does not cover the frame; otherwise an earlier region is removed. The system owns a region
  // once it is set, so it is not deleted here.
  if (HandleAllocated() && FEditor->HandleAllocated())
  {
    if (r.Height() < FEditor->Height())
      SetWindowRgn(FEditor->Handle(), CreateRectRgn(0, 0, r.Width(), r.Height()), TRUE);
    else
      SetWindowRgn(FEditor->Handle(), nullptr, TRUE);
  }
}

void TVYRCustomInplaceContainer::EditorUpdateParams()
{
  if (FEditor)
    EditorUpdateParamsCore();
}

void TVYRCustomInplaceContainer::EditorUpdateParamsCore()
{
  FEditor->SetFont(Font());
}

void TVYRCustomInplaceContainer::EditorHook(bool AAttach)
{
  if (!FEditor)
    return;
  if (AAttach)
  {
    FEditor->SetParent(this);
    FEditor->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, int32_t X, int32_t Y) { EditorMouseDown(S, B, Sh, X, Y); };
    FEditor->OnMouseMove = [this](TObject* S, TShiftState Sh, int32_t X, int32_t Y) { EditorMouseMove(S, Sh, X, Y); };
    FEditor->OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Sh, int32_t X, int32_t Y) { EditorMouseUp(S, B, Sh, X, Y); };
    // The old procedure must be saved before it is replaced, since EditorWndProc ends by calling
    // it.
    FSavedWndProc = FEditor->WindowProc();
    FEditor->SetWindowProc([this](TMessage& AMessage) { EditorWndProc(AMessage); });
    // Placed twice on purpose: the position depends on the font height, and EditorUpdateParams in
    // between may give the edit another font.
    EditorUpdateBounds();
    EditorUpdateParams();
    EditorUpdateBounds();
  }
  else
  {
    // The handlers capture this container, so they go before the edit is freed or used elsewhere.
    FEditor->OnMouseDown = nullptr;
    FEditor->OnMouseMove = nullptr;
    FEditor->OnMouseUp = nullptr;
    if (FSavedWndProc)
      FEditor->SetWindowProc(FSavedWndProc);
    FSavedWndProc = nullptr;
  }
}

void TVYRCustomInplaceContainer::EditorMouseDown(TObject*, TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  // The edit reports positions relative to itself. Adding its Left and Top gives container
  // coordinates, which the button hit tests need: x 10 in an edit at Left 2 becomes 12.
  MouseDown(AButton, AShift, X + FEditor->Left(), Y + FEditor->Top());
}

void TVYRCustomInplaceContainer::EditorMouseMove(TObject*, TShiftState AShift, int32_t X, int32_t Y)
{
  MouseMove(AShift, X + FEditor->Left(), Y + FEditor->Top());
}

void TVYRCustomInplaceContainer::EditorMouseUp(TObject*, TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  MouseUp(AButton, AShift, X + FEditor->Left(), Y + FEditor->Top());
}

// Stands in front of the inner edit's own procedure. The first switch offers a message to the
// container, and returning there keeps it from the edit; the second reacts after the edit has
// handled it.
void TVYRCustomInplaceContainer::EditorWndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_CONTEXTMENU:
    if (!FEditor->Focused())
      vySafeSetFocus(FEditor);
    // The container is asked first; a non-zero result means it dealt with the menu, and the edit's
    // own one is not shown.
    AMessage.Result = Perform(WM_CONTEXTMENU, HandleAllocated() ? reinterpret_cast<WPARAM>(Handle()) : 0, AMessage.LParam);
    if (AMessage.Result != 0)
      return;
    break;
  case WM_NCHITTEST:
    if (ComponentState().Contains(csDesigning))
    {
      // In the designer the edit is transparent to the mouse, so clicks select and drag the
      // container beneath it.
      AMessage.Result = HTTRANSPARENT;
      return;
    }
    break;
  case CM_WANTSPECIALKEY:
    // The edit holds the focus, so dialog navigation asks it about Tab, arrows and the like. The
    // container's answer counts first, which is how an in-place editor gets hold of these keys.
    AMessage.Result = Perform(CM_WANTSPECIALKEY, AMessage.WParam, AMessage.LParam);
    if (AMessage.Result != 0)
      return;
    break;
  case WM_KEYDOWN:
  case WM_SYSKEYDOWN:
  case WM_KEYUP:
  case WM_SYSKEYUP:
  {
    // The editor's key handlers see every key of the inner edit first.
    uint16_t key = static_cast<uint16_t>(AMessage.WParam);
    TShiftState shift = KeyboardStateToShiftState();
    if (AMessage.Msg == WM_KEYDOWN || AMessage.Msg == WM_SYSKEYDOWN)
      KeyDown(key, shift);
    else
      KeyUp(key, shift);
    // A handler swallows the key by setting it to 0. Any other value is written back, so a handler
    // can also replace the key.
    if (key == 0)
      return;
    AMessage.WParam = key;
    break;
  }
  case WM_CHAR:
  {
    Char key = static_cast<Char>(AMessage.WParam);
    KeyPress(key);
    if (key == 0)
      return;
    AMessage.WParam = key;
    break;
  }
  default:
    break;
  }
  FSavedWndProc(AMessage);
  switch (AMessage.Msg)
  {
  case WM_SETFOCUS:
  case WM_KILLFOCUS:
    FocusChanged();
    break;
  // These calls replace the container's DoEnter and DoExit, which do nothing while an inner editor
  // exists; the events thus come once for the pair.
  case CM_ENTER:
    if (OnEnter)
      OnEnter(this);
    break;
  case CM_EXIT:
    if (OnExit)
      OnExit(this);
    break;
  default:
    break;
  }
}

void TVYRCustomInplaceContainer::DoEnter()
{
  // With an inner editor, its enter is the container's.
  if (!FEditor)
    TVYRCustomControl::DoEnter();
}

// The counterpart of DoEnter: with an inner editor, OnExit is raised from EditorWndProc instead.
void TVYRCustomInplaceContainer::DoExit()
{
  if (!FEditor)
    TVYRCustomControl::DoExit();
}

void TVYRCustomInplaceContainer::Changed()
{
  // Values read while the form loads are no change to report, but they still need a repaint.
  if (!ComponentState().Contains(csLoading))
    DoChange();
  Invalidate();
}

void TVYRCustomInplaceContainer::DoChange()
{
  if (OnChange)
    OnChange(this);
}

void TVYRCustomInplaceContainer::WndProc(TMessage& AMessage)
{
  TVYRCustomControl::WndProc(AMessage);
  // The system's focus passes on to the inner editor.
  if (AMessage.Msg == WM_SETFOCUS && FEditor && FEditor->CanFocus())
    SetFocusToInnerEdit();
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomEdit

TVYRCustomEdit::TVYRCustomEdit(TComponent* AOwner) : TVYRCustomInplaceContainer(AOwner)
{
  Construct();
}

// Builds an editor for use inside another control, such as over a cell: no borders, no automatic
// height, and its place comes from the caller.
TVYRCustomEdit::TVYRCustomEdit(const TVYRInplaceInfo& AInfo) : TVYRCustomInplaceContainer(AInfo.Parent)
{
  // Must be set before Construct, which derives borders and automatic sizing from it.
  FInplace = true;
  Construct();
  OnKeyDown = AInfo.OnKeyDown;
  // Leaving the editor applies the value.
  OnExit = AInfo.OnApply;
  SetParent(AInfo.Parent);
  TRect r = AInfo.Bounds;
  // The inner edit sits 2 pixels inside the control, so starting 2 to the left lines its text up
  // with the text beneath: with TextBounds.Left at 40 and no scaling, the control starts at 38 and
  // the edit at 40. The right edge stays.
  r.Left = AInfo.TextBounds.Left - dpiApply(2, GetCurrentDpi());
  SetBounds(r.Left, r.Top, r.Width(), r.Height());
}

void TVYRCustomEdit::Construct()
{
  FControlStyle.Include(csOpaque);
  FStyle = New<TVYRStyleEdit>(this);
  FButtons = New<TVYREditButtons>(static_cast<IVYRButtonEdit*>(this));
  FImagesLink = New<TChangeLink>();
  FImagesLink->OnChange = [this](TObject* Sender) { ImagesChanged(Sender); };
  FBorders = !FInplace;
  TControl::SetAutoSize(!FInplace);
  SetTabStop(true);
  // Comes last because a change of bounds lays the buttons out, which needs FButtons.
  SetBounds(Left(), Top(), 121, 21);
}

TVYRCustomEdit::~TVYRCustomEdit()
{
  // BeforeDestruction has already taken the link off the image list, so the list holds no pointer
  // to it here. FreeAndNil also lets BoundsChanged see that the buttons are gone.
  FreeAndNil(FImagesLink);
  FreeAndNil(FStyleButton);
  FreeAndNil(FButtons);
  FreeAndNil(FStyle);
}

void TVYRCustomEdit::AfterConstruction()
{
  // Made here, where the descendant's kind of button style is known.
  FStyleButton = CreateStyleButton();
  TVYRCustomInplaceContainer::AfterConstruction();
  // Waits until construction is over, since CanOpenEditor and CreateEditor may be answered by a
  // descendant.
  EditorOpen();
  Calculate(GetClientRect());
}

void TVYRCustomEdit::BeforeDestruction()
{
  // The inner edit goes while the container is still whole, as unhooking and freeing it can send
  // messages that end up in the container.
  EditorClose();
  SetButtonsImages(nullptr);
  TVYRCustomInplaceContainer::BeforeDestruction();
}

TVYRStyleButton* TVYRCustomEdit::CreateStyleButton()
{
  return New<TVYRStyleEditButton>(this);
}

bool TVYRCustomEdit::CanOpenEditor()
{
  // A live edit would take the mouse and keyboard in the designer, so none is made there.
  return !ComponentState().Contains(csDesigning);
}

void TVYRCustomEdit::EditorOpen()
{
  if (FEditor || !CanOpenEditor())
    return;
  FEditor = CreateEditor();
  EditorHook(true);
}

void TVYRCustomEdit::EditorClose()
{
  if (!FEditor)
    return;
  // Unhooked before it is freed, so messages from its teardown no longer run through
  // EditorWndProc.
  EditorHook(false);
  FreeAndNil(FEditor);
  Invalidate();
}

void TVYRCustomEdit::SetBorders(bool AValue)
{
  if (FBorders == AValue)
    return;
  FBorders = AValue;
  FullRefresh();
}

// Moves the change link and the free notification from the old list to the new one. The editor
// does not own the list: if the list dies first, Notification comes back here with null.
void TVYRCustomEdit::SetButtonsImages(TCustomImageList* AValue)
{
  if (FButtonsImages == AValue)
    return;
  if (FButtonsImages)
  {
    FButtonsImages->UnRegisterChanges(FImagesLink);
    FButtonsImages->RemoveFreeNotification(this);
  }
  FButtonsImages = AValue;
  if (FButtonsImages)
  {
    FButtonsImages->RegisterChanges(FImagesLink);
    FButtonsImages->FreeNotification(this);
  }
  // During destruction there is nothing left worth laying out.
  if (!IsDestroying())
    FullRefresh();
}

void TVYRCustomEdit::ImagesChanged(TObject*)
{
  FullRefresh();
}

void TVYRCustomEdit::Notification(TComponent* AComponent, TOperation AOperation)
{
  TVYRCustomInplaceContainer::Notification(AComponent, AOperation);
  if (AOperation == opRemove && AComponent == FButtonsImages)
    SetButtonsImages(nullptr);
}

int32_t TVYRCustomEdit::CalculateTextHeight()
{
  return vyFontHeight(Font());
}

// Text height plus 4 scaled pixels of room, plus 4 for borders, 2 at the top and 2 at the bottom.
// The border part is not scaled, matching the fixed insets in Calculate. A font 13 high gives 13 +
// 4 + 4 = 21 without scaling.
void TVYRCustomEdit::CalculateAutoHeight(int32_t& AHeight)
{
  AHeight = CalculateTextHeight() + dpiApply(4, GetCurrentDpi());
  if (FBorders)
    AHeight += 4;
}

bool TVYRCustomEdit::CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight)
{
  // The requested height is overwritten with the one the font calls for; the width stays as asked.
  CalculateAutoHeight(ANewHeight);
  return true;
}

// Splits the area between buttons and content. With borders, 121 by 21 first shrinks to (1, 1,
// 120, 20); CalculateButtons then cuts its share off the right side, and a second inset keeps the
// content clear of the frame.
void TVYRCustomEdit::Calculate(const TRect& R)
{
  TRect r = R;
  if (FBorders)
    TVYRRectHelper(r).Inflate(-1);
  CalculateButtons(r);
  if (FBorders)
    TVYRRectHelper(r).Inflate(-1);
  CalculateContent(r);
}

// Lays the buttons from right to left and returns the rest in R. Unscaled, (1, 1, 120, 20) with
// one button 18 wide puts it at 101 to 119 and sets R.Right to 101. Without visible buttons R is
// unchanged.
void TVYRCustomEdit::CalculateButtons(TRect& R)
{
  const int32_t gap = dpiApply(1, GetCurrentDpi());
  TRect work = TVYRRectHelper::InflateTo(R, -gap);
  const bool enabled = ButtonsGetEnabled();
  // The last button stands rightmost.
  for (int32_t i = FButtons->Count() - 1; i >= 0; --i)
  {
    TVYREditButton* button = FButtons->Items(i);
    // A hidden button is still calculated, with zero width and no gap, so it does not keep its old
    // bounds.
    const int32_t width = button->Visible() ? dpiApply(button->Width(), GetCurrentDpi()) : 0;
    TRect bounds(work.Right - width, work.Top, work.Right, work.Bottom);
    // A button works only if both it and the whole editor are enabled.
    button->SubClass()->SetFlag(bsfEnabled, enabled && button->Enabled());
    button->SubClass()->Calculate(bounds);
    work.Right = bounds.Left;
    if (button->Visible())
      work.Right -= gap;
  }
  R.Right = work.Right + gap;
}

TRect TVYRCustomEdit::CalculateEditorPosition()
{
  return TVYRRectHelper::InflateTo(GetClientRect(), -2);
}

void TVYRCustomEdit::EditorUpdateParamsCore()
{
  // The font must come first: ApplyColors then sets the text colour on the edit's font, which a
  // later SetFont would replace.
  TVYRCustomInplaceContainer::EditorUpdateParamsCore();
  FStyle->ApplyColors(FEditor, Enabled());
}

void TVYRCustomEdit::BoundsChanged()
{
  TVYRCustomInplaceContainer::BoundsChanged();
  // Bounds can change before the buttons exist or while the control goes away; there is nothing to
  // lay out then.
  if (!IsDestroying() && FButtons)
  {
    Calculate(GetClientRect());
    EditorUpdateBounds();
  }
}

void TVYRCustomEdit::DoFullRefresh()
{
  TVYRCustomInplaceContainer::DoFullRefresh();
  // Font before place: the vertical position is worked out from the edit's font height.
  EditorUpdateParams();
  EditorUpdateBounds();
}

void TVYRCustomEdit::SetTargetDPI(int32_t AValue)
{
  TVYRCustomInplaceContainer::SetTargetDPI(AValue);
  // The styles are scaled along with the control. Both must exist by now; the button style is made
  // in AfterConstruction.
  FStyle->SetTargetDPI(AValue);
  FStyleButton->SetTargetDPI(AValue);
}

TCursor STDMETHODCALLTYPE TVYRCustomEdit::GetCursor(const TPoint& P)
{
  TVYREditButton* button;
  if (FButtons->Find(P, button) && button->Enabled() && Enabled())
    return crHandPoint;
  return Cursor();
}

void TVYRCustomEdit::DoGetHint(const TPoint& P, String& AHint)
{
  // An empty button hint leaves AHint as the caller passed it. The base runs last and can still
  // change the text.
  String hint = FButtons->GetHint(P);
  if (!hint.empty())
    AHint = hint;
  TVYRCustomInplaceContainer::DoGetHint(P, AHint);
}

void TVYRCustomEdit::Localize(const String& ASection, const String& AName)
{
  TVYRCustomInplaceContainer::Localize(ASection, AName);
  if (FButtons->Count() == 0)
    return;
  const String section = LangSubSection(ASection, AName);
  if (!LangFile()->ExistsSection(section))
    return;
  // Each new caption would otherwise refresh the editor by itself, so the loop runs under one
  // update. Captions are looked up as b[0], b[1] and so on by position, and a missing entry keeps
  // the current text.
  TUpdateGuard<TVYREditButtons> update(FButtons);
  for (int32_t i = 0; i < FButtons->Count(); ++i)
  {
    TVYREditButton* button = FButtons->Items(i);
    button->SetCaption(LangGet(section, L"b[" + IntToStr(i) + L"]", button->Caption()));
  }
}

void TVYRCustomEdit::AssignTextDrawParams(TCanvas* ACanvas)
{
  // Assign copies the colour as well, so the style's text colour has to be set after it.
  ACanvas->Font()->Assign(Font());
  ACanvas->Font()->SetColor(FStyle->GetTextColor(Enabled()));
  ACanvas->Brush()->SetColor(FStyle->GetContentColor(Enabled()));
}

void TVYRCustomEdit::DrawEditorBackground(TCanvas* ACanvas, const TRect& R)
{
  ACanvas->Brush()->SetColor(FStyle->GetContentColor(Enabled()));
  ACanvas->FillRect(R);
  // The focused border colour is not used in the designer, where focus says nothing about the
  // running program.
  if (FBorders)
    FStyle->DrawBorders(ACanvas, R, Focused() && !ComponentState().Contains(csDesigning));
}

void TVYRCustomEdit::Paint()
{
  // Painted from back to front. The control is marked opaque, so this first step has to cover the
  // whole client area.
  DrawEditorBackground(Canvas(), GetClientRect());
  DrawContent(Canvas());
  FButtons->Draw(Canvas());
}

void TVYRCustomEdit::FocusChanged()
{
  TVYRCustomInplaceContainer::FocusChanged();
  // The border colour depends on the focus, so it has to be painted again.
  Invalidate();
}

void TVYRCustomEdit::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomInplaceContainer::MouseDown(AButton, AShift, X, Y);
  // A click beside the buttons (on the border) goes on typing.
  TVYREditButton* button;
  if (AButton == mbLeft && FEditor && !FButtons->Find(TPoint(X, Y), button) && !Focused() && FEditor->CanFocus())
    SetFocusToInnerEdit();
  // Buttons hear of the press after any focus change, and also of presses in the inner edit, which
  // arrive here through EditorMouseDown in container coordinates.
  FButtons->MouseDown(AButton, TPoint(X, Y));
}

void TVYRCustomEdit::MouseMove(TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomInplaceContainer::MouseMove(AShift, X, Y);
  FButtons->MouseMove(AShift, TPoint(X, Y));
}

void TVYRCustomEdit::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y)
{
  TVYRCustomInplaceContainer::MouseUp(AButton, AShift, X, Y);
  FButtons->MouseUp(AButton, TPoint(X, Y));
}

void STDMETHODCALLTYPE TVYRCustomEdit::MouseLeave()
{
  TVYRCustomInplaceContainer::MouseLeave();
  FButtons->MouseLeave();
}

void TVYRCustomEdit::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case CM_WANTSPECIALKEY:
    // An in-place editor takes arrows, Tab, Enter and Escape itself.
    if (FInplace)
    {
      AMessage.Result = 1;
      return;
    }
    break;
  case CM_ENABLEDCHANGED:
    // The base handles the message first; the inner edit then takes the same enabled state, and
    // the refresh gives it the matching colours.
    TVYRCustomInplaceContainer::WndProc(AMessage);
    if (FEditor)
      FEditor->SetEnabled(Enabled());
    FullRefresh();
    return;
  case CM_FONTCHANGED:
    TVYRCustomInplaceContainer::WndProc(AMessage);
    // The refresh hands the new font to the inner edit and centres it again for the new height.
    FullRefresh();
    return;
  default:
    break;
  }
  TVYRCustomInplaceContainer::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TVYRInnerEdit

namespace
{
// Decides where a word ends for DeleteNearWord. Letters and digits are not listed, so "abc123"
// counts as one word.
bool IsWordDelimiter(Char C)
{
  switch (C)
  {
  case 0x25: case 0x3D: case 0x3A: case 0x2B: case 0x2D: case 0x5C: case 0x2F: case 0x2A: case 0x3B: case 0x2C:
  case 0x7C: case 0x28: case 0x29: case 0x7B: case 0x7D: case 0x3C: case 0x3E: case 0x5B: case 0x5D: case 0x2E:
  case 0x40: case 0x23: case 0x24: case 0x5E: case 0x26: case 0x3F: case 0x21: case 0x22: case 0x27: case 0x20:
  case 0x0D: case 0x0A: case 0x09: case 0x00: case 0xAB: case 0xBB: case 0x201C: case 0x201D: case 0x5F:
    return true;
  default:
    return false;
  }
}

bool IsLoading(TWinControl* AControl)
{
  return AControl && AControl->ComponentState().Contains(csLoading);
}
} // namespace

TVYRInnerEdit::TVYRInnerEdit(TComponent* AOwner) : TCustomMaskEdit(AOwner)
{
  // The container draws the frame and decides the height, so the edit has neither a border nor a
  // height of its own.
  SetBorderStyle(bsNone);
  SetAutoSize(false);
  SetAutoSelect(true);
  SetDoubleBuffered(false);
  SetParentDoubleBuffered(false);
}

void TVYRInnerEdit::CreateParams(TCreateParams& AParams)
{
  TCustomMaskEdit::CreateParams(AParams);
  // Taken out after the base has filled in the styles, so an edge it may have added is gone.
  AParams.ExStyle &= ~WS_EX_CLIENTEDGE;
}

// A real edit mask is used for date and time alone, with the format shown as the hint. Other kinds
// clear the mask and are checked key by key in CanType.
void TVYRInnerEdit::SetInputMask(TVYREditInputMask AValue)
{
  FInputMask = AValue;
  if (AValue == eimDateAndTime)
  {
    SetEditMask(EditDateTimeFormatToMask());
    SetTextHint(EditDateTimeFormatToString());
  }
  else
  {
    SetEditMask(String());
    SetTextHint(String());
  }
}

// Builds the text as it would be after the key and tests whether that is still a number. With
// "12", the 2 selected and 5 typed, the candidate is "15". Clamping keeps the selection inside the
// text, so substr cannot fail.
bool TVYRInnerEdit::CanType(Char AKey)
{
  if (FInputMask == eimText || FInputMask == eimDateAndTime)
    return true;
  const String text = Text();
  const int32_t start = std::clamp(SelStart(), 0, static_cast<int32_t>(text.size()));
  const int32_t length = std::clamp(SelLength(), 0, static_cast<int32_t>(text.size()) - start);
  const String candidate = text.substr(0, start) + AKey + text.substr(static_cast<size_t>(start + length));
  // A lone sign is no number yet, but without this a signed value could not be typed from its
  // first character.
  if (candidate == L"-" || candidate == L"+")
    return true;
  if (FInputMask == eimFloat)
  {
    double value;
    // Accepts the user's number format as well as the invariant one, so a value with a decimal
    // point passes under any locale.
    return TryStrToFloat(candidate, value, FormatSettings) || TryStrToFloat(candidate, value, TFormatSettings::Invariant());
  }
  int32_t value;
  // The candidate must fit 32 bits: 2147483647 passes, and a further digit is refused.
  return TryStrToInt(candidate, value);
}

void TVYRInnerEdit::KeyPressCore(Char& AKey)
{
  // A masked edit checks characters itself. Control characters skip the test, so Backspace and the
  // clipboard shortcuts keep working in number fields.
  if (!IsMasked() && FInputMask != eimText && AKey >= L' ' && AKey != 0x7F)
  {
    if (FInputMask == eimFloat && AKey == L'.')
      AKey = FormatSettings.DecimalSeparator;
    if (!CanType(AKey))
      AKey = 0;
  }
  // Enter and Escape insert nothing (and do not beep).
  if (AKey == VK_RETURN || AKey == VK_ESCAPE)
    AKey = 0;
}

void TVYRInnerEdit::KeyPress(Char& AKey)
{
  // The base comes first so its own handling can change or swallow the key; 0 means swallowed, and
  // nothing more is checked.
  TCustomMaskEdit::KeyPress(AKey);
  // Ctrl+Backspace did its work on key-down; its character would land in the text.
  if (AKey == 0x7F)
    AKey = 0;
  if (AKey != 0)
    KeyPressCore(AKey);
}

void TVYRInnerEdit::KeyDown(uint16_t& AKey, TShiftState AShift)
{
  // Compares the whole shift state, so Ctrl together with Shift or Alt goes to the base.
  if (AShift == TShiftState{ssCtrl})
  {
    if (AKey == 'A' && ReadOnly())
    {
      SelectAll();
      AKey = 0;
      return;
    }
    if ((AKey == VK_BACK || AKey == VK_DELETE) && !ReadOnly())
    {
      DeleteNearWord(SelStart(), AKey == VK_BACK ? -1 : 1);
      AKey = 0;
      return;
    }
  }
  TCustomMaskEdit::KeyDown(AKey, AShift);
}

// Deletes from the caret over any delimiters and then over one word. In "hello world", going back
// from 11 stops at the space with i = 6 and leaves "hello ". Going forward from 0 also stops at
// the space with i = 6, but takes it along and leaves "world".
void TVYRInnerEdit::DeleteNearWord(int32_t APosition, int32_t ADirection)
{
  const String s = Text();
  const int32_t length = static_cast<int32_t>(s.size());
  // 1-based positions as the rule counts them: s[i - 1] is the i-th character.
  int32_t i = APosition + ADirection;
  while (i >= 1 && i <= length && IsWordDelimiter(s[i - 1]))
    i += ADirection;
  while (i >= 1 && i <= length && !IsWordDelimiter(s[i - 1]))
    i += ADirection;
  // The loops can leave i below 0 or past the end, so both ends are clamped. Going back from
  // position 0 gives an empty range, and the text is not touched.
  const int32_t from = std::clamp(std::min(APosition, i), 0, length);
  const int32_t to = std::clamp(std::max(APosition, i), 0, length);
  if (from == to)
    return;
  SetText(s.substr(0, static_cast<size_t>(from)) + s.substr(static_cast<size_t>(to)));
  // Setting the whole text moves the caret, so it is put back where the removed part began.
  SetSelStart(from);
}

void TVYRInnerEdit::Change()
{
  // Text set while the editor loads is no user's change.
  if (IsLoading(Parent()))
    return;
  TCustomMaskEdit::Change();
}

void TVYRInnerEdit::WndProc(TMessage& AMessage)
{
  if (AMessage.Msg == WM_PASTE && !IsMasked())
  {
    // The clipboard text goes in as it is; the owner then makes it a valid value.
    if (!ReadOnly())
      SetSelText(Clipboard()->AsText());
    AMessage.Result = 0;
    if (OnValidate)
      OnValidate();
    return;
  }
  try
  {
    TCustomMaskEdit::WndProc(AMessage);
  }
  catch (const Exception&)
  {
    // A failure of the edit's default handling is dropped: typing goes on.
  }
  // Reached by a paste into a masked edit, which the base has carried out; an unmasked paste has
  // returned above.
  if (AMessage.Msg == WM_PASTE && OnValidate)
    OnValidate();
}
