// The component palette of the class library: the pages on which a package's Register routine
// puts its component classes for a form designer. Each class registered here is also registered
// by name, so that streaming finds it.
#pragma once
#include "Layer.Platform.h"

#include "System.h"
#include "System.Classes.h"

#include <initializer_list>
#include <vector>

// One class on the palette.
struct TComponentPaletteEntry
{
  String Page;
  TComponentClass ComponentClass = nullptr;
};

// Puts the classes on the page, in the given order, and registers each by name. A class stands
// on one page only: registering it again moves it to the new page and keeps its place. Raises
// EInvalidArgument, registering nothing, for an empty page name or for a class that is nil or no
// component.
VYR_API void RegisterComponents(const String& APage, std::initializer_list<TComponentClass> AClasses);
// The palette's classes in order of registration.
VYR_API std::vector<TComponentPaletteEntry> RegisteredComponents();

// Shutdown of the module, run by the library's initialisation table (not exported).
void System_Classes_Palette_Finalization();
