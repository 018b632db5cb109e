#include "platform/process.h"

#include "platform/shell_quote.h"

#include <memory>
#include <windows.h>

namespace platform {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { (void)CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The same wording as the POSIX build for the causes a sysop meets.
std::string describe(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "No such file or directory";
    case ERROR_ACCESS_DENIED:
        return "Permission denied";
    case ERROR_BAD_EXE_FORMAT:
        return "Exec format error";
    default:
        return "Windows error " + std::to_string(error);
    }
}

} // namespace

// No fallback: without COMSPEC there is no interpreter to trust.
const char* defaultInterpreter() {
    return nullptr;
}

SpawnResult runThroughInterpreter(const char* interpreter, std::string_view program,
                                  std::string_view arguments) {
    SpawnResult result;
    std::string commandLine = "\"" + std::string(interpreter) + "\" /c ";
    commandLine += cmdCommandLine(program, arguments);

    // The C runtime's _spawn* functions fail under Wine once "*=*" is in the
    // environment; CreateProcessA with the inherited environment does not.
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessA(interpreter, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &info) == 0) {
        result.reason = describe(GetLastError());
        return result;
    }
    const Handle process(info.hProcess);
    const Handle thread(info.hThread);
    result.started = true;
    (void)WaitForSingleObject(process.get(), INFINITE);
    return result;
}

} // namespace platform
