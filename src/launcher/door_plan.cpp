/*
 * Settles how a door would be run, or why it is refused, without starting anything. The plan
 * gathers the command line and the interpreter first, then the first refusal that applies is set.
 * The interpreter stays empty when there is none, so the refusal must be looked at before it is
 * used.
 */
#include "launcher/door_plan.h"

#include "launcher/door_session.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/process.h"
#include "util/text.h"

bool isDosProgram(const std::string& door) {
    const std::size_t dot = door.rfind('.');
    // A slash after the last dot means the dot belongs to a directory, as in /doors.com/run, and
    // the name has no extension.
    if (dot == std::string::npos || door.find('/', dot) != std::string::npos) {
        return false;
    }
    std::string extension = door.substr(dot + 1);
    upperAscii(extension);
    if (extension != "EXE" && extension != "COM" && extension != "BAT") {
        return false;
    }
    platform::OpenFailure failure = platform::OpenFailure::None;
    platform::File file =
        platform::File::open(door.c_str(), platform::FileAccess::ReadShared, &failure);
    char head[4] = {};
    const long size = file.isOpen() ? file.read(head, sizeof head) : -1;
    // A file that cannot be read is not called a DOS program; an empty one with such an extension
    // is.
    if (size < 0) {
        return false;
    }
    const std::string_view text(head, static_cast<std::size_t>(size));
    return text.substr(0, 2) != "#!" && text != "\177ELF";
}

DoorPlan planDoor(const std::string& door, std::string_view parameters,
                  const platform::Words& ownWords) {
    DoorPlan plan;
    plan.commandLine = door;
    for (const std::string& word : ownWords) {
        plan.commandLine += " " + word;
    }
    // No blank is added here, so parameters must bring their own leading one.
    plan.commandLine += parameters;
    const char* interpreter = platform::getVariable("COMSPEC");
    if (interpreter == nullptr) {
        interpreter = platform::defaultInterpreter();
    }
    if (interpreter != nullptr) {
        plan.interpreter = interpreter;
    }
    // The order decides which reason is given: a DOS program with too long a line is refused as a
    // DOS program.
    if (!platform::runsDosPrograms() && isDosProgram(door)) {
        plan.refusal = DoorPlan::Refusal::DosProgram;
        plan.why = "a DOS program: run it with --dos";
    } else if (std::string why = commandLineProblem(plan.commandLine.size());
               !why.empty() && ownWords.empty()) {
        plan.refusal = DoorPlan::Refusal::TooLong;
        plan.why = why;
    } else if (interpreter == nullptr) {
        plan.refusal = DoorPlan::Refusal::NoInterpreter;
        plan.why = "COMSPEC is not set";
    }
    return plan;
}
