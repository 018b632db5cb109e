/*
 * Prepares the console, then ends the process with the launcher's status.
 */
#include "launcher/driver.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    platform::consoleInit();
    platform::endProcess(runLauncher(argc, argv));
}
