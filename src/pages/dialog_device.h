#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QWidget>

#include "controls/page_controls.h"
#include "link/engine.h"

class QComboBox;
class QProgressBar;
class QPushButton;
class QRadioButton;
class CEditGrid;

namespace Ui {
class DialogDevice;
}

namespace qexconf {
class IPrompts;
class PortDirectory;
}  // namespace qexconf

// The "M-Bus-Netzwerk" page: communication parameters, addressing mode, bus scan, single
// meter search and the meter grid. The scan, search and list commands are connected by
// the network logic through the accessors below.
class CDialogDevice : public QWidget {
    Q_OBJECT

public:
    // Dialog ids of the page's controls.
    enum ControlId : int {
        kCaption = 1004,
        kComPort = 1005,
        kSearchAddress = 1006,  // edit "Prim. Adr."
        kSearchId = 1007,       // edit "ID"
        kBaudRate = 1008,
        kModePrimary = 1009,
        kModeSecondary = 1010,
        kStart = 1011,
        kStop = 1012,
        kSearch = 1013,  // "Suchen"
        kProgress = 1014,
        kStatus = 1015,
        kSave = 1016,    // "Speichern"
        kLoad = 1017,    // "Laden"
        kAdd = 1018,     // "Hinzufügen"
        kDelete = 1019,  // "Löschen"
        kActivate = 1021,
        kMeterGrid = 1051,
    };

    explicit CDialogDevice(qexconf::IPrompts& prompts, QWidget* parent = nullptr);
    ~CDialogDevice() override;

    // Start-up: port and baud lists, meter grid headers, widths and read-only columns.
    void InitControls();
    // The devices behind the port list: COMn is tied to its device when it is chosen (and
    // now, for the entry selected); tooltips name the devices, read again whenever the
    // list opens. nullptr (a line without port numbers) leaves the list plain.
    void SetPortDirectory(qexconf::PortDirectory* ports);
    // Controls → members with the checks of the page; false after the first failed check.
    bool TakeOverFields();
    // The same without a message and without moving the focus to the failing control; until
    // the next take-over, a refresh shows only the status and leaves the typed texts.
    bool TakeOverFieldsQuietly();
    // Members → controls.
    void RefreshControls();

    Ui::DialogDevice& Ui() { return *m_pUi; }
    QWidget* Control(int ctrlId) const { return m_Controls.Control(ctrlId); }
    QPushButton* Button(int ctrlId) const;
    CEditGrid* MeterGrid() const;
    QProgressBar* ProgressBar() const;
    QComboBox* PortCombo() const;
    QComboBox* BaudCombo() const;
    qexconf::IPrompts& Prompts() { return m_Prompts; }

    // Exchanged with the controls.
    std::uint8_t m_nSearchAddress = 254;
    std::string m_strSearchId = "FFFFFFFF";
    bool m_bFastScan = false;      // "Schnell"
    bool m_bAllBaudRates = false;  // "alle Baudraten"
    std::string m_strStatus;
    // Not on a control: copied into m_strSearchId by the refresh request of the workers.
    std::string m_strSearchMask;
    // The port and baud rate as chosen in their lists, and the addressing mode as taken
    // over ("Primär", "Sekundär"); the bus's line settings follow every choice.
    qexconf::LineSettings m_LineSettings;

signals:
    // A list or the take-over changed m_LineSettings.
    void LineSettingsChosen(const qexconf::LineSettings& settings);

private:
    void OnAddressModeClicked();
    bool TakeOverFields(qexconf::IPrompts& prompts, bool focusFailedControl);
    void RefreshFieldControls();

    qexconf::IPrompts& m_Prompts;
    qexconf::PortDirectory* m_pPorts = nullptr;
    std::unique_ptr<Ui::DialogDevice> m_pUi;
    qexconf::CControlIndex m_Controls;
    // The last take-over was quiet and refused a text: the fields keep what was typed.
    bool m_bRejectedTextShown = false;
};
