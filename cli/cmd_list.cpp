#include <iostream>

#include "commands.h"

namespace qexconf::cli {

int RunList(const CommandArgs&, std::ostream&, std::ostream& err) {
    err << "qexconf-cli: 'list' is not available in this build\n";
    return 1;
}

}  // namespace qexconf::cli
