// What the window does with an answer the bus decoded: it shows it on every device page and,
// for an activated list entry, opens the tab of the meter's page.

#include "app/main_window.h"
#include "pages/device_page.h"

void CQEXConfDlg::AnswerShown(const qexconf::BusAnswer& answer) {
    ShowDecoded(answer.decoded);
    RefreshDevicePages();
}

void CQEXConfDlg::ListEntryShown(int /*nEntry*/, const qexconf::DecodedResponse& entry) {
    ShowDecoded(entry);
    for (qexconf::DevicePage* page : m_DevicePages) {
        page->ListEntryShown(entry.kind);
    }
    ShowDevicePage(entry.kind);
    RefreshDevicePages();
}

void CQEXConfDlg::ShowDecoded(const qexconf::DecodedResponse& response) {
    for (qexconf::DevicePage* page : m_DevicePages) {
        page->Show(response);
    }
}

void CQEXConfDlg::RefreshDevicePages() {
    for (qexconf::DevicePage* page : m_DevicePages) {
        page->RefreshControls();
    }
}
