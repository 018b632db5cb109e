// pcbsys dropfile and import: the drop files doors read, written from the
// record and read back into one.
#pragma once

#include "pcbsys/command_support.h"

// Writes the drop files in FORMAT... for the record's caller (or to standard
// output with --stdout); the exit status.
[[nodiscard]] int writeDropfiles(const Options& options);

// Makes the record from a drop file of any format (--dry-run: shows it and
// writes nothing); the exit status.
[[nodiscard]] int importDropfile(const Options& options);
