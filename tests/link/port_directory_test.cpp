#include "link/port_directory.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace qexconf {
namespace {

TEST(PortDirectory, PortsNameConvertersUsbFirstByTheirStableNames) {
    std::vector<PortDevice> present = {
        {"/dev/ttyS0", {}, {}, {}, {}},
        {"/dev/ttyUSB10", {}, "Prolific", "USB-Serial Controller", {}},
        {"/dev/ttyACM0", "/dev/serial/by-id/usb-Acme_Bridge-if00", "Acme", "Bridge", "7"},
        {"/dev/ttyUSB2", "/dev/serial/by-id/usb-FTDI_FT232R_A10K-if00", "FTDI", "FT232R USB UART",
         "A10K"},
        {"/dev/lp0", {}, {}, {}, {}},
    };
    PortDirectory ports([&]() { return present; },
                        [](int port) {
                            return port == 6 ? std::string("tcp://192.168.1.50:10001")
                                             : std::string();
                        });
    struct Case {
        int port;
        std::string device;
        std::string text;
    };
    const Case cases[] = {
        {1, "/dev/serial/by-id/usb-FTDI_FT232R_A10K-if00",
         "COM1 = /dev/ttyUSB2 (FTDI FT232R USB UART, S/N A10K)"},
        {2, "/dev/ttyUSB10", "COM2 = /dev/ttyUSB10 (Prolific USB-Serial Controller)"},
        {3, "/dev/serial/by-id/usb-Acme_Bridge-if00", "COM3 = /dev/ttyACM0 (Acme Bridge, S/N 7)"},
        {4, "/dev/ttyS0", "COM4 = /dev/ttyS0"},
        {5, "", "COM5 = kein Gerät"},
        {6, "tcp://192.168.1.50:10001", "COM6 = tcp://192.168.1.50:10001 (QEXCONF_COM6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(ports.Describe(c.port), c.text);
        EXPECT_EQ(ports.Choose(c.port), c.text);
        EXPECT_EQ(ports.DeviceFor(c.port), c.device);
    }

    // The FTDI converter is plugged back in as ttyUSB3: COM1 still is it. A new converter
    // takes the first free number; the ones that went away keep theirs.
    present = {{"/dev/ttyUSB0", {}, "Other", {}, {}},
               {"/dev/ttyUSB3", "/dev/serial/by-id/usb-FTDI_FT232R_A10K-if00", "FTDI",
                "FT232R USB UART", "A10K"}};
    ports.Refresh();
    EXPECT_EQ(ports.DeviceFor(1), "/dev/serial/by-id/usb-FTDI_FT232R_A10K-if00");
    EXPECT_EQ(ports.Describe(1), "COM1 = /dev/ttyUSB3 (FTDI FT232R USB UART, S/N A10K)");
    EXPECT_EQ(ports.Describe(2), "COM2 = /dev/ttyUSB10 (nicht angeschlossen)");
    // A port chosen while nothing was there takes what is there at its first use.
    EXPECT_EQ(ports.DeviceFor(5), "/dev/ttyUSB0");
    // The number of the override is never given to a converter.
    present.push_back({"/dev/ttyUSB7", {}, {}, {}, {}});
    ports.Refresh();
    EXPECT_EQ(ports.Describe(7), "COM7 = /dev/ttyUSB7");
}

TEST(PortDirectory, ConverterPluggedInAfterStartBesideABuiltInPortGetsAPortOfItsOwn) {
    std::vector<PortDevice> present = {{"/dev/ttyS0", {}, {}, {}, {}}};
    PortDirectory ports([&]() { return present; }, [](int) { return std::string(); });
    EXPECT_EQ(ports.DeviceFor(1), "/dev/ttyS0");

    // Sorted by kind it would come first; it comes last instead, and ttyS0 stays COM1.
    present.push_back({"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_X-if00", "FTDI", {}, "X"});
    ports.Refresh();
    EXPECT_EQ(ports.Describe(1), "COM1 = /dev/ttyS0");
    EXPECT_EQ(ports.Describe(2), "COM2 = /dev/ttyUSB0 (FTDI, S/N X)");
    EXPECT_EQ(ports.Choose(2), "COM2 = /dev/ttyUSB0 (FTDI, S/N X)");
    EXPECT_EQ(ports.DeviceFor(2), "/dev/serial/by-id/usb-FTDI_X-if00");

    // Unplugged, a second converter plugged in, the first back on another ttyUSB: each
    // keeps its number.
    present = {{"/dev/ttyS0", {}, {}, {}, {}}};
    ports.Refresh();
    present.push_back({"/dev/ttyUSB0", "/dev/serial/by-id/usb-Acme_Y-if00", "Acme", {}, "Y"});
    ports.Refresh();
    present.push_back({"/dev/ttyUSB1", "/dev/serial/by-id/usb-FTDI_X-if00", "FTDI", {}, "X"});
    ports.Refresh();
    EXPECT_EQ(ports.Describe(2), "COM2 = /dev/ttyUSB1 (FTDI, S/N X)");
    EXPECT_EQ(ports.Describe(3), "COM3 = /dev/ttyUSB0 (Acme, S/N Y)");
    EXPECT_EQ(ports.DeviceFor(2), "/dev/serial/by-id/usb-FTDI_X-if00");
}

TEST(PortDirectory, OpenFailuresSayWhatTheOperatorCanDo) {
    struct Case {
        int error;
        std::string text;
    };
    const Case cases[] = {
        {ENOENT, "/dev/ttyUSB0: Gerät nicht vorhanden (Pegelwandler angeschlossen?)"},
        {EBUSY, "/dev/ttyUSB0: Gerät belegt, ein anderes Programm benutzt es"},
        {EACCES,
         "/dev/ttyUSB0: Zugriff verweigert. Der Benutzer muss zur Gruppe dialout gehören: sudo "
         "usermod -aG dialout $USER, danach neu anmelden"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OpenFailureText(OpenFailureOfErrno(c.error), "/dev/ttyUSB0"), c.text);
    }
}

}  // namespace
}  // namespace qexconf
