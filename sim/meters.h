#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "meter.h"

namespace qexconf::sim {

using RecordBytes = std::vector<std::uint8_t>;

// Any EN 13757-3 meter: its data records are given as raw bytes, one entry per record,
// and answered as they are.
class GenericMeter final : public SimMeter {
public:
    GenericMeter(std::string model, const MeterIdentity& identity,
                 std::vector<RecordBytes> records);

    std::string Model() const override { return m_strModel; }
    const std::vector<RecordBytes>& Records() const { return m_Records; }

protected:
    std::vector<std::uint8_t> DataRecords(std::uint8_t answerAddress, std::int64_t nowMs) override;

private:
    std::string m_strModel;
    std::vector<RecordBytes> m_Records;
};

// Records of a heat meter: energy, volume, power, flow, flow and return temperature, a
// date-time (type F), a date (type G) and the fabrication number.
std::vector<RecordBytes> DefaultHeatRecords();
// Records of a water meter: the volume in BCD, with the fabrication number.
std::vector<RecordBytes> DefaultWaterRecords();

// The maker's pulse counters: PX-40A (versions 113 ... 130, ten S0 inputs) and PX-7T
// (versions 200 ... 209, three). Each counter reads the preset plus the pulses counted
// since, at its own pulse rate; status bits 6 and 7 are the write protection.
class PulseCounterMeter final : public SimMeter {
public:
    struct Counter {
        std::uint64_t preset = 0;  // reading at presetMs
        std::int64_t presetMs = 0;
        std::uint32_t pulsesPerHour = 0;  // also the momentary value
        float pulseConstant = 1.0f;
    };
    static constexpr int kMaxCounters = 10;
    static constexpr std::uint8_t kWriteProtectBits = 0xC0;

    // nullopt-free: the number of counters follows the version byte (10 for 113 ... 130,
    // 3 for 200 ... 209, otherwise 10).
    explicit PulseCounterMeter(const MeterIdentity& identity);

    static int CounterCountOfVersion(std::uint8_t version);
    static bool IsPulseCounterVersion(std::uint8_t version);

    std::string Model() const override { return m_nCounters == 3 ? "px7t" : "px40a"; }
    int CounterCount() const { return m_nCounters; }
    Counter& CounterAt(int index) { return m_Counters.at(static_cast<std::size_t>(index)); }
    std::uint64_t ReadingAt(int index, std::int64_t nowMs) const;
    std::uint32_t StorageInterval() const { return m_nStorageInterval; }
    void SetStorageInterval(std::uint32_t seconds) { m_nStorageInterval = seconds; }
    bool IsWriteProtected() const { return (Identity().status & kWriteProtectBits) != 0; }

protected:
    std::vector<std::uint8_t> DataRecords(std::uint8_t answerAddress, std::int64_t nowMs) override;
    void ApplyData(std::uint8_t address, std::uint8_t c, std::span<const std::uint8_t> data,
                   std::int64_t nowMs) override;
    bool AcceptsIdentificationWrite() const override { return !IsWriteProtected(); }

private:
    void WriteReadings(std::span<const std::uint8_t> data, std::int64_t nowMs);
    void WritePulseConstants(std::span<const std::uint8_t> data);

    int m_nCounters;
    std::array<Counter, kMaxCounters> m_Counters{};
    std::uint32_t m_nStorageInterval = 900;
};

// The maker's three-phase transformer meter NOXA (versions 67 and 100 ... 112). One meter
// answers at four primary addresses from its base (1, 5, 9, ...): all four give the phase
// values and the manufacturer data; the base adds the S0 configuration and the bus
// parameters and takes the bus-parameter writes, base + 3 adds and takes the transformer
// ratio. Status bit 7 is the write protection.
class NoxaMeter final : public SimMeter {
public:
    struct Phase {
        std::int64_t energyWh = 0;  // at energyMs
        std::int64_t energyMs = 0;
        std::uint16_t voltageCentivolts = 23000;
        float secondaryCurrentA = 1.0f;  // current on the 5 A side of the transformer
        std::int16_t angleDegrees = 0;
    };
    static constexpr std::uint8_t kWriteProtectBit = 0x80;
    static constexpr std::int64_t kRestartMs = 3000;

    explicit NoxaMeter(const MeterIdentity& identity);

    static bool IsNoxaVersion(std::uint8_t version);

    std::string Model() const override { return "noxa"; }
    bool OwnsAddress(std::uint8_t address) const override;
    std::uint8_t BaseAddress() const { return Identity().primaryAddress; }
    Phase& PhaseAt(int index) { return m_Phases.at(static_cast<std::size_t>(index)); }
    const Phase& PhaseAt(int index) const { return m_Phases.at(static_cast<std::size_t>(index)); }
    std::int32_t EnergyWh(int phase, std::int64_t nowMs) const;
    float CurrentA(int phase) const;
    float ActivePowerW(int phase) const;
    float ReactivePowerVar(int phase) const;
    std::int16_t TransformerRatio() const { return m_nTransformerRatio; }
    void SetTransformerRatio(std::int16_t ratio) { m_nTransformerRatio = ratio; }
    std::uint16_t S0Config() const { return m_nS0Config; }
    void SetS0Config(std::uint16_t config) { m_nS0Config = config; }
    bool IsWriteProtected() const { return (Identity().status & kWriteProtectBit) != 0; }
    // Texts of the manufacturer data: the frame gives them fixed lengths (2, 9 and 8
    // characters); shorter texts are padded with blanks, longer ones cut.
    void SetTexts(const std::string& costCentre, const std::string& software,
                  const std::string& bootloader);
    void SetHardwareVersion(std::int8_t version) { m_nHardwareVersion = version; }
    void SetTemperature(std::int8_t celsius) { m_nTemperature = celsius; }

protected:
    std::vector<std::uint8_t> DataRecords(std::uint8_t answerAddress, std::int64_t nowMs) override;
    void ApplyData(std::uint8_t address, std::uint8_t c, std::span<const std::uint8_t> data,
                   std::int64_t nowMs) override;
    bool TakesBusParametersAt(std::uint8_t address) const override;
    bool IsListening(std::int64_t nowMs) const override { return nowMs >= m_nListeningFromMs; }
    std::uint8_t HomeAddress() const override { return BaseAddress(); }

private:
    void AppendPhase(std::vector<std::uint8_t>& out, int phase, std::int64_t nowMs) const;
    void AppendManufacturerData(std::vector<std::uint8_t>& out) const;
    void ResetCounters(std::int64_t nowMs);

    std::array<Phase, 3> m_Phases{};
    std::int16_t m_nTransformerRatio = 100;
    std::uint16_t m_nS0Config = 0;
    std::string m_strCostCentre = "12";
    std::string m_strSoftware = "NX-02.103";
    std::string m_strBootloader = "BL-01.02";
    std::int8_t m_nHardwareVersion = 5;
    std::int8_t m_nTemperature = 24;
    std::int64_t m_nListeningFromMs = 0;
};

}  // namespace qexconf::sim
