#pragma once

#include <optional>
#include <string>

#include "operator/prompts.h"

namespace qexconf::fleet {

// The meter list and the scanner want a window's prompts; a fleet has nobody to ask. What
// goes wrong is reported by the reads' outcomes instead.
class QuietPrompts final : public IPrompts {
public:
    void Message(const std::string&, MessageIcon) override {}
    bool AskYesNo(const std::string&) override { return false; }
    std::optional<std::string> OpenFileName(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> SaveFileName(const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

}  // namespace qexconf::fleet
