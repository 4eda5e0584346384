/*
 * Receives drags from other windows and applications over the library's controls. A control has
 * one hook, kept in a process-wide map; it takes over the control's window procedure, registers
 * the window with OLE and may serve several drop targets. DragEnter keeps the data object,
 * DragOver picks the target under the cursor and remembers its answer, and Drop acts on that
 * answer before Leave resets the state. A target reads dragged data through its hook, so its
 * readers find nothing before DragEnter or after Leave.
 */
#include "VYR.UI.DropTarget.h"
#include "VYR.UI.DropSource.h"

#include <new>

#include "System.Classes.Strings.h"
#include "VYR.Threading.Primitives.h"
#include "VYR.Utils.DPIAware.h"
#include "VYR.Utils.Desktop.h"
#include "VYR.Utils.FileSystem.Paths.h"
#include "VYR.Utils.Shell.h"

VYR_IMPLEMENT_CLASS(TVYRDropTargetOptions, TPersistent)

VYR_PUBLISHED_BEGIN(TVYRDropTargetOptions)
  VYR_PROPERTY(AllowURLsInFiles).Default(true),
  VYR_PROPERTY(ExpandShortcuts).Default(true),
  VYR_PROPERTY(MimeTypes),
VYR_PUBLISHED_END

VYR_IMPLEMENT_CLASS(TVYRDropTargetHook, TInterfacedObject)
VYR_IMPLEMENT_CLASS(TVYRDropTargetHookWin32, TVYRDropTargetHook)
VYR_IMPLEMENT_CLASS(TVYRDropTarget, TComponent)

VYR_PUBLISHED_BEGIN(TVYRDropTarget)
  VYR_PROPERTY(Target),
  VYR_PROPERTY(Options),
  VYR_PROPERTY_FIELD(OnDrop, OnDrop),
  VYR_PROPERTY_FIELD(OnEnter, OnEnter),
  VYR_PROPERTY_FIELD(OnLeave, OnLeave),
  VYR_PROPERTY_FIELD(OnOver, OnOver),
  VYR_PROPERTY_FIELD(OnScroll, OnScroll),
VYR_PUBLISHED_END

std::map<TWinControl*, TVYRDropTargetHook*>* TVYRDropTargetHookManager::FHooks = nullptr;

namespace
{
// The medium goes back to its owner when the scope is left.
struct TMediumGuard
{
  // A reference, so the medium must be declared before the guard. Make the guard only once the
  // medium has been filled.
  STGMEDIUM& Medium;
  ~TMediumGuard() { ReleaseStgMedium(&Medium); }
};
} // namespace

// Compares the whole mask, not single bits: 2 gives daMove and 4 gives daLink, but 3 (copy and
// move) gives daCopy. 0 gives daCopy too, so callers have to keep track of DROPEFFECT_NONE
// themselves.
TVYRDropAction vyDropEffectToAction(DWORD AEffect)
{
  if (AEffect == DROPEFFECT_MOVE)
    return daMove;
  if (AEffect == DROPEFFECT_LINK)
    return daLink;
  return daCopy;
}

// The result is a single bit, which lets Drop test it against the source's mask with &.
DWORD vyDropActionToEffect(TVYRDropAction AAction)
{
  switch (AAction)
  {
  case daMove:
    return DROPEFFECT_MOVE;
  case daLink:
    return DROPEFFECT_LINK;
  default:
    return DROPEFFECT_COPY;
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRDropTargetOptions

TVYRDropTargetOptions::TVYRDropTargetOptions() : FMimeTypes(New<TStringList>())
{
}

TVYRDropTargetOptions::~TVYRDropTargetOptions()
{
  FreeAndNil(FMimeTypes);
}

void TVYRDropTargetOptions::Assign(TPersistent* ASource)
{
  if (auto* source = dynamic_cast<TVYRDropTargetOptions*>(ASource))
  {
    FAllowURLsInFiles = source->FAllowURLsInFiles;
    FExpandShortcuts = source->FExpandShortcuts;
    // Copies the strings, not the pointer: each options object frees its own list.
    FMimeTypes->Assign(source->FMimeTypes);
  }
  else
    TPersistent::Assign(ASource);
}

void TVYRDropTargetOptions::SetMimeTypes(TStrings* AValue)
{
  FMimeTypes->Assign(AValue);
}

// ---------------------------------------------------------------------------------------------
// TVYRDropTargetHook

TVYRDropTargetHook::TVYRDropTargetHook(TWinControl* AControl) : FControl(AControl), FSavedWindowProc(AControl->WindowProc())
{
  // The lambda captures this hook, so the saved procedure must be back in place before the hook is
  // gone; BeforeDestruction sees to that.
  FControl->SetWindowProc([this](TMessage& AMessage) { WindowProc(AMessage); });
  // The map is made with the first hook and freed by Remove with the last one.
  if (!TVYRDropTargetHookManager::FHooks)
    TVYRDropTargetHookManager::FHooks = new std::map<TWinControl*, TVYRDropTargetHook*>();
  (*TVYRDropTargetHookManager::FHooks)[FControl] = this;
}

// The clean-up runs here and not in a destructor because SetRegistered is implemented in the
// derived hook, which a virtual call from this class's destructor would no longer reach.
void TVYRDropTargetHook::BeforeDestruction()
{
  TInterfacedObject::BeforeDestruction();
  SetRegistered(false);
  TVYRDropTargetHookManager::Remove(this);
  FControl->SetWindowProc(FSavedWindowProc);
  FreeAndNil(FHintWindow);
  FActiveTarget = nullptr;
  FTargets.clear();
}

// An OLE registration belongs to a window handle, not to the control. When the control's window is
// destroyed and created again, these two messages revoke the old registration and make a new one.
void TVYRDropTargetHook::WindowProc(TMessage& AMessage)
{
  FSavedWindowProc(AMessage);
  if (AMessage.Msg == WM_CREATE)
    SetRegistered(true);
  else if (AMessage.Msg == WM_DESTROY)
    SetRegistered(false);
}

void TVYRDropTargetHook::AddTarget(IVYRDropTarget* ATarget)
{
  FTargets.emplace_back(ATarget);
}

void TVYRDropTargetHook::RemoveTarget(IVYRDropTarget* ATarget)
{
  // Runs backwards so that an erase does not shift the entries still to be checked; a target added
  // twice is removed twice.
  for (size_t i = FTargets.size(); i-- > 0;)
    if (FTargets[i].Get() == ATarget)
      FTargets.erase(FTargets.begin() + static_cast<ptrdiff_t>(i));
  // A target removed in the middle of a drag still gets its DoLeave.
  if (FActiveTarget.Get() == ATarget)
    SetActiveTarget(nullptr);
}

// Searched from the end: where targets overlap, the one added last wins. P is in screen
// coordinates.
IVYRDropTarget* TVYRDropTargetHook::FindTarget(const TPoint& P)
{
  for (size_t i = FTargets.size(); i-- > 0;)
    if (FTargets[i]->IsInTarget(P))
      return FTargets[i].Get();
  return nullptr;
}

// Moving from target A to target B calls A's DoLeave first, then B's DoEnter. Staying on the same
// target calls neither, so this may run on every DragOver.
void TVYRDropTargetHook::SetActiveTarget(IVYRDropTarget* ATarget)
{
  if (FActiveTarget.Get() == ATarget)
    return;
  if (const TComPtr<IVYRDropTarget> old = FActiveTarget)
  {
    // Cleared before the callback, so that a nested call from the leave handler finds no active
    // target and does not send DoLeave twice. The local reference keeps the old target for the
    // call.
    FActiveTarget = nullptr;
    old->DoLeave();
  }
  FActiveTarget = ATarget;
  if (ATarget)
    ATarget->DoEnter();
}

void TVYRDropTargetHook::ProcessDragOver(TShiftState AShift, const TPoint& P, bool& AAllow, TVYRDropAction& AAction)
{
  SetActiveTarget(FindTarget(P));
  String hint;
  if (const TComPtr<IVYRDropTarget> target = FActiveTarget)
    target->DoOver(AShift, P, hint, AAllow, AAction);
  // Checked again after DoOver, as its handler may have removed the target. Without a target the
  // answer is a refusal, and a refusal shows no hint.
  if (!AAllow || !FActiveTarget)
  {
    AAllow = false;
    hint.clear();
  }
  UpdateHint(hint);
}

void TVYRDropTargetHook::UpdateHint(const String& AText)
{
  if (AText.empty())
  {
    FreeAndNil(FHintWindow);
    return;
  }
  if (!FHintWindow)
    FHintWindow = New<TVYRHintWindow>(nullptr);
  const TPoint cursor = MouseCursorPos();
  // Shifted by the cursor's size to keep the hint window away from the hot spot, where OLE looks
  // for the window to drop on. With a 32 by 32 cursor at (100, 200) the hint goes to (132, 232).
  FHintWindow->ShowFloatHint(AText, TPoint(cursor.X + GetSystemMetrics(SM_CXCURSOR), cursor.Y + GetSystemMetrics(SM_CYCURSOR)));
}

// ---------------------------------------------------------------------------------------------
// TVYRDropTargetHookWin32

void TVYRDropTargetHookWin32::SetRegistered(bool AValue)
{
  // Register calls this for every added target, but OLE accepts only one registration per window,
  // so repeated calls must end here.
  if (FRegistered == AValue)
    return;
  TWinControl* control = Control();
  // With no window yet there is nothing to register; the flag stays False and WM_CREATE brings the
  // hook back here.
  if (control && control->HandleAllocated())
  {
    // Set before the OLE call: RevokeDragDrop releases OLE's reference to the hook, and a nested
    // call must already find the new state.
    FRegistered = AValue;
    if (AValue)
      RegisterDragDrop(control->Handle(), static_cast<IDropTarget*>(this));
    else
      RevokeDragDrop(control->Handle());
  }
  else
    FRegistered = false;
}

// On True the caller owns the medium and has to release it with ReleaseStgMedium. On False the
// medium is empty, or of type TYMED_NULL, and needs no release.
bool TVYRDropTargetHookWin32::GetData(uint16_t AFormat, STGMEDIUM& AMedium)
{
  AMedium = STGMEDIUM{};
  if (!FDataObject)
    return false;
  FORMATETC format = MakeFormat(AFormat);
  if (FAILED(FDataObject->GetData(&format, &AMedium)))
  {
    AMedium = STGMEDIUM{};
    return false;
  }
  if (AMedium.tymed == TYMED_NULL)
    return false;
  return true;
}

bool TVYRDropTargetHookWin32::HasData(uint16_t AFormat)
{
  if (!FDataObject)
    return false;
  FORMATETC format = MakeFormat(AFormat);
  // Asks without having the data rendered. Other success codes, such as S_FALSE, count as a no.
  return FDataObject->QueryGetData(&format) == S_OK;
}

// No target is chosen or told here; that waits for the first DragOver. A source offering 3 (copy
// and move) gets 1 back, the copy the mask maps to.
HRESULT TVYRDropTargetHookWin32::DragEnter(IDataObject* ADataObject, DWORD, POINTL, DWORD* AEffect)
{
  return vyComBoundary([&]() -> HRESULT {
    FDataObject = ADataObject;
    // Until a DragOver answers, a drop takes the action the source's mask maps to.
    FLastAllowed = AEffect && *AEffect != DROPEFFECT_NONE;
    FLastAction = FLastAllowed ? vyDropEffectToAction(*AEffect) : daCopy;
    // Leaving the source's whole mask here would let a shell source believe a copy moved.
    if (FLastAllowed)
      *AEffect = vyDropActionToEffect(FLastAction);
    return S_OK;
  });
}

HRESULT TVYRDropTargetHookWin32::DragOver(DWORD AKeyState, POINTL P, DWORD* AEffect)
{
  return vyComBoundary([&]() -> HRESULT {
    if (!AEffect)
      return E_INVALIDARG;
    bool allow = *AEffect != DROPEFFECT_NONE;
    TVYRDropAction action = vyDropEffectToAction(*AEffect);
    // The values passed in start from the source's offer, and the target may change both. With an
    // offer of 3 and a handler that sets daMove, the source is told 2, and Drop later finds daMove
    // in FLastAction.
    ProcessDragOver(KeysToShiftState(AKeyState), TPoint(P.x, P.y), allow, action);
    FLastAllowed = allow;
    FLastAction = action;
    *AEffect = allow ? vyDropActionToEffect(action) : DROPEFFECT_NONE;
    return S_OK;
  });
}

void TVYRDropTargetHookWin32::Leave()
{
  UpdateHint(String());
  // Comes before the data object is let go, so a leave handler can still read the dragged data.
  SetActiveTarget(nullptr);
  FDataObject = nullptr;
  FLastAllowed = false;
}

HRESULT TVYRDropTargetHookWin32::DragLeave()
{
  return vyComBoundary([&]() -> HRESULT {
    Leave();
    return S_OK;
  });
}

// Works with the data object kept by DragEnter; the one passed in is not used.
HRESULT TVYRDropTargetHookWin32::Drop(IDataObject*, DWORD AKeyState, POINTL P, DWORD* AEffect)
{
  return vyComBoundary([&]() -> HRESULT {
    // Whatever happens, the drag is over for this window.
    TLeaveGuard leave([this] { Leave(); });
    const DWORD offered = AEffect ? *AEffect : DROPEFFECT_NONE;
    DWORD performed = DROPEFFECT_NONE;
    UpdateHint(String());
    // A place the last DragOver refused takes no drop, and the source learns nothing was done.
    if (FDataObject && offered != DROPEFFECT_NONE && FLastAllowed)
    {
      if (const TComPtr<IVYRDropTarget> target = ActiveTarget())
      {
        // The action the last DragOver settled on when the source offers it, else the one the
        // mask maps to: a source that sees DROPEFFECT_MOVE deletes its originals.
        TVYRDropAction action = vyDropEffectToAction(offered);
        // If the last DragOver chose daMove (2) and the source offers 3, then 2 & 3 is not zero
        // and the move stands. If it offers only 1, the result is zero and the drop becomes a
        // copy.
        if (vyDropActionToEffect(FLastAction) & offered)
          action = FLastAction;
        target->DoDrop(KeysToShiftState(AKeyState), TPoint(P.x, P.y), action);
        performed = vyDropActionToEffect(action);
      }
    }
    if (AEffect)
      *AEffect = performed;
    return S_OK;
  });
}

// ---------------------------------------------------------------------------------------------
// TVYRDropTargetHookManager

TComPtr<IVYRDropTargetHook> TVYRDropTargetHookManager::Register(TWinControl* AControl, IVYRDropTarget* ATarget)
{
  TVYRDropTargetHook* hook = Find(AControl);
  if (!hook)
    hook = New<TVYRDropTargetHookWin32>(AControl);
  // Takes a reference before the hook is handed to OLE, so that the caller's hold does not depend
  // on OLE's.
  TComPtr<IVYRDropTargetHook> result(static_cast<IVYRDropTargetHook*>(hook));
  hook->AddTarget(ATarget);
  hook->SetRegistered(true);
  return result;
}

// AHook must come from Register, as the cast relies on it being a TVYRDropTargetHook.
void TVYRDropTargetHookManager::Unregister(IVYRDropTargetHook* AHook, IVYRDropTarget* ATarget)
{
  if (!AHook)
    return;
  // Keeps the hook alive to the end of this method, even if revoking the window releases OLE's
  // reference.
  const TComPtr<IVYRDropTargetHook> keep(AHook);
  auto* hook = static_cast<TVYRDropTargetHook*>(AHook);
  hook->RemoveTarget(ATarget);
  // OLE holds the hook while the window is registered: without targets it lets go, so the
  // last target's reference is the last one and the hook goes with it.
  if (hook->FTargets.empty())
    hook->SetRegistered(false);
}

TVYRDropTargetHook* TVYRDropTargetHookManager::Find(TWinControl* AControl)
{
  if (!FHooks)
    return nullptr;
  auto it = FHooks->find(AControl);
  return it == FHooks->end() ? nullptr : it->second;
}

void TVYRDropTargetHookManager::Remove(TVYRDropTargetHook* AHook)
{
  if (!FHooks)
    return;
  auto it = FHooks->find(AHook->Control());
  // Only the hook's own entry is erased; an entry that now points to another hook for the same
  // control stays.
  if (it != FHooks->end() && it->second == AHook)
    FHooks->erase(it);
  if (FHooks->empty())
  {
    delete FHooks;
    FHooks = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRDropTarget

TVYRDropTarget::TVYRDropTarget(TComponent* AOwner) : TComponent(AOwner), FOptions(New<TVYRDropTargetOptions>())
{
}

// Unregistering can call back into DoLeave and the OnLeave handler, so it has to happen while the
// object is still whole.
void TVYRDropTarget::BeforeDestruction()
{
  SetTarget(nullptr);
  TComponent::BeforeDestruction();
}

TVYRDropTarget::~TVYRDropTarget()
{
  FreeAndNil(FOptions);
}

void TVYRDropTarget::SetTarget(TWinControl* AValue)
{
  if (AValue == FTarget)
    return;
  if (FTarget)
  {
    // Done while FTarget is still set, because the leave handler this may trigger can ask for
    // client coordinates.
    TVYRDropTargetHookManager::Unregister(FHook.Get(), this);
    FTarget->RemoveFreeNotification(this);
    FTarget = nullptr;
    // May destroy the hook, which then restores the control's window procedure. The control must
    // therefore still exist here, as it does when Notification reports its removal.
    FHook = nullptr;
    FIsActive = false;
  }
  if (AValue)
  {
    FTarget = AValue;
    FTarget->FreeNotification(this);
    FHook = TVYRDropTargetHookManager::Register(FTarget, this);
  }
}

void TVYRDropTarget::Notification(TComponent* AComponent, TOperation AOperation)
{
  if (AOperation == opRemove && AComponent == FTarget)
    SetTarget(nullptr);
  TComponent::Notification(AComponent, AOperation);
}

bool TVYRDropTarget::GetData(uint16_t AFormat, STGMEDIUM& AMedium)
{
  AMedium = STGMEDIUM{};
  return FHook && FHook->GetData(AFormat, AMedium);
}

bool TVYRDropTarget::HasData(uint16_t AFormat)
{
  return FHook && FHook->HasData(AFormat);
}

bool TVYRDropTarget::GetDataAsString(uint16_t AFormat, String& S)
{
  STGMEDIUM medium{};
  if (!GetData(AFormat, medium))
    return false;
  TMediumGuard release{medium};
  S = MediumGetString(medium, AFormat);
  return true;
}

bool TVYRDropTarget::GetText(String& S)
{
  // Unicode first, since CF_TEXT can hold only the characters of a code page.
  return GetDataAsString(CF_UNICODETEXT, S) || GetDataAsString(CF_TEXT, S);
}

bool TVYRDropTarget::HasText()
{
  return HasData(CF_UNICODETEXT) || HasData(CF_TEXT);
}

// A check of formats only. With AllowURLsInFiles, a dragged text "hello" passes here, yet GetFiles
// refuses it after reading it.
bool TVYRDropTarget::HasFiles()
{
  return HasData(CF_HDROP) || HasData(static_cast<uint16_t>(CF_FILEURIS())) || (FOptions->AllowURLsInFiles() && HasText());
}

// On True the caller owns the list, which may be empty once ValidateFiles has removed entries.
// Formats are tried in order: the library's own list, CF_HDROP, the shell's ID list, then text. A
// format that is delivered but cannot be parsed ends the search with False.
bool TVYRDropTarget::GetFiles(TVYRStringList*& AFiles)
{
  AFiles = nullptr;
  STGMEDIUM medium{};
  if (GetData(static_cast<uint16_t>(CF_FILEURIS()), medium) || GetData(CF_HDROP, medium))
  {
    TMediumGuard release{medium};
    if (!MediumGetFiles(medium, AFiles))
      return false;
    // Frees the list if ValidateFiles throws; Dismiss then leaves it to the caller.
    TFailureGuard drop([&] { FreeAndNil(AFiles); });
    ValidateFiles(AFiles);
    drop.Dismiss();
    return true;
  }
  if (GetData(static_cast<uint16_t>(CF_SHELLIDList()), medium))
  {
    TMediumGuard release{medium};
    TStream* stream = nullptr;
    if (!MediumGetStream(medium, stream))
      return false;
    TFreeGuard<TStream> freeStream(stream);
    auto* memory = dynamic_cast<TCustomMemoryStream*>(stream);
    if (!memory || !TPIDLHelper::ShellListStreamToFiles(memory, AFiles))
      return false;
    TFailureGuard drop([&] { FreeAndNil(AFiles); });
    ValidateFiles(AFiles);
    drop.Dismiss();
    return true;
  }
  String text;
  if (FOptions->AllowURLsInFiles() && GetText(text) && vyIsUrlFileName(text))
  {
    AFiles = New<TVYRStringList>(text, true);
    // The test above looked at the text as a whole; here each entry has to be a URL by itself.
    for (int32_t i = AFiles->Count(); i-- > 0;)
      if (!vyIsUrlFileName(AFiles->GetString(i)))
        AFiles->Delete(i);
    return true;
  }
  return false;
}

// Edits the list in place, backwards because entries may be deleted. URLs are kept or removed by
// AllowURLsInFiles and never expanded. Other names are either resolved as shortcuts or, with
// ExpandShortcuts off, passed through vyExpandFileName.
void TVYRDropTarget::ValidateFiles(TVYRStringList* AFiles)
{
  for (int32_t i = AFiles->Count(); i-- > 0;)
  {
    const String name = AFiles->GetString(i);
    if (vyIsUrlFileName(name))
    {
      if (!FOptions->AllowURLsInFiles())
        AFiles->Delete(i);
    }
    else if (FOptions->ExpandShortcuts())
    {
      String target;
      // A name that does not resolve as a shortcut stays as it is.
      if (ShellShortcutResolve(name, target))
        AFiles->SetString(i, target);
    }
    else
      AFiles->SetString(i, vyExpandFileName(name));
  }
}

// On True the caller owns AConfig; on False it is nil.
bool TVYRDropTarget::GetConfig(TVYRIniFile*& AConfig)
{
  AConfig = nullptr;
  STGMEDIUM medium{};
  if (!GetData(static_cast<uint16_t>(CF_CONFIG()), medium))
    return false;
  TMediumGuard release{medium};
  TStream* stream = nullptr;
  if (!MediumGetStream(medium, stream))
    return false;
  TFreeGuard<TStream> freeStream(stream);
  // The block comes from another process: it is the UTF-16 text with its byte-order mark that
  // the library writes, or it is refused; an odd size is a text cut inside a character. The
  // text ends at its first zero unit or at the end of the block (a block may be larger than
  // its data).
  const int64_t size = stream->Size();
  uint8_t mark[2] = {0, 0};
  if (size < 2 || size % 2 != 0 || stream->Read(mark, 2) != 2 || mark[0] != 0xFF || mark[1] != 0xFE)
    return false;
  // The mark has already been read, so the rest is text: a block of 10 bytes leaves (10 - 2) / 2 =
  // 4 characters. A block with only the mark gives an empty text and still loads.
  String text(static_cast<size_t>((size - 2) / 2), L'\0');
  if (!text.empty())
    stream->ReadBuffer(text.data(), static_cast<int32_t>(text.size() * sizeof(Char)));
  const size_t zero = text.find(L'\0');
  if (zero != String::npos)
    text.resize(zero);
  // The guard frees the model if loading throws; Release hands it to the caller.
  TFreeGuard<TVYRIniFile> config(New<TVYRIniFile>());
  config->LoadFromString(text);
  AConfig = config.Release();
  return true;
}

TRect TVYRDropTarget::GetTargetClientRect()
{
  return FTarget ? FTarget->ClientRect() : TRect();
}

TPoint TVYRDropTarget::ScreenToClient(const TPoint& P)
{
  return FTarget ? FTarget->ScreenToClient(P) : P;
}

bool TVYRDropTarget::IsInTarget(const TPoint& P)
{
  // Without a control the rectangle is empty, so no point is inside.
  return GetTargetClientRect().Contains(ScreenToClient(P));
}

void TVYRDropTarget::DoEnter()
{
  // Set before the event, so the handler already sees the target as active.
  FIsActive = true;
  if (OnEnter)
    OnEnter(this);
}

void TVYRDropTarget::DoLeave()
{
  FIsActive = false;
  if (OnLeave)
    OnLeave(this);
}

// Scrolls first, so OnOver judges the point against content that has already moved. Without an
// OnOver handler AAllow and AAction keep the source's offer, and the drop is accepted.
void TVYRDropTarget::DoOver(TShiftState AShift, const TPoint& P, String& AHint, bool& AAllow, TVYRDropAction& AAction)
{
  const TPoint client = ScreenToClient(P);
  CheckContentScrolling(client);
  if (OnOver)
    OnOver(this, AShift, client, AHint, AAllow, AAction);
}

void TVYRDropTarget::DoDrop(TShiftState AShift, const TPoint& P, TVYRDropAction AAction)
{
  if (OnDrop)
    OnDrop(this, AShift, ScreenToClient(P), AAction);
}

void TVYRDropTarget::DoScroll(int32_t ALines, TVYRMouseWheelDirection ADirection, const TPoint& P)
{
  bool handled = false;
  if (OnScroll)
    OnScroll(this, P, ALines, ADirection, handled);
  // The control scrolls itself only if no handler has claimed the step.
  if (!handled && FTarget)
    for (int32_t i = 0; i < ALines; ++i)
      FTarget->Perform(WM_VSCROLL, ADirection == mwdDown ? SB_LINEDOWN : SB_LINEUP, 0);
}

// Scrolls while the cursor is in a band along the top or bottom edge, faster in its outer half.
// With a band of 24 and a client height of 400, y = 20 scrolls up slowly and y = 10 fast (below
// 12); y = 380 scrolls down slowly and y = 390 fast (above 388).
void TVYRDropTarget::CheckContentScrolling(const TPoint& P)
{
  TRect r = GetTargetClientRect();
  if (!r.Contains(P))
    return;
  int32_t dpi = vyTryGetCurrentDpi(FTarget);
  if (dpi == 0)
    dpi = vyGetSystemDpi();
  const int32_t band = dpiApply(24, dpi);
  r.Top += band;
  r.Bottom -= band;
  if (r.Contains(P))
    return;
  bool fast;
  TVYRMouseWheelDirection direction;
  // In a control lower than two bands the bands overlap; the top one is tested first and wins.
  if (P.Y < r.Top)
  {
    fast = P.Y < r.Top - band / 2;
    direction = mwdUp;
  }
  else if (P.Y >= r.Bottom)
  {
    fast = P.Y > r.Bottom + band / 2;
    direction = mwdDown;
  }
  else
    return;
  // The interval is 300, or 300 / 4 = 75 in the fast half. No timer runs here: scrolling advances
  // only as DragOver calls arrive.
  if (TVYRThread::IsTimeoutEx(FLastScrollTime, 300 / (fast ? 4 : 1)))
    DoScroll(1, direction, P);
}
