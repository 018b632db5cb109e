// The POSIX file service's parts shared by its units: opening, replacing and
// case-blind names. Private to the platform layer.
#pragma once

#include "platform/file.h"

#include <unistd.h>

namespace platform {

// An open descriptor, closed at the end of the object.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) {
            (void)::close(fd);
        }
    }
    int release() {
        const int value = fd;
        fd = -1;
        return value;
    }
};

// The failure an errno value stands for.
OpenFailure classify(int error);

// Opens path as access asks (see FileAccess), waiting a while for another
// holder to let go. Returns the descriptor, or -1 with *error set.
int openChecked(const char* path, FileAccess access, int* error);

} // namespace platform
