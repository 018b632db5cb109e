/*
 * Checks the door catalogue and what is built around it: parsing of the ini text, placeholders and
 * command splitting, the run log and its statistics, and the places that limit how many nodes use
 * a door at once. Parsing reports a problem as text, with an empty string for success. A parsed
 * entry's name and node limit are what takeDoorPlace works with; the place it returns stays taken
 * while its holder keeps it, and other callers can see who that is. The log tests feed lines in as
 * strings, and the place tests work in a temporary directory.
 */
#include "launcher/catalogue.h"
#include "launcher/catalogue_commands.h"
#include "launcher/node_lock.h"
#include "launcher/run_log.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace {

// For texts that must parse: a problem is recorded as a test failure, and the catalogue is still
// returned so the test runs on.
Catalogue read(const std::string& text) {
    Catalogue catalogue;
    const std::string problem = readCatalogue(text, "doors.ini", &catalogue);
    EXPECT_EQ(problem, "");
    return catalogue;
}

// Some values are normalised and others kept as written. The mode e:nn:fn becomes /E:NN:FN and
// CP437 becomes cp437, but drop file names keep their case. Quotes hold the blanks of the
// command's path and of the busy message, and findDoor ignores case.
TEST(Catalogue, AnEntryCarriesEveryKey) {
    const Catalogue catalogue = read("[LORD]\n"
                                     "command = \"/doors/the lord/start.sh\" -d{nodedir}/ {node}\n"
                                     "mode = e:nn:fn\n"
                                     "dropfile = door.sys, DORINFO.DEF\n"
                                     "dropfile-dir = drop\n"
                                     "lower = yes\n"
                                     "charset = CP437\n"
                                     "caller-charset = probe\n"
                                     "time-limit = auto\n"
                                     "idle = 5\n"
                                     "max-nodes = 2\n"
                                     "busy-message = \"  Busy, try later  \"\n"
                                     "stderr = null\n"
                                     "quiet = true\n");
    const DoorEntry* door = findDoor(catalogue, "lord");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->command,
              (std::vector<std::string>{"/doors/the lord/start.sh", "-d{nodedir}/", "{node}"}));
    EXPECT_EQ(door->mode, "/E:NN:FN");
    EXPECT_EQ(door->dropfiles, (std::vector<std::string>{"door.sys", "DORINFO.DEF"}));
    EXPECT_EQ(door->dropfileDir, "drop");
    EXPECT_TRUE(door->lower);
    EXPECT_EQ(door->charset, "cp437");
    EXPECT_EQ(door->callerCharset, "probe");
    EXPECT_EQ(door->timeLimit, "auto");
    EXPECT_EQ(door->idle, "5");
    EXPECT_EQ(door->maxNodes, 2);
    EXPECT_EQ(door->busyMessage, "  Busy, try later  ");
    EXPECT_EQ(door->errors, DoorErrors::Null);
    EXPECT_TRUE(door->quiet);
}

// A max-nodes of 0 stands for no limit. A DOS door gets 1 unless the entry gives a number of its
// own, which is why dos3 keeps its 3.
TEST(Catalogue, DefaultsOfAnEntryWithACommandAlone) {
    const Catalogue catalogue = read("[plain]\ncommand = door.sh\n[dosdoor]\ncommand = "
                                     "LORD.BAT\ndos = yes\n[dos3]\ncommand = X.EXE\ndos = "
                                     "yes\nmax-nodes = 3\n");
    const DoorEntry* plain = findDoor(catalogue, "PLAIN");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->mode, "") << "no caller values unless asked";
    EXPECT_EQ(plain->maxNodes, 0);
    EXPECT_EQ(plain->errors, DoorErrors::Log);
    EXPECT_EQ(findDoor(catalogue, "dosdoor")->maxNodes, 1) << "a DOS door is single-node";
    EXPECT_EQ(findDoor(catalogue, "dos3")->maxNodes, 3);
    EXPECT_EQ(findDoor(catalogue, "nothere"), nullptr);
}

// Lines count from 1. A bad value is reported at its own line, but a missing command at the
// section's header, as there is no line to point to. The limits differ by key: time-limit accepts
// auto, while idle does not.
TEST(Catalogue, EveryProblemIsNamedByItsLine) {
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"[a]\nmode = F\n", "doors.ini:1: [a] has no command"},
        {"[a]\ncommand = x\ncolour = red\n", "doors.ini:3: 'colour' is not a key of a door"},
        {"[a b]\ncommand = x\n", "doors.ini:1: [a b]: a door's name is letters"},
        {"[../x]\ncommand = x\n", "doors.ini:1: [../x]: a door's name"},
        {"[a]\ncommand = \"x\n", "doors.ini:2: command: a '\"' that is not closed"},
        {"[a]\ncommand = \"\"\n", "doors.ini:2: command: no door in the command"},
        {"[a]\ncommand = x {user}\n", "doors.ini:2: command: '{user}' is not a placeholder"},
        {"[a]\ncommand = x\nmode = Q\n", "doors.ini:3: mode: 'Q' is not F, R, E:codes or none"},
        {"[a]\ncommand = x\ndropfile = door.sys exitinfo.bbs\n",
         "doors.ini:3: dropfile: no drop file format 'EXITINFO.BBS'"},
        {"[a]\ncommand = x\ncharset = latin1\n", "doors.ini:3: charset: 'latin1' is not cp437"},
        {"[a]\ncommand = x\ntime-limit = 0\n", "doors.ini:3: time-limit: '0' is not auto or 1"},
        {"[a]\ncommand = x\nidle = auto\n", "doors.ini:3: idle: 'auto' is not 1 to 1440"},
        {"[a]\ncommand = x\nmax-nodes = 0\n", "doors.ini:3: max-nodes: '0' is not 1 to 999"},
        {"[a]\ncommand = x\nlower = maybe\n", "doors.ini:3: lower: 'maybe' is not yes or no"},
        {"[a]\ncommand = x\nstderr = file\n", "doors.ini:3: stderr: 'file' is not log"},
        {"[a]\ncommand = x\ndos-settings = serial.serial1=directserial\n",
         "doors.ini:3: dos-settings: 'serial.serial1' is not a setting a door may change"},
        {"[a]\ncommand = x\ndos-settings = autoexec.x=1\n", "'autoexec.x' is not a setting"},
        {"x = 1\n", "doors.ini:1: the key 'x' is outside any [section]"},
    };
    for (const auto& c : cases) {
        Catalogue catalogue;
        const std::string problem = readCatalogue(c.text, "doors.ini", &catalogue);
        // A search and not a comparison, because the expected texts are only the part of the
        // message that matters.
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << " gave " << problem;
    }
}

// Expansion goes over the text once. With firstname set to {node}, the result stays {node} and
// does not become 3, so a caller's data cannot pull in other values. Unknown names, an unclosed
// brace and empty braces are copied unchanged.
TEST(Placeholders, ValuesGoInWholeAndUnknownOnesStay) {
    Placeholders values;
    values.node = "3";
    values.nodedir = "/srv/bbs/node 3";
    values.firstname = "{node}"; // a value is never expanded again
    EXPECT_EQ(expandPlaceholders("-d{nodedir}/", values), "-d/srv/bbs/node 3/");
    EXPECT_EQ(expandPlaceholders("{node}{node}", values), "33");
    EXPECT_EQ(expandPlaceholders("{firstname}", values), "{node}");
    EXPECT_EQ(expandPlaceholders("{socket}", values), "{socket}") << "not known yet";
    EXPECT_EQ(expandPlaceholders("{nod", values), "{nod");
    EXPECT_EQ(expandPlaceholders("{}", values), "{}");
}

// Quotes may start or end in the middle of a word, so "b c"d is the one word b cd, and a pair of
// quotes with nothing inside gives an empty word. The return value is the problem, empty when the
// quotes are closed.
TEST(SplitCommand, QuotesKeepBlanksInAWord) {
    std::vector<std::string> words;
    EXPECT_EQ(splitCommand("  a \"b c\"d\t\"\" e", &words), "");
    EXPECT_EQ(words, (std::vector<std::string>{"a", "b cd", "", "e"}));
    EXPECT_NE(splitCommand("a \"b", &words), "");
}

// The odd value has a quote, a backslash, a control character and UTF-8 bytes, and must survive
// writing and reading unchanged; otherwise it could break the line into wrong fields.
TEST(Logfmt, FieldsReadBackWhatTheLogWrote) {
    const std::string odd = "O\"Neil \\ \x01 caf\xC3\xA9";
    const std::string line =
        "time=2026-12-25T10:00:00Z caller=" + logfmtValue(odd) + " empty=\"\" door=x";
    const auto fields = logfmtFields(line);
    ASSERT_EQ(fields.size(), 4U);
    EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"caller", odd}));
    EXPECT_EQ(fields[2].second, "");
    EXPECT_EQ(fields[3].second, "x");
    // A backslash without a valid escape behind it is dropped and the characters after it are
    // kept.
    EXPECT_EQ(logfmtFields("caller=\"\\xZZ\" x").at(0).second, "xZZ") << "no crash on a bad escape";
    // A pair without a key and a word without an equals sign are both skipped.
    EXPECT_TRUE(logfmtFields("=a b").empty());
}

// Only the end lines count, so run 1 is not counted twice, and a line that is no log line is
// passed over. A run is grouped under its entry name, or under the door's path when it has no
// entry, as with ./bre.sh.
TEST(LogStats, PerDoorFromTheEndLines) {
    const std::string log =
        "time=2026-12-24T10:00:00Z run=1 event=start node=1 caller=A door=/d/lord entry=lord\n"
        "time=2026-12-24T10:01:00Z run=1 event=end node=1 caller=A door=/d/lord entry=lord "
        "outcome=ended status=0 seconds=60.000\n"
        "time=2026-12-25T10:00:00Z run=2 event=end node=2 caller=B door=/d/lord entry=LORD "
        "outcome=idle seconds=30.000\n"
        "time=2026-12-25T11:00:00Z run=3 event=end node=1 caller=A door=/d/lord entry=lord "
        "outcome=busy in-door=\"B on node 2\" seconds=0.000\n"
        "time=2026-12-25T12:00:00Z run=4 event=end node=1 caller=C door=./bre.sh "
        "outcome=did-not-run reason=\"no such door\" seconds=0.000\n"
        "not a log line at all\n";
    // Attempts that never got into the door, such as busy and did-not-run, appear under outcomes
    // but not in runs, callers or last. The lord entry thus has 1 run from its two end lines. Its
    // 60 seconds make 1.0 minutes and count towards runs-45s, which the 30 seconds of LORD do not.
    const std::string all = logStats(log, "", "", true);
    EXPECT_NE(all.find("{\"door\": \"./bre.sh\", \"runs\": 0, \"runs-45s\": 0, \"minutes\": 0.0, "
                       "\"callers\": 0, \"last\": \"\", \"outcomes\": {\"did-not-run\": 1}}"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("{\"door\": \"lord\", \"runs\": 1, \"runs-45s\": 1, \"minutes\": 1.0"),
              std::string::npos)
        << "entry names are case-sensitive keys in the log: LORD apart\n"
        << all;
    // The door filter ignores case although the grouping does not, so asking for lord also gives
    // the separate LORD group.
    const std::string lord = logStats(log, "", "lord", true);
    EXPECT_NE(lord.find("\"door\": \"LORD\", \"runs\": 1, \"runs-45s\": 0, \"minutes\": 0.5, "
                        "\"callers\": 1, \"last\": \"2026-12-25T10:00:00Z\", \"outcomes\": "
                        "{\"idle\": 1}"),
              std::string::npos)
        << lord;
    EXPECT_EQ(lord.find("bre"), std::string::npos);
    // The start date itself is included. With the last argument false the outcomes come as
    // name=count text and not as JSON.
    const std::string since = logStats(log, "2026-12-25", "", false);
    EXPECT_NE(since.find("busy=1"), std::string::npos) << since;
    EXPECT_EQ(since.find("ended=1"), std::string::npos) << "the 24th is left out\n" << since;
    EXPECT_EQ(logStats("", "", "", false), "");
}

// Follows one slot through its life: taken, refused to a second caller, listed, released and taken
// again. The refusal carries the present occupants, from which busyText builds its message.
TEST(NodeLock, ASlotIsHeldUntilItsHolderLetsGo) {
    TempDir dir;
    DoorEntry door;
    door.name = "Lord";
    door.maxNodes = 1;
    const std::string state = (dir.path() / "state").string();
    // Not const, because the place is given up below by assigning to it. The braces hold node,
    // caller, door, start time and process id.
    PlaceAttempt first = takeDoorPlace(state, door, {"1", "ANN", "Lord", "t", "10"});
    ASSERT_EQ(first.result, PlaceAttempt::Result::Taken) << first.error;
    // Another open of the slot, as another launcher's: full.
    const PlaceAttempt second = takeDoorPlace(state, door, {"2", "BOB", "Lord", "t", "11"});
    ASSERT_EQ(second.result, PlaceAttempt::Result::Busy);
    ASSERT_EQ(second.inDoor.size(), 1U);
    EXPECT_EQ(second.inDoor[0].caller, "ANN");
    EXPECT_NE(busyText(door, second.inDoor).find("Lord is in use (ANN on node 1)"),
              std::string::npos);
    ASSERT_EQ(occupants(state).size(), 1U);
    EXPECT_EQ(occupants(state)[0].pid, "10");
    // Assigning an empty place releases the slot. Without this, the last attempt below would be
    // busy like the second.
    first.place = DoorPlace{};
    EXPECT_TRUE(occupants(state).empty()) << "a let-go file is nobody's";
    EXPECT_EQ(takeDoorPlace(state, door, {"2", "BOB", "Lord", "t", "11"}).result,
              PlaceAttempt::Result::Taken);
}

// The door has no limit, so a second run on the same node gets its place as well. It only receives
// a warning that names the first run's process id, which needs first to be still holding its
// place.
TEST(NodeLock, TwoRunsOnOneNodeAreNamedNotStopped) {
    TempDir dir;
    DoorEntry door;
    door.name = "any";
    const std::string state = (dir.path() / "state").string();
    const PlaceAttempt first = takeDoorPlace(state, door, {"4", "ANN", "any", "t", "10"});
    const PlaceAttempt second = takeDoorPlace(state, door, {"4", "ANN", "any", "t", "11"});
    ASSERT_EQ(second.result, PlaceAttempt::Result::Taken);
    EXPECT_NE(second.place.warning.find("node 4 is in the door any already (pid 10)"),
              std::string::npos)
        << second.place.warning;
    EXPECT_EQ(first.place.warning, "");
}

// The caller's name contains a quote, blanks and an equals sign, which the line format has to
// protect. Text that is no occupant line gives an empty optional and not a half-filled occupant.
TEST(NodeLock, OccupantLinesReadBack) {
    const Occupant o{"12", "O\"Neil = x", "lord", "2026-12-25T10:00:00Z", "99"};
    const std::optional<Occupant> back = occupantFrom(occupantLine(o));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->caller, o.caller);
    EXPECT_EQ(back->since, o.since);
    EXPECT_FALSE(occupantFrom("garbage"));
}

} // namespace

namespace {

// A plain file stands where the state directory should be, so nothing can be recorded there. A
// door without a limit still opens, with a warning.
TEST(NodeLock, WithoutItsStateOnlyALimitedDoorIsRefused) {
    TempDir dir;
    writeFile(dir.path() / "state", "a file, not a directory");
    const std::string state = (dir.path() / "state").string();
    DoorEntry door;
    door.name = "any";
    const PlaceAttempt open = takeDoorPlace(state, door, {"1", "ANN", "any", "t", "10"});
    EXPECT_EQ(open.result, PlaceAttempt::Result::Taken);
    EXPECT_NE(open.place.warning.find("not a directory"), std::string::npos) << open.place.warning;
    // With a limit the outcome changes to Failed: without the state there is no telling how many
    // nodes are in the door, so the launcher cannot keep to the limit. The reason is then in error
    // and not in a warning.
    door.maxNodes = 1;
    const PlaceAttempt limited = takeDoorPlace(state, door, {"1", "ANN", "any", "t", "10"});
    EXPECT_EQ(limited.result, PlaceAttempt::Result::Failed);
    EXPECT_NE(limited.error.find("the state directory: "), std::string::npos) << limited.error;
}

} // namespace
