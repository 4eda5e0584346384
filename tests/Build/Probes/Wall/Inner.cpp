// A header of the collections seen from the foundation's lowest layer: the inner wall must stop it.
#include "VYR.Classes.Collections.h"
