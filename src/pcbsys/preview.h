// pcbsys preview: what quendal would hand a door for a record, worked out by
// the launcher's own functions, without running anything or writing a file.
#pragma once

#include "hostrec/pcboard_record.h"
#include "launcher/launch_options.h"
#include "launcher/modes.h"
#include "pcbsys/command_support.h"

#include <optional>
#include <string>
#include <string_view>

// The nine caller values (byte fields with their raw byte), then what the
// mode delivers: REMOTE.INF's bytes, the door's parameters as /bin/sh splits
// them, or the environment entries in the order they are added. option is
// the mode option as typed ("/F", "/r", "/E:nm:cs"), mode what it chose.
// With a door, then what the launcher would make of it: the file its lookup
// finds (as typed, or without regard to case), the command line and its
// length against the 123-character limit, what the interpreter is given,
// and plainly when the launcher would refuse to run it.
// With dos, the door as --dos runs it: the DOS checks, and the line of the
// emulator's batch file that starts it.
// With relay, the caller's line as the launcher would stand on it.
struct PreviewDoor {
    std::optional<std::string> path;
    bool dos = false;
    std::optional<RelaySettings> relay;
};
std::string previewText(const PcboardRecord& record, Mode mode, std::string_view option,
                        const PreviewDoor& door = {});
// The same as one JSON object.
std::string previewJson(const PcboardRecord& record, Mode mode, std::string_view option,
                        const PreviewDoor& door = {});

// pcbsys preview MODE: previewText or previewJson of the record for the
// options' door and line; the exit status.
[[nodiscard]] int previewCommand(const Options& options);
