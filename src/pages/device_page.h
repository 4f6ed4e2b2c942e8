#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QWidget>

#include "link/proc.h"

class IMainServices;
class QComboBox;
class QPushButton;

namespace qexconf {

class IPrompts;
enum class MeterKind;
struct DecodedResponse;
struct Identification;

// What every device page has and does: the main window's services, the prompts, the
// identification of the meter it shows and the workers of its commands that still wait for
// the meter; and what the window asks of each page alike, so that it loops over its pages.
class DevicePage : public QWidget {
    Q_OBJECT

public:
    DevicePage(IPrompts& prompts, QWidget* parent);
    ~DevicePage() override;

    void SetMainDialog(IMainServices* pMainDialog) { m_pMainDialog = pMainDialog; }
    IPrompts& Prompts() { return m_Prompts; }

    // Start-up: lists, grids with their headers and widths.
    virtual void InitControls() = 0;
    // Controls → members with the checks of the page; false after the first failed check.
    virtual bool TakeOverFields() = 0;
    // Members → controls.
    virtual void RefreshControls() = 0;
    // Shows a decoded answer: the meter's identification, and what the page shows of the
    // answer's records or its maker block.
    virtual void Show(const DecodedResponse& response) = 0;
    // A meter of the list was activated and its stored answer shown: the page of the meter's
    // kind opens without the generic page beside it.
    virtual void ListEntryShown(MeterKind /*kind*/) {}
    // Polling switched on or off anywhere: the page's read, poll, log and stop buttons follow.
    virtual void ShowPolling(bool on) = 0;
    // No answer came: the values of the last answer are emptied (a page that keeps them
    // does nothing).
    virtual void ClearValues() {}
    // What Enter presses while the page is shown ("Lesen").
    virtual QPushButton* DefaultButton() const = 0;
    // The page's baud list, which follows the rate chosen anywhere.
    virtual QComboBox* BaudCombo() const = 0;

    std::uint8_t m_nPrimaryAddress = 0;
    std::uint8_t m_nActiveAddress = 0;  // the address the meter answered with last
    std::string m_strSecondaryAddress;
    std::string m_strManufacturer;
    std::uint8_t m_nVersion = 0;
    std::uint8_t m_nMedium = 0;

signals:
    // The operator ticked or cleared the page's " M-Bus Gerät" box: the generic page as a
    // tab of its own beside this one, or not.
    void GenericTabWanted(bool show);

protected:
    // The identification of an answer; the meter answers at the address shown.
    void TakeIdentification(const Identification& identification);
    // Keeps a command's worker until it ends or the page goes; quick presses may leave
    // several waiting at once, as on the real bus.
    void StartWorker(Proc worker);

    IPrompts& m_Prompts;
    IMainServices* m_pMainDialog = nullptr;

private:
    std::vector<Proc> m_Workers;
};

}  // namespace qexconf
