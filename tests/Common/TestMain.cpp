// Entry point of every test executable: starts the library on this thread (its main thread),
// runs the tests and shuts the library down again.
#include <gtest/gtest.h>
#include <cstdio>

extern "C" void Initialize();
extern "C" void Finalize();

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  Initialize();
  int result = RUN_ALL_TESTS();
  Finalize();
  std::fflush(stdout);
  return result;
}
