// Short timed transitions of controls and of parts of controls (hover fades, slides, zooms):
// an animation belongs to an object that repaints on request; one manager steps every running
// animation from one timer, and an object's paint code asks the manager to draw the current
// frame of its animation instead of its normal look.
#pragma once
#include "Layer.UI.Framework.h"

#include "System.h"
#include "System.Classes.h"
#include "VYR.Classes.h"
#include "VYR.Graphics.h"
#include "VYR.Timers.h"
#include "Vcl.Graphics.h"

// The object an animation repaints.
struct IVYRAnimateControl : IUnknown
{
  virtual void STDMETHODCALLTYPE Invalidate() = 0;
};
VYR_DECLARE_IID(IVYRAnimateControl, 0x6D3A9F41, 0x2B7C, 0x4E18, 0x9A, 0x05, 0xC4, 0x3E, 0x71, 0x8B, 0x2D, 0x90)

// Whether the optional animations (scroll bars, compound controls' scroll-bar parts, the
// calendar) run, and the default duration of an animation in ms.
extern VYR_API bool vyUIAnimations;
extern VYR_API int32_t vyUIAnimationTime;

enum TVYRAnimationTransitionMode { ateLinear, ateAccelerateDecelerate, ateTanh };

using TVYRAnimationTransitionProc = float (*)(float X);

// The easing functions of the modes.
class VYR_API TVYRAnimationTransition
{
public:
  TVYRAnimationTransition() = delete;
  static TVYRAnimationTransitionProc Get(TVYRAnimationTransitionMode AMode);
  static float Linear(float X);
  static float AccelerateDecelerate(float X);
  static float Tanh(float X);
};

class VYR_API TVYRAnimation : public TVYRUnknownObject
{
  VYR_CLASS(TVYRAnimation, TVYRUnknownObject)
public:
  TVYRAnimation(IVYRAnimateControl* AControl, uint32_t ADuration, TVYRAnimationTransitionMode AMode);
  void BeforeDestruction() override;

  // Starts the animation (it joins the manager's list) when it is ready; an animation that is
  // not ready terminates at once.
  void Run();
  // Runs the whole animation now on this thread (a busy loop for its duration), then ends it.
  void RunImmediate();
  // Ends the animation once (a last step); with FreeOnTerminate it frees itself.
  void Terminate();
  // One step: the progress at the current time, then DoAnimate.
  void Animate();

  IVYRAnimateControl* Control() const { return FControl; }
  uint32_t Duration() const { return FDuration; }
  float Progress() const { return FProgress; }
  bool Finished() const { return FFinished; }
  // False on a finished animation restarts it; True jumps to the end.
  void SetFinished(bool AValue);
  bool Terminated() const { return FTerminated; }
  bool FreeOnTerminate() const { return FFreeOnTerminate; }
  void SetFreeOnTerminate(bool AValue) { FFreeOnTerminate = AValue; }
  int64_t Tag() const { return FTag; }
  void SetTag(int64_t AValue) { FTag = AValue; }

  // True when the other animation belongs to another object (both may run).
  virtual bool IsCompatible(TVYRAnimation* AOther);
  virtual bool IsReady() { return true; }
  virtual void Draw(TCanvas* ACanvas, const TRect& ARect) {}

protected:
  // Sets the time frame; a running animation initialized again keeps its elapsed time.
  virtual void Initialize();
  virtual void DoAnimate();

private:
  IVYRAnimateControl* FControl;
  uint32_t FDuration;
  TVYRAnimationTransitionProc FTransition;
  float FProgress = 0;
  int64_t FStartTick = 0;
  int64_t FFinishTick = 0;
  int64_t FCurrentTick = 0;
  bool FFinished = false;
  bool FTerminated = false;
  bool FFreeOnTerminate = true;
  int64_t FTag = 0;
};

// Drives every running animation from one timer.
class VYR_API TVYRAnimationManager : public TVYRTimerListOf<TVYRAnimation*>
{
  VYR_CLASS(TVYRAnimationManager, TVYRTimerListOf<TVYRAnimation*>)
public:
  TVYRAnimationManager();

  // The latest-added running animation of the object with the tag.
  bool Find(IUnknown* AControl, TVYRAnimation*& AAnimation, int64_t ATag = 0);
  // Draws the object's animation with the tag into the canvas; False when it has none (the
  // caller then paints normally).
  bool Draw(IUnknown* AControl, TCanvas* ACanvas, const TRect& ARect, int64_t ATag = 0);
  // Ends every running animation of the object (whatever its tag); objects call this before
  // they go.
  void RemoveOwner(TObject* AObject);
  void RemoveOwner(IUnknown* AControl);

protected:
  // An object has at most one running animation: a new one ends the object's others.
  void DoAdding(TVYRAnimation* const& AAnimation) override;
  void TimerObject(TVYRAnimation* const& AAnimation) override;

private:
  std::vector<TVYRAnimation*> Running() const;
};

// The manager, made on first use; nil after shutdown until the next start-up.
VYR_API TVYRAnimationManager* AnimationManager();

// Morphs one text into another: both padded with spaces to the longer length.
class VYR_API TVYRAnimationText : public TVYRAnimation
{
  VYR_CLASS(TVYRAnimationText, TVYRAnimation)
public:
  TVYRAnimationText(const String& AText1, const String& AText2, IVYRAnimateControl* AControl, uint32_t ADuration,
      TVYRAnimationTransitionMode AMode);
  // Text 2 at progress 0, text 1 at progress 1, each character in between.
  String GetActualText() const;

private:
  String FText1;
  String FText2;
};

// Where the two frames of a frame-based animation go, and how opaque, at a progress.
class VYR_API TVYRFramesAnimator : public TObject
{
  VYR_CLASS(TVYRFramesAnimator, TObject)
public:
  virtual void Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget, TRect& ARect1, TRect& ARect2,
      uint8_t& AAlpha1, uint8_t& AAlpha2) = 0;
  // True when the frames are swapped when the animation starts.
  virtual bool ReverseOrder() { return false; }
};

class VYR_API TVYRAnimatorCrossFade : public TVYRFramesAnimator
{
  VYR_CLASS(TVYRAnimatorCrossFade, TVYRFramesAnimator)
public:
  void Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget, TRect& ARect1, TRect& ARect2,
      uint8_t& AAlpha1, uint8_t& AAlpha2) override;
};

class VYR_API TVYRAnimatorFadeIn : public TVYRFramesAnimator
{
  VYR_CLASS(TVYRAnimatorFadeIn, TVYRFramesAnimator)
public:
  void Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget, TRect& ARect1, TRect& ARect2,
      uint8_t& AAlpha1, uint8_t& AAlpha2) override;
};

class VYR_API TVYRAnimatorFadeOut : public TVYRAnimatorFadeIn
{
  VYR_CLASS(TVYRAnimatorFadeOut, TVYRAnimatorFadeIn)
public:
  void Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget, TRect& ARect1, TRect& ARect2,
      uint8_t& AAlpha1, uint8_t& AAlpha2) override;
  bool ReverseOrder() override { return true; }
};

class VYR_API TVYRAnimatorSlideLeftToRight : public TVYRFramesAnimator
{
  VYR_CLASS(TVYRAnimatorSlideLeftToRight, TVYRFramesAnimator)
public:
  void Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget, TRect& ARect1, TRect& ARect2,
      uint8_t& AAlpha1, uint8_t& AAlpha2) override;
};

class VYR_API TVYRAnimatorSlideRightToLeft : public TVYRFramesAnimator
{
  VYR_CLASS(TVYRAnimatorSlideRightToLeft, TVYRFramesAnimator)
public:
  void Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget, TRect& ARect1, TRect& ARect2,
      uint8_t& AAlpha1, uint8_t& AAlpha2) override;
};

class VYR_API TVYRAnimatorSlideTopToBottom : public TVYRFramesAnimator
{
  VYR_CLASS(TVYRAnimatorSlideTopToBottom, TVYRFramesAnimator)
public:
  void Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget, TRect& ARect1, TRect& ARect2,
      uint8_t& AAlpha1, uint8_t& AAlpha2) override;
};

class VYR_API TVYRAnimatorSlideBottomToTop : public TVYRFramesAnimator
{
  VYR_CLASS(TVYRAnimatorSlideBottomToTop, TVYRFramesAnimator)
public:
  void Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget, TRect& ARect1, TRect& ARect2,
      uint8_t& AAlpha1, uint8_t& AAlpha2) override;
};

class VYR_API TVYRAnimatorZoomIn : public TVYRFramesAnimator
{
  VYR_CLASS(TVYRAnimatorZoomIn, TVYRFramesAnimator)
public:
  void Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget, TRect& ARect1, TRect& ARect2,
      uint8_t& AAlpha1, uint8_t& AAlpha2) override;
};

class VYR_API TVYRAnimatorZoomOut : public TVYRAnimatorZoomIn
{
  VYR_CLASS(TVYRAnimatorZoomOut, TVYRAnimatorZoomIn)
public:
  void Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget, TRect& ARect1, TRect& ARect2,
      uint8_t& AAlpha1, uint8_t& AAlpha2) override;
  bool ReverseOrder() override { return true; }
};

// The old frame moves off while the new one slides over it, with optional fading.
class VYR_API TVYRAnimatorPaperSlideTopToBottom : public TVYRFramesAnimator
{
  VYR_CLASS(TVYRAnimatorPaperSlideTopToBottom, TVYRFramesAnimator)
public:
  // AReverse runs it backwards; AStartOpacity1 is frame 1's opacity at the start, AEndOpacity2
  // frame 2's at the end, ATravel1 how far frame 1 travels (in frame sizes).
  TVYRAnimatorPaperSlideTopToBottom(bool AReverse, float AStartOpacity1, float AEndOpacity2, float ATravel1);
  void AfterConstruction() override;
  void Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget, TRect& ARect1, TRect& ARect2,
      uint8_t& AAlpha1, uint8_t& AAlpha2) override;
  bool ReverseOrder() override { return true; }

protected:
  // The direction of the slide: (0, 1) top to bottom.
  virtual TPoint GetModifiers() { return TPoint(0, 1); }

private:
  bool FReverse;
  float FOpacity1;
  float FOpacity2;
  float FTravel1;
  TPoint FModifiers;
};

class VYR_API TVYRAnimatorPaperSlideBottomToTop : public TVYRAnimatorPaperSlideTopToBottom
{
  VYR_CLASS(TVYRAnimatorPaperSlideBottomToTop, TVYRAnimatorPaperSlideTopToBottom)
public:
  using TVYRAnimatorPaperSlideTopToBottom::TVYRAnimatorPaperSlideTopToBottom;

protected:
  TPoint GetModifiers() override { return TPoint(0, -1); }
};

class VYR_API TVYRAnimatorPaperSlideLeftToRight : public TVYRAnimatorPaperSlideTopToBottom
{
  VYR_CLASS(TVYRAnimatorPaperSlideLeftToRight, TVYRAnimatorPaperSlideTopToBottom)
public:
  using TVYRAnimatorPaperSlideTopToBottom::TVYRAnimatorPaperSlideTopToBottom;

protected:
  TPoint GetModifiers() override { return TPoint(1, 0); }
};

class VYR_API TVYRAnimatorPaperSlideRightToLeft : public TVYRAnimatorPaperSlideTopToBottom
{
  VYR_CLASS(TVYRAnimatorPaperSlideRightToLeft, TVYRAnimatorPaperSlideTopToBottom)
public:
  using TVYRAnimatorPaperSlideTopToBottom::TVYRAnimatorPaperSlideTopToBottom;

protected:
  TPoint GetModifiers() override { return TPoint(-1, 0); }
};

// An animation between two frames placed by an animator (owned, freed with the animation).
class VYR_API TVYRFrameBasedAnimation : public TVYRAnimation
{
  VYR_CLASS(TVYRFrameBasedAnimation, TVYRAnimation)
public:
  TVYRFrameBasedAnimation(IVYRAnimateControl* AControl, TVYRFramesAnimator* AAnimator, uint32_t ADuration,
      TVYRAnimationTransitionMode AMode);
  ~TVYRFrameBasedAnimation() override;
  TVYRFramesAnimator* Animator() const { return FAnimator; }

private:
  TVYRFramesAnimator* FAnimator;
};

// Two 32-bit frames of the target's size: the old look and the new look.
class VYR_API TVYRBitmapAnimation : public TVYRFrameBasedAnimation
{
  VYR_CLASS(TVYRBitmapAnimation, TVYRFrameBasedAnimation)
public:
  // A negative duration means vyUIAnimationTime.
  TVYRBitmapAnimation(IVYRAnimateControl* AControl, const TRect& ARect, TVYRFramesAnimator* AAnimator,
      int32_t ADuration, TVYRAnimationTransitionMode AMode);
  ~TVYRBitmapAnimation() override;

  // The frame cleared (every pixel transparent), for the caller to draw into.
  TVYRDib* BuildFrame1();
  TVYRDib* BuildFrame2();
  // Clears the frame and lets the procedure draw into it (nothing without a surface).
  void BuildFrame1(const std::function<void(TCanvas* ACanvas, const TRect& ARect)>& AProc);
  void BuildFrame2(const std::function<void(TCanvas* ACanvas, const TRect& ARect)>& AProc);
  TVYRDib* Frame1() const { return FFrame1; }
  TVYRDib* Frame2() const { return FFrame2; }

  bool IsReady() override;
  void Draw(TCanvas* ACanvas, const TRect& ARect) override;

protected:
  void Initialize() override;

private:
  TVYRDib* FFrame1;
  TVYRDib* FFrame2;
};

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown of the module, run by the library's initialisation table (not exported).

void VYR_UI_Animation_Initialization();
void VYR_UI_Animation_Finalization();
