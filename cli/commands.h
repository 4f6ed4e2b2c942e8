#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qexconf::cli {

// Every sub-command of qexconf-cli: args are the words after the command's name.
// The result is the process's exit code.
using CommandArgs = std::vector<std::string>;

int RunDecode(const CommandArgs& args, std::istream& in, std::ostream& out, std::ostream& err);
int RunTelegram(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunSend(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunScan(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunRead(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunList(const CommandArgs& args, std::ostream& out, std::ostream& err);

}  // namespace qexconf::cli
