// Arbitrary bytes as a catalogue and as a log: never a crash, and what the
// reader accepts is a catalogue a run can use (every door with a name that
// can name a lock file and a door to start).
#include "catalogue/catalogue.h"
#include "catalogue/state_commands.h"
#include "fuzz_support.h"
#include "launcher/run_log.h"
#include "util/ini.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    IniFile file;
    const IniProblem problem = readIni(input, &file);
    std::size_t lines = 1;
    for (char c : input) {
        lines += c == '\n' ? 1 : 0;
    }
    FUZZ_CHECK(problem.line >= 0 && static_cast<std::size_t>(problem.line) <= lines);
    FUZZ_CHECK((problem.line == 0) == problem.what.empty());
    Catalogue catalogue;
    if (readCatalogue(input, "doors.ini", &catalogue).empty()) {
        FUZZ_CHECK(problem.line == 0);
        FUZZ_CHECK(catalogue.doors.size() == file.sections.size());
        for (const DoorEntry& door : catalogue.doors) {
            // A broken entry says where; a sound one is whole.
            if (!door.problem.empty()) {
                FUZZ_CHECK(door.problem.rfind("doors.ini:", 0) == 0);
                continue;
            }
            FUZZ_CHECK(!door.command.empty() && !door.command[0].empty());
            FUZZ_CHECK(door.name.find('/') == std::string::npos && door.name[0] != '.');
            FUZZ_CHECK(!door.dos || door.maxNodes >= 1);
            FUZZ_CHECK(findDoor(catalogue, door.name) == &door);
        }
    }
    // The same bytes as a log: each line's fields, and the figures of them.
    for (const auto& [key, value] : logfmtFields(input)) {
        FUZZ_CHECK(!key.empty() && key.find(' ') == std::string::npos);
    }
    (void)logStats(input, "", "", true);
    return 0;
}
