// Preloaded into Debian's dosbox 0.74-3 by quendal --dos, and only there.
// That emulator draws a 640x400 splash screen at start-up and then spins
// for some 600 ms fading it, whenever it can make the splash's surface; a
// door's caller never sees that screen, but waits for it. Here the first
// request for a surface of exactly the splash's shape fails, which the
// emulator takes as "no splash" and goes on at once; every other request,
// a later one of the same shape too (the error screen's), is the library's
// own. Without this file the emulator only starts more slowly.
#include <cstdint>
#include <dlfcn.h>

namespace {

using CreateSurface = void* (*)(std::uint32_t, int, int, int, std::uint32_t, std::uint32_t,
                                std::uint32_t, std::uint32_t);

// The emulator's main thread makes its surfaces: no lock, and no guard of
// the C++ runtime's, so that the file needs the C library alone.
bool gSplashRefused = false;
CreateSurface gLibrary = nullptr;

bool isSplash(std::uint32_t flags, int width, int height, int depth, std::uint32_t red,
              std::uint32_t green, std::uint32_t blue, std::uint32_t alpha) {
    // A software surface, 32 bits, red in the low byte, no alpha.
    return flags == 0 && width == 640 && height == 400 && depth == 32 && red == 0xff &&
           green == 0xff00 && blue == 0xff0000 && alpha == 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void*
SDL_CreateRGBSurface(std::uint32_t flags, int width, int height, int depth, std::uint32_t red,
                     std::uint32_t green, std::uint32_t blue, std::uint32_t alpha) {
    if (!gSplashRefused && isSplash(flags, width, height, depth, red, green, blue, alpha)) {
        gSplashRefused = true;
        return nullptr;
    }
    if (gLibrary == nullptr) {
        gLibrary = reinterpret_cast<CreateSurface>(dlsym(RTLD_NEXT, "SDL_CreateRGBSurface"));
    }
    return gLibrary != nullptr ? gLibrary(flags, width, height, depth, red, green, blue, alpha)
                               : nullptr;
}
