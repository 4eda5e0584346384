// Formatted text: the blocks a marked-up text is cut into, the importer that reads the bracket
// markup and detects links, the layout that wraps the blocks into rows and answers hit tests,
// and the painters that draw a calculated layout with alpha colours, links and shadows.
#pragma once

#include "System.h"
#include "System.Types.h"
#include "System.UITypes.h"
#include "Vcl.Graphics.h"
#include "VYR.Graphics.h"

// ---------------------------------------------------------------------------------------------
// Model and markup import



// ---------------------------------------------------------------------------------------------
// Calculation and hit test



// ---------------------------------------------------------------------------------------------
// Painting, fonts with alpha and shadows, and the drawing entry points



// ---------------------------------------------------------------------------------------------
// Start-up and shutdown steps
