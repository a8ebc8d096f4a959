// Port listing over a sysfs tree of the test's own, laid out as the kernel
// lays out USB adapters, boards, a real UART and placeholder 8250 ports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/shown_text.h"
#include "device/serial/port_list_linux.h"
#include "device/serial/usb_identity.h"

namespace {

class FakeSysfs : public ::testing::Test {
   protected:
    void SetUp() override {
        char pattern[] = "/tmp/portavo-sysfs-XXXXXX";
        root = mkdtemp(pattern);
    }
    void TearDown() override { std::system(("rm -rf " + root).c_str()); }

    void dir(const std::string& path) { std::system(("mkdir -p " + root + "/" + path).c_str()); }
    void file(const std::string& path, const std::string& text) {
        dir(path.substr(0, path.find_last_of('/')));
        std::ofstream(root + "/" + path) << text << "\n";
    }
    void link(const std::string& path, const std::string& target) {
        dir(path.substr(0, path.find_last_of('/')));
        ASSERT_EQ(symlink((root + "/" + target).c_str(), (root + "/" + path).c_str()), 0);
    }
    // A tty class entry whose device is `device` (none when empty).
    void tty(const std::string& name, const std::string& device) {
        dir("class/tty/" + name);
        if (!device.empty()) {
            dir(device);
            link("class/tty/" + name + "/device", device);
        }
    }
    std::string root;
};

TEST_F(FakeSysfs, ListsRealDevicesWithTheirNamesInNaturalOrder) {
    file("devices/usb1/1-1/product", "FT232R USB UART");
    file("devices/usb1/1-1/manufacturer", "FTDI");
    tty("ttyUSB0", "devices/usb1/1-1/1-1:1.0/ttyUSB0");
    file("devices/usb1/1-2/product", "Arduino Uno");
    tty("ttyACM10", "devices/usb1/1-2/1-2:1.0");
    file("devices/usb1/1-3/manufacturer", "Acme Instruments");
    tty("ttyACM2", "devices/usb1/1-3/1-3:1.0");
    // A UART on the motherboard, and the placeholders the 8250 driver makes.
    tty("ttyS0", "devices/pnp0/00:05");
    dir("bus/pnp/drivers/serial");
    link("devices/pnp0/00:05/subsystem", "bus/pnp");
    link("devices/pnp0/00:05/driver", "bus/pnp/drivers/serial");
    tty("ttyS1", "devices/platform/serial8250");
    dir("bus/platform/drivers/serial8250");
    link("devices/platform/serial8250/subsystem", "bus/platform");
    link("devices/platform/serial8250/driver", "bus/platform/drivers/serial8250");
    // Virtual terminals and the pty multiplexer have no device behind them.
    tty("tty0", "");
    tty("ptmx", "");

    auto ports = serial::list_ports_under(root);
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[0].path, "/dev/ttyACM2");
    EXPECT_EQ(ports[0].description, "Acme Instruments");
    EXPECT_EQ(ports[1].path, "/dev/ttyACM10");
    EXPECT_EQ(ports[1].description, "Arduino Uno");
    EXPECT_EQ(ports[2].path, "/dev/ttyS0");
    EXPECT_EQ(ports[2].description, "");
    EXPECT_EQ(ports[3].path, "/dev/ttyUSB0");
    EXPECT_EQ(ports[3].description, "FT232R USB UART");
}

// The USB identity of each port, as the kernel lays out the devices: a USB
// device (idVendor, serial, ...) above an interface (bInterfaceNumber) above
// the tty or the usb-serial port that the tty hangs from.
class FakeUsb : public FakeSysfs {
   protected:
    void bus_member(const std::string& device, const std::string& bus, const std::string& driver) {
        dir("bus/" + bus + "/drivers/" + driver);
        link(device + "/subsystem", "bus/" + bus);
        if (!driver.empty()) link(device + "/driver", "bus/" + bus + "/drivers/" + driver);
    }
    void usb_device(const std::string& device, const std::string& vid, const std::string& pid,
                    const std::string& serial, const std::string& maker, const std::string& product) {
        file(device + "/idVendor", vid);
        file(device + "/idProduct", pid);
        if (!serial.empty()) file(device + "/serial", serial);
        file(device + "/manufacturer", maker);
        file(device + "/product", product);
        bus_member(device, "usb", "usb");
    }
    void usb_interface(const std::string& interface, const std::string& number, const std::string& driver) {
        file(interface + "/bInterfaceNumber", number);
        bus_member(interface, "usb", driver);
    }
};

TEST_F(FakeUsb, TellsEachPortsIdentity) {
    // A board with a CDC ACM interface, its serial number and udev's link.
    usb_device("devices/pci0/usb1/1-2", "2341", "0043", "85736323838351F0A1C1", "Arduino (www.arduino.cc)", "");
    usb_interface("devices/pci0/usb1/1-2/1-2:1.0", "00", "cdc_acm");
    tty("ttyACM0", "devices/pci0/usb1/1-2/1-2:1.0");
    dir("dev/serial/by-id");
    ASSERT_EQ(symlink("../../ttyACM0", (root + "/dev/serial/by-id/usb-Arduino_85736323838351F0A1C1-if00").c_str()), 0);
    // A four-port FT4232H: four interfaces of one device, one usb-serial port each.
    usb_device("devices/pci0/usb1/1-3", "0403", "6011", "FT4Q1X", "FTDI", "Quad RS232-HS");
    for (int n = 0; n < 4; ++n) {
        const std::string interface = "devices/pci0/usb1/1-3/1-3:1." + std::to_string(n);
        usb_interface(interface, "0" + std::to_string(n), "ftdi_sio");
        tty("ttyUSB" + std::to_string(n), interface + "/ttyUSB" + std::to_string(n));
        bus_member(interface + "/ttyUSB" + std::to_string(n), "usb-serial", "ftdi_sio");
    }
    // A converter without a serial number, whose names hold bytes that are
    // not ASCII (Latin-1 and UTF-8 as the device gave them).
    usb_device("devices/pci0/usb2/2-1", "1a86", "7523", "", "Fabrik \xe4", "Konverter \xc3\xbc");
    usb_interface("devices/pci0/usb2/2-1/2-1:1.0", "00", "ch341");
    tty("ttyUSB4", "devices/pci0/usb2/2-1/2-1:1.0/ttyUSB4");
    bus_member("devices/pci0/usb2/2-1/2-1:1.0/ttyUSB4", "usb-serial", "ch341");
    // A UART on the motherboard behind a serial-base port (Linux 6.5 on).
    tty("ttyS0", "devices/pnp0/00:05/00:05:0/00:05:0.0");
    bus_member("devices/pnp0/00:05", "pnp", "serial");
    bus_member("devices/pnp0/00:05/00:05:0", "serial-base", "ctrl");
    bus_member("devices/pnp0/00:05/00:05:0/00:05:0.0", "serial-base", "port");
    // and a placeholder of the 8250 driver behind one, which is no port.
    tty("ttyS3", "devices/platform/serial8250/serial8250:0/serial8250:0.3");
    bus_member("devices/platform/serial8250", "platform", "serial8250");
    bus_member("devices/platform/serial8250/serial8250:0", "serial-base", "ctrl");
    bus_member("devices/platform/serial8250/serial8250:0/serial8250:0.3", "serial-base", "port");

    auto ports = serial::list_ports_under(root, root + "/dev");
    ASSERT_EQ(ports.size(), 7u);
    const std::string by_id = root + "/dev/serial/by-id/usb-Arduino_85736323838351F0A1C1-if00";
    struct expected {
        const char* path;
        const char* kind;
        int vid, pid;
        const char* serial;
        int interface;
        const char* location;
        const char* driver;
        const char* manufacturer;
        const char* product;
        const char* description;
    };
    const expected rows[] = {
        {"/dev/ttyACM0", "usb", 0x2341, 0x0043, "85736323838351F0A1C1", 0, "1-2:1.0", "cdc_acm",
         "Arduino (www.arduino.cc)", "", "Arduino (www.arduino.cc)"},
        {"/dev/ttyS0", "pnp", -1, -1, "", -1, "", "serial", "", "", ""},
        {"/dev/ttyUSB0", "usb", 0x0403, 0x6011, "FT4Q1X", 0, "1-3:1.0", "ftdi_sio", "FTDI", "Quad RS232-HS", "Quad RS232-HS"},
        {"/dev/ttyUSB1", "usb", 0x0403, 0x6011, "FT4Q1X", 1, "1-3:1.1", "ftdi_sio", "FTDI", "Quad RS232-HS", "Quad RS232-HS"},
        {"/dev/ttyUSB2", "usb", 0x0403, 0x6011, "FT4Q1X", 2, "1-3:1.2", "ftdi_sio", "FTDI", "Quad RS232-HS", "Quad RS232-HS"},
        {"/dev/ttyUSB3", "usb", 0x0403, 0x6011, "FT4Q1X", 3, "1-3:1.3", "ftdi_sio", "FTDI", "Quad RS232-HS", "Quad RS232-HS"},
        {"/dev/ttyUSB4", "usb", 0x1a86, 0x7523, "", 0, "2-1:1.0", "ch341", "Fabrik \xe4", "Konverter \xc3\xbc",
         "Konverter \xc3\xbc"},
    };
    for (std::size_t at = 0; at < ports.size(); ++at) {
        const expected& row = rows[at];
        SCOPED_TRACE(row.path);
        const serial::port_entry& port = ports[at];
        EXPECT_EQ(port.path, row.path);
        EXPECT_EQ(port.kind, row.kind);
        EXPECT_EQ(std::make_pair(port.vid, port.pid), std::make_pair(row.vid, row.pid));
        EXPECT_EQ(port.serial_number, row.serial);
        EXPECT_EQ(port.interface_number, row.interface);
        EXPECT_EQ(port.location, row.location);
        EXPECT_EQ(port.driver, row.driver);
        EXPECT_EQ(port.manufacturer + "|" + port.product + "|" + port.description,
                  std::string(row.manufacturer) + "|" + row.product + "|" + row.description);
        EXPECT_EQ(port.by_id, at == 0 ? by_id : "");
    }
}

// With `spare` descriptors left (the limit lowered, the rest taken by
// copies of standard input), what listing gives, and why it failed.
std::vector<serial::port_entry> listed_with_spare(const std::string& root, int spare, std::string& failure) {
    rlimit before {};
    getrlimit(RLIMIT_NOFILE, &before);
    rlimit lowered = before;
    lowered.rlim_cur = 64;
    setrlimit(RLIMIT_NOFILE, &lowered);
    std::vector<int> taken;
    for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
    for (int k = 0; k < spare && !taken.empty(); ++k) {
        close(taken.back());
        taken.pop_back();
    }
    auto ports = serial::list_ports_under(root, root + "/dev", &failure);
    for (int fd : taken) close(fd);
    setrlimit(RLIMIT_NOFILE, &before);
    return ports;
}

TEST_F(FakeSysfs, OutOfDescriptorsIsTheSystemsReasonNeverAShorterList) {
    file("devices/usb1/1-3/idVendor", "0403");
    file("devices/usb1/1-3/idProduct", "6001");
    file("devices/usb1/1-3/serial", "A50285BI");
    link("devices/usb1/1-3/subsystem", "bus/usb");
    link("devices/usb1/1-3/1-3:1.0/subsystem", "bus/usb");
    file("devices/usb1/1-3/1-3:1.0/bInterfaceNumber", "00");
    tty("ttyUSB0", "devices/usb1/1-3/1-3:1.0/ttyUSB0");
    link("dev/serial/by-id/usb-FTDI_A50285BI-if00-port0", "dev/ttyUSB0");
    std::string failure = "not asked";
    const auto whole = serial::list_ports_under(root, root + "/dev", &failure);
    ASSERT_EQ(failure, "");
    ASSERT_EQ(whole.size(), 1u);
    ASSERT_EQ(whole[0].vid, 0x0403);
    ASSERT_NE(whole[0].by_id, "");
    for (int spare = 0; spare <= 3; ++spare) {
        SCOPED_TRACE(spare);
        const auto ports = listed_with_spare(root, spare, failure);
        if (spare == 0) EXPECT_EQ(failure, "Too many open files");
        if (!failure.empty()) {
            EXPECT_EQ(failure, "Too many open files");
            EXPECT_TRUE(ports.empty());
            continue;
        }
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_EQ(ports[0].serial_number, whole[0].serial_number);
        EXPECT_EQ(ports[0].vid, whole[0].vid);
        EXPECT_EQ(ports[0].by_id, whole[0].by_id);
    }
}

// What a device says of itself is its own: a serial number or a product
// name with an escape sequence or a bell in it is listed as it is, and
// shown escaped in the messages that carry it ("Present: ...").
TEST_F(FakeSysfs, ControlCharactersOfSysfsTextsAreListedAsTheyAreAndShownEscaped) {
    file("devices/usb1/1-4/idVendor", "0403");
    file("devices/usb1/1-4/idProduct", "6001");
    file("devices/usb1/1-4/serial", "AB\x1b[2J\x07" "CD");
    file("devices/usb1/1-4/product", "UART\x1b]0;title\x07");
    link("devices/usb1/1-4/subsystem", "bus/usb");
    tty("ttyUSB0", "devices/usb1/1-4/1-4:1.0/ttyUSB0");
    const auto ports = serial::list_ports_under(root, root + "/dev");
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].serial_number, "AB\x1b[2J\x07" "CD");
    EXPECT_EQ(ports[0].product, "UART\x1b]0;title\x07");
    const auto found = serial::usb_identity::resolve("usb://NO-SUCH", ports);
    EXPECT_EQ(found.failure, serial::open_failure::not_found);
    EXPECT_EQ(found.present, "0403:6001/AB\x1b[2J\x07" "CD at /dev/ttyUSB0");
    EXPECT_EQ(serial::shown_reason(found.present), "0403:6001/AB\\x1b[2J\\x07" "CD at /dev/ttyUSB0");
    EXPECT_EQ(serial::shown_reason(serial::usb_identity::resolve("usb://0403:6001/x", ports).present),
              "0403:6001/AB\\x1b[2J\\x07" "CD at /dev/ttyUSB0");
}

TEST_F(FakeSysfs, NoTtyClassMeansNoPorts) { EXPECT_TRUE(serial::list_ports_under(root + "/missing").empty()); }

}  // namespace
