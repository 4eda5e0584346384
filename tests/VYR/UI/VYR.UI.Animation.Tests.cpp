/*
 * Checks animations from the easing curves and the placing of frames up to the manager that steps
 * the running ones and drops those that end. TAnimated plays the object being repainted, and Kept
 * makes animations that outlive their end so that their state can be read. The manager is shared
 * by the tests, so the counts in one rely on nothing being left running by another. The last test
 * shuts the library down and starts it again, and has to leave a working manager behind.
 */
#include "TestUtils.h"
#include "VYR.UI.Animation.h"
#include "Vcl.Forms.h"

#include <cmath>

namespace
{
// An object that animations repaint: counts the requests.
class TAnimated : public TVYRUnknownObject, public IVYRAnimateControl
{
  VYR_CLASS(TAnimated, TVYRUnknownObject)
  VYR_INTERFACES_BEGIN
  VYR_INTERFACE(IVYRAnimateControl)
  VYR_INTERFACES_END
public:
  int32_t Invalidates = 0;
  void STDMETHODCALLTYPE Invalidate() override { ++Invalidates; }
};
VYR_IMPLEMENT_CLASS(TAnimated, TVYRUnknownObject)

// An animation that stays alive after it ends, so a test can look at it.
TVYRAnimation* Kept(TAnimated* AOwner, uint32_t ADuration = 10000, int64_t ATag = 0)
{
  // The caller has to free the result. The long default duration keeps an animation from ending by
  // itself while a test looks at it.
  TVYRAnimation* animation = New<TVYRAnimation>(AOwner, ADuration, ateLinear);
  animation->SetFreeOnTerminate(false);
  animation->SetTag(ATag);
  return animation;
}
} // namespace

TEST(AnimationTransition, EasingFunctions)
{
  EXPECT_FLOAT_EQ(0.3f, TVYRAnimationTransition::Get(ateLinear)(0.3f));
  // 0.984375 is 63/64: at half time this curve has covered nearly the whole way.
  EXPECT_FLOAT_EQ(0.984375f, TVYRAnimationTransition::Get(ateAccelerateDecelerate)(0.5f));
  auto tanhEase = TVYRAnimationTransition::Get(ateTanh);
  EXPECT_NEAR(0.0f, tanhEase(0), 1e-6);
  EXPECT_NEAR(0.5f, tanhEase(0.5f), 1e-6);
  EXPECT_NEAR(1.0f, tanhEase(1), 1e-6);
}

TEST(AnimationFrames, AnimatorsPlaceAndFadeTheFrames)
{
  const TRect target(10, 20, 110, 70);
  const TSize size(100, 50);
  // The expected values are worked out by hand. At 0.25 a slide moves a frame 100 wide by 25, so
  // the first goes from x 10 to 35 and the second follows edge to edge from -65. Upwards, 50 x
  // 0.25 = 12.5 is cut to 12, which takes y from 20 to 8.
  struct TCase
  {
    const char* Name;
    TVYRFramesAnimator* Animator;
    float Progress;
    TRect Rect1, Rect2;
    // Opacities from 0 to 255, with fractions cut off: the fade out at 0.25 leaves 0.75 x 255 =
    // 191.25, so 191. The cross-fade at 0.25 has its second frame half in, 127, while the first is
    // still at 255.
    int Alpha1, Alpha2;
  } cases[] = {
      {"cross-fade 0.25", New<TVYRAnimatorCrossFade>(), 0.25f, target, target, 255, 127},
      {"cross-fade 0.75", New<TVYRAnimatorCrossFade>(), 0.75f, target, target, 127, 255},
      {"fade in", New<TVYRAnimatorFadeIn>(), 0.5f, target, target, 255, 127},
      {"fade out", New<TVYRAnimatorFadeOut>(), 0.25f, target, target, 255, 191},
      {"slide left to right", New<TVYRAnimatorSlideLeftToRight>(), 0.25f, TRect(35, 20, 135, 70), TRect(-65, 20, 35, 70), 255, 255},
      {"slide bottom to top", New<TVYRAnimatorSlideBottomToTop>(), 0.25f, TRect(10, 8, 110, 58), TRect(10, 58, 110, 108), 255, 255},
      {"zoom in", New<TVYRAnimatorZoomIn>(), 0.5f, TRect(-15, 8, 135, 82), TRect(35, 32, 85, 58), 255, 128},
      {"paper slide", New<TVYRAnimatorPaperSlideLeftToRight>(false, 0.5f, 1.0f, 0.5f), 0.5f, TRect(35, 20, 135, 70),
          TRect(60, 20, 160, 70), 191, 255},
  };
  for (const TCase& c : cases)
  {
    // Takes over the animator made in the table, so each one is freed at the end of its round.
    TFreeGuard<TVYRFramesAnimator> free(c.Animator);
    TRect r1, r2;
    uint8_t a1 = 0, a2 = 0;
    c.Animator->Calculate(c.Progress, size, target, r1, r2, a1, a2);
    EXPECT_EQ(c.Rect1, r1) << c.Name;
    EXPECT_EQ(c.Rect2, r2) << c.Name;
    EXPECT_EQ(c.Alpha1, a1) << c.Name;
    EXPECT_EQ(c.Alpha2, a2) << c.Name;
  }
}

TEST(AnimationManager, OneRunningAnimationPerObject)
{
  // Guards run in reverse order, so the animations declared later are freed before the objects
  // they repaint.
  TAnimated* owner = New<TAnimated>();
  TFreeGuard<TAnimated> freeOwner(owner);
  TAnimated* other = New<TAnimated>();
  TFreeGuard<TAnimated> freeOther(other);
  TVYRAnimation* first = Kept(owner, 10000, 1);
  TFreeGuard<TVYRAnimation> f1(first);
  TVYRAnimation* second = Kept(owner, 10000, 2);
  TFreeGuard<TVYRAnimation> f2(second);
  TVYRAnimation* elsewhere = Kept(other);
  TFreeGuard<TVYRAnimation> f3(elsewhere);

  first->Run();
  elsewhere->Run();
  TVYRAnimation* found = nullptr;
  EXPECT_TRUE(AnimationManager()->Find(static_cast<IVYRAnimateControl*>(owner), found, 1));
  EXPECT_EQ(first, found);
  EXPECT_FALSE(AnimationManager()->Find(static_cast<IVYRAnimateControl*>(owner), found, 2)) << "only the animation with the tag";

  // A second animation of the object ends the first, whatever its tag; others run on.
  second->Run();
  // Being replaced counts as a full end and not as an abort: the progress jumps to 1.
  EXPECT_TRUE(first->Terminated());
  EXPECT_TRUE(first->Finished());
  EXPECT_FLOAT_EQ(1.0f, first->Progress());
  EXPECT_FALSE(AnimationManager()->Contains(first));
  EXPECT_TRUE(AnimationManager()->Contains(elsewhere));
  // Running it again keeps it listed once.
  second->Run();
  EXPECT_EQ(2, AnimationManager()->Count());

  // Here the object is named by its TObject part, while Find was given its interface. The two
  // addresses can differ within one object, yet both have to lead to the same animations.
  AnimationManager()->RemoveOwner(static_cast<TObject*>(owner));
  EXPECT_TRUE(second->Terminated());
  EXPECT_FALSE(AnimationManager()->Contains(second));
  AnimationManager()->RemoveOwner(static_cast<TObject*>(other));
  EXPECT_EQ(0, AnimationManager()->Count());

  // A finished animation set unfinished starts over.
  second->SetFinished(false);
  EXPECT_FALSE(second->Finished());
  // A bound rather than 0, as some of the 10000 may already have passed between the two calls.
  EXPECT_LT(second->Progress(), 0.5f);
}

TEST(AnimationManager, TimerStepsTheAnimationToItsEnd)
{
  TAnimated* owner = New<TAnimated>();
  TFreeGuard<TAnimated> freeOwner(owner);
  // Left to free itself at its end. After the loop the pointer serves only as a value to look up
  // and must not be dereferenced.
  TVYRAnimation* animation = New<TVYRAnimation>(owner, 40, ateAccelerateDecelerate);
  animation->Run();
  DWORD start = GetTickCount();
  // The steps arrive as messages, so the loop has to pump them. The limit of 2000 ticks ends the
  // test if the animation never does; the unsigned difference stays right when the tick count
  // wraps.
  while (AnimationManager()->Contains(animation) && GetTickCount() - start < 2000)
    Application->HandleMessage();
  EXPECT_FALSE(AnimationManager()->Contains(animation)) << "ended and freed itself";
  EXPECT_GE(owner->Invalidates, 1) << "a repaint per step (a loaded machine may see only the last)";

  // An animation that is not ready ends at Run.
  TVYRBitmapAnimation* empty = New<TVYRBitmapAnimation>(owner, TRect(), New<TVYRAnimatorFadeIn>(), -1, ateLinear);
  empty->SetFreeOnTerminate(false);
  TFreeGuard<TVYRBitmapAnimation> freeEmpty(empty);
  // The -1 passed as the duration selects the default time.
  EXPECT_EQ(static_cast<uint32_t>(vyUIAnimationTime), empty->Duration());
  empty->Run();
  EXPECT_TRUE(empty->Terminated());
  EXPECT_FALSE(AnimationManager()->Contains(empty));
}

TEST(AnimationText, MorphPadsTheShorterText)
{
  TVYRAnimationText* text = New<TVYRAnimationText>(L"ab", L"xyz", nullptr, 100, ateLinear);
  text->SetFreeOnTerminate(false);
  TFreeGuard<TVYRAnimationText> free(text);
  // Before the run the second text shows, and at the end the first. "ab" is padded with a blank to
  // the three characters of "xyz", so the length does not change on the way.
  EXPECT_EQ(L"xyz", text->GetActualText());
  text->RunImmediate();
  EXPECT_EQ(L"ab ", text->GetActualText());
  EXPECT_EQ(3u, text->GetActualText().size());
}

TEST(AnimationFrames, BitmapAnimationDrawsTheFramesBlended)
{
  TAnimated* owner = New<TAnimated>();
  TFreeGuard<TAnimated> freeOwner(owner);
  TVYRBitmapAnimation* animation =
      New<TVYRBitmapAnimation>(owner, TRect(0, 0, 20, 10), New<TVYRAnimatorCrossFade>(), 100, ateLinear);
  animation->SetFreeOnTerminate(false);
  TFreeGuard<TVYRBitmapAnimation> free(animation);
  animation->BuildFrame1([](TCanvas* C, const TRect& R) {
    C->Brush()->SetColor(clRed);
    C->FillRect(R);
  });
  animation->BuildFrame2([](TCanvas* C, const TRect& R) {
    C->Brush()->SetColor(clBlue);
    C->FillRect(R);
  });
  // GDI fills leave the alpha byte at 0, so without this the frames would count as transparent
  // when blended.
  for (TVYRDib* frame : {animation->Frame1(), animation->Frame2()})
    frame->MakeOpaque();
  animation->RunImmediate();
  TBitmap* target = New<TBitmap>(30, 20);
  TFreeGuard<TBitmap> freeTarget(target);
  target->SetPixelFormat(pf32bit);
  target->Canvas()->Brush()->SetColor(clWhite);
  target->Canvas()->FillRect(TRect(0, 0, 30, 20));
  // Finished: frame 1 faded out, frame 2 fully drawn; nothing outside the rectangle.
  animation->Draw(target->Canvas(), TRect(5, 5, 25, 15));
  EXPECT_EQ(clBlue, target->Canvas()->Pixels(10, 10));
  EXPECT_EQ(clWhite, target->Canvas()->Pixels(2, 2));
}

// The library's start and shutdown, declared here because the test below calls them by hand.
extern "C" void Initialize();
extern "C" void Finalize();

TEST(AnimationManager, MadeAgainAfterTheLibraryStartsAgain)
{
  TAnimated* owner = New<TAnimated>();
  TFreeGuard<TAnimated> freeOwner(owner);
  ASSERT_NE(nullptr, AnimationManager());
  Finalize();
  EXPECT_EQ(nullptr, AnimationManager()) << "none after shutdown";
  // An animation run meanwhile ends at once.
  TVYRAnimation* late = Kept(owner);
  late->Run();
  EXPECT_TRUE(late->Finished());
  late->Free();
  // Needed for the tests that run after this one too, as they expect a manager.
  Initialize();
  ASSERT_NE(nullptr, AnimationManager());
  TVYRAnimation* animation = Kept(owner);
  animation->Run();
  TVYRAnimation* found = nullptr;
  EXPECT_TRUE(AnimationManager()->Find(static_cast<IVYRAnimateControl*>(owner), found));
  EXPECT_EQ(animation, found);
  // Takes the animation off the manager's list before it is freed by hand.
  AnimationManager()->RemoveOwner(static_cast<TObject*>(owner));
  animation->Free();
}
