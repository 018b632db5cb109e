// Stands in for the SDL library the emulator links: each surface it makes
// is a distinct non-null address, so that the test sees which calls reached
// it.
#include <cstdint>

namespace {
char gSurfaces[8];
int gMade = 0;
} // namespace

extern "C" __attribute__((visibility("default"))) void*
SDL_CreateRGBSurface(std::uint32_t, int, int, int, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t) {
    return &gSurfaces[gMade++ % 8];
}
