#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/frame.h"
#include "telegram.h"

namespace qexconf::sim {

// What a meter tells about itself in the fixed header of every RSP_UD.
struct MeterIdentity {
    std::uint8_t primaryAddress = 0;
    std::uint32_t identification = 0;  // eight BCD digits, see ParseIdentification
    std::uint16_t manufacturer = 0;
    std::uint8_t version = 0;
    std::uint8_t medium = 0;
    std::uint8_t accessNumber = 0;
    std::uint8_t status = 0;
    int baud = 2400;
};

// A slave of EN 13757-2/-3: answers its primary address, the test address 254 and, while
// selected, 253; takes part in the selection by secondary address; acknowledges every
// SND_UD it understands. The models add their data records and their own commands.
class SimMeter {
public:
    explicit SimMeter(const MeterIdentity& identity) : m_Identity(identity) {}
    virtual ~SimMeter() = default;
    SimMeter(const SimMeter&) = delete;
    SimMeter& operator=(const SimMeter&) = delete;

    // Short name of the model for the log ("heat", "px40a", ...).
    virtual std::string Model() const = 0;

    // A telegram that reached the meter at its own baud rate; returns what the meter puts
    // on the line in answer, empty when it stays silent.
    std::vector<std::uint8_t> Receive(const LinkTelegram& telegram, std::int64_t nowMs);

    // The RSP_UD the meter would give now when read at this address (no state changes
    // except the live values it computes).
    std::vector<std::uint8_t> BuildRspUd(std::uint8_t answerAddress, std::int64_t nowMs);

    const MeterIdentity& Identity() const { return m_Identity; }
    void SetPrimaryAddress(std::uint8_t address) { m_Identity.primaryAddress = address; }
    void SetIdentification(std::uint32_t identification) {
        m_Identity.identification = identification;
    }
    void SetStatus(std::uint8_t status) { m_Identity.status = status; }
    void SetBaud(int baud) { m_Identity.baud = baud; }
    bool IsSelected() const { return m_bSelected; }
    // A meter of its own pace: ms from the end of a telegram to the first bit of its
    // answer; -1 follows the bus's delay.
    void SetAnswerDelayMs(int ms) { m_nAnswerDelayMs = ms; }
    int AnswerDelayMs() const { return m_nAnswerDelayMs; }
    // A line that swallows answers: the meter takes the next count telegrams it answers as
    // always (a part sequence moves on), but its answers never reach the master.
    void LoseAnswers(int count) { m_nAnswersToLose = count; }
    // A meter that takes longer over its data than over an acknowledgement: ms from the end
    // of a REQ_UD to the first bit of its RSP_UD; -1 answers it as fast as the rest.
    void SetReadDelayMs(int ms) { m_nReadDelayMs = ms; }
    int ReadDelayMs() const { return m_nReadDelayMs; }
    // The last byte of every RSP_UD (16 by the standard; a faulty meter sends another).
    void SetStopByte(std::uint8_t stop) { m_nStopByte = stop; }
    // Every RSP_UD filled up to this many bytes (at most 261) with manufacturer data; 0
    // leaves it as long as its records make it.
    void SetAnswerLength(std::size_t bytes) { m_nAnswerLength = bytes; }

    // Whether the meter answers REQ_UD2 at this primary address (models with several
    // addresses widen it).
    virtual bool OwnsAddress(std::uint8_t address) const {
        return address == m_Identity.primaryAddress;
    }

protected:
    // Data records after the fixed header, for the address the meter answers at.
    virtual std::vector<std::uint8_t> DataRecords(std::uint8_t answerAddress,
                                                  std::int64_t nowMs) = 0;
    // Maker-specific content of a SND_UD with CI 51 that is none of the standard address
    // writes. The address is the one the telegram carried (253, 254 and 255 included).
    virtual void ApplyData(std::uint8_t /*address*/, std::uint8_t /*c*/,
                           std::span<const std::uint8_t> /*data*/, std::int64_t /*nowMs*/) {}
    // Whether a telegram to this address may change the bus parameters (primary address,
    // secondary address, baud rate): a meter with several addresses takes them only at one.
    virtual bool TakesBusParametersAt(std::uint8_t /*address*/) const { return true; }
    // A write-protected meter keeps its identification number.
    virtual bool AcceptsIdentificationWrite() const { return true; }
    // A meter that restarts does not listen for a while.
    virtual bool IsListening(std::int64_t /*nowMs*/) const { return true; }
    virtual void OnApplicationReset(std::int64_t /*nowMs*/) {}
    // A REQ_UD1 or REQ_UD2 with this control field is about to be answered: a meter whose
    // answer comes in several telegrams picks the one to send from its frame count bit.
    virtual void OnRequestUserData(std::uint8_t /*c*/) {}
    // SND_NKE to the meter, or its selection: the link starts again at the first telegram.
    virtual void OnLinkReset() {}
    // The address the meter answers with when read at 253 or 254.
    virtual std::uint8_t HomeAddress() const { return m_Identity.primaryAddress; }

    MeterIdentity& MutableIdentity() { return m_Identity; }

private:
    std::vector<std::uint8_t> ReceiveShort(const LinkTelegram& telegram, std::int64_t nowMs);
    std::vector<std::uint8_t> ReceiveLong(const LinkTelegram& telegram, std::int64_t nowMs);
    bool IsAddressed(std::uint8_t address) const;
    bool MatchesSelection(std::span<const std::uint8_t> data) const;
    void ApplyDataSend(const LinkTelegram& telegram, std::int64_t nowMs);

    MeterIdentity m_Identity;
    bool m_bSelected = false;
    int m_nAnswerDelayMs = -1;
    int m_nAnswersToLose = 0;
    int m_nReadDelayMs = -1;
    std::uint8_t m_nStopByte = kStopByte;
    std::size_t m_nAnswerLength = 0;
};

// The single character E5: the acknowledgement of every telegram a meter takes.
inline const std::vector<std::uint8_t> kSingleCharacterAck = {0xE5};

}  // namespace qexconf::sim
