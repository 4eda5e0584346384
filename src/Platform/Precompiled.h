// The one header every target precompiles: the Windows API, which nearly every source reaches and
// which never changes. Everything else is read once per unity batch; a precompiled header that held
// the standard library or our own headers as well grew past 100 MB, and loading it cost each batch
// more than reading those headers.
#pragma once
#include <windows.h>
