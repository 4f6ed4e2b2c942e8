#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "link/telegrams.h"
#include "network/meter_read.h"
#include "session.h"

namespace qexconf::cli {

// Removes "--name VALUE" from args and gives VALUE; an empty text when the option is the
// last word, nullopt when it is not there.
std::optional<std::string> TakeOption(CommandArgs& args, const std::string& name);

// Parses --port and --baud out of args (removing them); an error text when they are wrong.
std::optional<std::string> TakeLineChoice(CommandArgs& args, LineChoice& choice);

// Takes --address A (0 ... 255) or --id ID (up to 8 hexadecimal digits, F a wildcard, or
// ID.MAN.VV.MM) out of args; an error text when neither, both or a wrong value is given.
std::optional<std::string> TakeMeterChoice(CommandArgs& args, MeterChoice& meter);

// Prints the help when the first word asks for it (--help, -h), or on standard error when
// there is no word at all; the exit code then.
std::optional<int> HelpAsked(const CommandArgs& args, std::string_view help, std::ostream& out,
                             std::ostream& err);

// The words a command on the line takes, in the order they are taken: the help, --port and
// --baud, the meter where the command is for one, its flags, its options with a value. A
// word left over is the command's own (a telegram, WHAT VALUE) or an unexpected argument.
struct CommandSyntax {
    const char* name = nullptr;  // heads each message about a wrong word: "qexconf-cli NAME: "
    const char* help = nullptr;
    bool meter = false;
    std::vector<std::string> flags = {};
    std::vector<std::string> options = {};
    bool wordsOfItsOwn = false;
};

// The words as taken; rest holds those left over for a command with words of its own.
struct CommandWords {
    LineChoice line;
    MeterChoice meter;
    std::vector<std::string> flags;
    std::map<std::string, std::string> options;
    CommandArgs rest;

    bool Flag(const std::string& flag) const;
    // The option's value (empty when it was the last word), nullopt when it was not given.
    std::optional<std::string> Option(const std::string& name) const;
};

// Takes the words of a command as its syntax says. Nullopt to go on; else the exit code after
// the help was printed, or 1 after a wrong word was named on standard error.
std::optional<int> TakeCommandWords(const CommandSyntax& syntax, const CommandArgs& args,
                                    CommandWords& words, std::ostream& out, std::ostream& err);

}  // namespace qexconf::cli
