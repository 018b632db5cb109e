/*
 * Files hand their descriptor on by moving, -1 marking the one left without it, so that a single
 * object closes it.
 */
#include "platform/file.h"

namespace platform {

File::~File() {
    (void)close();
}

File::File(File&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    // Assigned to itself, the file would close the descriptor it is to keep.
    if (this != &other) {
        (void)close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::optional<std::string> readWholeFile(const char* path) {
    OpenFailure failure = OpenFailure::None;
    File file = File::open(path, FileAccess::ReadShared, &failure);
    if (!file.isOpen()) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[4096];
    long n = 0;
    while ((n = file.read(buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    // A read error (-1) discards the bytes gathered so far; an empty file gives an empty string.
    return n == 0 ? std::optional<std::string>(bytes) : std::nullopt;
}

} // namespace platform
