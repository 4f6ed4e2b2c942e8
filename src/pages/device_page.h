#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QWidget>

#include "link/proc.h"

class IMainServices;

namespace qexconf {

class IPrompts;
struct Identification;

// What every device page has: the main window's services, the prompts, the identification
// of the meter it shows, and the workers of its commands that still wait for the meter.
class DevicePage : public QWidget {
    Q_OBJECT

public:
    DevicePage(IPrompts& prompts, QWidget* parent);
    ~DevicePage() override;

    void SetMainDialog(IMainServices* pMainDialog) { m_pMainDialog = pMainDialog; }
    IMainServices* MainDialog() const { return m_pMainDialog; }
    IPrompts& Prompts() { return m_Prompts; }

    std::uint8_t m_nPrimaryAddress = 0;
    std::uint8_t m_nActiveAddress = 0;  // the address the meter answered with last
    std::string m_strSecondaryAddress;
    std::string m_strManufacturer;
    std::uint8_t m_nVersion = 0;
    std::uint8_t m_nMedium = 0;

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
