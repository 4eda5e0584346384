// Image controls: the selection frame (geometry, hit testing and drawing of a rectangular
// selection with eight resize handles), the sub-image selector, a crop-rectangle editor over
// an image that the host paints, and the image box, which shows one picture of a registered
// picture class (a skinned glyph, an image-list item) fitted into its client area.
#pragma once
#include "Layer.UI.Composite.h"

#include "System.h"
#include "VYR.Classes.h"
#include "VYR.Geometry.h"
#include "VYR.Graphics.Ex.h"
#include "VYR.UI.Controls.Base.h"
#include "VYR.UI.Resources.h"
#include "Vcl.Controls.h"
#include "Vcl.ImgList.h"

enum TVYRSelectionFrameHitTestCode
{
  sfeNone,
  sfeClient,
  sfeFrame,
  sfeLeft,
  sfeTop,
  sfeRight,
  sfeBottom,
  sfeCornerLeftTop,
  sfeCornerRightTop,
  sfeCornerLeftBottom,
  sfeCornerRightBottom
};
using TVYRSelectionFrameHitTestCodes = TSet<TVYRSelectionFrameHitTestCode, 11>;
enum TVYRSelectionFrameHandleAlignment { sfhaInside, sfhaOutside };

class VYR_API TVYRSelectionFrame : public TVYRUnknownObject
{
  VYR_CLASS(TVYRSelectionFrame, TVYRUnknownObject)
public:
  TVYRSelectionFrame() = default;

  // Lays the frame and its handles out on R at the DPI.
  void Calculate(const TRect& R, int32_t ADpi);
  // The bounds to pass to Calculate for a selection drawn around R.
  TRect CalculateBounds(const TRect& R, int32_t ADpi) const;
  // The handles win over the inside (sfeClient), which wins over the frame's ring.
  TVYRSelectionFrameHitTestCode CalculateHitTest(const TPoint& P) const;
  // Inverts (or, for AHighlighted, checkers) the handles and a line around the selection; only a
  // ring as wide as the frame along the bounds is touched.
  void Draw(HDC DC, TVYRSelectionFrameHitTestCode AHighlighted);
  void Draw(TVYR2DRender* ARender, TVYRSelectionFrameHitTestCode AHighlighted);

  const TRect& Bounds() const { return FBounds; }
  const TVYRSelectionFrameHitTestCodes& Elements() const { return FElements; }
  void SetElements(const TVYRSelectionFrameHitTestCodes& AValue) { FElements = AValue; }
  // The rectangle of an element from sfeFrame to sfeCornerRightBottom (empty for the others).
  TRect ElementRect(TVYRSelectionFrameHitTestCode ACode) const;
  int32_t FrameThickness() const { return FFrameThickness; }
  TVYRSelectionFrameHandleAlignment HandleAlignment() const { return FHandleAlignment; }
  void SetHandleAlignment(TVYRSelectionFrameHandleAlignment AValue) { FHandleAlignment = AValue; }
  int32_t LineWidth() const { return FLineWidth; }

private:
  TVYRSelectionFrameHitTestCodes FElements{sfeFrame, sfeLeft, sfeTop, sfeRight, sfeBottom, sfeCornerLeftTop,
      sfeCornerRightTop, sfeCornerLeftBottom, sfeCornerRightBottom};
  TRect FBounds;
  TVYRSelectionFrameHandleAlignment FHandleAlignment = sfhaInside;
  TRect FRects[sfeCornerRightBottom + 1];
  int32_t FFrameThickness = 3;
  int32_t FLineWidth = 1;
};

enum TVYRSubImageSelectorDragMode
{
  dmNone,
  dmMove,
  dmDrawNew,
  dmResizeLeft,
  dmResizeTop,
  dmResizeRight,
  dmResizeBottom,
  dmResizeCornerLeftTop,
  dmResizeCornerRightTop,
  dmResizeCornerLeftBottom,
  dmResizeCornerRightBottom
};

using TVYRSubImageSelectorPaintEvent = std::function<void(TObject* Sender, TCanvas* ACanvas, const TRect& AImageRect)>;
VYR_METHOD_TYPEINFO(TVYRSubImageSelectorPaintEvent)

class VYR_API TVYRSubImageSelector : public TVYRCustomControl, public IVYRCursorProvider
{
  VYR_CLASS(TVYRSubImageSelector, TVYRCustomControl)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRCursorProvider)
  VYR_INTERFACES_END
public:
  explicit TVYRSubImageSelector(TComponent* AOwner);
  ~TVYRSubImageSelector() override;

  // The crop in image pixels, rounded.
  TRect ImageCrop() const;
  void SetImageCrop(const TRect& AValue);
  const TRectF& ImageCropF() const { return FImageCrop; }
  // Clamped into the image; OnChanged fires when the value differs.
  void SetImageCrop(const TRectF& AValue);
  const TSize& ImageSize() const { return FImageSize; }
  // A new size makes the crop the largest square at the top-left corner.
  void SetImageSize(const TSize& AValue);

  // Where the image shows (client coordinates), the frame and the state of a drag.
  const TRect& ImageRect() const { return FImageRect; }
  TVYRSelectionFrame* Frame() const { return FFrame; }
  TVYRSubImageSelectorDragMode DragMode() const { return FDragMode; }
  TVYRSelectionFrameHitTestCode HitCode() const { return FHitCode; }

  // IVYRCursorProvider: over the image the cursor of the drag a press would start.
  TCursor STDMETHODCALLTYPE GetCursor(const TPoint& P) override;

  TNotifyEvent OnChanged;
  TVYRSubImageSelectorPaintEvent OnPaint;

  VYR_PUBLISHED(TVYRSubImageSelector)

protected:
  void Calculate();
  TVYRSubImageSelectorDragMode DragModeFromHitCode(TVYRSelectionFrameHitTestCode ACode, TShiftState AShift) const;
  void UpdateHitCode(const TPoint& P);

  void BoundsChanged() override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState AShift, int32_t X, int32_t Y) override;
  void Paint() override;
  void SetTargetDPI(int32_t AValue) override;
  void UpdateTransparency() override;
  void WndProc(TMessage& AMessage) override;

private:
  TRect FImageRect;
  TPoint FMouseDownPos;
  TRectF FMouseDownCrop;
  TVYRSubImageSelectorDragMode FDragMode = dmNone;
  TVYRSelectionFrameHitTestCode FHitCode = sfeNone;
  TRectF FImageCrop;
  TSize FImageSize;
  TVYRSelectionFrame* FFrame = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Image box and pictures

class TVYRImageBox;
class TVYRImagePicture;

VYR_ENUM_TYPEINFO(TVYRFitMode, afmNormal, afmStretch, afmProportionalStretch, afmFit, afmFill)

// A picture class: its metaclass (made through its virtual constructor, which takes the box)
// and its class function GetDescription.
class VYR_API TVYRImagePictureClass
{
public:
  using TDescriptionFunc = String (*)();
  constexpr TVYRImagePictureClass() = default;
  constexpr TVYRImagePictureClass(TClass AClass, TDescriptionFunc ADescription) : FClass(AClass), FDescription(ADescription) {}

  TClass ClassType() const { return FClass; }
  String GetDescription() const { return FDescription ? FDescription() : String(); }
  // A new picture of the class for the box.
  TVYRImagePicture* Create(TVYRImageBox* ABox) const;
  explicit operator bool() const { return FClass != nullptr; }
  bool operator==(const TVYRImagePictureClass& R) const { return FClass == R.FClass; }
  bool operator!=(const TVYRImagePictureClass& R) const { return FClass != R.FClass; }

private:
  TClass FClass = nullptr;
  TDescriptionFunc FDescription = nullptr;
};

// The picture class of T: T::StaticClass() with T::GetDescription.
#define VYR_IMAGE_PICTURE(T, P)                                                           \
  VYR_CLASS(T, P)                                                                         \
public:                                                                                   \
  static TVYRImagePictureClass ClassRef() { return TVYRImagePictureClass(StaticClass(), &T::GetDescription); } \
                                                                                          \
private:

// The factory of a picture class's metaclass: the owner argument is the image box.
template <class T>
TObject* vyImagePictureFactory(TObject* ABox)
{
  return New<T>(reinterpret_cast<TVYRImageBox*>(ABox));
}

// What an image box shows; every change repaints (and resizes) the box.
class VYR_API TVYRImagePicture : public TVYRLockablePersistent
{
  VYR_IMAGE_PICTURE(TVYRImagePicture, TVYRLockablePersistent)
public:
  explicit TVYRImagePicture(TVYRImageBox* AImageBox) : FImageBox(AImageBox) {}

  TVYRImageBox* ImageBox() const { return FImageBox; }
  static String GetDescription() { return String(); }

  virtual void Notification(TComponent* AComponent, TOperation AOperation) {}
  virtual void SetTargetDPI(int32_t AValue) {}
  virtual void Draw(TCanvas* ACanvas, const TRect& R, bool AEnabled) = 0;
  virtual bool IsEmpty() = 0;
  virtual TSize GetSize() = 0;

protected:
  void DoChanged(const TVYRPersistentChanges& AChanges) override;
  TPersistent* GetOwner() override;

private:
  TVYRImageBox* FImageBox;
};

// A skinned glyph; its resource changes are picture changes. Its ID resolves in the box's
// resource collection, else in the root one.
class VYR_API TVYRImagePictureGlyph : public TVYRImagePicture,
                                      public IVYRResourceChangeListener,
                                      public IVYRResourceProvider
{
  VYR_IMAGE_PICTURE(TVYRImagePictureGlyph, TVYRImagePicture)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRResourceChangeListener)
  VYR_INTERFACE(IVYRResourceProvider)
  VYR_INTERFACES_END
public:
  explicit TVYRImagePictureGlyph(TVYRImageBox* AImageBox);
  ~TVYRImagePictureGlyph() override;

  static String GetDescription() { return L"Glyph"; }
  TVYRGlyph* Glyph() const { return FGlyph; }
  void SetGlyph(TVYRGlyph* AValue) { FGlyph->Assign(AValue); }

  void SetTargetDPI(int32_t AValue) override;
  void Draw(TCanvas* ACanvas, const TRect& R, bool AEnabled) override;
  bool IsEmpty() override;
  TSize GetSize() override;
  void ResourceChanged(TObject* ASender, TVYRResource* AResource) override;
  TVYRResource* GetResource(const String& AID, TClass AClass, TVYRResource* ARequester) override;

  VYR_PUBLISHED(TVYRImagePictureGlyph)

protected:
  void DoAssign(TPersistent* ASource) override;

private:
  TVYRGlyph* FGlyph = nullptr;
};

// An item of an image list; the list's changes are picture changes, and a list that goes is
// dropped.
class VYR_API TVYRImagePictureImageList : public TVYRImagePicture
{
  VYR_IMAGE_PICTURE(TVYRImagePictureImageList, TVYRImagePicture)
public:
  explicit TVYRImagePictureImageList(TVYRImageBox* AImageBox);
  void BeforeDestruction() override;

  static String GetDescription() { return L"ImageList"; }
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* AValue);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t AValue);

  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void Draw(TCanvas* ACanvas, const TRect& R, bool AEnabled) override;
  bool IsEmpty() override;
  TSize GetSize() override;

  VYR_PUBLISHED(TVYRImagePictureImageList)

protected:
  void DoAssign(TPersistent* ASource) override;

private:
  TChangeLink* FChangeLink = nullptr;
  TCustomImageList* FImages = nullptr;
  int32_t FImageIndex = -1;
};

// A windowless control that shows its picture fitted into the client area.
class VYR_API TVYRImageBox : public TVYRGraphicControl
{
  VYR_CLASS(TVYRImageBox, TVYRGraphicControl)
public:
  explicit TVYRImageBox(TComponent* AOwner);
  void BeforeDestruction() override;

  // The registry of picture classes, shared by every box. Registering also registers the class
  // for streaming; a class registered already is left as it is.
  static void Register(const TVYRImagePictureClass& APictureClass);
  // Takes the class from the streaming registry, and from the list when it is listed.
  static void Unregister(const TVYRImagePictureClass& APictureClass);
  static int32_t RegisteredCount();
  static TVYRImagePictureClass Registered(int32_t AIndex);
  // Exact, case-sensitive; an empty class when none matches.
  static TVYRImagePictureClass GetClassByDescription(const String& ADescription);
  static String GetDescriptionByClass(const TVYRImagePictureClass& APictureClass);
  // The registered picture class of that metaclass; an empty class for any other.
  static TVYRImagePictureClass FindPictureClass(TClass AClass);

  TVYRFitMode FitMode() const { return FFitMode; }
  void SetFitMode(TVYRFitMode AValue);
  TVYRImagePicture* Picture() const { return FPicture; }
  // The picture's class (any picture class) becomes the box's, then the box's picture copies
  // it; nil clears it.
  void SetPicture(TVYRImagePicture* AValue);
  // The picture's class; without a description when the registry does not list it.
  TVYRImagePictureClass PictureClass() const;
  void SetPictureClass(const TVYRImagePictureClass& AValue);
  String PictureClassName() const;
  // Only the registered picture classes: any other name raises EClassNotFound, so a damaged
  // form stream cannot make any other class of the registry the picture.
  void SetPictureClassName(const String& AValue);
  // The picture's size fitted into the client area by FitMode, centred; empty without picture.
  TRect PictureRect();

  // The picture changed: a new size with AutoSize, and a repaint.
  void Changed();

  VYR_PUBLISHED(TVYRImageBox)

protected:
  bool CanAutoSize(int32_t& ANewWidth, int32_t& ANewHeight) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void Paint() override;
  void SetTargetDPI(int32_t AValue) override;
  void UpdateTransparency() override;

private:
  TVYRFitMode FFitMode = afmProportionalStretch;
  TVYRImagePicture* FPicture = nullptr;
};

// Start-up and shutdown of the picture class registry, run by the library's initialisation
// table (not exported).
void VYR_UI_Controls_Images_TVYRImageBox_ClassConstructor();
void VYR_UI_Controls_Images_TVYRImageBox_ClassDestructor();
