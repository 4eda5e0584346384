/*
 * Keeps one list that pairs each component class with its palette page, guarded by a slim
 * reader/writer lock: registration and shutdown take it exclusively, while queries share it and
 * leave with a copy.
 */
#include "System.Classes.Palette.h"

#include <algorithm>

namespace
{
// Made on first registration and freed at shutdown; registration may come from any thread.
SRWLOCK PaletteLock = SRWLOCK_INIT;
std::vector<TComponentPaletteEntry>* Palette = nullptr;
} // namespace

void RegisterComponents(const String& APage, std::initializer_list<TComponentClass> AClasses)
{
  if (APage.empty())
    throw EInvalidArgument(L"A palette page needs a name");
  // The whole argument list is checked before the lock and the first change, so a bad class at its
  // end leaves the earlier ones unregistered too.
  for (TComponentClass c : AClasses)
    if (!c || !c->InheritsFrom(TComponent::StaticClass()))
      throw EInvalidArgument(L"Only component classes can be put on the palette (%s)", {c ? String(c->Name) : String(L"nil")});

  AcquireSRWLockExclusive(&PaletteLock);
  TLeaveGuard unlock([] { ReleaseSRWLockExclusive(&PaletteLock); });
  if (!Palette)
    Palette = new std::vector<TComponentPaletteEntry>();
  for (TComponentClass c : AClasses)
  {
    RegisterClass(c);
    auto it = std::find_if(Palette->begin(), Palette->end(), [c](const TComponentPaletteEntry& E) { return E.ComponentClass == c; });
    if (it != Palette->end())
      it->Page = APage;
    else
      Palette->push_back({APage, c});
  }
}

std::vector<TComponentPaletteEntry> RegisteredComponents()
{
  AcquireSRWLockShared(&PaletteLock);
  TLeaveGuard unlock([] { ReleaseSRWLockShared(&PaletteLock); });
  return Palette ? *Palette : std::vector<TComponentPaletteEntry>();
}

void System_Classes_Palette_Finalization()
{
  AcquireSRWLockExclusive(&PaletteLock);
  delete Palette;
  // Back to null, so a later query returns an empty list and a later registration starts a new
  // one.
  Palette = nullptr;
  ReleaseSRWLockExclusive(&PaletteLock);
}
