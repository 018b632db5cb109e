// The drop file readers over arbitrary files: no crash; a file that is
// refused names a line within it; and an accepted file, made a record and
// written again, reads back to a record that writes the same file.
#include "dropfile/formats.h"
#include "dropfile/import.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstring>

namespace {

std::string rewritten(const DropfileFormat& format, const PcboardRecord& record) {
    DropfileSettings settings;
    settings.nodeDirectory = "/bbs/node1";
    return writeDropfile(format, dropfileValues(record, settings));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the format; the rest is the file.
    const DropfileFormat& format = kDropfileFormats[data[0] % 8];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    DropfileReading reading;
    const DropfileProblem problem = readDropfile(format, text, &reading);
    if (!problem.what.empty()) {
        FUZZ_CHECK(problem.line >= 1 && problem.line <= format.count + 1);
        return 0; // refused: import writes nothing
    }
    const ImportedRecord first = recordFromReading(reading);
    const std::string once = rewritten(format, first.record);
    DropfileReading again;
    FUZZ_CHECK(readDropfile(format, once, &again).what.empty());
    const ImportedRecord second = recordFromReading(again);
    FUZZ_CHECK(rewritten(format, second.record) == once);
    return 0;
}
