// Small rectangle steps the tree list's views and the controls drawn on them share.
#pragma once
#include "Layer.UI.TreeList.h"
#include "System.Types.h"

namespace vyTreeListRects
{
inline TRect Deflated(const TRect& R, const TRect& AMargins)
{
  return TRect(R.Left + AMargins.Left, R.Top + AMargins.Top, R.Right - AMargins.Right, R.Bottom - AMargins.Bottom);
}

inline TRect Moved(const TRect& R, const TPoint& P)
{
  return TRect(R.Left + P.X, R.Top + P.Y, R.Right + P.X, R.Bottom + P.Y);
}

// Right and bottom edges excluded.
inline bool PointInRect(const TPoint& P, const TRect& R)
{
  return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}

inline bool IsEmptyRect(const TRect& R)
{
  return R.Right <= R.Left || R.Bottom <= R.Top;
}
} // namespace vyTreeListRects
