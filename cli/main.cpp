/*
 * Runs one subcommand for each start of the program: the first argument picks a Run function, the
 * rest go to it as its own arguments, and its return value becomes the exit code of the process.
 * The functions get their streams passed in, with results meant for standard output and messages
 * for standard error. The Qt application object comes first, because a command on a real line
 * waits in a Qt event loop, and it lives until main returns.
 */
#include <QCoreApplication>
#include <iostream>
#include <string>

#include "commands.h"
#include "session.h"

namespace {

constexpr const char* kUsage =
    "qexconf-cli: reads and configures wired M-Bus meters from the command line\n"
    "\n"
    "Usage: qexconf-cli COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  decode [--json] [HEX ...]   decode RSP_UD frames given as hexadecimal\n"
    "                              (arguments, or one frame per line on standard input)\n"
    "  telegram NAME [OPTIONS]     print the bytes of a command telegram\n"
    "  send --port P --baud N HEX  send one telegram and print the exchange\n"
    "  scan --port P --baud N ...  primary scan or secondary search of the bus\n"
    "  read --port P --baud N ...  read one meter and decode its answer\n"
    "  find --port P --baud N ...  look for one meter, also at every baud rate\n"
    "  health --port P ...         read one meter N times, print its answer figures and\n"
    "                              what was seen of the line\n"
    "  write ... WHAT VALUE        write an address, the baud rate or a meter's value\n"
    "  command ... WHAT            SND_NKE, REQ_UD1, application reset, write protection,\n"
    "                              NOXA counter reset and restart\n"
    "  poll ... --interval S       poll a meter, optionally into a measurement log\n"
    "  list show FILE              print a meter-list file\n"
    "\n"
    "P is COM1 ... COM19, a device path or tcp://HOST:PORT (a transparent M-Bus gateway).\n"
    "'qexconf-cli COMMAND --help' tells more.\n";

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The count is tested first, so argv[1] is not turned into a string when no argument was
    // given. Both cases print the usage to standard output, but a missing command ends with 1 and
    // a request for help with 0.
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        std::cout << kUsage;
        return argc < 2 ? 1 : 0;
    }
    const std::string command = argv[1];
    // Skips the program name and the command: "qexconf-cli read --port COM3" has argc 4 and leaves
    // two arguments. With argc 2 both ends are equal and the list is empty.
    qexconf::cli::CommandArgs args(argv + 2, argv + argc);
    using namespace qexconf::cli;
    if (command == "decode") {
        return RunDecode(args, std::cin, std::cout, std::cerr);
    }
    if (command == "telegram") {
        return RunTelegram(args, std::cout, std::cerr);
    }
    if (command == "send") {
        return RunSend(args, std::cout, std::cerr);
    }
    if (command == "scan") {
        return RunScan(args, std::cout, std::cerr);
    }
    if (command == "find") {
        return RunFind(args, std::cout, std::cerr);
    }
    if (command == "read") {
        return RunRead(args, std::cout, std::cerr);
    }
    if (command == "health") {
        return RunHealth(args, std::cout, std::cerr);
    }
    if (command == "write") {
        return RunWrite(args, std::cout, std::cerr);
    }
    if (command == "command") {
        return RunCommand(args, std::cout, std::cerr);
    }
    if (command == "poll") {
        return RunPoll(args, std::cout, std::cerr);
    }
    if (command == "list") {
        return RunList(args, std::cout, std::cerr);
    }
    // Names are compared exactly, so "Decode" ends up here too. Name and usage go to standard
    // error, which keeps standard output empty for a script that reads it.
    std::cerr << "qexconf-cli: unknown command '" << command << "'\n" << kUsage;
    return 1;
}
