/*
 * Builds the form classes on top of TForm: scaling between DPIs, styled colours and dark captions,
 * stored window positions, topmost windows, wheel routing and popups. Requests for a new scale end
 * in TVYRBasicForm::ScaleForPPI, which calls DpiChanged so that TVYRCustomForm can bring its
 * style, colour and image lists along. TVYRCustomForm makes its style and padding in the
 * constructor and takes in resource changes only once AfterConstruction has run. Popups tell the
 * active form about themselves with menu loop messages, which that form counts to keep its caption
 * active. The mouse hook, the modal events object and the attribute call are shared by the whole
 * process until VYR_UI_Forms_Finalization clears them.
 */
#include "VYR.UI.Forms.h"
#include "System.SysUtils.h"
#include "VYR.Classes.h"
#include "VYR.UI.ImageList.h"
#include "VYR.UI.HintWindow.h"
#include "VYR.Threading.h"
#include "VYR.Utils.Desktop.h"
#include "VYR.Utils.Common.h"

#include <dwmapi.h>

#include <algorithm>

VYR_IMPLEMENT_CLASS(TVYRStyleForm, TVYRStyle)

VYR_PUBLISHED_BEGIN(TVYRStyleForm)
  VYR_PROPERTY_INDEXED_RW(ColorBorder1, GetColor, &TVYRStyle::SetColor, 0).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorBorder2, GetColor, &TVYRStyle::SetColor, 1).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorContent, GetColor, &TVYRStyle::SetColor, 3).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorCaption, GetColor, &TVYRStyle::SetColor, 4).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorCaptionInactive, GetColor, &TVYRStyle::SetColor, 5).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(ColorText, GetColor, &TVYRStyle::SetColor, 6).Stored<&TVYRStyle::IsColorStored>(),
  VYR_PROPERTY_INDEXED_RW(Glyphs, GetTexture, &TVYRStyle::SetTexture, 0).Stored<&TVYRStyle::IsTextureStored>(),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRBasicForm, TForm)

VYR_PUBLISHED_BEGIN(TVYRBasicForm)
  VYR_PROPERTY_RW(ClientHeight, ClientHeightProp, &TVYRBasicForm::SetClientHeight),
  VYR_PROPERTY_RW(ClientWidth, ClientWidthProp, &TVYRBasicForm::SetClientWidth),
  VYR_PROPERTY(ParentFont).Default(false),
  VYR_PROPERTY(PixelsPerInch),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRCustomForm, TVYRBasicForm)
VYR_IMPLEMENT_CLASS(TVYRForm, TVYRCustomForm)

VYR_PUBLISHED_BEGIN(TVYRForm)
  VYR_PROPERTY(Padding),
  VYR_PROPERTY(ShowInTaskBar).Default(stDefault),
  VYR_PROPERTY(StayOnTop).Default(false),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRLocalizableForm, TVYRForm)
VYR_IMPLEMENT_CLASS(TVYRPopupWindow, TVYRBasicForm)

namespace
{
// The process's hook and events object; made on first need, freed by the module's shutdown.
HHOOK WheelHook = nullptr;
TApplicationEvents* StayOnTopEvents = nullptr;
// The window manager's attribute call in place of the system's, or nil.
TVYRDwmSetWindowAttribute DwmAttributeCall = nullptr;

// Both attribute writes, the dark caption and the window corners, go through here, so one call of
// vyFormSetDwmAttributeCall redirects them together.
HRESULT DwmSetAttribute(HWND AWindow, DWORD AAttribute, LPCVOID AValue, DWORD ASize)
{
  if (DwmAttributeCall)
    return DwmAttributeCall(AWindow, AAttribute, AValue, ASize);
  return DwmSetWindowAttribute(AWindow, AAttribute, AValue, ASize);
}

// Collects a form and every control below it (depth first) for a rescale, and forgets any of
// them that is destroyed meanwhile.
class TScaleList : public TComponent
{
  VYR_CLASS(TScaleList, TComponent)
public:
  using TComponent::TComponent;
  // The list withdraws its notifications before it goes, because a control that outlives it would
  // otherwise notify a destroyed component.
  void BeforeDestruction() override
  {
    for (TControl* c : Items)
      c->RemoveFreeNotification(this);
    Items.clear();
    TComponent::BeforeDestruction();
  }
  void Collect(TControl* AControl)
  {
    // A control is stored before its children, so a walk from the end of Items meets children
    // before their parents. ScaleForPPI depends on this order.
    Items.push_back(AControl);
    AControl->FreeNotification(this);
    if (auto* win = dynamic_cast<TWinControl*>(AControl))
      for (int32_t i = 0; i < win->ControlCount(); ++i)
        Collect(win->Controls(i));
  }
  std::vector<TControl*> Items;

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override
  {
    TComponent::Notification(AComponent, AOperation);
    // The closing step of ScaleForPPI looks each control up in Items before it sends to it, and
    // that test works only because destroyed controls are erased here.
    if (AOperation == opRemove)
      Items.erase(std::remove_if(Items.begin(), Items.end(), [AComponent](TControl* c) { return c == AComponent; }), Items.end());
  }
};
VYR_IMPLEMENT_CLASS(TScaleList, TComponent)

// The modifiers of a key message's key data (Alt from the context bit, the others from the
// keyboard state).
TShiftState KeyDataToShiftState(LPARAM AKeyData)
{
  TShiftState result;
  if (GetKeyState(VK_SHIFT) < 0)
    result.Include(ssShift);
  if (GetKeyState(VK_CONTROL) < 0)
    result.Include(ssCtrl);
  if (AKeyData & 0x20000000)
    result.Include(ssAlt);
  return result;
}

// LoadPosition restores a stored size and the maximized state only for these two border styles;
// other forms get back their place alone.
bool IsResizable(TCustomForm* AForm)
{
  return AForm->BorderStyle() == bsSizeable || AForm->BorderStyle() == bsSizeToolWin;
}

// "%d,%d,%d,%d" with four integers and a positive size, else nothing.
bool ParseWindowRect(const String& AText, TRect& ARect)
{
  // "10,20,810,620" gives a rectangle of 800 by 600. The fourth part runs to the end of the text,
  // so a fifth number fails: "1,2,3,4,5" leaves "4,5", which is no integer. Spaces around a number
  // are trimmed.
  int32_t values[4];
  size_t start = 0;
  for (int32_t i = 0; i < 4; ++i)
  {
    const size_t end = i < 3 ? AText.find(L',', start) : AText.size();
    if (end == String::npos)
      return false;
    const String part = Trim(AText.substr(start, end - start));
    if (!TryStrToInt(part, values[i]))
      return false;
    start = end + 1;
  }
  // ARect is written before its size is tested, so its content counts only when the result is
  // true.
  ARect = TRect(values[0], values[1], values[2], values[3]);
  return ARect.Width() > 0 && ARect.Height() > 0;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRStyleForm

void TVYRStyleForm::InitializeResources()
{
  ColorBorder1()->InitailizeDefaults(L"Form.Colors.Border", false);
  ColorBorder2()->InitailizeDefaults(L"Form.Colors.BorderInactive", false);
  ColorContent()->InitailizeDefaults(L"Form.Colors.Background", true);
  ColorCaption()->InitailizeDefaults(L"Form.Colors.CaptionText", true);
  ColorCaptionInactive()->InitailizeDefaults(L"Form.Colors.CaptionTextInactive", true);
  ColorText()->InitailizeDefaults(L"Form.Colors.Text", true);
  Glyphs()->InitailizeDefaults(L"Form.Textures.Glyphs");
}

// The font belongs to Screen and is null when there is no Screen, so a caller has to test the
// result.
TFont* TVYRStyleForm::CaptionFont() const
{
  return Screen ? Screen->CaptionFont() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TVYRBasicForm

void TVYRBasicForm::AfterConstruction()
{
  TVYRApplication::ListenerAdd(static_cast<IVYRApplicationListener*>(this));
  // A form that cannot be made (no form resource) must not stay a listener.
  TFailureGuard unlisten([this] { TVYRApplication::ListenerRemove(static_cast<IVYRApplicationListener*>(this)); });
  TForm::AfterConstruction();
  // A schema chosen before this form became a listener sent it no notice, so it is applied here
  // once the components have been loaded.
  if (TVYRApplication::ColorSchema().IsAssigned())
    ApplyColorSchema();
}

void TVYRBasicForm::BeforeDestruction()
{
  TForm::BeforeDestruction();
  TVYRApplication::ListenerRemove(static_cast<IVYRApplicationListener*>(this));
}

void TVYRBasicForm::InitializeNewForm()
{
  SetVisible(false);
  TForm::InitializeNewForm();
  // The current PPI must be set before the font height is derived from it, since a zero here would
  // give a height of zero.
  if (CurrentPPI() == 0)
    SetCurrentPPI(PixelsPerInch());
  // Turns the point size into pixels at the form's PPI: size 9 at 96 gives 9 * 96 / 72 = 12, set
  // as -12. The negative sign asks for a character height instead of a cell height.
  if (!ParentFont())
    Font()->SetHeight(-MulDiv(Font()->Size(), CurrentPPI(), 72));
}

// While the form resource is being read the value is only remembered, together with its scaling
// flag. ReadState applies it when all properties are in, so the order of properties in the
// resource does not matter.
void TVYRBasicForm::SetClientWidth(int32_t AValue)
{
  if (ComponentState().Contains(csReading))
  {
    FDeferredClientWidth = AValue;
    TScalingFlags flags = ScalingFlags();
    flags.Include(sfWidth);
    SetScalingFlags(flags);
    return;
  }
  TForm::SetClientWidth(AValue);
}

// Follows the same path as SetClientWidth: stored during reading, applied by ReadState, passed
// straight on at any other time.
void TVYRBasicForm::SetClientHeight(int32_t AValue)
{
  if (ComponentState().Contains(csReading))
  {
    FDeferredClientHeight = AValue;
    TScalingFlags flags = ScalingFlags();
    flags.Include(sfHeight);
    SetScalingFlags(flags);
    return;
  }
  TForm::SetClientHeight(AValue);
}

void TVYRBasicForm::ReadState(TReader* AReader)
{
  // Alignment stays off for the whole read and the two size changes after it, so children are not
  // laid out against a half-read form. The guard turns it on again even when reading throws.
  DisableAlign();
  TLeaveGuard enable([this] { EnableAlign(); });
  FDeferredClientWidth = 0;
  FDeferredClientHeight = 0;
  TForm::ReadState(AReader);
  // Calls the inherited setter directly, because the form's own one would merely store the value
  // again while csReading is set. Zero means that no width was read.
  if (FDeferredClientWidth > 0)
    TForm::SetClientWidth(FDeferredClientWidth);
  if (FDeferredClientHeight > 0)
    TForm::SetClientHeight(FDeferredClientHeight);
}

void TVYRBasicForm::Loaded()
{
  TForm::Loaded();
  TakeParentFont();
}

// Takes the font from the parent at run time, or else the application's default font, which is
// converted from the system DPI to the form's PPI. The parent's font is copied without conversion.
void TVYRBasicForm::TakeParentFont()
{
  if (!ParentFont() || FFontAdopting)
    return;
  // Assigning the font can send messages that lead back here, and the flag makes such a nested
  // call return at once.
  FFontAdopting = true;
  TLeaveGuard done([this] { FFontAdopting = false; });
  if (Parent() && !ComponentState().Contains(csDesigning))
    Font()->Assign(Parent()->Font());
  else if (TFont* font = TVYRApplication::GetDefaultFont())
  {
    TFontHelper(Font()).Assign(font, vyGetSystemDpi(), CurrentPPI());
  }
  // Assigning a font clears the flag.
  SetParentFont(true);
}

void TVYRBasicForm::DpiChanged()
{
  TakeParentFont();
}

// Called from inside ScaleForPPI, the request goes on to the class library. From elsewhere the
// ratio becomes a target PPI, so that the whole sequence runs: 144/96 on a form at 96 asks for
// 144. A zero divisor is ignored.
void TVYRBasicForm::ChangeScale(int32_t M, int32_t D, bool AIsDpiChange)
{
  if (FLibraryScaling)
  {
    TForm::ChangeScale(M, D, AIsDpiChange);
    return;
  }
  if (D != 0)
    ScaleForPPI(MulDiv(CurrentPPI(), M, D), nullptr);
}

// Moves the form and all its controls to a new PPI. Nested calls, values below 96 and the current
// PPI do nothing. ATargetRect, when given, becomes the final bounds as it stands; otherwise the
// size is worked out from the old client area.
void TVYRBasicForm::ScaleForPPI(int32_t ANewPPI, const TRect* ATargetRect)
{
  if (FLibraryScaling || ANewPPI < 96 || ANewPPI == CurrentPPI())
    return;
  // Asking for the handle creates the window if needed, since the messages and the client
  // rectangle below depend on it.
  Handle();

  TFreeGuard<TScaleList> list(New<TScaleList>(nullptr));
  list->Collect(this);
  for (TControl* c : std::vector<TControl*>(list->Items))
    c->Perform(CM_SCALECHANGING);
  // Drawing is stopped only for a window that is on screen, which spares the user the intermediate
  // layouts.
  const bool noRedraw = vyOSCheckVersion(6, 0) && IsWindowVisible(Handle()) && !ComponentState().Contains(csDesigning);
  if (noRedraw)
    SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
  DisableAlign();

  // Runs on every way out, including an exception. Fonts and style follow the new PPI first, then
  // alignment is released and runs once with them, and only after that do the controls hear that
  // the change is over.
  TLeaveGuard finish([&] {
    DpiChanged();
    EnableAlign();
    Realign();
    if (noRedraw)
      SendMessageW(Handle(), WM_SETREDRAW, TRUE, 0);
    // A handler may destroy controls, so the walk uses a copy and checks each entry against the
    // live list. Going backwards tells children before their parents.
    std::vector<TControl*> items = list->Items;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
      if (std::find(list->Items.begin(), list->Items.end(), *it) != list->Items.end())
        (*it)->Perform(CM_SCALECHANGED);
    // Turning redraw on does not repaint what changed in the meantime, so the window and its
    // children are invalidated explicitly.
    if (noRedraw)
      RedrawWindow(Handle(), nullptr, nullptr, RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
  });

  // These values are read before the inherited scaling changes them; the new size and the font
  // flag are derived from them afterwards.
  const int32_t oldPPI = CurrentPPI();
  const TRect oldBounds = BoundsRect();
  const TRect oldClient = GetClientRect();
  const bool parentFont = ParentFont();
  {
    // Scaled is on during the inherited call even for a form that keeps it off, such as
    // TVYRPopupWindow. FLibraryScaling sends nested ChangeScale calls to the class library, and
    // both are put back if the call throws.
    const bool scaled = Scaled();
    SetScaled(true);
    FLibraryScaling = true;
    TLeaveGuard restore([&] {
      FLibraryScaling = false;
      SetScaled(scaled);
    });
    TForm::ScaleForPPI(ANewPPI);
  }
  SetCurrentPPI(ANewPPI);
  SetPixelsPerInch(ANewPPI);
  // Scaling a font counts as giving the form a font of its own, which clears the flag, so the
  // earlier value is restored.
  SetParentFont(parentFont);

  if (ATargetRect)
    SetBoundsRect(*ATargetRect);
  else if (!AutoScroll() && HorzScrollBar()->Range() == 0 && VertScrollBar()->Range() == 0)
  {
    // A maximized window fills its monitor at any DPI, so it goes back to the bounds it had.
    if (WindowState() == wsMaximized)
      SetBoundsRect(oldBounds);
    else
    {
      // The frame keeps its pixels; only the client area scales.
      const int32_t width = oldBounds.Width() + MulDiv(oldClient.Width(), ANewPPI, oldPPI) - oldClient.Width();
      const int32_t height = oldBounds.Height() + MulDiv(oldClient.Height(), ANewPPI, oldPPI) - oldClient.Height();
      SetBounds(oldBounds.Left, oldBounds.Top, width, height);
    }
  }
}

void TVYRBasicForm::ScaleForCurrentDPI()
{
  DisableAlign();
  TLeaveGuard enable([this] { EnableAlign(); });
  // A form placed in a parent is left out, since it is collected and scaled as a control of the
  // outer form.
  if (Scaled() && !ComponentState().Contains(csDesigning) && !Parent())
    ScaleForPPI(TVYRApplication::GetTargetDPI(this), nullptr);
  // Drops the flags that SetClientWidth and SetClientHeight gathered during loading, so they
  // cannot affect a later scaling.
  SetScalingFlags(TScalingFlags());
  Perform(CM_PARENTBIDIMODECHANGED);
}

void TVYRBasicForm::DoShow()
{
  // The inherited call runs OnShow first, so controls made by a handler are included in any
  // rescale that follows.
  TForm::DoShow();
  ScaleForCurrentDPI();
}

// Goes through the components the form owns, not its child controls, and hands the schema to those
// that support IVYRColorSchema. The others are passed over.
void TVYRBasicForm::ApplyColorSchema()
{
  const TVYRColorSchema schema = TVYRApplication::ColorSchema();
  for (int32_t i = 0; i < ComponentCount(); ++i)
  {
    TComPtr<IVYRColorSchema> target;
    if (Supports(static_cast<TObject*>(Components(i)), target))
      target->ApplyColorSchema(schema);
  }
}

void TVYRBasicForm::ApplicationSettingsChanged(const TVYRApplicationChanges& AChanges)
{
  if (AChanges.Contains(vyScalingMode) && Scaled() && !ComponentState().Contains(csDesigning))
    ScaleForCurrentDPI();
  if (AChanges.Contains(vyColorSchema))
    ApplyColorSchema();
}

// Chooses how the window is tied to others: none without a control, the control's top-level form
// as popup parent, or automatic for a control that stands on no form. Callers may pass the result
// of a failed cast, as null is a valid answer.
void TVYRBasicForm::InitPopupMode(TControl* AControl)
{
  if (!AControl)
  {
    SetPopupMode(pmNone);
    return;
  }
  if (TCustomForm* form = GetParentForm(AControl, true))
    SetPopupParent(form);
  else
    SetPopupMode(pmAuto);
}

// Answers that the key was not used, so the message goes on to the inherited handling.
// TVYRCustomForm puts Ctrl+Enter and Escape in front of this.
bool TVYRBasicForm::DialogChar(TMessage&)
{
  return false;
}

void TVYRBasicForm::AdjustSize()
{
  // Fitting the size would take a maximized form out of its full extent, so only its children are
  // aligned again.
  if (IsTopLevelControl() && WindowState() == wsMaximized && !AutoSize())
  {
    RequestAlign();
    return;
  }
  TForm::AdjustSize();
}

void TVYRBasicForm::AlignControls(TControl*, TRect& ARect)
{
  // Replaces the inherited alignment entirely; every realign of these forms is laid out by
  // TVYROrderedAlign.
  TVYROrderedAlign::Apply(this, ARect);
}

void TVYRBasicForm::WndProc(TMessage& AMessage)
{
  // TVYRControls sees each message first, and one it reports as handled reaches none of the cases
  // below.
  if (TVYRControls::WndProc(this, AMessage))
    return;
  switch (AMessage.Msg)
  {
  case CM_DIALOGKEY:
    if (DialogChar(AMessage))
    {
      AMessage.Result = 1;
      return;
    }
    break;
  case CM_PARENTFONTCHANGED:
    if (!ParentFont())
      return;
    // A nonzero WParam means that LParam carries the font to use. Assigning it clears ParentFont,
    // so the flag is set again; otherwise the form would stop following its parent after the first
    // change.
    if (AMessage.WParam != 0)
    {
      Font()->Assign(reinterpret_cast<TFont*>(AMessage.LParam));
      SetParentFont(true);
    }
    else
      TakeParentFont();
    return;
  case WM_DPICHANGED:
  {
    // Not the class library's: the form decides itself, and only without a target DPI.
    const int32_t newDpi = LOWORD(AMessage.WParam);
    if (newDpi != 0 && Scaled() && !ComponentState().Contains(csLoading) && !ComponentState().Contains(csDesigning) &&
        newDpi != CurrentPPI() && TVYRApplication::TargetDPI() == 0)
    {
      // ScaleForPPI changes CurrentPPI, so the old value is kept for the event that follows it.
      const int32_t oldDpi = CurrentPPI();
      DoBeforeMonitorDpiChanged(oldDpi, newDpi);
      // LParam points to the window rectangle Windows suggests for the new DPI. Using it as the
      // target keeps the window where the user is dragging it.
      const TRect target(*reinterpret_cast<const RECT*>(AMessage.LParam));
      ScaleForPPI(newDpi, &target);
      DoAfterMonitorDpiChanged(oldDpi, newDpi);
    }
    AMessage.Result = 0;
    return;
  }
  case WM_SYSKEYUP:
    if (AMessage.WParam == VK_MENU)
    {
      // Releasing Alt must not open the window menu.
      uint16_t key = VK_MENU;
      KeyUp(key, KeyDataToShiftState(AMessage.LParam));
      AMessage.WParam = 0;
      AMessage.Result = 0;
      return;
    }
    break;
  case WM_APPCOMMAND:
    TForm::WndProc(AMessage);
    // A media or browser key that nothing in the form used is offered to the application's window.
    if (AMessage.Result == 0 && Application)
      AMessage.Result = SendMessageW(Application->Handle(), WM_APPCOMMAND, AMessage.WParam, AMessage.LParam);
    return;
  case WM_SETTINGCHANGE:
    TForm::WndProc(AMessage);
    // The setting that changed may be the DPI, so the remembered system value is dropped on every
    // such message.
    vyResetSystemDpi();
    // LParam may be null or name the changed area; this name is the one Windows sends when its
    // light, dark or accent colours change.
    if (AMessage.LParam && std::wcscmp(reinterpret_cast<const wchar_t*>(AMessage.LParam), L"ImmersiveColorSet") == 0)
      TVYRApplication::UpdateColorSet();
    return;
  case WM_SYSCOLORCHANGE:
    TForm::WndProc(AMessage);
    TVYRApplication::UpdateColorSet();
    return;
  default:
    break;
  }
  TForm::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TVYRCustomForm

TVYRCustomForm::TVYRCustomForm(TComponent* AOwner) : TVYRBasicForm(AOwner)
{
  BeforeFormCreate();
}

TVYRCustomForm::TVYRCustomForm(TComponent* AOwner, int32_t ADummy) : TVYRBasicForm(AOwner, ADummy)
{
  BeforeFormCreate();
}

namespace
{
// The top-level form that holds the window (the window's own form, or the form a control
// stands on), else the application.
TComponent* OwnerOfWindow(HWND AWindow)
{
  TWinControl* control = AWindow ? FindControl(AWindow) : nullptr;
  if (TCustomForm* top = control ? GetParentForm(control, true) : nullptr)
    return top;
  return Application;
}
} // namespace

TVYRCustomForm::TVYRCustomForm(HWND AOwnerWindow, bool ANew) : TVYRBasicForm(OwnerOfWindow(AOwnerWindow))
{
  // The raw handle is kept beside the owner, since the window may belong to no known control.
  // CreateParams makes it the owner window in either case.
  FOwnerWindow = AOwnerWindow;
  // The resource is read after construction, so the flag still decides it here.
  SetCreateNew(ANew);
  BeforeFormCreate();
}

TVYRCustomForm::~TVYRCustomForm()
{
  if (FPadding)
    FPadding->Free();
  if (FStyle)
    FStyle->Free();
  MinimizeMemoryUsage();
}

// Each constructor ends here, before any resource is read, so style and padding exist when the
// reader sets their properties. State 2 means creation is under way: resource notices are dropped
// until AfterConstruction sets 1.
void TVYRCustomForm::BeforeFormCreate()
{
  FCreationState = 2;
  FPadding = New<TVYRPadding>(0);
  FPadding->SetOnChange([this](TObject* ASender) { PaddingChanged(ASender); });
  FStyle = New<TVYRStyleForm>(static_cast<TPersistent*>(this));
}

void TVYRCustomForm::AfterFormCreate()
{
  SetDoubleBuffered(true);
  TVYRFormMouseWheelHelper::CheckInstall();
}

void TVYRCustomForm::FormCreated()
{
  TVYRBasicForm::FormCreated();
  // After the resource and before OnCreate, which may turn double buffering off again.
  AfterFormCreate();
  // The owner can be Application, which is no windowed control. The cast then gives null and the
  // popup mode becomes pmNone.
  if (FOwnerWindow)
    InitPopupMode(dynamic_cast<TWinControl*>(Owner()));
}

void TVYRCustomForm::AfterConstruction()
{
  TVYRBasicForm::AfterConstruction();
  // Notices count from here on. Those dropped during creation are made up for by the two calls
  // below.
  FCreationState = 1;
  ResourceChanged();
  UpdateImageLists();
}

void TVYRCustomForm::BeforeDestruction()
{
  TVYRBasicForm::BeforeDestruction();
}

void TVYRCustomForm::PaddingChanged(TObject*)
{
  // AdjustClientRect subtracts the padding during alignment, so a realign is enough to show the
  // change.
  Realign();
}

void TVYRCustomForm::SetShowInTaskBar(TShowInTaskbar AValue)
{
  FShowInTaskBar = AValue;
  // Without a window the stored value is enough, because CreateParams reads it later. An existing
  // window has its style bit changed in place and is not recreated.
  if (HandleAllocated() && !ComponentState().Contains(csDesigning))
  {
    LONG_PTR style = GetWindowLongPtrW(Handle(), GWL_EXSTYLE);
    style = AValue == stAlways ? (style | WS_EX_APPWINDOW) : (style & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW));
    SetWindowLongPtrW(Handle(), GWL_EXSTYLE, style);
  }
}

void TVYRCustomForm::SetStayOnTop(bool AValue)
{
  FStayOnTop = AValue;
  // Refreshes all forms and not just this one, because the forms it owns take over its topmost
  // state.
  TVYRStayOnTopHelper::Refresh();
  StayOnTopChanged();
}

// Climbs the chain of owner windows: the answer is yes if this form or a TVYRCustomForm above it
// asks for it. Before the window exists, the owner handed to the constructor stands in. The climb
// ends at an owner that is not such a form.
bool TVYRCustomForm::ShouldBeStayOnTop()
{
  if (FStayOnTop)
    return true;
  HWND owner = HandleAllocated() ? GetWindow(Handle(), GW_OWNER) : FOwnerWindow;
  auto* ownerForm = dynamic_cast<TVYRCustomForm*>(owner ? FindControl(owner) : nullptr);
  return ownerForm && ownerForm != this && ownerForm->ShouldBeStayOnTop();
}

void TVYRCustomForm::ResourceChanged()
{
  // An empty style colour leaves the form's own Color untouched.
  if (!FStyle->ColorContent()->IsEmpty())
    SetColor(FStyle->ColorContent()->AsColor());
}

void TVYRCustomForm::ResourceChanged(TObject*, TVYRResource*)
{
  if (FCreationState == 1 && !ComponentState().Contains(csDestroying))
    ResourceChanged();
}

TVYRResource* TVYRCustomForm::GetResource(const String& AID, TClass AClass, TVYRResource* ARequester)
{
  return TVYRRootResourceCollection::GetResource(AID, AClass, ARequester);
}

void TVYRCustomForm::UpdateImageLists()
{
  TVYRImageListReplacer::Execute(CurrentPPI(), this);
}

void TVYRCustomForm::ApplicationSettingsChanged(const TVYRApplicationChanges& AChanges)
{
  TVYRBasicForm::ApplicationSettingsChanged(AChanges);
  if (AChanges.Contains(vyDarkMode))
  {
    UpdateNonClientColors();
    UpdateImageLists();
  }
}

void TVYRCustomForm::DpiChanged()
{
  TVYRBasicForm::DpiChanged();
  // The style must know the new DPI before anything is read from it. During creation the colour is
  // left alone, as AfterConstruction sets it.
  FStyle->SetTargetDPI(CurrentPPI());
  if (FCreationState == 1)
    ResourceChanged();
  UpdateImageLists();
}

void TVYRCustomForm::AdjustClientRect(TRect& ARect)
{
  TVYRBasicForm::AdjustClientRect(ARect);
  // The margins are scaled anew on each call, so a DPI change needs no extra step for the padding.
  const TRect padding = FPadding->GetScaledMargins(CurrentPPI());
  ARect.Left += padding.Left;
  ARect.Top += padding.Top;
  ARect.Right -= padding.Right;
  ARect.Bottom -= padding.Bottom;
}

void TVYRCustomForm::CreateParams(TCreateParams& AParams)
{
  TVYRBasicForm::CreateParams(AParams);
  // A form inside another window is a child: it has no taskbar button and no owner window.
  if (Parent() || ParentWindow())
    return;
  if (FShowInTaskBar == stAlways)
    AParams.ExStyle |= WS_EX_APPWINDOW;
  if (FOwnerWindow)
    AParams.WndParent = FOwnerWindow;
  else if (Application && AParams.WndParent == Application->HandleIfMade() && Application->MainForm() &&
           Application->MainForm() != this && Application->MainForm()->HandleAllocated())
    AParams.WndParent = Application->MainForm()->Handle();
}

void TVYRCustomForm::CreateHandle()
{
  TVYRBasicForm::CreateHandle();
  // The attribute belongs to the window, not the form, so each newly created handle has to be
  // given it again.
  UpdateNonClientColors();
}

void TVYRCustomForm::UpdateNonClientColors()
{
  if (!HandleAllocated() || !vyOSCheckVersion(10, 0, 18985))
    return;
  const BOOL dark = TVYRApplication::IsDarkMode() ? -1 : 0;
  DwmSetAttribute(Handle(), 20, &dark, sizeof(dark));
  // The frame takes the new colours only when it is drawn again.
  const UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
  // A call with an unchanged size would not redraw the frame, so the window grows by one pixel in
  // width and shrinks back.
  SetWindowPos(Handle(), nullptr, 0, 0, Width() + 1, Height(), flags);
  SetWindowPos(Handle(), nullptr, 0, 0, Width(), Height(), flags);
}

bool TVYRCustomForm::DialogChar(TMessage& AMessage)
{
  // Modifiers are compared as a whole set, so Ctrl+Shift+Enter does not confirm and Shift+Escape
  // does not close. Escape cancels a modal form, and closes another one only if CanCloseByEscape
  // agrees.
  const TShiftState all = KeyDataToShiftState(AMessage.LParam);
  const bool modal = FormState().Contains(fsModal);
  if (AMessage.WParam == VK_RETURN && all == TShiftState{ssCtrl} && modal)
  {
    SetModalResult(mrOk);
    return true;
  }
  if (AMessage.WParam == VK_ESCAPE && all == TShiftState{})
  {
    if (modal)
    {
      SetModalResult(mrCancel);
      return true;
    }
    if (CanCloseByEscape())
    {
      Close();
      return true;
    }
  }
  return TVYRBasicForm::DialogChar(AMessage);
}

void TVYRCustomForm::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case CM_FONTCHANGED:
    if (FCreationState == 1)
      ResourceChanged();
    break;
  case CM_RECREATEWND:
    // LoadPosition changes properties that can ask for a new window. Such a request is dropped
    // while it runs, so the placement just given to the handle is not lost.
    if (FPositionLoading != 0)
      return;
    break;
  case CM_SHOWINGCHANGED:
  {
    // The inherited handling shows and centres the form first. Centred on a form near a screen
    // edge it can reach outside the monitor, and is then moved in.
    TVYRBasicForm::WndProc(AMessage);
    if (Visible() && (Position() == poMainFormCenter || Position() == poOwnerFormCenter))
      MakeFullyVisible(Monitor());
    return;
  }
  case WM_PAINT:
    // A nonzero WParam is a device context supplied by the sender, so that painting must go there
    // and not through the buffer.
    if (AMessage.WParam != 0 || !DoubleBuffered())
      break;
    TVYRControls::BufferedPaint(this);
    return;
  case WM_ENTERMENULOOP:
    // A counter, not a flag, because a menu and a popup can be open together; TVYRPopupWindow
    // sends the same pair of messages. The exit case stops at zero, so an unpaired exit does no
    // harm to the next loop.
    ++FMenuLoopDepth;
    break;
  case WM_EXITMENULOOP:
    TVYRBasicForm::WndProc(AMessage);
    FMenuLoopDepth = std::max(FMenuLoopDepth - 1, 0);
    return;
  case WM_NCACTIVATE:
    // The caption stays active while a menu or a popup of the form is open.
    if (AMessage.WParam == 0 && FMenuLoopDepth > 0)
      AMessage.WParam = static_cast<WPARAM>(-1);
    break;
  default:
    break;
  }
  TVYRBasicForm::WndProc(AMessage);
  // Checked after the inherited handling, when visibility and owner are up to date. A change of
  // the topmost state sends WM_WINDOWPOSCHANGED again, and this ends there because Refresh leaves
  // a window in the right state alone.
  if (AMessage.Msg == WM_ACTIVATE || AMessage.Msg == WM_SHOWWINDOW || (AMessage.Msg == WM_WINDOWPOSCHANGED && Visible()))
    TVYRStayOnTopHelper::Refresh();
}

void TVYRCustomForm::ShowAndActivate()
{
  // While the application is minimized the form may still count as visible, and Show would then
  // change nothing. Hiding it first makes Show take effect.
  if (TVYRApplication::IsMinimized())
    SetVisible(false);
  Show();
  vySwitchToWindow(Handle());
}

void TVYRCustomForm::SavePosition(TVYRIniFile* AIniFile)
{
  if (!HandleAllocated())
    return;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (!GetWindowPlacement(Handle(), &placement))
    return;
  // This is the rectangle of the restored window, also while the window is maximized or minimized.
  TRect r(placement.rcNormalPosition);
  // A minimized window does not tell its former state through WindowState, so the placement flag
  // says whether restoring it leads to maximized.
  const bool maximized = IsIconic(Handle()) ? (placement.flags & WPF_RESTORETOMAXIMIZED) != 0 : WindowState() == wsMaximized;
  // Only width and height are freed of the current DPI; left and top are written as they are.
  // LoadPosition reverses this with dpiApply, so both methods have to change together.
  const int32_t width = dpiRevert(r.Width(), CurrentPPI()), height = dpiRevert(r.Height(), CurrentPPI());
  const String section = GetConfigSection();
  AIniFile->WriteInteger(section, L"WindowMaximized", maximized ? 1 : 0);
  AIniFile->WriteString(section, L"WindowRect", Format(L"%d,%d,%d,%d", {r.Left, r.Top, r.Left + width, r.Top + height}));
}

void TVYRCustomForm::LoadPosition(TVYRIniFile* AIniFile)
{
  ++FPositionLoading;
  TLeaveGuard lower([this] { --FPositionLoading; });
  const String section = GetConfigSection();
  String text;
  TRect stored;
  // A value that is not four integers with a positive size counts as missing.
  if (AIniFile->ReadStringEx(section, L"WindowRect", text) && ParseWindowRect(text, stored))
  {
    TRect r = stored;
    // A form with a fixed border keeps its present size and takes just the corner from the stored
    // value.
    if (IsResizable(this))
    {
      r.Right = r.Left + dpiApply(stored.Width(), CurrentPPI());
      r.Bottom = r.Top + dpiApply(stored.Height(), CurrentPPI());
    }
    else
    {
      r.Right = r.Left + Width();
      r.Bottom = r.Top + Height();
    }
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    placement.rcNormalPosition = *r.AsRECT();
    SetWindowPlacement(Handle(), &placement);
    // The placement moved the real window; this brings the form's own bounds in line with it.
    UpdateBoundsRect(r);
    // With any other position the form would be placed anew on showing and lose the restored
    // place.
    SetPosition(poDesigned);
    SetDefaultMonitor(dmDesktop);
    TMonitor* monitor = Screen ? Screen->MonitorFromPoint(r.TopLeft()) : nullptr;
    if (monitor)
    {
      const TRect bounds = monitor->BoundsRect();
      const TRect b = BoundsRect();
      // The stored monitor layout may no longer exist. The form is moved only if some edge lies
      // outside the monitor, so a position that fits stays exact.
      if (b.Left < bounds.Left || b.Top < bounds.Top || b.Right > bounds.Right || b.Bottom > bounds.Bottom)
        MakeFullyVisible(monitor);
    }
  }
  // Comes after the normal rectangle has been set, so leaving the maximized state returns to it.
  // It works without a stored rectangle too.
  if (IsResizable(this) && AIniFile->ReadBool(section, L"WindowMaximized", false))
    SetWindowState(wsMaximized);
}

// ---------------------------------------------------------------------------------------------
// TVYRLocalizableForm

void TVYRLocalizableForm::AfterConstruction()
{
  TVYRForm::AfterConstruction();
  LangChange();
}

void TVYRLocalizableForm::LangChange()
{
  const String section = GetLangSection();
  // The present caption is passed as the fallback, so a language without this key leaves it as it
  // is.
  SetCaption(LangGet(section, L"Caption", Caption()));
  LangApplyTo(section, this);
}

String TVYRLocalizableForm::LangValue(const String& AKey)
{
  return LangGet(GetLangSection(), AKey, String());
}

String TVYRLocalizableForm::LangValue(const String& AKey, int32_t AIndex)
{
  return LangExtractPart(LangValue(AKey), AIndex);
}

void TVYRLocalizableForm::WndProc(TMessage& AMessage)
{
  if (AMessage.Msg == WM_VYR_LANGCHANGE)
  {
    LangChange();
    return;
  }
  TVYRForm::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------
// TVYRStayOnTopHelper

bool TVYRStayOnTopHelper::StayOnTopAvailable()
{
  // False while a modal form or dialog runs, so that topmost forms step down and cannot cover it.
  return !Application || Application->ModalLevel() == 0;
}

bool TVYRStayOnTopHelper::IsStayOnTop(HWND AWindow)
{
  return AWindow && (GetWindowLongPtrW(AWindow, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

bool TVYRStayOnTopHelper::ShouldBeStayOnTop(HWND AWindow)
{
  auto* form = dynamic_cast<TCustomForm*>(AWindow ? FindControl(AWindow) : nullptr);
  if (!form)
    return false;
  // A form with the library's own fsStayOnTop style stays topmost even during a modal loop; only
  // TVYRCustomForm's setting gives way.
  if (form->FormStyle() == fsStayOnTop)
    return true;
  auto* custom = dynamic_cast<TVYRCustomForm*>(form);
  return custom && StayOnTopAvailable() && custom->ShouldBeStayOnTop();
}

void TVYRStayOnTopHelper::Refresh()
{
  if (!Screen)
    return;
  // Changing a window can alter the form list through its messages. Hence the walk goes down and
  // tests the index again before each access.
  for (int32_t i = Screen->FormCount() - 1; i >= 0; --i)
    if (i < Screen->FormCount())
      if (auto* form = dynamic_cast<TVYRCustomForm*>(Screen->Forms(i)))
        Refresh(form);
}

void TVYRStayOnTopHelper::Refresh(TCustomForm* AForm)
{
  if (!AForm || !AForm->HandleAllocated() || !IsWindowVisible(AForm->Handle()) ||
      AForm->ComponentState().Contains(csDesigning) || vyMenusActivePopupCount > 0)
    return;
  const bool should = ShouldBeStayOnTop(AForm->Handle());
  // Acting only on a difference avoids needless reordering and ends the chain of position messages
  // that would otherwise call back here.
  if (should == IsStayOnTop(AForm->Handle()))
    return;
  if (should)
    CheckForApplicationEvents();
  SetWindowPos(AForm->Handle(), should ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
      SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

// Made once for the process, when a form first has to become topmost. Its two events refresh all
// forms, which lowers them as a modal loop begins and raises them when it ends.
void TVYRStayOnTopHelper::CheckForApplicationEvents()
{
  if (StayOnTopEvents || !Application)
    return;
  StayOnTopEvents = New<TApplicationEvents>(nullptr);
  StayOnTopEvents->OnModalBegin = [](TObject*) { Refresh(); };
  StayOnTopEvents->OnModalEnd = [](TObject*) { Refresh(); };
}

// Common dialogs are no forms of the library, so the modal level is raised by hand around them and
// topmost forms step down. The guard lowers it again if Execute throws.
bool TVYRStayOnTopHelper::ExecuteCommonDialog(TCommonDialog* ADialog, HWND AParentWnd)
{
  if (Application)
    Application->ModalStarted();
  TLeaveGuard finished([] {
    if (Application)
      Application->ModalFinished();
  });
  return ADialog->Execute(AParentWnd);
}

// ---------------------------------------------------------------------------------------------
// TVYRFormMouseWheelHelper

void TVYRFormMouseWheelHelper::CheckInstall()
{
  // Each new form calls this, yet the hook is set once, for the calling thread, and not at all
  // from Windows 10 on.
  if (WheelHook || vyOSCheckVersion(10, 0))
    return;
  WheelHook = SetWindowsHookExW(WH_MOUSE, &MouseWheelHook, nullptr, GetCurrentThreadId());
}

void TVYRFormMouseWheelHelper::Uninstall()
{
  if (WheelHook)
    UnhookWindowsHookEx(WheelHook);
  WheelHook = nullptr;
}

bool TVYRFormMouseWheelHelper::Installed()
{
  return WheelHook != nullptr;
}

// Sends the wheel to the control under the pointer instead of the focused one. Zero lets the
// original message go on, and 1 swallows it because the receiver has used it.
LRESULT CALLBACK TVYRFormMouseWheelHelper::MouseWheelHook(int ACode, WPARAM AWParam, LPARAM ALParam)
{
  if (ACode < 0 || (AWParam != WM_MOUSEWHEEL && AWParam != WM_MOUSEHWHEEL) || !Mouse || !Mouse->WheelPresent())
    return CallNextHookEx(WheelHook, ACode, AWParam, ALParam);
  const auto* info = reinterpret_cast<const MOUSEHOOKSTRUCTEX*>(ALParam);
  TWinControl* target = FindControl(info->hwnd);
  if (!target)
    return 0;
  TPoint p(info->pt.x, info->pt.y);
  // A point of -1,-1 carries no position, so the cursor is asked instead.
  if (p.X == -1 && p.Y == -1)
    p = Mouse->CursorPos();
  TControl* receiver = nullptr;
  wchar_t className[64] = {};
  HWND under = WindowFromPoint(*p.AsPOINT());
  if (under && GetClassNameW(under, className, 64) && SameText(className, L"SynTrackCursorWindowClass"))
  {
    // A touchpad driver's overlay lies over the point: descend from the target through the
    // windowed controls under it; only a control without a window of its own takes the wheel.
    TWinControl* container = target;
    while (TControl* child = container->ControlAtPos(container->ScreenToClient(p), false, true))
    {
      auto* win = dynamic_cast<TWinControl*>(child);
      if (!win)
      {
        receiver = child;
        break;
      }
      container = win;
    }
  }
  else
    receiver = FindDragTarget(p, false);
  // If the target itself lies under the pointer, the original message already goes to the right
  // place.
  if (!receiver || receiver == target)
    return 0;
  WPARAM keys = 0;
  if (GetKeyState(VK_LBUTTON) < 0)
    keys |= MK_LBUTTON;
  if (GetKeyState(VK_RBUTTON) < 0)
    keys |= MK_RBUTTON;
  if (GetKeyState(VK_SHIFT) < 0)
    keys |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0)
    keys |= MK_CONTROL;
  if (GetKeyState(VK_MBUTTON) < 0)
    keys |= MK_MBUTTON;
  // Rebuilds the message's WParam with the wheel step in the high word and the held keys in the
  // low one: a step of -120 (0xFF88) with Ctrl (8) becomes 0xFF880008.
  const WPARAM wParam = (static_cast<WPARAM>(HIWORD(info->mouseData)) << 16) | keys;
  // The 16-bit casts keep negative coordinates, found on monitors left of or above the main one:
  // -5 is packed as 0xFFFB.
  const LPARAM lParam = MAKELPARAM(static_cast<uint16_t>(p.X), static_cast<uint16_t>(p.Y));
  return receiver->Perform(CM_MOUSEWHEEL, wParam, lParam) == 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Window routines

void vySwitchToWindow(HWND AWindow)
{
  // An input event lets the process take the foreground.
  INPUT input{};
  input.type = INPUT_MOUSE;
  SendInput(1, &input, sizeof(input));
  SetForegroundWindow(AWindow);
  SetFocus(AWindow);
}

String vyGetWindowText(HWND AWindow)
{
  // Holds 255 characters and the closing zero, so a longer title is cut. A failed call gives an
  // empty text.
  wchar_t buffer[256] = {};
  const int n = GetWindowTextW(AWindow, buffer, 256);
  return String(buffer, static_cast<size_t>(std::max(n, 0)));
}

void vySetWindowText(HWND AWindow, const String& AText)
{
  if (!AWindow)
    return;
  if (IsWindowUnicode(AWindow))
    SetWindowTextW(AWindow, AText.c_str());
  else
    DefWindowProcW(AWindow, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(AText.c_str()));
}

void vyFormsCloseAll()
{
  if (!Screen)
    return;
  int32_t i = 0;
  while (i < Screen->FormCount())
  {
    // With forms A, main and B, closing A so that it is freed drops the count from 3 to 2; index 0
    // is then the main form, which is skipped, and B follows. A form that only hides or refuses to
    // close is stepped over, so the loop ends.
    const int32_t count = Screen->FormCount();
    TCustomForm* form = Screen->Forms(i);
    if (Application && form == Application->MainForm())
    {
      ++i;
      continue;
    }
    form->Close();
    if (Application)
      Application->ProcessMessages();
    // A form that freed itself on close leaves the list: the next one takes its index.
    if (Screen->FormCount() == count)
      ++i;
  }
}

// False on Windows builds before 22000, where nothing is sent, and also when the window manager
// refuses the value.
bool vyFormSetCorners(HWND AWindow, TVYRFormCorners ACorners)
{
  if (!vyOSCheckVersion(10, 0, 22000))
    return false;
  const DWORD preference = static_cast<DWORD>(ACorners);
  return SUCCEEDED(DwmSetAttribute(AWindow, 33, &preference, sizeof(preference)));
}

void vyFormSetDwmAttributeCall(TVYRDwmSetWindowAttribute ACall)
{
  // Passing null goes back to the system's own call.
  DwmAttributeCall = ACall;
}

// ---------------------------------------------------------------------------------------------
// TVYRPopupWindow

void TVYRPopupWindow::FormCreated()
{
  // The inherited call comes first, so the settings below win over whatever the resource stored.
  TVYRBasicForm::FormCreated();
  SetDoubleBuffered(true);
  SetVisible(false);
  SetBorderStyle(bsNone);
  SetDefaultMonitor(dmDesktop);
  SetPosition(poDesigned);
  // The owner drives the scale, not the monitor.
  SetScaled(false);
  InitPopupMode(dynamic_cast<TWinControl*>(Owner()));
  ScaleToOwner();
}

void TVYRPopupWindow::BeforeDestruction()
{
  // A close queued by a deactivation must never reach a destroyed window. Marked as going
  // first: destroying the window deactivates it once more, and that must queue nothing.
  Destroying();
  // WndProc registers the postponed ClosePopup under this same pointer, and that is what links the
  // two calls.
  TVYRMainThread::Unsubscribe(this);
  if (TVYRObjectLinksRelease release = vyObjectLinksRelease)
    release(this);
  TVYRBasicForm::BeforeDestruction();
}

void TVYRPopupWindow::CreateParams(TCreateParams& AParams)
{
  TVYRBasicForm::CreateParams(AParams);
  AParams.WindowClass.style |= CS_DROPSHADOW | CS_HREDRAW | CS_VREDRAW;
}

void TVYRPopupWindow::ScaleToOwner()
{
  TComponent* owner = Owner();
  const int32_t dpi = owner ? vyTryGetCurrentDpi(owner) : 0;
  // Zero stands for no owner or no known DPI, and the popup then keeps its scale and font.
  if (dpi == 0)
    return;
  ScaleForPPI(dpi);
  // Comes after the scaling, since the owner's font is converted to the PPI the popup has by then.
  if (auto* control = dynamic_cast<TControl*>(owner))
    TFontHelper(Font()).Assign(control->Font(), dpi, CurrentPPI());
}

// Keeps the top left corner and limits the size. The maximum is applied last and wins: 100 wide
// with a minimum of 150 and a maximum of 120 gives 120. A maximum of zero means no limit.
TRect TVYRPopupWindow::ConstraintBounds(const TRect& R)
{
  int32_t height = std::max(R.Height(), static_cast<int32_t>(Constraints()->MinHeight()));
  int32_t width = std::max(R.Width(), static_cast<int32_t>(Constraints()->MinWidth()));
  if (AutoSize())
  {
    height = std::max(height, Height());
    width = std::max(width, Width());
  }
  if (Constraints()->MaxHeight() > 0 && height >= Constraints()->MaxHeight())
    height = Constraints()->MaxHeight();
  if (Constraints()->MaxWidth() > 0 && width >= Constraints()->MaxWidth())
    width = Constraints()->MaxWidth();
  return TRect(R.Left, R.Top, R.Left + width, R.Top + height);
}

void TVYRPopupWindow::InitPopup()
{
  // The active form's mouse capture ends before the popup takes over.
  if (GetCapture())
    ReleaseCapture();
  // The popup names itself as the sender, so its own CM_CANCELMODE case does not close it if it is
  // already open.
  Perform(CM_CANCELMODE, reinterpret_cast<WPARAM>(static_cast<TControl*>(this)));
  ScaleToOwner();
  // OnPopup runs before the size is settled, so a handler can still fill the popup.
  // ConstraintBounds later reads the height and width that AdjustSize leaves.
  DoPopup();
  if (AutoSize())
    HandleNeeded();
  AdjustSize();
}

void TVYRPopupWindow::Popup(const TRect& R)
{
  InitPopup();
  ShowPopup(MonitorAlignPopupWindow(ConstraintBounds(R)));
}

void TVYRPopupWindow::PopupUnderControl(const TRect& AControlRect, TAlignment AAlignment)
{
  InitPopup();
  TRect r = ConstraintBounds(TRect(0, 0, AControlRect.Width(), Height()));
  // For a control 200 wide and a popup 120 wide, right alignment shifts by 80 and centring by 40.
  int32_t offset = 0;
  if (AAlignment == taRightJustify)
    offset = AControlRect.Width() - r.Width();
  else if (AAlignment == taCenter)
    offset = (AControlRect.Width() - r.Width()) / 2;
  auto move = [&r](int32_t ADx, int32_t ADy) { r = TRect(r.Left + ADx, r.Top + ADy, r.Right + ADx, r.Bottom + ADy); };
  move(AControlRect.Left + offset, AControlRect.Bottom + 2);
  // The monitor is the one under the popup's centre, after the move below the control.
  const TRect work = MonitorGetWorkArea(TPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
  if (r.Bottom > work.Bottom)
  {
    // Above the control, 2 px apart, and never above the work area.
    move(0, -(r.Height() + AControlRect.Height() + 4));
    // Only the top edge moves, so a popup too tall for the space is made shorter and still ends
    // just above the control.
    r.Top = std::max(r.Top, work.Top);
  }
  if (r.Left < work.Left)
    move(work.Left - r.Left, 0);
  // The right edge is corrected last, so a popup wider than the work area sticks out on the left.
  if (r.Right > work.Right)
    move(work.Right - r.Right, 0);
  ShowPopup(r);
}

void TVYRPopupWindow::ShowPopup(const TRect& R)
{
  // Showing the window can itself cause activation and cancel messages; while the flag is set,
  // they do not close the popup again.
  FShowing = true;
  TLeaveGuard shown([this] { FShowing = false; });
  SetBoundsRect(R);
  FMenuLoopForm = nullptr;
  if (TCustomForm* form = Screen ? Screen->ActiveCustomForm() : nullptr; form && form != this && form->HandleAllocated())
  {
    // The active form is told that a menu loop has begun, which makes a TVYRCustomForm keep its
    // caption active. The handle is remembered so that ClosePopup can send the matching exit to
    // the same window.
    FMenuLoopForm = form->Handle();
    SendMessageW(FMenuLoopForm, WM_ENTERMENULOOP, 0, 0);
  }
  SetVisible(true);
}

// Hides the popup, then sends the menu loop exit and lastly reports the closing. The guards run in
// reverse order of their declaration and also when hiding throws.
void TVYRPopupWindow::ClosePopup()
{
  if (!Visible())
    return;
  TLeaveGuard closed([this] { DoPopupClosed(); });
  // The field is cleared before the popup is hidden, so a nested call cannot send the exit twice.
  // The form may be gone by then, hence the IsWindow test.
  const HWND form = FMenuLoopForm;
  FMenuLoopForm = nullptr;
  TLeaveGuard exitLoop([form] {
    if (form && IsWindow(form))
      SendMessageW(form, WM_EXITMENULOOP, 0, 0);
  });
  SetVisible(false);
}

bool TVYRPopupWindow::IsMouseInControl()
{
  if (!HandleAllocated())
    return false;
  const TPoint p = ScreenToClient(Mouse->CursorPos());
  return p.X >= 0 && p.Y >= 0 && p.X < Width() && p.Y < Height();
}

void TVYRPopupWindow::DoPopup()
{
  if (OnPopup)
    OnPopup(this);
}

void TVYRPopupWindow::DoPopupClosed()
{
  if (OnPopupClosed)
    OnPopupClosed(this);
}

void TVYRPopupWindow::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_ACTIVATE:
    if (Visible())
    {
      if (LOWORD(AMessage.WParam) != WA_INACTIVE)
      {
        // The window that lost activation keeps its active caption.
        if (AMessage.LParam)
          SendMessageW(reinterpret_cast<HWND>(AMessage.LParam), WM_NCACTIVATE, 1, 0);
      }
      else if (!ComponentState().Contains(csDestroying))
        // After the activation change has been handled.
        TVYRMainThread::RunPostponed([this] { ClosePopup(); }, this);
    }
    break;
  case WM_ACTIVATEAPP:
    // Switching to another application closes the popup at once, unless the message comes from its
    // own showing.
    if (!FShowing)
      ClosePopup();
    break;
  case WM_CONTEXTMENU:
  case WM_MOUSEWHEEL:
  case WM_MOUSEHWHEEL:
  case CM_MOUSEWHEEL:
    // Wheel and context menu messages end here, so they are not passed on to a parent or the
    // default handling.
    return;
  case WM_GETDLGCODE:
    // Every key, whatever the default handling answers.
    TVYRBasicForm::WndProc(AMessage);
    AMessage.Result = DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTCHARS;
    return;
  case WM_KEYDOWN:
  case CM_DIALOGKEY:
  case CM_WANTSPECIALKEY:
    // Escape can arrive as any of these three messages. The key is cleared and the result set to
    // 1, so nothing behind the popup reacts to it as well.
    if (Visible() && AMessage.WParam == VK_ESCAPE)
    {
      ClosePopup();
      AMessage.WParam = 0;
      AMessage.Result = 1;
      return;
    }
    break;
  case WM_LBUTTONDOWN:
  case WM_RBUTTONDOWN:
  case WM_MBUTTONDOWN:
  {
    // The signed casts matter when the popup has the mouse captured: a click 5 px left of it
    // arrives as 0xFFFB and must read as -5 to count as outside.
    const TPoint p(static_cast<int16_t>(LOWORD(AMessage.LParam)), static_cast<int16_t>(HIWORD(AMessage.LParam)));
    const TRect client = GetClientRect();
    if (p.X < client.Left || p.Y < client.Top || p.X >= client.Right || p.Y >= client.Bottom)
      ClosePopup();
    break;
  }
  case CM_CANCELMODE:
    if (Visible() && !FShowing)
    {
      auto* control = reinterpret_cast<TControl*>(AMessage.WParam);
      // A cancel sent by the popup or by a control on it leaves it open. Another sender, or none,
      // closes it.
      if (control != this && !(control && ContainsControl(control)))
        ClosePopup();
    }
    break;
  default:
    break;
  }
  TVYRBasicForm::WndProc(AMessage);
}

// ---------------------------------------------------------------------------------------------

void VYR_UI_Forms_Finalization()
{
  // The hook procedure and the event handlers are code of this module, so both are removed before
  // it goes away.
  TVYRFormMouseWheelHelper::Uninstall();
  if (StayOnTopEvents)
    FreeAndNil(StayOnTopEvents);
  DwmAttributeCall = nullptr;
}
