#include "util/box_rule.h"

#include "platform/console.h"

#include <string>

namespace {

// Bottom-left, top-left, bottom-right, top-right; a corner and its partner
// two places on.
constexpr char kBoxCorners[4] = {'\xC8', '\xC9', '\xBC', '\xBB'};
constexpr char kHorizontal = '\xCD';

} // namespace

void drawBoxRule(std::int16_t count, BoxEdge edge) {
    const int style = edge == BoxEdge::Top ? 1 : 0;
    std::string rule(1, kBoxCorners[style]);
    if (count > 0) {
        rule.append(static_cast<std::size_t>(count), kHorizontal);
    }
    rule += kBoxCorners[style + 2];
    platform::consoleWrite(rule);
}
