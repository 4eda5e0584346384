// The rectangle step the tree list's views and the controls drawn on them share.
#pragma once
#include "Layer.UI.TreeList.h"
#include "System.Types.h"
#include "VYR.Geometry.h"

namespace vyTreeListRects
{
// A copy of R with each side moved inwards by its margin.
inline TRect Deflated(TRect R, const TRect& AMargins)
{
  TVYRRectHelper(R).Content(AMargins);
  return R;
}
} // namespace vyTreeListRects
