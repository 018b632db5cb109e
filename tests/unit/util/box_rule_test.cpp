/*
 * Checks the exact bytes of a drawn box edge by capturing standard output.
 */
#include "util/box_rule.h"

#include "platform/console.h"

#include <gtest/gtest.h>

namespace {

std::string drawn(std::int16_t count, BoxEdge edge) {
    testing::internal::CaptureStdout();
    drawBoxRule(count, edge);
    // Flush before the capture ends, or text still buffered would be missing from the result.
    platform::consoleFlush();
    return testing::internal::GetCapturedStdout();
}

TEST(DrawBoxRule, CornersAroundTheHorizontalPieces) {
    EXPECT_EQ(drawn(3, BoxEdge::Top), "\xC9\xCD\xCD\xCD\xBB");
    EXPECT_EQ(drawn(0, BoxEdge::Bottom), "\xC8\xBC");
    EXPECT_EQ(drawn(-5, BoxEdge::Bottom), "\xC8\xBC");
    EXPECT_EQ(drawn(1, BoxEdge::Bottom), "\xC8\xCD\xBC");
    // 80 pieces plus two corners.
    EXPECT_EQ(drawn(80, BoxEdge::Top).size(), 82U);
}

} // namespace
