// Kept as a module of its own so that the units that name it keep building; the geometry
// routines live in VYR.Geometry.
#pragma once
#include "Layer.Graphics.h"

#include "VYR.Geometry.h"
