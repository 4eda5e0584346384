// A header of the foundation seen from its own include path: the wall lets it through.
#include "VYR.Classes.h"
