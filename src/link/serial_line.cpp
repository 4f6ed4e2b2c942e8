/*
 * Finds baud rates by searching kBaudRates in order; 2400 gives index 3, an unlisted rate -1 or
 * nullptr.
 */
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

const BaudRate* BaudRateOf(int baud) {
    const int index = BaudIndexOf(baud);
    return index < 0 ? nullptr : &kBaudRates[index];
}

}  // namespace qexconf
