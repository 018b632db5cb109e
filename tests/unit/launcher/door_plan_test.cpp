#include "launcher/door_plan.h"

#include "platform/environment.h"
#include "platform/process.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// COMSPEC set for the test's life, and put back after it.
class Comspec {
public:
    explicit Comspec(const char* value) {
        const char* before = platform::getVariable("COMSPEC");
        saved_ = before != nullptr ? before : "";
        (void)platform::setVariable("COMSPEC", value);
    }
    ~Comspec() { (void)platform::setVariable("COMSPEC", saved_.c_str()); }
    Comspec(const Comspec&) = delete;
    Comspec& operator=(const Comspec&) = delete;

private:
    std::string saved_;
};

TEST(DoorPlan, TheCommandLineIsTheDoorItsOwnWordsThenTheParameters) {
    const Comspec comspec("/bin/sh");
    const DoorPlan plain = planDoor("door.sh", " JOHN DOE 2400");
    EXPECT_EQ(plain.commandLine, "door.sh JOHN DOE 2400");
    EXPECT_EQ(plain.interpreter, "/bin/sh");
    EXPECT_EQ(plain.refusal, DoorPlan::Refusal::None);
    const DoorPlan own = planDoor("door.sh", " /F", {"-n", "{node}"});
    EXPECT_EQ(own.commandLine, "door.sh -n {node} /F");
}

TEST(DoorPlan, OnlyADoorLinesCommandHasTheLimit) {
    const Comspec comspec("/bin/sh");
    const std::string door(100, 'd');
    const std::string fits(23, 'p');   // 123 characters in all
    const std::string passes(24, 'p'); // 124
    EXPECT_EQ(planDoor(door, fits).refusal, DoorPlan::Refusal::None);
    const DoorPlan tooLong = planDoor(door, passes);
    EXPECT_EQ(tooLong.refusal, DoorPlan::Refusal::TooLong);
    EXPECT_NE(tooLong.why.find("123"), std::string::npos) << tooLong.why;
    EXPECT_EQ(planDoor(door, passes, {"-x"}).refusal, DoorPlan::Refusal::None)
        << "a catalogue's door has words of its own and no limit";
}

TEST(DoorPlan, ADosProgramIsToldByItsNameAndItsFirstBytes) {
    TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
        bool dos;
    } cases[] = {
        {"DOOR.EXE", "MZ\x90\x00", true},
        {"door.com", "\xEB\x3C\x90", true},
        {"GAME.BAT", "@echo off\r\n", true},
        {"door.bat", "#!/bin/sh\n", false}, // a script of this system
        {"DOOR.EXE.sh", "MZ", false},
        {"door.exe", "\177ELF", false},
        {"door.sh", "MZ", false},
        {"noext", "MZ", false},
    };
    for (const auto& c : cases) {
        writeFile(dir.path() / c.name, c.bytes);
        EXPECT_EQ(isDosProgram(c.name), c.dos) << c.name;
    }
    EXPECT_FALSE(isDosProgram("MISSING.EXE")) << "nothing to read is no DOS program";
    EXPECT_FALSE(isDosProgram("dir.exe/door")) << "the dot of a folder's name";
    if (!platform::runsDosPrograms()) {
        const Comspec comspec("/bin/sh");
        const DoorPlan plan = planDoor("DOOR.EXE", " /F");
        EXPECT_EQ(plan.refusal, DoorPlan::Refusal::DosProgram);
        EXPECT_EQ(plan.why, "a DOS program: run it with --dos");
    }
}

} // namespace
