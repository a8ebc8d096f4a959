// Texts that a user gave (port names, paths), and the reasons that may carry
// them, as messages show them: a long one by its start and its end, so that
// a message stays readable (and within what Scilab's console holds, which
// commands/messages.h ensures for every message). What is opened is never
// shortened.
#pragma once

#include <cstddef>
#include <string>

namespace serial {

// Names up to this many bytes are shown whole.
constexpr std::size_t shown_text_limit = 200;

// Reasons (the system's words, a server's, a host name not found) up to
// this many bytes are shown whole.
constexpr std::size_t shown_reason_limit = 512;

// `text` (bytes in the process's locale) as it stands when it has at most
// `limit` bytes, else its first and last characters, at most `end_bytes` of
// each, joined by "...". Characters are never cut in two.
std::string shortened(const std::string& text, std::size_t limit, std::size_t end_bytes);

// `text` with its control characters (bytes below 0x20 and 0x7f, and the
// locale's other controls, such as U+009B) written out as \n, \r, \t or
// \xHH for each of their bytes, so that a name or a system's text can
// neither split a message nor move the terminal's cursor or colour it. A
// backslash stays as it is (Windows paths are full of them).
std::string escaped(const std::string& text);

// A name: escaped, whole up to shown_text_limit bytes, else about 96 bytes
// of each end.
std::string shown_text(const std::string& text);

// A reason: escaped, whole up to shown_reason_limit bytes, else about 240
// bytes of each end.
std::string shown_reason(const std::string& text);

// Why a port failed, as a read or a write error shows it: a device that was
// removed is named by the port's shown name.
std::string shown_failure(const std::string& reason, const std::string& port_name);

// A name that only ASCII can spell (a type, a kind of checksum), as
// messages show it, between quotes: printable ASCII and the space as given
// (a name with a space in it, which no name has, is seen so), anything else
// as '?', and a long one shortened as above.
std::string shown_name(const wchar_t* text);

}  // namespace serial
