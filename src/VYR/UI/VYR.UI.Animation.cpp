/*
 * Steps timed animations from one shared manager and works out where, and how opaque, two bitmaps
 * are drawn at each moment. Run sets the time frame and hands the animation to the manager; each
 * timer call then turns the clock into an eased progress and asks the owning control to repaint.
 * The control's paint code comes back through the manager's Draw, which finds the animation by
 * owner and tag. Bitmap animations pass the progress to an animator that returns two rectangles
 * and two alphas. Finishing, replacement, owner removal and shutdown all end in Terminate, which
 * by default frees the animation.
 */
#include "VYR.UI.Animation.h"

#include <algorithm>
#include <cmath>

VYR_IMPLEMENT_CLASS(TVYRAnimation, TVYRUnknownObject)
VYR_IMPLEMENT_CLASS(TVYRAnimationManager, TVYRTimerListOf<TVYRAnimation*>)
VYR_IMPLEMENT_CLASS(TVYRAnimationText, TVYRAnimation)
VYR_IMPLEMENT_CLASS(TVYRFramesAnimator, TObject)
VYR_IMPLEMENT_CLASS(TVYRAnimatorCrossFade, TVYRFramesAnimator)
VYR_IMPLEMENT_CLASS(TVYRAnimatorFadeIn, TVYRFramesAnimator)
VYR_IMPLEMENT_CLASS(TVYRAnimatorFadeOut, TVYRAnimatorFadeIn)
VYR_IMPLEMENT_CLASS(TVYRAnimatorSlideLeftToRight, TVYRFramesAnimator)
VYR_IMPLEMENT_CLASS(TVYRAnimatorSlideRightToLeft, TVYRFramesAnimator)
VYR_IMPLEMENT_CLASS(TVYRAnimatorSlideTopToBottom, TVYRFramesAnimator)
VYR_IMPLEMENT_CLASS(TVYRAnimatorSlideBottomToTop, TVYRFramesAnimator)
VYR_IMPLEMENT_CLASS(TVYRAnimatorZoomIn, TVYRFramesAnimator)
VYR_IMPLEMENT_CLASS(TVYRAnimatorZoomOut, TVYRAnimatorZoomIn)
VYR_IMPLEMENT_CLASS(TVYRAnimatorPaperSlideTopToBottom, TVYRFramesAnimator)
VYR_IMPLEMENT_CLASS(TVYRAnimatorPaperSlideBottomToTop, TVYRAnimatorPaperSlideTopToBottom)
VYR_IMPLEMENT_CLASS(TVYRAnimatorPaperSlideLeftToRight, TVYRAnimatorPaperSlideTopToBottom)
VYR_IMPLEMENT_CLASS(TVYRAnimatorPaperSlideRightToLeft, TVYRAnimatorPaperSlideTopToBottom)
VYR_IMPLEMENT_CLASS(TVYRFrameBasedAnimation, TVYRAnimation)
VYR_IMPLEMENT_CLASS(TVYRBitmapAnimation, TVYRFrameBasedAnimation)

bool vyUIAnimations = true;
int32_t vyUIAnimationTime = 200;

namespace
{
TVYRAnimationManager* Manager = nullptr;
// Tells a manager that is not made yet from one that is gone: while set, AnimationManager returns
// null instead of making a new one.
bool ManagerFinalized = false;

// Rounds to the nearest integer, halves to even.
int32_t RoundEven(double AValue)
{
  return static_cast<int32_t>(std::nearbyint(AValue));
}

// Drops the fraction, so 127.5 gives 127, where RoundByte gives 128. Both clamp to 0..255 before
// the cast, as a larger value would wrap around in a byte.
uint8_t TruncByte(double AValue)
{
  return static_cast<uint8_t>(std::clamp(static_cast<int32_t>(AValue), 0, 255));
}

uint8_t RoundByte(double AValue)
{
  return static_cast<uint8_t>(std::clamp(RoundEven(AValue), 0, 255));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVYRAnimationTransition

float TVYRAnimationTransition::Linear(float X)
{
  return X;
}

// Starts fast and flattens out: x = 0.5 already gives 1 - 1/64 = 0.984, and x = 1 gives exactly 1.
float TVYRAnimationTransition::AccelerateDecelerate(float X)
{
  return static_cast<float>(1.0 - std::pow(static_cast<double>(X) - 1.0, 6.0));
}

// An S-curve through tanh(-3)..tanh(3). Subtracting the low end and dividing by the whole span
// stretches it to run from 0 to 1, with 0.5 at x = 0.5; the bare tanh would begin and end about
// 0.005 short.
float TVYRAnimationTransition::Tanh(float X)
{
  float high = std::tanh(3.0f);
  float low = std::tanh(-3.0f);
  return static_cast<float>((std::tanh(6.0 * X - 3.0) - low) * (1.0 / (2.0 * high)));
}

TVYRAnimationTransitionProc TVYRAnimationTransition::Get(TVYRAnimationTransitionMode AMode)
{
  switch (AMode)
  {
  case ateAccelerateDecelerate:
    return &AccelerateDecelerate;
  case ateTanh:
    return &Tanh;
  // A mode outside the enumeration also runs linearly, so FTransition is never null.
  default:
    return &Linear;
  }
}

// ---------------------------------------------------------------------------------------------
// TVYRAnimation

TVYRAnimation::TVYRAnimation(IVYRAnimateControl* AControl, uint32_t ADuration, TVYRAnimationTransitionMode AMode)
    : FControl(AControl), FDuration(ADuration), FTransition(TVYRAnimationTransition::Get(AMode))
{
}

// Takes the animation off the list however it comes to be freed, so the timer cannot step a dead
// object. It reads Manager directly because AnimationManager() would create a manager just to
// remove from it.
void TVYRAnimation::BeforeDestruction()
{
  if (Manager)
    Manager->Remove(this);
  inherited::BeforeDestruction();
}

void TVYRAnimation::Initialize()
{
  int64_t now = GetExactTickCount();
  // Tick 0 means never started. For a running animation the start moves instead: started at 1000,
  // last stepped at 1060 and initialized again at 1100, it gets start 1040 and keeps its 60
  // elapsed ticks.
  if (FCurrentTick == 0 || FFinished)
    FStartTick = now;
  else
  {
    // Started again while running: the time already gone counts.
    FStartTick = now - (FCurrentTick - FStartTick);
    FCurrentTick = now;
  }
  FFinishTick = FStartTick + TimeToTickCount(FDuration);
  FTerminated = false;
  FFinished = false;
}

void TVYRAnimation::Animate()
{
  // Capped at the finish tick so the ratio below cannot pass 1. Progress comes from the clock and
  // not from a count of steps, so late timer calls make the motion coarser but not longer.
  FCurrentTick = std::min(GetExactTickCount(), FFinishTick);
  // Once finished it stays finished, even when the clock is still before the finish tick, as after
  // an early Terminate. With duration 0, start and finish coincide and the first step ends here,
  // before the division by zero.
  FFinished = FFinished || FCurrentTick >= FFinishTick;
  if (FFinished)
    FProgress = 1;
  else
  {
    double x = static_cast<double>(FCurrentTick - FStartTick) / static_cast<double>(FFinishTick - FStartTick);
    FProgress = FTransition(static_cast<float>(x));
  }
  DoAnimate();
}

void TVYRAnimation::DoAnimate()
{
  if (FControl)
    FControl->Invalidate();
}

void TVYRAnimation::SetFinished(bool AValue)
{
  if (FFinished == AValue)
    return;
  // Order matters for False: FFinished is already cleared, so only the zero tick below makes
  // Initialize begin anew instead of counting the old elapsed time.
  FCurrentTick = FFinishTick;
  FFinished = AValue;
  if (!AValue)
  {
    FCurrentTick = 0;
    Initialize();
  }
  // For True this step sets the progress to 1 and repaints, so the control's last request shows
  // the end state.
  Animate();
}

// Only the owner counts, not the tag, so a new animation ends those of the same control under
// other tags too. Two animations without a control also exclude each other.
bool TVYRAnimation::IsCompatible(TVYRAnimation* AOther)
{
  return AOther->FControl != FControl;
}

// With FreeOnTerminate, which is the default, the object may already be freed when this returns,
// so the caller must set the tag and build the frames before and not touch it after.
void TVYRAnimation::Run()
{
  if (!IsReady())
  {
    Terminate();
    return;
  }
  // The time frame is set before joining the list, since the manager's first step already reads
  // the start and finish ticks.
  Initialize();
  if (TVYRAnimationManager* manager = AnimationManager())
    manager->Add(this);
  else
    // After shutdown nothing steps an animation: it ends at once.
    Terminate();
}

// Never joins the manager, so it ends no other animation of the control, and the manager's Find
// and Draw do not see it.
void TVYRAnimation::RunImmediate()
{
  if (IsReady())
  {
    Initialize();
    while (!FFinished)
      Animate();
  }
  Terminate();
}

void TVYRAnimation::Terminate()
{
  if (FTerminated)
    return;
  // Set before the last step: that step calls Invalidate on the control, and a Terminate arriving
  // from there returns at once instead of freeing the object twice.
  FTerminated = true;
  SetFinished(true);
  if (FFreeOnTerminate)
    Free();
}

// ---------------------------------------------------------------------------------------------
// TVYRAnimationManager

TVYRAnimationManager::TVYRAnimationManager()
{
  SetInterval(1);
}

// A snapshot for loops that terminate animations, because ending one changes the list and may run
// code that ends others.
std::vector<TVYRAnimation*> TVYRAnimationManager::Running() const
{
  std::vector<TVYRAnimation*> list;
  for (int32_t i = 0; i < Count(); ++i)
    list.push_back(Items(i));
  return list;
}

void TVYRAnimationManager::DoAdding(TVYRAnimation* const& AAnimation)
{
  std::vector<TVYRAnimation*> running = Running();
  // Contains comes first since an entry of the snapshot may have been removed and freed by an
  // earlier Terminate; only then may it be dereferenced.
  for (auto it = running.rbegin(); it != running.rend(); ++it)
    if (Contains(*it) && !(*it)->IsCompatible(AAnimation))
    {
      TVYRAnimation* old = *it;
      // Removed before Terminate, which may free the object.
      Remove(old);
      old->Terminate();
    }
}

void TVYRAnimationManager::TimerObject(TVYRAnimation* const& AAnimation)
{
  // The parameter is a reference, so the pointer is copied before Remove changes the list.
  TVYRAnimation* animation = AAnimation;
  animation->Animate();
  if (animation->Finished())
  {
    Remove(animation);
    animation->Terminate();
  }
}

// Owners are compared as IVYRAnimateControl pointers, hence the query first. A null AControl looks
// for animations made without a control. The walk runs from the end so the latest added wins, and
// AAnimation is null when nothing matches.
bool TVYRAnimationManager::Find(IUnknown* AControl, TVYRAnimation*& AAnimation, int64_t ATag)
{
  TComPtr<IVYRAnimateControl> control;
  if (AControl)
    AControl->QueryInterface(IIDOf<IVYRAnimateControl>(), reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()));
  AAnimation = nullptr;
  for (int32_t i = Count() - 1; i >= 0; --i)
  {
    TVYRAnimation* animation = Items(i);
    if (animation->Control() == control.Get() && animation->Tag() == ATag)
    {
      AAnimation = animation;
      return true;
    }
  }
  return false;
}

bool TVYRAnimationManager::Draw(IUnknown* AControl, TCanvas* ACanvas, const TRect& ARect, int64_t ATag)
{
  TVYRAnimation* animation;
  if (!Find(AControl, animation, ATag))
    return false;
  animation->Draw(ACanvas, ARect);
  return true;
}

void TVYRAnimationManager::RemoveOwner(IUnknown* AControl)
{
  TComPtr<IVYRAnimateControl> control;
  // Unlike in Find, a null or unsuitable object ends nothing; otherwise the null pointer would
  // match the animations without a control.
  if (!AControl ||
      FAILED(AControl->QueryInterface(IIDOf<IVYRAnimateControl>(), reinterpret_cast<void**>(control.ReleaseAndGetAddressOf()))))
    return;
  std::vector<TVYRAnimation*> running = Running();
  for (auto it = running.rbegin(); it != running.rend(); ++it)
    if (Contains(*it) && (*it)->Control() == control.Get())
    {
      TVYRAnimation* animation = *it;
      Remove(animation);
      animation->Terminate();
    }
}

void TVYRAnimationManager::RemoveOwner(TObject* AObject)
{
  TComPtr<IVYRAnimateControl> control;
  if (AObject && Supports(AObject, control))
    RemoveOwner(control.Get());
}

TVYRAnimationManager* AnimationManager()
{
  if (!Manager && !ManagerFinalized)
    Manager = New<TVYRAnimationManager>();
  return Manager;
}

// ---------------------------------------------------------------------------------------------
// TVYRAnimationText

TVYRAnimationText::TVYRAnimationText(const String& AText1, const String& AText2, IVYRAnimateControl* AControl,
    uint32_t ADuration, TVYRAnimationTransitionMode AMode)
    : TVYRAnimation(AControl, ADuration, AMode), FText1(AText1), FText2(AText2)
{
  // Equal lengths let GetActualText index both texts with one counter.
  size_t length = std::max(FText1.size(), FText2.size());
  FText1.resize(length, L' ');
  FText2.resize(length, L' ');
}

// Blends the character codes, not the glyphs: with 'A' (65) as text 1 and 'a' (97) as text 2,
// progress 0.5 gives 81, which is 'Q'.
String TVYRAnimationText::GetActualText() const
{
  String result(FText1.size(), L' ');
  double p = Progress();
  for (size_t i = 0; i < FText1.size(); ++i)
    result[i] = static_cast<Char>(static_cast<int32_t>(FText1[i] * p + FText2[i] * (1.0 - p)));
  return result;
}

// ---------------------------------------------------------------------------------------------
// Frames animators

void TVYRAnimatorCrossFade::Calculate(float AProgress, const TSize&, const TRect& ATarget, TRect& ARect1, TRect& ARect2,
    uint8_t& AAlpha1, uint8_t& AAlpha2)
{
  ARect1 = ATarget;
  ARect2 = ATarget;
  // Frame 2 fades in over an opaque frame 1 during the first half, and frame 1 fades out during
  // the second. Progress 0.25 gives alphas 255 and 127, 0.5 gives 255 and 255, and 0.75 gives 127
  // and 255, so one frame is opaque at every moment.
  AAlpha1 = TruncByte((1.0 - std::max(0.0, 2.0 * AProgress - 1.0)) * 255);
  AAlpha2 = TruncByte(std::min(2.0 * AProgress, 1.0) * 255);
}

void TVYRAnimatorFadeIn::Calculate(float AProgress, const TSize&, const TRect& ATarget, TRect& ARect1, TRect& ARect2,
    uint8_t& AAlpha1, uint8_t& AAlpha2)
{
  ARect1 = ATarget;
  ARect2 = ATarget;
  AAlpha1 = 255;
  AAlpha2 = TruncByte(static_cast<double>(AProgress) * 255);
}

// The fade-in run backwards. ReverseOrder has swapped the frames, so the old look is now frame 2
// on top and fades away from the new look beneath.
void TVYRAnimatorFadeOut::Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget, TRect& ARect1,
    TRect& ARect2, uint8_t& AAlpha1, uint8_t& AAlpha2)
{
  TVYRAnimatorFadeIn::Calculate(1 - AProgress, AFrameSize, ATarget, ARect1, ARect2, AAlpha1, AAlpha2);
}

void TVYRAnimatorSlideLeftToRight::Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget,
    TRect& ARect1, TRect& ARect2, uint8_t& AAlpha1, uint8_t& AAlpha2)
{
  // Frame 2 follows frame 1 edge to edge: at width 200 and progress 0.25 they sit at +50 and -150.
  // The end position is exact only when frame and target have the same width.
  int32_t c = RoundEven(static_cast<double>(AProgress) * AFrameSize.cx);
  ARect1 = ATarget + TPoint(c, 0);
  ARect2 = ATarget + TPoint(c - ATarget.Width(), 0);
  AAlpha1 = AAlpha2 = 255;
}

void TVYRAnimatorSlideRightToLeft::Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget,
    TRect& ARect1, TRect& ARect2, uint8_t& AAlpha1, uint8_t& AAlpha2)
{
  // Here c is the distance frame 2 still has to go: at width 200 and progress 0.25 it is at +150
  // and frame 1 at -50.
  int32_t c = RoundEven((1.0 - AProgress) * AFrameSize.cx);
  ARect1 = ATarget + TPoint(c - ATarget.Width(), 0);
  ARect2 = ATarget + TPoint(c, 0);
  AAlpha1 = AAlpha2 = 255;
}

void TVYRAnimatorSlideTopToBottom::Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget,
    TRect& ARect1, TRect& ARect2, uint8_t& AAlpha1, uint8_t& AAlpha2)
{
  int32_t c = RoundEven(static_cast<double>(AProgress) * AFrameSize.cy);
  ARect1 = ATarget + TPoint(0, c);
  ARect2 = ATarget + TPoint(0, c - ATarget.Height());
  AAlpha1 = AAlpha2 = 255;
}

void TVYRAnimatorSlideBottomToTop::Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget,
    TRect& ARect1, TRect& ARect2, uint8_t& AAlpha1, uint8_t& AAlpha2)
{
  int32_t c = RoundEven((1.0 - AProgress) * AFrameSize.cy);
  ARect1 = ATarget + TPoint(0, c - ATarget.Height());
  ARect2 = ATarget + TPoint(0, c);
  AAlpha1 = AAlpha2 = 255;
}

// Frame 1 grows out of the target while frame 2 grows into it and gains opacity. For a 100 by 60
// target at progress 0.5 the inflations are 25 and 15 for frame 1, -25 and -15 for frame 2, whose
// alpha is 128.
void TVYRAnimatorZoomIn::Calculate(float AProgress, const TSize&, const TRect& ATarget, TRect& ARect1, TRect& ARect2,
    uint8_t& AAlpha1, uint8_t& AAlpha2)
{
  int32_t halfW = ATarget.Width() / 2, halfH = ATarget.Height() / 2;
  ARect1 = TVYRRectHelper::InflateTo(
      ATarget, RoundEven(halfW * static_cast<double>(AProgress)), RoundEven(halfH * static_cast<double>(AProgress)));
  ARect2 = TVYRRectHelper::InflateTo(ATarget, -RoundEven(halfW * (1.0 - AProgress)), -RoundEven(halfH * (1.0 - AProgress)));
  AAlpha1 = 255;
  AAlpha2 = RoundByte(static_cast<double>(AProgress) * 255);
}

// With the frames swapped by ReverseOrder, the old look shrinks and fades on top while the new one
// settles from enlarged to its normal size.
void TVYRAnimatorZoomOut::Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget, TRect& ARect1,
    TRect& ARect2, uint8_t& AAlpha1, uint8_t& AAlpha2)
{
  TVYRAnimatorZoomIn::Calculate(1 - AProgress, AFrameSize, ATarget, ARect1, ARect2, AAlpha1, AAlpha2);
}

TVYRAnimatorPaperSlideTopToBottom::TVYRAnimatorPaperSlideTopToBottom(bool AReverse, float AStartOpacity1,
    float AEndOpacity2, float ATravel1)
    : FReverse(AReverse), FOpacity1(AStartOpacity1), FOpacity2(AEndOpacity2), FTravel1(ATravel1)
{
}

// A virtual call in the constructor would reach this class's own GetModifiers and give the
// subclasses (0, 1) as well.
void TVYRAnimatorPaperSlideTopToBottom::AfterConstruction()
{
  inherited::AfterConstruction();
  // The direction is the class's: asked once the whole object exists.
  FModifiers = GetModifiers();
}

void TVYRAnimatorPaperSlideTopToBottom::Calculate(float AProgress, const TSize& AFrameSize, const TRect& ATarget,
    TRect& ARect1, TRect& ARect2, uint8_t& AAlpha1, uint8_t& AAlpha2)
{
  // All positions and opacities depend on q, so reversing only mirrors the time.
  double q = FReverse ? 1.0 - AProgress : AProgress;
  // Frame 1 goes from FOpacity1 to opaque as q rises, frame 2 from opaque to FOpacity2. With
  // FOpacity1 = 0.5 and q = 0.5 alpha 1 is 0.75 * 255, rounded to 191. An opacity within 1e-6 of 1
  // stays at 255 throughout.
  AAlpha1 = std::fabs(FOpacity1 - 1.0f) > 1e-6f ? RoundByte((q + FOpacity1 * (1 - q)) * 255) : 255;
  AAlpha2 = std::fabs(FOpacity2 - 1.0f) > 1e-6f ? RoundByte((1 - q + FOpacity2 * q) * 255) : 255;
  // Frame 1 closes in on the target while frame 2 leaves it by a whole frame size. With travel
  // 0.5, height 100, direction (0, 1) and q = 0.5, frame 1 is 25 below the target and frame 2 is
  // 50 below.
  float k = static_cast<float>(FTravel1 * (1 - q));
  ARect1 = ATarget + TPoint(FModifiers.X * RoundEven(static_cast<double>(k) * AFrameSize.cx),
      FModifiers.Y * RoundEven(static_cast<double>(k) * AFrameSize.cy));
  ARect2 = ATarget + TPoint(FModifiers.X * RoundEven(q * AFrameSize.cx), FModifiers.Y * RoundEven(q * AFrameSize.cy));
}

// ---------------------------------------------------------------------------------------------
// Frame-based animations

TVYRFrameBasedAnimation::TVYRFrameBasedAnimation(IVYRAnimateControl* AControl, TVYRFramesAnimator* AAnimator,
    uint32_t ADuration, TVYRAnimationTransitionMode AMode)
    : TVYRAnimation(AControl, ADuration, AMode), FAnimator(AAnimator)
{
}

// The animator is owned, so one animator must not be given to two animations.
TVYRFrameBasedAnimation::~TVYRFrameBasedAnimation()
{
  if (FAnimator)
    FAnimator->Free();
}

TVYRBitmapAnimation::TVYRBitmapAnimation(IVYRAnimateControl* AControl, const TRect& ARect, TVYRFramesAnimator* AAnimator,
    int32_t ADuration, TVYRAnimationTransitionMode AMode)
    : TVYRFrameBasedAnimation(AControl, AAnimator, static_cast<uint32_t>(ADuration < 0 ? vyUIAnimationTime : ADuration), AMode)
{
  FFrame1 = New<TVYRDib>(ARect);
  FFrame2 = New<TVYRDib>(ARect);
}

TVYRBitmapAnimation::~TVYRBitmapAnimation()
{
  FFrame2->Free();
  FFrame1->Free();
}

// Fill both frames before Run, because Initialize may swap them and Frame1 then returns what was
// built as frame 2.
TVYRDib* TVYRBitmapAnimation::BuildFrame1()
{
  FFrame1->Reset();
  return FFrame1;
}

TVYRDib* TVYRBitmapAnimation::BuildFrame2()
{
  FFrame2->Reset();
  return FFrame2;
}

void TVYRBitmapAnimation::BuildFrame1(const std::function<void(TCanvas* ACanvas, const TRect& ARect)>& AProc)
{
  if (FFrame1->Empty())
    return;
  FFrame1->Reset();
  AProc(FFrame1->Canvas(), FFrame1->ClientRect());
}

void TVYRBitmapAnimation::BuildFrame2(const std::function<void(TCanvas* ACanvas, const TRect& ARect)>& AProc)
{
  if (FFrame2->Empty())
    return;
  FFrame2->Reset();
  AProc(FFrame2->Canvas(), FFrame2->ClientRect());
}

// Without both surfaces Run terminates the animation before it reaches the list.
bool TVYRBitmapAnimation::IsReady()
{
  return !FFrame1->Empty() && !FFrame2->Empty();
}

void TVYRBitmapAnimation::Initialize()
{
  if (Animator() && Animator()->ReverseOrder())
    std::swap(FFrame1, FFrame2);
  TVYRFrameBasedAnimation::Initialize();
}

// Needs an animator. Frame 2 is drawn last and so lies on top, as the animators' alphas assume.
// Clipping to ARect hides the parts of sliding or enlarged frames that reach outside it, and the
// guard puts the old clip region back on leaving.
void TVYRBitmapAnimation::Draw(TCanvas* ACanvas, const TRect& ARect)
{
  HDC dc = ACanvas->Handle();
  HRGN saved = nullptr;
  if (!vyStartClippedDraw(dc, ARect, saved))
    return;
  TLeaveGuard restore([&] { vyRestoreClipRegion(dc, saved); });
  TRect r1, r2;
  uint8_t a1 = 255, a2 = 255;
  Animator()->Calculate(Progress(), FFrame1->Size(), ARect, r1, r2, a1, a2);
  FFrame1->DrawBlend(ACanvas, r1, a1, false);
  FFrame2->DrawBlend(ACanvas, r2, a2, false);
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void VYR_UI_Animation_Initialization()
{
  ManagerFinalized = false;
}

void VYR_UI_Animation_Finalization()
{
  // Both globals change before anything is terminated: code called from Terminate that asks for
  // the manager gets null, and an animation started there ends at once instead of joining a dying
  // list.
  ManagerFinalized = true;
  TVYRAnimationManager* manager = Manager;
  Manager = nullptr;
  if (manager)
  {
    // Animations still running end with the manager.
    while (manager->Count() > 0)
    {
      TVYRAnimation* animation = manager->Items(manager->Count() - 1);
      manager->Remove(animation);
      animation->Terminate();
    }
    manager->Free();
  }
}
