#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "network/meter_grid.h"
#include "operator/prompts.h"

namespace qexconf {

// A device entry: the first 255 bytes of a meter's last long frame from its start byte
// 0x68 on, or 255 zero bytes for a meter added by hand or loaded from a list file.
inline constexpr std::size_t kDeviceEntrySize = 255;
using DeviceEntry = std::array<std::uint8_t, kDeviceEntrySize>;

// The list file's file dialog: proposed name and filter ("description|pattern||").
inline constexpr const char* kListFileFilter = "CSV-Dateien (*.csv)|*.csv||";
// zliste.csv in the user's home folder (the working folder when there is none).
std::string ProposedListFileName();

// The meter the generic device page shows: its m_nPrimaryAddress and m_strSecondaryAddress.
struct ShownMeter {
    int primaryAddress = 0;
    std::string secondaryAddress;
};

// What the list commands need of the window around them.
class IDeviceListHost {
public:
    virtual ~IDeviceListHost() = default;
    virtual void CloseDeviceTabs() {}
    virtual void StopPolling() {}
    // nullopt while no device page shows a meter.
    virtual std::optional<ShownMeter> MeterOnGenericPage() { return std::nullopt; }
};

enum class DeleteOutcome { NoRow, Declined, Deleted };
// Cancelled: the file dialog was cancelled. NotOpened: the file could not be created or
// opened (nothing shown, nothing changed on disk). FileError: "CFileException" was shown.
enum class ListFileOutcome { Cancelled, NotOpened, Done, FileError };

// The device list m_DeviceList and the meter grid that shows it: list index i is grid row
// i + 1. Keeps m_nActiveRow naming the same meter while rows come and go.
class CDeviceList {
public:
    CDeviceList(IMeterGrid& grid, IPrompts& prompts, IDeviceListHost& host);

    int Count() const { return static_cast<int>(m_DeviceList.size()); }
    // nullptr for an index beyond the list.
    const DeviceEntry* Entry(int index) const;
    IMeterGrid& Grid() { return m_Grid; }
    const IMeterGrid& Grid() const { return m_Grid; }

    // A valid long frame at the start of rx (a search's answer, as the bus hands it on in a
    // receive buffer of its own) becomes a new entry and a new grid row.
    void AddFoundDevice(std::span<const std::uint8_t> rx);
    void ClearDeviceList();
    // "Hinzufügen": an empty entry whose row asks for the identification number.
    void AddRow();
    // "Löschen" of grid row `row` (the grid's current row), after "Achtung! Sind Sie sicher?".
    DeleteOutcome DeleteRow(int row);

    // "Speichern" and "Laden" with their file dialogs.
    ListFileOutcome Save();
    ListFileOutcome Load();
    // The same without the dialog, path taken as it is.
    ListFileOutcome SaveToFile(const std::string& path);
    ListFileOutcome LoadFromFile(const std::string& path);

    // A frame the active meter just sent (decoded answer): columns 1 ... 5 of its row from
    // the frame, columns 1 ... 6 in the default colour, the entry holds the frame. False
    // when no row is active.
    bool RefreshActiveRow(std::span<const std::uint8_t> rx);
    // Acknowledged address writes: the entry's byte 5, or bytes 7 ... 10 from the eight
    // hexadecimal characters, and the cell. False when no row is active.
    bool SetActivePrimaryAddress(std::uint8_t address);
    bool SetActiveSecondaryAddress(const std::string& identification);

    // Changes since the list was last saved, loaded or emptied: found meters, "Hinzufügen",
    // "Löschen", an edited cell, an acknowledged address. What a slip would lose.
    bool HasUnsavedChanges() const { return m_bUnsavedChanges; }
    // The operator edited a cell of grid row `row` in place.
    void CellEdited(int row);
    // Asked before the list is emptied or the program ends: true when nothing unsaved
    // would be lost, else the operator's answer to "Achtung! Sind Sie sicher?".
    bool MayDiscardChanges();

    std::vector<DeviceEntry> m_DeviceList;
    // Grid row of the activated meter, 0 for none.
    int m_nActiveRow = 0;

private:
    // The header line and a line for each meter, as the grid shows them, in ISO 8859-1.
    std::string ListFileText() const;
    // Writes a temporary file beside the target and renames it over the target.
    ListFileOutcome ReplaceListFile(const std::filesystem::path& target, const std::string& bytes);
    // Creates or empties the file and writes the bytes.
    ListFileOutcome WriteListFile(const std::filesystem::path& path, const std::string& bytes);
    // A line of a list file after the header: an entry of zero bytes and a row in red.
    void AddListFileLine(std::string_view line);
    void GrowGrid(int entries);
    void WriteIdentification(int row, const DeviceEntry& entry);
    bool ActiveEntryValid() const;

    IMeterGrid& m_Grid;
    IPrompts& m_Prompts;
    IDeviceListHost& m_Host;
    bool m_bUnsavedChanges = false;
};

}  // namespace qexconf
