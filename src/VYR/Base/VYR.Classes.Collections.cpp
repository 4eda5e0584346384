#include "VYR.Classes.Collections.h"

void VYRListArgumentError()
{
  throw EArgumentOutOfRangeException(L"Argument out of range");
}

void VYRListRangeError(int32_t AIndex, int32_t ACount, int32_t AListCount)
{
  throw EArgumentOutOfRangeException(L"Argument out of range [%d-%d] in %d", {AIndex, ACount, AListCount});
}
