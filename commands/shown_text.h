// Texts that a user gave (port names, paths), as messages show them.
// Scilab formats every console line and error message into a buffer of
// about 4 KB and aborts the whole process on a longer one, so a long name is
// shown by its start and its end; what is opened is never shortened.
#pragma once

#include <cstddef>
#include <string>

namespace serial {

// Names up to this many bytes are shown whole.
constexpr std::size_t shown_text_limit = 200;

// `text` (bytes in the process's locale) as it stands when it is short, else
// its first and last characters, about 96 bytes of each, joined by "...".
// Characters are never cut in two.
std::string shown_text(const std::string& text);

// A name that only ASCII can spell (a type, a kind of checksum), as
// messages show it: printable ASCII as given, anything else as '?', and a
// long one shortened as above.
std::string shown_name(const wchar_t* text);

}  // namespace serial
