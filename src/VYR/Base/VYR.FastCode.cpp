/*
 * Supplies the default for the replaceable memory move, and a zero fill.
 */
#include "VYR.FastCode.h"

namespace
{
void PlatformMove(const void* ASource, void* ADest, NativeInt ACount)
{
  Move(ASource, ADest, ACount);
}
} // namespace

TVYRMoveMethod FastMove = &PlatformMove;

void FastZeroMem(void* P, uint32_t ASize)
{
  if (ASize)
    std::memset(P, 0, ASize);
}
