#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <QPushButton>
#include <QWidget>

#include "commands/meter_commands.h"
#include "controls/page_controls.h"
#include "link/proc.h"

class IMainServices;
class QComboBox;

namespace qexconf {

class CEngine;
class IPrompts;
enum class MeterKind;
struct DecodedResponse;
struct Identification;

// What every device page has and does: the main window's services, the prompts, the
// controls of its layout, the identification of the meter it shows and the workers of its
// commands that still wait for the meter; and what the window asks of each page alike, so
// that it loops over its pages.
class DevicePage : public QWidget {
    Q_OBJECT

public:
    DevicePage(IMainServices& services, IPrompts& prompts, QWidget* parent);
    ~DevicePage() override;

    IPrompts& Prompts() { return m_Prompts; }

    // A control of the page by its dialog id, as the class asked for: the one way in which
    // the page's own code, the window and the tests reach a widget of the page. nullptr for
    // an id the layout does not have or a control of another class.
    template <typename T = QWidget>
    T* Control(int ctrlId) const {
        return m_Controls.As<T>(ctrlId);
    }
    QPushButton* Button(int ctrlId) const { return Control<QPushButton>(ctrlId); }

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
    // Once the layout is set up: its controls by their ids.
    void IndexControls() { m_Controls.Build(this); }
    // Each button of the table runs its command of the page.
    template <typename Page>
    void ConnectCommands(std::initializer_list<std::pair<int, void (Page::*)()>> commands) {
        for (const auto& [ctrlId, command] : commands) {
            connect(Button(ctrlId), &QPushButton::clicked, static_cast<Page*>(this), command);
        }
    }

    // The identification of an answer; the meter answers at the address shown.
    void TakeIdentification(const Identification& identification);
    // The one transaction engine of the bus.
    CEngine& Engine();
    // The meter at this address, selected instead (its telegrams go to 253) while the
    // network page is in Sekundär mode.
    MeterTarget Meter(std::uint8_t primaryAddress);
    // The meter listens at this rate (an index into kBaudRates) from now on: the line, and
    // every baud selector with it, follow. No rate (-1) leaves the line as it is.
    void FollowBaudRate(int baudIndex);
    // Every command that waits for the meter runs here: its worker is kept until it ends or
    // the page goes, and quick presses may leave several waiting at once, as on the real bus.
    void StartWorker(Proc worker);

    IMainServices& m_MainServices;
    IPrompts& m_Prompts;

private:
    CControlIndex m_Controls;
    std::vector<Proc> m_Workers;
};

}  // namespace qexconf
