/*
 * Plays the slave side of an M-Bus link: one decoded telegram goes in, the meter's state changes,
 * and the answer bytes come out, with an empty vector meaning silence. Short telegrams reset the
 * link or request data; long ones select the meter, set bus parameters or carry data. A successful
 * selection is remembered between telegrams and decides whether address 253 reaches this meter.
 * Models plug in through virtual hooks, which supply the records BuildRspUd wraps in a frame and
 * take the writes not handled here.
 */
#include "meter.h"

#include <algorithm>

#include "link/frame.h"
#include "link/serial_line.h"

namespace qexconf::sim {

namespace {

constexpr std::uint8_t kAddressTest = 0xFE;  // every meter answers it
constexpr std::uint8_t kCRspUd = 0x08;
constexpr std::uint8_t kCiRspUdLong = 0x72;
constexpr std::uint8_t kHighestPrimaryAddress = 250;
// Must equal what BuildRspUd appends, 4 + 2 + 1 + 1 + 1 + 1 + 2 bytes, because L is calculated
// from it, not counted.
constexpr std::size_t kFixedHeaderLength = 12;  // identification ... signature
constexpr std::size_t kMaxL = 255;

bool IsReqUd(std::uint8_t c) {
    // REQ_UD1 and REQ_UD2 with the frame count bit set or clear; the valid bit is set.
    return c == 0x5A || c == 0x7A || c == 0x5B || c == 0x7B;
}

// The two values differ only in the frame count bit, so a repeated SND_UD is carried out again.
bool IsSndUd(std::uint8_t c) {
    return c == 0x53 || c == 0x73;
}

// Manufacturer data after the records until they are size bytes long: DIF 0F, unless the
// records already end with 1F (more records follow), whose rest is the maker's as well.
void PadRecords(std::vector<std::uint8_t>& records, std::size_t size) {
    constexpr std::uint8_t kManufacturerData = 0x0F;
    constexpr std::uint8_t kMoreRecordsFollow = 0x1F;
    if (records.size() >= size) {
        return;
    }
    if (records.empty() || records.back() != kMoreRecordsFollow) {
        records.push_back(kManufacturerData);
    }
    // Each filler byte is its own index, cut to 8 bits: 3 records bytes padded to 6 gain 0F, 04,
    // 05.
    while (records.size() < size) {
        records.push_back(static_cast<std::uint8_t>(records.size()));
    }
}

}  // namespace

std::vector<std::uint8_t> SimMeter::Receive(const LinkTelegram& telegram, std::int64_t nowMs) {
    if (!IsListening(nowMs)) {
        return {};
    }
    std::vector<std::uint8_t> answer =
        telegram.isLong ? ReceiveLong(telegram, nowMs) : ReceiveShort(telegram, nowMs);
    // The telegram has already taken effect here, so only the answer is lost. Telegrams that get
    // no answer do not use up the count.
    if (!answer.empty() && m_nAnswersToLose > 0) {
        --m_nAnswersToLose;
        answer.clear();
    }
    return answer;
}

// The broadcast address 255 is not covered; callers handle it themselves because it must be obeyed
// without an answer.
bool SimMeter::IsAddressed(std::uint8_t address) const {
    return OwnsAddress(address) || address == kAddressTest ||
           (address == kAddressSelected && m_bSelected);
}

std::vector<std::uint8_t> SimMeter::ReceiveShort(const LinkTelegram& telegram, std::int64_t nowMs) {
    if (telegram.c == kCSndNke) {
        if (telegram.a == kAddressBroadcast) {
            m_bSelected = false;
            OnLinkReset();
            return {};
        }
        // Has to come before the general case below, which would acknowledge 253 too but leave the
        // meter selected.
        if (telegram.a == kAddressSelected && m_bSelected) {
            // EN 13757-3: the initialisation of the selected meter also ends its selection.
            m_bSelected = false;
            OnLinkReset();
            return kSingleCharacterAck;
        }
        if (!IsAddressed(telegram.a)) {
            return {};
        }
        OnLinkReset();
        return kSingleCharacterAck;
    }
    if (IsReqUd(telegram.c) && IsAddressed(telegram.a)) {
        // The hook runs before the frame is built so that the model can choose which part to send.
        // The access number goes up afterwards, so the frame carries the old value; it wraps from
        // 255 to 0.
        OnRequestUserData(telegram.c);
        // A meter at primary address 5 that is read at 254 answers as 5, unless its model
        // overrides HomeAddress.
        const std::uint8_t answerAddress = OwnsAddress(telegram.a) ? telegram.a : HomeAddress();
        auto frame = BuildRspUd(answerAddress, nowMs);
        ++m_Identity.accessNumber;
        return frame;
    }
    return {};
}

std::vector<std::uint8_t> SimMeter::ReceiveLong(const LinkTelegram& telegram, std::int64_t nowMs) {
    if (!IsSndUd(telegram.c)) {
        return {};
    }
    if (telegram.ci == kCiSelectSecondary) {
        // Only 253 carries a selection; a meter that does not match lets go of an earlier one.
        if (telegram.a != kAddressSelected) {
            return {};
        }
        m_bSelected = MatchesSelection(telegram.data);
        if (m_bSelected) {
            OnLinkReset();
        }
        return m_bSelected ? kSingleCharacterAck : std::vector<std::uint8_t>{};
    }
    const bool broadcast = telegram.a == kAddressBroadcast;
    if (!broadcast && !IsAddressed(telegram.a)) {
        return {};
    }
    if (telegram.ci == kCiApplicationReset) {
        OnApplicationReset(nowMs);
    } else if (telegram.ci >= kCiBaudRate300 && telegram.ci < kCiBaudRate300 + kBaudRateCount) {
        // The acknowledgement still goes out at the old rate: the caller answers at the rate
        // the telegram came in.
        if (TakesBusParametersAt(telegram.a)) {
            // The range check on ci keeps this index between 0 and kBaudRateCount - 1.
            m_Identity.baud = kBaudRates[telegram.ci - kCiBaudRate300].baud;
        }
    } else if (telegram.ci == kCiDataSend) {
        ApplyDataSend(telegram, nowMs);
    } else {
        return {};
    }
    // The acknowledgement means the telegram was understood, not that a value changed: a refused
    // address write gets E5 as well.
    return broadcast ? std::vector<std::uint8_t>{} : kSingleCharacterAck;
}

// Standard writes end here even when refused, so ApplyData never sees them; one too short to hold
// its value does go there.
void SimMeter::ApplyDataSend(const LinkTelegram& telegram, std::int64_t nowMs) {
    const auto& data = telegram.data;
    if (data.size() >= 3 && data[0] == 0x01 && data[1] == 0x7A) {
        if (TakesBusParametersAt(telegram.a) && data[2] <= kHighestPrimaryAddress) {
            m_Identity.primaryAddress = data[2];
        }
        return;
    }
    if (data.size() >= 6 && data[0] == 0x0C && data[1] == 0x79) {
        if (TakesBusParametersAt(telegram.a) && AcceptsIdentificationWrite()) {
            // The low byte comes first: 0C 79 78 56 34 12 sets 12345678.
            m_Identity.identification =
                static_cast<std::uint32_t>(ReadLittleEndian(std::span(data).subspan(2, 4)));
        }
        return;
    }
    ApplyData(telegram.a, telegram.c, data, nowMs);
}

// Expects identification (4 bytes), manufacturer (2), version and medium. All four must match, and
// FF in every byte of the last three fields matches any value. Shorter data matches nothing, which
// also ends an earlier selection.
bool SimMeter::MatchesSelection(std::span<const std::uint8_t> data) const {
    if (data.size() < 8) {
        return false;
    }
    const auto pattern = static_cast<std::uint32_t>(ReadLittleEndian(data.first(4)));
    const auto manufacturer = static_cast<std::uint16_t>(ReadLittleEndian(data.subspan(4, 2)));
    return IdentificationMatches(m_Identity.identification, pattern) &&
           (manufacturer == 0xFFFF || manufacturer == m_Identity.manufacturer) &&
           (data[6] == 0xFF || data[6] == m_Identity.version) &&
           (data[7] == 0xFF || data[7] == m_Identity.medium);
}

std::vector<std::uint8_t> SimMeter::BuildRspUd(std::uint8_t answerAddress, std::int64_t nowMs) {
    std::vector<std::uint8_t> records = DataRecords(answerAddress, nowMs);
    // L is one byte: C, A, CI, the fixed header and the records must fit in 255.
    const std::size_t room = kMaxL - 3 - kFixedHeaderLength;
    const std::size_t frameBytesBesidesRecords = kLongFrameOverhead + 3 + kFixedHeaderLength;
    // With a wanted length of 100, 21 bytes are frame and header, so the records are filled up to
    // 79 and L becomes 94. A length of 21 or less adds nothing.
    if (m_nAnswerLength > frameBytesBesidesRecords) {
        PadRecords(records, std::min(m_nAnswerLength - frameBytesBesidesRecords, room));
    }
    // Records from the model may exceed the 240 bytes of room; the cut goes by bytes, not by
    // record, and keeps L from overflowing.
    if (records.size() > room) {
        records.resize(room);
    }
    const auto l = static_cast<std::uint8_t>(3 + kFixedHeaderLength + records.size());
    std::vector<std::uint8_t> frame = {kLongFrameStart, l,           l, kLongFrameStart, kCRspUd,
                                       answerAddress,   kCiRspUdLong};
    AppendLittleEndian(frame, m_Identity.identification, 4);
    AppendLittleEndian(frame, m_Identity.manufacturer, 2);
    frame.push_back(m_Identity.version);
    frame.push_back(m_Identity.medium);
    frame.push_back(m_Identity.accessNumber);
    frame.push_back(m_Identity.status);
    AppendLittleEndian(frame, 0, 2);  // signature: no encryption
    frame.insert(frame.end(), records.begin(), records.end());
    // Holds the place of the checksum, which is filled in once the frame has its full length.
    frame.push_back(0);
    frame.push_back(m_nStopByte);
    frame[frame.size() - 2] = ComputeChecksum(frame);
    return frame;
}

}  // namespace qexconf::sim
