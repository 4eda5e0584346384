#include "TestUtils.h"
#include "VYR.UI.DropSource.h"

#include <thread>
#include <vector>

// Drags on several threads overlap: the process counts as dragging until the last one ends.
TEST(DropSourceCounter, CountsOverlappingDragsOnAnyThread)
{
  EXPECT_FALSE(DropSourceIsActive());
  vyDropSourceEnter();
  EXPECT_TRUE(DropSourceIsActive());

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 10000; ++i)
      {
        vyDropSourceEnter();
        vyDropSourceLeave();
      }
    });
  for (std::thread& t : threads)
    t.join();
  EXPECT_TRUE(DropSourceIsActive()) << "no increment was lost";
  vyDropSourceLeave();
  EXPECT_FALSE(DropSourceIsActive());
}
