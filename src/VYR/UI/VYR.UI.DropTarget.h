// Dropping data from other windows and applications onto the library's controls: drop targets
// that share a control's window, the hook that registers that window with OLE and finds the
// target under the cursor, and the readers of the dropped data (files, text, URIs, settings).
#pragma once
#include "Layer.UI.Controls.h"

#include <objidl.h>

#include <map>

#include "System.h"
#include "System.Classes.h"
#include "Vcl.Controls.h"
#include "VYR.Classes.StringList.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.HintWindow.h"
#include "VYR.Utils.Clipboard.h"

// What a drop does with the data; one to one with DROPEFFECT_COPY (1), DROPEFFECT_MOVE (2) and
// DROPEFFECT_LINK (4). A mask of several effects counts as copy.
enum TVYRDropAction { daCopy, daMove, daLink };
VYR_ENUM_TYPEINFO(TVYRDropAction, daCopy, daMove, daLink)

VYR_API TVYRDropAction vyDropEffectToAction(DWORD AEffect);
VYR_API DWORD vyDropActionToEffect(TVYRDropAction AAction);

class TVYRDropTarget;

using TVYRDropTargetDropEvent = std::function<void(TVYRDropTarget* Sender, TShiftState Shift, const TPoint& P, TVYRDropAction Action)>;
using TVYRDropTargetOverEvent = std::function<void(TVYRDropTarget* Sender, TShiftState Shift, const TPoint& P, String& Hint,
    bool& Allow, TVYRDropAction& Action)>;
using TVYRDropTargetScrollEvent =
    std::function<void(TObject* Sender, const TPoint& P, int32_t Lines, TVYRMouseWheelDirection Direction, bool& AHandled)>;
VYR_METHOD_TYPEINFO(TVYRDropTargetDropEvent)
VYR_METHOD_TYPEINFO(TVYRDropTargetOverEvent)
VYR_METHOD_TYPEINFO(TVYRDropTargetScrollEvent)

class VYR_API TVYRDropTargetOptions : public TPersistent
{
  VYR_CLASS(TVYRDropTargetOptions, TPersistent)
public:
  TVYRDropTargetOptions();
  ~TVYRDropTargetOptions() override;
  void Assign(TPersistent* ASource) override;

  // URLs count as files (dropped as text or in a file list).
  bool AllowURLsInFiles() const { return FAllowURLsInFiles; }
  void SetAllowURLsInFiles(bool AValue) { FAllowURLsInFiles = AValue; }
  // Dropped shortcuts become their targets; off, names become full paths.
  bool ExpandShortcuts() const { return FExpandShortcuts; }
  void SetExpandShortcuts(bool AValue) { FExpandShortcuts = AValue; }
  TStrings* MimeTypes() const { return FMimeTypes; }
  void SetMimeTypes(TStrings* AValue);

  VYR_PUBLISHED(TVYRDropTargetOptions)

private:
  bool FAllowURLsInFiles = true;
  bool FExpandShortcuts = true;
  TStrings* FMimeTypes;
};

// What the hook asks of each target sharing its control. Points are in screen coordinates.
struct IVYRDropTarget : IUnknown
{
  virtual void STDMETHODCALLTYPE DoDrop(TShiftState AShift, const TPoint& P, TVYRDropAction AAction) = 0;
  virtual void STDMETHODCALLTYPE DoEnter() = 0;
  virtual void STDMETHODCALLTYPE DoLeave() = 0;
  virtual void STDMETHODCALLTYPE DoOver(TShiftState AShift, const TPoint& P, String& AHint, bool& AAllow, TVYRDropAction& AAction) = 0;
  virtual bool STDMETHODCALLTYPE IsInTarget(const TPoint& P) = 0;
  virtual TStrings* STDMETHODCALLTYPE GetMimeTypes() = 0;
};
VYR_DECLARE_IID(IVYRDropTarget, 0x3D81B6E4, 0x2A5C, 0x4F97, 0x8E, 0x0B, 0x74, 0x1C, 0xA6, 0x39, 0xF2, 0x5D)

// The data of the drag in progress over a control.
struct IVYRDropTargetHook : IUnknown
{
  // A medium the caller releases (ReleaseStgMedium); False when there is no such data.
  virtual bool STDMETHODCALLTYPE GetData(uint16_t AFormat, STGMEDIUM& AMedium) = 0;
  virtual bool STDMETHODCALLTYPE HasData(uint16_t AFormat) = 0;
};
VYR_DECLARE_IID(IVYRDropTargetHook, 0x9B24E07A, 0x61D3, 0x4C58, 0xA2, 0x6F, 0x15, 0x8E, 0xD0, 0x43, 0xB7, 0x9A)

// One per control: hooks its window procedure, keeps its window registered with OLE while the
// window exists, and hands the drag to the target under the cursor (the one registered last
// where targets overlap).
class VYR_API TVYRDropTargetHook : public TInterfacedObject, public IVYRDropTargetHook
{
  VYR_CLASS(TVYRDropTargetHook, TInterfacedObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDropTargetHook)
  VYR_INTERFACES_END
public:
  explicit TVYRDropTargetHook(TWinControl* AControl);
  void BeforeDestruction() override;

  TWinControl* Control() const { return FControl; }
  IVYRDropTarget* ActiveTarget() const { return FActiveTarget.Get(); }
  bool Registered() const { return FRegistered; }
  const std::vector<TComPtr<IVYRDropTarget>>& Targets() const { return FTargets; }
  TVYRHintWindow* HintWindow() const { return FHintWindow; }

  // The target under the point (screen), the last registered first; nil for none.
  IVYRDropTarget* FindTarget(const TPoint& P);
  // The old active target leaves, the new one enters.
  void SetActiveTarget(IVYRDropTarget* ATarget);
  void AddTarget(IVYRDropTarget* ATarget);
  void RemoveTarget(IVYRDropTarget* ATarget);

protected:
  virtual void WindowProc(TMessage& AMessage);
  virtual void SetRegistered(bool AValue) = 0;
  // Finds the target under P, lets it decide, and shows its hint; returns whether it allows
  // the drop and with which action.
  void ProcessDragOver(TShiftState AShift, const TPoint& P, bool& AAllow, TVYRDropAction& AAction);
  // An empty text hides the hint; other texts show beside the cursor.
  void UpdateHint(const String& AText);

  bool FRegistered = false;

private:
  TWinControl* FControl;
  TWndMethod FSavedWindowProc;
  TComPtr<IVYRDropTarget> FActiveTarget;
  TVYRHintWindow* FHintWindow = nullptr;
  std::vector<TComPtr<IVYRDropTarget>> FTargets;
  friend class TVYRDropTargetHookManager;
};

// The hook as the system's IDropTarget.
class VYR_API TVYRDropTargetHookWin32 : public TVYRDropTargetHook, public IDropTarget
{
  VYR_CLASS(TVYRDropTargetHookWin32, TVYRDropTargetHook)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IDropTarget)
  VYR_INTERFACES_END
public:
  using TVYRDropTargetHook::TVYRDropTargetHook;

  bool STDMETHODCALLTYPE GetData(uint16_t AFormat, STGMEDIUM& AMedium) override;
  bool STDMETHODCALLTYPE HasData(uint16_t AFormat) override;

  // IDropTarget
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* ADataObject, DWORD AKeyState, POINTL P, DWORD* AEffect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD AKeyState, POINTL P, DWORD* AEffect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* ADataObject, DWORD AKeyState, POINTL P, DWORD* AEffect) override;

  IDataObject* DataObject() const { return FDataObject.Get(); }

protected:
  void SetRegistered(bool AValue) override;

private:
  void Leave();

  TComPtr<IDataObject> FDataObject;
  // The action the last DragOver answered while the target allowed it, so the drop performs
  // what the cursor promised.
  bool FLastAllowed = false;
  TVYRDropAction FLastAction = daCopy;
};

// The hooks by control.
class VYR_API TVYRDropTargetHookManager
{
public:
  // The control's hook (made on first use) with ATarget added last.
  static TComPtr<IVYRDropTargetHook> Register(TWinControl* AControl, IVYRDropTarget* ATarget);
  // Takes ATarget out of the hook; a hook left without targets gives up its registration.
  static void Unregister(IVYRDropTargetHook* AHook, IVYRDropTarget* ATarget);
  // The control's hook, nil for none (no reference added).
  static TVYRDropTargetHook* Find(TWinControl* AControl);

private:
  static void Remove(TVYRDropTargetHook* AHook);
  static std::map<TWinControl*, TVYRDropTargetHook*>* FHooks;
  friend class TVYRDropTargetHook;
};

// Makes a control accept drops over its client area (or the part GetTargetClientRect names).
class VYR_API TVYRDropTarget : public TComponent, public IVYRDropTarget
{
  VYR_CLASS(TVYRDropTarget, TComponent)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRDropTarget)
  VYR_INTERFACES_END
public:
  explicit TVYRDropTarget(TComponent* AOwner);
  void BeforeDestruction() override;
  ~TVYRDropTarget() override;

  TWinControl* Target() const { return FTarget; }
  void SetTarget(TWinControl* AValue);
  TVYRDropTargetOptions* Options() const { return FOptions; }
  void SetOptions(TVYRDropTargetOptions* AValue) { FOptions->Assign(AValue); }
  IVYRDropTargetHook* Hook() const { return FHook.Get(); }
  bool IsActive() const { return FIsActive; }

  // The dropped data of a format; the caller releases the medium.
  bool GetData(uint16_t AFormat, STGMEDIUM& AMedium);
  bool HasData(uint16_t AFormat);
  bool GetDataAsString(uint16_t AFormat, String& S);
  bool GetText(String& S);
  bool HasText();
  // A file list, the library's URI list or (with AllowURLsInFiles) text. The shell's item list
  // is not asked here, although GetFiles reads it.
  bool HasFiles();
  // A new list (the caller's) of the dropped files; see the readers in the source.
  bool GetFiles(TVYRStringList*& AFiles);
  // A new settings model (the caller's) from "text/quvo-config".
  bool GetConfig(TVYRIniFile*& AConfig);

  // IVYRDropTarget
  void STDMETHODCALLTYPE DoDrop(TShiftState AShift, const TPoint& P, TVYRDropAction AAction) override;
  void STDMETHODCALLTYPE DoEnter() override;
  void STDMETHODCALLTYPE DoLeave() override;
  void STDMETHODCALLTYPE DoOver(TShiftState AShift, const TPoint& P, String& AHint, bool& AAllow, TVYRDropAction& AAction) override;
  bool STDMETHODCALLTYPE IsInTarget(const TPoint& P) override;
  TStrings* STDMETHODCALLTYPE GetMimeTypes() override { return FOptions->MimeTypes(); }

  TVYRDropTargetDropEvent OnDrop;
  TNotifyEvent OnEnter;
  TNotifyEvent OnLeave;
  TVYRDropTargetOverEvent OnOver;
  TVYRDropTargetScrollEvent OnScroll;

  VYR_PUBLISHED(TVYRDropTarget)

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  virtual TRect GetTargetClientRect();
  virtual TPoint ScreenToClient(const TPoint& P);
  virtual void DoScroll(int32_t ALines, TVYRMouseWheelDirection ADirection, const TPoint& P);
  // Scrolls while the point (client) rests in the band along the top or bottom edge: every
  // 300 ms in the inner half of the band, every 75 ms in the outer half.
  void CheckContentScrolling(const TPoint& P);
  void ValidateFiles(TVYRStringList* AFiles);

private:
  TWinControl* FTarget = nullptr;
  TVYRDropTargetOptions* FOptions;
  TComPtr<IVYRDropTargetHook> FHook;
  bool FIsActive = false;
  uint32_t FLastScrollTime = 0;
};
