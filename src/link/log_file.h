#pragma once

#include <string>

#include "link/prompts.h"

namespace qexconf {

enum class LogFileResult { NotSet, NotOpened, Written, WriteError };

// Appends one line of the measurement log. The file is only ever created by "Loggen" with
// its header, so a file that has gone missing stays missing (NotOpened, nothing shown).
// The line is written in ISO 8859-1 with every line break as CR LF; a write error shows
// "CFileException" without an icon, and the next line tries again.
LogFileResult AppendLogFile(const std::string& path, const std::string& utf8Line,
                            IPrompts& prompts);

}  // namespace qexconf
