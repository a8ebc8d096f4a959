// The one way out for what the commands print on Scilab's console and for
// the errors they raise. Scilab 6.1.1 formats a console line into a buffer
// of 4096 bytes and aborts the whole process on a longer one (sciprint); an
// error message is cut at 4094 bytes (Scierror), wherever that falls. Every
// text therefore passes through here, whoever composed it: one longer than
// those routines hold keeps its start and its end, joined by "...", without
// cutting a character in two.
#pragma once

#include <cstddef>
#include <string>

#include "host/scilab_host.h"

namespace serial {

// The most bytes of text, terminator excluded, that both routines hold whole.
constexpr std::size_t message_limit = 4094;

#if defined(__GNUC__)
#define PORTAVO_PRINTF(format_at, first_argument) __attribute__((format(printf, format_at, first_argument)))
#else
#define PORTAVO_PRINTF(format_at, first_argument)
#endif

// sciprint: a printf-style line on the console.
void print_message(const char* format, ...) PORTAVO_PRINTF(1, 2);

// Scierror: a printf-style message as the error of the running command.
void raise_error(int number, const char* format, ...) PORTAVO_PRINTF(2, 3);

// While one exists, the errors raised are kept here rather than given to
// Scilab: a block of a diagram runs inside Xcos's simulator, which takes its
// errors in its own way (blocks/). The first error raised is kept.
class kept_errors {
   public:
    kept_errors();
    ~kept_errors();
    kept_errors(const kept_errors&) = delete;
    kept_errors& operator=(const kept_errors&) = delete;
    bool raised() const { return raised_; }
    const std::string& text() const { return text_; }
    void forget() {
        raised_ = false;
        text_.clear();
    }
    void keep(const std::string& text) {
        if (raised_) return;
        raised_ = true;
        text_ = text;
    }

   private:
    kept_errors* outer_;
    bool raised_ = false;
    std::string text_;
};

}  // namespace serial

// Nothing else may name Scilab's own routines: a message written straight to
// them would escape the bound.
#if defined(__GNUC__) && !defined(PORTAVO_MESSAGES_OWN_ROUTINES)
#pragma GCC poison sciprint Scierror
#endif
