#pragma once

#include <optional>
#include <string>

#include "operator/prompts.h"

class QWidget;

namespace qexconf {

// The operator's message boxes and file dialogs.
class MessagePrompts final : public IPrompts {
public:
    explicit MessagePrompts(QWidget* parent = nullptr) : m_pParent(parent) {}

    // The boxes belong to the main window once it exists.
    void SetParent(QWidget* parent) { m_pParent = parent; }

    void Message(const std::string& text, MessageIcon icon) override;
    bool AskYesNo(const std::string& text) override;
    bool AskOkCancel(const std::string& text, MessageIcon icon) override;
    std::optional<std::string> OpenFileName(const std::string& proposed,
                                            const std::string& filter) override;
    std::optional<std::string> SaveFileName(const std::string& proposed,
                                            const std::string& filter) override;

private:
    QWidget* m_pParent;
};

// A filter of the form "CSV-Dateien (*.csv)|*.csv||" as a file dialog's name filter list
// ("CSV-Dateien (*.csv)").
std::string FileDialogFilter(const std::string& filter);

}  // namespace qexconf
