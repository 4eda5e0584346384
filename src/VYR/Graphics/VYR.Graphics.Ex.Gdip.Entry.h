// The GDI+ flat API resolved by name on first use: the library links no GDI+ entry point, so
// loading it costs nothing for a host that never draws. Internal to the library (not exported).
#pragma once
#include "Layer.Graphics.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <type_traits>

#include <atomic>

namespace VYR_Gdiplus
{
// The entry point of gdiplus.dll (loaded by the first call and kept for the life of the
// process); nil without the DLL or the name.
void* GdiplusProc(const char* AName);

// An entry point of the flat API, resolved by name on its first call. Without gdiplus.dll a
// call answers Win32Error (or does nothing).
template <class F>
struct TGpEntry;
template <class R, class... A>
struct TGpEntry<R (*)(A...)>
{
  const char* Name;
  std::atomic<void*> Proc{nullptr};

  R operator()(A... AArgs)
  {
    void* proc = Proc.load(std::memory_order_acquire);
    if (!proc)
    {
      proc = GdiplusProc(Name);
      if (!proc)
      {
        if constexpr (std::is_same_v<R, Gdiplus::GpStatus>)
          return Gdiplus::Win32Error;
        else
          return R();
      }
      Proc.store(proc, std::memory_order_release);
    }
    return reinterpret_cast<R (*)(A...)>(proc)(AArgs...);
  }
};

#define VYR_GDIPLUS_ENTRY(NS, N) TGpEntry<decltype(&NS::N)> N{#N}
} // namespace VYR_Gdiplus
