#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "link/engine.h"

namespace qexconf {

// A meter with more records than one telegram holds ends each telegram but the last with
// DIF 0x1F, and the master asks again with the frame count bit toggled. These are the
// pieces of such a read: the guards that end it early, and the answer shown whole.

// The most telegrams one read asks for: a meter that never stops announcing more records
// cannot keep the line busy for ever.
inline constexpr int kMaxReadoutParts = 16;

// How a read of several telegrams ended.
enum class ReadoutEnd {
    Whole,         // the last telegram had no DIF 0x1F
    NoAnswer,      // a part did not come within the response time-out, twice
    Garbled,       // a part came garbled, or an acknowledgement in its place, twice
    OtherMeter,    // a part came from a meter with another identification
    Repeated,      // a part repeated the records of the one before (the FCB was ignored)
    TooManyParts,  // still more records announced after kMaxReadoutParts telegrams
    Interrupted,   // another telegram went out while the read was waiting
};

// The telegrams of one read: each a valid long frame from its start byte to its stop byte.
struct Readout {
    std::vector<std::vector<std::uint8_t>> parts;
    ReadoutEnd end = ReadoutEnd::Whole;
    int repeats = 0;  // parts asked for once more after a garbled or missing answer
    bool Complete() const { return end == ReadoutEnd::Whole; }
};

// True when the last data record of the long frame is DIF 0x1F: more records follow in
// the next telegram.
bool AnnouncesMoreRecords(std::span<const std::uint8_t> frame);
// Identification number, manufacturer, version and medium of both frames are equal.
bool SameMeter(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second);
// The data records of both frames are byte for byte equal (the header, with an access
// number that may count up, is not compared).
bool SameRecords(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second);
// The data records of both frames name the same registers in the same order: DIF, DIFE,
// VIF and VIFE chains equal, the values aside. A meter never lists one register twice in
// a reading, so a part like that is the one before again, with the values of a later
// moment, from a meter that ignores the frame count bit.
bool SameRecordHeaders(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second);

// What the pages show of a readout: the first telegram's identification and kind, and the
// records of every part in order, numbered 1, 2, … across the parts; the DIF 0x1F marker
// that ends a part is no row.
DecodedResponse DecodeReadout(const Readout& readout);

// "Teil 2 von 3" for the part being asked for; "Teil 2" while the count is not known.
std::string ReadoutPartText(int part, int expectedParts);
// "Unvollständig: Teil 2 fehlt" and the like; empty for a complete readout.
std::string ReadoutIncompleteText(const Readout& readout);

// What a front end learns of a read of several telegrams. An answer in one telegram is
// no readout: it reaches the engine's host as every frame does.
class IReadoutView {
public:
    virtual ~IReadoutView() = default;
    // The request for this part (2, 3, …) went out; expectedParts is the count the meter
    // gave the last time, 0 when it is not known.
    virtual void ReadoutPartRequested(int /*part*/, int /*expectedParts*/) {}
    // The read ended, complete or not.
    virtual void ReadoutEnded(const Readout& /*readout*/) {}
};

// Stands between the engine and its host and makes every read whole: a REQ_UD2 answered
// with DIF 0x1F at the end is followed by a REQ_UD2 with the frame count bit toggled, until
// a telegram without it comes or a guard ends the read. The host sees only the frames that
// are answers of one telegram; a readout goes to the view. Who sent the first REQ_UD2
// (a page, the poll tick, the command line) does not matter, so the first telegram of
// every read stays what it always was; the searches' frames are passed on untouched.
//
// A part that comes garbled or not at all is asked for once more with the same frame count
// bit, as EN 13757-2 meant the bit for: a meter that missed the request takes it as the
// next one, a meter whose answer was lost sends the same part again.
//
// A meter keeps its place in its telegram sequence between reads. After a read that the
// meter saw to its end or that ended early on the line, the meter is set back to its
// first telegram: SND_NKE to its address, or in secondary mode the very selection the read
// was made under once more (SND_NKE to 253 would end the selection, and a selection by the
// number alone would select a twin with it). So the next read, whenever and by whom,
// starts at the first telegram again. A read cut short by another sender's telegram or by
// the port leaves the meter as it is: the line is not the read's any more.
class WholeReadout final : public IEngineHost {
public:
    WholeReadout(IEngineHost& host, IReadoutView* view) : m_Host(host), m_pView(view) {}
    WholeReadout(const WholeReadout&) = delete;
    WholeReadout& operator=(const WholeReadout&) = delete;

    // The engine whose telegrams continue the reads; set once, right after it is built.
    void Attach(CEngine& engine) { m_pEngine = &engine; }
    void SetView(IReadoutView* view) { m_pView = view; }
    // Off: every frame goes to the host as it comes, the first telegram of a parted answer
    // too (qexconf-cli read --first).
    void SetWholeReads(bool on) { m_bWholeReads = on; }
    // A read of several telegrams, or the reset after it, is under way.
    bool Running() const { return m_State != State::Idle; }

    // IEngineHost: passed on, apart from what belongs to a running read.
    void PortFailed() override;
    void PollingChanged(bool on) override { m_Host.PollingChanged(on); }
    void TelegramSent() override;
    void PollRequestSent(std::int64_t sinceLastMs) override { m_Host.PollRequestSent(sinceLastMs); }
    bool ReadUnderWay() override { return Running() || m_Host.ReadUnderWay(); }
    void FrameReceived(std::span<const std::uint8_t> frame, bool forSearch) override;
    void FrameEvaluated(AnswerKind kind) override;
    void ResponseTimeElapsed() override { m_Host.ResponseTimeElapsed(); }
    void AnswerBegan(std::int64_t afterRequestMs) override { m_Host.AnswerBegan(afterRequestMs); }
    void ResponseTimedOut() override;

private:
    enum class State { Idle, Reading, Resetting };
    // What the frame end of the current exchange leads to, done once the engine is through.
    enum class Next { Nothing, AskNextPart, End };

    bool LastTelegramIsOurs() const;
    bool SendOwn(std::vector<std::uint8_t> telegram);
    void TakePart(std::span<const std::uint8_t> frame);
    void AskNextPart();
    bool SendPartRequest();
    void PartFailed(ReadoutEnd end);
    void End(ReadoutEnd end, bool resetMeter);
    std::vector<std::uint8_t> ResetTelegram(std::span<const std::uint8_t> first) const;
    std::string MeterKey() const;

    IEngineHost& m_Host;
    IReadoutView* m_pView;
    CEngine* m_pEngine = nullptr;
    bool m_bWholeReads = true;
    State m_State = State::Idle;
    Next m_Next = Next::Nothing;
    Readout m_Readout;
    std::uint8_t m_nAddress = 0;
    std::uint8_t m_nControl = 0;  // C field of the last REQ_UD2, with its frame count bit
    bool m_bAskedAgain = false;   // the part asked for now has been asked for twice
    std::vector<std::uint8_t> m_LastTelegram;
    // The last selection by secondary address on the line, and the one the read was made
    // under: the meter is selected again with exactly that.
    std::vector<std::uint8_t> m_LastSelection;
    std::vector<std::uint8_t> m_ReadSelection;
    // Parts each meter gave in its last whole read, for "Teil 2 von 3".
    std::map<std::string, int> m_ExpectedParts;
};

}  // namespace qexconf
