/*
 * Decodes long frames given as hexadecimal text, without a session or a port. RunDecode takes the
 * frames from its arguments or, when there are none, from the lines of the input, and passes each
 * to DecodeOne. A bad frame is reported and the next one is still decoded, but the exit code
 * becomes 1.
 */
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "commands.h"
#include "decode_format.h"

namespace qexconf::cli {

namespace {

constexpr const char* kDecodeUsage =
    "Usage: qexconf-cli decode [--json] [HEX ...]\n"
    "\n"
    "Decodes RSP_UD long frames given as hexadecimal bytes, blanks allowed. A quoted\n"
    "argument is one frame; byte pairs given as separate arguments (68 03 03 68 ...) are\n"
    "joined into one frame. Without HEX arguments one frame per line is read from standard\n"
    "input. --json prints one JSON object per frame and line. A text that is not a valid\n"
    "long frame is reported on standard error and makes the exit code 1.\n";

// Separate byte pairs on the command line are one frame typed without quotes.
std::vector<std::string> FramesFromArguments(const std::vector<std::string>& words) {
    std::vector<std::string> frames;
    bool joining = false;
    for (const std::string& word : words) {
        // A word of at most two characters without a blank counts as a byte pair. It joins the
        // frame before it only if the previous word was a pair too: 68 03 03 gives one frame,
        // while a quoted frame followed by 68 03 gives two.
        const bool bytePair = word.size() <= 2 && word.find_first_of(" \t") == std::string::npos;
        if (bytePair && joining) {
            frames.back() += " " + word;
        } else {
            frames.push_back(word);
        }
        joining = bytePair;
    }
    return frames;
}

// Decodes one frame text; false when it is not a valid long frame.
bool DecodeOne(const std::string& text, const std::string& where, bool json, bool separate,
               std::ostream& out, std::ostream& err) {
    std::vector<std::uint8_t> bytes;
    std::string problem;
    // An empty problem means success, so the frame check runs only on text that parsed, and a
    // parse error keeps its own message.
    if (ParseHexBytes(text, bytes, problem)) {
        problem = LongFrameProblem(bytes);
    }
    if (!problem.empty()) {
        err << "qexconf-cli decode: " << where << ": " << problem << '\n';
        return false;
    }
    if (separate) {
        out << '\n';
    }
    PrintDecoded(out, ToReceiveBuffer(bytes), json);
    return true;
}

}  // namespace

int RunDecode(const CommandArgs& args, std::istream& in, std::ostream& out, std::ostream& err) {
    bool json = false;
    std::vector<std::string> hexWords;
    for (const std::string& arg : args) {
        // Help wins as soon as it is met, even after other words, because nothing is decoded
        // before all arguments have been looked at.
        if (arg == "--help" || arg == "-h") {
            out << kDecodeUsage;
            return 0;
        }
        if (arg == "--json") {
            json = true;
        } else if (arg.starts_with("--")) {
            err << "qexconf-cli decode: unknown option '" << arg << "'\n" << kDecodeUsage;
            return 1;
        } else {
            hexWords.push_back(arg);
        }
    }

    int decoded = 0;
    bool failed = false;
    auto decode = [&](const std::string& text, const std::string& where) {
        // The blank line separates text output only and depends on frames already printed, so a
        // failed first frame does not leave one at the top.
        if (DecodeOne(text, where, json, !json && decoded > 0, out, err)) {
            ++decoded;
        } else {
            failed = true;
        }
    };

    if (!hexWords.empty()) {
        const auto frames = FramesFromArguments(hexWords);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            decode(frames[i], "frame " + std::to_string(i + 1));
        }
    } else {
        std::string line;
        int lineNumber = 0;
        bool any = false;
        while (std::getline(in, line)) {
            // Blank lines are counted before they are skipped, so the number in a message matches
            // the line of the input.
            ++lineNumber;
            if (line.find_first_not_of(" \t\r") == std::string::npos) {
                continue;
            }
            any = true;
            decode(line, "line " + std::to_string(lineNumber));
        }
        if (!any) {
            err << "qexconf-cli decode: no frame given\n" << kDecodeUsage;
            return 1;
        }
    }
    return failed ? 1 : 0;
}

}  // namespace qexconf::cli
