#include "parted_meter.h"

#include <utility>

namespace qexconf::sim {

namespace {

constexpr std::uint8_t kFcbMask = 0x20;

bool IsReqUd2(std::uint8_t c) {
    return c == 0x5B || c == 0x7B;
}

}  // namespace

std::size_t TelegramSequence::Next(std::uint8_t c) {
    const bool fcb = (c & kFcbMask) != 0;
    if (m_Handling == FcbHandling::Ignore || !m_bFcbKnown) {
        m_nCurrent = 0;
    } else if (fcb != m_bLastFcb) {
        m_nCurrent = (m_nCurrent + 1) % m_nCount;
    }
    // The same bit again: the master missed the telegram, it goes out once more.
    m_bFcbKnown = true;
    m_bLastFcb = fcb;
    return m_nCurrent;
}

PartedMeter::PartedMeter(std::string model, const MeterIdentity& identity,
                         std::vector<std::vector<RecordBytes>> parts, FcbHandling handling)
    : SimMeter(identity),
      m_strModel(std::move(model)),
      m_Parts(std::move(parts)),
      m_Sequence(m_Parts.size(), handling) {
    if (m_Parts.empty()) {
        m_Parts.emplace_back();
    }
}

void PartedMeter::OnRequestUserData(std::uint8_t c) {
    // REQ_UD1 asks for alarms, not for the next part: it gets the part last sent.
    if (IsReqUd2(c)) {
        m_nPart = m_Sequence.Next(c);
    }
}

std::vector<std::uint8_t> PartedMeter::DataRecords(std::uint8_t /*answerAddress*/,
                                                   std::int64_t /*nowMs*/) {
    std::vector<std::uint8_t> out;
    for (const auto& record : m_Parts[m_nPart]) {
        out.insert(out.end(), record.begin(), record.end());
    }
    if (m_nPart + 1 < m_Parts.size()) {
        out.push_back(kDifMoreRecordsFollow);
    }
    return out;
}

}  // namespace qexconf::sim
