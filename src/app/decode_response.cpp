// The window side of DecodeResponse: the frame decoded once, routed to every device page,
// the measurement log and, on activation, the tab of the meter's page.
#include <algorithm>
#include <stdexcept>

#include "app/main_window.h"
#include "decode/measurement_log.h"
#include "pages/dialog_data.h"
#include "pages/dialog_noxa.h"
#include "pages/dialog_qex.h"

void CQEXConfDlg::DecodeResponse(int nEntry) {
    try {
        DecodeResponseOrThrow(nEntry);
    } catch (const std::invalid_argument& error) {
        // A caller's programming error; the answer is dropped, nothing is half shown.
        m_CommLog.AddLine(std::string("Programmfehler: ") + error.what(), true);
    }
}

void CQEXConfDlg::ShowReadout(const qexconf::Readout& readout) {
    try {
        DecodeResponseOrThrow(-1, &readout);
    } catch (const std::invalid_argument& error) {
        m_CommLog.AddLine(std::string("Programmfehler: ") + error.what(), true);
    }
}

void CQEXConfDlg::DecodeResponseOrThrow(int nEntry, const qexconf::Readout* readout) {
    const int entries = m_DeviceList.Count();
    if (nEntry < -1 || nEntry >= entries) {
        throw std::invalid_argument("DecodeResponse: Geräteeintrag " + std::to_string(nEntry) +
                                    " nicht in der Geräteliste (" + std::to_string(entries) +
                                    " Einträge)");
    }
    if (nEntry == -1 && m_nActiveRow - 1 >= entries) {
        throw std::invalid_argument("DecodeResponse: aktive Zeile " + std::to_string(m_nActiveRow) +
                                    " nicht in der Geräteliste (" + std::to_string(entries) +
                                    " Einträge)");
    }

    qexconf::RxBuffer& rx = m_Engine.m_RxBuffer;
    qexconf::DecodedResponse response;
    if (nEntry >= 0) {
        const qexconf::DeviceEntry& entry = *m_DeviceList.Entry(nEntry);
        std::copy(entry.begin(), entry.end(), rx.begin());
        std::array<std::string, 5> cells;
        for (int col = qexconf::kMeterColPrimary; col <= qexconf::kMeterColMedium; ++col) {
            cells[col - qexconf::kMeterColPrimary] = m_MeterGrid.TextMatrix(nEntry + 1, col);
        }
        response = qexconf::DecodeResponse(rx, qexconf::IdentificationFromTexts(cells));
    } else if (readout != nullptr && !readout->parts.empty()) {
        response = qexconf::DecodeReadout(*readout);
        if (m_nActiveRow > 0) {
            m_DeviceList.RefreshActiveRow(qexconf::ReceiveBufferOf(readout->parts.front()));
        }
    } else {
        response = qexconf::DecodeResponse(rx);
        if (m_nActiveRow > 0) {
            m_DeviceList.RefreshActiveRow(rx);
        }
    }

    m_pPageData->Show(response);
    m_pPageQEX->Show(response);
    m_pPageNOXA->Show(response);
    m_MeasurementLog.AppendAnswer(response, m_Clock.LocalTime());

    if (nEntry >= 0) {
        if (response.kind == qexconf::MeterKind::PulseCounter) {
            m_pPageQEX->m_bShowGenericTab = 0;
        } else if (response.kind == qexconf::MeterKind::Noxa) {
            m_pPageNOXA->m_bShowGenericTab = 0;
        }
        ShowDevicePage(response.kind);
    }

    m_pPageData->RefreshControls();
    m_pPageQEX->RefreshControls();
    m_pPageNOXA->RefreshControls();
}
