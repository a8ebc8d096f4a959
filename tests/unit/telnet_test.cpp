// The Telnet layer on its own: decoding data and commands, malformed
// sequences that keep the data around them, any split of the stream into
// pieces, encoding, and a client's option negotiation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/network/telnet.h"

using namespace serial::telnet;

namespace {

using bytes = std::vector<unsigned char>;

struct decoded {
    bytes data;
    std::vector<command> commands;
};

// Decodes `stream` in pieces of `piece` bytes (0: in one call).
decoded decode_all(const bytes& stream, std::size_t piece = 0) {
    decoder parser;
    decoded out;
    std::size_t at = 0;
    do {
        const std::size_t size = piece == 0 ? stream.size() - at : std::min(piece, stream.size() - at);
        bytes chunk(stream.begin() + static_cast<std::ptrdiff_t>(at),
                    stream.begin() + static_cast<std::ptrdiff_t>(at + size));
        const std::size_t data = parser.decode(chunk.data(), chunk.size(), out.commands);
        out.data.insert(out.data.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(data));
        at += size;
    } while (at < stream.size());
    return out;
}

std::string describe(const std::vector<command>& commands) {
    std::string text;
    for (const command& c : commands) {
        text += c.subnegotiation ? "SB" : c.verb == will ? "WILL" : c.verb == wont ? "WONT" : c.verb == do_ ? "DO" : "DONT";
        text += " " + std::to_string(c.option);
        for (unsigned char b : c.payload) text += "," + std::to_string(b);
        text += ";";
    }
    return text;
}

struct decode_case {
    const char* what;
    bytes stream;
    bytes data;
    const char* commands;
};

const decode_case decode_cases[] = {
    {"plain data", {'a', 'b', 'c'}, {'a', 'b', 'c'}, ""},
    {"a doubled 255 is one data byte", {1, iac, iac, 2}, {1, 255, 2}, ""},
    {"options between data", {'a', iac, will, 44, 'b', iac, dont, 1, 'c'}, {'a', 'b', 'c'}, "WILL 44;DONT 1;"},
    {"a subnegotiation with a doubled 255", {'x', iac, sb, 44, 107, iac, iac, iac, se, 'y'}, {'x', 'y'}, "SB 44,107,255;"},
    {"commands without an option are dropped", {'a', iac, 241, iac, 249, 'b'}, {'a', 'b'}, ""},
    {"a stray SE is dropped", {'a', iac, se, 'b'}, {'a', 'b'}, ""},
    {"IAC before a byte that is no command keeps the byte", {'a', iac, 'b', 'c'}, {'a', 'b', 'c'}, ""},
    {"an option command inside a subnegotiation ends it", {iac, sb, 44, 1, 2, iac, will, 3, 'z'}, {'z'}, "WILL 3;"},
    {"a new SB inside a subnegotiation starts over", {iac, sb, 44, 9, iac, sb, 44, 105, 1, iac, se, 'k'}, {'k'},
     "SB 44,105,1;"},
    {"IAC and a data byte inside a subnegotiation end it, the byte is data",
     {iac, sb, 44, 9, iac, 'q', 'r'}, {'q', 'r'}, ""},
    {"an empty subnegotiation", {iac, sb, 44, iac, se, 'e'}, {'e'}, "SB 44;"},
    {"a 255 as the option of a subnegotiation", {iac, sb, iac, 7, iac, se, 'e'}, {'e'}, "SB 255,7;"},
};

}  // namespace

TEST(TelnetDecode, TableOfStreams) {
    for (const decode_case& c : decode_cases) {
        // In one piece, and byte by byte: the split never matters.
        for (std::size_t piece : {std::size_t {0}, std::size_t {1}, std::size_t {2}}) {
            decoded out = decode_all(c.stream, piece);
            EXPECT_EQ(out.data, c.data) << c.what << " in pieces of " << piece;
            EXPECT_EQ(describe(out.commands), c.commands) << c.what << " in pieces of " << piece;
        }
    }
}

TEST(TelnetDecode, AnOverlongSubnegotiationIsSkippedToItsEndAndNoneOfItIsData) {
    // Of an unknown option and of the COM-PORT-OPTION, just over the limit and
    // far over it, with doubled 255s inside: nothing of it arrives, the data
    // on both sides does, and the decoder keeps no more than the limit.
    for (unsigned char option : {static_cast<unsigned char>(200), option_com_port}) {
        for (std::size_t length : {longest_subnegotiation + 1, std::size_t {8000}}) {
            bytes payload;
            for (std::size_t at = 0; at < length; ++at) payload.push_back(static_cast<unsigned char>(at * 37 + 11));
            bytes stream = {'a', 'b'};
            encode_subnegotiation(option, payload.data(), payload.size(), stream);
            stream.insert(stream.end(), {'d', 'e'});
            encode_subnegotiation(option_com_port, payload.data(), 3, stream);  // a short one after it still counts
            for (std::size_t piece : {std::size_t {0}, std::size_t {1}, std::size_t {7}}) {
                decoded out = decode_all(stream, piece);
                EXPECT_EQ(out.data, (bytes {'a', 'b', 'd', 'e'})) << length << " in pieces of " << piece;
                ASSERT_EQ(out.commands.size(), 1u) << length << " in pieces of " << piece;
                EXPECT_EQ(out.commands[0].payload, bytes(payload.begin(), payload.begin() + 3));
            }
        }
    }
    // Exactly the limit is still a subnegotiation.
    bytes limit(longest_subnegotiation, 'x');
    bytes stream;
    encode_subnegotiation(option_com_port, limit.data(), limit.size(), stream);
    decoded out = decode_all(stream, 5);
    ASSERT_EQ(out.commands.size(), 1u);
    EXPECT_EQ(out.commands[0].payload, limit);
    // Another command inside an overlong one still ends it, as in a short one.
    bytes cut = {iac, sb, 44};
    cut.insert(cut.end(), 2 * longest_subnegotiation, 'y');
    cut.insert(cut.end(), {iac, will, 3, 'z'});
    out = decode_all(cut, 9);
    EXPECT_EQ(out.data, (bytes {'z'}));
    EXPECT_EQ(describe(out.commands), "WILL 3;");
}

TEST(TelnetDecode, InsideSequenceTellsAHalfDecodedCommand) {
    decoder parser;
    std::vector<command> commands;
    bytes half = {'a', iac, sb, 44};
    EXPECT_EQ(parser.decode(half.data(), half.size(), commands), 1u);
    EXPECT_TRUE(parser.inside_sequence());
    bytes rest = {iac, se};
    EXPECT_EQ(parser.decode(rest.data(), rest.size(), commands), 0u);
    EXPECT_FALSE(parser.inside_sequence());
    EXPECT_EQ(describe(commands), "SB 44;");
}

TEST(TelnetEncode, EveryByteValueRoundTripsAndOnly255IsDoubled) {
    bytes all;
    for (int value = 0; value < 256; ++value) all.push_back(static_cast<unsigned char>(value));
    bytes wire;
    encode_data(all.data(), all.size(), wire);
    EXPECT_EQ(wire.size(), 257u);
    EXPECT_EQ(decode_all(wire, 3).data, all);

    bytes command;
    const unsigned char payload[] = {1, 0, 0, 255, 255};
    encode_subnegotiation(option_com_port, payload, sizeof payload, command);
    EXPECT_EQ(command, (bytes {iac, sb, 44, 1, 0, 0, 255, 255, 255, 255, iac, se}));
    decoded out = decode_all(command);
    EXPECT_TRUE(out.data.empty());
    EXPECT_EQ(describe(out.commands), "SB 44,1,0,0,255,255;");
}

TEST(TelnetNegotiation, RequestsAreAnsweredOnceAndUnwantedOptionsRefused) {
    negotiation options;
    options.accept_local(option_binary);
    options.accept_remote(option_binary);
    bytes wire;
    options.ask_local(option_com_port, wire);
    options.ask_local(option_com_port, wire);  // asked once only
    EXPECT_EQ(wire, (bytes {iac, will, 44}));
    EXPECT_EQ(options.local(option_com_port), negotiation::standing::asked);

    struct step {
        unsigned char verb;
        unsigned char option;
        bytes answer;
        negotiation::standing local;
        negotiation::standing remote;
    };
    using s = negotiation::standing;
    const step steps[] = {
        {do_, 44, {}, s::yes, s::no},                          // the answer to our WILL: nothing more
        {do_, 44, {}, s::yes, s::no},                          // said again: no loop
        {will, 0, {iac, do_, 0}, s::no, s::yes},               // binary from the server: agreed
        {do_, 0, {iac, will, 0}, s::yes, s::yes},              // and from us
        {will, 1, {iac, dont, 1}, s::no, s::refused},          // echo: not wanted
        {do_, 24, {iac, wont, 24}, s::refused, s::no},         // terminal type: not wanted
        {dont, 44, {iac, wont, 44}, s::refused, s::no},        // the server withdraws: acknowledged
        {wont, 0, {iac, dont, 0}, s::yes, s::refused},
        {wont, 0, {}, s::yes, s::refused},                     // no change, no answer
    };
    for (const step& one : steps) {
        bytes answer;
        options.receive(one.verb, one.option, answer);
        EXPECT_EQ(answer, one.answer) << int(one.verb) << " " << int(one.option);
        EXPECT_EQ(options.local(one.option), one.local) << int(one.verb) << " " << int(one.option);
        EXPECT_EQ(options.remote(one.option), one.remote) << int(one.verb) << " " << int(one.option);
    }
}

TEST(TelnetNegotiation, ARepeatedRequestIsAnsweredOncePerChangeOfState) {
    negotiation options;
    options.accept_local(option_binary);
    bytes wire;
    // An unwanted option asked for a thousand times: one refusal.
    for (int round = 0; round < 1000; ++round) {
        options.receive(do_, 24, wire);
        options.receive(will, 1, wire);
    }
    EXPECT_EQ(wire, (bytes {iac, wont, 24, iac, dont, 1}));
    // A wanted one, switched on and off: each change answered, repeats not.
    wire.clear();
    for (int round = 0; round < 3; ++round) {
        options.receive(do_, option_binary, wire);
        options.receive(do_, option_binary, wire);
        options.receive(dont, option_binary, wire);
        options.receive(dont, option_binary, wire);
    }
    const bytes one_round = {iac, will, 0, iac, wont, 0};
    bytes expected;
    for (int round = 0; round < 3; ++round) expected.insert(expected.end(), one_round.begin(), one_round.end());
    EXPECT_EQ(wire, expected);
}
