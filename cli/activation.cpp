#include "activation.h"

#include <ostream>

#include "network/meter_grid.h"
#include "network/meter_list.h"
#include "network/scan.h"
#include "operator/operator_texts.h"
#include "scan_view.h"

namespace qexconf::cli {

namespace {

// The meter becomes a row of its own, as if typed into the grid, to be activated.
void AddMeterRow(CDeviceList& list, IMeterGrid& grid, const MeterChoice& meter) {
    list.AddRow();
    grid.SetTextMatrix(1, kMeterColPrimary, std::to_string(meter.address.value_or(0)));
    grid.SetTextMatrix(1, kMeterColSecondary, meter.id.value_or("00000000"));
    if (meter.whole) {
        grid.SetTextMatrix(1, kMeterColManufacturer, meter.whole->manufacturer);
        grid.SetTextMatrix(1, kMeterColVersion, std::to_string(meter.whole->version));
        grid.SetTextMatrix(1, kMeterColMedium, std::to_string(meter.whole->medium));
    }
}

// What the read of an activation brought: the first answer, whole or in parts, counts.
struct ActivationRead {
    Activation activation;
    bool answered = false;
    bool garbled = false;
    bool timedOut = false;

    void Answered(std::span<const std::uint8_t> first, const Readout* readout) {
        if (!answered) {
            answered = true;
            activation.answer = RxBufferOf(first);
            if (readout != nullptr) {
                activation.readout = *readout;
            }
        }
    }

    AnswerHandlers Handlers(const CNetworkScanner& scanner) {
        return {
            .onDecodeResponse =
                [this](std::span<const std::uint8_t> frame) { Answered(frame, nullptr); },
            // The selection's acknowledgement is evaluated too; only the read's answer counts.
            .onFrameEvaluated =
                [this, &scanner](AnswerKind kind) {
                    garbled = kind == AnswerKind::Garbled && !scanner.ActivationRunning();
                },
            .onTimeOut = [this] { timedOut = true; },
            .onReadoutEnded =
                [this](const Readout& readout) { Answered(readout.parts.front(), &readout); },
        };
    }

    // A meter that answers in parts is set back to its first telegram after the read: that
    // telegram goes out before the command line ends.
    bool Ended(CliSession& session, const CNetworkScanner& scanner) const {
        if (session.Readout().Running()) {
            return false;
        }
        return answered ||
               (!scanner.ActivationRunning() && (timedOut || garbled || session.PortFailedOnce()));
    }

    Activation Result(bool portFailed) const {
        Activation result = activation;
        if (answered) {
            result.outcome = ActivationOutcome::Answered;
        } else if (portFailed) {
            result.outcome = ActivationOutcome::PortError;  // "COM-Port Fehler!" was shown
        } else if (garbled) {
            result.outcome = ActivationOutcome::Garbled;
        }
        return result;
    }
};

}  // namespace

Activation ActivateMeter(CliSession& session, const MeterChoice& meter, std::ostream& err) {
    CliScanView view(session, err);
    CPlainMeterGrid grid;
    CDeviceList list(grid, session.Prompts(), view);
    CNetworkScanner scanner(session.Engine(), list, view, {});
    AddMeterRow(list, grid, meter);
    view.SetAddressMode(meter.Selected() ? kAddressModeSecondary : kAddressModePrimary);

    ActivationRead read;
    const AnswerWatch watch(session, read.Handlers(scanner));
    scanner.Activate(1, meter.whole.has_value());
    const int t = session.Engine().m_nResponseTimeout;
    session.RunUntil([&] { return read.Ended(session, scanner); },
                     t / 10 + 3 * t + kMaxReadoutParts * 2 * t);
    return read.Result(session.PortFailedOnce());
}

DecodedResponse Activation::Decoded() const {
    return readout ? DecodeReadout(*readout) : DecodeResponse(answer);
}

bool Activation::Complete() const {
    return readout ? readout->Complete() : true;
}

int ExitWithoutAnswer(const Activation& activation, std::ostream& err) {
    switch (activation.outcome) {
        case ActivationOutcome::PortError:
            return 1;
        case ActivationOutcome::Garbled:
            err << text::kGarbledAnswer << '\n';
            return 3;
        case ActivationOutcome::Answered:
        case ActivationOutcome::NoAnswer:
            break;
    }
    err << text::kNoAnswer << '\n';
    return 2;
}

}  // namespace qexconf::cli
