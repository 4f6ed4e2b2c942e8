#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "meters.h"

namespace qexconf::sim {

// How a meter treats the frame count bit (FCB) of REQ_UD2.
enum class FcbHandling {
    Honour,  // EN 13757-2: a toggled bit asks for the next telegram, the same bit again
             // for the last one once more
    Ignore,  // every request gets the first telegram, as some meters do
};

// Which of a meter's telegrams answers the next REQ_UD2. After a reset (SND_NKE, a
// selection, power-up) the first request gets the first telegram, whatever its bit; the
// request after the last telegram starts again at the first.
class TelegramSequence {
public:
    TelegramSequence(std::size_t count, FcbHandling handling)
        : m_nCount(count == 0 ? 1 : count), m_Handling(handling) {}

    // The telegram (0-based) for a REQ_UD2 with control field c.
    std::size_t Next(std::uint8_t c);
    void Reset() { m_bFcbKnown = false; }

private:
    std::size_t m_nCount;
    FcbHandling m_Handling;
    std::size_t m_nCurrent = 0;
    bool m_bFcbKnown = false;
    bool m_bLastFcb = false;
};

// A meter with more records than one telegram holds: each part but the last ends with
// DIF 0x1F ("more records follow"), and the REQ_UD2's frame count bit says which part goes
// out (TelegramSequence).
class PartedMeter final : public SimMeter {
public:
    PartedMeter(std::string model, const MeterIdentity& identity,
                std::vector<std::vector<RecordBytes>> parts, FcbHandling handling);

    std::string Model() const override { return m_strModel; }
    std::size_t PartCount() const { return m_Parts.size(); }

protected:
    std::vector<std::uint8_t> DataRecords(std::uint8_t answerAddress, std::int64_t nowMs) override;
    void OnRequestUserData(std::uint8_t c) override;
    void OnLinkReset() override { m_Sequence.Reset(); }

private:
    std::string m_strModel;
    std::vector<std::vector<RecordBytes>> m_Parts;
    TelegramSequence m_Sequence;
    std::size_t m_nPart = 0;
};

// The DIF that ends every telegram but the last of a parted answer.
inline constexpr std::uint8_t kDifMoreRecordsFollow = 0x1F;

}  // namespace qexconf::sim
