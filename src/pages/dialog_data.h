#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QWidget>

#include "pages/page_controls.h"

class QComboBox;
class QPushButton;
class CColorEdit;
class CMsflexgriddata;
class IMainServices;

namespace Ui {
class DialogData;
}

namespace qexconf {
class IPrompts;
}

// The generic "M-Bus-Gerät" page for any M-Bus meter: identification, address and baud-rate
// writes, the standard link telegrams, a typed telegram, and the decoded data records.
class CDialogData : public QWidget {
    Q_OBJECT

public:
    // Dialog ids of the page's controls.
    enum ControlId : int {
        kBaudRateWrite = 1003,
        kCaption = 1004,
        kPrimaryAddress = 1006,
        kSecondaryAddress = 1007,
        kManufacturer = 1008,
        kVersion = 1009,
        kPrimaryAddressWrite = 1013,
        kSecondaryAddressWrite = 1014,
        kBaudRate = 1028,
        kMedium = 1029,
        kSndNke = 1030,
        kApplicationReset = 1031,
        kCustomString = 1032,
        kSend = 1033,  // "Senden"
        kReqUd1 = 1034,
        kReqUd2 = 1035,
        kDataGrid = 1052,
        kPoll = 1066,
        kStop = 1067,
        kPollInterval = 1068,
        kRead = 1070,  // "Lesen"
    };

    explicit CDialogData(qexconf::IPrompts& prompts, QWidget* parent = nullptr);
    ~CDialogData() override;

    void SetMainDialog(IMainServices* pMainDialog) { m_pMainDialog = pMainDialog; }
    IMainServices* MainDialog() const { return m_pMainDialog; }

    // Start-up: baud list and the data grid's headers and widths.
    void InitControls();
    // Controls → members with the checks of the page; false after the first failed check.
    bool TakeOverFields();
    // Members → controls.
    void RefreshControls();

    Ui::DialogData& Ui() { return *m_pUi; }
    QWidget* Control(int ctrlId) const { return m_Controls.Control(ctrlId); }
    QPushButton* Button(int ctrlId) const;
    CMsflexgriddata* DataGrid() const;
    QComboBox* BaudCombo() const;
    QComboBox* CustomStringCombo() const;
    CColorEdit* PrimaryAddressEdit() const;
    CColorEdit* SecondaryAddressEdit() const;
    qexconf::IPrompts& Prompts() { return m_Prompts; }

    std::uint8_t m_nPrimaryAddress = 0;
    std::uint8_t m_nActiveAddress = 0;  // the address the meter answered with last
    std::string m_strSecondaryAddress;
    std::string m_strManufacturer;
    std::uint8_t m_nVersion = 0;
    std::uint8_t m_nMedium = 0;
    std::string m_strCustom;
    int m_nPollInterval = 5;  // seconds

private:
    qexconf::IPrompts& m_Prompts;
    IMainServices* m_pMainDialog = nullptr;
    std::unique_ptr<Ui::DialogData> m_pUi;
    qexconf::CControlIndex m_Controls;
};
