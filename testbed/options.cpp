// portavo-sim's command line: the options, checked, or the usage and exit 2.
#include "simulator.h"

namespace sim {

namespace {

// Printed by bad_usage on stderr and by --help on stdout. The defaults it quotes (meter, 11520, 0,
// 900) are plain text here; the values in force are the initialisers in Options, so change both
// together.
const char* const usage_text =
    "usage: portavo-sim --link PATH [--mode echo|meter|send|silent|flood|modbus|modbus-server|stream] [--bytes LIST]\n"
    "                   [--rate BYTES_PER_S] [--count N] [--lines] [--report FILE]\n"
    "                   [--hangup-after N] [--return-after MS] [--deaf-after N] [--background]\n"
    "                   [--pidfile FILE] [--lifetime SECONDS] [--crlf]\n"
    "\n"
    "Serves a simulated instrument on a pseudo-terminal and publishes its slave\n"
    "device as a symlink at PATH; the slave path is also printed on stdout.\n"
    "  --mode          echo: return every byte; meter (default): line commands\n"
    "                  *IDN?, MEAS:VOLT?, MEAS:CURR?, MEAS:TEMP?, BULK n,\n"
    "                  LINE? (speeds and format the line holds),\n"
    "                  SEND b1,b2,..., DRIP k ms; send: answer each chunk read\n"
    "                  with --bytes; silent: never answer; flood: endless output;\n"
    "                  modbus: a Modbus RTU device at every unit address that\n"
    "                  answers function 3 (read holding registers) from its map;\n"
    "                  modbus-server: a Modbus RTU server of units 1 to 4 with\n"
    "                  functions 1-6, 15, 16, 22, 23, a power meter at unit 1,\n"
    "                  and exceptions and faults on request (testbed/modbus_server.cpp);\n"
    "                  stream: from the first byte received, send on a fixed\n"
    "                  schedule like a UART without flow control, losing what\n"
    "                  the line cannot take when it is due\n"
    "  --bytes         comma-separated byte values for send mode, e.g. 65,84,13,10\n"
    "  --rate          stream: bytes a second (default 11520, 115200 baud 8N1)\n"
    "  --count         stream: bytes to send, or lines with --lines (default 0: no end)\n"
    "  --lines         stream: numbered lines $PVSIM,0000001,23.512*HH CR LF\n"
    "                  instead of the bytes 0, 1, ..., 255, 0, ...\n"
    "  --report        stream: write \"sent S lost L\" (bytes; \" lines N\" with\n"
    "                  --lines) here when the stream ends or the simulator exits\n"
    "  --hangup-after  hang the line up after N bytes received (0: at once); the\n"
    "                  link is removed until the line returns\n"
    "  --deaf-after    read nothing more once N bytes have been received (0: never\n"
    "                  read), as a device whose input is stuck: writes fill the line\n"
    "  --return-after  bring a new pty back at PATH MS milliseconds after the hang-up\n"
    "  --background    detach once the link is published\n"
    "  --pidfile       write the serving process's pid here\n"
    "  --lifetime      exit after this many seconds (default 900, 0: no limit)\n"
    "  --crlf          meter mode: end answer lines with CR LF instead of LF\n";

}  // namespace

// Takes a printf format without a trailing newline, which is added here. It only reports: the
// caller decides whether to go on or return. Once a background child has pointed its stderr at
// /dev/null, these messages go nowhere.
void complain(const char* format, ...) {
    std::fputs("portavo-sim: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// The format must hold exactly one %s, since one string is passed for it; that is why fixed option
// names are also handed over as an argument. It never returns, so callers may use a parsed value
// right after the check.
[[noreturn]] void bad_usage(const char* format, const char* what) {
    std::fputs("portavo-sim: ", stderr);
    std::fprintf(stderr, format, what);
    std::fputs("\n", stderr);
    std::fputs(usage_text, stderr);
    std::exit(2);
}

// On failure value is left untouched. The bound max must be at least 9, because max - digit below
// is unsigned and would wrap; the callers here pass 255 or more.
bool parse_decimal(const std::string& text, std::uint64_t max, std::uint64_t& value) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits. Leading zeros count towards
    // the length too.
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so result can neither pass max nor overflow. With max 255,
        // "255" reaches 25 and digit 5: (255 - 5) / 10 is 25, accepted. "256" has digit 6: (255 -
        // 6) / 10 is 24, and 25 is more, so it is refused.
        if (result > (max - digit) / 10) return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

std::string trim(const std::string& text) {
    // The kept text is the half-open range from begin to end. For all-blank input the two meet at
    // the end, giving an empty string.
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// Fills bytes only when the whole list is valid. An empty item fails in parse_decimal, so "",
// "65,,66" and "65," are all refused, and success means at least one byte.
bool parse_byte_list(const std::string& text, std::string& bytes) {
    std::string result;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string item = trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        std::uint64_t value;
        if (!parse_decimal(item, 255, value)) return false;
        result.push_back(static_cast<char>(value));
        if (comma == std::string::npos) break;
        // After a trailing comma, start equals text.size(), which substr still accepts; the empty
        // item it yields is then refused.
        start = comma + 1;
    }
    bytes = result;
    return true;
}

// Returns only a consistent set of options; bad input ends the process. A repeated option
// overwrites its earlier value.
Options parse_options(int argc, char** argv) {
    Options options;
    const char* stream_option = nullptr;  // the last option of stream mode given
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inline_value = false;
        if (arg.rfind("--", 0) == 0) {
            // Splits at the first equals sign, so "--report=a=b" becomes "--report" with value
            // "a=b". An argument without the leading dashes stays whole.
            std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                arg = arg.substr(0, equals);
                inline_value = true;
            }
        }
        // Call at most once per option: without an inline value it moves i on, so the loop skips
        // the argument consumed. That argument is taken as it is, even if it starts with dashes.
        auto take_value = [&]() -> std::string {
            if (inline_value) return value;
            if (i + 1 >= argc) bad_usage("%s needs a value", arg.c_str());
            return argv[++i];
        };
        auto take_number = [&](std::uint64_t max) -> std::uint64_t {
            std::string text = take_value();
            std::uint64_t number;
            if (!parse_decimal(text, max, number)) bad_usage("bad number for %s", arg.c_str());
            return number;
        };

        // Acts as soon as it is reached, so a mistake earlier on the command line is reported
        // instead.
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage_text, stdout);
            std::exit(0);
        } else if (arg == "--link") {
            options.link = take_value();
        } else if (arg == "--mode") {
            std::string mode = take_value();
            if (mode == "echo") options.mode = Mode::Echo;
            else if (mode == "meter") options.mode = Mode::Meter;
            else if (mode == "send") options.mode = Mode::Send;
            else if (mode == "silent") options.mode = Mode::Silent;
            else if (mode == "flood") options.mode = Mode::Flood;
            else if (mode == "modbus") options.mode = Mode::Modbus;
            else if (mode == "modbus-server") options.mode = Mode::ModbusServer;
            else if (mode == "stream") options.mode = Mode::Stream;
            else bad_usage("unknown mode %s", mode.c_str());
        } else if (arg == "--bytes") {
            if (!parse_byte_list(take_value(), options.bytes)) bad_usage("bad byte list for %s", "--bytes");
            options.have_bytes = true;
        } else if (arg == "--rate") {
            options.stream_rate = take_number(1000000000);
            // parse_decimal checks only the upper bound, so zero is refused here. For --count zero
            // is valid and means no end.
            if (options.stream_rate == 0) bad_usage("bad number for %s", "--rate");
            stream_option = "--rate";
        } else if (arg == "--count") {
            options.stream_count = take_number(1000000000000ULL);
            stream_option = "--count";
        } else if (arg == "--lines") {
            // Without this check "--lines=no" would switch the option on.
            if (inline_value) bad_usage("%s takes no value", "--lines");
            options.stream_lines = true;
            stream_option = "--lines";
        } else if (arg == "--report") {
            options.stream_report = take_value();
            stream_option = "--report";
        } else if (arg == "--hangup-after") {
            // Zero is a real setting, hanging up at once, and differs from the option being
            // absent; hence the optional.
            options.hangup_after = take_number(UINT64_MAX);
        } else if (arg == "--deaf-after") {
            options.deaf_after = take_number(UINT64_MAX);
        } else if (arg == "--return-after") {
            options.return_after_ms = take_number(24ULL * 3600 * 1000);
        } else if (arg == "--crlf") {
            if (inline_value) bad_usage("%s takes no value", "--crlf");
            options.crlf = true;
        } else if (arg == "--background") {
            if (inline_value) bad_usage("%s takes no value", "--background");
            options.background = true;
        } else if (arg == "--pidfile") {
            options.pidfile = take_value();
        } else if (arg == "--lifetime") {
            // A hundred years is 3153600000 s, about 3.2e18 ns, which still fits a signed 64-bit
            // nanosecond count when serve adds it to the clock.
            options.lifetime_s = take_number(100ULL * 365 * 24 * 3600);
        } else {
            // Shows argv[i] rather than arg, which has lost any "=value" part.
            bad_usage("unknown argument %s", argv[i]);
        }
    }
    // Checks between options wait until the loop is done, so their order does not matter. This one
    // also catches an empty "--link=".
    if (options.link.empty()) bad_usage("%s is required", "--link");
    if (options.mode == Mode::Send && !options.have_bytes) bad_usage("%s is required in send mode", "--bytes");
    if (stream_option && options.mode != Mode::Stream) bad_usage("%s needs --mode stream", stream_option);
    // Tests whether each option was given, not its value, so "--hangup-after 0" satisfies it.
    if (options.return_after_ms && !options.hangup_after)
        bad_usage("%s needs --hangup-after", "--return-after");
    // Simulator keeps a reference to the Options it is given, so the caller's object must outlive
    // it.
    return options;
}

}  // namespace sim
