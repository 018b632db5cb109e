/*
 * Feeds small doors.ini texts to readCatalogue and checks the entries and problem texts that come
 * back. Problems arrive in two ways: one that belongs to no entry is the return value, while one
 * inside an entry is stored in that entry's problem and leaves the others usable. The tests reach
 * entries through findDoor, which returns null for an unknown name. Tables of bad texts go through
 * problemOf, which folds both ways into one string.
 */
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

namespace {

// For texts that should read without a catalogue-wide problem. It uses EXPECT because gtest's
// ASSERT macros return without a value and so do not compile in a function that returns one; after
// a failure the test goes on with whatever was read. Problems of single entries are not looked at
// here.
Catalogue read(const std::string& text) {
    Catalogue catalogue;
    const std::string problem = readCatalogue(text, "doors.ini", &catalogue);
    EXPECT_EQ(problem, "");
    return catalogue;
}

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
    // The section is [LORD], so the lookup ignores case.
    const DoorEntry* door = findDoor(catalogue, "lord");
    ASSERT_NE(door, nullptr);
    // Quotes hold the path with a blank together as one word and are then removed. Placeholders
    // stay as written, since reading the catalogue does not fill them in.
    EXPECT_EQ(door->command,
              (std::vector<std::string>{"/doors/the lord/start.sh", "-d{nodedir}/", "{node}"}));
    // The mode is stored in the form of a command line option: upper case with a slash in front.
    EXPECT_EQ(door->mode, "/E:NN:FN");
    // The comma and blank separate the names, and each keeps the case it was written in. The
    // charset below is turned to small letters instead.
    EXPECT_EQ(door->dropfiles, (std::vector<std::string>{"door.sys", "DORINFO.DEF"}));
    EXPECT_EQ(door->dropfileDir, "drop");
    EXPECT_TRUE(door->lower);
    EXPECT_EQ(door->charset, "cp437");
    EXPECT_EQ(door->callerCharset, "probe");
    EXPECT_EQ(door->timeLimit, "auto");
    EXPECT_EQ(door->idle, "5");
    EXPECT_EQ(door->maxNodes, 2);
    // Quotes protect blanks at both ends, which a caller's message may need.
    EXPECT_EQ(door->busyMessage, "  Busy, try later  ");
    EXPECT_EQ(door->errors, DoorErrors::Null);
    EXPECT_TRUE(door->quiet);
}

TEST(Catalogue, DefaultsOfAnEntryWithACommandAlone) {
    const Catalogue catalogue = read("[plain]\ncommand = door.sh\n[dosdoor]\ncommand = "
                                     "LORD.BAT\ndos = yes\n[dos3]\ncommand = X.EXE\ndos = "
                                     "yes\nmax-nodes = 3\n");
    const DoorEntry* plain = findDoor(catalogue, "PLAIN");
    ASSERT_NE(plain, nullptr);
    // An absent mode key leaves the text empty, and an absent max-nodes leaves 0 unless the door
    // is a DOS door. There the default is 1, and a max-nodes key in the entry overrides it, as
    // dos3 shows with 3.
    EXPECT_EQ(plain->mode, "") << "no caller values unless asked";
    EXPECT_EQ(plain->maxNodes, 0);
    EXPECT_EQ(plain->errors, DoorErrors::Log);
    EXPECT_EQ(findDoor(catalogue, "dosdoor")->maxNodes, 1) << "a DOS door is single-node";
    EXPECT_EQ(findDoor(catalogue, "dos3")->maxNodes, 3);
    EXPECT_EQ(findDoor(catalogue, "nothere"), nullptr);
}

// The catalogue's own problem, else its first entry's.
std::string problemOf(const char* text) {
    Catalogue catalogue;
    const std::string problem = readCatalogue(text, "doors.ini", &catalogue);
    // Looks no further than the first entry, so a text under test must have its fault there or
    // outside the entries. The result is empty when neither has a problem.
    return problem.empty() && !catalogue.doors.empty() ? catalogue.doors[0].problem : problem;
}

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
        EXPECT_NE(problemOf(c.text).find(c.problem), std::string::npos)
            << c.text << " gave " << problemOf(c.text);
    }
}

// The URL scheme in command makes a door remote. Keys meant for remote doors are refused beside a
// local command, and some remote keys also depend on the scheme or on via.
TEST(Catalogue, ARemoteDoorsKeysGoWithItsUrlAlone) {
    Catalogue catalogue;
    ASSERT_EQ(readCatalogue("[network]\ncommand = rlogin://127.0.0.1:2513\n"
                            "client-user = {tag}\nserver-user = {handle}\ntag = NOWL\n"
                            "term = xtrn=LORD\nvia = ssh:door@gate:22\nssh-key = /k\n"
                            "connect-timeout = 3\nremote-failed-message = \"down\"\n"
                            "charset = cp437\nmax-nodes = 4\n",
                            "doors.ini", &catalogue),
              "");
    const DoorEntry* door = findDoor(catalogue, "network");
    // Stops the test here if the remote part is absent, because the lines below reach through it.
    ASSERT_TRUE(door->remote);
    EXPECT_EQ(door->remote->door.port, 2513);
    // The placeholder is kept as text, as in a local door's command.
    EXPECT_EQ(door->remote->clientUser, "{tag}");
    // The via value ssh:door@gate:22 is taken apart, so the host comes without user or port.
    EXPECT_EQ(door->remote->via->host, "gate");
    EXPECT_EQ(door->remote->connectSeconds, 3);
    EXPECT_EQ(door->remote->failedMessage, "down");
    // Most of these are faults of combination: each key or value could be right in another entry.
    // The rest are wrong in themselves, such as a timeout of 0 or a password inside the URL.
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"[a]\ncommand = door.sh\ntag = x\n", "doors.ini:3: tag: a key for remote doors only"},
        {"[a]\ncommand = rlogin://h x\n", "doors.ini:2: command: a remote door takes no words"},
        {"[a]\ncommand = telnet://h\nterm = x\n", "term are rlogin's"},
        {"[a]\ncommand = rlogin://h\nssh-key = /k\n", "go with via = ssh:"},
        {"[a]\ncommand = rlogin://h\nvia = ssh:h\n", "doors.ini:3: via: ssh: needs USER@HOST"},
        {"[a]\ncommand = rlogin://h\nconnect-timeout = 0\n", "is not 1 to 300 seconds"},
        {"[a]\ncommand = rlogin://a:b@h\n", "doors.ini:2: command: a password in the URL"},
        {"[a]\ncommand = rlogin://h\ndos = yes\n", "neither dos nor socket-door"},
        {"[a]\ncommand = rlogin://h\nclient-user = {node}\n",
         "client-user: '{node}' is not {handle}, {tag} or {term}"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(problemOf(c.text).find(c.problem), std::string::npos)
            << c.text << " gave " << problemOf(c.text);
    }
}

TEST(Catalogue, ABrokenEntryIsThatEntrysAlone) {
    Catalogue catalogue;
    // The return value is empty although [bad] has an unknown key, since that fault belongs to one
    // entry.
    ASSERT_EQ(readCatalogue("[good]\ncommand = door.sh\n[bad]\ncommand = x\nmax-node = 1\n"
                            "[also]\ncommand = other.sh\nmode = F\n",
                            "doors.ini", &catalogue),
              "");
    // The broken entry stays in the list, so it can still be found by name and its problem shown.
    ASSERT_EQ(catalogue.doors.size(), 3U);
    EXPECT_EQ(findDoor(catalogue, "good")->problem, "");
    EXPECT_EQ(findDoor(catalogue, "also")->mode, "/F");
    EXPECT_EQ(findDoor(catalogue, "bad")->problem.find("doors.ini:5: 'max-node' is not a key"), 0U)
        << findDoor(catalogue, "bad")->problem;
    EXPECT_EQ(brokenEntries(catalogue), 1U);
    // What no entry owns still stops the whole catalogue.
    EXPECT_NE(readCatalogue("x = 1\n[good]\ncommand = door.sh\n", "doors.ini", &catalogue), "");
}

} // namespace
