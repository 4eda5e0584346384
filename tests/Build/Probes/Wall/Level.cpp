// Headers of the foundation's lowest layer and of the class library's runtime half, seen from that
// layer: the wall lets them through.
#include "VYR.Classes.h"
#include "VYR.Utils.Strings.Routines.h"
#include "System.Classes.h"
