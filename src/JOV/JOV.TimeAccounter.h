// Accounts playback time in seconds, at the playback speed, while the caller plays, and raises
// one event per run when a target amount is reached.
#pragma once
#include "Layer.Audio.h"

#include "System.h"
#include "System.SysUtils.h"
#include "System.Classes.h"

class TVYRTimer;

enum TJOVTimeAccounterState { ptasStopped, ptasPlaying, ptasPaused };

class VYR_API TJOVTimeAccounter : public TObject
{
  VYR_CLASS(TJOVTimeAccounter, TObject)
public:
  TJOVTimeAccounter();
  void BeforeDestruction() override;

  // Clears the account and the reached flag and starts counting (a running account is stopped
  // first, which clears its target).
  void Start();
  void Pause();
  // The pause is not counted.
  void Resume();
  void Stop();

  // Targets below 1 second are reached at the first update; under 5 seconds the account is
  // brought up to date every 100 ms, otherwise every second.
  void SetAccountTarget(double AValue);
  // Clamped to 0.1 ... 10. While playing the time so far is accounted at the old speed first;
  // outside playing the speed is only stored (idle time is never counted).
  void SetSpeed(double AValue);

  void UpdatePlaybackTime();
  void CheckAccountReached();

  double PlaybackTime() const { return FPlaybackTime; }
  double AccountTarget() const { return FAccountTarget; }
  double Speed() const { return FSpeed; }
  TJOVTimeAccounterState State() const { return FState; }
  TVYRTimer* Timer() const { return FTimer; }

  TNotifyEvent OnAccountReached;

protected:
  virtual void DoAccountReached();
  // The tick count in milliseconds (wraps at 2^32); tests put their own clock here.
  virtual uint32_t GetTimestamp();
  void TimerHandler(TObject* ASender);

private:
  double FPlaybackTime = 0;
  bool FReached = false;
  double FAccountTarget = 0;
  double FSpeed = 1.0;
  uint32_t FLastTimestamp = 0;
  TJOVTimeAccounterState FState = ptasStopped;
  TVYRTimer* FTimer = nullptr;
};
