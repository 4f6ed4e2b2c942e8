#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qexconf {

// A telegram as it goes on the line: checksum filled in, stop byte 16 at the end.
using Telegram = std::vector<std::uint8_t>;

// Address byte of a device-page telegram: 253 in secondary addressing mode (the meter
// picked by the last select answers), else the page's primary address.
inline constexpr int kAddressModePrimary = 0;
inline constexpr int kAddressModeSecondary = 1;
std::uint8_t ChooseAddress(int addressMode, std::uint8_t primaryAddress);

// The four identification bytes, least significant first, of an identification text of up
// to 8 hexadecimal digits ("1234567" gives 67 45 23 01). The text is padded on the left
// with "0" to 8 characters; a longer text is read from its first 8 characters. Each group
// of two characters is read as strtoul reads "0x" followed by the group: the value of its
// leading hexadecimal digits, 0 when the first one is none ("1G" gives 01, "G1" gives 00).
// F digits stay F, so the wildcards of a search go out unchanged.
std::array<std::uint8_t, 4> IdentificationBytes(std::string_view identification);
// The longest identification text the fields take: the telegrams have room for 8 digits.
inline constexpr int kSecondaryAddressMaxChars = 8;

// Link telegrams. Each builder takes the address byte as it goes on the line; the caller
// applies the addressing rule (ChooseAddress) where the telegram follows it.
Telegram BuildSndNke(std::uint8_t address);
Telegram BuildSndNkeToAll();
Telegram BuildReqUd1(std::uint8_t address);
Telegram BuildReqUd2(std::uint8_t address);
Telegram BuildApplicationReset(std::uint8_t address);

// CI of the baud-rate switch for an index of kBaudRates (0 = 300 ... 7 = 38400), nullopt
// for any other index (no entry selected).
std::optional<std::uint8_t> BaudRateCi(int baudIndex);
std::optional<Telegram> BuildBaudRateChange(std::uint8_t address, int baudIndex);
// Control frame 68 03 03 68 73 A CI CS 16 for any CI.
Telegram BuildControlCi(std::uint8_t address, std::uint8_t ci);

// A is the address the meter has now, newAddress the one it is to take.
Telegram BuildWritePrimaryAddress(std::uint8_t address, std::uint8_t newAddress);
Telegram BuildWriteSecondaryAddress(std::uint8_t address, std::string_view identification);
// Always to 253; manufacturer, version and medium are wildcards.
Telegram BuildSelectSecondary(std::string_view identification);
// The same with version and medium given (FF stays a wildcard), the manufacturer a wildcard.
Telegram BuildSelectSecondary(std::string_view identification, std::uint8_t version,
                              std::uint8_t medium);

// A meter's whole secondary address: identification number (8 BCD digits as text), the
// manufacturer's three letters, version and medium. Twins that share the number are told
// apart by the rest.
struct SecondaryAddress {
    std::string identification;
    std::string manufacturer;  // "ABC"
    std::uint8_t version = 0xFF;
    std::uint8_t medium = 0xFF;
};
// "77777777.ABC.01.07" (version and medium in hexadecimal), or nullopt when the text is not
// one; the identification as for the selection (up to 8 hexadecimal digits).
std::optional<SecondaryAddress> ParseSecondaryAddress(std::string_view text);
// The two bytes of the manufacturer's letters (EN 13757-3), or nullopt for a text that is
// not three letters A ... Z.
std::optional<std::uint16_t> ManufacturerCode(std::string_view letters);
// The selection of exactly that meter.
Telegram BuildSelectSecondary(const SecondaryAddress& address);

// The record announces 24 bits (DIF 03) but carries two value bytes, as the pulse counters
// expect it; L stays 08.
Telegram BuildStorageInterval(std::uint8_t address, std::uint16_t seconds);
// Goes to 254 in primary mode, so every meter answering 254 takes it.
Telegram BuildWriteProtect(std::uint8_t address);

// NOXA commands: the address is always the NOXA page's primary address, never 253.
Telegram BuildNoxaCounterReset(std::uint8_t address);
Telegram BuildNoxaRestart(std::uint8_t address);
// The only telegram with the frame count bit clear (C = 53).
Telegram BuildNoxaTransformerRatio(std::uint8_t address, std::uint16_t ratio);
Telegram BuildNoxaS0Config(std::uint8_t address, std::uint16_t config);

// Pulse-counter bulk writes: one record per counter, counter 1 first. The pulse counters
// have 10 or 3 inputs; more than kMaxPulseCounters values give nullopt.
inline constexpr std::size_t kMaxPulseCounters = 10;
// Record 06 7E and the reading as 6 bytes, least significant first (the top two are 00).
std::optional<Telegram> BuildCounterReadings(std::uint8_t address,
                                             std::span<const std::uint32_t> readings);
// Record 05 FE 28 and the constant as IEEE 754 single precision, least significant first.
std::optional<Telegram> BuildPulseConstants(std::uint8_t address,
                                            std::span<const float> pulseConstants);

// A telegram typed as hexadecimal text on the generic page, or why it is refused.
struct TypedTelegram {
    std::optional<Telegram> telegram;
    std::string error;  // German, for the operator; empty when telegram holds a value
};

// The text is read as adjacent two-character tokens; a last odd character is dropped.
// "LL" puts n - 6 (n = bytes of the telegram) into this and the next byte and skips the
// next token, so "68LLLL68" becomes 68 L L 68. Any other token must be two hexadecimal
// digits, except in the checksum slot. The byte before the last is overwritten with the checksum,
// so "CS" or any other pair holds its place. Refused: fewer than 3 bytes (SendFrame sends no
// shorter frame) and more than 255 (the transmit buffer).
TypedTelegram ParseTypedTelegram(std::string_view text);

}  // namespace qexconf
