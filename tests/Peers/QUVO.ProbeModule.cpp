// A library that nothing in a test program links: tests load and free it where they need a
// module whose presence in the process they alone decide (QUVO.ProbeModule.dll, built beside the
// test executables).
#include <windows.h>

extern "C" __declspec(dllexport) int QuvoProbeModule()
{
  return 1;
}
