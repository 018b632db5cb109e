// A command interpreter for the end-to-end tests under Wine: it records its
// command line and its environment block, in order, then hands the same tail
// ("/c ...") to the real cmd.exe.
//
// INTERP.LOG in the current directory: "1", the command line and each
// environment entry, each ended by a zero byte.
#include <cstdio>
#include <cstring>
#include <string>
#include <windows.h>

int main() {
    const char* commandLine = GetCommandLineA();
    std::FILE* log = std::fopen("INTERP.LOG", "wb");
    if (log == nullptr) {
        return 127;
    }
    std::fwrite("1", 1, 2, log);
    std::fwrite(commandLine, 1, std::strlen(commandLine) + 1, log);
    char* block = GetEnvironmentStringsA();
    for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
        std::fwrite(entry, 1, std::strlen(entry) + 1, log);
    }
    FreeEnvironmentStringsA(block);
    if (std::fclose(log) != 0) {
        return 127;
    }

    // The tail after the program's own (quoted) name.
    const char* tail = commandLine;
    if (*tail == '"') {
        tail = std::strchr(tail + 1, '"');
        tail = tail == nullptr ? "" : tail + 1;
    } else {
        while (*tail != '\0' && *tail != ' ') {
            ++tail;
        }
    }
    char system[MAX_PATH];
    const UINT length = GetSystemDirectoryA(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return 127;
    }
    const std::string cmd = std::string(system) + "\\cmd.exe";
    std::string line = "cmd.exe" + std::string(tail);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(cmd.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return 127;
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD status = 127;
    GetExitCodeProcess(info.hProcess, &status);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<int>(status);
}
