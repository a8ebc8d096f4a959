#include "device/network/telnet.h"

#include <cstring>

namespace serial {
namespace telnet {

namespace {

bool is_option_verb(unsigned char byte) { return byte >= will && byte <= dont; }

}  // namespace

bool decoder::after_iac(unsigned char byte, std::vector<command>& commands) {
    if (is_option_verb(byte)) {
        verb_ = byte;
        state_ = state::option;
    } else if (byte == sb) {
        state_ = state::sb_option;
    } else if (byte >= se) {
        // SE without SB, and the commands that take no option (NOP, DM, BRK,
        // IP, AO, AYT, EC, EL, GA): nothing for a serial line.
        state_ = state::data;
    } else {
        // No command at all: a server that forgot to double a 255. The byte
        // after it is data all the same.
        state_ = state::data;
        return false;
    }
    (void)commands;
    return true;
}

void decoder::keep_in_subnegotiation(unsigned char byte) {
    if (overlong_) return;
    if (pending_.payload.size() < longest_subnegotiation) {
        pending_.payload.push_back(byte);
    } else {
        overlong_ = true;
        std::vector<unsigned char>().swap(pending_.payload);
    }
}

std::size_t decoder::decode(unsigned char* bytes, std::size_t size, std::vector<command>& commands) {
    std::size_t out = 0;
    std::size_t at = 0;
    while (at < size) {
        if (state_ == state::data) {
            // Runs of plain data move in one piece.
            const void* found = std::memchr(bytes + at, iac, size - at);
            const std::size_t end = found == nullptr ? size : static_cast<std::size_t>(
                                                                  static_cast<const unsigned char*>(found) - bytes);
            if (end > at) {
                if (out != at) std::memmove(bytes + out, bytes + at, end - at);
                out += end - at;
                at = end;
            }
            if (at < size) {
                state_ = state::iac;
                ++at;
            }
            continue;
        }
        const unsigned char byte = bytes[at++];
        switch (state_) {
            case state::data: break;
            case state::iac:
                if (byte == iac) {
                    bytes[out++] = iac;
                    state_ = state::data;
                } else if (!after_iac(byte, commands)) {
                    bytes[out++] = byte;
                }
                break;
            case state::option: {
                command made;
                made.verb = verb_;
                made.option = byte;
                commands.push_back(std::move(made));
                state_ = state::data;
                break;
            }
            case state::sb_option:
                pending_ = command {};
                overlong_ = false;
                pending_.subnegotiation = true;
                pending_.verb = sb;
                pending_.option = byte;
                state_ = state::sb_payload;
                break;
            case state::sb_payload:
                if (byte == iac) {
                    state_ = state::sb_iac;
                } else {
                    keep_in_subnegotiation(byte);
                }
                break;
            case state::sb_iac:
                if (byte == iac) {
                    keep_in_subnegotiation(iac);
                    state_ = state::sb_payload;
                } else if (byte == se) {
                    // One too long to keep whole is skipped to its end, kept nowhere.
                    if (!overlong_) commands.push_back(std::move(pending_));
                    pending_ = command {};
                    overlong_ = false;
                    state_ = state::data;
                } else {
                    // Another command before SE: the subnegotiation is dropped
                    // and the command taken as it stands.
                    pending_ = command {};
                    overlong_ = false;
                    state_ = state::iac;
                    if (!after_iac(byte, commands)) bytes[out++] = byte;
                }
                break;
        }
    }
    return out;
}

void encode_data(const unsigned char* data, std::size_t size, std::vector<unsigned char>& wire) {
    std::size_t at = 0;
    while (at < size) {
        const void* found = std::memchr(data + at, iac, size - at);
        const std::size_t end =
            found == nullptr ? size : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - data);
        wire.insert(wire.end(), data + at, data + end);
        at = end;
        if (at < size) {
            wire.push_back(iac);
            wire.push_back(iac);
            ++at;
        }
    }
}

void encode_option(unsigned char verb, unsigned char option, std::vector<unsigned char>& wire) {
    wire.push_back(iac);
    wire.push_back(verb);
    wire.push_back(option);
}

void encode_subnegotiation(unsigned char option, const unsigned char* payload, std::size_t size,
                           std::vector<unsigned char>& wire) {
    wire.push_back(iac);
    wire.push_back(sb);
    wire.push_back(option);
    encode_data(payload, size, wire);
    wire.push_back(iac);
    wire.push_back(se);
}

void negotiation::ask_local(unsigned char option, std::vector<unsigned char>& wire) {
    if (local_[option] == standing::yes || local_[option] == standing::asked) return;
    local_wanted_[option] = true;
    local_[option] = standing::asked;
    encode_option(will, option, wire);
}

void negotiation::ask_remote(unsigned char option, std::vector<unsigned char>& wire) {
    if (remote_[option] == standing::yes || remote_[option] == standing::asked) return;
    remote_wanted_[option] = true;
    remote_[option] = standing::asked;
    encode_option(do_, option, wire);
}

void negotiation::receive(unsigned char verb, unsigned char option, std::vector<unsigned char>& wire) {
    // DO and DONT are about this end, WILL and WONT about the server.
    const bool about_local = verb == do_ || verb == dont;
    const bool enable = verb == do_ || verb == will;
    standing& now = about_local ? local_[option] : remote_[option];
    const bool wanted = about_local ? local_wanted_[option] : remote_wanted_[option];
    const unsigned char agree = about_local ? will : do_;
    const unsigned char decline = about_local ? wont : dont;
    if (enable) {
        if (now == standing::yes) return;               // already so: no answer, or ends would loop
        if (now == standing::asked) {                   // the answer to our own request
            now = standing::yes;
            return;
        }
        if (wanted) {
            now = standing::yes;
            encode_option(agree, option, wire);
        } else if (now != standing::refused) {
            // Refused once. Asked again, it stays refused: a request that
            // changes nothing is not answered, or a server that repeats it
            // would be sent one refusal for each.
            now = standing::refused;
            encode_option(decline, option, wire);
        }
        return;
    }
    // Disabling is always agreed to; acknowledged only when it changes something.
    const bool was_on = now == standing::yes;
    now = standing::refused;
    if (was_on) encode_option(decline, option, wire);
}

}  // namespace telnet
}  // namespace serial
