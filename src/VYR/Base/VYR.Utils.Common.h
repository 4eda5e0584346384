// Common helpers of the library: memory routines.
#pragma once

#include "System.h"

// windows.h makes ZeroMemory a macro for memset; the library's ZeroMemory is a real routine
// with the same meaning, so the macro goes and every later use of the name calls the routine.
#ifdef ZeroMemory
#undef ZeroMemory
#endif

// Clears the variable first, then frees the block it pointed to (nil is ignored).
template <class T>
inline void FreeMemAndNil(T*& P)
{
  T* p = P;
  P = nullptr;
  if (p)
    FreeMem(const_cast<void*>(static_cast<const void*>(p)));
}

// Fills ACount bytes at AAddress with zeros.
void ZeroMemory(void* AAddress, size_t ACount);
