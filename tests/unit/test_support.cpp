/*
 * Gives a test a scratch directory and byte-exact file access. The working directory belongs to
 * the whole process, so nested objects must end in reverse order of creation.
 */
#include "test_support.h"

#include <fstream>
#include <random>
#include <sstream>

TempDir::TempDir() : previous_(std::filesystem::current_path()) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name is already taken, so another is drawn.
    do {
        path_ = base / ("quendal-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
    std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Leave first, as some platforms refuse to remove the current directory.
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
