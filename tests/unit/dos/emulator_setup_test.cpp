#include "dos/emulator_setup.h"

#include <gtest/gtest.h>

namespace {

// A fresh run for each test to alter. The directories become drives C, D and E in this order, and
// the blank in the first shows that mount paths are quoted.
DosRun sampleRun() {
    DosRun run;
    run.nodeDirectory = "/srv/bbs/node 1";
    run.doorDirectory = "/srv/bbs/doors/lord";
    run.privateDirectory = "/tmp/quendal-dos.abc123";
    run.door = "LORD.BAT";
    run.port = 40123;
    return run;
}

TEST(DoorName, EightThreeNamesOfDosProgramsOnly) {
    struct Case {
        const char* name;
        bool accepted;
    };
    // TRADEWARS has nine characters before the dot and is refused; {DOOR}~1 has exactly eight and
    // passes. Device names match the whole name without regard to case: COM1 is refused, COM10 and
    // CONS are not.
    const Case cases[] = {
        {"LORD.BAT", true},
        {"lord.exe", true},
        {"A.COM", true},
        {"TRADEWARS.EXE", false},
        {"DOOR.SH", false},
        {"DOOR", false},
        {".COM", false},
        {"MY DOOR.BAT", false},
        {"DOOR.BAT.SH", false},
        {"{DOOR}~1.COM", true},
        {"D\"OR.EXE", false},
        // DOS's devices and a variable's sign: the emulator would open the
        // device, wait on it or read a variable.
        {"CON.COM", false},
        {"nul.bat", false},
        {"COM1.EXE", false},
        {"LPT9.COM", false},
        {"AUX.EXE", false},
        {"PRN.BAT", false},
        {"COM10.EXE", true},
        {"CONS.COM", true},
        {"A%B.COM", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doorNameProblem(c.name).empty(), c.accepted) << c.name;
    }
}

// A path goes between quotes on a MOUNT line, so a blank is fine, but a quote or a line break
// would end the path early, and a percent sign is refused as well.
TEST(HostPath, WhatWouldChangeTheMountLineCannotBeMounted) {
    EXPECT_EQ(hostPathProblem("/srv/bbs/node 1"), "");
    EXPECT_NE(hostPathProblem("/srv/\"bbs"), "");
    EXPECT_NE(hostPathProblem("/srv/bbs\nMOUNT Z /"), "");
    EXPECT_NE(hostPathProblem("/srv/bbs/100%node"), "");
    // The limit counts the leading slash: 1 + 199 characters make 200 and pass, one more is
    // refused.
    EXPECT_EQ(hostPathProblem("/" + std::string(kMaxHostPath - 1, 'a')), "");
    EXPECT_EQ(hostPathProblem("/" + std::string(kMaxHostPath, 'a')),
              "the emulator cannot mount a directory whose path is longer than 200 bytes");
}

TEST(UnsafeDosByte, RedirectionsPipesAndControlCharacters) {
    struct Case {
        // A std::string and not a char pointer, so that the case with a zero byte, built with its
        // length of 3, is not cut off after "A".
        std::string text;
        std::optional<char> unsafe;
    };
    // Percent and ampersand pass here: doorBatch doubles the percent sign. The result is the
    // offending byte itself, or nothing.
    const Case cases[] = {
        {" JOHN DOE 2400 SECRET 2 ON", std::nullopt},
        {"100% & more", std::nullopt},
        {"A>B", '>'},
        {"A<B", '<'},
        {"A|B", '|'},
        {"A\rB", '\r'},
        {std::string("A\0B", 3), '\0'},
        {"A\x7f", '\x7f'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unsafeDosByte(c.text), c.unsafe) << c.text;
    }
}

TEST(EmulatorConfig, TheSerialLineConnectsToThePortAndTheDrivesAreMounted) {
    const std::string config = emulatorConfig(sampleRun());
    EXPECT_NE(config.find("serial1=nullmodem server:127.0.0.1 port:40123 transparent:1 "
                          "txdelay:1 usedtr:1\n"),
              std::string::npos);
    // One unbroken string, because the order counts: E must be mounted before QFOSSIL.COM can
    // start from it, and its errorlevel is tested before RUN.BAT runs.
    EXPECT_NE(config.find("[autoexec]\n"
                          "MOUNT C \"/srv/bbs/node 1\"\n"
                          "MOUNT D \"/srv/bbs/doors/lord\"\n"
                          "MOUNT E \"/tmp/quendal-dos.abc123\"\n"
                          "E:\\QFOSSIL.COM\n"
                          "IF ERRORLEVEL 1 EXIT\n"
                          "E:\\RUN.BAT\n"),
              std::string::npos);
    EXPECT_NE(config.find("nosound=true\n"), std::string::npos);
}

TEST(DoorBatch, SetLinesTheDoorFromDTheLadderAndTheEnd) {
    DosRun run = sampleRun();
    run.environment = {"NM=JOHN DOE", "PW=100%"};
    run.parameters = " JOHN DOE 2400 50% 2 ON";
    const std::string batch = doorBatch(run);
    EXPECT_EQ(batch.rfind("@ECHO OFF\r\n"
                          "SET NM=JOHN DOE\r\n"
                          "SET PW=100%%\r\n"
                          "D:\r\n"
                          "COMMAND /INIT E:\\DOORSHEL.BAT\r\n"
                          "E:\\QFOSSIL.COM /L\r\n"
                          "IF ERRORLEVEL 255 GOTO L255\r\n",
                          0),
              0u);
    EXPECT_NE(batch.find("IF ERRORLEVEL 1 GOTO L1\r\nECHO L0>E:\\LEVEL.TXT\r\nGOTO END\r\n"),
              std::string::npos);
    EXPECT_NE(batch.find(":L7\r\nECHO L7>E:\\LEVEL.TXT\r\nGOTO END\r\n"), std::string::npos);
    const std::string end = ":END\r\nE:\\QFOSSIL.COM /D\r\nEXIT\r\n";
    EXPECT_EQ(batch.substr(batch.size() - end.size()), end);
    // The shell's batch: the door CALLed, so that the shell's EXIT after it
    // ends that shell when the door did not.
    EXPECT_EQ(doorShell(run), "@ECHO OFF\r\nCALL D:\\LORD.BAT JOHN DOE 2400 50%% 2 ON\r\nEXIT\r\n");
    // A program is started as it is, its errorlevel its own; only a batch
    // file needs a shell of its own. By its full path: a door named like a
    // shell command (TYPE, SET, PAUSE) is still the door.
    run.door = "LORD.EXE";
    EXPECT_NE(doorBatch(run).find("\r\nD:\\LORD.EXE JOHN DOE 2400 50%% 2 ON\r\nIF ERRORLEVEL 255"),
              std::string::npos);
    EXPECT_EQ(doorShell(run), "");
}

TEST(Errorlevel, ReadBackFromTheLevelFile) {
    struct Case {
        const char* text;
        std::optional<int> level;
    };
    // The L is required, the line end is not. 255 is the highest level; L256, L1000 and anything
    // after the digits give no level.
    const Case cases[] = {
        {"L0\r\n", 0}, {"L7\r\n", 7}, {"L255\r\n", 255}, {"L255", 255},   {"L256\r\n", {}},
        {"", {}},      {"L\r\n", {}}, {"7\r\n", {}},     {"L7x\r\n", {}}, {"L1000", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorlevelFrom(c.text), c.level) << c.text;
    }
}

} // namespace

namespace {

// Section and key match without regard to case, and the key comes out in lower case. A key with a
// default takes its place, as cycles does; one without, such as xms, is added at the end of its
// section in the order given.
TEST(DosSettings, ADoorsOwnSettingsReplaceOrAddKeysInTheirSections) {
    DosRun run = sampleRun();
    run.settings = {"CPU.Cycles=max", "dosbox.memsize=32", "dos.xms=false", "dos.ems=false"};
    const std::string config = emulatorConfig(run);
    EXPECT_NE(config.find("[cpu]\ncore=normal\ncycles=max\n"), std::string::npos) << config;
    EXPECT_EQ(config.find("cycles=fixed"), std::string::npos) << "the default is replaced";
    EXPECT_NE(config.find("memsize=32\n"), std::string::npos);
    EXPECT_EQ(config.find("memsize=16"), std::string::npos);
    EXPECT_NE(config.find("[dos]\nkeyboardlayout=none\nxms=false\nems=false\n[ipx]"),
              std::string::npos)
        << config;
    EXPECT_NE(config.find("serial1=nullmodem"), std::string::npos) << "the line stays ours";
}

// A setting needs section, key and value. The serial line and the autoexec section stay out of a
// door's reach, and so do some keys of open sections, such as dosbox.captures.
TEST(DosSettings, OnlyWhatADoorMayChange) {
    const struct {
        const char* setting;
        bool allowed;
    } cases[] = {
        {"cpu.cycles=max", true},    {"DOSBOX.MEMSIZE=63", true},
        {"dos.umb=false", true},     {"serial.serial1=disabled", false},
        {"autoexec.mount=x", false}, {"cpu.cycles", false},
        {"cycles=max", false},       {"dosbox.captures=/etc", false},
        {"cpu.cycles=max]", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dosSettingProblem(c.setting).empty(), c.allowed) << c.setting;
    }
}

} // namespace
