/*
 * Cuts long message text to its two ends, walking it by whole multibyte characters; the other
 * functions supply limits, wording or ASCII replacement around that cut.
 */
#include "commands/shown_text.h"

#include "device/serial_device.h"

#include <cwchar>

namespace serial {

std::string shortened(const std::string& text, std::size_t limit, std::size_t end_bytes) {
    if (text.size() <= limit) return text;
    const std::size_t size = text.size();
    std::size_t head_end = 0;
    std::size_t tail_start = size;
    std::mbstate_t state {};
    for (std::size_t at = 0; at < size;) {
        // An invalid or incomplete character gives (size_t)-1 or -2, both above the bytes left,
        // and a null byte gives 0, so the test below catches them and the loop still advances.
        std::size_t length = std::mbrlen(text.data() + at, size - at, &state);
        // A byte the locale cannot read counts as a character of its own.
        if (length == 0 || length > size - at) {
            length = 1;
            state = std::mbstate_t {};
        }
        if (at + length <= end_bytes) head_end = at + length;
        // The first character starting in the last end_bytes: with 201 bytes and 96, the tail
        // starts at 105 or later.
        if (tail_start == size && at >= size - end_bytes) tail_start = at;
        at += length;
    }
    return text.substr(0, head_end) + "..." + text.substr(tail_start);
}

std::string shown_text(const std::string& text) { return shortened(text, shown_text_limit, 96); }

std::string shown_reason(const std::string& text) { return shortened(text, shown_reason_limit, 240); }

std::string shown_failure(const std::string& reason, const std::string& port_name) {
    if (reason == removed_reason) return "the device " + port_name + " was removed";
    return shown_reason(reason);
}

std::string shown_name(const wchar_t* text) {
    std::string shown;
    // Stops at 201 characters, one past the limit, so shown_text still shortens.
    for (; *text != L'\0' && shown.size() <= shown_text_limit; ++text) {
        shown.push_back(*text >= 0x20 && *text < 0x7f ? static_cast<char>(*text) : '?');
    }
    return shown_text(shown);
}

}  // namespace serial
