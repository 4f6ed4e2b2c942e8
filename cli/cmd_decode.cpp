#include <iostream>

#include "commands.h"

namespace qexconf::cli {

int RunDecode(const CommandArgs&, std::istream&, std::ostream&, std::ostream& err) {
    err << "qexconf-cli: 'decode' is not available in this build\n";
    return 1;
}

}  // namespace qexconf::cli
