/*
 * Stands in for the relay on Windows, where no caller's line is opened and no door process is
 * started. The calls that would open or start something return a refusal text, which callers must
 * treat as failure since "" means success. The rest give fixed answers, so that code driving a
 * DoorTerminal comes to a stop instead of waiting for a door.
 */
#include "platform/line.h"

namespace platform {

// A Windows relay would stand on ConPTY; the launcher refuses the line
// options there before it gets here.
struct DoorTerminal::State {};

bool relaySupported() {
    return false;
}

// make_unique needs the complete type, so this stays below the definition of State, empty as that
// is.
DoorTerminal::DoorTerminal() : state_(std::make_unique<State>()) {}
DoorTerminal::~DoorTerminal() = default;

std::string DoorTerminal::openLine() {
    return "the caller's line is relayed on Linux only";
}

// False leaves both sizes unwritten, so a caller must not read them.
bool DoorTerminal::callerSize(unsigned short*, unsigned short*) const {
    return false;
}

CallerInput DoorTerminal::callerInput() const {
    return CallerInput::Pipe;
}

// The descriptor number is not set; only the returned text tells the caller so.
std::string DoorTerminal::openDoorSocket(int*) {
    return "the caller's line is relayed on Linux only";
}

std::string DoorTerminal::connectRemote(const RemoteStart&) {
    return "remote doors are a Linux feature for now";
}

std::string DoorTerminal::start(const DoorStart&) {
    return "the caller's line is relayed on Linux only";
}

void DoorTerminal::resizeDoor(unsigned short, unsigned short) {}

void DoorTerminal::holdWhileDoorRuns(std::vector<std::intptr_t>) {}

std::string confinementProblem() {
    return "";
}

std::string DoorTerminal::listen(int*, Confinement) {
    return "DOS doors run through COMSPEC on Windows";
}

std::string DoorTerminal::startEmulator(const std::vector<std::string>&,
                                        const std::vector<std::string>&, const std::string&,
                                        const std::vector<std::string>&,
                                        const std::vector<std::string>&, Confinement) {
    return "DOS doors run through COMSPEC on Windows";
}

std::string DoorTerminal::acceptLine(int, std::string_view) {
    return "DOS doors run through COMSPEC on Windows";
}

// Returns at once, ignoring the timeout: doorEnded is set on the first call, so a loop that runs
// until the door ends does not spin.
LineEvent DoorTerminal::wait(int, const LineInterest&) {
    LineEvent event;
    event.doorEnded = true;
    return event;
}

long DoorTerminal::readCaller(char*, std::size_t) {
    return 0;
}

long DoorTerminal::readDoor(char*, std::size_t) {
    return 0;
}

// -1 reports failure rather than 0 bytes taken, which could invite another try.
long DoorTerminal::writeCaller(std::string_view) {
    return -1;
}

long DoorTerminal::writeDoor(std::string_view) {
    return -1;
}

void DoorTerminal::releaseDoorSide() {}

std::optional<int> DoorTerminal::endStep(int, EndCause) {
    return std::nullopt;
}

void DoorTerminal::hangUp() {}

ChildOutcome DoorTerminal::outcome() {
    return {ChildOutcome::Kind::NotStarted, "the caller's line is relayed on Linux only"};
}

bool mayBindReservedPort() {
    return true; // no port is reserved
}

} // namespace platform
