/*
 * Runs logStats over log text held in memory and checks its summary for each door. The arguments
 * after the log are the earliest time, a door's name and a switch between JSON and a text table;
 * an empty time or name sets no limit. The numbers come from lines with event=end, grouped by
 * entry name, or by the door's path where a line has no entry.
 */
#include "catalogue/state_commands.h"

#include <gtest/gtest.h>

namespace {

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
    // The start line adds nothing, and the last line, which is no log line, is passed over. A door
    // that did not run counts under outcomes but not as a run, and leaves last empty.
    const std::string all = logStats(log, "", "", true);
    EXPECT_NE(all.find("{\"door\": \"./bre.sh\", \"runs\": 0, \"runs-45s\": 0, \"minutes\": 0.0, "
                       "\"callers\": 0, \"last\": \"\", \"outcomes\": {\"did-not-run\": 1}}"),
              std::string::npos)
        << all;
    // One run of 60 seconds gives 1.0 minutes and reaches the 45 second mark. The busy line for
    // the same entry adds no run.
    EXPECT_NE(all.find("{\"door\": \"lord\", \"runs\": 1, \"runs-45s\": 1, \"minutes\": 1.0"),
              std::string::npos)
        << "entry names are case-sensitive keys in the log: LORD apart\n"
        << all;
    // The name filter ignores case although the groups do not, so asking for lord also returns
    // LORD. Its 30 seconds give 0.5 minutes and stay below 45.
    const std::string lord = logStats(log, "", "lord", true);
    EXPECT_NE(lord.find("\"door\": \"LORD\", \"runs\": 1, \"runs-45s\": 0, \"minutes\": 0.5, "
                        "\"callers\": 1, \"last\": \"2026-12-25T10:00:00Z\", \"outcomes\": "
                        "{\"idle\": 1}"),
              std::string::npos)
        << lord;
    EXPECT_EQ(lord.find("bre"), std::string::npos);
    // A date alone is enough as the earliest time: lines from any hour of the 25th count.
    const std::string since = logStats(log, "2026-12-25", "", false);
    EXPECT_NE(since.find("busy=1"), std::string::npos) << since;
    EXPECT_EQ(since.find("ended=1"), std::string::npos) << "the 24th is left out\n" << since;
    EXPECT_EQ(logStats("", "", "", false), "");
}

TEST(LogStats, ATimeThatIsNoNumberIsCountedAndLeftOut) {
    const std::string log =
        "time=2026-12-24T10:01:00Z event=end caller=A entry=lord outcome=ended seconds=60\n"
        "time=2026-12-24T10:02:00Z event=end caller=A entry=lord outcome=ended seconds=inf\n"
        "time=2026-12-24T10:03:00Z event=end caller=A entry=lord outcome=ended seconds=1e999\n"
        "time=2026-12-24T10:04:00Z event=end caller=A entry=lord outcome=ended seconds=nan\n";
    // All four lines count as runs, but the minutes come from the 60 seconds alone. The inf, 1e999
    // and nan values go to unread-times, which makes 3, and the nan line still sets last.
    EXPECT_EQ(logStats(log, "", "", true),
              "[{\"door\": \"lord\", \"runs\": 4, \"runs-45s\": 1, \"minutes\": 1.0, "
              "\"callers\": 1, \"last\": \"2026-12-24T10:04:00Z\", \"outcomes\": {\"ended\": 4}, "
              "\"unread-times\": 3}]\n");
    const std::string text = logStats(log, "", "", false);
    EXPECT_NE(text.find("lord              4     1     1.0 "), std::string::npos) << text;
    EXPECT_NE(text.find("\n3 runs' seconds were no number and are left out\n"), std::string::npos)
        << text;
}

} // namespace
