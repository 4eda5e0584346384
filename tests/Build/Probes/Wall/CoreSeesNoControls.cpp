// The class library's user-interface half seen from the foundation's lowest layer, which stands on
// the runtime half alone: the wall must stop it.
#include "Vcl.Graphics.h"
