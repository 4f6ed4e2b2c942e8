// The window side of an answer: the frame decoded once, routed to every device page, the
// measurement log and, on activation, the tab of the meter's page.
#include <array>
#include <string>

#include "app/main_window.h"
#include "decode/measurement_log.h"
#include "pages/device_page.h"

void CQEXConfDlg::ReportOutsideTheList(const std::string& what) {
    // A caller's programming error; the answer is dropped, nothing is half shown.
    m_CommLog.AddLine("Programmfehler: DecodeResponse: " + what + " nicht in der Geräteliste (" +
                          std::to_string(m_DeviceList.Count()) + " Einträge)",
                      true);
}

// Classifies the frame first, so that one not meant for display changes neither pages nor list. A
// shown frame is decoded once for all pages, and the classification also decides whether it is
// logged.
void CQEXConfDlg::ShowAnswer(std::span<const std::uint8_t> frame) {
    const AnswerUse use = UseOfAnswer(frame);
    if (use == AnswerUse::NotShown) {
        return;
    }
    // Active rows count from 1, and 0 means none, which passes here. With 3 entries row 3 passes
    // and row 4 is reported.
    if (m_nActiveRow - 1 >= m_DeviceList.Count()) {
        ReportOutsideTheList("aktive Zeile " + std::to_string(m_nActiveRow));
        return;
    }
    const qexconf::RxBuffer rx = qexconf::RxBufferOf(frame);
    const qexconf::DecodedResponse response = qexconf::DecodeResponse(rx);
    if (m_nActiveRow > 0) {
        m_DeviceList.RefreshActiveRow(rx);
    }
    ShowDecoded(response, use == AnswerUse::ShownAndLogged);
    RefreshDevicePages();
}

// The first part stands for the whole readout when its use is decided and when the active row is
// refreshed; the values shown are decoded from all parts together. An empty readout is ignored,
// since front() needs an element.
void CQEXConfDlg::ShowReadout(const qexconf::Readout& readout) {
    if (readout.parts.empty()) {
        return;
    }
    const AnswerUse use = UseOfAnswer(readout.parts.front());
    if (use == AnswerUse::NotShown) {
        return;
    }
    if (m_nActiveRow - 1 >= m_DeviceList.Count()) {
        ReportOutsideTheList("aktive Zeile " + std::to_string(m_nActiveRow));
        return;
    }
    const qexconf::DecodedResponse response = qexconf::DecodeReadout(readout);
    if (m_nActiveRow > 0) {
        m_DeviceList.RefreshActiveRow(qexconf::RxBufferOf(readout.parts.front()));
    }
    ShowDecoded(response, use == AnswerUse::ShownAndLogged);
    RefreshDevicePages();
}

void CQEXConfDlg::ShowListEntry(int nEntry) {
    if (nEntry < 0 || nEntry >= m_DeviceList.Count()) {
        ReportOutsideTheList("Geräteeintrag " + std::to_string(nEntry));
        return;
    }
    const qexconf::DeviceEntry& entry = *m_DeviceList.Entry(nEntry);
    std::array<std::string, 5> cells;
    // Grid row 0 is not an entry, so entry 0 is read from row 1. The column offset makes the
    // primary address cell 0, and the five cells must cover every column up to the medium.
    for (int col = qexconf::kMeterColPrimary; col <= qexconf::kMeterColMedium; ++col) {
        cells[col - qexconf::kMeterColPrimary] = m_MeterGrid.TextMatrix(nEntry + 1, col);
    }
    // The identification comes from the texts in the grid, the rest from the entry's stored
    // answer.
    const qexconf::DecodedResponse response = qexconf::DecodeResponse(
        qexconf::RxBufferOf(entry), qexconf::IdentificationFromTexts(cells));
    ShowDecoded(response);
    for (qexconf::DevicePage* page : m_DevicePages) {
        page->ListEntryShown(response.kind);
    }
    // Closes the previous meter's tabs and builds the page table for this kind; the controls are
    // refreshed afterwards, on the final tabs.
    ShowDevicePage(response.kind);
    RefreshDevicePages();
}

void CQEXConfDlg::ShowDecoded(const qexconf::DecodedResponse& response, bool logged) {
    for (qexconf::DevicePage* page : m_DevicePages) {
        page->Show(response);
    }
    // The log takes the same decoded response as the pages, stamped with the window's clock.
    if (logged) {
        m_MeasurementLog.AppendAnswer(response, m_Clock.LocalTime());
    }
}

void CQEXConfDlg::RefreshDevicePages() {
    for (qexconf::DevicePage* page : m_DevicePages) {
        page->RefreshControls();
    }
}
