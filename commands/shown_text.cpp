/*
 * Prepares names and reasons for messages by writing out control characters and then cutting long
 * results in the middle. Escaping runs first, so the limits count the bytes that are displayed,
 * not those given. Characters are decoded in the process's current locale, with a fresh conversion
 * state in each call, so calls share nothing. Wide names are reduced to ASCII before they take the
 * same path.
 */
#include "commands/shown_text.h"

#include "device/serial_device.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace serial {

std::string escaped(const std::string& text) {
    std::string shown;
    const std::size_t size = text.size();
    std::mbstate_t state {};
    for (std::size_t at = 0; at < size;) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        bool control = byte < 0x20 || byte == 0x7f;
        if (byte >= 0x80) {
            // A character of the locale that is a control (C1's CSI, U+009B,
            // starts an escape sequence as ESC [ does); a byte it cannot read
            // stays as it is, one character of its own.
            wchar_t character = 0;
            const std::size_t read = std::mbrtowc(&character, text.data() + at, size - at, &state);
            // Catches zero and both error results of mbrtowc, (size_t)-1 and (size_t)-2, which
            // exceed any remaining length. The state is reset because a failed conversion leaves
            // it unusable for the next byte.
            if (read == 0 || read > size - at) {
                state = std::mbstate_t {};
            } else {
                length = read;
                control = std::iswcntrl(static_cast<std::wint_t>(character)) != 0;
            }
        }
        if (!control) {
            shown.append(text, at, length);
        } else if (byte == '\n') {
            shown += "\\n";
        } else if (byte == '\r') {
            shown += "\\r";
        } else if (byte == '\t') {
            shown += "\\t";
        } else {
            // Each byte gets its own code: U+009B in UTF-8 is shown as \xc2\x9b.
            for (std::size_t k = 0; k < length; ++k) {
                char code[8];
                std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(text[at + k]));
                shown += code;
            }
        }
        at += length;
    }
    return shown;
}

// `end_bytes` must be at most half of `limit`, or the two ends could overlap. With 200 and 96, an
// ASCII text of 300 bytes keeps bytes 0 to 95 and 204 to 299, 195 bytes with the dots.
std::string shortened(const std::string& text, std::size_t limit, std::size_t end_bytes) {
    if (text.size() <= limit) return text;
    const std::size_t size = text.size();
    std::size_t head_end = 0;
    std::size_t tail_start = size;
    std::mbstate_t state {};
    for (std::size_t at = 0; at < size;) {
        std::size_t length = std::mbrlen(text.data() + at, size - at, &state);
        // A byte the locale cannot read counts as a character of its own.
        if (length == 0 || length > size - at) {
            length = 1;
            state = std::mbstate_t {};
        }
        // Moves on only while whole characters fit: one ASCII byte followed by two-byte characters
        // ends the head at 95, not 96.
        if (at + length <= end_bytes) head_end = at + length;
        if (tail_start == size && at >= size - end_bytes) tail_start = at;
        at += length;
    }
    return text.substr(0, head_end) + "..." + text.substr(tail_start);
}

std::string shown_text(const std::string& text) { return shortened(escaped(text), shown_text_limit, 96); }

std::string shown_reason(const std::string& text) { return shortened(escaped(text), shown_reason_limit, 240); }

std::string shown_failure(const std::string& reason, const std::string& port_name) {
    // Compared before any escaping, so the match is exact. `port_name` is inserted as it stands,
    // so callers pass the form already made for display.
    if (reason == removed_reason) return "the device " + port_name + " was removed";
    return shown_reason(reason);
}

std::string shown_name(const wchar_t* text) {
    std::string shown;
    // Stops after 201 characters, one past the limit, which is enough for shown_text to shorten
    // the name however long the input is.
    for (; *text != L'\0' && shown.size() <= shown_text_limit; ++text) {
        shown.push_back(*text >= 0x20 && *text < 0x7f ? static_cast<char>(*text) : '?');
    }
    return shown_text(shown);
}

}  // namespace serial
