/*
 * Answers as three kinds of simulated M-Bus meter and applies what a master writes to them.
 * DataRecords lays the state out as one flat byte string, and ApplyData recognises a write by its
 * leading bytes and changes that state. Nothing ticks in between: a counter is kept as a value
 * plus the moment it held, and the present reading is worked out from nowMs on request, so whoever
 * stores a new value must store its time too. Write protection is kept in the status byte of the
 * identity, where the IsWriteProtected methods look it up.
 */
#include "meters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "link/frame.h"
#include "link/serial_line.h"

namespace qexconf::sim {

namespace {

constexpr std::int64_t kMsPerHour = 3600000;
// A reading travels in six bytes, so it wraps to 0 after 2^48 - 1.
constexpr std::uint64_t kMask48 = (std::uint64_t{1} << 48) - 1;

// The size is compared first, so std::equal never runs past a short telegram. After a match the
// caller may also skip head.size() bytes without a further check.
bool StartsWith(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> head) {
    return data.size() >= head.size() && std::equal(head.begin(), head.end(), data.begin());
}

// The two ends of an EN 13757-3 text: it goes on the line last character first.
void AppendReversedText(std::vector<std::uint8_t>& out, const std::string& text) {
    // The length goes in one byte ahead of the characters: "12" becomes 02 32 31.
    out.push_back(static_cast<std::uint8_t>(text.size()));
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        out.push_back(static_cast<std::uint8_t>(*it));
    }
}

// Cuts or pads to exactly the given length: "7" with length 2 becomes "7" and one blank.
std::string FitText(const std::string& text, std::size_t length) {
    std::string fitted = text.substr(0, length);
    fitted.resize(length, ' ');
    return fitted;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Generic meter

GenericMeter::GenericMeter(std::string model, const MeterIdentity& identity,
                           std::vector<RecordBytes> records)
    : SimMeter(identity), m_strModel(std::move(model)), m_Records(std::move(records)) {}

// The answer depends on neither the address nor the time, so repeated requests get the same bytes.
std::vector<std::uint8_t> GenericMeter::DataRecords(std::uint8_t /*answerAddress*/,
                                                    std::int64_t /*nowMs*/) {
    std::vector<std::uint8_t> out;
    for (const auto& record : m_Records) {
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

// Each entry is a whole record: DIF, VIF, then the value with its lowest byte first, so 39 30 00
// 00 is 0x3039 = 12345. The DIF has to agree with the number of value bytes (04 four, 02 two, 0C
// eight BCD digits), or a reader loses its place in all the records behind it.
std::vector<RecordBytes> DefaultHeatRecords() {
    return {
        {0x04, 0x06, 0x39, 0x30, 0x00, 0x00},  // energy 12345 kWh
        {0x04, 0x13, 0xEA, 0x49, 0x08, 0x00},  // volume 543.210 m^3
        {0x02, 0x2B, 0xDC, 0x05},              // power 1500 W
        {0x02, 0x3B, 0x2C, 0x01},              // flow 0.300 m^3/h
        {0x02, 0x5A, 0xBC, 0x02},              // flow temperature 70.0 °C
        {0x02, 0x5E, 0xC2, 0x01},              // return temperature 45.0 °C
        {0x04, 0x6D, 0x00, 0x0A, 0x4F, 0x3C},  // 15.12.26 10:00 (type F)
        {0x42, 0x6C, 0x3F, 0x3C},              // due date 31.12.25 (type G, storage 1)
        {0x0C, 0x78, 0x21, 0x43, 0x65, 0x87},  // fabrication number 87654321
    };
}

// BCD puts two decimal digits in a byte, lowest pair first: 45 23 01 00 reads 00012345.
std::vector<RecordBytes> DefaultWaterRecords() {
    return {
        {0x0C, 0x13, 0x45, 0x23, 0x01, 0x00},  // volume 12.345 m^3 (BCD litres)
        {0x04, 0x6D, 0x00, 0x0A, 0x4F, 0x3C},  // 15.12.26 10:00 (type F)
        {0x0C, 0x78, 0x11, 0x22, 0x33, 0x44},  // fabrication number 44332211
    };
}

// ---------------------------------------------------------------------------------------
// Pulse counters

PulseCounterMeter::PulseCounterMeter(const MeterIdentity& identity)
    : SimMeter(identity), m_nCounters(CounterCountOfVersion(identity.version)) {
    static constexpr float kConstants[kMaxCounters] = {1.0f, 0.5f, 10.0f, 100.0f,  1.0f,
                                                       2.5f, 1.0f, 0.1f,  1000.0f, 1.0f};
    // All ten counters are filled even on a meter with three, so CounterAt works up to index 9.
    // Counter 2, for example, starts at 12000 + 2222 = 14222 with 1080 pulses an hour. presetMs
    // stays 0, so pulses count from the zero of the clock until a reading is written.
    for (int k = 0; k < kMaxCounters; ++k) {
        Counter& counter = m_Counters[static_cast<std::size_t>(k)];
        counter.preset = 12000 + 1111 * static_cast<std::uint64_t>(k);
        counter.pulsesPerHour = 360 * static_cast<std::uint32_t>(k + 1);
        counter.pulseConstant = kConstants[k];
    }
}

// Gives a number for unknown versions too; whether a version belongs to a pulse counter is for
// IsPulseCounterVersion to say.
int PulseCounterMeter::CounterCountOfVersion(std::uint8_t version) {
    return (version >= 200 && version <= 209) ? 3 : 10;
}

bool PulseCounterMeter::IsPulseCounterVersion(std::uint8_t version) {
    return (version >= 113 && version <= 130) || (version >= 200 && version <= 209);
}

std::uint64_t PulseCounterMeter::ReadingAt(int index, std::int64_t nowMs) const {
    const Counter& counter = m_Counters.at(static_cast<std::size_t>(index));
    // A time before the preset counts as no time at all; a negative difference would become a huge
    // number in the unsigned product below.
    const std::int64_t elapsed = std::max<std::int64_t>(0, nowMs - counter.presetMs);
    // Multiplying before dividing keeps the parts of an hour, and the division drops the
    // unfinished pulse: 25 s at 360 pulses an hour is 25000 * 360 / 3600000 = 2.5, counted as 2.
    const auto pulses = static_cast<std::uint64_t>(elapsed) * counter.pulsesPerHour / kMsPerHour;
    return (counter.preset + pulses) & kMask48;
}

std::vector<std::uint8_t> PulseCounterMeter::DataRecords(std::uint8_t /*answerAddress*/,
                                                         std::int64_t nowMs) {
    // 20 bytes a counter, then the storage interval: the page reads them at fixed places.
    std::vector<std::uint8_t> out;
    // Within a counter's block the reading takes 8 bytes with its header, the rate 5 and the
    // constant 7. The reading of counter k therefore begins at byte 20 * k + 2, and a changed
    // field width would move everything behind it.
    for (int k = 0; k < m_nCounters; ++k) {
        const Counter& counter = m_Counters[static_cast<std::size_t>(k)];
        out.insert(out.end(), {0x06, 0x6E});
        AppendLittleEndian(out, ReadingAt(k, nowMs), 6);
        out.insert(out.end(), {0x03, 0x6E});
        AppendLittleEndian(out, counter.pulsesPerHour, 3);
        out.insert(out.end(), {0x05, 0xFE, 0x28});
        AppendFloat(out, counter.pulseConstant);
    }
    out.insert(out.end(), {0x03, 0xFD, 0x24});
    AppendLittleEndian(out, m_nStorageInterval, 3);
    return out;
}

void PulseCounterMeter::ApplyData(std::uint8_t /*address*/, std::uint8_t /*c*/,
                                  std::span<const std::uint8_t> data, std::int64_t nowMs) {
    // Tested ahead of the protection check, so it may be repeated on a protected meter. The other
    // status bits are kept, and no write handled here clears the protection again.
    if (StartsWith(data, {0x0F, 0x55})) {
        SetStatus(Identity().status | kWriteProtectBits);
        return;
    }
    // A protected counter still acknowledges, so the operator only sees that nothing changed.
    if (IsWriteProtected()) {
        return;
    }
    // The match guarantees three bytes, so data.size() - 3 cannot wrap below zero. The value bytes
    // 84 03 give 0x0384 = 900.
    if (StartsWith(data, {0x03, 0xFD, 0x24})) {
        // The tool announces 24 bits but sends two bytes; take what is there.
        const auto value = data.subspan(3, std::min<std::size_t>(3, data.size() - 3));
        // A header without a value leaves the interval as it was.
        if (!value.empty()) {
            m_nStorageInterval = static_cast<std::uint32_t>(ReadLittleEndian(value));
        }
    } else if (StartsWith(data, {0x06, 0x7E})) {
        // Readings are written with 7E where the answer carries 6E, so an answer's records sent
        // back unchanged are not taken as a write.
        WriteReadings(data, nowMs);
    } else if (StartsWith(data, {0x05, 0xFE, 0x28})) {
        WritePulseConstants(data);
    }
}

// Records carry no counter number: the first goes to counter 0, the next to counter 1, and so on.
// The first foreign header or incomplete record ends the loop, while the counters before it keep
// their new values. With 20 bytes, two records of 8 are stored and the last 4 bytes are ignored.
void PulseCounterMeter::WriteReadings(std::span<const std::uint8_t> data, std::int64_t nowMs) {
    constexpr std::size_t kRecordSize = 8;
    std::size_t pos = 0;
    for (int k = 0; k < m_nCounters && pos + kRecordSize <= data.size(); ++k) {
        if (data[pos] != 0x06 || data[pos + 1] != 0x7E) {
            break;
        }
        Counter& counter = m_Counters[static_cast<std::size_t>(k)];
        // Preset and time change together; with the old time, the pulses counted before the write
        // would be added to the new reading.
        counter.preset = ReadLittleEndian(data.subspan(pos + 2, 6));
        counter.presetMs = nowMs;
        pos += kRecordSize;
    }
}

// Works through the data like WriteReadings, in steps of 7 bytes. No time is stored, because
// ReadingAt does not use the constant.
void PulseCounterMeter::WritePulseConstants(std::span<const std::uint8_t> data) {
    constexpr std::size_t kRecordSize = 7;
    std::size_t pos = 0;
    for (int k = 0; k < m_nCounters && pos + kRecordSize <= data.size(); ++k) {
        if (data[pos] != 0x05 || data[pos + 1] != 0xFE || data[pos + 2] != 0x28) {
            break;
        }
        m_Counters[static_cast<std::size_t>(k)].pulseConstant = ReadFloat(data.subspan(pos + 3, 4));
        pos += kRecordSize;
    }
}

// ---------------------------------------------------------------------------------------
// NOXA

NoxaMeter::NoxaMeter(const MeterIdentity& identity) : SimMeter(identity) {
    // Phase 0 has 230.50 V, 2.5 A on the secondary side and an angle of 15 degrees. The energies
    // hold at time 0 and grow from there.
    m_Phases[0] = {1234567, 0, 23050, 2.5f, 15};
    m_Phases[1] = {2345678, 0, 22980, 2.0f, 20};
    m_Phases[2] = {3456789, 0, 23120, 1.5f, -10};
}

bool NoxaMeter::IsNoxaVersion(std::uint8_t version) {
    return version == 67 || (version >= 100 && version <= 112);
}

bool NoxaMeter::OwnsAddress(std::uint8_t address) const {
    // The sum is an int and cannot wrap at 255. A base of 249 leaves the meter just 249 and 250.
    return address >= BaseAddress() && address <= BaseAddress() + 3 && address <= 250;
}

bool NoxaMeter::TakesBusParametersAt(std::uint8_t address) const {
    // Addresses from kAddressSelected up do not name one of the meter's four places, so they count
    // like the base; base + 1 to base + 3 are turned away.
    return address == BaseAddress() || address >= kAddressSelected;
}

void NoxaMeter::SetTexts(const std::string& costCentre, const std::string& software,
                         const std::string& bootloader) {
    m_strCostCentre = FitText(costCentre, 2);
    m_strSoftware = FitText(software, 9);
    m_strBootloader = FitText(bootloader, 8);
}

// With a ratio of 100, 2.5 A on the secondary side is 2.5 * 100 / 5 = 50 A.
float NoxaMeter::CurrentA(int phase) const {
    // The ratio names the primary current of an X/5 A transformer.
    return PhaseAt(phase).secondaryCurrentA * static_cast<float>(m_nTransformerRatio) / 5.0f;
}

// Phase 0 at its initial values gives 230.5 V * 50 A * cos 15° = about 11132 W. An angle beyond 90
// degrees makes the power negative, and EnergyWh then counts down.
float NoxaMeter::ActivePowerW(int phase) const {
    const Phase& p = PhaseAt(phase);
    const double radians = p.angleDegrees * std::numbers::pi / 180.0;
    return static_cast<float>(p.voltageCentivolts / 100.0 * CurrentA(phase) * std::cos(radians));
}

// The sign follows the angle: phase 2 starts at -10 degrees and gives about -1204 var.
float NoxaMeter::ReactivePowerVar(int phase) const {
    const Phase& p = PhaseAt(phase);
    const double radians = p.angleDegrees * std::numbers::pi / 180.0;
    return static_cast<float>(p.voltageCentivolts / 100.0 * CurrentA(phase) * std::sin(radians));
}

// Adds the present power times the hours since energyMs to the stored energy. Half an hour at
// 11132 W brings phase 0 from 1234567 to 1240133 Wh. The stored values stay untouched, so asking
// twice does not count twice.
std::int32_t NoxaMeter::EnergyWh(int phase, std::int64_t nowMs) const {
    const Phase& p = PhaseAt(phase);
    const double hours = static_cast<double>(std::max<std::int64_t>(0, nowMs - p.energyMs)) /
                         static_cast<double>(kMsPerHour);
    const auto energy = p.energyWh + static_cast<std::int64_t>(ActivePowerW(phase) * hours);
    // Keeps the low 32 bits, as the record has four bytes; larger energies wrap.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(energy));
}

void NoxaMeter::AppendPhase(std::vector<std::uint8_t>& out, int phase, std::int64_t nowMs) const {
    // Phase p carries p - 1 extra DIFE bytes: the subunit number tells the phases apart.
    auto dif = [&](std::uint8_t code) {
        // Bit 7 says that a DIFE follows, and 40 is the subunit bit of its DIFE. Code 04 goes out
        // as 04 for phase 0, 84 40 for phase 1 and 84 80 40 for phase 2, giving subunits 0, 1 and
        // 2.
        if (phase == 0) {
            out.push_back(code);
        } else if (phase == 1) {
            out.insert(out.end(), {static_cast<std::uint8_t>(code | 0x80), 0x40});
        } else {
            out.insert(out.end(), {static_cast<std::uint8_t>(code | 0x80), 0x80, 0x40});
        }
    };
    const Phase& p = PhaseAt(phase);
    dif(0x04);
    out.push_back(0x03);  // Wh
    AppendLittleEndian(out, static_cast<std::uint32_t>(EnergyWh(phase, nowMs)), 4);
    dif(0x05);
    out.push_back(0x2B);  // W
    AppendFloat(out, ActivePowerW(phase));
    dif(0x05);
    out.insert(out.end(), {0xFF, 0x01});  // reactive power has no EN code
    AppendFloat(out, ReactivePowerVar(phase));
    dif(0x02);
    out.insert(out.end(), {0xFD, 0x47});  // 10^-2 V
    AppendLittleEndian(out, p.voltageCentivolts, 2);
    dif(0x05);
    out.insert(out.end(), {0xFD, 0x59});  // 10^-3 A
    // The unit is a thousandth of an ampere, so 50 A goes out as 50000.
    AppendFloat(out, CurrentA(phase) * 1000.0f);
    dif(0x02);
    out.insert(out.end(), {0xFF, 0x02});  // phase angle in degrees
    // A negative angle goes out in two's complement: -10 is F6 FF.
    AppendLittleEndian(out, static_cast<std::uint16_t>(p.angleDegrees), 2);
}

// The texts have fixed lengths, so this block is 38 bytes long whatever they say, and the records
// DataRecords adds behind it keep their place.
void NoxaMeter::AppendManufacturerData(std::vector<std::uint8_t>& out) const {
    out.insert(out.end(), {0x0D, 0xFF, 0x03});
    AppendReversedText(out, m_strCostCentre);
    out.insert(out.end(), {0x0D, 0xFD, 0x0F});
    AppendReversedText(out, m_strSoftware);
    out.insert(out.end(), {0x0D, 0xFD, 0x0E});
    AppendReversedText(out, m_strBootloader);
    out.insert(out.end(), {0x01, 0xFD, 0x0D, static_cast<std::uint8_t>(m_nHardwareVersion)});
    out.insert(out.end(), {0x01, 0x67, static_cast<std::uint8_t>(m_nTemperature)});
}

std::vector<std::uint8_t> NoxaMeter::DataRecords(std::uint8_t answerAddress, std::int64_t nowMs) {
    std::vector<std::uint8_t> out;
    for (int phase = 0; phase < 3; ++phase) {
        AppendPhase(out, phase, nowMs);
    }
    AppendManufacturerData(out);
    // Computed as int, so an address below the base gives a negative offset and gets only the
    // common records.
    const int offset = answerAddress - BaseAddress();
    if (offset == 0) {
        out.insert(out.end(), {0x02, 0xFF, 0x0B});
        AppendLittleEndian(out, m_nS0Config, 2);
        out.insert(out.end(), {0x01, 0x7A, BaseAddress()});
        out.insert(out.end(), {0x03, 0xFD, 0x1C});
        AppendLittleEndian(out, static_cast<std::uint32_t>(Identity().baud), 3);
    } else if (offset == 3) {
        out.insert(out.end(), {0x02, 0xFF, 0x0A});
        AppendLittleEndian(out, static_cast<std::uint16_t>(m_nTransformerRatio), 2);
    }
    return out;
}

void NoxaMeter::ResetCounters(std::int64_t nowMs) {
    // Value and time are set together; if energyMs stayed, EnergyWh would add the energy since
    // then straight back.
    for (Phase& phase : m_Phases) {
        phase.energyWh = 0;
        phase.energyMs = nowMs;
    }
}

void NoxaMeter::ApplyData(std::uint8_t address, std::uint8_t /*c*/,
                          std::span<const std::uint8_t> data, std::int64_t nowMs) {
    // Taken at whichever address the data came in on, ahead of the address checks below.
    if (StartsWith(data, {0x0F, 0x55})) {
        SetStatus(Identity().status | kWriteProtectBit);
        return;
    }
    // Has to come before the check of TakesBusParametersAt, which turns base + 3 away. Five bytes
    // are the header and a two-byte ratio.
    if (address == BaseAddress() + 3 && StartsWith(data, {0x02, 0xFF, 0x0A}) && data.size() >= 5) {
        m_nTransformerRatio = static_cast<std::int16_t>(ReadLittleEndian(data.subspan(3, 2)));
        return;
    }
    if (!TakesBusParametersAt(address)) {
        return;
    }
    if (StartsWith(data, {0x06, 0x55})) {
        // On a protected meter the reset is dropped without a sign.
        if (!IsWriteProtected()) {
            ResetCounters(nowMs);
        }
    } else if (StartsWith(data, {0x15, 0x7F, 0x0F, 0x00})) {
        // The acknowledgement goes out before the meter restarts; then it is deaf a while.
        m_nListeningFromMs = nowMs + kRestartMs;
        // Energies, ratio and protection outlast the restart. IsListening holds again as soon as
        // nowMs reaches the stored time.
        MutableIdentity().accessNumber = 0;
    } else if (StartsWith(data, {0x10, 0x7F, 0x0B}) && data.size() >= 5) {
        const auto config = static_cast<std::uint16_t>(ReadLittleEndian(data.subspan(3, 2)));
        // Values 0 to 4 are taken; with 05 00 the old configuration stays.
        if (config <= 4) {
            m_nS0Config = config;
        }
    }
}

}  // namespace qexconf::sim
