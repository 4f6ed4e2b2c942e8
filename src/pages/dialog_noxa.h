#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QWidget>

#include "commands/answer_display.h"
#include "pages/device_page.h"

class QPushButton;
class IMainServices;

namespace qexconf {
class IPrompts;
struct DecodedResponse;
}  // namespace qexconf

// The "NOXA M-Bus-Gerät" page for the maker's three-phase transformer meter: bus
// parameters at the base address, phase values, manufacturer data, status bits,
// transformer ratio (at base address + 3), S0 output, counter reset and restart.
class CDialogNOXA : public qexconf::DevicePage {
    Q_OBJECT

public:
    // Dialog ids of the page's controls.
    enum ControlId : int {
        kCounterGroup = 1023,
        kManufacturerGroup = 1024,
        kModelLabel = 1070,
        kKindLabel = 1071,
        kReadGroup = 1073,
        kSecondaryAddress = 1075,
        kBaudRate = 1076,
        kPrimaryAddressWrite = 1077,
        kSecondaryAddressWrite = 1078,  // hidden, no function
        kBaudRateWrite = 1079,
        kWriteProtect = 1080,  // "Schreibschutz"
        kStatusGroup = 1081,
        kManufacturer = 1082,
        kMedium = 1083,
        kVersion = 1084,
        kPhaseGrid = 1085,
        kRead = 1086,  // "Lesen"
        kStop = 1087,
        kPoll = 1088,
        kLog = 1089,  // hidden, no function
        kPollInterval = 1090,
        kShowGenericTab = 1091,  // " M-Bus Gerät"
        kResetCounters = 1092,   // "Zähler zurücksetzen"
        kTransformerRatio = 1093,
        kTransformerRatioWrite = 1094,
        kManufacturerGrid = 1095,
        kRestart = 1096,  // "NOXA Neustart"
        kS0Config = 1097,
        kS0ConfigWrite = 1098,
        kPrimaryAddress = 1099,  // base-address list
        kStatusBit7 = 1100,      // box "8"; 1100 + i shows bit 7 - i
        kStatusBit0 = 1107,      // box "1"
        kRatioGroup = 1109,      // "Wandlerverhältnis (5 - 1200)"
        kS0Group = 1110,         // "S0 Konfigurierung"
    };

    // A meter occupies four primary addresses from a base address 1, 5, 9, … 97.
    static constexpr int kFirstBaseAddress = 1;
    static constexpr int kLastBaseAddress = 97;
    static constexpr int kBaseAddressStep = 4;

    CDialogNOXA(IMainServices& services, qexconf::IPrompts& prompts, QWidget* parent = nullptr);
    ~CDialogNOXA() override;

    void InitControls() override;
    bool TakeOverFields() override;
    void RefreshControls() override;
    void Show(const qexconf::DecodedResponse& response) override;
    void ListEntryShown(qexconf::MeterKind kind) override;
    void ShowPolling(bool on) override;
    // REQ_UD2 to the page's meter (253 in secondary mode); nothing while the page polls.
    void ReadMeter();

    QComboBox* BaudCombo() const override { return Control<QComboBox>(kBaudRate); }
    QPushButton* DefaultButton() const override { return Button(kRead); }
    // The box of a status bit 0 … 7 (box "1" … "8"); nullptr for another bit.
    QCheckBox* StatusBox(int bit) const;

    int m_nTransformerRatio = 0;
    int m_nS0Config = 0;  // index of the S0 list, set by the S0 command
    // m_nPrimaryAddress is the one chosen in the base-address list.
    bool m_bShowGenericTab = false;
    bool m_bWriteProtected = true;  // until the first answer tells otherwise
    int m_nPollInterval = 5;        // seconds
    std::uint8_t m_nStatusByte = 0;
    // Boxes 1100 … 1107 in dialog order: index i is box "8 - i", status bit 7 - i.
    std::array<bool, 8> m_bStatusFlags{};
    // Set by this page's polling; the writes look at it before their final read.
    bool m_bBusy = false;

    // This page's polling runs: every command but "Pollen" and "Stop" does nothing, and
    // the " M-Bus Gerät" box is ignored.
    bool Busy();

public slots:
    void OnRead();
    void OnPoll();
    void OnStop();
    void OnWritePrimaryAddress();
    void OnWriteBaudRate();
    void OnWriteTransformerRatio();
    void OnWriteS0Config();
    void OnRestart();
    void OnResetCounters();
    void OnWriteProtect();

private:
    // After the acknowledgement the baud lists follow this page's list at once; the page
    // reads its meter 5 s later. A refused value shows its message.
    qexconf::CommandSteps ReadAfterAckSteps();

    // The steps of Show, in the order it takes them.
    using ManufacturerValues = std::array<std::string, qexconf::kNoxaManufacturerRows>;
    void ShowStatus(std::uint8_t statusByte);
    void DropInsertedAddress();
    void EmptyManufacturerValues();
    void ShowManufacturerRows(std::initializer_list<int> rows, const ManufacturerValues& values);
    void EmptyPhaseValues();
    // S0 output, address, baud rate, restart and counter reset, as the answering address of
    // the group and the protection allow.
    void EnableGroupCommands(const qexconf::NoxaCommandStates& open);
    // The answering address selected in the base-address list, or put in front of it.
    void ShowAddress(bool isBaseAddress);
    void ShowPhaseValues(const std::array<qexconf::NoxaPhase, qexconf::kNoxaPhases>& values);
};
