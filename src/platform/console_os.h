// Operating-system primitives behind the console stream, which replaceFile
// uses too; private to the platform layer, with one implementation per
// platform.
#pragma once

#include <cstddef>

namespace platform {

bool isCharacterDevice(int fd);
// Writes all of data to fd. Returns 0, or -1 on the first error or on a
// write that moves nothing.
int writeAll(int fd, const char* data, std::size_t size);

} // namespace platform
