// The bound on every console line and error message: what Scilab's sciprint
// and Scierror hold whole (beyond it sciprint aborts the process), whatever
// the message carries, with whole characters only.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "commands/messages.h"
#include "commands/shown_text.h"
#include "tests/stand_in_host/stand_in_host.h"

namespace {

// Whether `text` reads as characters of the current locale throughout.
bool whole_characters(const std::string& text) {
    // With a null destination mbstowcs only counts, and it returns (size_t)-1 at the first byte
    // sequence that is not a character. The answer depends on the locale that SetUp chose.
    return std::mbstowcs(nullptr, text.c_str(), 0) != static_cast<std::size_t>(-1);
}

class messages : public ::testing::Test {
protected:
    void SetUp() override {
        stand_in::reset();
        // The locale is process-wide, so TearDown sets "C" again for the tests that follow. If
        // C.UTF-8 is not installed, this fatal assertion keeps the test body from running.
        ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(messages, long_ones_keep_their_start_and_end_within_the_bound) {
    std::string accents;
    for (int k = 0; k < 5000; ++k) accents += "\xc3\xa9";  // é
    const std::string plain(9000, 'a');
    // The leading "x" shifts each two-byte é by one byte, so a cut at a fixed offset that falls
    // between characters in one text falls inside a character in the other.
    for (const std::string& carried : {accents, plain, std::string("x") + accents}) {
        stand_in::reset();
        serial::raise_error(999, "Error reading from serial port: %s.\n", carried.c_str());
        const std::string& error = stand_in::state().error_message;
        EXPECT_LE(error.size(), serial::message_limit);
        // At most 7 bytes may go unused, which leaves room to drop a split character but not to
        // cut far too much.
        EXPECT_GT(error.size(), serial::message_limit - 8);
        EXPECT_EQ(error.rfind("Error reading from serial port: ", 0), 0u);
        EXPECT_EQ(error.substr(error.size() - 2), ".\n");
        EXPECT_NE(error.find("..."), std::string::npos);
        EXPECT_TRUE(whole_characters(error));

        serial::print_message("Cannot open %s: %s.\n", "tcp://x:80", carried.c_str());
        const std::string& line = stand_in::state().console;
        EXPECT_LE(line.size(), serial::message_limit);
        EXPECT_EQ(line.rfind("Cannot open tcp://x:80: ", 0), 0u);
        EXPECT_EQ(line.substr(line.size() - 2), ".\n");
        EXPECT_TRUE(whole_characters(line));
    }
}

TEST_F(messages, ones_within_the_bound_stay_whole) {
    // One byte under the limit, so that the newline brings the message to exactly message_limit
    // bytes.
    const std::string at_bound(serial::message_limit - 1, 'b');
    serial::raise_error(77, "%s\n", at_bound.c_str());
    EXPECT_EQ(stand_in::state().error_message, at_bound + "\n");
    EXPECT_EQ(stand_in::state().error_number, 77);
    // The expanded text holds a lone "%", which must reach the console as it is and not be read as
    // a format again.
    serial::print_message("%d%%, %s\n", 5, "done");
    EXPECT_EQ(stand_in::state().console, "5%, done\n");
}

}  // namespace

namespace {

// Names and the system's texts in messages: a control character can neither
// split a message nor drive the terminal; everything else, whole characters
// included, stays as it is.
TEST_F(messages, control_characters_in_names_and_reasons_are_shown_escaped) {
    struct escape_case {
        const char* given;
        const char* shown;
    };
    const escape_case cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/x\ny", "/dev/x\\ny"},
        {"a\r\tb", "a\\r\\tb"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"bell\x07 del\x7f", "bell\\x07 del\\x7f"},
        {"\\\\.\\COM10", "\\\\.\\COM10"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"csi \xc2\x9b" "31m", "csi \\xc2\\x9b31m"},  // U+009B, the one-character ESC [
        {"odd \xff byte", "odd \xff byte"},
    };
    for (const escape_case& test : cases) {
        SCOPED_TRACE(test.given);
        EXPECT_EQ(serial::escaped(test.given), test.shown);
        EXPECT_EQ(serial::shown_text(test.given), test.shown);
        EXPECT_EQ(serial::shown_reason(test.given), test.shown);
    }
    // A long name is shortened after it is escaped: within its bound, and
    // no control character left in it.
    const std::string shown = serial::shown_text(std::string(300, '\n'));
    EXPECT_LE(shown.size(), serial::shown_text_limit);
    EXPECT_EQ(shown.find('\n'), std::string::npos);
}

}  // namespace
