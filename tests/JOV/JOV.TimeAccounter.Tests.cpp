#include "TestUtils.h"
#include "JOV.TimeAccounter.h"
#include "VYR.Timers.h"

#include <limits>

namespace
{
// An accounter on a clock the test moves.
class TTestAccounter : public TJOVTimeAccounter
{
public:
  uint32_t Now = 1000;
  int Reached = 0;
  TTestAccounter()
  {
    OnAccountReached = [this](TObject*) { ++Reached; };
  }
  void Advance(uint32_t AMilliseconds)
  {
    Now += AMilliseconds;
  }
  // What the timer does on every tick.
  void Tick(uint32_t AMilliseconds)
  {
    Advance(AMilliseconds);
    TimerHandler(this);
  }

protected:
  uint32_t GetTimestamp() override { return Now; }
};

struct TAccounter
{
  TTestAccounter* A = New<TTestAccounter>();
  ~TAccounter() { A->Free(); }
  TTestAccounter* operator->() const { return A; }
};
} // namespace

TEST(TimeAccounter, SpeedAndTargetAreClamped)
{
  TAccounter a;
  EXPECT_DOUBLE_EQ(1.0, a->Speed());
  // A speed not greater than 0.1 is 0.1 and one not below 10 is 10: a value that is no number
  // is neither greater nor below.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct TSpeed
  {
    double Value, Stored;
  } speeds[] = {{0, 0.1}, {25, 10}, {1.5, 1.5}, {nan, 0.1}, {10, 10}, {0.1, 0.1},
      {std::numeric_limits<double>::infinity(), 10}};
  for (const TSpeed& s : speeds)
  {
    a->SetSpeed(s.Value);
    EXPECT_DOUBLE_EQ(s.Stored, a->Speed()) << s.Value;
  }

  struct TCase
  {
    double Value, Stored;
    uint32_t Interval;
  } cases[] = {{0.5, 0, 100}, {-3, 0, 100}, {4.9, 4.9, 100}, {5, 5, 1000}, {30, 30, 1000}, {nan, 0, 100}};
  for (const TCase& c : cases)
  {
    a->SetAccountTarget(c.Value);
    EXPECT_DOUBLE_EQ(c.Stored, a->AccountTarget()) << c.Value;
    EXPECT_EQ(c.Interval, a->Timer()->Interval()) << c.Value;
  }
}

TEST(TimeAccounter, TargetIsReachedOnceAtTheSpeedOfPlaying)
{
  TAccounter a;
  a->SetAccountTarget(30);
  a->SetSpeed(2);
  a->Start(); // from the stopped state the target stays
  EXPECT_EQ(ptasPlaying, a->State());
  EXPECT_TRUE(a->Timer()->Enabled());
  EXPECT_DOUBLE_EQ(30, a->AccountTarget());
  for (int i = 0; i < 14; ++i)
    a->Tick(1000);
  EXPECT_DOUBLE_EQ(28, a->PlaybackTime());
  EXPECT_EQ(0, a->Reached);
  a->Tick(1000); // 15 s of wall-clock time
  EXPECT_EQ(1, a->Reached);
  for (int i = 0; i < 5; ++i)
    a->Tick(1000);
  EXPECT_EQ(1, a->Reached);

  // A pause adds nothing, however long.
  a->Pause();
  EXPECT_FALSE(a->Timer()->Enabled());
  const double before = a->PlaybackTime();
  a->Advance(600000);
  a->Resume();
  a->Tick(500);
  EXPECT_DOUBLE_EQ(before + 1.0, a->PlaybackTime());

  // Start while playing: account, flag and target are cleared; a target set afterwards holds.
  a->Start();
  EXPECT_DOUBLE_EQ(0, a->PlaybackTime());
  EXPECT_DOUBLE_EQ(0, a->AccountTarget());
  a->SetAccountTarget(10);
  a->Tick(4000);
  EXPECT_EQ(1, a->Reached);
  a->Tick(1000);
  EXPECT_EQ(2, a->Reached);

  a->Stop();
  EXPECT_EQ(ptasStopped, a->State());
  EXPECT_DOUBLE_EQ(0, a->PlaybackTime());
}

TEST(TimeAccounter, TickWrapAndSpeedChanges)
{
  TAccounter a;
  a->Now = 0xFFFFFF00u;
  a->SetAccountTarget(100);
  a->Start();
  a->Now = 0x100;
  a->UpdatePlaybackTime();
  EXPECT_NEAR(0.512, a->PlaybackTime(), 1e-12);

  // While playing, a new speed first accounts the time so far at the old one.
  a->Advance(1000);
  a->SetSpeed(3);
  EXPECT_NEAR(1.512, a->PlaybackTime(), 1e-12);
  a->Tick(1000);
  EXPECT_NEAR(4.512, a->PlaybackTime(), 1e-12);
  a->SetSpeed(3); // the same speed touches nothing
  EXPECT_NEAR(4.512, a->PlaybackTime(), 1e-12);

  // Outside playing the speed is only stored: idle time is never counted.
  a->Pause();
  a->Advance(50000);
  a->SetSpeed(1);
  EXPECT_NEAR(4.512, a->PlaybackTime(), 1e-12);
  EXPECT_EQ(0, a->Reached);
  a->Resume();
  a->Tick(1000);
  EXPECT_NEAR(5.512, a->PlaybackTime(), 1e-12);

  // A target below a second is reached at the first update.
  a->Stop();
  a->SetAccountTarget(0.5);
  a->Start();
  a->Tick(100);
  EXPECT_EQ(1, a->Reached);
}
