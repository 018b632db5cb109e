// pcbsys's commands. Each returns the exit status, having written its output
// to the console and any error to standard error.
#pragma once

#include <string>
#include <vector>

// Runs the command line (without the program name).
int runPcbsys(const std::vector<std::string>& args);
