#include "serial_line.h"

#include <cstdlib>

namespace qexconf {

int BaudIndexOf(int baud) {
    for (int i = 0; i < kBaudRateCount; ++i) {
        if (kBaudRates[i].baud == baud) {
            return i;
        }
    }
    return -1;
}

int BaudOfSettings(const std::string& settings) {
    for (const BaudRate& rate : kBaudRates) {
        if (settings == rate.settings) {
            return rate.baud;
        }
    }
    return 0;
}

}  // namespace qexconf
