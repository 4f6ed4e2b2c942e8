#pragma once

#include <optional>
#include <vector>

#include <QComboBox>
#include <QWidget>

#include "decode/pulse_counter.h"
#include "pages/device_page.h"

class QPushButton;
class IMainServices;

namespace qexconf {
class IPrompts;
enum class MessageIcon;
struct DecodedResponse;
}  // namespace qexconf

// The "QEX M-Bus-Gerät" page for the maker's S0 pulse counters (PX-40A with ten inputs,
// PX-7T with three): bus parameters, counter grid, storage interval, write protection,
// reading, polling and logging.
class CDialogQEX : public qexconf::DevicePage {
    Q_OBJECT

public:
    // Dialog ids of the page's controls.
    enum ControlId : int {
        kCounterGrid = 1011,
        kStorageInterval = 1012,
        kPollInterval = 1013,
        kStorageIntervalWrite = 1016,
        kCounterReadingsWrite = 1018,  // "Zählerstand schreiben"
        kPulseConstantsWrite = 1019,   // "Impulskonstante schreiben"
        kCounterGroup = 1023,
        kRead = 1035,  // "Lesen"
        kPoll = 1036,
        kStop = 1037,
        kLog = 1038,  // "Loggen"
        kPrimaryAddress = 1039,
        kPrimaryAddressWrite = 1040,
        kSecondaryAddress = 1041,
        kSecondaryAddressWrite = 1042,
        kBaudRate = 1043,
        kBaudRateWrite = 1044,
        kWriteProtect = 1045,  // "Setzen"
        kManufacturer = 1046,
        kVersion = 1047,
        kMedium = 1048,
        kShowGenericTab = 1049,  // " M-Bus Gerät"
        kUpdate = 1050,          // "Aktualisieren"
        kPicturePx40a = 1061,
        kPicturePx7t = 1063,
        kModelLabel = 1070,
        kKindLabel = 1071,
        kLogo = 1072,
        kReadGroup = 1073,
    };

    // Counter grid: row 0 headers, column 0 counter numbers, rows 1 … 10 the counters.
    enum CounterColumn : int {
        kColNumber = 0,
        kColReading = 1,
        kColMomentary = 2,
        kColConstant = 3
    };
    static constexpr int kCounterGridRows = 11;

    CDialogQEX(IMainServices& services, qexconf::IPrompts& prompts, QWidget* parent = nullptr);
    ~CDialogQEX() override;

    void InitControls() override;
    bool TakeOverFields() override;
    void RefreshControls() override;
    void Show(const qexconf::DecodedResponse& response) override;
    void ListEntryShown(qexconf::MeterKind kind) override;
    void ShowPolling(bool on) override;
    void ClearValues() override;
    // REQ_UD2 to the page's meter: "Lesen", "Aktualisieren" and the end of every worker.
    void ReadMeter();

    QComboBox* BaudCombo() const override { return Control<QComboBox>(kBaudRate); }
    QPushButton* DefaultButton() const override { return Button(kRead); }

    int m_nStorageInterval = 60;  // seconds
    bool m_bShowGenericTab = false;
    bool m_bWriteProtected = true;  // until the first answer tells otherwise
    int m_nPollInterval = 5;        // seconds

private:
    void OnPoll();
    // The polling interval field as "Pollen" and "Loggen" need it: nullopt when it is no
    // integer within 1 … 60000.
    std::optional<int> CheckedPollInterval();
    void OnStop();
    void OnLog();
    void OnWritePrimaryAddress();
    void OnWriteSecondaryAddress();
    void OnWriteBaudRate();
    void OnWriteProtect();
    void OnWriteStorageInterval();
    void OnWriteCounterReadings();
    void OnWritePulseConstants();

    // The steps of Show: the model's picture and titles, the counter grid emptied, then
    // filled row by row.
    void ShowModel(qexconf::PulseCounterModel model);
    void EmptyCounterGrid();
    void ShowCounters(const std::vector<qexconf::CounterValues>& counters);

    // The grid's texts of the inputs the model of the last answer has (none for a version
    // of neither model).
    std::vector<qexconf::CounterTexts> CounterTexts() const;
    // After the acknowledgement and the pause the baud lists follow this page's list, and
    // the page reads its meter; a refusal is shown with the icon.
    qexconf::CommandSteps ReadAfterAckSteps(qexconf::MessageIcon refusalIcon);
};
