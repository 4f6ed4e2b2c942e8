#pragma once

#include <string>

namespace qexconf {

enum class LogFileResult { NotSet, NotOpened, Written, WriteError };

// Appends one line of the measurement log. The file is only ever created by "Loggen" with
// its header, so a file that has gone missing stays missing (NotOpened, nothing shown).
// The line is written in ISO 8859-1 with every line break as CR LF; after a write error
// (WriteError) the next line tries again.
LogFileResult AppendLogFile(const std::string& path, const std::string& utf8Line);

}  // namespace qexconf
