#include "link/log_file.h"

#include <cstdio>

#include "link/latin1.h"

namespace qexconf {

namespace {

// The file is a Windows text file: LF becomes CR LF, a CR LF already there stays one.
std::string WithCrLf(const std::string& line) {
    std::string out;
    out.reserve(line.size() + 2);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\n' && (i == 0 || line[i - 1] != '\r')) {
            out.push_back('\r');
        }
        out.push_back(line[i]);
    }
    return out;
}

}  // namespace

LogFileResult AppendLogFile(const std::string& path, const std::string& utf8Line) {
    if (path.empty()) {
        return LogFileResult::NotSet;
    }
    // "r+b" opens for writing without creating the file.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) {
        return LogFileResult::NotOpened;
    }
    const std::string bytes = WithCrLf(Utf8ToLatin1(utf8Line));
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    return ok ? LogFileResult::Written : LogFileResult::WriteError;
}

}  // namespace qexconf
