// qexconf-cli decode: frames as words on the command line or as lines on standard input,
// with or without --json.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qexconf::cli;
    FuzzedDataProvider input(data, size);
    const bool json = input.ConsumeBool();
    const bool fromArguments = input.ConsumeBool();
    CommandArgs args;
    if (json) {
        args.push_back("--json");
    }
    std::istringstream in;
    if (fromArguments) {
        // Words as the shell hands them over: NUL-free, any other byte allowed.
        while (input.remaining_bytes() > 0) {
            std::string word = input.ConsumeRandomLengthString(64);
            if (word.starts_with("--")) {
                word.erase(0, 2);  // options are not what is fuzzed here
            }
            args.push_back(std::move(word));
        }
    } else {
        in.str(input.ConsumeRemainingBytesAsString());
    }
    std::ostringstream out;
    std::ostringstream err;
    (void)RunDecode(args, in, out, err);
    return 0;
}
