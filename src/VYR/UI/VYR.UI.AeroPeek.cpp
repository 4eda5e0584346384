/*
 * Keeps one window's taskbar button in step with the values held here and answers the window
 * manager's requests for pictures. The object hooks the owner's window procedure; the
 * TaskbarButtonCreated message, or a window that already exists, leads to DoInitialize, which
 * sends progress and buttons and asks for the picture requests. Property setters store the value
 * first and then call a Send or Sync method that does nothing while the taskbar or the window is
 * absent, so they can be used before either exists. A request for a picture starts a timer that
 * redraws while the mouse stays over the taskbar's windows.
 */
#include "VYR.UI.AeroPeek.h"

#include <dwmapi.h>

#include "VYR.Geometry.h"
#include "VYR.Graphics.Images.h"
#include "VYR.Utils.Common.h"
#include "VYR.Utils.Desktop.h"
#include "VYR.Utils.Strings.Routines.h"

VYR_IMPLEMENT_CLASS_F(TVYRAeroPeekButton, TCollectionItem, &CollectionItemFactory<TVYRAeroPeekButton>)

VYR_PUBLISHED_BEGIN(TVYRAeroPeekButton)
  VYR_PROPERTY(Enabled).Default(true),
  VYR_PROPERTY(Hint),
  VYR_PROPERTY(ImageIndex).Default(0),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRAeroPeekButtons, TCollection)
VYR_IMPLEMENT_CLASS(TVYRAeroPeek, TVYRUnknownObject)

namespace
{
// 0 until the message is registered; read it through vyTaskbarButtonCreatedMessage, which fills it
// in on first use.
UINT TaskbarButtonCreated = 0;

constexpr UINT ThumbButtonClicked = 0x1800; // THBN_CLICKED
const CLSID TaskbarListClass = {0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
// The state colour of a playback state.
TBPFLAG StateColor(TVYRAeroPeekProgressState AState)
{
  switch (AState)
  {
  case appsPaused:
    return TBPF_PAUSED;
  case appsStopped:
    return TBPF_ERROR;
  default:
    return TBPF_NORMAL;
  }
}
} // namespace

UINT vyTaskbarButtonCreatedMessage()
{
  if (!TaskbarButtonCreated)
    TaskbarButtonCreated = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return TaskbarButtonCreated;
}

// Registers the message up front; a later call finds the stored number, so running this twice does
// no harm.
void VYR_UI_AeroPeek_Initialization()
{
  vyTaskbarButtonCreatedMessage();
}

// ---------------------------------------------------------------------------------------------
// TVYRAeroPeekButton, TVYRAeroPeekButtons

void TVYRAeroPeekButton::SetEnabled(bool AValue)
{
  if (FEnabled != AValue)
  {
    FEnabled = AValue;
    Changed(false);
  }
}

void TVYRAeroPeekButton::SetHint(const String& AValue)
{
  if (FHint != AValue)
  {
    FHint = AValue;
    Changed(false);
  }
}

// The index counts into the Images list of the owning TVYRAeroPeek and goes to the taskbar as
// iBitmap.
void TVYRAeroPeekButton::SetImageIndex(int32_t AValue)
{
  if (FImageIndex != AValue)
  {
    FImageIndex = AValue;
    Changed(false);
  }
}

TVYRAeroPeekButtons::TVYRAeroPeekButtons(TVYRAeroPeek* AOwner)
    : TCollection(TVYRAeroPeekButton::StaticClass()), FOwner(AOwner)
{
}

// Guards each change of the button count. SendButtons sets the flag tested here after the first
// send, and DoInitialize clears it before OnInitialize, so a handler of that event may add or
// remove buttons again. Changing the hint, image or enabled state of an existing button stays
// possible.
void TVYRAeroPeekButtons::CheckCanChange()
{
  if (FOwner->ButtonsAdded())
    throw Exception(L"You cannot add or remove thumb buttons after aero peek initialization");
}

TVYRAeroPeekButton* TVYRAeroPeekButtons::Add(const String& AHint, int32_t AImageIndex)
{
  CheckCanChange();
  // Holds back the notifications of the new item and its two setters, so the taskbar does not get
  // a half-filled button.
  TUpdateGuard<TVYRAeroPeekButtons> update(this);
  auto* button = static_cast<TVYRAeroPeekButton*>(TCollection::Add());
  button->SetHint(AHint);
  button->SetImageIndex(AImageIndex);
  return button;
}

void TVYRAeroPeekButtons::Delete(int32_t AIndex)
{
  CheckCanChange();
  TCollection::Delete(AIndex);
}

void TVYRAeroPeekButtons::Clear()
{
  CheckCanChange();
  TCollection::Clear();
}

// The changed item does not matter: SendButtons rebuilds the entries from the collection and sends
// them as one set.
void TVYRAeroPeekButtons::Update(TCollectionItem*)
{
  FOwner->SendButtons();
}

// ---------------------------------------------------------------------------------------------
// TVYRAeroPeek

TVYRAeroPeek::TVYRAeroPeek(TWinControl* AOwnerWindow) : FOwnerWindow(AOwnerWindow)
{
  std::memset(FThumbButtons, 0, sizeof(FThumbButtons));
  FImages = New<TVYRImageList>(nullptr);
  FButtons = New<TVYRAeroPeekButtons>(this);
  // Set only after FButtons exists, because the handler reads it. While the buttons are in an
  // update block the image change is not sent from here.
  FImages->OnChange = [this](TObject*) {
    if (FButtons->UpdateCount() == 0)
      SendButtons();
  };
}

// This work is not in the constructor because CreateTaskbarList and DoInitialize are virtual, and
// a constructor would not reach a descendant's override. Under Wine nothing is hooked and FTaskbar
// stays nil, so Available returns false and the Send methods stop early.
void TVYRAeroPeek::AfterConstruction()
{
  TVYRUnknownObject::AfterConstruction();
  if (IsWine())
    return;
  FSavedWindowProc = FOwnerWindow->WindowProc();
  FOwnerWindow->SetWindowProc([this](TMessage& AMessage) { WindowProc(AMessage); });
  FHooked = true;
  FTaskbar = CreateTaskbarList();
  // With a window already there, initialisation need not wait for the TaskbarButtonCreated
  // message. If that message still comes, DoInitialize simply starts over.
  if (FOwnerWindow->HandleAllocated())
    DoInitialize();
}

// The owner window must still exist here, as its window procedure is put back. The attribute has
// to be cleared before FTaskbar is released, because Available tests it, and the timer goes before
// the objects its handler draws with.
void TVYRAeroPeek::BeforeDestruction()
{
  if (FHooked)
  {
    if (Available() && HasHandle())
      DwmSetAttribute(DWMWA_HAS_ICONIC_BITMAP, FALSE);
    FOwnerWindow->SetWindowProc(FSavedWindowProc);
    FHooked = false;
  }
  FreeAndNil(FLivePreviewTimer);
  FImages->OnChange = nullptr;
  FreeAndNil(FImages);
  FTaskbar = nullptr;
  FreeAndNil(FButtons);
  TVYRUnknownObject::BeforeDestruction();
}

// On failure the result is nil, which switches the whole feature off through Available instead of
// raising.
TComPtr<ITaskbarList3> TVYRAeroPeek::CreateTaskbarList()
{
  TComPtr<ITaskbarList3> taskbar;
  if (FAILED(CoCreateInstance(TaskbarListClass, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
          reinterpret_cast<void**>(taskbar.ReleaseAndGetAddressOf()))))
    taskbar = nullptr;
  return taskbar;
}

bool TVYRAeroPeek::Available()
{
  return FTaskbar && vyOSCheckVersion(6, 1);
}

bool TVYRAeroPeek::HasHandle() const
{
  return FOwnerWindow && FOwnerWindow->HandleAllocated();
}

void TVYRAeroPeek::DwmSetAttribute(DWORD AAttribute, BOOL AValue)
{
  ::DwmSetWindowAttribute(FOwnerWindow->Handle(), AAttribute, &AValue, sizeof(AValue));
}

void TVYRAeroPeek::DwmSetThumbnail(HBITMAP ABitmap)
{
  ::DwmSetIconicThumbnail(FOwnerWindow->Handle(), ABitmap, 0);
}

void TVYRAeroPeek::DwmSetLivePreview(HBITMAP ABitmap, bool ADisplayFrame)
{
  ::DwmSetIconicLivePreviewBitmap(FOwnerWindow->Handle(), ABitmap, nullptr, ADisplayFrame ? DWM_SIT_DISPLAYFRAME : 0);
}

void TVYRAeroPeek::DwmInvalidate()
{
  ::DwmInvalidateIconicBitmaps(FOwnerWindow->Handle());
}

void TVYRAeroPeek::WindowProc(TMessage& AMessage)
{
  if (AMessage.Msg == WM_COMMAND && HIWORD(AMessage.WParam) == ThumbButtonClicked)
  {
    // The low word is the iId that SendButtons gave the button, which is its index. The message
    // ends here and does not reach the owner's own procedure.
    DoButtonClick(LOWORD(AMessage.WParam));
    return;
  }
  if (AMessage.Msg == WM_DWMSENDICONICTHUMBNAIL)
  {
    // The request carries the largest allowed size, width in the high word and height in the low
    // word: 0x00C80078 gives 200 x 120. It is kept because later timer ticks draw at the same
    // size.
    FThumbnailSize = TSize(HIWORD(AMessage.LParam), LOWORD(AMessage.LParam));
    StartLivePreviewTimer();
    return;
  }
  if (AMessage.Msg == WM_DWMSENDICONICLIVEPREVIEWBITMAP)
  {
    StartLivePreviewTimer();
    return;
  }
  // The owner handles the message first, so the steps below find its own work for this message
  // done. A recreated window has lost its DWM attributes, hence the SyncState after WM_CREATE;
  // progress and buttons follow with TaskbarButtonCreated.
  FSavedWindowProc(AMessage);
  if (AMessage.Msg == vyTaskbarButtonCreatedMessage())
    DoInitialize();
  else if (AMessage.Msg == WM_CREATE)
    SyncState();
}

void TVYRAeroPeek::DoButtonClick(int32_t AButtonIndex)
{
  if (OnButtonClick)
    OnButtonClick(this, AButtonIndex);
}

// Runs again whenever the shell makes a new taskbar button, for example after Explorer restarts,
// so it begins by forgetting what the previous button had.
void TVYRAeroPeek::DoInitialize()
{
  FInitialized = false;
  FButtonsAdded = false;
  // FInitialized is still false here, so buttons and progress set by the handler are only stored;
  // they go out together in the sends below.
  if (OnInitialize)
    OnInitialize(this);
  FInitialized = Available();
  if (!FInitialized)
    return;
  SendProgress();
  SendButtons();
  SyncState();
  UpdatePreview();
  SyncIconicRepresentation();
}

// This attribute tells the window manager that the window supplies its own bitmaps; without it the
// two picture requests handled in WindowProc do not arrive.
void TVYRAeroPeek::SyncState()
{
  if (Available() && HasHandle())
    DwmSetAttribute(DWMWA_HAS_ICONIC_BITMAP, TRUE);
}

// Forces the supplied thumbnail even while the window is visible, when the window manager would
// otherwise show its own picture. Either a draw handler or the force flag is enough.
void TVYRAeroPeek::SyncIconicRepresentation()
{
  if (Available() && HasHandle())
    DwmSetAttribute(DWMWA_FORCE_ICONIC_REPRESENTATION, (FOnDrawPreview || FForceCustomPreview) ? TRUE : FALSE);
}

// Position 30 of 120 in state appsPaused with ShowStatusAsColor gives a quarter-filled bar in the
// paused colour. Position 5 with total 0 gives the indeterminate bar if that is allowed. With both
// at 0, ProgressPresents is false and the bar is removed.
void TVYRAeroPeek::SendProgress()
{
  if (!FInitialized || !HasHandle())
    return;
  HWND handle = FOwnerWindow->Handle();
  if (FShowProgress && ProgressPresents())
  {
    TBPFLAG state;
    if (FProgressTotal == 0 && FShowProgressCanBeIndeterminate)
      state = TBPF_INDETERMINATE;
    else if (FShowStatusAsColor)
      state = StateColor(FProgressState);
    else
      state = FProgressTotal != 0 ? TBPF_NORMAL : TBPF_NOPROGRESS;
    FTaskbar->SetProgressState(handle, state);
    // The value is left out for these two states because SetProgressValue would itself switch the
    // button to a normal bar.
    if (state != TBPF_NOPROGRESS && state != TBPF_INDETERMINATE)
      FTaskbar->SetProgressValue(handle, static_cast<ULONGLONG>(FProgressPosition), static_cast<ULONGLONG>(FProgressTotal));
  }
  else if (FShowStatusAsColor && ProgressPresents())
  {
    // A full bar in the colour of the state.
    FTaskbar->SetProgressState(handle, StateColor(FProgressState));
    FTaskbar->SetProgressValue(handle, 100, 100);
  }
  else
    FTaskbar->SetProgressState(handle, TBPF_NOPROGRESS);
}

// Before the first send an empty collection is skipped, so no empty toolbar is set up. The entries
// are filled even when not initialised; only the sending needs the window and the taskbar.
void TVYRAeroPeek::SendButtons()
{
  if (!FButtonsAdded && FButtons->Count() == 0)
    return;
  // Buttons beyond the seventh stay in the collection but are not sent, which also keeps the index
  // within FThumbButtons.
  const int32_t count = std::min(FButtons->Count(), MaxButtons);
  for (int32_t i = 0; i < count; ++i)
  {
    TVYRAeroPeekButton* button = FButtons->Items(i);
    THUMBBUTTON& thumb = FThumbButtons[i];
    thumb = THUMBBUTTON{};
    thumb.dwMask = static_cast<THUMBBUTTONMASK>(THB_BITMAP | THB_TOOLTIP | THB_FLAGS);
    // The tip and its terminating null share the 260-character field: the shell reads up to
    // the null.
    vyStrLCopy(thumb.szTip, button->Hint(), static_cast<int32_t>(std::size(thumb.szTip)) - 1);
    thumb.szTip[std::size(thumb.szTip) - 1] = L'\0';
    thumb.dwFlags = button->Enabled() ? THBF_ENABLED : THBF_DISABLED;
    thumb.iBitmap = static_cast<UINT>(button->ImageIndex());
    // The index comes back in WM_COMMAND: a click on the third button calls DoButtonClick(2).
    thumb.iId = static_cast<UINT>(i);
  }
  if (!FInitialized || !HasHandle())
    return;
  try
  {
    HWND handle = FOwnerWindow->Handle();
    if (FImages)
      FTaskbar->ThumbBarSetImageList(handle, FImages->Handle());
    // Adding works once for a taskbar button; afterwards the same set can only be updated. The
    // flag set after adding makes CheckCanChange refuse a different count from then on.
    if (FButtonsAdded)
      FTaskbar->ThumbBarUpdateButtons(handle, static_cast<UINT>(count), FThumbButtons);
    else
    {
      FTaskbar->ThumbBarAddButtons(handle, static_cast<UINT>(count), FThumbButtons);
      FButtonsAdded = true;
    }
  }
  catch (...)
  {
    // The taskbar is a nicety: a failure to show the buttons must not stop the player.
  }
}

// Stores both values before one send. Going from 90 of 100 to 10 of 50 through the two setters
// would first show 10 of 100.
void TVYRAeroPeek::UpdateProgress(int64_t APosition, int64_t ATotal)
{
  if (APosition == FProgressPosition && ATotal == FProgressTotal)
    return;
  FProgressPosition = APosition;
  FProgressTotal = ATotal;
  SendProgress();
}

// The icon is not stored, so DoInitialize does not send it again; a null icon removes the overlay.
void TVYRAeroPeek::UpdateOverlay(HICON AIcon, const String& ADescription)
{
  if (Available() && HasHandle())
    FTaskbar->SetOverlayIcon(FOwnerWindow->Handle(), AIcon, ADescription.c_str());
}

// While the timer runs, new pictures are drawn and handed over at once. Otherwise the cached ones
// are only declared stale, and the window manager asks again when it needs them.
void TVYRAeroPeek::UpdatePreview()
{
  if (!Available() || !HasHandle())
    return;
  if (FLivePreviewTimer && FLivePreviewTimer->Enabled())
    UpdateLivePreviews();
  else
    DwmInvalidate();
}

void TVYRAeroPeek::StartLivePreviewTimer()
{
  if (!FLivePreviewTimer)
    FLivePreviewTimer = New<TVYRTimer>([this](TObject*) { LivePreviewTimerHandler(); }, 40, true, false);
  else
    FLivePreviewTimer->SetEnabled(true);
  UpdatePreview();
}

void TVYRAeroPeek::LivePreviewTimerHandler()
{
  // The timer lives only while the mouse is over a window of one of these classes. Names are
  // compared in lower case, so a class added here must be written that way.
  const String className = LowerCase(vyGetClassName(WindowFromPoint(POINT{MouseCursorPos().X, MouseCursorPos().Y})));
  if (className == L"tasklistthumbnailwnd" || className == L"mstasklistwclass" || className == L"toolbarwindow32")
  {
    UpdateLivePreviews();
    return;
  }
  // The timer may free itself here: it runs its handler from a copy.
  FreeAndNil(FLivePreviewTimer);
}

// A draw handler supplies the thumbnail alone; the live preview still comes from
// CreatePeekPreview. Without a handler the same peek picture is scaled down for the thumbnail.
// FThumbnailSize stays empty until the first thumbnail request, and until then only the live
// preview is sent.
void TVYRAeroPeek::UpdateLivePreviews()
{
  if (FOnDrawPreview && FThumbnailSize.cx > 0 && FThumbnailSize.cy > 0)
  {
    try
    {
      TFreeGuard<TVYRBitmap> bitmap(New<TVYRBitmap>(FThumbnailSize.cx, FThumbnailSize.cy));
      FOnDrawPreview(this, bitmap.Get());
      DwmSetThumbnail(bitmap->Handle());
    }
    catch (...)
    {
      // A failed picture leaves the window manager's own.
    }
  }
  bool displayFrame = false;
  TVYRBitmap* preview = CreatePeekPreview(displayFrame);
  if (!preview)
    return;
  TFreeGuard<TVYRBitmap> freePreview(preview);
  DwmSetLivePreview(preview->Handle(), displayFrame);
  if (!FOnDrawPreview && FThumbnailSize.cx > 0 && FThumbnailSize.cy > 0)
  {
    try
    {
      // Keeps the proportions of the window: an 800 x 600 picture in a 200 x 120 thumbnail is
      // limited by the height and becomes 160 x 120.
      const TRect fit = vyFitRect(TRect(0, 0, FThumbnailSize.cx, FThumbnailSize.cy), preview->Width(), preview->Height(),
          afmProportionalStretch, true);
      TFreeGuard<TVYRBitmap> thumbnail(New<TVYRBitmap>(FThumbnailSize.cx, FThumbnailSize.cy));
      TVYRImage image(preview, afPremultiplied);
      image.Draw(thumbnail->Canvas(), fit, 255);
      DwmSetThumbnail(thumbnail->Handle());
    }
    catch (...)
    {
      // A failed picture leaves the window manager's own.
    }
  }
}

TVYRBitmap* TVYRAeroPeek::CreatePeekPreview(bool& ADisplayFrame)
{
  ADisplayFrame = false;
  HWND handle = FOwnerWindow->Handle();
  TVYRBitmap* bitmap = nullptr;
  try
  {
    if (IsIconic(handle))
    {
      WINDOWPLACEMENT placement{};
      placement.length = sizeof(placement);
      GetWindowPlacement(handle, &placement);
      const TRect normal(placement.rcNormalPosition.left, placement.rcNormalPosition.top, placement.rcNormalPosition.right,
          placement.rcNormalPosition.bottom);
      bitmap = New<TVYRBitmap>(normal.Width(), normal.Height());
      vyFillRect(bitmap->Canvas(), bitmap->GetClientRect(), TAlphaColorHelper::FromColor(TColor(0x8F2929), 150));
      if (HICON icon = reinterpret_cast<HICON>(SendMessageW(handle, WM_GETICON, ICON_BIG, 0)))
      {
        const int32_t cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
        // Centres the icon: 800 x 600 with a 32 x 32 icon puts it at (384, 284).
        DrawIconEx(bitmap->Canvas()->Handle(), (normal.Width() - cx) / 2, (normal.Height() - cy) / 2, icon, cx, cy, 0, nullptr,
            DI_NORMAL);
      }
      return bitmap;
    }
    WINDOWINFO info{};
    info.cbSize = sizeof(info);
    GetWindowInfo(handle, &info);
    const TRect client(info.rcClient.left, info.rcClient.top, info.rcClient.right, info.rcClient.bottom);
    const TRect window(info.rcWindow.left, info.rcWindow.top, info.rcWindow.right, info.rcWindow.bottom);
    bitmap = New<TVYRBitmap>(client.Width(), client.Height());
    TCanvas* canvas = bitmap->Canvas();
    canvas->Lock();
    {
      // Unlocks the canvas also when an exception leaves the block, before the outer handler frees
      // the bitmap.
      TLeaveGuard unlock([canvas] { canvas->Unlock(); });
      HDC dc = canvas->Handle();
      POINT old;
      // The client area lands at the bitmap's origin.
      OffsetWindowOrgEx(dc, client.Left - window.Left, client.Top - window.Top, &old);
      // WM_PRINT paints the whole window from its top left corner. With the window at (100, 100)
      // and its client area at (108, 131) the origin was moved by (8, 31), so the frame falls
      // outside the bitmap.
      SendMessageW(handle, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN);
      SetWindowOrgEx(dc, old.x, old.y, nullptr);
    }
    // GDI leaves the alpha of what it paints at 0, and the window manager and the thumbnail's
    // premultiplied drawing take such pixels as transparent: the window's picture is opaque.
    bitmap->MakeOpaque();
    // The bitmap holds the client area only, so the window manager is asked to draw the frame
    // around it, provided the window has one: its two rectangles differ, it has a border and it is
    // not layered.
    ADisplayFrame = window != client && (info.dwStyle & WS_BORDER) && !(info.dwExStyle & WS_EX_LAYERED);
    return bitmap;
  }
  catch (...)
  {
    // No preview: the window manager keeps its own.
    FreeAndNil(bitmap);
    return nullptr;
  }
}

// A missing key counts as true. The setters send progress only when a value really changes, so
// loading the same settings again is silent.
void TVYRAeroPeek::ConfigLoad(TVYRIniFile* AIni, const String& ASection)
{
  SetShowProgress(AIni->ReadBool(ASection, L"ShowPlayingProgress", true));
  SetShowStatusAsColor(AIni->ReadBool(ASection, L"ShowStatusAsColor", true));
}

void TVYRAeroPeek::ConfigSave(TVYRIniFile* AIni, const String& ASection)
{
  AIni->WriteBool(ASection, L"ShowPlayingProgress", FShowProgress);
  AIni->WriteBool(ASection, L"ShowStatusAsColor", FShowStatusAsColor);
}

void TVYRAeroPeek::SetShowProgress(bool AValue)
{
  if (FShowProgress != AValue)
  {
    FShowProgress = AValue;
    SendProgress();
  }
}

void TVYRAeroPeek::SetShowProgressCanBeIndeterminate(bool AValue)
{
  if (FShowProgressCanBeIndeterminate != AValue)
  {
    FShowProgressCanBeIndeterminate = AValue;
    SendProgress();
  }
}

void TVYRAeroPeek::SetShowStatusAsColor(bool AValue)
{
  if (FShowStatusAsColor != AValue)
  {
    FShowStatusAsColor = AValue;
    SendProgress();
  }
}

void TVYRAeroPeek::SetProgressState(TVYRAeroPeekProgressState AValue)
{
  if (FProgressState != AValue)
  {
    FProgressState = AValue;
    SendProgress();
  }
}

void TVYRAeroPeek::SetProgressPosition(int64_t AValue)
{
  if (FProgressPosition != AValue)
  {
    FProgressPosition = AValue;
    SendProgress();
  }
}

void TVYRAeroPeek::SetProgressTotal(int64_t AValue)
{
  if (FProgressTotal != AValue)
  {
    FProgressTotal = AValue;
    SendProgress();
  }
}

void TVYRAeroPeek::SetForceCustomPreview(bool AValue)
{
  FForceCustomPreview = AValue;
  SyncIconicRepresentation();
}

// Function objects cannot be compared, so each assignment counts as a change. The forced
// representation is set first, so that the refresh already follows the new choice of picture.
void TVYRAeroPeek::SetOnDrawPreview(const TVYRAeroPeekDrawPreviewEvent& AValue)
{
  FOnDrawPreview = AValue;
  SyncIconicRepresentation();
  UpdatePreview();
}
