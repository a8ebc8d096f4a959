// The Telnet layer of rfc2217:// ports: decoding what a server sends into
// data bytes and commands, encoding what portavo sends, and the option
// negotiation of a client. Pure: no sockets, no clock; the network device
// (connecting.cpp and its neighbours) feeds it and sends what it produces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace serial {
namespace telnet {

constexpr unsigned char iac = 255;
constexpr unsigned char dont = 254;
constexpr unsigned char do_ = 253;
constexpr unsigned char wont = 252;
constexpr unsigned char will = 251;
constexpr unsigned char sb = 250;
constexpr unsigned char se = 240;

constexpr unsigned char option_binary = 0;
constexpr unsigned char option_echo = 1;
constexpr unsigned char option_suppress_go_ahead = 3;
constexpr unsigned char option_com_port = 44;

// The COM-PORT-OPTION's commands (RFC 2217): a client sends these, a server
// answers with the same command plus 100.
namespace com_port {
constexpr unsigned char signature = 0;
constexpr unsigned char set_baudrate = 1;
constexpr unsigned char set_datasize = 2;
constexpr unsigned char set_parity = 3;
constexpr unsigned char set_stopsize = 4;
constexpr unsigned char set_control = 5;
constexpr unsigned char notify_linestate = 6;
constexpr unsigned char notify_modemstate = 7;
constexpr unsigned char set_linestate_mask = 10;
constexpr unsigned char set_modemstate_mask = 11;
constexpr unsigned char purge_data = 12;
constexpr unsigned char server_offset = 100;
}  // namespace com_port

// Longest subnegotiation kept, option byte excluded. One that runs longer
// still ends only at IAC SE: its bytes are skipped to there and the whole of
// it dropped, none of it taken for data.
constexpr std::size_t longest_subnegotiation = 512;

struct command {
    bool subnegotiation = false;
    unsigned char verb = 0;  // will, wont, do_ or dont; sb for a subnegotiation
    unsigned char option = 0;
    std::vector<unsigned char> payload;  // a subnegotiation's bytes after the option, 255s undoubled
};

// Splits the byte stream from a server into data bytes and commands, across
// any number of calls. Malformed sequences never take data with them:
// IAC before a byte that is no command drops the IAC and keeps the byte; a
// stray SE, or commands without an option (NOP, GA, ...), are dropped; a
// subnegotiation interrupted by another command, or longer than
// longest_subnegotiation, is dropped, and nothing of it is data.
class decoder {
   public:
    // Decodes `size` bytes in place: the data bytes among them are moved to
    // the front of `bytes` and their count returned; commands are appended to
    // `commands`.
    std::size_t decode(unsigned char* bytes, std::size_t size, std::vector<command>& commands);

    // Whether a sequence is begun and not yet ended.
    bool inside_sequence() const { return state_ != state::data; }

   private:
    enum class state : unsigned char { data, iac, option, sb_option, sb_payload, sb_iac };
    // Handles the byte after an IAC; false when it is a data byte after all.
    bool after_iac(unsigned char byte, std::vector<command>& commands);
    // Adds a byte to the subnegotiation under way, unless it is too long to keep.
    void keep_in_subnegotiation(unsigned char byte);
    state state_ = state::data;
    bool overlong_ = false;  // the subnegotiation under way is skipped to its SE
    unsigned char verb_ = 0;
    command pending_;
};

// Appends data bytes to `wire`, each 255 doubled.
void encode_data(const unsigned char* data, std::size_t size, std::vector<unsigned char>& wire);
// Appends IAC verb option.
void encode_option(unsigned char verb, unsigned char option, std::vector<unsigned char>& wire);
// Appends IAC SB option payload IAC SE, the payload's 255s doubled.
void encode_subnegotiation(unsigned char option, const unsigned char* payload, std::size_t size,
                           std::vector<unsigned char>& wire);

// A client's side of option negotiation, for each option: whether this end
// does it (we said WILL and the server DO) and whether the server does (it
// said WILL and we DO). A request is answered only when it changes the
// option's state (RFC 854), so that two ends never loop and a server that
// repeats a request gets one answer; an option that nobody asked for is
// refused, once.
class negotiation {
   public:
    enum class standing : unsigned char { no, asked, yes, refused };

    // The options this end agrees to do, and to let the server do.
    void accept_local(unsigned char option) { local_wanted_[option] = true; }
    void accept_remote(unsigned char option) { remote_wanted_[option] = true; }

    // Asks to do an option (WILL) or that the server does one (DO).
    void ask_local(unsigned char option, std::vector<unsigned char>& wire);
    void ask_remote(unsigned char option, std::vector<unsigned char>& wire);

    // Takes the server's WILL, WONT, DO or DONT and appends the answer, if any.
    void receive(unsigned char verb, unsigned char option, std::vector<unsigned char>& wire);

    standing local(unsigned char option) const { return local_[option]; }
    standing remote(unsigned char option) const { return remote_[option]; }

   private:
    standing local_[256] = {};
    standing remote_[256] = {};
    bool local_wanted_[256] = {};
    bool remote_wanted_[256] = {};
};

}  // namespace telnet
}  // namespace serial
