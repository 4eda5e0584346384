#include "VYR.Utils.Common.h"

void ZeroMemory(void* AAddress, size_t ACount)
{
  if (ACount)
    std::memset(AAddress, 0, ACount);
}
