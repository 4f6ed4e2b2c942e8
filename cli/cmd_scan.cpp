#include <iostream>

#include "commands.h"

namespace qexconf::cli {

int RunScan(const CommandArgs&, std::ostream&, std::ostream& err) {
    err << "qexconf-cli: 'scan' is not available in this build\n";
    return 1;
}

}  // namespace qexconf::cli
