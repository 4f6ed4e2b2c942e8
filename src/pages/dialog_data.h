#pragma once

#include <string>

#include <QComboBox>
#include <QString>
#include <QWidget>

#include "pages/device_page.h"

class QPushButton;
class IMainServices;

namespace qexconf {
class IPrompts;
struct DecodedResponse;
}  // namespace qexconf

// The editable "Custom-String" list: tells its page when the operator opens the list, so
// that the page can put the hints in before the list is laid out.
class CCustomStringCombo : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void PopupOpening();
};

// The generic "M-Bus-Gerät" page for any M-Bus meter: identification, address and baud-rate
// writes, the standard link telegrams, a typed telegram, and the decoded data records.
class CDialogData : public qexconf::DevicePage {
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

    CDialogData(IMainServices& services, qexconf::IPrompts& prompts, QWidget* parent = nullptr);
    ~CDialogData() override;

    void InitControls() override;
    bool TakeOverFields() override;
    void RefreshControls() override;
    void Show(const qexconf::DecodedResponse& response) override;
    void ShowPolling(bool on) override;
    void ClearValues() override;

    // REQ_UD2 to the meter ("Lesen", "REQ_UD2" and the read after a parameter write).
    void ReadMeter();

    QComboBox* BaudCombo() const override { return Control<QComboBox>(kBaudRate); }
    QPushButton* DefaultButton() const override { return Button(kRead); }

    std::string m_strCustom;
    int m_nPollInterval = 5;  // seconds

private:
    void OnWritePrimaryAddress();
    void OnWriteSecondaryAddress();
    void OnWriteBaudRate();
    void OnSndNke();
    void OnApplicationReset();
    void OnReqUd1();
    void OnReqUd2();
    void OnSend();
    void OnRead();
    void OnPoll();
    void OnStop();
    void OnCustomStringOpening();
    void OnCustomStringEdited(const QString& text);
    void OnCustomStringChosen(int index);
    // The take-over reports a longer text but keeps it in m_strSecondaryAddress.
    bool SecondaryAddressFits() const;

    // The edit text of "Custom-String" before its last change and now: a chosen entry
    // replaces the text before its piece is appended to what the operator saw.
    QString m_strCustomBefore;
    QString m_strCustomShown;
};
