/*
 * Calls consoleInit before the launcher runs, then hands its exit status to endProcess.
 */
#include "platform/console.h"
#include "quendal/driver.h"

int main(int argc, char** argv) {
    platform::consoleInit();
    platform::endProcess(runLauncher(argc, argv));
}
