#include "app/network_page_view.h"

#include <QProgressBar>
#include <QPushButton>

#include "app/main_window.h"
#include "network/dialog_device.h"

namespace qexconf {

void CNetworkPageView::TakeOverFields() {
    m_Page.TakeOverFields();
}

void CNetworkPageView::RefreshControls() {
    m_Page.RefreshControls();
}

void CNetworkPageView::RefreshRequest() {
    m_Page.m_strSearchId = m_Page.m_strSearchMask;
    m_Page.RefreshControls();
}

int CNetworkPageView::AddressMode() const {
    return m_Page.m_nAddressMode;
}

void CNetworkPageView::SetAddressMode(int mode) {
    m_Page.m_nAddressMode = mode;
}

bool CNetworkPageView::ScanRunning() const {
    return m_Page.m_bScanRunning.load();
}

void CNetworkPageView::SetScanRunning(bool running) {
    m_Page.m_bScanRunning = running;
}

void CNetworkPageView::SetStatus(const std::string& status) {
    m_Page.m_strStatus = status;
}

std::uint8_t CNetworkPageView::SearchAddress() const {
    return m_Page.m_nSearchAddress;
}

void CNetworkPageView::SetSearchAddress(std::uint8_t address) {
    m_Page.m_nSearchAddress = address;
}

std::string CNetworkPageView::SearchId() const {
    return m_Page.m_strSearchId;
}

void CNetworkPageView::SetSearchId(const std::string& id) {
    m_Page.m_strSearchId = id;
}

void CNetworkPageView::SetSearchMask(const std::string& mask) {
    m_Page.m_strSearchMask = mask;
}

void CNetworkPageView::SetProgressRange(int low, int high) {
    m_Page.ProgressBar()->setRange(low, high);
}

void CNetworkPageView::SetProgressPosition(int position) {
    m_Page.ProgressBar()->setValue(position);
}

void CNetworkPageView::EnableScanButtons(bool start, bool stop, bool search) {
    m_Page.Button(CDialogDevice::kStart)->setEnabled(start);
    m_Page.Button(CDialogDevice::kStop)->setEnabled(stop);
    m_Page.Button(CDialogDevice::kSearch)->setEnabled(search);
}

void CNetworkPageView::CloseDeviceTabs() {
    m_MainDialog.CloseDeviceTabs();
}

bool CNetworkPageView::FastScan() const {
    return m_Page.m_bFastScan;
}

bool CNetworkPageView::AllBaudRates() const {
    return m_Page.m_bAllBaudRates;
}

int CNetworkPageView::BaudIndex() const {
    return m_MainDialog.BaudIndex();
}

void CNetworkPageView::SetBaudIndex(int baudIndex) {
    if (baudIndex >= 0 && baudIndex < kBaudRateCount) {
        m_MainDialog.SyncBaudCombos(QString::fromLatin1(kBaudRates[baudIndex].text));
    }
}

void CNetworkPageView::ShowProgress(const ScanProgress& progress) {
    // The bar is narrow: the address or mask and the time left; the whole line as tooltip.
    QProgressBar* bar = m_Page.ProgressBar();
    const bool shown = !progress.step.empty();
    bar->setFormat(
        shown ? QString::fromStdString(progress.target + " · " + TimeLeftText(progress.secondsLeft))
              : QString());
    bar->setTextVisible(shown);
    bar->setToolTip(QString::fromStdString(ScanProgressText(progress)));
}

}  // namespace qexconf
