// The drag cursors of the library ("CR_DRAGLINK", "CR_DRAGREMOVE"): an arrow with a badge,
// 32 x 32 with alpha, as the bytes of a .cur file.
#pragma once

#include <cstdint>
#include <vector>

namespace skingen
{
// ARemove: the badge of a removal (a cross); otherwise of a link (two joined rings).
std::vector<uint8_t> DragCursor(bool ARemove);
} // namespace skingen
