// The traffic log from several threads at once, as the receiving side and a
// command write to it (also run under ThreadSanitizer): every run whole and
// on lines of its own, none lost, and a log started or ended meanwhile for
// another device leaves this one's alone; off, nothing is written anywhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "device/traffic_log.h"

using namespace serial;

namespace {

// An unset or empty TMPDIR falls back to /tmp, and the process id at the end keeps two runs of the
// tests at the same time off each other's files.
std::string temporary_path(const char* name) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/" + name + "." +
           std::to_string(getpid());
}

// A file that cannot be opened gives no lines at all, so it shows up as a wrong line count in the
// test.
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(TrafficLog, RunsFromSeveralThreadsStayWholeAndInTheirThreadsOrder) {
    const device_handle device = 900001;
    const device_handle other = 900002;
    const std::string path = temporary_path("portavo-traffic-test");
    std::remove(path.c_str());
    ASSERT_EQ(start_traffic_log(device, path, "test port"), "");
    constexpr int runs = 2000;
    auto writer = [&](traffic_direction direction, unsigned char mark) {
        // The log puts 16 bytes on a line, so 20 bytes make one full line and a second one of
        // four.
        std::vector<unsigned char> bytes(20, mark);  // two lines a run
        for (int i = 0; i < runs; ++i) {
            // Only the first line of a run carries its number, modulo 256; the four bytes of the
            // second line stay plain marks.
            bytes[0] = static_cast<unsigned char>(i & 0xff);
            log_traffic(device, direction, bytes.data(), bytes.size());
        }
    };
    std::thread sending(writer, traffic_direction::sent, 0x41);
    std::thread receiving(writer, traffic_direction::received, 0x42);
    std::thread churn([&] {
        for (int i = 0; i < 200; ++i) {
            start_traffic_log(other, console_log, "other port");
            log_note(other, "a note");
            stop_traffic_log(other);
        }
    });
    // All three threads must be done before the log is stopped: a run logged later would be
    // missing from the file, and the count below would fail.
    sending.join();
    receiving.join();
    churn.join();
    stop_traffic_log(device);
    take_console_log();
    const std::vector<std::string> lines = lines_of(path);
    std::remove(path.c_str());
    // The header, the end line, and 2 threads x 2000 runs x 2 lines: 8002 in all. It is an ASSERT
    // because the checks below index into the list.
    ASSERT_EQ(lines.size(), 2u + 2 * 2 * runs);
    EXPECT_EQ(lines.front().rfind("# portavo traffic log of test port, from ", 0), 0u);
    EXPECT_EQ(lines.back(), "# end of the log");
    int next[2] = {0, 0};
    for (std::size_t i = 1; i + 1 < lines.size(); i += 2) {
        const std::string& first = lines[i];
        const std::string& second = lines[i + 1];
        ASSERT_GE(first.size(), 20u);
        // The direction stands in columns 16 and 17 and the first byte's digits in 19 and 20; a
        // run's second line is blank up to column 19.
        const bool sent = first.compare(16, 2, "TX") == 0;
        ASSERT_TRUE(sent || first.compare(16, 2, "RX") == 0) << first;
        const char mark = sent ? 'A' : 'B';
        // The run's first byte counts its thread's runs, in order.
        char expected[3];
        // The two threads may interleave freely, but each counter follows one direction, so a lost
        // or swapped run shows at once. Run 256 is expected as "00" again.
        std::snprintf(expected, sizeof expected, "%02x", next[sent ? 0 : 1]++ & 0xff);
        EXPECT_EQ(first.substr(19, 2), expected) << first;
        EXPECT_EQ(second.substr(0, 19), std::string(19, ' ')) << second;
        // The marks must match the direction of the line before, which fails if the other thread's
        // line came in between.
        EXPECT_EQ(second.substr(second.find('|')), std::string("|") + mark + mark + mark + mark + "|") << second;
    }
    EXPECT_EQ(next[0], runs);
    EXPECT_EQ(next[1], runs);
}

TEST(TrafficLog, AConsoleLogWaitsForTheCommandToPrintIt) {
    const device_handle device = 900003;
    // The console text is shared by the whole process, so what an earlier test left is thrown away
    // first.
    take_console_log();
    const unsigned char bytes[] = {'*', 'I', 'D', 'N', '?', '\n'};
    log_traffic(device, traffic_direction::sent, bytes, sizeof bytes);  // no log: nothing
    EXPECT_EQ(take_console_log(), "");
    ASSERT_EQ(start_traffic_log(device, console_log, "COM3"), "");
    log_traffic(device, traffic_direction::sent, bytes, sizeof bytes);
    stop_traffic_log(device);
    // Taking the text also empties it, which the last check of this test relies on.
    const std::string shown = take_console_log();
    EXPECT_EQ(shown.rfind("# portavo traffic log of COM3, from ", 0), 0u) << shown;
    // A short line is padded up to its text column, and the newline, 0a, is shown there as a dot.
    EXPECT_NE(shown.find(" TX 2a 49 44 4e 3f 0a                                |*IDN?.|\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("# end of the log\n"), std::string::npos);
    EXPECT_EQ(take_console_log(), "");
}

TEST(TrafficLog, AFileThatCannotBeOpenedIsRefusedWithTheSystemsWords) {
    // The folder does not exist, so the open itself fails and the system's text for that error
    // comes back in place of the empty string that means success.
    EXPECT_EQ(start_traffic_log(900004, temporary_path("no-such-folder") + "/log", "COM3"), "No such file or directory");
}
