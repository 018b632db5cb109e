/*
 * Ends real child processes step by step and reads from their wait status which signal did it.
 * DoorEnding::next() sends the signal of the current step to the door's process group and returns
 * how many milliseconds to wait, or nothing when the steps are used up. The caller then looks for
 * the end with reapChildren before it takes the next step.
 */
#include "platform/door_end_posix.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A process group of its own that ignores SIGHUP, as a door that outlives
// the line's hang-up does; killed at the end whatever the test did.
class IgnoringDoor {
public:
    // The constructor blocks until the child has written its byte. Without that, a SIGHUP could
    // arrive before the child ignores it and end the door a step too early. The child's pid is
    // also its group's id, which is what DoorEnding is given.
    IgnoringDoor() {
        int ready[2] = {-1, -1};
        EXPECT_EQ(pipe(ready), 0);
        pid_ = fork();
        if (pid_ == 0) {
            (void)setpgid(0, 0);
            (void)signal(SIGHUP, SIG_IGN);
            if (write(ready[1], "r", 1) != 1) {
                _exit(1);
            }
            // The child must never leave this loop, or it would go on to run the tests as a second
            // copy of the process.
            for (;;) {
                (void)pause();
            }
        }
        (void)setpgid(pid_, pid_); // whichever runs first
        // Signalled only once it ignores SIGHUP.
        char byte = 0;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
        (void)close(ready[0]);
        (void)close(ready[1]);
    }
    // SIGKILL cannot be ignored, so the waitpid after it does not wait on a door that refuses to
    // end.
    ~IgnoringDoor() {
        (void)kill(pid_, SIGKILL);
        (void)waitpid(pid_, nullptr, 0);
    }
    // A copy would kill and reap the same pid a second time.
    IgnoringDoor(const IgnoringDoor&) = delete;
    IgnoringDoor& operator=(const IgnoringDoor&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// The door's wait status once it has ended, within a second.
int endedStatus(pid_t door) {
    // Asks again about every millisecond. A result of -1 means that the door was still running
    // after the second.
    const platform::Deadline deadline = platform::Deadline::afterMilliseconds(1000);
    while (!deadline.passed()) {
        const platform::DoorReaping reaped = platform::reapChildren(door);
        if (reaped.ended) {
            return reaped.status;
        }
        (void)usleep(1000);
    }
    return -1;
}

TEST(DoorEnding, EachStepIsTakenOnceInTheTablesOrder) {
    platform::DoorEnding ending(0, platform::kHangUpSteps); // no group: nothing is signalled
    EXPECT_EQ(ending.next(), platform::kHangUpGraceSeconds * 1000);
    EXPECT_EQ(ending.next(), platform::kTermGraceSeconds * 1000);
    EXPECT_EQ(ending.next(), platform::kKillSeconds * 1000);
    EXPECT_EQ(ending.next(), std::nullopt);
    EXPECT_FALSE(ending.signalled());
    // skip() passes over the first step without its wait, so the next call gives the second step's
    // time.
    platform::DoorEnding skipped(0, platform::kEmulatorSteps);
    skipped.skip();
    EXPECT_EQ(skipped.next(), platform::kEmulatorTermSeconds * 1000);
}

TEST(DoorEnding, ADoorThatIgnoresTheHangUpEndsAtTheNextStep) {
    const IgnoringDoor door;
    platform::DoorEnding ending(door.pid(), platform::kHangUpSteps);
    ASSERT_TRUE(ending.next()); // SIGHUP: ignored
    EXPECT_TRUE(ending.signalled());
    EXPECT_FALSE(platform::reapChildren(door.pid()).ended);
    ASSERT_TRUE(ending.next()); // SIGTERM
    const int status = endedStatus(door.pid());
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(DoorEnding, AStopRequestsFirstStepIsTheRequestsOwnSignal) {
    const IgnoringDoor door;
    // The extra argument replaces the signal of the first step. The door ignores only SIGHUP, so
    // SIGINT ends it at once.
    platform::DoorEnding ending(door.pid(), platform::kStopSteps, SIGINT);
    ASSERT_TRUE(ending.next());
    const int status = endedStatus(door.pid());
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

TEST(DoorEnding, FinishingWaitsThroughTheStepsUntilTheDoorHasEnded) {
    const IgnoringDoor door;
    platform::DoorEnding ending(door.pid(), platform::kHangUpSteps);
    std::vector<int> waits;
    int status = 0;
    // The callback does the waiting and returns true once the door has ended, which stops the
    // steps. The first call follows SIGHUP, finds the door alive for a second and returns false;
    // the second follows SIGTERM and returns true.
    platform::finishEnding(ending, door.pid(), [&](int milliseconds) {
        waits.push_back(milliseconds);
        const platform::DoorReaping reaped = platform::reapChildren(door.pid());
        // A child's status can be collected only once, so a status already reaped is kept and the
        // door is not asked for again.
        status = reaped.ended ? reaped.status : endedStatus(door.pid());
        return status != -1;
    });
    // SIGHUP was ignored through its wait; SIGTERM ended it.
    ASSERT_EQ(waits.size(), 2U);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

} // namespace
