/*
 * Builds the M-Bus telegrams the master sends and turns typed hexadecimal text into one. The Build
 * functions reduce to ShortFrame() or LongFrame(), and both end in Finish(), which adds the
 * checksum and stop byte. Identification numbers pass through IdentificationBytes(), so writing
 * and selecting a secondary address use the same byte order. Typed text takes its own path through
 * ParseTypedTelegram(), which returns either a frame or a message for the operator. The functions
 * keep no state between calls, and sending the result is left to the caller.
 */
#include "link/telegrams.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <initializer_list>
#include <utility>

#include "link/frame.h"
#include "link/serial_line.h"

namespace qexconf {

namespace {

constexpr std::uint8_t kDifInt16 = 0x02;
constexpr std::uint8_t kDifInt24 = 0x03;
constexpr std::uint8_t kDifReal32 = 0x05;
constexpr std::uint8_t kDifInt48 = 0x06;
constexpr std::uint8_t kDifInt8 = 0x01;
constexpr std::uint8_t kDifNoData = 0x0F;  // the maker's command records without a value

constexpr std::uint8_t kWildcardByte = 0xFF;
constexpr std::size_t kMaxTypedBytes = kTxBufferSize;
// Three bytes at least, so that the checksum slot never overwrites the first byte.
constexpr std::size_t kMinTypedBytes = 3;

std::uint8_t LowByte(std::uint16_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}
std::uint8_t HighByte(std::uint16_t value) {
    return static_cast<std::uint8_t>(value >> 8);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The value of the leading hexadecimal digits of a two-character group, 0 without any.
std::uint8_t HexGroupValue(char first, char second) {
    const int high = HexDigitValue(first);
    if (high < 0) {
        return 0;
    }
    const int low = HexDigitValue(second);
    // A lone first digit counts as the units: "4x" gives 4, not 0x40.
    if (low < 0) {
        return static_cast<std::uint8_t>(high);
    }
    return static_cast<std::uint8_t>(high * 16 + low);
}

std::string NotHexadecimalMessage(char character, std::size_t index) {
    const std::string shown =
        static_cast<unsigned char>(character) < 0x80 ? std::string(1, character) : std::string("?");
    return "Das Zeichen \"" + shown + "\" an Stelle " + std::to_string(index + 1) +
           " ist keine Hexadezimalziffer (0 … 9, A … F); nur LL und das Prüfsummenfeld CS "
           "dürfen anderes enthalten. Es wurde nichts gesendet.";
}

// Appends the checksum slot and the stop byte and fills in the checksum.
Telegram Finish(Telegram frame) {
    frame.push_back(0);
    frame.push_back(kStopByte);
    FillChecksum(frame);
    return frame;
}

Telegram ShortFrame(std::uint8_t c, std::uint8_t address) {
    return Finish({kShortFrameStart, c, address});
}

// Long frame 68 L L 68 C A CI data... CS 16 with L counting C, A, CI and the data.
Telegram LongFrame(std::uint8_t c, std::uint8_t address, std::uint8_t ci,
                   std::span<const std::uint8_t> data) {
    // L is a single byte, so data may hold at most 252 bytes. A selection with 8 data bytes gives
    // L = 11 and a frame of 17 bytes: four for the header, 11 counted by L, then checksum and stop
    // byte.
    const auto length = static_cast<std::uint8_t>(3 + data.size());
    Telegram frame{kLongFrameStart, length, length, kLongFrameStart, c, address, ci};
    frame.insert(frame.end(), data.begin(), data.end());
    return Finish(std::move(frame));
}

Telegram LongFrame(std::uint8_t c, std::uint8_t address, std::uint8_t ci,
                   std::initializer_list<std::uint8_t> data) {
    // The span only views the braced list, which lives until the caller's full expression ends;
    // the bytes are copied into the frame before that.
    return LongFrame(c, address, ci, std::span<const std::uint8_t>(data.begin(), data.size()));
}

// Lowest byte first: 0x12345678 with byteCount 4 appends 78 56 34 12. byteCount must not exceed 4,
// because shifting a 32-bit value by 32 is undefined; wider fields are filled by a second call.
void AppendLittleEndian(Telegram& frame, std::uint32_t value, int byteCount) {
    for (int i = 0; i < byteCount; ++i) {
        frame.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
    }
}

}  // namespace

std::uint8_t ChooseAddress(int addressMode, std::uint8_t primaryAddress) {
    // A meter in secondary mode answers at the shared address for selected devices, so a selection
    // telegram has to come first. Any other mode value uses the primary address.
    return addressMode == kAddressModeSecondary ? kAddressSelected : primaryAddress;
}

// Takes at most the first eight characters and pads shorter input with zeros on the left.
// "1234567" becomes "01234567" and yields 67 45 23 01; empty input yields four zero bytes.
// Hexadecimal digits pass too, so an F can serve as a wildcard digit in a selection.
std::array<std::uint8_t, 4> IdentificationBytes(std::string_view identification) {
    constexpr std::size_t kDigits = 8;
    std::string digits(identification.substr(0, kDigits));
    digits.insert(0, kDigits - digits.size(), '0');
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Least significant byte first: byte 0 comes from digits 7-8.
        const std::size_t group = kDigits - 2 * (i + 1);
        bytes[i] = HexGroupValue(digits[group], digits[group + 1]);
    }
    return bytes;
}

Telegram BuildSndNke(std::uint8_t address) {
    return ShortFrame(kCSndNke, address);
}

Telegram BuildSndNkeToAll() {
    return ShortFrame(kCSndNke, kAddressBroadcast);
}

Telegram BuildReqUd1(std::uint8_t address) {
    return ShortFrame(kCReqUd1, address);
}

Telegram BuildReqUd2(std::uint8_t address) {
    return ShortFrame(kCReqUd2, address);
}

Telegram BuildApplicationReset(std::uint8_t address) {
    return BuildControlCi(address, kCiApplicationReset);
}

std::optional<std::uint8_t> BaudRateCi(int baudIndex) {
    if (baudIndex < 0 || baudIndex >= kBaudRateCount) {
        return std::nullopt;
    }
    // Relies on the CI codes rising by one in the order of kBaudRates: 2400 is row 3 and gives
    // kCiBaudRate300 + 3. Reordering that table would ask meters for the wrong rate.
    return static_cast<std::uint8_t>(kCiBaudRate300 + baudIndex);
}

std::optional<Telegram> BuildBaudRateChange(std::uint8_t address, int baudIndex) {
    const auto ci = BaudRateCi(baudIndex);
    if (!ci) {
        return std::nullopt;
    }
    return BuildControlCi(address, *ci);
}

Telegram BuildControlCi(std::uint8_t address, std::uint8_t ci) {
    // The CI field is the whole message here: without data L is 3 and the frame has 9 bytes.
    return LongFrame(kCSndUd, address, ci, {});
}

Telegram BuildWritePrimaryAddress(std::uint8_t address, std::uint8_t newAddress) {
    constexpr std::uint8_t kVifBusAddress = 0x7A;
    // The telegram still goes to the address the meter has now; the new one travels as the
    // record's single data byte.
    return LongFrame(kCSndUd, address, kCiDataSend, {kDifInt8, kVifBusAddress, newAddress});
}

Telegram BuildWriteSecondaryAddress(std::uint8_t address, std::string_view identification) {
    constexpr std::uint8_t kDifBcd8 = 0x0C;
    constexpr std::uint8_t kVifIdentification = 0x79;
    const auto id = IdentificationBytes(identification);
    // Eight BCD digits fill exactly the four bytes that IdentificationBytes() returns, already in
    // sending order.
    return LongFrame(kCSndUd, address, kCiDataSend,
                     {kDifBcd8, kVifIdentification, id[0], id[1], id[2], id[3]});
}

Telegram BuildSelectSecondary(std::string_view identification) {
    const auto id = IdentificationBytes(identification);
    // The eight data bytes are identification (4), manufacturer (2), version and medium. 0xFF
    // matches any value, so this form selects by identification alone.
    return LongFrame(
        kCSndUd, kAddressSelected, kCiSelectSecondary,
        {id[0], id[1], id[2], id[3], kWildcardByte, kWildcardByte, kWildcardByte, kWildcardByte});
}

Telegram BuildSelectSecondary(std::string_view identification, std::uint8_t version,
                              std::uint8_t medium) {
    const auto id = IdentificationBytes(identification);
    // Only the manufacturer stays open here; version and medium must match, which separates meters
    // that share an identification.
    return LongFrame(kCSndUd, kAddressSelected, kCiSelectSecondary,
                     {id[0], id[1], id[2], id[3], kWildcardByte, kWildcardByte, version, medium});
}

// Packs three letters into five bits each, with A as 1 and Z as 26; lower case counts as upper
// case. "ABC" gives 1 * 1024 + 2 * 32 + 3 = 1091, or 0x0443. The largest result, for "ZZZ", is
// 27482, so the cast loses nothing.
std::optional<std::uint16_t> ManufacturerCode(std::string_view letters) {
    if (letters.size() != 3) {
        return std::nullopt;
    }
    unsigned code = 0;
    for (const char letter : letters) {
        const char upper =
            (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter;
        if (upper < 'A' || upper > 'Z') {
            return std::nullopt;
        }
        code = (code << 5) | static_cast<unsigned>(upper - 'A' + 1);
    }
    return static_cast<std::uint16_t>(code);
}

std::optional<SecondaryAddress> ParseSecondaryAddress(std::string_view text) {
    const auto hexByte = [](std::string_view part) -> std::optional<std::uint8_t> {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value, 16);
        // Both characters must be used up: "7" and "7G" are refused, "07" is accepted.
        if (part.size() != 2 || ec != std::errc{} || end != part.data() + part.size()) {
            return std::nullopt;
        }
        return static_cast<std::uint8_t>(value);
    };
    std::vector<std::string_view> parts;
    // Splits at each dot and keeps empty parts, so a doubled or trailing dot raises the count and
    // fails the check for four parts. The last part runs to the end of the text.
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    // The form is identification, manufacturer, version and medium: "12345678.ABC.01.07" gives
    // version 1 and medium 7. A short identification is accepted and gets its leading zeros later,
    // in IdentificationBytes().
    if (parts.size() != 4 || parts[0].empty() || parts[0].size() > kSecondaryAddressMaxChars ||
        !std::all_of(parts[0].begin(), parts[0].end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }) ||
        !ManufacturerCode(parts[1])) {
        return std::nullopt;
    }
    const auto version = hexByte(parts[2]);
    const auto medium = hexByte(parts[3]);
    if (!version || !medium) {
        return std::nullopt;
    }
    // The letters are stored as typed; BuildSelectSecondary() converts them to the code when the
    // telegram is built.
    return SecondaryAddress{std::string(parts[0]), std::string(parts[1]), *version, *medium};
}

Telegram BuildSelectSecondary(const SecondaryAddress& address) {
    const auto id = IdentificationBytes(address.identification);
    // Letters that give no code turn into 0xFFFF, which is two wildcard bytes, so the selection
    // then accepts any manufacturer. A valid code goes out low byte first: "ABC" as 43 04.
    const std::uint16_t code = ManufacturerCode(address.manufacturer).value_or(0xFFFF);
    return LongFrame(kCSndUd, kAddressSelected, kCiSelectSecondary,
                     {id[0], id[1], id[2], id[3], LowByte(code), HighByte(code), address.version,
                      address.medium});
}

Telegram BuildStorageInterval(std::uint8_t address, std::uint16_t seconds) {
    constexpr std::uint8_t kVifExtension = 0xFD;
    constexpr std::uint8_t kVifeStorageInterval = 0x24;
    return LongFrame(
        kCSndUd, address, kCiDataSend,
        {kDifInt24, kVifExtension, kVifeStorageInterval, LowByte(seconds), HighByte(seconds)});
}

Telegram BuildWriteProtect(std::uint8_t address) {
    constexpr std::uint8_t kWriteProtectCommand = 0x55;
    return LongFrame(kCSndUd, address, kCiDataSend, {kDifNoData, kWriteProtectCommand});
}

Telegram BuildNoxaCounterReset(std::uint8_t address) {
    constexpr std::uint8_t kDifCounterReset = 0x06;
    constexpr std::uint8_t kCounterResetCommand = 0x55;
    return LongFrame(kCSndUd, address, kCiDataSend, {kDifCounterReset, kCounterResetCommand});
}

// The NOXA commands are records of the maker's own layout; their bytes are fixed by the
// meter's firmware, not by EN 13757-3.
Telegram BuildNoxaRestart(std::uint8_t address) {
    return LongFrame(kCSndUd, address, kCiDataSend, {0x15, 0x7F, 0x0F, 0x00});
}

Telegram BuildNoxaTransformerRatio(std::uint8_t address, std::uint16_t ratio) {
    constexpr std::uint8_t kVifManufacturer = 0xFF;
    constexpr std::uint8_t kVifeTransformerRatio = 0x0A;
    // Unlike the other user-data telegrams here, this one uses the control field kCSndUdNoFcb. The
    // ratio goes low byte first: 300 is sent as 2C 01.
    return LongFrame(
        kCSndUdNoFcb, address, kCiDataSend,
        {kDifInt16, kVifManufacturer, kVifeTransformerRatio, LowByte(ratio), HighByte(ratio)});
}

Telegram BuildNoxaS0Config(std::uint8_t address, std::uint16_t config) {
    return LongFrame(kCSndUd, address, kCiDataSend,
                     {0x10, 0x7F, 0x0B, LowByte(config), HighByte(config)});
}

std::optional<Telegram> BuildCounterReadings(std::uint8_t address,
                                             std::span<const std::uint32_t> readings) {
    constexpr std::uint8_t kVifPreset = 0x7E;
    // The limit also bounds the data, since each reading adds 8 bytes while the length field has
    // only one. No readings at all still give a valid frame without records.
    if (readings.size() > kMaxPulseCounters) {
        return std::nullopt;
    }
    Telegram data;
    for (const std::uint32_t reading : readings) {
        data.push_back(kDifInt48);
        data.push_back(kVifPreset);
        // The record announces a six-byte integer, so the 32-bit reading is followed by two zero
        // bytes: 1000 gives 06 7E E8 03 00 00 00 00. No counter number is sent, so the order of
        // the readings is what tells the records apart.
        AppendLittleEndian(data, reading, 4);
        AppendLittleEndian(data, 0, 2);
    }
    return LongFrame(kCSndUd, address, kCiDataSend, data);
}

std::optional<Telegram> BuildPulseConstants(std::uint8_t address,
                                            std::span<const float> pulseConstants) {
    constexpr std::uint8_t kVifManufacturerExtension = 0xFE;
    constexpr std::uint8_t kVifePulseConstant = 0x28;
    if (pulseConstants.size() > kMaxPulseCounters) {
        return std::nullopt;
    }
    Telegram data;
    for (const float constant : pulseConstants) {
        data.push_back(kDifReal32);
        data.push_back(kVifManufacturerExtension);
        data.push_back(kVifePulseConstant);
        // The float's bit pattern is sent unchanged, lowest byte first: 1.0 is 0x3F800000 and goes
        // out as 00 00 80 3F. Each constant makes a record of 7 bytes.
        AppendLittleEndian(data, std::bit_cast<std::uint32_t>(constant), 4);
    }
    return LongFrame(kCSndUd, address, kCiDataSend, data);
}

TypedTelegram ParseTypedTelegram(std::string_view text) {
    // Two characters make one byte, with no separators allowed for; an odd last character is not
    // read. "1040FE3E16" gives 5 bytes.
    const std::size_t n = text.size() / 2;
    if (n < kMinTypedBytes) {
        return {std::nullopt, "Das Telegramm muss mindestens 3 Bytes (6 Zeichen) lang sein."};
    }
    if (n > kMaxTypedBytes) {
        return {std::nullopt, "Das Telegramm darf höchstens 255 Bytes (510 Zeichen) lang sein."};
    }
    Telegram frame(n, 0);
    // Derived from the size of the typed text, so the operator can write LL instead of counting
    // the bytes. It is used only where LL occurs.
    const auto lengthField = static_cast<std::uint8_t>(n - kLongFrameOverhead);
    std::size_t i = 0;
    while (i < n) {
        const char first = text[2 * i];
        const char second = text[2 * i + 1];
        if (first == 'L' && second == 'L') {
            // Both length bytes from one token; the second token of "LLLL" is passed over.
            frame[i] = lengthField;
            // An LL in the last place has no byte after it, and writing one would run past the
            // frame.
            if (i + 1 < n) {
                frame[i + 1] = lengthField;
            }
            i += 2;
        } else {
            // Only the checksum slot may hold any pair; elsewhere a character that is no
            // hexadecimal digit would send a byte the operator never typed.
            if (i != n - 2) {
                for (const std::size_t at : {2 * i, 2 * i + 1}) {
                    if (HexDigitValue(text[at]) < 0) {
                        return {std::nullopt, NotHexadecimalMessage(text[at], at)};
                    }
                }
            }
            // A placeholder such as "CS" in the checksum slot passes through here as well and
            // gives 0x0C, because S is no digit; the value lasts only until the checksum is filled
            // in.
            frame[i] = HexGroupValue(first, second);
            i += 1;
        }
    }
    // Done for each accepted text, so a checksum typed by hand is replaced by the computed one. It
    // has to follow the loop, when the length bytes and all others are in place.
    FillChecksum(frame);
    return {std::move(frame), {}};
}

}  // namespace qexconf
