#include <iostream>

#include "commands.h"

namespace qexconf::cli {

int RunRead(const CommandArgs&, std::ostream&, std::ostream& err) {
    err << "qexconf-cli: 'read' is not available in this build\n";
    return 1;
}

}  // namespace qexconf::cli
