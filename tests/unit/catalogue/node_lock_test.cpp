/*
 * Takes places in doors under a temporary state directory and checks who is admitted, who is
 * refused and what the others get to see. A place lasts as long as the DoorPlace inside the
 * PlaceAttempt, so the tests keep an attempt in a variable to hold a slot and overwrite its place
 * to free it. An Occupant is filled in order with node, caller, door, start and process id.
 */
#include "catalogue/node_lock.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(NodeLock, ASlotIsHeldUntilItsHolderLetsGo) {
    TempDir dir;
    DoorEntry door;
    door.name = "Lord";
    door.maxNodes = 1;
    const std::string state = (dir.path() / "state").string();
    // This attempt must stay alive through the next checks, or the slot would be free again and
    // the second caller would get in.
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
    // Assigning an empty place lets go of the old one at once, without waiting for the end of the
    // test.
    first.place = DoorPlace{};
    EXPECT_TRUE(occupants(state).empty()) << "a let-go file is nobody's";
    EXPECT_EQ(takeDoorPlace(state, door, {"2", "BOB", "Lord", "t", "11"}).result,
              PlaceAttempt::Result::Taken);
}

TEST(NodeLock, TwoRunsOnOneNodeAreNamedNotStopped) {
    TempDir dir;
    DoorEntry door;
    door.name = "any";
    const std::string state = (dir.path() / "state").string();
    // No limit is set, so the second run gets a place too. It shares node 4 but has another
    // process id, and its warning names the first run's id, 10.
    const PlaceAttempt first = takeDoorPlace(state, door, {"4", "ANN", "any", "t", "10"});
    const PlaceAttempt second = takeDoorPlace(state, door, {"4", "ANN", "any", "t", "11"});
    ASSERT_EQ(second.result, PlaceAttempt::Result::Taken);
    EXPECT_NE(second.place.warning.find("node 4 is in the door any already (pid 10)"),
              std::string::npos)
        << second.place.warning;
    EXPECT_EQ(first.place.warning, "");
}

TEST(NodeLock, OccupantLinesReadBack) {
    // The quote, the blanks and the equals sign would break a plain key=value line, so they show
    // that the caller's name is quoted on writing and restored on reading.
    const Occupant o{"12", "O\"Neil = x", "lord", "2026-12-25T10:00:00Z", "99"};
    const std::optional<Occupant> back = occupantFrom(occupantLine(o));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->caller, o.caller);
    EXPECT_EQ(back->since, o.since);
    EXPECT_FALSE(occupantFrom("garbage"));
}

TEST(NodeLock, WithoutItsStateOnlyALimitedDoorIsRefused) {
    TempDir dir;
    // A plain file under this name keeps the state directory from being made, even for a user with
    // full rights.
    writeFile(dir.path() / "state", "a file, not a directory");
    const std::string state = (dir.path() / "state").string();
    DoorEntry door;
    door.name = "any";
    const PlaceAttempt open = takeDoorPlace(state, door, {"1", "ANN", "any", "t", "10"});
    EXPECT_EQ(open.result, PlaceAttempt::Result::Taken);
    EXPECT_NE(open.place.warning.find("not a directory"), std::string::npos) << open.place.warning;
    // With a limit the holders have to be counted, which cannot be done without the state, so the
    // same failure now refuses the door and not merely warns.
    door.maxNodes = 1;
    const PlaceAttempt limited = takeDoorPlace(state, door, {"1", "ANN", "any", "t", "10"});
    EXPECT_EQ(limited.result, PlaceAttempt::Result::Failed);
    EXPECT_NE(limited.error.find("the state directory: "), std::string::npos) << limited.error;
}

TEST(NodeLock, TheBusyMessageShowsAnotherCallersNameEscaped) {
    DoorEntry door;
    door.name = "Lord";
    const std::string text =
        busyText(door, {{"2", "EVE\x1b]0;owned\x07\x1b[2J", "Lord", "t", "11"}});
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
    EXPECT_NE(text.find("EVE\\u001b]0;owned\\u0007\\u001b[2J on node 2"), std::string::npos)
        << text;
}

} // namespace
