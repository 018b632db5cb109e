/*
 * Hands the arguments to runPcbsys and ends the process with its result.
 */
#include "pcbsys/commands.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    platform::consoleInit();
    platform::endProcess(runPcbsys(std::vector<std::string>(argv + 1, argv + argc)), "pcbsys");
}
