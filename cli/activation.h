#pragma once

#include <iosfwd>

#include "network/line_diagnosis.h"
#include "network/meter_read.h"
#include "session.h"

namespace qexconf::cli {

// Reads the meter through the session's bus as "Aktivieren" on the network page does and
// waits for the end of the read. The session stays in the read's addressing mode afterwards.
MeterReading ActivateMeter(CliSession& session, const MeterChoice& meter);

// What the engine saw of the line since its figures were reset: an echo removed, the
// converter's latency, line errors.
LineDiagnosis DiagnoseLine(CliSession& session);
// Those findings, one a line on standard error; nothing for a clean line.
void PrintLineDiagnosis(CliSession& session, std::ostream& err);

// The exit code of a read that brought no answer, with the reason on standard error: 1 for a
// port error ("COM-Port Fehler!" is there already), 3 for a garbled answer, 2 for none.
int ExitWithoutAnswer(const MeterReading& reading, std::ostream& err);

}  // namespace qexconf::cli
