// Arbitrary bytes as PCBOARD.SYS, of any length, through the record read, the
// caller profile and the three modes' value building. Nothing is started.
#include "fuzz_support.h"
#include "hostrec/caller_profile.h"
#include "hostrec/record_file.h"
#include "launcher/environment_mode.h"
#include "launcher/parameter_mode.h"
#include "launcher/remote_inf_mode.h"
#include "platform/shell_quote.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

std::size_t count(const std::string& text, char c) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

// Fails on ASCII small letters alone, so digits, blanks and high bytes pass. Empty text passes
// too, which is why callers test for that separately.
bool isUpper(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Holds for a profile fresh from buildCallerProfile, while its texts still have their full fixed
// widths; after trimDeliveredValues the sizes need no longer match.
void checkProfile(const CallerProfile& p) {
    FUZZ_CHECK(p.fullName.size() == 25 && p.connectSpeed.size() == 5 && p.password.size() == 12 &&
               p.firstName.size() == 15 && p.languageExt.size() == 4);
    FUZZ_CHECK(p.commPort.size() == 1 && p.commPort[0] >= '0' && p.commPort[0] <= '9');
    FUZZ_CHECK(p.ansiMode == "ON" || p.ansiMode == "OFF");
    // std::stoi throws when the text does not start with a number, and nothing here catches it, so
    // such a value ends the run just as a failed check does.
    const int node = std::stoi(p.nodeNumber);
    FUZZ_CHECK(node >= 0 && node <= 128);
    const int conference = std::stoi(p.conferenceArea);
    FUZZ_CHECK(conference >= -32768 && conference <= 32767);
}

// Needs the trimmed profile, since a value longer than one character may not end in a blank. A
// single character may be a blank, so that a value is never empty.
void checkRemoteInf(const CallerProfile& p) {
    const std::string line = remoteInfLine(p);
    std::size_t commas = 0;
    for (const std::string* v :
         {&p.fullName, &p.connectSpeed, &p.password, &p.commPort, &p.ansiMode}) {
        FUZZ_CHECK(!v->empty() && isUpper(*v));
        FUZZ_CHECK(v->size() == 1 || v->back() != ' ');
        commas += count(*v, ',');
    }
    // Five values are joined by four commas, and commas inside values are kept. A name such as
    // DOE, J adds one, so the line then has five.
    FUZZ_CHECK(count(line, ',') == commas + 4);
    FUZZ_CHECK(count(line, '\r') == 0 && count(line, '\n') == 0);
}

// Builds the same parameters into an sh line and a cmd.exe line. The sh line is split again by
// shellWords and must give back the words that went in; the cmd.exe line is scanned for special
// characters left bare.
void checkParameters(const CallerProfile& p) {
    const std::string parameters = parameterLine(p);
    const std::string line = platform::shCommandLine("door.sh", platform::wordsOf(parameters));
    std::vector<std::string> expected = {"./door.sh"};
    for (std::string_view w : platform::splitWords(parameters)) {
        expected.emplace_back(w);
    }
    FUZZ_CHECK(shellWords(line) == expected);
    // A catalogue's word keeps its blanks: the whole line as one word.
    FUZZ_CHECK(shellWords(platform::shCommandLine("door.sh", {parameters})) ==
               (std::vector<std::string>{"./door.sh", parameters}));

    // cmd.exe: outside the program's quotes every special character is
    // escaped; inside a word's own quotes (a word with a tab) cmd would
    // still expand %, which is never there.
    const std::string cmd = platform::cmdCommandLine("DOOR.BAT", platform::wordsOf(parameters));
    // The first quote opens a pair around the whole command, and the next two enclose the program.
    // The outer pair closes with the last character, which the loop below stops short of.
    const std::string head = "\"\"DOOR.BAT\"";
    FUZZ_CHECK(cmd.compare(0, head.size(), head) == 0 && cmd.back() == '"');
    bool quoted = false;
    for (std::size_t i = head.size(); i + 1 < cmd.size(); ++i) {
        if (cmd[i] == '"') {
            quoted = !quoted;
        } else if (quoted) {
            FUZZ_CHECK(cmd[i] != '%');
        } else if (std::string("&|<>^()%!").find(cmd[i]) != std::string::npos) {
            FUZZ_CHECK(cmd[i] == '^' && i + 1 + 1 < cmd.size()); // never the last
            ++i;                                                 // the escaped character
        }
    }
    FUZZ_CHECK(!quoted);
}

void checkEnvironment(const CallerProfile& p, const std::string& option) {
    const char* const names[] = {"NM", "CS", "PW", "CP", "AN", "NN", "CA", "FN", "LG"};
    const std::size_t widths[] = {25, 5, 12, 1, 3, 3, 6, 15, 4};
    // The lowest row the next entry may have. After row 4 it is 5, so a repeat of row 4 or a step
    // back to row 2 fails.
    std::size_t last = 0;
    for (const std::string& entry : environmentEntries(p, option)) {
        FUZZ_CHECK(isUpper(entry) && entry.size() > 3 && entry[2] == '=');
        // An unknown name gives row 9, one past the table, and the check on row stops the run
        // before widths is indexed with it.
        const auto row = static_cast<std::size_t>(
            std::find_if(std::begin(names), std::end(names),
                         [&](const char* n) { return entry.compare(0, 2, n) == 0; }) -
            std::begin(names));
        FUZZ_CHECK(row < 9 && row >= last); // in table order, each once
        last = row + 1;
        FUZZ_CHECK(entry.size() - 3 <= widths[row]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The process id keeps fuzzers running side by side off each other's file. Within one process
    // the path stays the same and each input overwrites the last.
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("quendal-fuzz-" + std::to_string(getpid()));
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        FUZZ_CHECK(out != nullptr);
        FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, out) == size);
        // Closing flushes the buffered bytes, so it has to succeed before readRecord opens the
        // file.
        FUZZ_CHECK(std::fclose(out) == 0);
    }
    PcboardRecord record{};
    FUZZ_CHECK(readRecord(record, file.c_str()) == 0);
    // A short file is still read with result 0, so only the bytes that the input had are compared.
    // Bytes beyond kRecordSize are not part of the record.
    const std::size_t kept = std::min(size, kRecordSize);
    FUZZ_CHECK(std::equal(data, data + kept, reinterpret_cast<const std::uint8_t*>(&record)));

    CallerProfile profile = buildCallerProfile(record);
    checkProfile(profile);
    // Bytes after the record stand in for the /E option.
    const std::string option =
        size > kRecordSize
            ? std::string(reinterpret_cast<const char*>(data) + kRecordSize, size - kRecordSize)
            : std::string("/E:nm:cs:pw:cp:an:nn:ca:fn:lg");
    checkEnvironment(profile, option);
    // Trimming changes the profile in place, so it comes after the checks on fixed widths and
    // before the two that look at delivered values.
    trimDeliveredValues(profile);
    checkRemoteInf(profile);
    checkParameters(profile);
    return 0;
}
