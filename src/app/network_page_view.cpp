/*
 * Carries out what a scan asks of its page by reading and writing the page's members and widgets
 * directly. It keeps no state of its own, so values read here are those the page holds at that
 * moment. Closing the device tabs is the exception: it goes through the callback given at
 * construction.
 */
#include "app/network_page_view.h"

#include <QProgressBar>
#include <QPushButton>

#include "pages/dialog_device.h"

namespace qexconf {

void NetworkPageView::TakeOverFields() {
    m_Page.TakeOverFields();
}

void NetworkPageView::RefreshControls() {
    m_Page.RefreshControls();
}

void NetworkPageView::RefreshRequest() {
    // The mask is copied before the refresh, which thus already runs with it as the search ID;
    // SearchId returns it from then on.
    m_Page.m_strSearchId = m_Page.m_strSearchMask;
    m_Page.RefreshControls();
}

std::uint8_t NetworkPageView::SearchAddress() const {
    return m_Page.m_nSearchAddress;
}

// Like the other setters of search fields, this changes the member alone; RefreshControls is a
// separate call.
void NetworkPageView::SetSearchAddress(std::uint8_t address) {
    m_Page.m_nSearchAddress = address;
}

std::string NetworkPageView::SearchId() const {
    return m_Page.m_strSearchId;
}

void NetworkPageView::SetSearchId(const std::string& id) {
    m_Page.m_strSearchId = id;
}

void NetworkPageView::SetSearchMask(const std::string& mask) {
    m_Page.m_strSearchMask = mask;
}

void NetworkPageView::SetProgressRange(int low, int high) {
    m_Page.ProgressBar()->setRange(low, high);
}

// QProgressBar ignores a value outside its range, so a new range has to be set before its
// positions.
void NetworkPageView::SetProgressPosition(int position) {
    m_Page.ProgressBar()->setValue(position);
}

void NetworkPageView::EnableScanButtons(bool start, bool stop, bool search) {
    m_Page.Button(CDialogDevice::kStart)->setEnabled(start);
    m_Page.Button(CDialogDevice::kStop)->setEnabled(stop);
    m_Page.Button(CDialogDevice::kSearch)->setEnabled(search);
}

void NetworkPageView::CloseDeviceTabs() {
    m_CloseDeviceTabs();
}

bool NetworkPageView::FastScan() const {
    return m_Page.m_bFastScan;
}

bool NetworkPageView::AllBaudRates() const {
    return m_Page.m_bAllBaudRates;
}

void NetworkPageView::ShowProgress(const ScanProgress& progress) {
    // The bar is narrow: the address or mask and the time left; the whole line as tooltip.
    QProgressBar* bar = m_Page.ProgressBar();
    // An empty step clears and hides the bar's text, while the tooltip is set in either case.
    const bool shown = !progress.step.empty();
    bar->setFormat(
        shown ? QString::fromStdString(progress.target + " · " + TimeLeftText(progress.secondsLeft))
              : QString());
    bar->setTextVisible(shown);
    bar->setToolTip(QString::fromStdString(ScanProgressText(progress)));
}

}  // namespace qexconf
