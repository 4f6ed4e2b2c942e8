/*
 * Runs a single meter read for the command line, turns the engine's line figures into findings,
 * and maps a read without an answer to an exit code. ActivateMeter starts the read on the
 * session's bus and lets the session run until the callback has delivered the result.
 */
#include "activation.h"

#include <optional>
#include <ostream>

#include "operator/operator_texts.h"

namespace qexconf::cli {

MeterReading ActivateMeter(CliSession& session, const MeterChoice& meter) {
    std::optional<MeterReading> reading;
    session.Bus().ReadMeter(meter, [&reading](const MeterReading& ended) { reading = ended; });
    // The bus ends every read by itself; this only waits for it.
    const int t = session.Engine().m_nResponseTimeout;
    // The limit only guards the wait and grows with the engine's timeout: for t = 1000 it is 100 +
    // 4000 + 2000 for each of kMaxReadoutParts parts.
    session.RunUntil([&reading] { return reading.has_value(); },
                     t / 10 + 4 * t + kMaxReadoutParts * 2 * t);
    return reading.value_or(MeterReading{});
}

LineDiagnosis DiagnoseLine(CliSession& session) {
    const LineFigures figures = session.Engine().LineFiguresSinceReset();
    LineDiagnosis diagnosis;
    diagnosis.TakeLineFigures(figures.echoesRemoved > 0,
                              figures.latencyMeasured ? figures.converterLatencyMs : 0,
                              figures.lineErrors);
    return diagnosis;
}

void PrintLineDiagnosis(CliSession& session, std::ostream& err) {
    for (const std::string& finding : DiagnoseLine(session).Lines()) {
        err << finding << '\n';
    }
}

int ExitWithoutAnswer(const MeterReading& reading, std::ostream& err) {
    switch (reading.outcome) {
        case ReadOutcome::PortError:
            return 1;
        case ReadOutcome::Garbled:
            err << text::kGarbledAnswer << '\n';
            return 3;
        case ReadOutcome::Answered:
        case ReadOutcome::NoAnswer:
            break;
    }
    err << text::kNoAnswer << '\n';
    return 2;
}

}  // namespace qexconf::cli
