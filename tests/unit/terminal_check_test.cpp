// What may be opened, judged from device numbers over sysfs and /proc trees
// of the test's own: ttys by their sysfs class, pseudo-terminal slaves by
// their driver's numbers in /proc/tty/drivers, everything else refused, and
// without sysfs the judgement left to the checks after the open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "device/serial/terminal_check_linux.h"

namespace {

class TerminalCheck : public ::testing::Test {
   protected:
    void SetUp() override {
        char pattern[] = "/tmp/portavo-terminal-check-XXXXXX";
        // A test that cannot make its tree fails here, and writes nowhere else.
        ASSERT_NE(mkdtemp(pattern), nullptr) << "cannot make " << pattern;
        root = pattern;
        std::system(("mkdir -p " + root + "/sys/dev/char " + root + "/sys/class/tty " + root + "/sys/class/mem " +
                     root + "/proc/tty")
                        .c_str());
        std::ofstream(root + "/proc/tty/drivers")
            << "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
            << "/dev/ptmx            /dev/ptmx       5       2 system\n"
            << "serial               /dev/ttyS       4      64 serial\n"
            << "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
            << "pty_master           /dev/ptm      128 0-1048575 pty:master\n";
        device("4:64", "tty");
        device("188:0", "tty");
        device("1:3", "mem");
    }
    void TearDown() override {
        if (!root.empty()) std::system(("rm -rf " + root).c_str());
    }

    // sysfs's entry for a character device of the given class.
    void device(const std::string& numbers, const std::string& subsystem) {
        const std::string entry = root + "/sys/dev/char/" + numbers;
        std::system(("mkdir -p " + entry).c_str());
        ASSERT_EQ(symlink((root + "/sys/class/" + subsystem).c_str(), (entry + "/subsystem").c_str()), 0);
    }
    std::string refusal(unsigned major_number, unsigned minor_number, mode_t kind = S_IFCHR) const {
        struct stat info {};
        info.st_mode = kind | 0600;
        info.st_rdev = makedev(major_number, minor_number);
        return serial::refusal_before_open(info, root + "/sys", root + "/proc");
    }
    std::string root;
};

// A pseudo-terminal slave's minor number, from `preferred` on, that is not
// the terminal this test runs in (which the check refuses as Scilab's own):
// the test holds whichever terminal runs it, /dev/pts/7 included.
unsigned other_pty_minor(unsigned preferred) {
    std::vector<dev_t> own;
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat standard {};
        if (fstat(fd, &standard) == 0 && S_ISCHR(standard.st_mode)) own.push_back(standard.st_rdev);
    }
    std::ifstream stat_file("/proc/self/stat");
    std::string line;
    if (std::getline(stat_file, line) && line.rfind(')') != std::string::npos) {
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string state;
        long long parent = 0, group = 0, session = 0, tty_nr = 0;
        if (fields >> state >> parent >> group >> session >> tty_nr && tty_nr != 0) {
            own.push_back(makedev(static_cast<unsigned>((tty_nr >> 8) & 0xfff),
                                  static_cast<unsigned>((tty_nr & 0xff) | ((tty_nr >> 12) & 0xfff00))));
        }
    }
    unsigned minor_number = preferred;
    while (std::find(own.begin(), own.end(), makedev(136, minor_number)) != own.end()) ++minor_number;
    return minor_number;
}

TEST_F(TerminalCheck, SerialLinesAndPseudoTerminalSlavesPassEverythingElseIsNotOpened) {
    const unsigned some_pty = other_pty_minor(7);
    const struct {
        unsigned major_number, minor_number;
        const char* refusal;
    } cases[] = {
        {4, 64, ""},                        // a UART
        {188, 0, ""},                       // a USB adapter
        {136, some_pty, ""},                // a pseudo-terminal slave: no sysfs entry
        {136, 1048575, ""},                 // the last one the driver has
        {128, 7, "Not a serial device"},    // a pseudo-terminal master
        {5, 2, "Not a serial device"},      // /dev/ptmx makes a new pseudo-terminal
        {1, 3, "Not a serial device"},      // /dev/null, of class mem
        {10, 130, "Not a serial device"},   // a watchdog's numbers, with no entry here
        {5, 0, "this is Scilab's own terminal"},  // /dev/tty
    };
    for (const auto& test : cases) {
        EXPECT_EQ(refusal(test.major_number, test.minor_number), test.refusal)
            << test.major_number << ":" << test.minor_number;
    }
    EXPECT_EQ(refusal(4, 64, S_IFREG), "Not a serial device");
    EXPECT_EQ(refusal(4, 64, S_IFIFO), "Not a serial device");
}

TEST_F(TerminalCheck, WithoutSysfsTheChecksAfterTheOpenDecide) {
    std::system(("rm -rf " + root + "/sys/dev").c_str());
    EXPECT_EQ(refusal(1, 3), "");
    // What the device numbers alone tell still holds.
    EXPECT_EQ(refusal(5, 2), "Not a serial device");
    EXPECT_EQ(refusal(5, 0), "this is Scilab's own terminal");
}

}  // namespace
