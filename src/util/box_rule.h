// The top or bottom edge of a double-line box, in code page 437.
#pragma once

#include <cstdint>

enum class BoxEdge { Bottom = 0, Top = 1 };

// Writes a corner, count horizontal pieces (none when count is 0 or less) and
// the other corner to standard output as raw bytes, with no line end.
void drawBoxRule(std::int16_t count, BoxEdge edge);
