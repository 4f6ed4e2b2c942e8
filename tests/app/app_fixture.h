#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <QStringList>
#include <QWidget>

#include "app/main_window.h"
#include "controls/my_tab_ctrl.h"
#include "link/clock.h"
#include "operator/prompts.h"
#include "pages/dialog_data.h"
#include "pages/dialog_device.h"
#include "pages/dialog_info.h"
#include "pages/dialog_noxa.h"
#include "pages/dialog_qex.h"
#include "sim/bus_file.h"

namespace qexconf::app_testing {

// The telegrams the program sent on the simulated bus, oldest first.
inline std::vector<std::vector<std::uint8_t>> SentTelegrams(const sim::SimBus& bus) {
    std::vector<std::vector<std::uint8_t>> telegrams;
    for (const auto& entry : bus.Traffic()) {
        if (entry.kind == sim::BusTraffic::Kind::Telegram) {
            telegrams.push_back(entry.bytes);
        }
    }
    return telegrams;
}

// The main window on virtual time and the simulated default bus behind COM1.
class AppTest : public ::testing::Test {
protected:
    VirtualClock clock;
    std::unique_ptr<sim::SimBus> bus = sim::MakeDefaultBus(clock);
    CScriptedPrompts prompts;
    CQEXConfDlg dlg{clock, *bus, prompts};

    CMyTabCtrl& Tabs() { return *dlg.TabCtrl(); }

    QStringList TabCaptions() {
        QStringList captions;
        for (int i = 0; i < Tabs().GetItemCount(); ++i) {
            captions << Tabs().GetItemText(i);
        }
        return captions;
    }

    // The pages not hidden; exactly the selected one after any tab change.
    std::vector<QWidget*> ShownPages() {
        std::vector<QWidget*> shown;
        for (QWidget* page :
             {static_cast<QWidget*>(dlg.m_pPageInfo), static_cast<QWidget*>(dlg.m_pPageDevice),
              static_cast<QWidget*>(dlg.m_pPageQEX), static_cast<QWidget*>(dlg.m_pPageData),
              static_cast<QWidget*>(dlg.m_pPageNOXA)}) {
            if (!page->isHidden()) {
                shown.push_back(page);
            }
        }
        return shown;
    }

    // A frame as the engine hands it over.
    void Receive(const RxBuffer& frame) { dlg.Bus().FrameReceived(frame, false); }

    // The frame as a found meter (a new meter-grid row), then activated.
    void Activate(const RxBuffer& frame) {
        dlg.m_DeviceList.AddFoundDevice(frame);
        dlg.m_nActiveRow = dlg.m_DeviceList.Count();
        dlg.ShowListEntry(dlg.m_nActiveRow - 1);
    }
};

}  // namespace qexconf::app_testing
