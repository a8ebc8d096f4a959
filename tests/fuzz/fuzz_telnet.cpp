// libFuzzer target for the Telnet layer of rfc2217:// ports (device/network/telnet.cpp),
// which decodes whatever a server sends. Two properties, on top of what
// AddressSanitizer and UndefinedBehaviorSanitizer catch:
//   - any stream decodes to the same data and commands however it is split
//     into pieces, and never to more data bytes than it holds; the client's
//     negotiation answers each command with at most one of its own, and a
//     request that repeats the one before it about the same option with none;
//   - data bytes, escaped, with well-formed commands, subnegotiations of any
//     length (beyond the longest kept, too) and malformed sequences between
//     them, come out whole and in order, and no kept subnegotiation is longer
//     than the longest kept.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

#include "device/network/telnet.h"

using namespace serial::telnet;

namespace {

using bytes = std::vector<unsigned char>;

struct outcome {
    bytes data;
    std::vector<command> commands;
};

outcome decode_in_pieces(const bytes& stream, const std::vector<std::size_t>& cuts) {
    decoder parser;
    outcome out;
    std::size_t at = 0;
    for (std::size_t cut = 0; at < stream.size(); ++cut) {
        std::size_t size = cut < cuts.size() ? cuts[cut] : stream.size() - at;
        if (size == 0 || size > stream.size() - at) size = stream.size() - at;
        bytes piece(stream.begin() + static_cast<std::ptrdiff_t>(at),
                    stream.begin() + static_cast<std::ptrdiff_t>(at + size));
        const std::size_t data = parser.decode(piece.data(), piece.size(), out.commands);
        if (data > piece.size()) std::abort();
        out.data.insert(out.data.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(data));
        at += size;
    }
    return out;
}

bool same(const std::vector<command>& a, const std::vector<command>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].subnegotiation != b[i].subnegotiation || a[i].verb != b[i].verb || a[i].option != b[i].option ||
            a[i].payload != b[i].payload) {
            return false;
        }
    }
    return true;
}

// Malformed sequences that end in the data state, with the data they leave.
struct junk {
    bytes wire;
    bytes data;
};
const junk junks[] = {
    {{iac, 241}, {}},
    {{iac, se}, {}},
    {{iac, 17}, {17}},
    {{iac, sb, 44, 1, 2, iac, will, 5}, {}},
    {{iac, sb, 44, 1, iac, 'k'}, {'k'}},
    {{iac, sb, 44, 1, iac, sb, 44, 2, iac, se}, {}},
    {{iac, sb, 200, iac, iac, iac, se}, {}},
    {{iac, will, 250}, {}},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    FuzzedDataProvider provider(input, size);
    std::vector<std::size_t> cuts;
    for (int k = provider.ConsumeIntegralInRange<int>(0, 16); k > 0; --k) {
        cuts.push_back(provider.ConsumeIntegralInRange<std::size_t>(1, 64));
    }
    if (provider.ConsumeBool()) {
        const bytes stream = provider.ConsumeRemainingBytes<unsigned char>();
        const outcome whole = decode_in_pieces(stream, {});
        const outcome pieces = decode_in_pieces(stream, cuts);
        if (whole.data != pieces.data || !same(whole.commands, pieces.commands)) std::abort();
        negotiation options;
        options.accept_local(option_com_port);
        options.accept_remote(option_binary);
        // The verb last received about each option, for this end (DO, DONT)
        // and for the server (WILL, WONT).
        unsigned char last[2][256] = {};
        for (const command& c : whole.commands) {
            if (c.subnegotiation) {
                if (c.payload.size() > longest_subnegotiation) std::abort();
                continue;
            }
            bytes answer;
            options.receive(c.verb, c.option, answer);
            if (answer.size() > 3) std::abort();
            unsigned char& before = last[c.verb == do_ || c.verb == dont][c.option];
            if (before == c.verb && !answer.empty()) std::abort();
            before = c.verb;
        }
        return 0;
    }
    bytes stream;
    bytes expected;
    while (provider.remaining_bytes() > 0) {
        switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: {
                const bytes data = provider.ConsumeBytes<unsigned char>(provider.ConsumeIntegralInRange<std::size_t>(0, 32));
                encode_data(data.data(), data.size(), stream);
                expected.insert(expected.end(), data.begin(), data.end());
                break;
            }
            case 1:
                encode_option(provider.ConsumeIntegralInRange<unsigned char>(will, dont), provider.ConsumeIntegral<unsigned char>(),
                              stream);
                break;
            case 2: {
                // Mostly short, as real ones are; now and then beyond the longest kept.
                const std::size_t length = provider.ConsumeBool()
                                               ? provider.ConsumeIntegralInRange<std::size_t>(0, 8)
                                               : provider.ConsumeIntegralInRange<std::size_t>(0, 3 * longest_subnegotiation);
                const bytes payload = provider.ConsumeBytes<unsigned char>(length);
                encode_subnegotiation(provider.ConsumeIntegral<unsigned char>(), payload.data(), payload.size(), stream);
                break;
            }
            default: {
                const junk& one = junks[provider.ConsumeIntegralInRange<std::size_t>(0, sizeof junks / sizeof junks[0] - 1)];
                stream.insert(stream.end(), one.wire.begin(), one.wire.end());
                expected.insert(expected.end(), one.data.begin(), one.data.end());
                break;
            }
        }
    }
    const outcome out = decode_in_pieces(stream, cuts);
    if (out.data != expected) std::abort();
    for (const command& c : out.commands) {
        if (c.payload.size() > longest_subnegotiation) std::abort();
    }
    return 0;
}
