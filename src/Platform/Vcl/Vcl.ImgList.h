// Image lists of the class library: a component over a system image list (comctl32) that keeps
// images of one size, draws them, tells linked users of every change and streams its images as
// the binary property "Bitmap" of form streams (the system's own serialization); the drag image
// list moves one of its images over a window during a drag.
//
// Not built: overlay images and masks (every list is made without a mask; 32-bit images carry
// their transparency in their alpha channel).
#pragma once
#include "Layer.Platform.UI.h"

#include "System.h"
#include "System.Classes.h"
#include "System.Streams.h"
#include "Vcl.Controls.h"
#include "Vcl.Graphics.h"

#include <vector>

// The system's image list handle (commctrl.h declares the same).
struct _IMAGELIST;
typedef struct _IMAGELIST* HIMAGELIST;

enum TColorDepth { cdDeviceDependent, cd4Bit, cd8Bit, cd16Bit, cd24Bit, cd32Bit };
VYR_ENUM_TYPEINFO(TColorDepth, cdDeviceDependent, cd4Bit, cd8Bit, cd16Bit, cd24Bit, cd32Bit)

class TCustomImageList;

// Hears the changes of one image list (its Sender); a list tells every link registered with it.
class VYR_API TChangeLink : public TObject
{
  VYR_CLASS(TChangeLink, TObject)
public:
  // Leaves the list it is registered with.
  void BeforeDestruction() override;

  TCustomImageList* Sender() const { return FSender; }
  void SetSender(TCustomImageList* AValue) { FSender = AValue; }
  // Calls OnChange with the list.
  virtual void Change();

  TNotifyEvent OnChange;

private:
  TCustomImageList* FSender = nullptr;
};

// A list of images of one size on a system image list, made when first needed. A change of
// size or colour depth makes a new, empty list.
class VYR_API TCustomImageList : public TComponent
{
  VYR_CLASS(TCustomImageList, TComponent)
public:
  explicit TCustomImageList(TComponent* AOwner);
  // A list of images AWidth x AHeight.
  TCustomImageList(TComponent* AOwner, int32_t AWidth, int32_t AHeight);
  // Runs Initialize, so a descendant's settings apply.
  void AfterConstruction() override;
  // Releases the links and the system list.
  void BeforeDestruction() override;

  // The system list; made on first use. Nil while a side is 0.
  HIMAGELIST Handle();
  // Takes AValue as the list (its image size becomes the list's size); the list held so far is
  // destroyed unless it was shared. Nil leaves the list empty until its next use.
  void SetHandle(HIMAGELIST AValue);
  bool HandleAllocated() const { return FHandle != nullptr; }
  // True when the system list belongs to someone else (the system's own icon list): it is
  // then never destroyed here. A list made or read here is owned again.
  bool ShareImages() const { return FShareImages; }
  void SetShareImages(bool AValue) { FShareImages = AValue; }
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t AValue) { SetSize(AValue, FHeight); }
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t AValue) { SetSize(FWidth, AValue); }
  // Both sides at once; a new size empties the list.
  void SetSize(int32_t AWidth, int32_t AHeight);
  // The colour depth of the system list; cdDeviceDependent makes a 32-bit list, the depth of
  // every display this library runs on. A new depth empties the list.
  TColorDepth ColorDepth() const { return FColorDepth; }
  void SetColorDepth(TColorDepth AValue);
  int32_t Count();

  // Adds the bitmap cut into images of the list's width from the left (a strip adds several);
  // the index of the first image added, -1 when nothing was added (a list with a side of 0).
  int32_t Add(TBitmap* AImage);
  // Adds the icon scaled to the list's size; its index, -1 when nothing was added.
  int32_t AddIcon(TIcon* AImage);
  // Puts the bitmap in place of the image at AIndex; raises EInvalidOperation "Failed to
  // replace image" for an index outside the list.
  void Replace(int32_t AIndex, TBitmap* AImage);
  // Removes every image (a shared list is let go, its owner keeps its images).
  void Clear();
  // Draws the image at (X, Y); a disabled image is drawn grey and half transparent. An index
  // outside the list draws nothing.
  void Draw(TCanvas* ACanvas, int32_t X, int32_t Y, int32_t AIndex, bool AEnabled = true);

  void RegisterChanges(TChangeLink* AValue);
  void UnRegisterChanges(TChangeLink* AValue);

  TNotifyEvent OnChange;

  VYR_PUBLISHED(TCustomImageList)

protected:
  // Tells OnChange and every registered link.
  virtual void Change();
  // Draws one image; AStyle holds the system's drawing flags (ILD_*).
  virtual void DoDraw(int32_t AIndex, TCanvas* ACanvas, int32_t X, int32_t Y, uint32_t AStyle, bool AEnabled);
  // Sets the list up after construction (and before a stream is read into it).
  virtual void Initialize() {}
  // The images in the system's serialization; ReadData replaces the list by what AStream holds
  // and raises EReadError when it holds no image list.
  virtual void ReadData(TStream* AStream);
  virtual void WriteData(TStream* AStream);
  void DefineProperties(TFiler* AFiler) override;

private:
  void FreeHandle();
  // Frees the system list; the next use makes an empty one.
  void ResetHandle();
  uint32_t CreateFlags() const;

  HIMAGELIST FHandle = nullptr;
  int32_t FWidth = 16;
  int32_t FHeight = 16;
  TColorDepth FColorDepth = cdDeviceDependent;
  bool FShareImages = false;
  std::vector<TChangeLink*> FLinks;
};

// An image list that can drag one of its images over a window: the system draws the image at
// the mouse without disturbing the window's painting.
class VYR_API TDragImageList : public TCustomImageList
{
  VYR_CLASS(TDragImageList, TCustomImageList)
public:
  using TCustomImageList::TCustomImageList;
  // A drag still running ends.
  void BeforeDestruction() override;

  // The cursor shown while the image is dragged (an index of the screen's cursor table).
  TCursor DragCursor() const { return FDragCursor; }
  void SetDragCursor(TCursor AValue);
  bool Dragging() const { return FDragging; }

  // Starts dragging the first image with its top-left at (X, Y), in coordinates of AWindow (its
  // window rectangle, so the desktop window takes screen coordinates); the image shows at once.
  // False when the list has no image or the system refuses.
  bool BeginDrag(HWND AWindow, int32_t X, int32_t Y);
  // Moves the image; False while no drag runs.
  bool DragMove(int32_t X, int32_t Y);
  void ShowDragImage();
  void HideDragImage();
  // Ends the drag and takes the image away; False when none ran.
  bool EndDrag();

private:
  TCursor FDragCursor = crDefault;
  HWND FDragWindow = nullptr;
  bool FDragging = false;
};

// The image list components are made of in forms.
class VYR_API TImageList : public TDragImageList
{
  VYR_CLASS(TImageList, TDragImageList)
public:
  using TDragImageList::TDragImageList;
};
