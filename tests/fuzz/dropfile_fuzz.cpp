// Every drop file format over arbitrary record bytes and board and sysop
// names: the board and sysop are refused exactly when a door could not keep
// them; otherwise each format has its line count, no line break inside a
// line, every line within the buffer its reader reads it into, and the
// format's own reader takes it.
#include "dropfile/formats.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <map>

namespace {

struct Format {
    const DropfileFormat& format;
    std::size_t lines;
    // Line number to the most characters a reader's buffer keeps of it with
    // its CR LF; any other line: 252.
    std::map<std::size_t, std::size_t> limits;
};

std::map<std::size_t, std::size_t> limitsOf(std::initializer_list<std::size_t> lines,
                                            std::size_t most) {
    std::map<std::size_t, std::size_t> limits;
    for (std::size_t line : lines) {
        limits[line] = most;
    }
    return limits;
}

std::map<std::size_t, std::size_t> merged(std::map<std::size_t, std::size_t> a,
                                          const std::map<std::size_t, std::size_t>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

const Format kFormats[] = {
    {kDropfileFormats[0], 52,
     limitsOf({2,  3,  6,  7,  8,  9,  22, 23, 24, 25, 27, 31, 32,
               33, 34, 35, 36, 39, 40, 41, 42, 43, 46, 47, 51},
              77)},
    {kDropfileFormats[1], 13, limitsOf({5, 6}, 77)},
    {kDropfileFormats[2], 11, merged(limitsOf({6, 7}, 32), limitsOf({3}, 77))},
    // Line 23, the sysop, is read into 15 bytes; a longer one moves only the
    // lines after it, which the reader ignores.
    {kDropfileFormats[3], 30,
     merged(merged(limitsOf({2, 3}, 32), limitsOf({4}, 9)),
            limitsOf({5, 7, 17, 18, 19, 22, 24, 25, 26, 27, 28, 29, 30}, 77))},
    {kDropfileFormats[4], 36, {}},
    {kDropfileFormats[5], 32, limitsOf({4, 8, 9, 14, 15, 16, 18, 19, 20, 25, 26, 27}, 77)},
    {kDropfileFormats[6], 20, merged(limitsOf({2, 19}, 32), limitsOf({3}, 12))},
    {kDropfileFormats[7], 8, {}},
};

bool doorsKeep(const std::string& name) {
    if (name.size() > kMaxSettingName) {
        return false;
    }
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

void checkFormat(const Format& format, const DropfileValues& values) {
    const std::string text = writeDropfile(format.format, values);
    FUZZ_CHECK(!text.empty() && text.back() == '\n');
    FUZZ_CHECK(text.find('\r') == std::string::npos);
    std::size_t line = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        ++line;
        const auto limit = format.limits.find(line);
        const std::size_t most = limit == format.limits.end() ? 252 : limit->second;
        FUZZ_CHECK(end - start <= most);
        start = end + 1;
    }
    FUZZ_CHECK(line == format.lines);
    // Whatever the writer writes, the reader of the same table takes.
    DropfileReading reading;
    FUZZ_CHECK(readDropfile(format.format, text, &reading).what.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PcboardRecord record{};
    const std::size_t recordBytes = size < sizeof record ? size : sizeof record;
    std::memcpy(&record, data, recordBytes);
    // The rest: the board, a NUL, the sysop.
    const std::string rest(reinterpret_cast<const char*>(data) + recordBytes, size - recordBytes);
    const std::size_t nul = rest.find('\0');
    const std::string board = rest.substr(0, nul);
    const std::string sysop = nul == std::string::npos ? "Sysop" : rest.substr(nul + 1);

    FUZZ_CHECK(settingNameProblem(board).empty() == doorsKeep(board));
    FUZZ_CHECK(settingNameProblem(sysop).empty() == doorsKeep(sysop));
    if (!doorsKeep(board) || !doorsKeep(sysop)) {
        return 0; // refused: nothing is written
    }
    DropfileSettings settings;
    settings.board = board;
    settings.sysop = sysop;
    settings.nodeDirectory = std::string(static_cast<std::size_t>(record.nodeNumber & 0x7F), 'd');
    const DropfileValues values = dropfileValues(record, settings);
    FUZZ_CHECK(values.userRecord >= 0 && values.userRecord <= 65535);
    for (const Format& format : kFormats) {
        checkFormat(format, values);
    }
    const std::string name = dorinfoName(values.node, true);
    FUZZ_CHECK(name.size() == 12 && name.substr(0, 7) == "dorinfo" && name.substr(8) == ".def");
    return 0;
}
