// Shared helpers for the unit tests.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// A fresh directory that is the current directory for the object's life.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// An argument vector as main gets it, which the option scans may change in
// place: argc(), and pointers.data() as argv.
struct Args {
    explicit Args(std::vector<std::string> words) : storage(std::move(words)) {
        for (std::string& w : storage) {
            pointers.push_back(w.data());
        }
    }
    int argc() const { return static_cast<int>(pointers.size()); }
    std::vector<std::string> storage;
    std::vector<char*> pointers;
};
