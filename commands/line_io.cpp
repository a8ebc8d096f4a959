#include "commands/line_io.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "commands/arguments.h"
#include "commands/messages.h"
#include "commands/shown_text.h"

namespace serial {

namespace {

// A line read asks the device for at most this much at a time.
constexpr std::uint32_t line_chunk = 64 * 1024;

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The locale's bytes as a text; false when they are not one (a zero byte,
// or bytes the locale cannot read). Given `unfinished`, bytes at the end
// that begin a character the line does not finish are not converted: their
// count goes there.
bool to_text(const unsigned char* bytes, std::size_t count, std::wstring& text, std::size_t* unfinished = nullptr) {
    text.clear();
    std::mbstate_t state {};
    const char* at = reinterpret_cast<const char*>(bytes);
    std::size_t left = count;
    while (left > 0) {
        wchar_t c = 0;
        std::size_t used = std::mbrtowc(&c, at, left, &state);
        if (used == static_cast<std::size_t>(-2) && unfinished != nullptr) {
            *unfinished = left;
            return true;
        }
        if (used == 0 || used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) return false;
        text += c;
        at += used;
        left -= used;
    }
    return true;
}

// A received byte against a byte of a terminator.
bool same_byte(unsigned char got, char expected) { return got == static_cast<unsigned char>(expected); }

// How many bytes at the end of `bytes` begin `terminator` without ending it:
// the longest proper prefix of the terminator that they end with.
std::size_t terminator_begun_at_end(const unsigned char* bytes, std::size_t count, const std::string& terminator) {
    for (std::size_t length = std::min(count, terminator.size() - 1); length > 0; --length) {
        if (std::equal(bytes + count - length, bytes + count, terminator.begin(), same_byte)) {
            return length;
        }
    }
    return 0;
}

const char* const not_converted =
    "Error reading from serial port: the line cannot be converted from the current locale; its bytes wait for "
    "read_serial.\n";

}  // namespace

bool write_line(port_record& port, const wchar_t* text) {
    std::size_t length = 0;
    if (!text_length_in_bytes(text, length)) return false;
    std::string bytes(length + 1, '\0');
    std::wcstombs(&bytes[0], text, length + 1);
    bytes.resize(length);
    return write_line_bytes(port, bytes);
}

bool write_line_bytes(port_record& port, const std::string& text) {
    const std::string line = text + port.settings.write_terminator;
    const std::uint32_t count = static_cast<std::uint32_t>(line.size());
    return check_sent(write_device(port.handle, reinterpret_cast<const unsigned char*>(line.data()), count, port.limits),
                      count, port);
}

bool read_line(port_record& port, bool incomplete_is_error, std::wstring& line, bool& complete) {
    const std::string& terminator = port.settings.read_terminator;
    const std::int64_t deadline = now_ms() + port.settings.line_timeout_ms;
    receive_buffer& buffer = port.received;
    std::size_t searched = 0;  // bytes of the buffer known to hold no terminator start
    for (;;) {
        // Bytes that began the terminator of a line given incomplete: what
        // completes them ends that line, not a new empty one.
        if (buffer.begun_terminator() > 0) {
            const std::size_t have = std::min(buffer.size(), terminator.size());
            if (!std::equal(buffer.data(), buffer.data() + have, terminator.begin(), same_byte)) {
                buffer.mark_begun_terminator(0);  // they were the line's text after all
            } else if (have == terminator.size()) {
                buffer.take(terminator.size());
                searched = 0;
            }
        }
        const unsigned char* start = buffer.data();
        const unsigned char* end = start + buffer.size();
        const unsigned char* found =
            std::search(start + searched, end, terminator.begin(), terminator.end(), same_byte);
        if (found != end) {
            const std::size_t length = static_cast<std::size_t>(found - start);
            if (!to_text(start, length, line)) {
                raise_error(error_value, not_converted);
                return false;
            }
            buffer.take(length + terminator.size());
            complete = true;
            return true;
        }
        searched = buffer.size() >= terminator.size() ? buffer.size() - terminator.size() + 1 : 0;
        if (buffer.size() >= port.settings.input_limit) {
            raise_error(error_value, "Error reading from serial port: no terminator in %d bytes; they wait for read_serial.\n",
                        static_cast<int>(buffer.size()));
            return false;
        }
        const std::int64_t left = deadline - now_ms();
        if (left <= 0) break;
        const std::uint32_t room =
            static_cast<std::uint32_t>(std::min<std::size_t>(line_chunk, port.settings.input_limit - buffer.size()));
        unsigned char* landing = buffer.room(room);
        transfer_result got = read_available(port.handle, landing, room, static_cast<std::uint32_t>(left), port.limits);
        buffer.keep(got.ok ? got.count : 0);
        if (!got.ok) {
            raise_error(error_value, "Error reading from serial port: %s.\n", shown_failure(got.reason, port.shown_name).c_str());
            return false;
        }
        if (got.interrupted) {
            raise_interrupt(buffer.size() == 0 ? std::string("no line received")
                                               : "no terminator yet; the " + std::to_string(buffer.size()) +
                                                     " bytes received wait for the next read");
            return false;
        }
    }
    if (incomplete_is_error) {
        raise_error(error_value, "Timeout reading from serial port: no terminator within %g s.\n", port.settings.line_timeout_ms / 1000.0);
        return false;
    }
    // The line time may end between the bytes of one character, or of a
    // two-byte terminator: the line gives the characters that came whole,
    // and the rest (the character's bytes, the terminator's first) waits for
    // the next read.
    const std::size_t begun = terminator_begun_at_end(buffer.data(), buffer.size(), terminator);
    std::size_t unfinished = 0;
    if (!to_text(buffer.data(), buffer.size() - begun, line, &unfinished)) {
        raise_error(error_value, not_converted);
        return false;
    }
    const std::size_t kept = unfinished + begun;
    if (kept == 0) {
        buffer.clear();
    } else {
        buffer.take(buffer.size() - kept);
        if (unfinished == 0) buffer.mark_begun_terminator(begun);
    }
    complete = false;
    return true;
}

void store_line(scilabEnv env, int nout, scilabVar* out, const std::wstring& line, bool complete) {
    out[0] = scilab_internal_createString_safe(env, line.c_str());
    if (nout >= 2) out[1] = scilab_internal_createBoolean_safe(env, complete);
}

bool terminator_of_text(const wchar_t* text, std::string& terminator) {
    // Compared character by character, as config_serial compares names.
    static const struct {
        const wchar_t* name;
        const char* bytes;
    } known[] = {{L"LF", "\n"}, {L"CR", "\r"}, {L"CR/LF", "\r\n"}};
    for (const auto& entry : known) {
        std::size_t at = 0;
        while (entry.name[at] != L'\0' && static_cast<wchar_t>(std::towupper(text[at])) == entry.name[at]) ++at;
        if (entry.name[at] == L'\0' && text[at] == L'\0') {
            terminator = entry.bytes;
            return true;
        }
    }
    return false;
}

bool terminator_of_number(double value, std::string& terminator) {
    if (!(value >= 0 && value <= 255 && value == static_cast<int>(value))) return false;
    terminator = std::string(1, static_cast<char>(static_cast<unsigned char>(value)));
    return true;
}

std::wstring terminator_text(const std::string& terminator) {
    if (terminator == "\n") return L"LF";
    if (terminator == "\r") return L"CR";
    if (terminator == "\r\n") return L"CR/LF";
    return std::to_wstring(static_cast<unsigned char>(terminator.at(0)));
}

}  // namespace serial
