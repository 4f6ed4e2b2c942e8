/*
 * Steps through the selections that tell meters with one shared number apart, without sending
 * anything itself. After Begin the caller loops while Active: it sends what Current returns and
 * reports the outcome to Next, which files the result and moves on. What is filed steers the later
 * stages: listed meters decide which versions and manufacturers are skipped, and collisions become
 * patterns that the last stage combines with the known manufacturers. StillCollidingText reads the
 * same patterns, so its answer is final only once the search is off.
 */
#include "network/twin_separation.h"

#include <algorithm>
#include <cstdio>

namespace qexconf {

namespace {

std::string Hex2(int value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : separator) + part;
    }
    return text;
}

}  // namespace

// The list is taken by value, so resetting the whole object cannot empty it, even if it was copied
// from this one. The reset also puts the medium back to 00, where the search starts.
void TwinSeparation::Begin(std::vector<std::string> manufacturers) {
    *this = TwinSeparation{};
    for (const std::string& manufacturer : manufacturers) {
        AddManufacturer(manufacturer);
    }
    m_Stage = Stage::Medium;
}

void TwinSeparation::AddManufacturer(const std::string& manufacturer) {
    // Empty names and duplicates are dropped, since each entry costs one selection per pattern in
    // the last stage.
    if (!manufacturer.empty() && std::find(m_Manufacturers.begin(), m_Manufacturers.end(),
                                           manufacturer) == m_Manufacturers.end()) {
        m_Manufacturers.push_back(manufacturer);
    }
}

TwinSeparation::Selection TwinSeparation::Current() const {
    const auto byte = [](int value) { return static_cast<std::uint8_t>(value); };
    switch (m_Stage) {
        case Stage::Medium:
            return {std::nullopt, kWildcard, byte(m_nMedium)};
        case Stage::Version:
            return {std::nullopt, byte(m_nVersion), byte(m_nMedium)};
        case Stage::VersionAnyMedium:
            return {std::nullopt, byte(m_nVersion), kWildcard};
        case Stage::Manufacturer:
            return {CurrentManufacturer(), byte(CurrentPattern().version),
                    byte(CurrentPattern().medium)};
        case Stage::Off:
            break;
    }
    return {};
}

// At medium 00 this gives 254 further media plus 255 versions, 509. In the last stage, 2 patterns
// and 3 manufacturers at combination 1 leave 6 - 1 - 1 = 4.
int TwinSeparation::ProbesLeft() const {
    const int anyMedium = kLastValue + 1;
    switch (m_Stage) {
        case Stage::Medium:
            return kLastValue - m_nMedium + anyMedium;
        case Stage::Version:
            return (kLastValue - m_nMedium) + (kLastValue - m_nVersion) + anyMedium;
        case Stage::VersionAnyMedium:
            return kLastValue - m_nVersion;
        case Stage::Manufacturer:
            return static_cast<int>(m_Patterns.size() * m_Manufacturers.size()) - m_nCombination -
                   1;
        case Stage::Off:
            break;
    }
    return 0;
}

std::string TwinSeparation::StepText(const std::string& mask) const {
    std::string text = "Maske " + mask;
    if (!Active()) {
        return text;
    }
    const Selection selection = Current();
    if (selection.manufacturer) {
        text += " Hersteller " + *selection.manufacturer;
    }
    if (selection.medium != kWildcard) {
        text += " Medium " + Hex2(selection.medium);
    }
    if (selection.version != kWildcard) {
        text += " Version " + Hex2(selection.version);
    }
    return text;
}

void TwinSeparation::Next(bool reacted, bool collided, const std::optional<Meter>& listed) {
    // A meter counts as listed only if it answered alone; whatever came with a collision is
    // dropped.
    const std::optional<Meter> alone = reacted && !collided ? listed : std::nullopt;
    // Must run before the stage moves on: the steps below read m_Listed and m_nStageListed to
    // choose the next selection.
    Take(alone);
    switch (m_Stage) {
        case Stage::Medium:
            if (collided) {
                // m_nMedium stays as it is, so the versions are tried within the medium that
                // collided. The two stage values start afresh because EndVersionsOfMedium judges
                // this medium alone.
                m_Stage = Stage::Version;
                m_nVersion = 0;
                m_nStageListed = 0;
                m_bStageCollided = false;
                return;
            }
            NextMedium();
            return;
        case Stage::Version:
            if (collided) {
                // A collision means at least two meters, hence 2 expected. The last stage tries
                // this pair again with each manufacturer.
                m_Patterns.push_back({m_nMedium, m_nVersion, 2});
                m_CollidedVersions.push_back(m_nVersion);
                m_bStageCollided = true;
            }
            if (++m_nVersion > kLastValue) {
                EndVersionsOfMedium();
            }
            return;
        case Stage::VersionAnyMedium:
            if (collided) {
                m_Patterns.push_back({kWildcard, m_nVersion, 2});
                m_CollidedVersions.push_back(m_nVersion);
            }
            NextVersionAnyMedium();
            return;
        case Stage::Manufacturer:
            // Both results belong to the current combination, so they are stored before
            // NextManufacturer moves the index.
            CurrentPattern().found += alone ? 1 : 0;
            CurrentPattern().collided = CurrentPattern().collided || collided;
            NextManufacturer();
            return;
        case Stage::Off:
            return;
    }
}

void TwinSeparation::Take(const std::optional<Meter>& listed) {
    if (!listed) {
        return;
    }
    m_Listed.push_back(*listed);
    ++m_nStageListed;
    AddManufacturer(listed->manufacturer);
}

void TwinSeparation::NextMedium() {
    if (++m_nMedium <= kLastValue) {
        return;
    }
    BeginVersionAnyMedium();
}

void TwinSeparation::EndVersionsOfMedium() {
    // The medium collided, yet its versions listed fewer than two: the others answer only
    // to the wildcard version.
    if (m_nStageListed < 2 && !m_bStageCollided) {
        m_Patterns.push_back({m_nMedium, kWildcard, 2 - m_nStageListed});
    }
    // Set before NextMedium, which moves on to the open medium after FE; set afterwards, it would
    // undo that.
    m_Stage = Stage::Medium;
    NextMedium();
}

void TwinSeparation::BeginVersionAnyMedium() {
    m_Stage = Stage::VersionAnyMedium;
    // One before the first version, because NextVersionAnyMedium counts up first. Version 00 thus
    // passes the skip test too.
    m_nVersion = -1;
    NextVersionAnyMedium();
}

bool TwinSeparation::VersionSkipped(int version) const {
    return std::any_of(m_Listed.begin(), m_Listed.end(),
                       [version](const Meter& meter) { return meter.version == version; }) ||
           std::find(m_CollidedVersions.begin(), m_CollidedVersions.end(), version) !=
               m_CollidedVersions.end();
}

void TwinSeparation::NextVersionAnyMedium() {
    // With versions 00 and 01 already listed, the first selection is version 02. If every
    // remaining version is skipped, the manufacturers follow at once.
    do {
        ++m_nVersion;
    } while (m_nVersion <= kLastValue && VersionSkipped(m_nVersion));
    if (m_nVersion > kLastValue) {
        BeginManufacturers();
    }
}

void TwinSeparation::BeginManufacturers() {
    // Taken before the loop adds its exploratory patterns, which say nothing about meters known to
    // be left behind.
    const bool recorded = !m_Patterns.empty();
    // A meter of medium FF with the version of a listed one answers only beside it, unless
    // its manufacturer differs.
    std::vector<int> versions;
    for (const Meter& meter : m_Listed) {
        if (std::find(versions.begin(), versions.end(), meter.version) == versions.end()) {
            versions.push_back(meter.version);
            // Expects 0 meters, so only a collision can leave this pattern unresolved. Meters
            // sharing a version share one pattern.
            m_Patterns.push_back({kWildcard, meter.version, 0, 0, false, true});
        }
    }
    // The number collided, so at least two meters share it.
    if (!recorded && m_Listed.size() < 2) {
        // No stage recorded a collision to follow up, so medium and version both stay open: one
        // listed meter leaves 1 expected, none leaves 2.
        m_Patterns.push_back({kWildcard, kWildcard, 2 - static_cast<int>(m_Listed.size())});
    }
    m_Stage = Stage::Manufacturer;
    m_nCombination = -1;
    NextManufacturer();
}

void TwinSeparation::NextManufacturer() {
    // Without manufacturers the product is 0 and the search ends here, so CurrentPattern and
    // CurrentManufacturer never divide by zero.
    const int combinations = static_cast<int>(m_Patterns.size() * m_Manufacturers.size());
    while (++m_nCombination < combinations) {
        const std::string& manufacturer = CurrentManufacturer();
        // Such a selection would reach a listed meter again, so the combination is passed over and
        // its manufacturer is not noted as tried.
        if (!SelectsListed(CurrentPattern(), manufacturer)) {
            if (std::find(m_Tried.begin(), m_Tried.end(), manufacturer) == m_Tried.end()) {
                m_Tried.push_back(manufacturer);
            }
            return;
        }
    }
    m_Stage = Stage::Off;
}

TwinSeparation::Pattern& TwinSeparation::CurrentPattern() {
    // Combinations run through all manufacturers of one pattern before the next: with 3
    // manufacturers, combination 4 is pattern 1 (4 / 3) with manufacturer 1 (4 % 3). The index
    // must not be -1 here.
    return m_Patterns[static_cast<std::size_t>(m_nCombination) / m_Manufacturers.size()];
}

const TwinSeparation::Pattern& TwinSeparation::CurrentPattern() const {
    return m_Patterns[static_cast<std::size_t>(m_nCombination) / m_Manufacturers.size()];
}

const std::string& TwinSeparation::CurrentManufacturer() const {
    return m_Manufacturers[static_cast<std::size_t>(m_nCombination) % m_Manufacturers.size()];
}

bool TwinSeparation::SelectsListed(const Pattern& pattern, const std::string& manufacturer) const {
    return std::any_of(m_Listed.begin(), m_Listed.end(), [&](const Meter& meter) {
        return meter.manufacturer == manufacturer &&
               (pattern.medium == kWildcard || meter.medium == pattern.medium) &&
               (pattern.version == kWildcard || meter.version == pattern.version);
    });
}

std::string TwinSeparation::PatternText(int medium, int version) {
    std::vector<std::string> fields;
    if (medium != kWildcard) {
        fields.push_back("Medium " + Hex2(medium));
    }
    if (version != kWildcard) {
        fields.push_back("Version " + Hex2(version));
    }
    return fields.empty() ? "Medium und Version offen" : Joined(fields, " ");
}

std::string TwinSeparation::StillCollidingText(const std::string& identification) const {
    // A pattern is open while a manufacturer still collided on it or fewer meters were found than
    // expected, such as 1 of 2.
    const auto unresolved = [](const Pattern& pattern) {
        return pattern.collided || pattern.found < pattern.expected;
    };
    const bool recordedUnresolved = std::any_of(
        m_Patterns.begin(), m_Patterns.end(),
        [&](const Pattern& pattern) { return !pattern.exploratory && unresolved(pattern); });
    std::vector<std::string> steps;
    for (const Pattern& pattern : m_Patterns) {
        // Exploratory patterns are named only when no recorded one is open; otherwise the recorded
        // ones already explain the collision.
        if (unresolved(pattern) && (!pattern.exploratory || !recordedUnresolved)) {
            steps.push_back(PatternText(pattern.medium, pattern.version));
        }
    }
    if (steps.empty()) {
        return {};
    }
    return "Kollision: " + identification +
           " nicht einzeln auswählbar (versucht: " + Joined(steps, ", ") +
           "; Hersteller: " + (m_Tried.empty() ? "keine" : Joined(m_Tried, ", ")) + ")";
}

}  // namespace qexconf
