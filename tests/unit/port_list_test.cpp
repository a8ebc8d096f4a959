// Port listing over a sysfs tree of the test's own, laid out as the kernel
// lays out USB adapters, boards, a real UART and placeholder 8250 ports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "device/serial/port_list_linux.h"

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

TEST_F(FakeSysfs, NoTtyClassMeansNoPorts) { EXPECT_TRUE(serial::list_ports_under(root + "/missing").empty()); }

}  // namespace
