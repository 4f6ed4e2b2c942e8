/*
 * Prints a saved meter list without opening a port. RunList loads the file into a plain grid
 * through the same CDeviceList that the bus uses for its meters, with StreamPrompts in place of
 * dialogs, and then prints the grid.
 */
#include <iostream>

#include "arguments.h"
#include "commands.h"
#include "network/meter_list.h"
#include "scan_view.h"

namespace qexconf::cli {

namespace {

constexpr const char* kListHelp =
    "Usage: qexconf-cli list show FILE [--json]\n"
    "Prints a meter-list file (\"Speichern\" on the network page) as \"Laden\" would\n"
    "fill the meter grid: the header line is skipped, each further line is one meter.\n"
    "Exit codes: 0 printed, 1 wrong arguments or the file cannot be read.\n";

// line = false drops the demand for --port, and wordsOfItsOwn leaves 'show FILE' in rest.
const CommandSyntax kListSyntax{
    .name = "list", .help = kListHelp, .line = false, .flags = {"--json"}, .wordsOfItsOwn = true};

// Message boxes of the list go to standard error; nothing is asked.
class StreamPrompts final : public IPrompts {
public:
    explicit StreamPrompts(std::ostream& err) : m_Err(err) {}
    void Message(const std::string& text, MessageIcon) override { m_Err << text << '\n'; }
    // Every question is answered with no and the file dialogs below give no name, so loading
    // cannot stop to wait for an operator.
    bool AskYesNo(const std::string&) override { return false; }
    std::optional<std::string> OpenFileName(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> SaveFileName(const std::string&, const std::string&) override {
        return std::nullopt;
    }

private:
    std::ostream& m_Err;
};

}  // namespace

int RunList(const CommandArgs& arguments, std::ostream& out, std::ostream& err) {
    CommandWords words;
    if (const auto exit = TakeCommandWords(kListSyntax, arguments, words, out, err)) {
        return *exit;
    }
    const CommandArgs& args = words.rest;
    const bool json = words.Flag("--json");
    // An unknown option is still in args, so 'show FILE --foo' has three words and fails here.
    if (args.size() != 2 || args[0] != "show") {
        err << "qexconf-cli list: expected 'show FILE'\n" << kListHelp;
        return 1;
    }
    CPlainMeterGrid grid;
    StreamPrompts prompts(err);
    IDeviceListHost host;
    // The list is built on grid, prompts and host, which are declared before it and so outlive it.
    CDeviceList list(grid, prompts, host);
    switch (list.LoadFromFile(args[1])) {
        case ListFileOutcome::Done:
            PrintMeterGrid(out, grid, list.Count(), json);
            return 0;
        // Adds no message of its own, unlike the default case, which names the file.
        case ListFileOutcome::FileError:
            return 1;
        default:
            err << "qexconf-cli list: cannot open '" << args[1] << "'\n";
            return 1;
    }
}

}  // namespace qexconf::cli
