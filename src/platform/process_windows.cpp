#include "platform/process.h"

#include "platform/shell_quote.h"

#include <cstdio>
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

// Ctrl+C and Ctrl+Break are the door's while it runs. A handler of the
// launcher's own, not SetConsoleCtrlHandler(NULL, TRUE), which the door would
// inherit as an ignored Ctrl+C.
BOOL WINAPI ignoreInterrupt(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

struct IgnoredInterrupts {
    IgnoredInterrupts() { installed = SetConsoleCtrlHandler(ignoreInterrupt, TRUE) != 0; }
    ~IgnoredInterrupts() {
        if (installed) {
            (void)SetConsoleCtrlHandler(ignoreInterrupt, FALSE);
        }
    }
    IgnoredInterrupts(const IgnoredInterrupts&) = delete;
    IgnoredInterrupts& operator=(const IgnoredInterrupts&) = delete;
    bool installed = false;
};

// The interpreter's exit code as the door's outcome.
ChildOutcome outcomeOf(HANDLE process) {
    DWORD code = 0;
    if (GetExitCodeProcess(process, &code) == 0) {
        return {ChildOutcome::Kind::Killed, "an unknown cause (" + describe(GetLastError()) + ")"};
    }
    // cmd.exe's status for a command it could not find or run.
    if (code == 9009) {
        return {ChildOutcome::Kind::NotRun, "the interpreter did not find it (status 9009)"};
    }
    // NTSTATUS error values: the process was ended by an exception.
    if (code >= 0xC0000000U) {
        char text[32];
        (void)std::snprintf(text, sizeof text, "exception 0x%08lX",
                            static_cast<unsigned long>(code));
        return {ChildOutcome::Kind::Killed, text};
    }
    ChildOutcome ended{ChildOutcome::Kind::Ended, ""};
    ended.exitStatus = static_cast<int>(code);
    return ended;
}

} // namespace

// No fallback: without COMSPEC there is no interpreter to trust.
const char* defaultInterpreter() {
    return nullptr;
}

bool doorsUseStandardIo() {
    return false;
}

bool runsDosPrograms() {
    return true;
}

// The DOS emulator is a Linux node's; Windows never looks for one.
std::string findProgram(const char*) {
    return "";
}

std::string programDirectory() {
    return "";
}

std::string interpreterCommand(const char* interpreter, std::string_view program,
                               const Words& words) {
    return "\"" + std::string(interpreter) + "\" " + interpreterSwitches(interpreter) + " " +
           cmdCommandLine(program, words);
}

DoorErrorOutput::~DoorErrorOutput() {
    if (handle_ != -1) {
        (void)CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

std::string DoorErrorOutput::open(To to) {
    if (to == To::Screen) {
        return "";
    }
    // Inherited by the door, which writes to it; the capture deleted when
    // the launcher closes it, however it ends.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE file = INVALID_HANDLE_VALUE;
    if (to == To::Discard) {
        file = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
    } else {
        char directory[MAX_PATH];
        char name[MAX_PATH];
        const DWORD length = GetTempPathA(MAX_PATH, directory);
        if (length > 0 && length < MAX_PATH && GetTempFileNameA(directory, "qnd", 0, name) != 0) {
            file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                               nullptr);
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return "cannot open the door's error output: " + describe(GetLastError());
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return "";
}

std::string DoorErrorOutput::captured(std::size_t limit) const {
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    LARGE_INTEGER size{};
    if (handle_ == -1 || GetFileSizeEx(file, &size) == 0 || size.QuadPart <= 0) {
        return "";
    }
    const auto total = static_cast<std::size_t>(size.QuadPart);
    const std::size_t from = total > limit ? total - limit : 0;
    std::string text(total - from, '\0');
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(from);
    DWORD n = 0;
    if (ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &n, &at) == 0) {
        return "";
    }
    text.resize(n);
    return text;
}

// The door's job ends with the launcher: nothing needs holding for it.
ChildOutcome runThroughInterpreter(const char* interpreter, std::string_view program,
                                   const Words& words, const DoorErrorOutput& errors,
                                   const std::vector<std::intptr_t>& /*held*/) {
    std::string commandLine = interpreterCommand(interpreter, program, words);

    // A job that ends the door and all it started when the launcher is
    // killed: the kernel closes the launcher's handle to it then.
    const Handle job(CreateJobObjectA(nullptr, nullptr));
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        (void)SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                      sizeof limits);
    }

    // The C runtime's _spawn* functions fail under Wine once "*=*" is in the
    // environment; CreateProcessA with the inherited environment does not.
    // Suspended, so that the door can start nothing before it is in the job.
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (errors.handle() != -1) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = reinterpret_cast<HANDLE>(errors.handle());
    }
    PROCESS_INFORMATION info{};
    if (CreateProcessA(interpreter, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                       nullptr, nullptr, &startup, &info) == 0) {
        return {ChildOutcome::Kind::NotStarted, describe(GetLastError())};
    }
    const Handle process(info.hProcess);
    const Handle thread(info.hThread);
    // Without a job (the launcher's own job may forbid one) the door still runs.
    const bool inJob = job && AssignProcessToJobObject(job.get(), process.get()) != 0;
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        (void)TerminateProcess(process.get(), 1);
        return {ChildOutcome::Kind::NotStarted, describe(GetLastError())};
    }

    {
        const IgnoredInterrupts ignored;
        (void)WaitForSingleObject(process.get(), INFINITE);
    }
    // What the door left running in its job ends with it, as on POSIX.
    int leftBehind = 0;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (inJob &&
        QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &accounting,
                                  sizeof accounting, nullptr) != 0 &&
        accounting.ActiveProcesses > 0) {
        leftBehind = static_cast<int>(accounting.ActiveProcesses);
        (void)TerminateJobObject(job.get(), 1);
    }
    ChildOutcome outcome = outcomeOf(process.get());
    outcome.leftBehind = leftBehind;
    return outcome;
}

} // namespace platform
