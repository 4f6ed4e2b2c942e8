// The answer path: a REQ_UD2 goes out, bytes come back in chunks at random moments (or a
// line error), the engine gathers them on the virtual clock until the line is quiet and
// classifies them; a long frame is decoded both ways (as just received, and as a stored
// device entry with the meter grid's texts) and gives its measurement-log line, or it is
// stored as a found meter while a search runs.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "decode/measurement_log.h"
#include "link/engine.h"
#include "network/meter_grid.h"
#include "network/meter_list.h"
#include "tests/link/scripted_line.h"

namespace {

using namespace qexconf;

class FuzzHost final : public IEngineHost, public IDeviceListHost {
public:
    FuzzHost(IClock& clock, CScriptedPrompts& prompts)
        : m_Clock(clock), m_List(m_Grid, prompts, *this) {}

    void FrameReceived(std::span<const std::uint8_t> frame, bool forSearch) override {
        const RxBuffer rx = RxBufferOf(frame);
        if (frame.size() > rx.size() || frame.size() < 4 ||
            frame[1] + kLongFrameOverhead != static_cast<int>(frame.size())) {
            std::abort();
        }
        if (forSearch) {
            m_List.AddFoundDevice(rx);
            return;
        }
        const DecodedResponse received = qexconf::DecodeResponse(rx);
        (void)MeasurementLogLine(received, m_Clock.LocalTime());
        const DecodedResponse stored =
            qexconf::DecodeResponse(rx, IdentificationFromTexts(gridCells));
        (void)MeasurementLogLine(stored, m_Clock.LocalTime());
    }

    LineSettings settings;
    int& baudIndex = settings.baudIndex;
    std::array<std::string, 5> gridCells;

private:
    IClock& m_Clock;
    CPlainMeterGrid m_Grid;
    CDeviceList m_List;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    VirtualClock clock;
    testing::ScriptedLine line(clock);
    CCommLog log;
    CScriptedPrompts prompts;
    FuzzHost host(clock, prompts);
    host.baudIndex = input.ConsumeIntegralInRange<int>(0, kBaudRateCount - 1);
    for (std::string& cell : host.gridCells) {
        cell = input.ConsumeRandomLengthString(16);
    }
    CEngine theEngine(clock, line, log, host);
    theEngine.UseLineSettings(host.settings);
    theEngine.m_bSearchActive = input.ConsumeBool();

    if (!theEngine.SendReqUd2(input.ConsumeIntegral<std::uint8_t>())) {
        std::abort();
    }
    // Time runs up to each arrival before the next one is scheduled, so that the clock holds
    // a few timers rather than one per chunk and an input costs time in step with its length.
    // An arrival comes after the engine's timers due in the same millisecond.
    int atMs = 0;
    while (input.remaining_bytes() > 0) {
        atMs += input.ConsumeIntegralInRange<int>(0, 1500);
        clock.RunFor(atMs - clock.NowMs());
        if (input.ConsumeProbability<float>() < 0.02f) {
            line.DeliverLineError(kCommEventFrame, 0);
            continue;
        }
        const std::size_t chunk = input.ConsumeIntegralInRange<std::size_t>(1, 64);
        line.Deliver(input.ConsumeBytes<std::uint8_t>(chunk), 0);
    }
    clock.RunFor(atMs - clock.NowMs() + 2 * theEngine.m_nResponseTimeout);
    return 0;
}
