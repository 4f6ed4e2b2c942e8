/*
 * Turns the command line into a configuration and runs the fleet reader on it. TakeArguments gives
 * either the arguments or the exit code to leave with; the configuration is then read and checked
 * against the COM devices present now. With --check its text is printed and the program ends,
 * otherwise FleetApp takes the configuration over and its Run gives the exit code.
 */
#include <QCoreApplication>
#include <iostream>
#include <string>
#include <vector>

#include "config.h"
#include "fleet_app.h"

namespace {

constexpr const char* kUsage =
    "Usage: qexconf-fleet --config FILE [--once] [--check]\n"
    "Reads the meters of every bus of the configuration on a schedule and publishes each\n"
    "reading to an MQTT broker (see FLEET.md).\n"
    "--once   read every meter of every bus once, publish, end\n"
    "--check  read and check the configuration and the meter lists, print what would be\n"
    "         read, end\n"
    "Exit codes: 0 every meter answered; 2 some meter gave no, a garbled or an incomplete\n"
    "answer; 1 a port or the broker failed, or wrong arguments; 3 a configuration error.\n";

struct Arguments {
    std::string config;
    bool once = false;
    bool check = false;
};

// Nullopt after wrong arguments (said on standard error) or the help.
std::optional<Arguments> TakeArguments(const std::vector<std::string>& words, int& exitCode) {
    Arguments arguments;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Words are taken in order, so a wrong word before --help still ends as an error.
        if (words[i] == "--help" || words[i] == "-h") {
            std::cout << kUsage;
            exitCode = 0;
            return std::nullopt;
        }
        // As the last word, --config has no file and falls through to the unexpected argument.
        // Given twice, the later file counts.
        if (words[i] == "--config" && i + 1 < words.size()) {
            arguments.config = words[++i];
        } else if (words[i] == "--once") {
            arguments.once = true;
        } else if (words[i] == "--check") {
            arguments.check = true;
        } else {
            std::cerr << "qexconf-fleet: unexpected argument '" << words[i] << "'\n" << kUsage;
            exitCode = qexconf::fleet::kExitFailure;
            return std::nullopt;
        }
    }
    // Also catches an empty file name given after --config.
    if (arguments.config.empty()) {
        std::cerr << "qexconf-fleet: --config FILE is needed\n" << kUsage;
        exitCode = qexconf::fleet::kExitFailure;
        return std::nullopt;
    }
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    // Made before FleetApp, whose notifier and event loop need the application object.
    QCoreApplication app(argc, argv);
    int exitCode = 0;
    const auto arguments = TakeArguments(std::vector<std::string>(argv + 1, argv + argc), exitCode);
    if (!arguments) {
        return exitCode;
    }
    qexconf::fleet::ConfigReading reading =
        qexconf::fleet::ReadConfig(arguments->config, qexconf::fleet::PresentComDevices());
    if (!reading.config) {
        std::cerr << reading.error << '\n';
        return qexconf::fleet::kExitConfiguration;
    }
    // A faulty configuration has already ended with kExitConfiguration, so --check tells good from
    // bad by its exit code.
    if (arguments->check) {
        std::cout << qexconf::fleet::CheckText(*reading.config);
        return 0;
    }
    qexconf::fleet::FleetApp fleet(std::move(*reading.config), arguments->once, std::cerr);
    return fleet.Run();
}
