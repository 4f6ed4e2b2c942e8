#include "meter_list.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <system_error>
#include <utility>

#include "decode/decoder.h"
#include "decode/latin1.h"
#include "operator/operator_texts.h"

namespace qexconf {

namespace {

// Offsets in a stored long frame (68 L L 68 C A CI, then the fixed header of EN 13757-3).
constexpr std::size_t kOffsetAddress = 5;
constexpr std::size_t kOffsetIdentification = 7;
constexpr std::size_t kOffsetManufacturer = 11;
constexpr std::size_t kOffsetVersion = 13;
constexpr std::size_t kOffsetMedium = 14;

constexpr int kListFileFields = 6;
constexpr const char* kLineEnd = "\r\n";

// Which fields of a list-file line are written in double quotes, by grid column.
constexpr std::array<bool, kMeterGridColumns> kQuotedColumn = {false, false, true, true,
                                                               false, false, true};

// The identification pair "d0d1" of the text at position 2 * pair, read as hexadecimal;
// characters that are no hexadecimal digit end the number as strtoul ends it.
std::uint8_t IdentificationPair(const std::string& text, std::size_t pair) {
    std::uint8_t value = 0;
    for (std::size_t i = 2 * pair; i < 2 * pair + 2 && i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            break;
        }
        value = static_cast<std::uint8_t>(value * 16 + digit);
    }
    return value;
}

std::string_view StripQuotes(std::string_view field) {
    while (!field.empty() && field.back() == '"') {
        field.remove_suffix(1);
    }
    while (!field.empty() && field.front() == '"') {
        field.remove_prefix(1);
    }
    return field;
}

// The field of a line that starts at pos, the line split at every comma (quotes do not
// protect a comma); pos moves past its comma. Past the line's last field, an empty one.
std::string_view NextField(std::string_view line, std::size_t& pos) {
    if (pos > line.size()) {
        return {};
    }
    const std::size_t comma = line.find(',', pos);
    const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
    const std::string_view field = line.substr(pos, end - pos);
    pos = end + 1;
    return field;
}

bool HasExtension(const std::string& path) {
    return std::filesystem::path(path).has_extension();
}

std::filesystem::path WhereListLives(const std::string& path) {
    std::filesystem::path target(path);
    std::error_code ignored;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, ignored))) {
        // A list kept elsewhere and reached through a link is written where it lives; the
        // new list taking the link's place would leave the real file at its old content.
        std::error_code unresolved;
        std::filesystem::path resolved = std::filesystem::canonical(target, unresolved);
        if (!unresolved) {
            target = std::move(resolved);
        }
    }
    return target;
}

// The whole file, read in blocks: one string instead of one a line.
std::string ReadAll(std::istream& in) {
    std::string bytes;
    std::array<char, 1 << 16> block{};
    while (in.read(block.data(), block.size()) || in.gcount() > 0) {
        bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

// The lines after the header, without their CR, as views into the file's bytes: a line
// ends at LF, and the last one also where the file ends.
std::vector<std::string_view> MeterLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    bool header = true;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t lf = bytes.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
        std::string_view line = bytes.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (header) {
            header = false;
            continue;
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::string ProposedListFileName() {
    for (const char* variable : {"HOME", "USERPROFILE"}) {
        if (const char* home = std::getenv(variable); home != nullptr && *home != '\0') {
            return (std::filesystem::path(home) / "zliste.csv").string();
        }
    }
    return "zliste.csv";
}

CDeviceList::CDeviceList(IMeterGrid& grid, IPrompts& prompts, IDeviceListHost& host)
    : m_Grid(grid), m_Prompts(prompts), m_Host(host) {}

const DeviceEntry* CDeviceList::Entry(int index) const {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return &m_DeviceList[static_cast<std::size_t>(index)];
}

void CDeviceList::GrowGrid(int entries) {
    if (entries > m_Grid.Rows() - 1) {
        m_Grid.SetRows(entries + 1);
    }
}

void CDeviceList::WriteIdentification(int row, const DeviceEntry& entry) {
    const ByteView frame(entry);
    m_Grid.SetTextMatrix(row, kMeterColPrimary, std::to_string(entry[kOffsetAddress]));
    m_Grid.SetTextMatrix(row, kMeterColSecondary, IdentificationText(frame));
    m_Grid.SetTextMatrix(row, kMeterColManufacturer,
                         ManufacturerCodeToText(static_cast<std::uint16_t>(
                             frame.UnsignedLittleEndian(kOffsetManufacturer, 2))));
    m_Grid.SetTextMatrix(row, kMeterColVersion, std::to_string(entry[kOffsetVersion]));
    m_Grid.SetTextMatrix(row, kMeterColMedium, std::to_string(entry[kOffsetMedium]));
}

void CDeviceList::AddFoundDevice(std::span<const std::uint8_t> rx) {
    DeviceEntry entry{};
    // A frame longer than an entry is kept cut; its identification lies in the first bytes.
    std::copy_n(rx.begin(), std::min(rx.size(), entry.size()), entry.begin());
    m_DeviceList.push_back(entry);
    const int n = Count();
    GrowGrid(n);
    m_Grid.SetTextMatrix(n, kMeterColNumber, std::to_string(n));
    WriteIdentification(n, m_DeviceList.back());
    m_bUnsavedChanges = true;
}

void CDeviceList::ClearDeviceList() {
    m_DeviceList.clear();
    m_nActiveRow = 0;
    m_bUnsavedChanges = false;
    // The rows below the minimum go first: emptying them one cell at a time only to drop
    // them made a list of 100 000 meters stall the window.
    m_Grid.SetRows(kMeterGridMinRows);
    for (int row = 1; row < m_Grid.Rows(); ++row) {
        for (int col = 0; col < m_Grid.Cols(); ++col) {
            m_Grid.SetCellForeColor(row, col, kCellColorDefault);
            m_Grid.SetTextMatrix(row, col, "");
        }
    }
}

void CDeviceList::AddRow() {
    m_DeviceList.push_back(DeviceEntry{});
    const int n = Count();
    GrowGrid(n);
    m_Grid.SetTextMatrix(n, kMeterColNumber, std::to_string(n));
    m_Grid.SetCellForeColor(n, kMeterColPrimary, kCellColorRed);
    m_Grid.SetTextMatrix(n, kMeterColPrimary, "0");
    m_Grid.SetCellForeColor(n, kMeterColSecondary, kCellColorRed);
    m_Grid.SetTextMatrix(n, kMeterColSecondary, "00000000");
    m_bUnsavedChanges = true;
}

DeleteOutcome CDeviceList::DeleteRow(int row) {
    const int n = Count();
    if (row <= 0 || row > n) {
        return DeleteOutcome::NoRow;
    }
    if (!m_Prompts.AskYesNo(text::kSureQuestion)) {
        return DeleteOutcome::Declined;
    }
    if (const auto shown = m_Host.MeterOnGenericPage();
        shown &&
        m_Grid.TextMatrix(row, kMeterColPrimary) == std::to_string(shown->primaryAddress) &&
        m_Grid.TextMatrix(row, kMeterColSecondary) == shown->secondaryAddress) {
        m_Host.StopPolling();
        m_Host.CloseDeviceTabs();
    }
    const int lastRow = m_Grid.Rows() - 1;
    for (int k = row; k <= n; ++k) {
        for (int col = 1; col < m_Grid.Cols(); ++col) {
            if (k < lastRow) {
                m_Grid.SetCellForeColor(k, col, m_Grid.CellForeColor(k + 1, col));
                m_Grid.SetTextMatrix(k, col, m_Grid.TextMatrix(k + 1, col));
            } else {
                m_Grid.SetCellForeColor(k, col, kCellColorDefault);
                m_Grid.SetTextMatrix(k, col, "");
            }
        }
    }
    m_Grid.SetTextMatrix(n, kMeterColNumber, "");
    m_DeviceList.erase(m_DeviceList.begin() + (row - 1));
    if (Count() >= kMeterGridMinRows - 1) {
        m_Grid.SetRows(Count() + 1);
    }
    // The active row must keep naming the activated meter, or none once it is gone.
    if (m_nActiveRow == row) {
        m_nActiveRow = 0;
    } else if (m_nActiveRow > row) {
        --m_nActiveRow;
    }
    m_bUnsavedChanges = true;
    return DeleteOutcome::Deleted;
}

ListFileOutcome CDeviceList::Save() {
    const auto chosen = m_Prompts.SaveFileName(ProposedListFileName(), kListFileFilter);
    if (!chosen) {
        return ListFileOutcome::Cancelled;
    }
    std::string path = *chosen;
    if (!HasExtension(path)) {
        path += ".csv";
    }
    return SaveToFile(path);
}

std::string CDeviceList::ListFileText() const {
    std::string header;
    for (int col = 1; col < m_Grid.Cols(); ++col) {
        header += m_Grid.TextMatrix(0, col) + ",";
    }
    if (!header.empty()) {
        header.pop_back();
    }
    std::string text = Utf8ToLatin1(header) + kLineEnd;
    for (int row = 1; row <= Count(); ++row) {
        std::string line;
        for (int col = 1; col <= kListFileFields; ++col) {
            const std::string cell = m_Grid.TextMatrix(row, col);
            line += kQuotedColumn[static_cast<std::size_t>(col)] ? "\"" + cell + "\"" : cell;
            line += ",";
        }
        line.pop_back();
        text += Utf8ToLatin1(line) + kLineEnd;
    }
    return text;
}

ListFileOutcome CDeviceList::SaveToFile(const std::string& path) {
    const std::string text = ListFileText();
    const std::filesystem::path target = WhereListLives(path);
    std::error_code ignored;
    const std::filesystem::file_status status = std::filesystem::status(target, ignored);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_directory(status)) {
        // A device or a pipe is written to, never replaced by a file of the same name.
        return WriteListFile(target, text);
    }
    const ListFileOutcome replaced = ReplaceListFile(target, text);
    if (replaced == ListFileOutcome::Done) {
        m_bUnsavedChanges = false;
    }
    return replaced;
}

ListFileOutcome CDeviceList::ReplaceListFile(const std::filesystem::path& target,
                                             const std::string& bytes) {
    // The list on disk is only replaced by a complete new one: a failed write leaves the
    // earlier list as it was.
    std::filesystem::path temporary = target;
    temporary += ".tmp~";
    const ListFileOutcome written = WriteListFile(temporary, bytes);
    std::error_code ignored;
    if (written != ListFileOutcome::Done) {
        if (written == ListFileOutcome::FileError &&
            std::filesystem::is_regular_file(temporary, ignored)) {
            std::filesystem::remove(temporary, ignored);  // what a failed write left behind
        }
        return written;
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        m_Prompts.Message(text::kFileError, MessageIcon::None);
        return ListFileOutcome::FileError;
    }
    return ListFileOutcome::Done;
}

ListFileOutcome CDeviceList::WriteListFile(const std::filesystem::path& path,
                                           const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        // A folder that refuses the file is a failed save the operator has to hear of: the
        // list is not where it was to be. Other names that cannot be opened pass silently.
        if (errno == EACCES || errno == EPERM || errno == EROFS) {
            m_Prompts.Message(text::kFileError, MessageIcon::None);
            return ListFileOutcome::FileError;
        }
        return ListFileOutcome::NotOpened;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        m_Prompts.Message(text::kFileError, MessageIcon::None);
        return ListFileOutcome::FileError;
    }
    return ListFileOutcome::Done;
}

ListFileOutcome CDeviceList::Load() {
    const auto chosen = m_Prompts.OpenFileName(ProposedListFileName(), kListFileFilter);
    if (!chosen) {
        return ListFileOutcome::Cancelled;
    }
    return LoadFromFile(*chosen);
}

ListFileOutcome CDeviceList::LoadFromFile(const std::string& path) {
    // Polling would go on behind the closed tabs, with no "Stop" left to press.
    m_Host.StopPolling();
    m_Host.CloseDeviceTabs();
    std::error_code ignored;
    // A folder opens for reading on some systems but holds no lines: it is no list.
    if (std::filesystem::is_directory(path, ignored)) {
        return ListFileOutcome::NotOpened;
    }
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in.is_open()) {
        return ListFileOutcome::NotOpened;
    }
    ClearDeviceList();
    const std::string bytes = ReadAll(in);
    const std::vector<std::string_view> lines = MeterLines(bytes);
    m_DeviceList.reserve(lines.size());
    // The grid grows once for the whole list, not once a line.
    GrowGrid(static_cast<int>(lines.size()));
    for (const std::string_view line : lines) {
        AddListFileLine(line);
    }
    if (in.bad()) {
        m_Prompts.Message(text::kFileError, MessageIcon::None);
        return ListFileOutcome::FileError;
    }
    return ListFileOutcome::Done;
}

void CDeviceList::AddListFileLine(std::string_view line) {
    m_DeviceList.push_back(DeviceEntry{});
    const int k = Count();
    m_Grid.SetTextMatrix(k, kMeterColNumber, std::to_string(k));
    std::size_t pos = 0;
    for (int col = 1; col < m_Grid.Cols(); ++col) {
        const std::string text = Latin1ToUtf8(StripQuotes(NextField(line, pos)));
        m_Grid.SetCellForeColor(k, col, kCellColorRed);
        m_Grid.SetTextMatrix(k, col, text);
    }
}

bool CDeviceList::ActiveEntryValid() const {
    return m_nActiveRow >= 1 && m_nActiveRow <= Count();
}

bool CDeviceList::RefreshActiveRow(std::span<const std::uint8_t> rx) {
    if (!ActiveEntryValid()) {
        return false;
    }
    DeviceEntry& entry = m_DeviceList[static_cast<std::size_t>(m_nActiveRow - 1)];
    entry.fill(0);
    std::copy_n(rx.begin(), std::min(rx.size(), entry.size()), entry.begin());
    WriteIdentification(m_nActiveRow, entry);
    for (int col = 1; col <= kListFileFields; ++col) {
        m_Grid.SetCellForeColor(m_nActiveRow, col, kCellColorDefault);
    }
    return true;
}

bool CDeviceList::SetActivePrimaryAddress(std::uint8_t address) {
    if (!ActiveEntryValid()) {
        return false;
    }
    m_DeviceList[static_cast<std::size_t>(m_nActiveRow - 1)][kOffsetAddress] = address;
    m_Grid.SetTextMatrix(m_nActiveRow, kMeterColPrimary, std::to_string(address));
    m_bUnsavedChanges = true;
    return true;
}

bool CDeviceList::SetActiveSecondaryAddress(const std::string& identification) {
    if (!ActiveEntryValid()) {
        return false;
    }
    DeviceEntry& entry = m_DeviceList[static_cast<std::size_t>(m_nActiveRow - 1)];
    // Least significant pair first, so that the BCD digits go back unchanged.
    for (std::size_t pair = 0; pair < 4; ++pair) {
        entry[kOffsetIdentification + pair] = IdentificationPair(identification, 3 - pair);
    }
    m_Grid.SetTextMatrix(m_nActiveRow, kMeterColSecondary, identification);
    m_bUnsavedChanges = true;
    return true;
}

void CDeviceList::CellEdited(int row) {
    // Rows below the list are not saved: typing there loses nothing.
    if (row >= 1 && row <= Count()) {
        m_bUnsavedChanges = true;
    }
}

bool CDeviceList::MayDiscardChanges() {
    return !m_bUnsavedChanges || m_Prompts.AskYesNo(text::kSureQuestion);
}

}  // namespace qexconf
