// A header of the user interface seen from the foundation's include path: the wall must stop it.
#include "VYR.UI.Resources.h"
