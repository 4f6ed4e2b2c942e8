/*
 * Runs the command functions directly with word lists and string streams, and checks exit code,
 * standard output and standard error. One table gives every command the same call type, so the
 * help test can loop over all of them and the error test can pick one by name through RunnerOf.
 * Together the tests fix a contract for scripts: requested help succeeds on standard output, while
 * missing or wrong words give exit code 1 and write only to standard error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"

namespace qexconf::cli {
namespace {

using Runner = std::function<int(const CommandArgs&, std::ostream&, std::ostream&)>;

struct Command {
    // Serves both as the key for RunnerOf and as the word expected after "qexconf-cli" in the
    // usage text.
    const char* name;
    Runner run;
};

// The lambdas and the plain functions all fit Runner, which takes exactly the words and the two
// streams. A command missing here is left out of the help test and cannot be named in the error
// cases.
const std::vector<Command> kLineCommands = {
    {"find", RunFind},
    {"scan",
     [](const CommandArgs& a, std::ostream& o, std::ostream& e) { return RunScan(a, o, e); }},
    {"send", RunSend},
    {"read",
     [](const CommandArgs& a, std::ostream& o, std::ostream& e) { return RunRead(a, o, e); }},
    {"write",
     [](const CommandArgs& a, std::ostream& o, std::ostream& e) { return RunWrite(a, o, e); }},
    {"command",
     [](const CommandArgs& a, std::ostream& o, std::ostream& e) { return RunCommand(a, o, e); }},
    {"poll",
     [](const CommandArgs& a, std::ostream& o, std::ostream& e) { return RunPoll(a, o, e); }},
};

// The reference stays valid because the table is constant and lives as long as the program. An
// unknown name throws, so a misspelt command in a case fails the test instead of being skipped.
const Runner& RunnerOf(const std::string& name) {
    for (const Command& command : kLineCommands) {
        if (name == command.name) {
            return command.run;
        }
    }
    throw std::invalid_argument(name);
}

TEST(CliCommandWords, HelpGoesToStandardOutputAndNoWordsAtAllToStandardErrorWithExitCode1) {
    for (const Command& command : kLineCommands) {
        SCOPED_TRACE(command.name);
        // Help comes first and a port follows, so the words after it must neither turn the call
        // into an error nor start the command.
        for (const char* help : {"--help", "-h"}) {
            std::ostringstream out, err;
            EXPECT_EQ(command.run({help, "--port", "COM1"}, out, err), 0);
            // Searching backwards from position 0 can match only at the very start, so a result of
            // 0 means that the text begins with the usage line.
            EXPECT_EQ(out.str().rfind(std::string("Usage: qexconf-cli ") + command.name, 0), 0u);
            EXPECT_EQ(err.str(), "");
        }
        std::ostringstream out, err;
        // An empty list is a mistake by the caller, unlike a request for help: the same usage text
        // goes to the other stream, with exit code 1.
        EXPECT_EQ(command.run({}, out, err), 1);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str().rfind(std::string("Usage: qexconf-cli ") + command.name, 0), 0u);
    }
}

// Each wrong word is named, headed by the command, before any port is opened.
TEST(CliCommandWords, WrongWordsAreNamedInTheOrderTheyAreTaken) {
    // Each entry pins down which word gets the blame. In the poll case ending in 5 5, the first 5
    // is taken as the value of --interval and the second is left over, so the message names that
    // one. Where --count is the last word, its value is missing and the message names the option
    // instead.
    struct Case {
        const char* command;
        // The words after the command itself; the command only chooses the runner.
        std::vector<std::string> args;
        const char* message;  // the first line on standard error
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"read", {"--baud", "2400", "--address", "1"},
         "qexconf-cli read: --port COMn, --port DEVICE or --port tcp://HOST:PORT is needed"},
        {"find", {"--port", "COM20", "--address", "1"},
         "qexconf-cli find: --port: COM1 ... COM19, a device path or tcp://HOST:PORT"},
        {"send", {"--port", "COM1", "--baud", "1234", "107B01CS16"},
         "qexconf-cli send: --baud: one of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400"},
        {"write", {"--port", "COM1", "--address", "1", "--id", "5", "primary", "3"},
         "qexconf-cli write: give either --address A or --id ID"},
        // The meter is taken before the flags: --json is the value of --address here.
        {"read", {"--port", "/dev/null", "--address", "--json", "5"},
         "qexconf-cli read: --address takes a number from 0 to 255"},
        {"command", {"--port", "COM1", "--id", "12345678G", "nke"},
         "qexconf-cli command: --id takes up to 8 hexadecimal digits, or ID.MAN.VV.MM "
         "(e.g. 77777777.ABC.01.07)"},
        {"find", {"--port", "COM1", "--address", "1", "--first"},
         "qexconf-cli find: unexpected argument '--first'"},
        {"poll", {"--port", "COM1", "--address", "1", "--interval", "5", "--count"},
         "qexconf-cli poll: --count takes a number above 0"},
        {"poll", {"--port", "COM1", "--address", "1", "--interval", "5", "5"},
         "qexconf-cli poll: unexpected argument '5'"},
        // The scan takes its own words in their order, and a value that is missing leaves
        // its option unexpected.
        {"scan", {"--port", "COM1", "--from", "--json"},
         "qexconf-cli scan: --from takes an address from 0 to 250"},
        {"scan", {"--port", "COM1", "--json", "--to"},
         "qexconf-cli scan: unexpected argument '--to'"},
        {"scan", {"--port", "COM1", "--answer-margin-ms", "20"},
         "qexconf-cli scan: --answer-margin-ms belongs to --fast"},
        {"send", {"--port", "COM1"}, "qexconf-cli send: the telegram is missing"},
        {"write", {"--port", "COM1", "--address", "1", "primary"},
         "qexconf-cli write: give WHAT and VALUE (qexconf-cli write --help)"},
        {"command", {"--port", "COM1", "--address", "1", "nke", "--json", "protect"},
         "qexconf-cli command: give one of nke req-ud1 app-reset protect reset-counters restart"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + ": " + c.message);
        std::ostringstream out, err;
        EXPECT_EQ(RunnerOf(c.command)(c.args, out, err), 1);
        // Only the first line is compared, so a command may add further lines such as a hint.
        // Without a line break find returns npos, and substr then yields the whole text.
        EXPECT_EQ(err.str().substr(0, err.str().find('\n')), c.message);
        // Nothing may reach standard output on an error, since a script that reads results from
        // there would take it for data.
        EXPECT_EQ(out.str(), "");
    }
}

}  // namespace
}  // namespace qexconf::cli
