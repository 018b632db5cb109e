// Runs with the splash skip preloaded in front of the stand-in SDL library,
// as the emulator runs with it in front of the real one.
#include <gtest/gtest.h>

#include <cstdint>

extern "C" void* SDL_CreateRGBSurface(std::uint32_t flags, int width, int height, int depth,
                                      std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                                      std::uint32_t alpha);

namespace {

void* splashShaped() {
    return SDL_CreateRGBSurface(0, 640, 400, 32, 0xff, 0xff00, 0xff0000, 0);
}

} // namespace

TEST(SplashSkip, OnlyTheFirstSplashShapedSurfaceIsRefused) {
    // Surfaces of other shapes before it reach the library.
    EXPECT_NE(SDL_CreateRGBSurface(0, 640, 400, 8, 0, 0, 0, 0), nullptr);
    EXPECT_NE(SDL_CreateRGBSurface(0, 640, 400, 32, 0xff0000, 0xff00, 0xff, 0), nullptr);
    EXPECT_NE(SDL_CreateRGBSurface(1, 640, 400, 32, 0xff, 0xff00, 0xff0000, 0), nullptr);
    EXPECT_NE(SDL_CreateRGBSurface(0, 640, 480, 32, 0xff, 0xff00, 0xff0000, 0), nullptr);
    EXPECT_EQ(splashShaped(), nullptr);
    // The error screen's surface, of the same shape, is made.
    EXPECT_NE(splashShaped(), nullptr);
    EXPECT_NE(splashShaped(), nullptr);
}
