/*
 * Formats each message into a bounded string, then hands it to Scilab or, for an error, to the
 * innermost live kept_errors. The define must precede the header, which otherwise poisons sciprint
 * and Scierror under GCC.
 */
#define PORTAVO_MESSAGES_OWN_ROUTINES
#include "commands/messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "commands/shown_text.h"
#include "host/scilab_host.h"

namespace serial {

namespace {

std::string formatted(const char* format, std::va_list arguments) {
    // Measuring uses up the list it reads, so it gets a copy.
    std::va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return std::string();
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(length));
    return shortened(text, message_limit, (message_limit - 3) / 2);
}

kept_errors* current_keeper = nullptr;

}  // namespace

kept_errors::kept_errors() : outer_(current_keeper) { current_keeper = this; }

// Keepers must end in reverse order of creation, or this restores the wrong one.
kept_errors::~kept_errors() { current_keeper = outer_; }

void print_message(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const std::string text = formatted(format, arguments);
    va_end(arguments);
    sciprint("%s", text.c_str());
}

void raise_error(int number, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const std::string text = formatted(format, arguments);
    va_end(arguments);
    // A keeper gets the text alone; the error number is dropped.
    if (current_keeper != nullptr) {
        current_keeper->keep(text);
        return;
    }
    // Through "%s", a percent sign in the text is not read as a format.
    Scierror(number, "%s", text.c_str());
}

}  // namespace serial
