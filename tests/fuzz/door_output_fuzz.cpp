// Arbitrary door output through the one walk to the caller: read whole and
// split where the input's first byte says, for each character set and
// screen; and what the caller's keys learnt of the door's queries on the way.
#include "fuzz_support.h"
#include "line/door_output.h"

#include <cstdint>
#include <string>

namespace {

struct Walked {
    std::string out;
    bool answerIsKey;
};

Walked walk(DoorCharset charset, bool ansiSys, std::string_view door, std::size_t cut) {
    DoorOutput output(charset, ansiSys);
    CallerKeys keys;
    Walked walked;
    cut = cut > door.size() ? door.size() : cut;
    (void)output.feed(door.substr(0, cut), &walked.out, &keys);
    (void)output.feed(door.substr(cut), &walked.out, &keys);
    output.cancel(&walked.out);
    walked.answerIsKey = keys.fromCaller("\x1b[1;1R");
    return walked;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    const std::size_t cut = size == 0 ? 0 : bytes[0];
    for (const DoorCharset charset : {DoorCharset::Same, DoorCharset::Cp437}) {
        for (const bool ansiSys : {false, true}) {
            const Walked whole = walk(charset, ansiSys, input, input.size());
            const Walked split = walk(charset, ansiSys, input, cut);
            // Where a read ends changes nothing.
            FUZZ_CHECK(whole.out == split.out && whole.answerIsKey == split.answerIsKey);
            if (charset == DoorCharset::Same && !ansiSys) {
                FUZZ_CHECK(whole.out == input); // nothing to translate, nothing to fix
            }
        }
    }
    return 0;
}
