// A header of the user interface seen from the operating-system services: the wall must stop it.
#include "VYR.UI.Resources.h"
