// Module System.SysUtils, its procedure type: kept apart from the module's main header, which
// nearly every source includes, so that only its users see it.
#pragma once
#include "Layer.Platform.h"

#include <functional>

// A procedure without arguments (a callback the caller may keep and call later).
using TProc = std::function<void()>;
