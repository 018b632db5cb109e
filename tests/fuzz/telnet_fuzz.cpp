// Arbitrary bytes through the telnet codec: read whole and split at every
// place the input's first byte picks, a server's and a client's; and the
// same bytes as data, which read back unchanged once BINARY is on.
#include "fuzz_support.h"
#include "line/telnet.h"

#include <cstdint>
#include <string>

namespace {

struct Read {
    std::string data, answers;
};

Read decodeSplit(telnet::Role role, std::string_view wire, std::size_t cut) {
    telnet::Codec codec(role);
    Read read;
    codec.start(&read.answers);
    cut = cut > wire.size() ? wire.size() : cut;
    (void)codec.decode(wire.substr(0, cut), &read.data, &read.answers);
    (void)codec.decode(wire.substr(cut), &read.data, &read.answers);
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    const std::size_t cut = size == 0 ? 0 : bytes[0];
    for (const telnet::Role role : {telnet::Role::Server, telnet::Role::Client}) {
        const Read whole = decodeSplit(role, input, input.size());
        const Read split = decodeSplit(role, input, cut);
        // Where a read ends changes nothing; data never grows, and each
        // command is answered at most once.
        FUZZ_CHECK(whole.data == split.data && whole.answers == split.answers);
        FUZZ_CHECK(whole.data.size() <= input.size());
        FUZZ_CHECK(whole.answers.size() <= 64 + 3 * input.size());
    }

    telnet::Codec codec(telnet::Role::Server);
    std::string answers, data, wire;
    (void)codec.decode(std::string_view("\xff\xfb\x00", 3), &data, &answers); // WILL BINARY
    FUZZ_CHECK(codec.peerBinary() && data.empty());
    telnet::encode(input, true, &wire);
    (void)codec.decode(wire, &data, &answers);
    FUZZ_CHECK(data == input);

    // Outside BINARY, a client reads back what a server sent: bare CRs as
    // CR NUL and back.
    telnet::Codec client(telnet::Role::Client);
    std::string plain, clientAnswers, nvt;
    telnet::encode(input, false, &nvt);
    (void)client.decode(nvt, &plain, &clientAnswers);
    FUZZ_CHECK(plain == input);
    return 0;
}
