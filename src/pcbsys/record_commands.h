// pcbsys show, set and new: the record itself.
#pragma once

#include "pcbsys/command_support.h"

// Writes the record's fields, as text or JSON; the exit status.
[[nodiscard]] int showRecord(const Options& options);

// Sets NAME=VALUE fields (every value checked before the file is opened) in
// one hold of the record file; the exit status.
[[nodiscard]] int setFields(const Options& options);

// Creates a record of zeros, replacing one only with --force; the exit
// status.
[[nodiscard]] int createRecord(const Options& options);
