/*
 * Joins the telegrams of one meter's answer into a single readout and asks the engine for the
 * missing parts. FrameReceived only stores a part and notes the next step in m_Next;
 * FrameEvaluated carries it out, because the engine is still busy with the frame before that. Bad
 * or missing parts go through PartFailed, which repeats a request once, and reads end in End,
 * except when the port fails. The bytes last sent by this class, compared with the engine's last
 * telegram, decide whether an event belongs to the read. The free functions compare, decode and
 * describe the parts without touching that state.
 */
#include "network/whole_readout.h"

#include <algorithm>
#include <utility>

#include "decode/records.h"
#include "link/telegrams.h"

namespace qexconf {

namespace {

constexpr std::uint8_t kDifMoreRecordsFollow = 0x1F;
constexpr std::uint8_t kFrameCountBit = 0x20;
// These are byte offsets from the start byte of a long frame. The fixed header covers bytes 7 to
// 18, so the first record begins at 19.
constexpr std::size_t kLField = 1;
constexpr std::size_t kHeaderStart = 7;  // identification number
constexpr std::size_t kHeaderEnd = 15;   // after the medium; the access number follows
constexpr std::size_t kRecordsStart = 19;
constexpr std::size_t kManufacturer = 11;
constexpr std::size_t kVersion = 13;
constexpr std::size_t kMedium = 14;

// Seven bytes up to the CI field, eight of secondary address, then checksum and stop byte.
constexpr std::size_t kSelectionLength = 17;
constexpr std::size_t kControlField = 4;
constexpr std::size_t kAddressField = 5;
constexpr std::size_t kCiField = 6;

bool IsSelection(std::span<const std::uint8_t> telegram) {
    // The length is tested first, so the indexed reads stay inside the telegram. Setting the frame
    // count bit before comparing accepts a selection sent with either state of it.
    return telegram.size() == kSelectionLength && telegram[0] == kLongFrameStart &&
           (telegram[kControlField] | kFrameCountBit) == kCSndUd &&
           telegram[kAddressField] == kAddressSelected && telegram[kCiField] == kCiSelectSecondary;
}

// What a record says of the register it reads; the value is left out.
bool SameHeader(const RawRecord& a, const RawRecord& b) {
    return a.dif == b.dif && a.vif == b.vif && a.vifes == b.vifes &&
           a.plainTextUnit == b.plainTextUnit && a.where.storage == b.where.storage &&
           a.where.tariff == b.where.tariff && a.where.subunit == b.where.subunit &&
           a.where.function == b.where.function && a.manufacturerData == b.manufacturerData;
}

std::vector<RawRecord> RawRecordsOf(std::span<const std::uint8_t> frame) {
    const RxBuffer rx = RxBufferOf(frame);
    return WalkRecords(ByteView(rx)).records;
}

bool IsReqUd2(std::span<const std::uint8_t> telegram) {
    // Clearing the frame count bit lets both 0x5B and 0x7B pass.
    return telegram.size() == 5 && telegram[0] == kShortFrameStart &&
           (telegram[1] & static_cast<std::uint8_t>(~kFrameCountBit)) == 0x5B;
}

std::span<const std::uint8_t> RecordBytes(std::span<const std::uint8_t> frame) {
    // L counts C, A, CI and everything up to the checksum: the records end at L + 4.
    const std::size_t end = std::min<std::size_t>(frame.size(), ByteView(frame).At(kLField) + 4u);
    return end > kRecordsStart ? frame.subspan(kRecordsStart, end - kRecordsStart)
                               : std::span<const std::uint8_t>{};
}

}  // namespace

bool AnnouncesMoreRecords(std::span<const std::uint8_t> frame) {
    const RxBuffer rx = RxBufferOf(frame);
    const std::vector<RawRecord> records = WalkRecords(ByteView(rx)).records;
    // Only the last record counts, so a byte 0x1F inside some value does not announce anything.
    return !records.empty() && records.back().dif == kDifMoreRecordsFollow;
}

bool SameMeter(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
    const ByteView a(first);
    const ByteView b(second);
    // Compares the eight bytes 7 to 14 and stops before the access number, which may differ
    // between two telegrams of one meter.
    for (std::size_t i = kHeaderStart; i < kHeaderEnd; ++i) {
        if (a.At(i) != b.At(i)) {
            return false;
        }
    }
    return true;
}

bool SameRecords(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
    const auto a = RecordBytes(first);
    const auto b = RecordBytes(second);
    // Different lengths compare unequal; two frames without records compare equal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool SameRecordHeaders(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
    const std::vector<RawRecord> a = RawRecordsOf(first);
    const std::vector<RawRecord> b = RawRecordsOf(second);
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameHeader);
}

DecodedResponse DecodeReadout(const Readout& readout) {
    if (readout.parts.empty()) {
        return {};
    }
    DecodedResponse whole = DecodeResponse(RxBufferOf(readout.parts.front()));
    // The first telegram supplies the identification only. Its records are decoded again in the
    // loop, so that all parts get the same numbering and marker handling.
    whole.records.clear();
    for (const auto& part : readout.parts) {
        RecordTable table = DecodeRecords(ByteView(RxBufferOf(part)));
        // One incomplete part makes the whole readout incomplete.
        whole.incomplete = whole.incomplete || table.incomplete;
        std::vector<RecordRow>& rows = table.rows;
        if (AnnouncesMoreRecords(part) && !rows.empty()) {
            rows.pop_back();  // the 0x1F marker: the records go on in the next part
        }
        for (RecordRow& row : rows) {
            // Continues the count across parts: after a first part with 10 rows, the next row is
            // number 11.
            row.n = static_cast<int>(whole.records.size()) + 1;
            whole.records.push_back(std::move(row));
        }
    }
    return whole;
}

std::string ReadoutPartText(int part, int expectedParts) {
    std::string text = "Teil " + std::to_string(part);
    // The total is left out when it is 0 (unknown) or when the meter gives more parts than last
    // time, so "Teil 4 von 3" cannot appear.
    if (expectedParts >= part) {
        text += " von " + std::to_string(expectedParts);
    }
    return text;
}

std::string ReadoutIncompleteText(const Readout& readout) {
    // A rejected part is not stored, so with one part held the failed one is part 2.
    const std::string next = std::to_string(readout.parts.size() + 1);
    std::string reason;
    switch (readout.end) {
        case ReadoutEnd::Whole:
            return {};
        case ReadoutEnd::NoAnswer:
            reason = "Teil " + next + " fehlt";
            break;
        case ReadoutEnd::Garbled:
            reason = "Teil " + next + " gestört";
            break;
        case ReadoutEnd::OtherMeter:
            reason = "Teil " + next + " von einem anderen Zähler";
            break;
        case ReadoutEnd::Repeated:
            reason = "Teil " + next + " wiederholt Teil " + std::to_string(readout.parts.size());
            break;
        case ReadoutEnd::TooManyParts:
            reason = "mehr als " + std::to_string(kMaxReadoutParts) + " Telegramme";
            break;
        case ReadoutEnd::Interrupted:
            reason = "Lesen nach Teil " + std::to_string(readout.parts.size()) + " unterbrochen";
            break;
    }
    return "Unvollständig: " + reason;
}

bool WholeReadout::LastTelegramIsOurs() const {
    // Compares bytes with what the engine sent last. Until this class has sent something
    // m_LastTelegram is empty and nothing counts as its own.
    return m_pEngine != nullptr && !m_LastTelegram.empty() &&
           std::ranges::equal(m_LastTelegram, m_pEngine->LastSent());
}

bool WholeReadout::SendOwn(std::vector<std::uint8_t> telegram) {
    m_LastTelegram = std::move(telegram);
    if (!m_pEngine->SendTelegram(m_LastTelegram)) {
        return false;
    }
    // The engine filled in the checksum: that is the telegram the next events belong to.
    const std::span<const std::uint8_t> sent = m_pEngine->LastSent();
    // Without this copy the stored telegram would keep the placeholder checksum, and
    // LastTelegramIsOurs would not recognize it.
    m_LastTelegram.assign(sent.begin(), sent.end());
    return true;
}

std::string WholeReadout::MeterKey() const {
    // Meters read by selection share one address, so the identification of the first part tells
    // them apart. Needs at least one stored part.
    if (m_nAddress == kAddressSelected) {
        return "id " + IdentificationText(ByteView(m_Readout.parts.front()));
    }
    return "address " + std::to_string(m_nAddress);
}

void WholeReadout::TelegramSent() {
    // Notes selections from any sender, since the read to be continued may have been started by
    // someone else.
    if (m_pEngine != nullptr && IsSelection(m_pEngine->LastSent())) {
        const std::span<const std::uint8_t> sent = m_pEngine->LastSent();
        m_LastSelection.assign(sent.begin(), sent.end());
    }
    m_Host.TelegramSent();
}

void WholeReadout::PortFailed() {
    // The state is cleared before the host is told, so Running is already false in its callback.
    // Only a read is reported to the view, not a reset, and nothing more is sent.
    const bool reading = m_State == State::Reading;
    m_State = State::Idle;
    m_Next = Next::Nothing;
    m_Host.PortFailed();
    if (reading && m_pView != nullptr) {
        m_Readout.end = ReadoutEnd::NoAnswer;
        m_pView->ReadoutEnded(m_Readout);
    }
}

void WholeReadout::FrameReceived(std::span<const std::uint8_t> frame, bool forSearch) {
    if (forSearch || m_pEngine == nullptr || !m_bWholeReads) {
        m_Host.FrameReceived(frame, forSearch);
        return;
    }
    // Only an answer to this class's own request is a part; the read's first telegram arrives
    // through the code further down.
    if (m_State == State::Reading && LastTelegramIsOurs()) {
        TakePart(frame);
        return;
    }
    if (m_State == State::Resetting) {
        m_State = State::Idle;  // a frame instead of the acknowledgement: the reset is over
    }
    if (m_State == State::Reading) {
        // Somebody else's telegram went out meanwhile: this is its answer.
        End(ReadoutEnd::Interrupted, false);
    }
    const std::span<const std::uint8_t> sent = m_pEngine->LastSent();
    // An answer without the marker, or one to another kind of telegram, starts no read and goes to
    // the host.
    if (!IsReqUd2(sent) || !AnnouncesMoreRecords(frame)) {
        m_Host.FrameReceived(frame, forSearch);
        return;
    }
    m_State = State::Reading;
    m_Readout = Readout{{std::vector<std::uint8_t>(frame.begin(), frame.end())}, ReadoutEnd::Whole};
    // A short frame holds the C field at 1 and the address at 2. Both are kept to build the
    // following requests.
    m_nAddress = sent[2];
    m_nControl = sent[1];
    m_bAskedAgain = false;
    // Fixed now, because m_LastSelection changes with every further selection on the line. Empty
    // for a meter read by its primary address.
    m_ReadSelection =
        m_nAddress == kAddressSelected ? m_LastSelection : std::vector<std::uint8_t>{};
    m_Next = Next::AskNextPart;
}

void WholeReadout::TakePart(std::span<const std::uint8_t> frame) {
    // Refers into parts, so it must not be used after emplace_back, which may move the elements.
    const std::vector<std::uint8_t>& before = m_Readout.parts.back();
    // Ending is the default; only a valid part that announces more, below the limit, changes it.
    m_Next = Next::End;
    if (!SameMeter(m_Readout.parts.front(), frame)) {
        m_Readout.end = ReadoutEnd::OtherMeter;
        return;
    }
    // The headers catch a repeat whose values changed in between, such as a running clock. The
    // repeated part is not stored.
    if (SameRecords(before, frame) || SameRecordHeaders(before, frame)) {
        m_Readout.end = ReadoutEnd::Repeated;
        return;
    }
    m_Readout.parts.emplace_back(frame.begin(), frame.end());
    if (!AnnouncesMoreRecords(frame)) {
        m_Readout.end = ReadoutEnd::Whole;
    } else if (static_cast<int>(m_Readout.parts.size()) >= kMaxReadoutParts) {
        m_Readout.end = ReadoutEnd::TooManyParts;
    } else {
        m_Next = Next::AskNextPart;
    }
}

void WholeReadout::FrameEvaluated(AnswerKind kind) {
    m_Host.FrameEvaluated(kind);
    switch (m_State) {
        case State::Idle:
            return;
        case State::Resetting:
            // Acknowledged, garbled, or another telegram went out: the reset is over.
            m_State = State::Idle;
            return;
        case State::Reading:
            break;
    }
    // Set by FrameReceived at this very frame end; the engine is through with the frame.
    switch (std::exchange(m_Next, Next::Nothing)) {
        case Next::AskNextPart:
            AskNextPart();
            return;
        case Next::End:
            End(m_Readout.end, true);
            return;
        case Next::Nothing:
            break;
    }
    // No part came at this frame end: a garbled one or an acknowledgement in its place,
    // or the answer to somebody else's telegram.
    if (LastTelegramIsOurs() && kind != AnswerKind::LongFrame) {
        PartFailed(ReadoutEnd::Garbled);
    } else {
        End(ReadoutEnd::Interrupted, false);
    }
}

void WholeReadout::AskNextPart() {
    // Toggles between 0x5B and 0x7B, which asks the meter for its next telegram. PartFailed skips
    // this step to get the same one again.
    m_nControl ^= kFrameCountBit;
    // Each part gets its own single repeat, while m_Readout.repeats adds them up over the whole
    // read.
    m_bAskedAgain = false;
    const int part = static_cast<int>(m_Readout.parts.size()) + 1;
    if (!SendPartRequest()) {
        return;  // PortFailed has ended the read
    }
    if (m_pView != nullptr) {
        const auto known = m_ExpectedParts.find(MeterKey());
        // The count is 0 until a whole read of this meter has been made.
        m_pView->ReadoutPartRequested(part, known == m_ExpectedParts.end() ? 0 : known->second);
    }
}

bool WholeReadout::SendPartRequest() {
    // The 0 stands where the checksum goes; the engine fills it in.
    return SendOwn({kShortFrameStart, m_nControl, m_nAddress, 0, kStopByte});
}

void WholeReadout::PartFailed(ReadoutEnd end) {
    if (m_bAskedAgain) {
        End(end, true);
        return;
    }
    // The same frame count bit: the meter sends the part it owes, whichever of request
    // and answer the line lost.
    m_bAskedAgain = true;
    ++m_Readout.repeats;
    SendPartRequest();
}

void WholeReadout::End(ReadoutEnd end, bool resetMeter) {
    m_Readout.end = end;
    m_Next = Next::Nothing;
    m_State = State::Idle;
    if (end == ReadoutEnd::Whole) {
        // Learned from whole reads only, as a read cut short would give too low a count.
        m_ExpectedParts[MeterKey()] = static_cast<int>(m_Readout.parts.size());
    }
    // A copy, so the reset telegram does not depend on m_Readout still holding this read after the
    // view's callback.
    const std::vector<std::uint8_t> first = m_Readout.parts.front();
    if (m_pView != nullptr) {
        m_pView->ReadoutEnded(m_Readout);
    }
    if (!resetMeter || m_pEngine == nullptr) {
        return;
    }
    // Keeps Running true until the acknowledgement, a time-out or another frame arrives; a failed
    // send goes straight back to Idle.
    m_State = State::Resetting;
    if (!SendOwn(ResetTelegram(first))) {
        m_State = State::Idle;
    }
}

std::vector<std::uint8_t> WholeReadout::ResetTelegram(std::span<const std::uint8_t> first) const {
    if (m_nAddress != kAddressSelected) {
        return BuildSndNke(m_nAddress);
    }
    if (!m_ReadSelection.empty()) {
        return m_ReadSelection;
    }
    // Selected before this engine saw a selection: the meter's own header is its address.
    const ByteView header(first);
    // The code is sent low byte first: bytes 43 04 give 0x0443.
    const std::string manufacturer = ManufacturerCodeToText(
        static_cast<std::uint16_t>(header.At(kManufacturer) | header.At(kManufacturer + 1) << 8));
    // When the text does not convert back into a code, the meter is selected by number, version
    // and medium, without the manufacturer.
    if (!ManufacturerCode(manufacturer)) {
        return BuildSelectSecondary(IdentificationText(header), header.At(kVersion),
                                    header.At(kMedium));
    }
    return BuildSelectSecondary(SecondaryAddress{IdentificationText(header), manufacturer,
                                                 header.At(kVersion), header.At(kMedium)});
}

void WholeReadout::ResponseTimedOut() {
    // A time-out of somebody else's telegram belongs to the host; a read or reset still waiting is
    // closed before the host hears of it.
    if (m_State == State::Idle || !LastTelegramIsOurs()) {
        if (m_State != State::Idle) {
            End(ReadoutEnd::Interrupted, false);
        }
        m_Host.ResponseTimedOut();
        return;
    }
    // The engine has logged "TimeOut"; the host is not told of a missing answer, as the
    // parts that came are shown and the status says what is missing.
    if (m_State == State::Resetting) {
        // An unanswered reset is not repeated.
        m_State = State::Idle;
        return;
    }
    // The first time-out of a part repeats the request; the second ends the read and resets the
    // meter.
    PartFailed(ReadoutEnd::NoAnswer);
}

}  // namespace qexconf
