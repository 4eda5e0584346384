// Device-independent drawing: the abstract 2D render with its resources, images, image
// attributes and paths, and the blend modes, blur and masked surfaces that work on premultiplied
// 32-bit pixels in software.
#pragma once

#include "System.h"
#include "System.SysUtils.h"
#include "System.Types.h"
#include "System.UITypes.h"
#include "Vcl.Graphics.h"
#include "VYR.Graphics.h"

// =============================================================================================
// Render

// =============================================================================================
// Blend modes, blur and masked surfaces

