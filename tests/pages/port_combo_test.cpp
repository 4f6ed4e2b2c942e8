/*
 * Follows the tooltips of the port list from the start through a converter that appears later, up
 * to the status text after a port is chosen.
 */
#include <QComboBox>

#include <gtest/gtest.h>

#include "link/port_directory.h"
#include "operator/prompts.h"
#include "pages/dialog_device.h"

namespace {

using qexconf::PortDevice;

QString ToolTip(const QComboBox* combo, int index) {
    return combo->itemData(index, Qt::ToolTipRole).toString();
}

TEST(PortCombo, TooltipsNameTheDevicesAndFollowAConverterPluggedInLater) {
    std::vector<PortDevice> present = {{"/dev/ttyUSB0", {}, "FTDI", "FT232R USB UART", "A10K"}};
    // The lambda captures present by reference, so the device pushed later shows up the next time
    // the directory asks.
    qexconf::PortDirectory ports([&]() { return present; }, [](int) { return std::string(); });
    qexconf::CScriptedPrompts prompts;
    CDialogDevice page(prompts);
    page.InitControls();
    page.SetPortDirectory(&ports);
    QComboBox* combo = page.PortCombo();

    ASSERT_EQ(combo->count(), 19);
    EXPECT_EQ(ToolTip(combo, 0), "COM1 = /dev/ttyUSB0 (FTDI FT232R USB UART, S/N A10K)");
    EXPECT_EQ(ToolTip(combo, 1), "COM2 = kein Gerät");
    EXPECT_EQ(ports.DeviceFor(1), "/dev/ttyUSB0") << "the port selected at start is tied now";

    present.push_back({"/dev/ttyACM0", {}, {}, "M-Bus Master", {}});
    // Opening the list is what renews the tooltips.
    combo->showPopup();
    EXPECT_EQ(ToolTip(combo, 1), "COM2 = /dev/ttyACM0 (M-Bus Master)");
    combo->hidePopup();

    // Emitted by hand because Qt sends activated only for a user's choice; index 1 is COM2.
    emit combo->activated(1);
    EXPECT_EQ(page.m_strStatus, "COM2 = /dev/ttyACM0 (M-Bus Master)");
    EXPECT_EQ(page.Control(CDialogDevice::kStatus)->property("text").toString(),
              "COM2 = /dev/ttyACM0 (M-Bus Master)");
}

}  // namespace
