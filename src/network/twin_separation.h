#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qexconf {

// Meters that share all eight digits of their number are told apart by the rest of the
// secondary address the selection carries: medium, version and manufacturer. A selection
// matches a meter when each of its fields is the meter's or the wildcard (FF, FF FF for the
// manufacturer), so a meter whose medium or version is FF itself is reached only with that
// field left open. The order, one selection at a time:
//   1. each medium 00 … FE; where one collides, each version 00 … FE within it;
//   2. each version with the medium left open, for meters of medium FF; versions of meters
//      already listed (or colliding) are skipped, as they would select those again;
//   3. the manufacturers known to the search, for every selection that left meters behind
//      (a collision, or fewer meters listed than a collision showed) and for the listed
//      versions with the medium open; a manufacturer that would select a listed meter again
//      is skipped.
// Manufacturers cannot be counted through (there are 32 768 codes): the candidates are the
// makers of the meters in the list before the search and of those it has listed since.
// What still collides after that is named, one line for the number.
class TwinSeparation {
public:
    static constexpr int kLastValue = 0xFE;
    static constexpr std::uint8_t kWildcard = 0xFF;

    // The fields of one selection; no manufacturer is the wildcard FF FF.
    struct Selection {
        std::optional<std::string> manufacturer;
        std::uint8_t version = kWildcard;
        std::uint8_t medium = kWildcard;
    };
    // A meter a selection listed.
    struct Meter {
        std::string manufacturer;
        int version = 0;
        int medium = 0;
    };

    // Starts the separation of one number, with the manufacturers known so far.
    void Begin(std::vector<std::string> manufacturers);
    bool Active() const { return m_Stage != Stage::Off; }
    Selection Current() const;
    // Selections still to come after the current one, at most.
    int ProbesLeft() const;
    // "Maske 00000033 Medium 04 Version 01", for the progress.
    std::string StepText(const std::string& mask) const;
    // After the current selection: whether anyone reacted, whether the answers collided,
    // and the meter listed when one answered alone.
    void Next(bool reacted, bool collided, const std::optional<Meter>& listed);
    // Once the separation has ended: "Kollision: 00000033 nicht einzeln auswählbar
    // (versucht: Medium 04 Version 01; Hersteller: ABC)" when meters of the number could
    // not be selected one by one, else empty.
    std::string StillCollidingText(const std::string& identification) const;
    // A manufacturer the search learned of.
    void AddManufacturer(const std::string& manufacturer);

private:
    enum class Stage { Off, Medium, Version, VersionAnyMedium, Manufacturer };
    // A selection that left meters behind, or a place where hidden ones may answer.
    struct Pattern {
        int medium = kWildcard;
        int version = kWildcard;
        int expected = 0;  // meters it is known to hide
        int found = 0;
        bool collided = false;
        bool exploratory = false;
    };

    void Take(const std::optional<Meter>& listed);
    void NextMedium();
    void EndVersionsOfMedium();
    void BeginVersionAnyMedium();
    bool VersionSkipped(int version) const;
    void NextVersionAnyMedium();
    void BeginManufacturers();
    void NextManufacturer();
    Pattern& CurrentPattern();
    const Pattern& CurrentPattern() const;
    const std::string& CurrentManufacturer() const;
    bool SelectsListed(const Pattern& pattern, const std::string& manufacturer) const;
    static std::string PatternText(int medium, int version);

    Stage m_Stage = Stage::Off;
    int m_nMedium = 0;
    int m_nVersion = 0;
    int m_nStageListed = 0;
    bool m_bStageCollided = false;
    std::vector<std::string> m_Manufacturers;
    std::vector<Meter> m_Listed;
    std::vector<Pattern> m_Patterns;
    std::vector<int> m_CollidedVersions;
    int m_nCombination = -1;  // pattern × manufacturer, in the stage of the manufacturers
    std::vector<std::string> m_Tried;
};

}  // namespace qexconf
