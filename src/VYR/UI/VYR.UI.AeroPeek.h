// A top-level window's taskbar button: progress and playback state in the button, up to seven
// thumbnail toolbar buttons, and the thumbnail and live preview the window manager asks for.
#pragma once
#include "Layer.UI.Framework.h"

#include <shobjidl.h>

#include "System.h"
#include "System.Classes.h"
#include "Vcl.Controls.h"
#include "VYR.Classes.h"
#include "VYR.FileFormats.INI.h"
#include "VYR.Graphics.h"
#include "VYR.Timers.h"
#include "VYR.UI.ImageList.h"

// Shown as TBPF_NORMAL, TBPF_PAUSED and TBPF_ERROR.
enum TVYRAeroPeekProgressState { appsNormal, appsPaused, appsStopped };
VYR_ENUM_TYPEINFO(TVYRAeroPeekProgressState, appsNormal, appsPaused, appsStopped)

class TVYRAeroPeek;

using TVYRAeroPeekDrawPreviewEvent = std::function<void(TObject* Sender, TVYRBitmap* ABitmap)>;
using TVYRAeroPeekButtonClickEvent = std::function<void(TObject* Sender, int32_t AButtonIndex)>;

class VYR_API TVYRAeroPeekButton : public TCollectionItem
{
  VYR_CLASS(TVYRAeroPeekButton, TCollectionItem)
public:
  using TCollectionItem::TCollectionItem;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue);
  const String& Hint() const { return FHint; }
  void SetHint(const String& AValue);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t AValue);

  VYR_PUBLISHED(TVYRAeroPeekButton)

private:
  bool FEnabled = true;
  String FHint;
  int32_t FImageIndex = 0;
};

class VYR_API TVYRAeroPeekButtons : public TCollection
{
  VYR_CLASS(TVYRAeroPeekButtons, TCollection)
public:
  explicit TVYRAeroPeekButtons(TVYRAeroPeek* AOwner);

  TVYRAeroPeekButton* Add(const String& AHint, int32_t AImageIndex);
  // Raise once the buttons were sent to the taskbar, which cannot take others afterwards.
  void Delete(int32_t AIndex);
  void Clear();
  TVYRAeroPeekButton* Items(int32_t AIndex) const { return static_cast<TVYRAeroPeekButton*>(TCollection::Items(AIndex)); }

protected:
  void Update(TCollectionItem* AItem) override;

private:
  void CheckCanChange();
  TVYRAeroPeek* FOwner;
};

class VYR_API TVYRAeroPeek : public TVYRUnknownObject
{
  VYR_CLASS(TVYRAeroPeek, TVYRUnknownObject)
public:
  // The thumbnail toolbar holds at most this many buttons.
  static constexpr int32_t MaxButtons = 7;

  explicit TVYRAeroPeek(TWinControl* AOwnerWindow);
  // Unless under Wine: hooks the owner and gets the taskbar; initialises when the owner has
  // its window already.
  void AfterConstruction() override;
  void BeforeDestruction() override;

  virtual void ConfigLoad(TVYRIniFile* AIni, const String& ASection);
  virtual void ConfigSave(TVYRIniFile* AIni, const String& ASection);
  void UpdateOverlay(HICON AIcon, const String& ADescription);
  void UpdatePreview();
  void UpdateProgress(int64_t APosition, int64_t ATotal);

  // The taskbar list exists and the system is Windows 7 or later.
  bool Available();
  bool ProgressPresents() const { return FProgressPosition > 0 || FProgressTotal > 0; }

  TWinControl* OwnerWindow() const { return FOwnerWindow; }
  TVYRAeroPeekButtons* Buttons() const { return FButtons; }
  TVYRImageList* Images() const { return FImages; }
  ITaskbarList3* Taskbar() const { return FTaskbar.Get(); }
  bool Initialized() const { return FInitialized; }
  bool ButtonsAdded() const { return FButtonsAdded; }
  const TSize& ThumbnailSize() const { return FThumbnailSize; }

  bool ShowProgress() const { return FShowProgress; }
  void SetShowProgress(bool AValue);
  bool ShowProgressCanBeIndeterminate() const { return FShowProgressCanBeIndeterminate; }
  void SetShowProgressCanBeIndeterminate(bool AValue);
  bool ShowStatusAsColor() const { return FShowStatusAsColor; }
  void SetShowStatusAsColor(bool AValue);
  TVYRAeroPeekProgressState ProgressState() const { return FProgressState; }
  void SetProgressState(TVYRAeroPeekProgressState AValue);
  int64_t ProgressPosition() const { return FProgressPosition; }
  void SetProgressPosition(int64_t AValue);
  int64_t ProgressTotal() const { return FProgressTotal; }
  void SetProgressTotal(int64_t AValue);
  bool ForceCustomPreview() const { return FForceCustomPreview; }
  void SetForceCustomPreview(bool AValue);
  const TVYRAeroPeekDrawPreviewEvent& OnDrawPreview() const { return FOnDrawPreview; }
  void SetOnDrawPreview(const TVYRAeroPeekDrawPreviewEvent& AValue);

  TVYRAeroPeekButtonClickEvent OnButtonClick;
  TNotifyEvent OnInitialize;

  // The buttons again to the taskbar (when initialised).
  void SendButtons();
  void SendProgress();

protected:
  virtual void DoButtonClick(int32_t AButtonIndex);
  virtual void DoInitialize();
  // The taskbar list of the shell; nil when it cannot be made.
  virtual TComPtr<ITaskbarList3> CreateTaskbarList();
  // The window manager's calls on the owner's window, in one place.
  virtual void DwmSetAttribute(DWORD AAttribute, BOOL AValue);
  virtual void DwmSetThumbnail(HBITMAP ABitmap);
  virtual void DwmSetLivePreview(HBITMAP ABitmap, bool ADisplayFrame);
  virtual void DwmInvalidate();
  // The owner's picture for the live preview (the caller's), nil on failure.
  TVYRBitmap* CreatePeekPreview(bool& ADisplayFrame);
  void UpdateLivePreviews();

private:
  void WindowProc(TMessage& AMessage);
  void SyncState();
  void SyncIconicRepresentation();
  void StartLivePreviewTimer();
  void LivePreviewTimerHandler();
  bool HasHandle() const;

  TWinControl* FOwnerWindow;
  TWndMethod FSavedWindowProc;
  bool FHooked = false;
  TVYRAeroPeekButtons* FButtons;
  TVYRImageList* FImages;
  TComPtr<ITaskbarList3> FTaskbar;
  bool FInitialized = false;
  bool FButtonsAdded = false;
  TSize FThumbnailSize;
  TVYRTimer* FLivePreviewTimer = nullptr;
  THUMBBUTTON FThumbButtons[MaxButtons];
  bool FShowProgress = true;
  bool FShowProgressCanBeIndeterminate = true;
  bool FShowStatusAsColor = true;
  TVYRAeroPeekProgressState FProgressState = appsNormal;
  int64_t FProgressPosition = 0;
  int64_t FProgressTotal = 0;
  bool FForceCustomPreview = false;
  TVYRAeroPeekDrawPreviewEvent FOnDrawPreview;
  friend class TVYRAeroPeekButtons;
};

// The registered "TaskbarButtonCreated" message.
VYR_API UINT vyTaskbarButtonCreatedMessage();

void VYR_UI_AeroPeek_Initialization();
