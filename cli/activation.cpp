#include "activation.h"

#include <algorithm>
#include <cctype>
#include <ostream>

#include "network/meter_grid.h"
#include "network/meter_list.h"
#include "network/scan.h"
#include "scan_view.h"

namespace qexconf::cli {

namespace {

bool IsNumber(const std::string& text, std::size_t maxDigits) {
    return !text.empty() && text.size() <= maxDigits &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool IsIdentification(const std::string& text) {
    return !text.empty() && text.size() <= 8 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

}  // namespace

std::optional<std::string> TakeMeterChoice(CommandArgs& args, MeterChoice& meter) {
    const auto address = TakeOption(args, "--address");
    const auto id = TakeOption(args, "--id");
    if (address.has_value() == id.has_value()) {
        return "give either --address A or --id ID";
    }
    if (address) {
        if (!IsNumber(*address, 3) || std::stoi(*address) > 255) {
            return "--address takes a number from 0 to 255";
        }
        meter.address = static_cast<std::uint8_t>(std::stoi(*address));
    }
    if (id) {
        meter.whole = ParseSecondaryAddress(*id);
        if (!meter.whole && !IsIdentification(*id)) {
            return "--id takes up to 8 hexadecimal digits, or ID.MAN.VV.MM "
                   "(e.g. 77777777.ABC.01.07)";
        }
        meter.id = meter.whole ? meter.whole->identification : *id;
    }
    return std::nullopt;
}

Activation ActivateMeter(CliSession& session, const MeterChoice& meter, std::ostream& err) {
    CliScanView view(session, err);
    CPlainMeterGrid grid;
    CDeviceList list(grid, session.Prompts(), view);
    CNetworkScanner scanner(session.Engine(), list, view, {});
    // The meter becomes a row of its own, as if typed into the grid, and is activated.
    list.AddRow();
    grid.SetTextMatrix(1, kMeterColPrimary, std::to_string(meter.address.value_or(0)));
    grid.SetTextMatrix(1, kMeterColSecondary, meter.id.value_or("00000000"));
    if (meter.whole) {
        grid.SetTextMatrix(1, kMeterColManufacturer, meter.whole->manufacturer);
        grid.SetTextMatrix(1, kMeterColVersion, std::to_string(meter.whole->version));
        grid.SetTextMatrix(1, kMeterColMedium, std::to_string(meter.whole->medium));
    }
    view.SetAddressMode(meter.Selected() ? kAddressModeSecondary : kAddressModePrimary);

    Activation activation;
    bool answered = false;
    bool garbled = false;
    bool timedOut = false;
    session.onDecodeResponse = [&](std::span<const std::uint8_t> frame) {
        if (!answered) {
            answered = true;
            activation.answer = RxBufferOf(frame);
        }
    };
    session.onReadoutEnded = [&](const Readout& readout) {
        if (!answered) {
            answered = true;
            activation.answer = RxBufferOf(readout.parts.front());
            activation.readout = readout;
        }
    };
    // The selection's acknowledgement is evaluated too; only the read's answer counts.
    session.onFrameEvaluated = [&](AnswerKind kind) {
        garbled = kind == AnswerKind::Garbled && !scanner.ActivationRunning();
    };
    session.onTimeOut = [&]() { timedOut = true; };
    scanner.Activate(1, meter.whole.has_value());
    const int t = session.Engine().m_nResponseTimeout;
    // A meter that answers in parts is set back to its first telegram after the read:
    // that telegram goes out before the command line ends.
    const auto readEnded = [&]() { return answered && !session.Readout().Running(); };
    session.RunUntil(
        [&]() {
            return readEnded() ||
                   (!answered && !session.Readout().Running() && !scanner.ActivationRunning() &&
                    (timedOut || garbled || session.PortFailedOnce()));
        },
        t / 10 + 3 * t + kMaxReadoutParts * 2 * t);
    session.onDecodeResponse = nullptr;
    session.onFrameEvaluated = nullptr;
    session.onTimeOut = nullptr;
    session.onReadoutEnded = nullptr;

    if (answered) {
        activation.outcome = ActivationOutcome::Answered;
    } else if (session.PortFailedOnce()) {
        activation.outcome = ActivationOutcome::PortError;  // "COM-Port Fehler!" was shown
    } else if (garbled) {
        activation.outcome = ActivationOutcome::Garbled;
    }
    return activation;
}

DecodedResponse Activation::Decoded() const {
    return readout ? DecodeReadout(*readout) : DecodeResponse(answer);
}

bool Activation::Complete() const {
    return readout ? readout->Complete() : true;
}

std::optional<RxBuffer> AwaitAnswer(CliSession& session) {
    std::optional<RxBuffer> answer;
    bool timedOut = false;
    session.onDecodeResponse = [&](std::span<const std::uint8_t> frame) {
        if (!answer) {
            answer = RxBufferOf(frame);
        }
    };
    session.onTimeOut = [&]() { timedOut = true; };
    session.RunUntil([&]() { return answer.has_value() || timedOut; },
                     2 * session.Engine().m_nResponseTimeout);
    session.onDecodeResponse = nullptr;
    session.onTimeOut = nullptr;
    return answer;
}

}  // namespace qexconf::cli
