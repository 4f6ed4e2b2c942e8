// Whether an answer comes from the meter polled, and the one outcome of each poll request
// whatever the engine reports in between.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "decode/frame_builder.h"
#include "network/poll_requests.h"

namespace qexconf {
namespace {

using testing::Header;
using testing::HeaderBytes;

// Builds the frame for the header and cuts the receive buffer down to it. The L field in byte 1
// counts from the C field to the last byte before the checksum, so four start bytes, checksum and
// stop byte make up the 6 added: L = 15 gives 21 bytes.
std::vector<std::uint8_t> Answer(const Header& header) {
    const RxBuffer rx = testing::LongFrame(HeaderBytes(header));
    return {rx.begin(), rx.begin() + rx[1] + 6};
}

const Header kMeter{
    .address = 7, .identification = 0x12345678, .manufacturer = "ABC", .version = 1, .medium = 4};

TEST(PolledMeter, AnswerIsJudgedByAddressInPrimaryAndBySelectionInSecondaryMode) {
    struct Case {
        const char* name;
        PolledMeter polled;
        Header answer;
        bool polledMeter;
    };
    // Builds a secondary selection. Version and medium default to 0xFF, which fits any value: a
    // selection by number alone has to accept kMeter with its version 1 and medium 4. The primary
    // address is 0 here and must play no part.
    const auto selection = [](std::string id, std::string manufacturer = "",
                              std::uint8_t version = 0xFF, std::uint8_t medium = 0xFF) {
        return PolledMeter{
            0, SecondaryAddress{std::move(id), std::move(manufacturer), version, medium}};
    };
    Header otherAddress = kMeter;
    otherAddress.address = 8;
    Header otherNumber = kMeter;
    otherNumber.identification = 0x12345679;
    Header twin = kMeter;
    twin.medium = 7;
    // A wildcard F covers one digit: 1234567F fits 12345678 and 12345679 alike, in either case of
    // the letter. A short number is filled from the left, so 5678 means 00005678 and does not fit
    // 12345678.
    const Case cases[] = {
        {"primary: its own address", PolledMeter{7, {}}, kMeter, true},
        {"primary: another address", PolledMeter{7, {}}, otherAddress, false},
        {"primary: the same address, another number", PolledMeter{7, {}}, otherNumber, true},
        {"primary: 254 takes any meter's answer", PolledMeter{254, {}}, otherAddress, true},
        {"secondary: the number selected", selection("12345678"), kMeter, true},
        {"secondary: the address does not count", selection("12345678"), otherAddress, true},
        {"secondary: another number", selection("12345678"), otherNumber, false},
        {"secondary: wildcard digit", selection("1234567F"), otherNumber, true},
        {"secondary: lower-case wildcard as decoded", selection("f234567f"), otherNumber, true},
        {"secondary: short number padded with zeros", selection("5678"), kMeter, false},
        {"secondary: twin of another medium", selection("12345678", "ABC", 1, 4), twin, false},
        {"secondary: the twin selected", selection("12345678", "ABC", 1, 7), twin, true},
        {"secondary: another manufacturer", selection("12345678", "XYZ"), kMeter, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAnswerOfPolledMeter(c.polled, Answer(c.answer)), c.polledMeter) << c.name;
    }
}

// The engine's reports in the order a front end gets them, and the outcomes they decide.
struct Step {
    const char* report;
    std::function<std::optional<PollOutcome>(PollRequests&)> call;
};

// A poll request makes two reports, and their order matters. TelegramSent(false) first closes a
// request still open and gives its outcome, then PollRequestSent opens the new one; the other way
// round the new request would be cut off by its own telegram.
std::optional<PollOutcome> Sent(PollRequests& requests) {
    const auto cutOff = requests.TelegramSent(false);
    requests.PollRequestSent(1000);
    return cutOff;
}

const Step kPollRequest{"poll request", Sent};
const Step kOwnAnswer{"own answer",
                      [](PollRequests& r) { return r.AnswerReceived(Answer(kMeter)); }};
const Step kForeignAnswer{"foreign answer", [](PollRequests& r) {
                              Header other = kMeter;
                              other.address = 9;
                              return r.AnswerReceived(Answer(other));
                          }};
// Decides nothing by itself: the outcome of a long frame comes from AnswerReceived, which judges
// whose answer it is. The flag false says that no read of several telegrams is going on.
const Step kLongFrameEnd{"long frame end", [](PollRequests& r) {
                             return r.FrameEvaluated(AnswerKind::LongFrame, false);
                         }};
const Step kGarbled{"garbled",
                    [](PollRequests& r) { return r.FrameEvaluated(AnswerKind::Garbled, false); }};
const Step kAcknowledgement{
    "E5", [](PollRequests& r) { return r.FrameEvaluated(AnswerKind::Acknowledgement, false); }};
// With the flag true the garbled telegram is one part of a longer read, which may still ask for it
// again, so the poll request stays open.
const Step kGarbledPartOfARead{
    "garbled part", [](PollRequests& r) { return r.FrameEvaluated(AnswerKind::Garbled, true); }};
const Step kNextPartAsked{"next part asked", [](PollRequests& r) { return r.TelegramSent(true); }};
const Step kOtherTelegram{"another telegram",
                          [](PollRequests& r) { return r.TelegramSent(false); }};
const Step kTimeOut{"time-out", [](PollRequests& r) { return r.TimedOut(); }};

TEST(PollRequests, EveryRequestComesToExactlyOneOutcome) {
    using O = std::optional<PollOutcome>;
    constexpr O kNone = std::nullopt;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<O> outcomes;  // one a step
    };
    // Two requests must give two outcomes: in the line error case the second poll request returns
    // NoAnswer for the first, and the time-out then returns NoAnswer for the second. After a
    // garbled buffer has decided its request, the repeated report, the time-out and the late
    // answer all find nothing open and return nothing.
    const Case cases[] = {
        {"answered",
         {kPollRequest, kOwnAnswer, kLongFrameEnd},
         {kNone, PollOutcome::Answered, kNone}},
        {"another meter's answer",
         {kPollRequest, kForeignAnswer, kLongFrameEnd},
         {kNone, PollOutcome::OtherMeter, kNone}},
        {"no answer", {kPollRequest, kTimeOut}, {kNone, PollOutcome::NoAnswer}},
        {"garbled buffer evaluated again as more bytes came, then an answer came late",
         {kPollRequest, kGarbled, kGarbled, kTimeOut, kOwnAnswer},
         {kNone, PollOutcome::Garbled, kNone, kNone, kNone}},
        {"an acknowledgement instead of the answer",
         {kPollRequest, kAcknowledgement},
         {kNone, PollOutcome::NoAnswer}},
        {"a read of several telegrams: its parts decide nothing, its readout does",
         {kPollRequest, kLongFrameEnd, kNextPartAsked, kGarbledPartOfARead, kOwnAnswer},
         {kNone, kNone, kNone, kNone, PollOutcome::Answered}},
        {"a line error without a byte: the next request closes the one before",
         {kPollRequest, kPollRequest, kTimeOut},
         {kNone, PollOutcome::NoAnswer, PollOutcome::NoAnswer}},
        {"another telegram cuts the exchange off, and its answer is no poll answer",
         {kPollRequest, kOtherTelegram, kOwnAnswer},
         {kNone, PollOutcome::NoAnswer, kNone}},
        {"nothing polled: nothing decided",
         {kTimeOut, kGarbled, kOwnAnswer},
         {kNone, kNone, kNone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PollRequests requests;
        requests.Start(PolledMeter{7, {}}, 1);
        ASSERT_EQ(c.steps.size(), c.outcomes.size());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(c.steps[i].call(requests), c.outcomes[i])
                << "step " << i << ": " << c.steps[i].report;
        }
        EXPECT_FALSE(requests.RequestOpen());
    }
}

// -1 marks the first request, which has no predecessor, and must not count: with it 1280 and 1300
// would average 859 instead of 1290. The limit is exclusive, so 1100 at 1000 set is not stretched.
// One long gap has to fade: 2000 and eight times 1000 average 1111 over all nine, above the limit,
// yet nothing is to be reported.
TEST(PollRequests, IntervalCountsAsStretchedFromATenthAboveTheOneSet) {
    struct Case {
        std::vector<std::int64_t> sinceLastMs;
        std::optional<std::int64_t> stretchedMs;
    };
    const Case cases[] = {
        {{-1}, std::nullopt},
        {{-1, 1000, 1000, 1000}, std::nullopt},
        {{-1, 1100, 1100}, std::nullopt},
        {{-1, 1280, 1300}, 1290},
        {{-1, 2000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, std::nullopt},
        {{-1, 1000, 3000}, 2000},
    };
    for (const Case& c : cases) {
        PollRequests requests;
        requests.Start(PolledMeter{7, {}}, 1);
        for (const std::int64_t ms : c.sinceLastMs) {
            requests.PollRequestSent(ms);
        }
        EXPECT_EQ(requests.StretchedIntervalMs(), c.stretchedMs)
            << ::testing::PrintToString(c.sinceLastMs);
    }
    // The text rounds to tenths of a second with a decimal comma: 1290 ms gives 1,3 and 61949 ms
    // gives 61,9.
    EXPECT_EQ(StretchedPollIntervalText(1290, 1), "Pollen alle 1,3 s (eingestellt 1 s)");
    EXPECT_EQ(StretchedPollIntervalText(61949, 60), "Pollen alle 61,9 s (eingestellt 60 s)");
}

}  // namespace
}  // namespace qexconf
