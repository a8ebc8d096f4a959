// USB identities (usb://...) resolved against a port list of the test's own,
// and the Windows device instance IDs that the Windows port list reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/serial/instance_id.h"
#include "device/serial/usb_identity.h"

namespace {

using serial::open_failure;
using serial::port_entry;

// An empty serial number stands for a device that has none. The by_id link is not set here; a test
// that needs one fills it in afterwards.
port_entry usb_port(const std::string& path, int vid, int pid, const std::string& serial_number) {
    port_entry port;
    port.path = path;
    port.kind = "usb";
    port.vid = vid;
    port.pid = pid;
    port.serial_number = serial_number;
    return port;
}

// The order matters: the expected messages name the ports in this order, and one check takes the
// first entry, the UART, alone. The two adapters share VID and PID, so only their serial numbers
// tell them apart.
const std::vector<port_entry> two_adapters_and_a_board = {
    [] {
        port_entry uart;
        uart.path = "/dev/ttyS0";
        uart.kind = "pnp";
        return uart;
    }(),
    usb_port("/dev/ttyACM0", 0x2341, 0x0043, ""),
    usb_port("/dev/ttyUSB0", 0x0403, 0x6001, "TESTSER1"),
    usb_port("/dev/ttyUSB1", 0x0403, 0x6001, "TESTSER2"),
};

// One name to resolve and what must come back. On success the path is set and the reason is empty;
// on a failure the path is empty.
struct resolve_case {
    const char* name;
    open_failure failure;
    const char* path;
    const char* said;  // the reason, or what is present where nothing matches
};

TEST(UsbIdentity, ResolvesToTheOneMatchingPort) {
    // The UART is left out of this list. Numbers are written with four hexadecimal digits, and a
    // board without a serial number is shown without the slash.
    const char* const present =
        "2341:0043 at /dev/ttyACM0, 0403:6001/TESTSER1 at /dev/ttyUSB0 and 0403:6001/TESTSER2 at /dev/ttyUSB1";
    // Every malformed name gets this same text, and the failure `other`, not `not_found`: the name
    // is refused for its form, whatever ports are present.
    const char* const form =
        "a USB port is named usb://VID:PID, usb://VID:PID/SERIAL or usb://SERIAL, with VID and PID in hexadecimal";
    // Matching goes by value and ignores case: 403 finds 0403, and testser2 finds TESTSER2. A
    // VID:PID that fits two ports is refused, not settled by taking the first. Of the malformed
    // names, 12345 has a digit too many, and TEST/SER has a slash with no VID:PID before it.
    const resolve_case cases[] = {
        {"usb://0403:6001/TESTSER1", open_failure::none, "/dev/ttyUSB0", ""},
        {"USB://403:6001/testser2", open_failure::none, "/dev/ttyUSB1", ""},
        {"usb://TESTSER2", open_failure::none, "/dev/ttyUSB1", ""},
        {"usb://2341:0043", open_failure::none, "/dev/ttyACM0", ""},
        {"usb://0403:6001", open_failure::other, "",
         "2 ports match, 0403:6001/TESTSER1 at /dev/ttyUSB0 and 0403:6001/TESTSER2 at /dev/ttyUSB1; a serial number or a "
         "path names one"},
        {"usb://0403:6010", open_failure::not_found, "", present},
        {"usb://0403:6001/TESTSER3", open_failure::not_found, "", present},
        {"usb://", open_failure::other, "", form},
        {"usb://0403:", open_failure::other, "", form},
        {"usb://0403:6001/", open_failure::other, "", form},
        {"usb://12345:6001", open_failure::other, "", form},
        {"usb://TEST/SER", open_failure::other, "", form},
        // One rule for a slash in the serial number, with or without VID:PID.
        {"usb://0403:6001//", open_failure::other, "", form},
        {"usb://0403:6001/TEST/SER", open_failure::other, "", form},
        {"usb://0403:6001/TESTSER1/", open_failure::other, "", form},
    };
    for (const resolve_case& test : cases) {
        SCOPED_TRACE(test.name);
        serial::usb_identity::resolution found = serial::usb_identity::resolve(test.name, two_adapters_and_a_board);
        EXPECT_EQ(found.failure, test.failure);
        EXPECT_EQ(found.path, test.path);
        // A name that matches nothing is explained by what is present; in every other case the
        // reason is compared, and for a port that was found it must be empty.
        EXPECT_EQ(test.failure == open_failure::not_found ? found.present : found.reason, test.said);
    }
    // A pseudo-terminal or a UART is never a USB port.
    EXPECT_EQ(serial::usb_identity::resolve("usb://0403:6001", {two_adapters_and_a_board[0]}).present,
              "no USB serial ports");
}

TEST(UsbIdentity, PortsThatSerialNumbersCannotTellApartAreNamedByPathOrByIdLink) {
    // Two adapters whose serial numbers differ only in case, as usb:// names
    // compare them; with their udev links, which keep the case.
    std::vector<port_entry> alike = {usb_port("/dev/ttyUSB0", 0x0403, 0x6001, "ab12"),
                                     usb_port("/dev/ttyUSB1", 0x0403, 0x6001, "AB12")};
    // The links differ in case just as the serial numbers do, but a link is a file name, where
    // case counts, so each still names one adapter.
    alike[0].by_id = "/dev/serial/by-id/usb-FTDI_ab12-if00-port0";
    alike[1].by_id = "/dev/serial/by-id/usb-FTDI_AB12-if00-port0";
    const std::string both = "2 ports match, 0403:6001/ab12 at /dev/ttyUSB0 and 0403:6001/AB12 at /dev/ttyUSB1; ";
    // The other test advises a serial number or a path; here a serial number would not help, so
    // the advice must leave it out.
    const std::string by_path = "their serial numbers do not tell them apart: a path names one";
    // By VID:PID, by serial number and by both. Even AB12 in its exact case stays ambiguous,
    // because the comparison ignores case.
    for (const char* name : {"usb://0403:6001", "usb://ab12", "usb://0403:6001/AB12"}) {
        SCOPED_TRACE(name);
        const auto found = serial::usb_identity::resolve(name, alike);
        EXPECT_EQ(found.failure, open_failure::other);
        EXPECT_EQ(found.path, "");
        EXPECT_EQ(found.reason, both + by_path +
                                    ", or a by-id link (/dev/serial/by-id/usb-FTDI_ab12-if00-port0 and "
                                    "/dev/serial/by-id/usb-FTDI_AB12-if00-port0)");
    }
    // Without a link for each (Windows has none), the path alone.
    alike[1].by_id.clear();
    // The first port still has its link, but one link alone would not name both ports, so none is
    // offered.
    EXPECT_EQ(serial::usb_identity::resolve("usb://AB12", alike).reason, both + by_path);
    // The ports of a two-port adapter share one serial number; two boards have none.
    const std::vector<port_entry> shared = {usb_port("/dev/ttyUSB2", 0x0403, 0x6010, "FT2X"),
                                            usb_port("/dev/ttyUSB3", 0x0403, 0x6010, "FT2X"),
                                            usb_port("/dev/ttyACM0", 0x2341, 0x0043, ""),
                                            usb_port("/dev/ttyACM1", 0x2341, 0x0043, "")};
    // With identical serial numbers and no links, the path is the only way left to name one port.
    EXPECT_EQ(serial::usb_identity::resolve("usb://FT2X", shared).reason,
              "2 ports match, 0403:6010/FT2X at /dev/ttyUSB2 and 0403:6010/FT2X at /dev/ttyUSB3; " + by_path);
    // Two missing serial numbers count as alike too, so the advice is the same as for two equal
    // ones.
    EXPECT_EQ(serial::usb_identity::resolve("usb://2341:0043", shared).reason,
              "2 ports match, 2341:0043 at /dev/ttyACM0 and 2341:0043 at /dev/ttyACM1; " + by_path);
}

TEST(UsbIdentity, IsAUsbNameInAnyCaseOnly) {
    EXPECT_TRUE(serial::usb_identity::is_usb_name("usb://x"));
    EXPECT_TRUE(serial::usb_identity::is_usb_name("UsB://"));
    EXPECT_FALSE(serial::usb_identity::is_usb_name("/dev/usb://"));
    EXPECT_FALSE(serial::usb_identity::is_usb_name("usb:/"));
    EXPECT_FALSE(serial::usb_identity::is_usb_name(nullptr));
}

// What an instance ID must be read as: -1 stands for a number the ID does not tell, and an empty
// string for a serial number it does not have.
struct instance_case {
    const char* id;
    const char* kind;
    int vid, pid, interface_number;
    const char* serial_number;
};

TEST(WindowsInstanceId, TellsTheUsbIdentity) {
    // In an FTDIBUS ID the letter after the serial number tells the interface: A600ARJHA gives
    // A600ARJH and 0, FT4Q1XD gives FT4Q1X and 3. In a USB ID, MI_ gives the interface, and a last
    // part with & in it, such as 5&2B3C4D5E&0&3, is no serial number. Other buses keep -1
    // throughout, even PCI with its VEN_ and DEV_ numbers; ACPI is called pnp, ROOT virtual, and
    // the rest go by their own name in lower case.
    const instance_case cases[] = {
        {"USB\\VID_0403&PID_6001\\A600ARJH", "usb", 0x0403, 0x6001, -1, "A600ARJH"},
        {"FTDIBUS\\VID_0403+PID_6001+A600ARJHA\\0000", "usb", 0x0403, 0x6001, 0, "A600ARJH"},
        {"FTDIBUS\\VID_0403+PID_6011+FT4Q1XD\\0000", "usb", 0x0403, 0x6011, 3, "FT4Q1X"},
        {"USB\\VID_2341&PID_8036&MI_00\\6&2D7E1A4F&0&0000", "usb", 0x2341, 0x8036, 0, ""},
        {"usb\\vid_1a86&pid_7523&mi_02\\7&1c2f&0&0002", "usb", 0x1a86, 0x7523, 2, ""},
        {"USB\\VID_1A86&PID_7523\\5&2B3C4D5E&0&3", "usb", 0x1a86, 0x7523, -1, ""},
        {"ACPI\\PNP0501\\1", "pnp", -1, -1, -1, ""},
        {"PCI\\VEN_8086&DEV_A13D&SUBSYS_00000000&REV_31\\3&11583659&0&B3", "pci", -1, -1, -1, ""},
        {"ROOT\\PORTS\\0000", "virtual", -1, -1, -1, ""},
        {"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&1D0&0&000000000000_00000000", "bthenum",
         -1, -1, -1, ""},
        {"", "", -1, -1, -1, ""},
    };
    for (const instance_case& test : cases) {
        SCOPED_TRACE(test.id);
        serial::instance_identity identity = serial::read_instance_id(test.id);
        EXPECT_EQ(identity.kind, test.kind);
        EXPECT_EQ(identity.vid, test.vid);
        EXPECT_EQ(identity.pid, test.pid);
        EXPECT_EQ(identity.interface_number, test.interface_number);
        EXPECT_EQ(identity.serial_number, test.serial_number);
    }
}

}  // namespace
