#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace qexconf::cli {

// Every sub-command of qexconf-cli: args are the words after the command's name.
// The result is the process's exit code.
using CommandArgs = std::vector<std::string>;

class CliSession;
struct LineChoice;
// Opens the engine on the line the arguments chose; without one, the real port and clock.
// Tests open it on the simulated bus.
using OpenSession =
    std::function<std::unique_ptr<CliSession>(const LineChoice& line, std::ostream& err)>;

int RunDecode(const CommandArgs& args, std::istream& in, std::ostream& out, std::ostream& err);
int RunTelegram(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunSend(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunScan(const CommandArgs& args, std::ostream& out, std::ostream& err,
            const OpenSession& open = {});
int RunRead(const CommandArgs& args, std::ostream& out, std::ostream& err,
            const OpenSession& open = {});
int RunList(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunFind(const CommandArgs& args, std::ostream& out, std::ostream& err);
// The meter commands of the device pages: value writes, link and maker commands, polling.
int RunWrite(const CommandArgs& args, std::ostream& out, std::ostream& err,
             const OpenSession& open = {});
int RunCommand(const CommandArgs& args, std::ostream& out, std::ostream& err,
               const OpenSession& open = {});
// Reads one meter a number of times and prints what the bus saw of it and of the line.
int RunHealth(const CommandArgs& args, std::ostream& out, std::ostream& err,
              const OpenSession& open = {});
int RunPoll(const CommandArgs& args, std::ostream& out, std::ostream& err,
            const OpenSession& open = {});

}  // namespace qexconf::cli
