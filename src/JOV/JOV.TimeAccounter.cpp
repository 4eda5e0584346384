/*
 * Adds up playback time in seconds from tick differences, each scaled by the current speed, and
 * raises one event per run once the target is met. Timer ticks, a pause and a speed change during
 * play go through the same update, which adds the time since the last timestamp and then tests the
 * target. A caller who restarts a running account must set the target after the start, because the
 * stop inside it clears the old one.
 */
#include "JOV.TimeAccounter.h"
#include "VYR.Threading.h"
#include "VYR.Timers.h"

VYR_IMPLEMENT_CLASS(TJOVTimeAccounter, TObject)

TJOVTimeAccounter::TJOVTimeAccounter()
{
  FTimer = New<TVYRTimer>([this](TObject* ASender) { TimerHandler(ASender); }, 1000, false, false);
}

void TJOVTimeAccounter::BeforeDestruction()
{
  FreeAndNil(FTimer);
  TObject::BeforeDestruction();
}

uint32_t TJOVTimeAccounter::GetTimestamp()
{
  return TVYRThread::Timestamp();
}

void TJOVTimeAccounter::Start()
{
  Stop();
  FPlaybackTime = 0;
  FReached = false;
  FLastTimestamp = GetTimestamp();
  FState = ptasPlaying;
  FTimer->SetEnabled(true);
}

void TJOVTimeAccounter::Pause()
{
  if (FState != ptasPlaying)
    return;
  FState = ptasPaused;
  FTimer->SetEnabled(false);
  // Adds the time since the last tick, which no later tick would count because resuming takes a
  // new timestamp.
  UpdatePlaybackTime();
}

void TJOVTimeAccounter::Resume()
{
  if (FState != ptasPaused)
    return;
  FState = ptasPlaying;
  FLastTimestamp = GetTimestamp();
  FTimer->SetEnabled(true);
}

void TJOVTimeAccounter::Stop()
{
  if (FState == ptasStopped)
    return;
  FState = ptasStopped;
  FTimer->SetEnabled(false);
  FPlaybackTime = 0;
  FAccountTarget = 0;
}

void TJOVTimeAccounter::SetAccountTarget(double AValue)
{
  // Written so that a value that is no number counts as no target.
  FAccountTarget = !(AValue > 0) || AValue < 1 ? 0 : AValue;
  FTimer->SetInterval(FAccountTarget < 5 ? 100 : 1000);
}

void TJOVTimeAccounter::SetSpeed(double AValue)
{
  // Written so that a value that is no number becomes the lowest speed.
  double value = !(AValue > 0.1) ? 0.1 : AValue;
  if (!(value < 10))
    value = 10;
  if (value == FSpeed)
    return;
  if (FState == ptasPlaying)
    UpdatePlaybackTime();
  FSpeed = value;
}

void TJOVTimeAccounter::UpdatePlaybackTime()
{
  // At speed 2, 250 ms add 0.5 s; across a wrap, from 4294967196 to 150, the difference is also
  // 250.
  const uint32_t now = GetTimestamp();
  // Unsigned difference: a wrap of the tick counter costs nothing.
  FPlaybackTime += FSpeed * static_cast<uint32_t>(now - FLastTimestamp) / 1000.0;
  FLastTimestamp = now;
  CheckAccountReached();
}

void TJOVTimeAccounter::CheckAccountReached()
{
  if (!FReached && FPlaybackTime >= FAccountTarget)
  {
    // Set before the event, so a handler that updates the time again does not raise it twice.
    FReached = true;
    DoAccountReached();
  }
}

void TJOVTimeAccounter::DoAccountReached()
{
  if (OnAccountReached)
    OnAccountReached(this);
}

void TJOVTimeAccounter::TimerHandler(TObject*)
{
  UpdatePlaybackTime();
}
