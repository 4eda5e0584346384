/*
 * Runs the forms, the screen and the application object on top of Win32. The application's loop
 * takes messages, offers keys to the controls first and dispatches the rest; with an empty queue
 * it sends mouse enter and leave, updates actions, runs calls queued by other threads and then
 * sleeps. Forms enter the global Screen's list while they are constructed and leave it when they
 * are destroyed, and Screen keeps the active form and control that focus changes report to it.
 * Screen is made before Application and freed after it, because forms still reach for it while
 * they go.
 */
#include "Vcl.Forms.h"
#include "System.Classes.Filer.h"
#include "System.Init.h"
#include "System.Threads.h"

#include <algorithm>

VYR_IMPLEMENT_CLASS(TMonitor, TObject)
VYR_IMPLEMENT_CLASS(TScreen, TComponent)
VYR_IMPLEMENT_CLASS_F(TCustomForm, TWinControl, &ComponentFactory<TCustomForm>)

VYR_PUBLISHED_BEGIN(TCustomForm)
  VYR_PROPERTY(Caption).Stored<&TCustomForm::IsCaptionStored>(),
  VYR_PROPERTY(ActiveControl),
  VYR_PROPERTY(AutoScroll).Default(false),
  VYR_PROPERTY(HorzScrollBar),
  VYR_PROPERTY(VertScrollBar),
  VYR_PROPERTY(BorderIcons).Default(TBorderIcons{biSystemMenu, biMinimize, biMaximize}),
  VYR_PROPERTY(BorderStyle).Default(bsSizeable),
  VYR_PROPERTY(ClientHeight),
  VYR_PROPERTY(ClientWidth),
  VYR_PROPERTY(DefaultMonitor).Default(dmActiveForm),
  VYR_PROPERTY(FormStyle).Default(fsNormal),
  VYR_PROPERTY(KeyPreview).Default(false),
  VYR_PROPERTY(PixelsPerInch),
  VYR_PROPERTY(PopupMode).Default(pmNone),
  VYR_PROPERTY(PopupParent),
  VYR_PROPERTY(Position).Default(poDefaultPosOnly),
  VYR_PROPERTY(Scaled).Default(true),
  VYR_PROPERTY(WindowState).Default(wsNormal),
  VYR_PROPERTY_FIELD(OnCreate, OnCreate),
  VYR_PROPERTY_FIELD(OnDestroy, OnDestroy),
  VYR_PROPERTY_FIELD(OnShow, OnShow),
  VYR_PROPERTY_FIELD(OnHide, OnHide),
  VYR_PROPERTY_FIELD(OnActivate, OnActivate),
  VYR_PROPERTY_FIELD(OnDeactivate, OnDeactivate),
  VYR_PROPERTY_FIELD(OnPaint, OnPaint),
  VYR_PROPERTY_FIELD(OnClose, OnClose),
  VYR_PROPERTY_FIELD(OnCloseQuery, OnCloseQuery),
  VYR_PROPERTY_FIELD(OnBeforeMonitorDpiChanged, OnBeforeMonitorDpiChanged),
  VYR_PROPERTY_FIELD(OnAfterMonitorDpiChanged, OnAfterMonitorDpiChanged),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS_F(TForm, TCustomForm, &ComponentFactory<TForm>)
VYR_IMPLEMENT_CLASS(TApplication, TComponent)

TScreen* Screen = nullptr;
TApplication* Application = nullptr;
// Asked by IsShortCut before the action lists; while it is null, the action lists alone decide.
bool (*FormMenuShortCut)(TCustomForm* AForm, TShortCut AShortCut) = nullptr;
// The class ActivateHint offers for its hint window. Null falls back to THintWindow, and a control
// may still choose another in CM_HINTSHOW.
THintWindowClass HintWindowClass = nullptr;

namespace
{
// A value other than mdNull and mdPrimary means the nearest monitor, so those two system calls
// then always find one.
DWORD MonitorFlags(TMonitorDefaultTo ADefault)
{
  switch (ADefault)
  {
  case mdNull:
    return MONITOR_DEFAULTTONULL;
  case mdPrimary:
    return MONITOR_DEFAULTTOPRIMARY;
  default:
    return MONITOR_DEFAULTTONEAREST;
  }
}

BOOL CALLBACK CollectMonitor(HMONITOR AMonitor, HDC, LPRECT, LPARAM AData)
{
  reinterpret_cast<std::vector<HMONITOR>*>(AData)->push_back(AMonitor);
  // FALSE would stop the enumeration after the first monitor.
  return TRUE;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TMonitor

bool TMonitor::GetInfo(MONITORINFO& AInfo) const
{
  AInfo = {};
  // GetMonitorInfoW needs the size filled in before the call. It fails for a handle whose monitor
  // is gone; the callers then answer false or an empty rectangle.
  AInfo.cbSize = sizeof(AInfo);
  return GetMonitorInfoW(FHandle, &AInfo);
}

bool TMonitor::Primary() const
{
  MONITORINFO info;
  return GetInfo(info) && (info.dwFlags & MONITORINFOF_PRIMARY);
}

TRect TMonitor::BoundsRect() const
{
  MONITORINFO info;
  return GetInfo(info) ? TRect(info.rcMonitor) : TRect();
}

TRect TMonitor::WorkareaRect() const
{
  MONITORINFO info;
  return GetInfo(info) ? TRect(info.rcWork) : TRect();
}

// ---------------------------------------------------------------------------------------------
// TScreen

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner)
{
  // The font objects must exist before UpdateFonts, which writes into them and leaves them at
  // their defaults when the system gives no metrics.
  FHintFont = New<TFont>();
  FCaptionFont = New<TFont>();
  FMenuFont = New<TFont>();
  FIconFont = New<TFont>();
  UpdateFonts();
}

TScreen::~TScreen()
{
  FIconFont->Free();
  FMenuFont->Free();
  FCaptionFont->Free();
  FHintFont->Free();
  for (TMonitor* monitor : FMonitors)
    monitor->Free();
}

void TScreen::UpdateMonitors()
{
  std::vector<HMONITOR> handles;
  // A failed enumeration keeps the list as it was: objects handed out stay valid.
  if (!EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, reinterpret_cast<LPARAM>(&handles)))
    return;
  // The new list follows the system's order but takes over the object of each handle that is still
  // present, so pointers to those monitors survive. With A and B known and B and C reported, B
  // moves over as number 0, C is made as number 1 and A stays behind in the old list.
  std::vector<TMonitor*> monitors;
  monitors.reserve(handles.size());
  for (HMONITOR handle : handles)
  {
    auto it = std::find_if(FMonitors.begin(), FMonitors.end(), [handle](TMonitor* m) { return m->FHandle == handle; });
    if (it != FMonitors.end())
    {
      monitors.push_back(*it);
      FMonitors.erase(it);
    }
    else
      monitors.push_back(New<TMonitor>(handle));
    monitors.back()->FMonitorNum = static_cast<int32_t>(monitors.size() - 1);
  }
  // What is left in the old list is detached.
  monitors.swap(FMonitors);
  // After the swap the local list holds the old objects nobody claimed. Pointers to them become
  // invalid here.
  for (TMonitor* monitor : monitors)
    monitor->Free();
}

TMonitor* TScreen::FindMonitor(HMONITOR AHandle)
{
  if (!AHandle)
    return nullptr;
  // The first pass uses the known list and costs no enumeration. Only a miss refreshes the list,
  // and the second pass then finds a new monitor or gives up with null.
  for (int pass = 0; pass < 2; ++pass)
  {
    for (TMonitor* monitor : FMonitors)
      if (monitor->FHandle == AHandle)
        return monitor;
    // A monitor attached since the last enumeration.
    if (pass == 0)
      UpdateMonitors();
  }
  return nullptr;
}

int32_t TScreen::MonitorCount()
{
  // Refreshes on every call, unlike Monitors, which enumerates only when the list is empty. A
  // monitor detached in the meantime loses its object here, so a TMonitor pointer should not be
  // kept across this call.
  UpdateMonitors();
  return static_cast<int32_t>(FMonitors.size());
}

TMonitor* TScreen::Monitors(int32_t AIndex)
{
  if (FMonitors.empty())
    UpdateMonitors();
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(FMonitors.size()))
    ListIndexError(AIndex);
  return FMonitors[AIndex];
}

TMonitor* TScreen::PrimaryMonitor()
{
  // The primary monitor is the one that holds the origin.
  TMonitor* monitor = MonitorFromPoint(TPoint(0, 0), mdNull);
  // Primary asks the system again, so an object that no longer describes the primary monitor is
  // passed over and the refreshed list is searched instead.
  if (monitor && monitor->Primary())
    return monitor;
  UpdateMonitors();
  for (TMonitor* m : FMonitors)
    if (m->Primary())
      return m;
  return nullptr;
}

TMonitor* TScreen::MonitorFromPoint(const TPoint& APoint, TMonitorDefaultTo ADefault)
{
  return FindMonitor(::MonitorFromPoint(APoint, MonitorFlags(ADefault)));
}

TMonitor* TScreen::MonitorFromRect(const TRect& ARect, TMonitorDefaultTo ADefault)
{
  RECT r = ARect;
  return FindMonitor(::MonitorFromRect(&r, MonitorFlags(ADefault)));
}

TMonitor* TScreen::MonitorFromWindow(HWND AWnd, TMonitorDefaultTo ADefault)
{
  // A window that does not exist is on no monitor.
  if (!IsWindow(AWnd))
    return ADefault == mdNull ? nullptr : PrimaryMonitor();
  return FindMonitor(::MonitorFromWindow(AWnd, MonitorFlags(ADefault)));
}

// The origin of the virtual screen can be negative. With a 1920 pixel wide monitor to the left of
// an equally wide primary one, left is -1920, the width is 3840 and the right edge is 1920.
TRect TScreen::DesktopRect() const
{
  int32_t left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  int32_t top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  return TRect(left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN), top + GetSystemMetrics(SM_CYVIRTUALSCREEN));
}

TRect TScreen::WorkAreaRect() const
{
  RECT r;
  return SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0) ? TRect(r) : TRect();
}


int32_t TScreen::PixelsPerInch() const
{
  HDC dc = GetDC(nullptr);
  // Without a device context the answer is 96, the value the form code also uses when there is no
  // Screen.
  int32_t ppi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc)
    ReleaseDC(nullptr, dc);
  return ppi;
}

TCustomForm* TScreen::Forms(int32_t AIndex) const
{
  if (AIndex < 0 || AIndex >= FormCount())
    ListIndexError(AIndex);
  return FForms[AIndex];
}

void TScreen::AddForm(TCustomForm* AForm)
{
  FForms.push_back(AForm);
}

// Takes a form out of the list and out of the active state; a form that is not listed does no
// harm, so a second call is fine. AForm must still have its controls, because ContainsControl
// looks for the active one below it. If the form was active, form and control are both cleared;
// otherwise only a control inside it is dropped.
void TScreen::RemoveForm(TCustomForm* AForm)
{
  FForms.erase(std::remove(FForms.begin(), FForms.end(), AForm), FForms.end());
  if (FFocusedForm == AForm)
    FFocusedForm = nullptr;
  if (FActiveForm == AForm)
    SetActive(nullptr, nullptr);
  else if (FActiveControl && AForm->ContainsControl(FActiveControl))
    SetActive(FActiveForm, nullptr);
}

void TScreen::SetActive(TCustomForm* AForm, TWinControl* AControl)
{
  bool formChanged = FActiveForm != AForm;
  bool controlChanged = FActiveControl != AControl;
  // Both fields are set before either event runs, so a handler sees the new form together with the
  // new control.
  FActiveForm = AForm;
  FActiveControl = AControl;
  if (formChanged)
  {
    // The active form moves to the front of the list.
    auto it = std::find(FForms.begin(), FForms.end(), AForm);
    // Rotating keeps the order of the others: A, B, C with C becoming active gives C, A, B. A null
    // or unlisted form leaves the list alone. Since indexes shift here, a loop over Forms that can
    // activate a form must expect it.
    if (it != FForms.end())
      std::rotate(FForms.begin(), it, it + 1);
    if (OnActiveFormChange)
      OnActiveFormChange(this);
  }
  if (controlChanged && OnActiveControlChange)
    OnActiveControlChange(this);
}

namespace
{
// The system cursors under the class library's numbers; numbers of its own drawings take the
// nearest system cursor.
const struct
{
  TCursor Index;
  const wchar_t* Id;
} SystemCursors[] = {
    {crArrow, IDC_ARROW},     {crCross, IDC_CROSS},         {crIBeam, IDC_IBEAM},       {crSizeNESW, IDC_SIZENESW},
    {crSizeNS, IDC_SIZENS},   {crSizeNWSE, IDC_SIZENWSE},   {crSizeWE, IDC_SIZEWE},     {crUpArrow, IDC_UPARROW},
    {crHourGlass, IDC_WAIT},  {crDrag, IDC_ARROW},          {crNoDrop, IDC_NO},         {crHSplit, IDC_SIZEWE},
    {crVSplit, IDC_SIZENS},   {crMultiDrag, IDC_ARROW},     {crSQLWait, IDC_WAIT},      {crNo, IDC_NO},
    {crAppStart, IDC_APPSTARTING}, {crHelp, IDC_HELP},      {crHandPoint, IDC_HAND},    {crSizeAll, IDC_SIZEALL},
};
} // namespace

// Cursors registered with SetCursors come first and so can replace a system cursor, even the null
// one of crNone. A number found in neither table gives the arrow.
HCURSOR TScreen::Cursors(int32_t AIndex) const
{
  for (const auto& entry : FCursors)
    if (entry.first == AIndex)
      return entry.second;
  if (AIndex == crNone)
    return nullptr;
  for (const auto& system : SystemCursors)
    if (system.Index == AIndex)
      return LoadCursorW(nullptr, system.Id);
  return LoadCursorW(nullptr, IDC_ARROW);
}

// Keeps at most one entry for a number: the old one is erased before the new one is added, and a
// null handle just removes it. No handle is destroyed here or in the destructor, so that remains
// the caller's task.
void TScreen::SetCursors(int32_t AIndex, HCURSOR AHandle)
{
  auto it = std::find_if(FCursors.begin(), FCursors.end(), [AIndex](const auto& e) { return e.first == AIndex; });
  if (it != FCursors.end())
  {
    if (it->second == AHandle)
      return;
    FCursors.erase(it);
  }
  if (AHandle)
    FCursors.emplace_back(AIndex, AHandle);
}

void TScreen::SetCursor(TCursor AValue)
{
  if (FCursor == AValue)
    return;
  FCursor = AValue;
  if (AValue != crDefault)
    ::SetCursor(Cursors(AValue));
  else
  {
    // Let the window under the mouse choose again.
    POINT p;
    GetCursorPos(&p);
    SetCursorPos(p.x, p.y);
  }
}

int32_t TScreen::CursorHeightMargin() const
{
  // Measures from the hot spot down to the bottom of the cursor's box, so that a hint placed below
  // the pointer is not covered by it. A height of 32 with the hot spot at row 5 gives 27.
  ICONINFO info{};
  int32_t height = GetSystemMetrics(SM_CYCURSOR);
  if (GetIconInfo(Cursors(crArrow), &info))
  {
    // GetIconInfo makes new bitmaps that the caller must delete. A monochrome cursor has no colour
    // bitmap, hence the tests.
    if (info.hbmMask)
      DeleteObject(info.hbmMask);
    if (info.hbmColor)
      DeleteObject(info.hbmColor);
    return height - static_cast<int32_t>(info.yHotspot);
  }
  return height;
}

void TScreen::UpdateFonts()
{
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  // On failure the fonts keep what they had, which matters when a settings change calls this again
  // later.
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
    return;
  auto take = [](TFont* AFont, const LOGFONTW& ALog) {
    HFONT font = CreateFontIndirectW(&ALog);
    AFont->SetHandle(font);
    // The handle is deleted as soon as SetHandle returns, so the TFont has to take over what it
    // needs within that call.
    DeleteObject(font);
    AFont->SetColor(clWindowText);
  };
  take(FHintFont, metrics.lfStatusFont);
  take(FCaptionFont, metrics.lfCaptionFont);
  take(FMenuFont, metrics.lfMenuFont);
  LOGFONTW icon{};
  if (SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(icon), &icon, 0))
    take(FIconFont, icon);
  // Must come after take, which gives each font the window text colour.
  FHintFont->SetColor(clInfoText);
}

// ---------------------------------------------------------------------------------------------
// TCustomForm

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner)
{
  FCanvas = New<TControlCanvas>(this);
  FIcon = New<TIcon>();
  // Set in the constructor, when there is no window yet; IconChanged tests for one, and CreateWnd
  // sends the icon once the window exists.
  FIcon->SetOnChange([this](TObject* ASender) { IconChanged(ASender); });
  FHorzScrollBar = New<TControlScrollBar>(this, SB_HORZ);
  FVertScrollBar = New<TControlScrollBar>(this, SB_VERT);
}

// The number only selects this constructor. The flag makes AfterConstruction skip the form
// resources, so a class without one can be made this way without EResNotFound.
TCustomForm::TCustomForm(TComponent* AOwner, int32_t) : TCustomForm(AOwner)
{
  FCreateNew = true;
}

TCustomForm::~TCustomForm()
{
  FCanvas->Free();
  FIcon->Free();
  FHorzScrollBar->Free();
  FVertScrollBar->Free();
}

void TCustomForm::DoBeforeMonitorDpiChanged(int32_t AOldDPI, int32_t ANewDPI)
{
  if (OnBeforeMonitorDpiChanged)
    OnBeforeMonitorDpiChanged(this, AOldDPI, ANewDPI);
}

void TCustomForm::DoAfterMonitorDpiChanged(int32_t AOldDPI, int32_t ANewDPI)
{
  if (OnAfterMonitorDpiChanged)
    OnAfterMonitorDpiChanged(this, AOldDPI, ANewDPI);
}

// ---------------------------------------------------------------------------------------------
// TControlScrollBar

VYR_IMPLEMENT_CLASS(TControlScrollBar, TPersistent)

VYR_PUBLISHED_BEGIN(TControlScrollBar)
  VYR_PROPERTY(Range).Default(0),
  VYR_PROPERTY(Position).Default(0),
  VYR_PROPERTY(Visible).Default(true),
VYR_PUBLISHED_END

void TControlScrollBar::Assign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TControlScrollBar*>(ASource))
  {
    // The fields are copied directly so that the window's bar is updated once, not once for each
    // property.
    FRange = source->FRange;
    FPosition = source->FPosition;
    FVisible = source->FVisible;
    Update();
    return;
  }
  TPersistent::Assign(ASource);
}

void TControlScrollBar::SetRange(int32_t AValue)
{
  // Negative values count as 0, and an unchanged value returns before the window is touched.
  AValue = std::max(AValue, 0);
  if (AValue == FRange)
    return;
  FRange = AValue;
  Update();
}

void TControlScrollBar::SetPosition(int32_t AValue)
{
  AValue = std::max(AValue, 0);
  if (AValue == FPosition)
    return;
  FPosition = AValue;
  Update();
}

void TControlScrollBar::SetVisible(bool AValue)
{
  if (AValue == FVisible)
    return;
  FVisible = AValue;
  Update();
}

bool TControlScrollBar::IsScrollBarVisible() const
{
  if (!FVisible || FRange <= 0 || !FControl->HandleAllocated())
    return false;
  RECT client;
  GetClientRect(FControl->Handle(), &client);
  // The bar shows only when the content is larger than the client area: a range of 500 needs one
  // at 400 pixels and none at 500.
  return FRange > (FBar == SB_HORZ ? client.right : client.bottom);
}

void TControlScrollBar::Update()
{
  // Without a window, or while the form is still being read, the values just stay in the fields.
  // An Update after that has to bring them to the window.
  if (!FControl->HandleAllocated() || FControl->ComponentState().Contains(csLoading))
    return;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_ALL;
  // A hidden bar or an empty range leaves the limits at zero, and such an empty range takes the
  // bar off the window.
  if (FVisible && FRange > 0)
  {
    RECT client;
    GetClientRect(FControl->Handle(), &client);
    // The upper limit is inclusive, so a range of 500 runs from 0 to 499. With a page of 500 or
    // more there is nothing to scroll, and the system removes the bar.
    info.nMax = FRange - 1;
    info.nPage = static_cast<UINT>(FBar == SB_HORZ ? client.right : client.bottom);
    info.nPos = FPosition;
  }
  SetScrollInfo(FControl->Handle(), FBar, &info, TRUE);
}

void TCustomForm::InitializeNewForm()
{
  // Stays set until AfterConstruction has read the resources.
  FFormState.Include(fsCreating);
  FControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  SetVisible(false);
  SetParentFont(false);
  SetParentColor(false);
  FColor = clBtnFace;
  if (Application)
  {
    FFont->Assign(Application->DefaultFont());
    SetParentFont(false);
  }
  // Both values start at the screen's. Reading a form may replace them with the density it was
  // designed at, and Loaded then scales from that to the screen's.
  FPixelsPerInch = Screen ? Screen->PixelsPerInch() : 96;
  FCurrentPPI = FPixelsPerInch;
  SetBounds(0, 0, 320, 240);
  if (Screen)
    Screen->AddForm(this);
}

void TCustomForm::AfterConstruction()
{
  // A form that cannot be made leaves the screen's list and its window behind it.
  bool made = false;
  // Runs on every way out but acts only while made is false, that is, when an exception ends the
  // set-up early. Destroying comes first so that focus messages during the clean-up do not make
  // the form active again.
  TLeaveGuard undo([&] {
    if (made)
      return;
    Destroying();
    if (Screen)
      Screen->RemoveForm(this);
    DestroyHandle();
  });
  InitializeNewForm();
  if (!FCreateNew)
  {
    // The resources of the ancestors first, down to the form's own class.
    std::vector<TClass> chain;
    // Collected from the form's class upwards and read backwards. For TChild derived from TBase
    // derived from TForm, the list is TChild, TBase, and TBase is read first, so that TChild's
    // resource finds the inherited controls and can change them.
    for (TClass c = ClassType(); c && c != TForm::StaticClass() && c != TCustomForm::StaticClass(); c = c->Parent)
      chain.push_back(c);
    HINSTANCE instance = FindResourceHInstance(GetModuleHandleW(nullptr));
    // A plain TForm or TCustomForm has an empty chain and needs no resource. For a derived class
    // its own resource must exist, while a missing one of an ancestor is passed over.
    bool own = chain.empty();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
      String name = (*it)->ClassName();
      if (FindResourceW(instance, name.c_str(), MAKEINTRESOURCEW(10)))
      {
        ReadComponentResource(instance, name, this);
        if (*it == ClassType())
          own = true;
      }
    }
    if (!own)
      throw EResNotFound(L"Resource %s not found", {ClassName()});
  }
  FFormState.Exclude(fsCreating);
  FormCreated();
  inherited::AfterConstruction();
  // Set before DoCreate, so the undo above does nothing when the OnCreate handler throws.
  made = true;
  DoCreate();
  // Loaded records a streamed Visible in fsVisible. Showing waits until here so that OnCreate has
  // run before the user sees the form.
  if (FFormState.Contains(fsVisible))
    Show();
}

void TCustomForm::BeforeDestruction()
{
  // Marks the form first: SetFocusedControl, SetWindowFocus and UpdateActions test this state and
  // leave a dying form alone. OnDestroy runs next, while the form is still in the screen's list
  // and still the main form.
  Destroying();
  if (FFormState.Contains(fsModal))
    FModalResult = mrCancel;
  DoDestroy();
  if (Screen)
    Screen->RemoveForm(this);
  // Otherwise the application would keep a pointer to a freed form.
  if (Application && Application->MainForm() == this)
    Application->SetMainForm(nullptr);
  // Forms popped up over this one lose their parent.
  if (Screen)
    for (int32_t i = 0; i < Screen->FormCount(); ++i)
      if (Screen->Forms(i)->FPopupParent == this)
        Screen->Forms(i)->FPopupParent = nullptr;
  inherited::BeforeDestruction();
}

void TCustomForm::DoCreate()
{
  if (OnCreate)
    OnCreate(this);
}

void TCustomForm::DoDestroy()
{
  if (OnDestroy)
    OnDestroy(this);
}

void TCustomForm::DoShow()
{
  if (OnShow)
    OnShow(this);
}

void TCustomForm::DoHide()
{
  if (OnHide)
    OnHide(this);
}

void TCustomForm::Activate()
{
  if (OnActivate)
    OnActivate(this);
}

void TCustomForm::Deactivate()
{
  if (OnDeactivate)
    OnDeactivate(this);
}

// -- Window ------------------------------------------------------------------------------------

HWND TCustomForm::PopupOwner()
{
  switch (FPopupMode)
  {
  case pmExplicit:
    if (FPopupParent)
      return FPopupParent->Handle();
    break;
  case pmAuto:
    if (Screen && Screen->ActiveForm() && Screen->ActiveForm() != this && Screen->ActiveForm()->HandleAllocated())
      return Screen->ActiveForm()->Handle();
    break;
  default:
    break;
  }
  if (!Application)
    return nullptr;
  if (Application->MainFormOnTaskBar())
  {
    TCustomForm* main = Application->MainForm();
    // The main form on the task bar has no owner. CreateParams answers the null with
    // WS_EX_APPWINDOW, which gives it its task bar button.
    if (main == this)
      return nullptr;
    if (main && main->HandleAllocated())
      return main->Handle();
  }
  return Application->Handle();
}

void TCustomForm::CreateParams(TCreateParams& AParams)
{
  TWinControl::CreateParams(AParams);
  // A form placed inside another control stays an ordinary child window with the styles of the
  // base class.
  if (!IsTopLevelControl())
    return;
  // Assigned, not added: the child window styles of the base class must not remain on a top-level
  // window.
  AParams.Style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  AParams.ExStyle = 0;
  switch (FBorderStyle)
  {
  case bsNone:
    AParams.Style |= WS_POPUP;
    break;
  case bsSingle:
  case bsToolWindow:
    AParams.Style |= WS_CAPTION | WS_BORDER;
    break;
  case bsSizeable:
  case bsSizeToolWin:
    AParams.Style |= WS_CAPTION | WS_THICKFRAME;
    break;
  case bsDialog:
    AParams.Style |= WS_POPUP | WS_CAPTION;
    AParams.ExStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
    break;
  }
  if (FBorderStyle != bsNone)
  {
    if (FBorderIcons.Contains(biSystemMenu))
      AParams.Style |= WS_SYSMENU;
    // The border style limits the buttons the icons ask for. With all three icons set, bsSizeable
    // and bsSingle get both buttons, while bsDialog and the two tool window styles get neither.
    if (FBorderIcons.Contains(biMinimize) && FBorderStyle != bsDialog && FBorderStyle != bsToolWindow &&
        FBorderStyle != bsSizeToolWin)
      AParams.Style |= WS_MINIMIZEBOX;
    if (FBorderIcons.Contains(biMaximize) && (FBorderStyle == bsSizeable || FBorderStyle == bsSingle))
      AParams.Style |= WS_MAXIMIZEBOX;
  }
  if (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin)
    AParams.ExStyle |= WS_EX_TOOLWINDOW;
  if (FFormStyle == fsStayOnTop)
    AParams.ExStyle |= WS_EX_TOPMOST;
  if (!FEnabled)
    AParams.Style |= WS_DISABLED;
  AParams.WndParent = PopupOwner();
  if (!AParams.WndParent)
    AParams.ExStyle |= WS_EX_APPWINDOW;
}

void TCustomForm::CreateWnd()
{
  TWinControl::CreateWnd();
  if (!IsTopLevelControl())
    return;
  // The window takes the bounds as its outer size.
  SetWindowPos(FHandle, nullptr, FLeft, FTop, FWidth, FHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  // IconChanged does nothing before there is a window, so an icon set or loaded earlier reaches
  // the window here.
  IconChanged(nullptr);
}

// The form's own icon wins. Without one the main form borrows the application's, which is why a
// change of the application's icon also calls the main form's IconChanged; other forms answer
// null.
HICON TCustomForm::GetIconHandle()
{
  if (!FIcon->Empty())
    return FIcon->Handle();
  if (Application && Application->MainForm() == this)
    return Application->Icon()->Handle();
  return nullptr;
}

void TCustomForm::IconChanged(TObject*)
{
  // A dialog frame shows no icon.
  if (FHandle && IsTopLevelControl() && FBorderStyle != bsDialog)
    SendMessageW(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(GetIconHandle()));
}

TRect TCustomForm::GetClientRect()
{
  if (FHandle || !IsTopLevelControl())
    return TWinControl::GetClientRect();
  // No window yet: the client area the frame of the window to come leaves.
  TCreateParams params;
  // This can create the application's window as a side effect, because CreateParams asks
  // PopupOwner for a handle.
  CreateParams(params);
  RECT frame{0, 0, 0, 0};
  // Growing an empty rectangle yields the frame alone. If it becomes -8, -31, 8, 8, the frame
  // takes 16 by 39 pixels, and a form of 320 by 240 has a client area of 304 by 201.
  AdjustWindowRectEx(&frame, params.Style, FALSE, params.ExStyle);
  return TRect(0, 0, std::max<int32_t>(FWidth - (frame.right - frame.left), 0),
      std::max<int32_t>(FHeight - (frame.bottom - frame.top), 0));
}

void TCustomForm::SetFormStyle(TFormStyle AValue)
{
  if (AValue == fsMDIChild || AValue == fsMDIForm)
    throw EInvalidOperation(L"Multiple-document forms are not supported");
  if (FFormStyle == AValue)
    return;
  FFormStyle = AValue;
  // Staying on top can be changed on the living window, so it is not made again as for a new
  // border style. The zeros are ignored because of SWP_NOMOVE and SWP_NOSIZE.
  if (FHandle && IsTopLevelControl())
    SetWindowPos(FHandle, AValue == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
        SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TCustomForm::SetBorderStyle(TBorderStyle AValue)
{
  if (FBorderStyle == AValue)
    return;
  FBorderStyle = AValue;
  // Frame, caption and buttons are chosen in CreateParams, so the window has to be made again to
  // take the new style.
  RecreateWnd();
}

void TCustomForm::SetBorderIcons(TBorderIcons AValue)
{
  if (FBorderIcons == AValue)
    return;
  FBorderIcons = AValue;
  RecreateWnd();
}

void TCustomForm::SetPopupMode(TPopupMode AValue)
{
  if (FPopupMode == AValue)
    return;
  FPopupMode = AValue;
  RecreateWnd();
}

void TCustomForm::SetPopupParent(TCustomForm* AValue)
{
  if (AValue == this)
    throw EInvalidOperation(L"A form cannot be its own popup parent");
  if (FPopupParent == AValue)
    return;
  FPopupParent = AValue;
  // Naming a parent implies pmExplicit, as PopupOwner looks at the parent in that mode only.
  // Setting null keeps the mode, and PopupOwner then goes on to the main form or the application.
  if (AValue)
    FPopupMode = pmExplicit;
  RecreateWnd();
}

TWindowState TCustomForm::WindowState() const
{
  if (FHandle)
  {
    if (IsIconic(FHandle))
      return wsMinimized;
    if (IsZoomed(FHandle))
      return wsMaximized;
    // The user can minimise or maximise the window without SetWindowState, so the window is asked
    // first. One that is not showing yet is neither, and the state stored for its first showing is
    // reported.
    return FShowing ? wsNormal : FWindowState;
  }
  return FWindowState;
}

void TCustomForm::SetWindowState(TWindowState AValue)
{
  // For a form that is not showing the value is only stored; UpdateControlState picks the matching
  // show command later.
  FWindowState = AValue;
  if (FHandle && Showing())
    ShowWindow(FHandle, AValue == wsMaximized ? SW_MAXIMIZE : AValue == wsMinimized ? SW_MINIMIZE : SW_RESTORE);
}

TMonitor* TCustomForm::Monitor()
{
  if (!Screen)
    return nullptr;
  if (FHandle)
    return Screen->MonitorFromWindow(FHandle, mdNearest);
  return Screen->MonitorFromRect(BoundsRect(), mdNearest);
}

void TCustomForm::MakeFullyVisible(TMonitor* AMonitor)
{
  if (!AMonitor)
    AMonitor = Monitor();
  if (!AMonitor)
    return;
  TRect work = AMonitor->WorkareaRect();
  // The size is cut to the work area first, so that Right - width is not below Left: std::clamp
  // requires its lower limit not to exceed the upper one. In a work area from 0 to 1920, a form
  // 500 wide at 1700 moves to 1420.
  int32_t width = std::min(FWidth, work.Width());
  int32_t height = std::min(FHeight, work.Height());
  int32_t left = std::clamp(FLeft, work.Left, work.Right - width);
  int32_t top = std::clamp(FTop, work.Top, work.Bottom - height);
  SetBounds(left, top, width, height);
}

void TCustomForm::ApplyPosition()
{
  if (FFormState.Contains(fsPositioned) || !IsTopLevelControl())
    return;
  // Placing happens once, at the first showing. Later showings keep the place the user has moved
  // the form to.
  FFormState.Include(fsPositioned);
  TRect area;
  TMonitor* monitor = nullptr;
  switch (FPosition)
  {
  case poScreenCenter:
  {
    switch (FDefaultMonitor)
    {
    case dmPrimary:
      monitor = Screen->PrimaryMonitor();
      break;
    case dmMainForm:
      if (Application->MainForm() && Application->MainForm() != this)
        monitor = Application->MainForm()->Monitor();
      break;
    case dmActiveForm:
      if (Screen->ActiveForm() && Screen->ActiveForm() != this)
        monitor = Screen->ActiveForm()->Monitor();
      break;
    default:
      break;
    }
    // Reached without a monitor when there is no main or active form other than this one, or when
    // the setting names none of the three cases.
    if (!monitor)
      monitor = Screen->PrimaryMonitor();
    area = monitor ? monitor->WorkareaRect() : Screen->WorkAreaRect();
    break;
  }
  case poDesktopCenter:
    area = Screen->DesktopRect();
    break;
  case poMainFormCenter:
  case poOwnerFormCenter:
  {
    TCustomForm* center = FPosition == poMainFormCenter ? Application->MainForm() : dynamic_cast<TCustomForm*>(Owner());
    // An owner that is no form, such as the application, gives null here, and the form is centred
    // in the work area.
    if (!center || center == this)
      area = Screen->WorkAreaRect();
    else
      area = center->BoundsRect();
    break;
  }
  default:
    return;
  }
  // In an area from 0 to 1920, a form 320 wide gets its left edge at 800. A form larger than the
  // area gets an edge outside it, which the next step corrects for three of the positions.
  SetBounds(area.Left + (area.Width() - FWidth) / 2, area.Top + (area.Height() - FHeight) / 2, FWidth, FHeight);
  // A form centred over another one near the edge could stick out of the screen. The centre of the
  // whole desktop is left as computed, even where it falls between two monitors.
  if (FPosition == poMainFormCenter || FPosition == poOwnerFormCenter || FPosition == poScreenCenter)
    MakeFullyVisible();
}

void TCustomForm::UpdateControlState()
{
  if (!IsTopLevelControl())
  {
    TWinControl::UpdateControlState();
    return;
  }
  if (!FHandle)
    return;
  if (FShowing)
  {
    // Placed before ShowWindow, so that the form does not appear at its old place and then jump.
    ApplyPosition();
    int command = FWindowState == wsMaximized ? SW_SHOWMAXIMIZED : FWindowState == wsMinimized ? SW_SHOWMINIMIZED : SW_SHOW;
    ShowWindow(FHandle, command);
    SetWindowFocus();
  }
  else
    ShowWindow(FHandle, SW_HIDE);
}

void TCustomForm::Show()
{
  SetVisible(true);
  // Raises the window even when it was visible before. TApplication::Run calls SetVisible alone to
  // avoid just that.
  if (FHandle && IsTopLevelControl())
    BringWindowToTop(FHandle);
}

void TCustomForm::Hide()
{
  SetVisible(false);
}

// -- Modal showing and closing ------------------------------------------------------------------

namespace
{
struct TTaskWindows
{
  HWND Active;
  std::vector<HWND> Disabled;
};
} // namespace

TModalResult TCustomForm::ShowModal()
{
  // The form must be hidden, enabled, top-level and not already modal. Application must exist too,
  // since its loop and its modal count are used below.
  if (Visible() || !Enabled() || FFormState.Contains(fsModal) || !IsTopLevelControl())
    throw EInvalidOperation(L"Cannot make a visible window modal");
  // A control holding the mouse, as in a drag, is told to give up. Otherwise mouse input would go
  // on to it while its window is disabled.
  if (GetCapture())
    SendMessageW(GetCapture(), WM_CANCELMODE, 0, 0);
  ReleaseCapture();
  FFormState.Include(fsModal);
  Application->ModalStarted();
  // Declared right after ModalStarted, so the count is balanced and fsModal is removed even when
  // something below throws.
  TLeaveGuard finished([this] {
    FFormState.Exclude(fsModal);
    Application->ModalFinished();
  });
  // Every other enabled top-level window of the thread waits.
  HWND own = Handle();
  TTaskWindows task{GetActiveWindow(), {}};
  std::pair<HWND, TTaskWindows*> walk(own, &task);
  // The callback cannot capture anything, so the form's own window and the list travel through the
  // LPARAM.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND AWindow, LPARAM AData) -> BOOL {
        auto* data = reinterpret_cast<std::pair<HWND, TTaskWindows*>*>(AData);
        // Windows that are hidden or already disabled are not recorded. The guard below enables
        // exactly what was disabled here, so a window disabled earlier for another reason, such as
        // an outer modal form, stays disabled.
        if (AWindow != data->first && IsWindowVisible(AWindow) && IsWindowEnabled(AWindow))
        {
          data->second->Disabled.push_back(AWindow);
          EnableWindow(AWindow, FALSE);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  // The inner block ends before this guard runs: the form hides first, then the other windows are
  // enabled and the one that was active gets the activation back. A handler may have destroyed
  // some of them, hence IsWindow.
  TLeaveGuard enable([&task] {
    for (HWND window : task.Disabled)
      if (IsWindow(window))
        EnableWindow(window, TRUE);
    if (task.Active && IsWindow(task.Active))
      SetActiveWindow(task.Active);
  });
  {
    TLeaveGuard hide([this] {
      if (!ComponentState().Contains(csDestroying))
        Hide();
    });
    Show();
    // Cleared after Show, so a result left from an earlier run, or set while the form was being
    // shown, does not end the loop.
    FModalResult = mrNone;
    do
    {
      Application->HandleMessage();
      // Once the program is ending, the form closes with mrCancel without being asked. The flag
      // stays set, so nested modal loops end one after the other.
      if (Application->Terminated())
        FModalResult = mrCancel;
      else if (FModalResult != mrNone)
        CloseModal();
    } while (FModalResult == mrNone);
  }
  return FModalResult;
}

void TCustomForm::CloseModal()
{
  // Starts as caNone, so a refusal from CloseQuery and one from the OnClose handler end the same
  // way: the result is cleared and ShowModal keeps running.
  TCloseAction action = caNone;
  if (CloseQuery())
  {
    action = caHide;
    DoClose(action);
  }
  if (action == caNone)
    FModalResult = mrNone;
  else if (action == caFree)
    ReleaseForm();
}

bool TCustomForm::CloseQuery()
{
  bool canClose = true;
  if (OnCloseQuery)
    OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::DoClose(TCloseAction& AAction)
{
  if (OnClose)
    OnClose(this, AAction);
}

void TCustomForm::Close()
{
  if (FFormState.Contains(fsModal))
  {
    // A modal form only records the wish. CloseQuery and OnClose run later from CloseModal in
    // ShowModal's loop, and so just once.
    FModalResult = mrCancel;
    return;
  }
  if (!CloseQuery())
    return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone)
    return;
  // The main form closing ends the application.
  if (Application && Application->MainForm() == this)
  {
    // Any action but caNone ends the program here. The quit message is posted and the form is
    // neither hidden nor freed at this point.
    Application->Terminate();
    return;
  }
  switch (action)
  {
  case caHide:
    Hide();
    break;
  case caMinimize:
    SetWindowState(wsMinimized);
    break;
  case caFree:
    ReleaseForm();
    break;
  default:
    break;
  }
}

void TCustomForm::ReleaseForm()
{
  // Posted, not sent, so that a handler of this form can ask for its release and still return into
  // a living object. ProcessMessage frees the form when it takes the message from the queue; if
  // another loop dispatches it, WndProc does.
  PostMessageW(Handle(), CM_RELEASE, 0, 0);
}

// -- Scaling -----------------------------------------------------------------------------------

void TCustomForm::SetPixelsPerInch(int32_t AValue)
{
  if (AValue <= 0)
    return;
  FPixelsPerInch = AValue;
  // A stream's sizes are in the pixels per inch it was written at.
  if (ComponentState().Contains(csReading))
    FCurrentPPI = AValue;
}

void TCustomForm::ChangeScale(int32_t M, int32_t D, bool AIsDpiChange)
{
  if (!IsTopLevelControl())
  {
    TWinControl::ChangeScale(M, D, AIsDpiChange);
    return;
  }
  // A ratio of one changes nothing, and a zero divisor is turned away before any MulDiv.
  if (M == D || D == 0)
    return;
  // A top-level form keeps its place on the screen; its client area scales, not its frame.
  DisableAlign();
  TLeaveGuard enable([this] { EnableAlign(); });
  // Taken before margins and font change, so the new client size comes from the old one. From 96
  // to 144 pixels per inch, 300 by 200 becomes 450 by 300.
  TRect client = GetClientRect();
  Padding()->ChangeScale(M, D);
  Margins()->ChangeScale(M, D);
  Constraints()->ChangeScale(M, D);
  // A font taken from the parent is not scaled here, since it belongs to the parent's own scaling.
  if (!ParentFont())
  {
    FFontChanging = true;
    TLeaveGuard done([this] { FFontChanging = false; });
    FFont->SetHeight(MulDiv(FFont->Height(), M, D));
  }
  if (AIsDpiChange)
  {
    // With AIsDpiChange set, M is stored as the new density, so callers must pass real pixels per
    // inch and not just any ratio.
    FCurrentPPI = M;
    FPixelsPerInch = M;
  }
  // The form is resized before its controls are scaled. The alignment held back above runs only
  // when the guard leaves, after all controls have their new sizes.
  SetClientSize(TPoint(MulDiv(client.Width(), M, D), MulDiv(client.Height(), M, D)));
  for (int32_t i = 0; i < ControlCount(); ++i)
    Controls(i)->ChangeScale(M, D, AIsDpiChange);
}

void TCustomForm::ScaleForPPI(int32_t ANewPPI)
{
  // Densities below 96 are ignored, as is the one the form already has.
  if (ANewPPI < 96 || ANewPPI == FCurrentPPI)
    return;
  ChangeScale(ANewPPI, FCurrentPPI, true);
}

void TCustomForm::ReadState(TReader* AReader)
{
  // Controls arrive one by one while reading; aligning waits until all of them have their streamed
  // bounds.
  DisableAlign();
  TLeaveGuard enable([this] { EnableAlign(); });
  TWinControl::ReadState(AReader);
}

void TCustomForm::Loaded()
{
  TWinControl::Loaded();
  // Remembered for AfterConstruction, which shows the form once OnCreate has run.
  if (Visible())
    FFormState.Include(fsVisible);
  // Sizes designed at another DPI are brought to the screen's.
  int32_t ppi = Screen ? Screen->PixelsPerInch() : 96;
  if (FScaled && FCurrentPPI != ppi)
    ScaleForPPI(ppi);
}

// -- Focus -------------------------------------------------------------------------------------

void TCustomForm::SetActiveControl(TWinControl* AValue)
{
  if (FActiveControl == AValue)
    return;
  // While the form is being read, the control is taken unchecked, as it may not be ready yet.
  // Later it must lie inside this form, and it must be able to take the focus only if the form is
  // showing; a hidden form can be prepared in advance.
  if (AValue && !ComponentState().Contains(csLoading))
  {
    if (AValue == this || !ContainsControl(AValue) || (Showing() && !AValue->CanFocus()))
      throw EInvalidOperation(L"Cannot focus a disabled or invisible window");
  }
  FActiveControl = AValue;
  if (AValue && FActive && !ComponentState().Contains(csLoading))
    SetWindowFocus();
}

void TCustomForm::FocusControl(TWinControl* AControl)
{
  // SetActiveControl moves the focus itself when the form is active, so the extra call is needed
  // only for an inactive form.
  bool wasActive = FActive;
  SetActiveControl(AControl);
  if (!wasActive)
    SetWindowFocus();
}

void TCustomForm::SetWindowFocus()
{
  if (!FHandle || !Showing() || ComponentState().Contains(csDestroying))
    return;
  TWinControl* target = FActiveControl && FActiveControl->CanFocus() ? FActiveControl : nullptr;
  // Used when no active control is set or the one set is hidden or disabled, so that the focus
  // still lands on a control where there is one.
  if (!target)
    target = FindNextControl(nullptr, true, true, false);
  if (target && target->HandleAllocated())
    ::SetFocus(target->Handle());
  else if (GetActiveWindow() == FHandle)
    ::SetFocus(FHandle);
}

namespace
{
// The first visible control with csMenuEvents below AParent, depth first.
TControl* FindMenuEventsControl(TWinControl* AParent)
{
  for (int32_t i = 0; i < AParent->ControlCount(); ++i)
  {
    TControl* control = AParent->Controls(i);
    // A hidden container is skipped together with all that lies in it.
    if (!control->Visible())
      continue;
    if (control->ControlStyle().Contains(csMenuEvents))
      return control;
    if (auto* container = dynamic_cast<TWinControl*>(control))
      if (TControl* found = FindMenuEventsControl(container))
        return found;
  }
  return nullptr;
}

// The controls from AControl up to (not including) AStop.
std::vector<TWinControl*> ParentChain(TWinControl* AControl, TWinControl* AStop)
{
  std::vector<TWinControl*> chain;
  for (TWinControl* c = AControl; c && c != AStop; c = c->Parent())
    chain.push_back(c);
  return chain;
}
} // namespace

void TCustomForm::SetFocusedControl(TWinControl* AControl)
{
  if (FFocusedControl == AControl)
    return;
  TWinControl* old = FFocusedControl;
  // Stored before any message goes out, so a nested call for the same control from an exit or
  // enter handler returns at once.
  FFocusedControl = AControl;
  // When the form itself gets the focus, the last active control is kept, so that SetWindowFocus
  // can return to it.
  if (AControl != this)
    FActiveControl = AControl;
  // A form on its way out has left the screen's list: the focus its windows take while they go
  // must not make it the active form again.
  if (Screen && !ComponentState().Contains(csDestroying))
  {
    Screen->FFocusedForm = this;
    Screen->SetActive(this, AControl);
  }
  // Exit runs from the old control up to the first parent they share, enter back down.
  TWinControl* common = nullptr;
  // Moving from an edit in one panel to an edit in another, the first shared parent is the form.
  // The old edit and its panel get CM_EXIT, then the new panel and its edit get CM_ENTER; a panel
  // holding both edits would get neither.
  if (old && AControl)
    for (TWinControl* c = old; c; c = c->Parent())
      if (c->ContainsControl(AControl))
      {
        common = c;
        break;
      }
  if (old)
    for (TWinControl* c : ParentChain(old, common))
      if (c != this)
        c->Perform(CM_EXIT);
  if (AControl)
  {
    auto chain = ParentChain(AControl, common);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      if (*it != this)
        (*it)->Perform(CM_ENTER);
  }
  if (!ComponentState().Contains(csDestroying))
    Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(AControl));
}

bool TCustomForm::IsShortCut(TMessage& AMessage)
{
  const TShortCut shortCut = ShortCut(static_cast<uint16_t>(AMessage.WParam), KeyboardStateToShiftState());
  // The menu is asked first, and the action lists are not asked when it has taken the key.
  return (FormMenuShortCut && FormMenuShortCut(this, shortCut)) || IsActionListShortCut(this, shortCut);
}

namespace
{
void InitiateActions(TWinControl* AContainer)
{
  for (int32_t i = 0; i < AContainer->ControlCount(); ++i)
  {
    TControl* control = AContainer->Controls(i);
    // Hidden controls too: an action that hid its control must be able to show it again.
    control->InitiateAction();
    if (auto* container = dynamic_cast<TWinControl*>(control))
      InitiateActions(container);
  }
}
} // namespace

void TCustomForm::UpdateActions()
{
  if (ComponentState().Contains(csDesigning) || ComponentState().Contains(csDestroying))
    return;
  InitiateAction();
  InitiateActions(this);
}

// Must run while AControl still has its parent, since both records may move up to it. The form is
// not stored as its own active control, so a control directly on the form leaves null behind. The
// focused control changes only when AControl is being removed.
void TCustomForm::DefocusControl(TWinControl* AControl, bool ARemoving)
{
  if (ARemoving && AControl->ContainsControl(FFocusedControl))
    FFocusedControl = AControl->Parent() == this ? nullptr : AControl->Parent();
  if (AControl->ContainsControl(FActiveControl))
  {
    FActiveControl = ARemoving || AControl->Parent() == this ? nullptr : AControl->Parent();
    if (Screen && Screen->ActiveControl() && AControl->ContainsControl(Screen->ActiveControl()))
      Screen->SetActive(Screen->ActiveForm(), FActiveControl);
  }
}

void TCustomForm::DialogKey(TMessage&) {}

// -- Messages ----------------------------------------------------------------------------------

void TCustomForm::PaintWindow(HDC ADC)
{
  FCanvas->PaintOn(ADC, [this] { Paint(); });
}

void TCustomForm::Paint()
{
  if (OnPaint)
    OnPaint(this);
}

void TCustomForm::WndProc(TMessage& AMessage)
{
  switch (AMessage.Msg)
  {
  case WM_CLOSE:
    Close();
    return;
  case CM_RELEASE:
    // The object is gone after this call, so nothing may touch a member before returning.
    Free();
    return;
  case WM_ACTIVATE:
    DefaultHandler(AMessage);
    if (LOWORD(AMessage.WParam) != WA_INACTIVE)
    {
      FActive = true;
      // The screen learns of the change before OnActivate runs, so a handler finds this form in
      // Screen->ActiveForm. The focus moves last and goes to a control the handler may have
      // chosen.
      if (Screen)
        Screen->SetActive(this, FActiveControl);
      FFormState.Include(fsActivated);
      Activate();
      SetWindowFocus();
    }
    else
    {
      FActive = false;
      Deactivate();
    }
    return;
  case WM_SETFOCUS:
    // The form itself passes the focus on to its active control.
    DefaultHandler(AMessage);
    // SetWindowFocus leads to a focus message for the control. The form counts as focused itself
    // only when no control can take over.
    if (FActiveControl && FActiveControl != this && FActiveControl->CanFocus())
      SetWindowFocus();
    else
      SetFocusedControl(this);
    return;
  case CM_SHOWINGCHANGED:
    if (Showing())
      DoShow();
    else
      DoHide();
    return;
  case CM_UPDATEACTIONS:
    UpdateActions();
    return;
  // The system uses the low four bits of WParam for itself, so they are masked off: 0xF103 still
  // counts as SC_KEYMENU, 0xF100.
  case WM_SYSCOMMAND:
    // Alt and Alt+letter go to a control that runs the form's menu itself (a menu bar) first.
    if ((AMessage.WParam & 0xFFF0) == SC_KEYMENU && !ComponentState().Contains(csDesigning))
      if (TControl* menuControl = FindMenuEventsControl(this))
        // A control that answers 0 leaves the command to the system (Alt+Space: the window menu).
        if (const LRESULT result = menuControl->Perform(AMessage.Msg, AMessage.WParam, AMessage.LParam); result != 0)
        {
          AMessage.Result = result;
          return;
        }
    break;
  case CM_DIALOGKEY:
  {
    uint16_t key = static_cast<uint16_t>(AMessage.WParam);
    TShiftState shift = KeyboardStateToShiftState();
    // Combinations with Alt or Ctrl are not dialog navigation and go on to the base class.
    if (shift.Contains(ssAlt) || shift.Contains(ssCtrl))
      break;
    switch (key)
    {
    case VK_TAB:
      SelectNext(FActiveControl, !shift.Contains(ssShift), true);
      AMessage.Result = 1;
      return;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
      if (FActiveControl)
      {
        TWinControl* parent = FActiveControl->Parent();
        // Arrows move among the controls of the same parent: right and down forwards, left and up
        // backwards. The key counts as handled even when no other control is found.
        if (TWinControl* next = parent ? parent->FindNextControl(FActiveControl, key == VK_RIGHT || key == VK_DOWN,
                                                     false, true)
                                       : nullptr)
          next->SetFocus();
        AMessage.Result = 1;
        return;
      }
      break;
    default:
      break;
    }
    break;
  }
  case WM_SETTINGCHANGE:
    DefaultHandler(AMessage);
    // The message reaches each top-level window; letting only the main form act reads the fonts
    // once for a change.
    if (Screen && Application && Application->MainForm() == this)
      Screen->UpdateFonts();
    return;
  default:
    break;
  }
  TWinControl::WndProc(AMessage);
}

// Begins with AControl itself, so a form is its own answer. With ATopForm the walk goes on to the
// outermost form, which differs when forms are nested; without a form, or for null, the result is
// null.
TCustomForm* GetParentForm(TControl* AControl, bool ATopForm)
{
  TCustomForm* result = nullptr;
  for (TControl* c = AControl; c; c = c->Parent())
    if (auto* form = dynamic_cast<TCustomForm*>(c))
    {
      result = form;
      if (!ATopForm)
        break;
    }
  return result;
}

// ---------------------------------------------------------------------------------------------
// TApplication

namespace
{
constexpr UINT_PTR HintShowTimer = 1;
constexpr UINT_PTR HintHideTimer = 2;

// The message loop wakes for calls queued to the main thread. Any thread may call this: it
// never makes the application's window (the loop also watches the synchronisation event).
void WakeApplication(TObject*)
{
  if (Application)
    if (HWND handle = Application->HandleIfMade())
      PostMessageW(handle, WM_NULL, 0, 0);
}

// Of "Save|Writes the file" this keeps "Save", while GetLongHint keeps "Writes the file". Without
// a bar both give the whole text.
String ShortHint(const String& AHint)
{
  size_t bar = AHint.find(L'|');
  return bar == String::npos ? AHint : AHint.substr(0, bar);
}
} // namespace

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner)
{
  FDefaultFont = New<TFont>();
  FIcon = New<TIcon>();
  if (HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE)))
    FIcon->SetHandle(icon);
  // Attached after the first icon is loaded, so loading it does not run the handler.
  FIcon->SetOnChange([this](TObject*) {
    if (FHandle)
      SendMessageW(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(FIcon->Handle()));
    if (FMainForm)
      FMainForm->IconChanged(nullptr);
  });
  // The previous handler is kept so that BeforeDestruction can put it back.
  FOldExceptionHandler = ApplicationHandleException;
  ApplicationHandleException = &HandleExceptionHook;
  WakeMainThread = &WakeApplication;
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  String file(path, length);
  // The title starts as the program's file name without folder and last extension:
  // C:\Apps\my.tool.exe gives my.tool.
  size_t slash = file.find_last_of(L"\\/");
  file = slash == String::npos ? file : file.substr(slash + 1);
  size_t dot = file.find_last_of(L'.');
  FTitle = dot == String::npos ? file : file.substr(0, dot);
}

TApplication::~TApplication()
{
  FDefaultFont->Free();
  FIcon->Free();
}

void TApplication::BeforeDestruction()
{
  // From here on Handle makes no new window, and HintMouseMessage starts no new hint.
  Destroying();
  CancelHint();
  if (FHintWindow)
    FreeAndNil(FHintWindow);
  // Put back only if the hook is still ours; one installed later by other code must stay.
  if (ApplicationHandleException == &HandleExceptionHook)
    ApplicationHandleException = FOldExceptionHandler;
  if (WakeMainThread == &WakeApplication)
    WakeMainThread = nullptr;
  inherited::BeforeDestruction();
  FMainForm = nullptr;
  if (FHandle)
  {
    // WndProc finds no object any more and passes the messages of the destruction to the system's
    // default handling.
    SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
    DestroyWindow(FHandle);
    FHandle = nullptr;
  }
}

void TApplication::CreateForm(TClass AClass, TComponent*& AReference)
{
  // The reference is null while the component is being made and stays null if that throws.
  AReference = nullptr;
  TComponent* component = CreateComponent(AClass, this);
  AReference = component;
  // The first component that is a form becomes the main form; a component of another kind made
  // earlier does not take the place.
  if (!FMainForm)
    if (auto* form = dynamic_cast<TCustomForm*>(component))
      FMainForm = form;
}

HWND TApplication::Handle()
{
  // The window is made at first use. During destruction the result is null if none exists, which
  // callers such as SetTimer then receive.
  if (!FHandle && !ComponentState().Contains(csDestroying))
  {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    const wchar_t* name = L"TApplication";
    // A window class stays registered for the process, so a second application object finds it and
    // must not register it again.
    if (!GetClassInfoExW(HInstance, name, &wc))
    {
      wc = {};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = &TApplication::WndProc;
      wc.hInstance = HInstance;
      wc.lpszClassName = name;
      wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      if (!RegisterClassExW(&wc))
        RaiseLastOSError();
    }
    FHandle = CreateWindowExW(WS_EX_TOOLWINDOW, name, FTitle.c_str(), WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS |
        WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0, nullptr, nullptr, HInstance, nullptr);
    if (!FHandle)
      RaiseLastOSError();
    // Stored only after creation, so messages sent while the window is being made find no object
    // and get the default handling.
    SetWindowLongPtrW(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (!FIcon->Empty())
      SendMessageW(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(FIcon->Handle()));
  }
  return FHandle;
}

LRESULT CALLBACK TApplication::WndProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam)
{
  auto* application = reinterpret_cast<TApplication*>(GetWindowLongPtrW(AWnd, GWLP_USERDATA));
  if (application && AMsg == WM_TIMER)
  {
    // An exception must not travel through the system code that calls this procedure, so it is
    // reported here.
    try
    {
      if (AWParam == HintShowTimer)
        application->HintTimerExpired();
      else if (AWParam == HintHideTimer)
        application->CancelHint();
    }
    catch (...)
    {
      HandleCurrentException(application);
    }
    return 0;
  }
  if (application && AMsg == WM_CLOSE)
  {
    // Closing the application's window means closing the main form, with its queries. The window
    // itself is not destroyed by this message.
    if (application->FMainForm)
      application->FMainForm->Close();
    return 0;
  }
  return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
}

void TApplication::Run()
{
  FRunning = true;
  TLeaveGuard done([this] { FRunning = false; });
  // Made visible only: a main form the program has shown already stays where it stands, under
  // the window the user brought forward meanwhile and without taking the activation.
  if (FMainForm)
    FMainForm->SetVisible(true);
  while (!FTerminated)
    HandleMessage();
}

void TApplication::HandleMessage()
{
  // Handles one message, or does the idle work when there is none. Run and ShowModal both build
  // their loops on it, so each checks its own end condition after each step.
  MSG msg;
  if (!ProcessMessage(msg))
    Idle(msg);
}

void TApplication::ProcessMessages()
{
  MSG msg;
  while (ProcessMessage(msg))
  {
  }
}

bool TApplication::ProcessMessage(MSG& AMsg)
{
  if (!PeekMessageW(&AMsg, nullptr, 0, 0, PM_REMOVE))
    return false;
  if (AMsg.message == WM_QUIT)
  {
    // The quit message is taken once, but the flag remains, so each loop that is running notices
    // it in turn.
    FTerminated = true;
    return true;
  }
  // A released form is freed here, outside its own window procedure.
  if (AMsg.message == CM_RELEASE)
    if (TCustomForm* form = FindControlForm(AMsg.hwnd))
    {
      form->Free();
      return true;
    }
  // A key the control has handled is not translated either, so no WM_CHAR follows from it.
  if (!IsKeyMsg(AMsg) && !IsDlgMsg(AMsg))
  {
    TranslateMessage(&AMsg);
    DispatchMessageW(&AMsg);
  }
  return true;
}

bool TApplication::IsKeyMsg(MSG& AMsg)
{
  if (AMsg.message < WM_KEYFIRST || AMsg.message > WM_KEYLAST)
    return false;
  // The control of the window, or of its nearest parent that is a control.
  HWND wnd = AMsg.hwnd;
  TWinControl* control = FindControl(wnd);
  // The focus can be in a window the system made inside a control, such as the edit field of a
  // combo box. Walking up finds the control responsible for it.
  while (!control && wnd)
  {
    wnd = GetParent(wnd);
    control = FindControl(wnd);
  }
  if (!control)
    return false;
  // The key goes to the control shifted by CN_BASE, before normal dispatch. Any answer but 0 means
  // it is used up.
  return control->Perform(CN_BASE + AMsg.message, AMsg.wParam, AMsg.lParam) != 0;
}

bool TApplication::IsDlgMsg(MSG&)
{
  return false;
}

// Updates the actions of the visible, enabled forms at most once per delay and returns how many
// milliseconds Idle may sleep. With a delay of 100 and the last update 30 ago, it updates nothing
// and returns 70. A delay of 0 updates at every idle step without a wake-up of its own; a negative
// one turns updating off.
DWORD TApplication::DoActionIdle()
{
  if (FActionUpdateDelay < 0 || !Screen)
    return INFINITE;
  const DWORD now = GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFFB to 5 is 10
  // milliseconds.
  if (FActionUpdateDelay > 0 && now - FLastActionUpdate < static_cast<DWORD>(FActionUpdateDelay))
    return static_cast<DWORD>(FActionUpdateDelay) - (now - FLastActionUpdate);
  FLastActionUpdate = now;
  // An update can close forms or change their order, so the loop runs backwards and checks the
  // index against the current count again.
  for (int32_t i = Screen->FormCount() - 1; i >= 0; --i)
  {
    if (i >= Screen->FormCount())
      continue;
    TCustomForm* form = Screen->Forms(i);
    if (form->HandleAllocated() && IsWindowVisible(form->Handle()) && IsWindowEnabled(form->Handle()))
      form->Perform(CM_UPDATEACTIONS);
  }
  return FActionUpdateDelay > 0 ? static_cast<DWORD>(FActionUpdateDelay) : INFINITE;
}

void TApplication::Idle(const MSG&)
{
  DoMouseIdle();
  DWORD wait = INFINITE;
  // Reported on the spot, so that a failing update neither ends the message loop nor keeps OnIdle
  // from running.
  try
  {
    wait = DoActionIdle();
  }
  catch (...)
  {
    HandleException(this);
  }
  // An OnIdle handler that sets this to false is called again without a sleep, as long as no
  // messages arrive.
  bool done = true;
  try
  {
    if (OnIdle)
      OnIdle(this, done);
  }
  catch (...)
  {
    HandleException(this);
  }
  // Calls that have just run may have queued messages or more work, so the loop goes round once
  // more before sleeping.
  if (IsMainThread() && CheckSynchronize())
    done = false;
  if (done && !FTerminated)
  {
    HANDLE sync = SyncEvent();
    // Wakes for any input, for the synchronisation event or when the next action update is due.
    // MWMO_INPUTAVAILABLE also counts input already seen but not yet removed, which would
    // otherwise sit in the queue until something new arrived.
    MsgWaitForMultipleObjectsEx(sync ? 1 : 0, sync ? &sync : nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

void TApplication::DoMouseIdle()
{
  POINT p;
  if (!GetCursorPos(&p))
    return;
  TControl* control = FindDragTarget(TPoint(p.x, p.y), true);
  if (control == FMouseControl)
    return;
  TControl* old = FMouseControl;
  // Replaced before the messages go out, so an idle step nested in a leave handler does not report
  // the same change again.
  FMouseControl = control;
  if (old)
    old->Perform(CM_MOUSELEAVE);
  if (control)
    control->Perform(CM_MOUSEENTER);
}

void TApplication::Terminate()
{
  // The quit message goes to the calling thread's queue, so this must be called on the thread that
  // runs the loop. Terminated turns true only when ProcessMessage takes the message out.
  PostQuitMessage(0);
}

// Drops the pointers kept between messages; without this, the next idle step or hint timer would
// use a freed control.
void TApplication::ControlDestroyed(TControl* AControl)
{
  if (FMouseControl == AControl)
    FMouseControl = nullptr;
  if (FHintControl == AControl)
    CancelHint();
}

void TApplication::CustomHintDestroyed(TCustomHint* AHint)
{
  if (FActiveCustomHint == AHint)
    CancelHint();
}

// -- Exceptions --------------------------------------------------------------------------------

void TApplication::HandleExceptionHook(TObject* ASender, const Exception& E)
{
  if (Application)
    Application->DoHandleException(ASender, E);
}

void TApplication::DoHandleException(TObject* ASender, const Exception& E)
{
  // EAbort ends an operation silently: neither OnException nor a message box sees it.
  if (E.InheritsFrom(EAbort::StaticClass()))
    return;
  if (OnException)
    OnException(ASender, E);
  else
    ShowException(E);
}

void TApplication::HandleException(TObject* ASender)
{
  HandleCurrentException(ASender);
}

void TApplication::ShowException(const Exception& E)
{
  String message = E.Message();
  // A program without message loop (a host using the library only) gets no dialog.
  if (!FRunning)
  {
    OutputDebugStringW((L"[" + E.ClassName() + L"] " + message).c_str());
    return;
  }
  // "File not found" is shown as "File not found."; an empty message stays empty.
  if (!message.empty() && message.back() != L'.')
    message += L'.';
  MessageBoxW(FMainForm && FMainForm->HandleAllocated() ? FMainForm->Handle() : nullptr, message.c_str(), FTitle.c_str(),
      MB_OK | MB_ICONSTOP);
}

// -- Modal state -------------------------------------------------------------------------------

void TApplication::ModalStarted()
{
  // Only the outermost level is announced. A file dialog opened from a modal form counts 1, 2, 1,
  // 0 and gives one begin and one end.
  if (++FModalLevel != 1)
    return;
  if (OnModalBegin)
    OnModalBegin(this);
  // A handler may free an events object: walk a copy and skip those gone.
  std::vector<TApplicationEvents*> events = FEvents;
  for (TApplicationEvents* e : events)
    if (std::find(FEvents.begin(), FEvents.end(), e) != FEvents.end() && e->OnModalBegin)
      e->OnModalBegin(this);
}

void TApplication::ModalFinished()
{
  // A finish without a start is ignored, so the count does not fall below zero.
  if (FModalLevel <= 0 || --FModalLevel != 0)
    return;
  if (OnModalEnd)
    OnModalEnd(this);
  std::vector<TApplicationEvents*> events = FEvents;
  for (TApplicationEvents* e : events)
    if (std::find(FEvents.begin(), FEvents.end(), e) != FEvents.end() && e->OnModalEnd)
      e->OnModalEnd(this);
}

// ---------------------------------------------------------------------------------------------
// TApplicationEvents

VYR_IMPLEMENT_CLASS_F(TApplicationEvents, TComponent, &ComponentFactory<TApplicationEvents>)

VYR_PUBLISHED_BEGIN(TApplicationEvents)
  VYR_PROPERTY_FIELD(OnModalBegin, OnModalBegin),
  VYR_PROPERTY_FIELD(OnModalEnd, OnModalEnd),
VYR_PUBLISHED_END

TApplicationEvents::TApplicationEvents(TComponent* AOwner) : TComponent(AOwner)
{
  if (Application)
    Application->FEvents.push_back(this);
}

void TApplicationEvents::BeforeDestruction()
{
  // Taken out of the list before the object goes, which is what lets ModalStarted and
  // ModalFinished notice an events object freed in the middle of their walk.
  if (Application)
    Application->FEvents.erase(std::remove(Application->FEvents.begin(), Application->FEvents.end(), this),
        Application->FEvents.end());
  TComponent::BeforeDestruction();
}

// -- Hints -------------------------------------------------------------------------------------

void TApplication::SetShowHint(bool AValue)
{
  if (FShowHint == AValue)
    return;
  FShowHint = AValue;
  if (!AValue)
  {
    CancelHint();
    // The window goes with its resources; a new one is made when hints show again.
    FreeAndNil(FHintWindow);
  }
}

void TApplication::HintMouseMessage(TControl* AControl, TMessage& AMessage)
{
  if (!FShowHint || ComponentState().Contains(csDestroying))
    return;
  TControl* control = AControl;
  // The coordinates are signed: with the mouse captured they can lie left of or above the control,
  // where 0xFFFF means -1.
  TPoint pos(static_cast<int16_t>(LOWORD(AMessage.LParam)), static_cast<int16_t>(HIWORD(AMessage.LParam)));
  if (control == FHintControl)
  {
    // Moving inside the hint's area keeps it; leaving it ends the hint.
    if (FHintActive && !(pos.X >= FHintCursorRect.Left && pos.X < FHintCursorRect.Right && pos.Y >= FHintCursorRect.Top &&
                           pos.Y < FHintCursorRect.Bottom))
      CancelHint();
    return;
  }
  // Read before CancelHint clears it. Moving from a control whose hint is showing to the next one
  // uses the short pause, and a custom hint's own delay counts only when no hint was showing.
  bool wasActive = FHintActive;
  CancelHint();
  FHintControl = control;
  // An empty Hint may still get a text from the control's CM_HINTSHOW.
  if (control && control->ShowHint())
  {
    int32_t pause = wasActive ? FHintShortPause : FHintPause;
    if (TCustomHint* custom = control->CustomHint(); custom && !wasActive && custom->Delay() >= 0)
      pause = custom->Delay();
    SetTimer(Handle(), HintShowTimer, static_cast<UINT>(pause), nullptr);
  }
}

void TApplication::HintTimerExpired()
{
  // System timers repeat, so this one is stopped to fire once for each wait.
  KillTimer(Handle(), HintShowTimer);
  POINT p;
  GetCursorPos(&p);
  ActivateHint(TPoint(p.x, p.y));
}

void TApplication::ActivateHint(const TPoint& ACursorPos)
{
  // The pointer may have moved during the pause, so the control is looked up again instead of
  // using the one that started the timer.
  TControl* control = FindDragTarget(ACursorPos, false);
  if (!control || !FShowHint)
    return;
  FHintControl = control;
  THintInfo info;
  info.HintControl = control;
  info.HintWindowClass = HintWindowClass ? HintWindowClass : THintWindow::StaticClass();
  info.HintPos = TPoint(ACursorPos.X, ACursorPos.Y + (Screen ? Screen->CursorHeightMargin() : 16));
  info.HintMaxWidth = Screen ? Screen->Width() : 300;
  info.HintColor = FHintColor;
  info.CursorRect = control->GetClientRect();
  info.CursorPos = control->ScreenToClient(ACursorPos);
  info.HideTimeout = FHintHidePause;
  info.HintStr = ShortHint(control->Hint());
  if (!control->ShowHint())
    return;
  // The control may change text, place, colour, window class and times in info, or refuse the hint
  // with an answer other than 0. Everything below must therefore read info and not the defaults.
  if (control->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)) != 0)
    return;
  // A control that names a custom hint shows it in place of the standard hint window.
  if (TCustomHint* custom = control->CustomHint())
  {
    if (!custom->ShowHint(info.HintPos, control))
      return;
    FActiveCustomHint = custom;
    FHintCursorRect = info.CursorRect;
    FHintActive = true;
    // A negative HideAfter means the application's time. Zero starts no timer, so the hint stays
    // until something cancels it.
    const int32_t hideAfter = custom->HideAfter() >= 0 ? custom->HideAfter() : info.HideTimeout;
    if (hideAfter > 0)
      SetTimer(Handle(), HintHideTimer, static_cast<UINT>(hideAfter), nullptr);
    return;
  }
  if (info.HintStr.empty())
    return;
  // The window is kept between hints and replaced only when a control asks for another class.
  if (FHintWindow && FHintWindow->ClassType() != info.HintWindowClass)
    FreeAndNil(FHintWindow);
  if (!FHintWindow)
  {
    TComponent* window = CreateComponent(info.HintWindowClass, this);
    FHintWindow = dynamic_cast<THintWindow*>(window);
    if (!FHintWindow)
    {
      window->Free();
      throw EInvalidOperation(L"The hint window class is no hint window");
    }
  }
  FHintWindow->SetColor(info.HintColor);
  TRect r = FHintWindow->CalcHintRect(info.HintMaxWidth, info.HintStr, info.HintData);
  // Only the size of the calculated rectangle is used: 120 by 20 at position 300, 400 gives 300,
  // 400, 420, 420.
  r = TRect(info.HintPos.X, info.HintPos.Y, info.HintPos.X + r.Width(), info.HintPos.Y + r.Height());
  FHintWindow->ActivateHintData(r, info.HintStr, info.HintData);
  FHintCursorRect = info.CursorRect;
  FHintActive = true;
  if (info.HideTimeout > 0)
    SetTimer(Handle(), HintHideTimer, static_cast<UINT>(info.HideTimeout), nullptr);
}

// Ends a showing hint as well as one still waiting for its timer, and does no harm when there is
// neither. It tests FHandle instead of calling Handle, which would create the window just to stop
// timers.
void TApplication::CancelHint()
{
  if (FHandle)
  {
    KillTimer(FHandle, HintShowTimer);
    KillTimer(FHandle, HintHideTimer);
  }
  if (FActiveCustomHint)
    FActiveCustomHint->HideHint();
  else if (FHintWindow && FHintActive)
    FHintWindow->ReleaseHandle();
  FActiveCustomHint = nullptr;
  FHintActive = false;
  FHintControl = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void Vcl_Forms_Initialization()
{
  // Screen comes first because forms made through Application register with it and take their
  // pixels per inch from it.
  Screen = New<TScreen>(nullptr);
  HintWindowClass = THintWindow::StaticClass();
  Application = New<TApplication>(nullptr);
}

void Vcl_Forms_Finalization()
{
  // The reverse order: forms that go with the application still find Screen to take themselves off
  // its list.
  FreeAndNil(Application);
  FreeAndNil(Screen);
}

// ---------------------------------------------------------------------------------------------
// Mnemonics

String GetLongHint(const String& AHint)
{
  const size_t bar = AHint.find(L'|');
  return bar == String::npos ? AHint : AHint.substr(bar + 1);
}

bool IsAccel(uint32_t AVirtualKey, const String& ACaption)
{
  // The first single ampersand decides. In "R&&D &Export" the doubled one is a literal character
  // and is skipped, so E is the key. An ampersand at the very end marks nothing, and an empty
  // caption gives false.
  for (size_t i = 0; i + 1 < ACaption.size(); ++i)
  {
    if (ACaption[i] != L'&')
      continue;
    if (ACaption[i + 1] == L'&')
    {
      ++i;
      continue;
    }
    // CharUpperW converts a single character when it is passed in place of the pointer, so "&save"
    // and "&Save" both answer to S.
    const auto upper = [](wchar_t C) { return static_cast<wchar_t>(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(C))))); };
    return AVirtualKey <= 0xFFFF && upper(ACaption[i + 1]) == upper(static_cast<wchar_t>(AVirtualKey));
  }
  return false;
}
