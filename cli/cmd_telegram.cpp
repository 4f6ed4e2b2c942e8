#include <iostream>

#include "commands.h"

namespace qexconf::cli {

int RunTelegram(const CommandArgs&, std::ostream&, std::ostream& err) {
    err << "qexconf-cli: 'telegram' is not available in this build\n";
    return 1;
}

}  // namespace qexconf::cli
