// The mode option of a door line ("/F", "/R", "/E:codes") and the mode it
// enters.
#pragma once

#include "launcher/door_session.h"

#include <optional>

enum class Mode { None, Parameters, RemoteInf, Environment };

struct ModeOption {
    Mode mode = Mode::None;
    int index = 0; // the argument that chose the mode
};

// The mode an uppercased argument chooses: "/F", "/R", or anything that
// starts "/E".
[[nodiscard]] Mode modeOf(const char* argument);

// Uppercases the arguments in place up to the first mode option ("/F", "/R",
// or anything starting "/E") and returns it. argv[1] counts only when no file
// of that name exists: an existing door is never taken for an option.
ModeOption findModeOption(int argc, char** argv);

// Runs the mode that argument (uppercased) chooses for launch; its exit
// status, or nothing when argument is no mode option.
[[nodiscard]] std::optional<int> runMode(LaunchContext& launch, char* argument);
