#pragma once

#include <functional>
#include <string>

#include "config.h"
#include "decode/decoder.h"

namespace qexconf::fleet {

enum class ReadOutcome { Answered, NoAnswer, Garbled, PortError };

// What one read of a meter brought: the answer whole, as "Lesen" reads it, with every part.
struct BusRead {
    ReadOutcome outcome = ReadOutcome::NoAnswer;
    DecodedResponse decoded;  // the records of all parts, in order
    int parts = 1;
    bool complete = true;
    std::string incompleteReason;  // "part 3 missing" and the like, when not complete
};

// Reads meters of one bus, one at a time, without blocking the event loop.
class IMeterReader {
public:
    virtual ~IMeterReader() = default;
    // Reads the meter in the bus's addressing; done is called once, from the event loop,
    // unless the read is abandoned first.
    virtual void Read(const ListedMeter& meter, std::function<void(const BusRead&)> done) = 0;
    // Gives up the read under way (the program ends): its done is not called.
    virtual void Abandon() = 0;
};

}  // namespace qexconf::fleet
