#include "VYR.Geometry.Utils.h"
