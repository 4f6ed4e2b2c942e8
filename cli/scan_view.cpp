/*
 * Shows a scan on the console: progress as lines while it runs, and the meter grid as JSON or as
 * an aligned table. The table reads the grid twice, first to measure the columns and then to print
 * them.
 */
#include "scan_view.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "decode_format.h"

namespace qexconf::cli {

namespace {

// Characters, not bytes, so that "Primär" lines up with its column.
std::size_t Utf8Length(const std::string& text) {
    // Skips UTF-8 continuation bytes (binary 10xxxxxx): "Primär" has 7 bytes, of which the second
    // one of "ä", 0xA4, is not counted, which gives 6.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Indexed by grid column, so the order must follow the grid's columns.
constexpr const char* kJsonKeys[kMeterGridColumns] = {
    "row", "primary", "secondary", "manufacturer", "version", "medium", "info"};

}  // namespace

void CliScanView::RefreshRequest() {
    // A mask that was set shows up in SearchId() from here on, not before.
    m_strSearchId = m_strSearchMask;
}

void CliScanView::ShowProgress(const ScanProgress& progress) {
    if (!progress.step.empty()) {
        m_Progress << ScanProgressText(progress) << '\n' << std::flush;
    }
}

void PrintMeterGrid(std::ostream& out, const IMeterGrid& grid, int rows, bool json) {
    if (json) {
        out << '[';
        // Row 0 holds the headers and is left out; with rows 0 the output is "[]".
        for (int row = 1; row <= rows; ++row) {
            out << (row > 1 ? ",{" : "{");
            for (int col = 0; col < kMeterGridColumns; ++col) {
                out << (col > 0 ? "," : "") << JsonString(kJsonKeys[col]) << ':'
                    << JsonString(grid.TextMatrix(row, col));
            }
            out << '}';
        }
        out << "]\n";
        return;
    }
    std::vector<std::size_t> widths(kMeterGridColumns, 0);
    for (int row = 0; row <= rows; ++row) {
        for (int col = 0; col < kMeterGridColumns; ++col) {
            const std::string text = row == 0 && col == 0 ? "Nr" : grid.TextMatrix(row, col);
            widths[static_cast<std::size_t>(col)] =
                std::max(widths[static_cast<std::size_t>(col)], Utf8Length(text));
        }
    }
    for (int row = 0; row <= rows; ++row) {
        std::string line;
        for (int col = 0; col < kMeterGridColumns; ++col) {
            // Must be the same text as in the measuring pass: a longer one would make the unsigned
            // subtraction below wrap around. In a column 6 wide a text of 3 gets 6 - 3 + 2 = 5
            // blanks.
            const std::string text = row == 0 && col == 0 ? "Nr" : grid.TextMatrix(row, col);
            line += text;
            if (col + 1 < kMeterGridColumns) {
                line.append(widths[static_cast<std::size_t>(col)] - Utf8Length(text) + 2, ' ');
            }
        }
        // Empty cells at the end of a row would otherwise leave their padding behind.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        out << line << '\n';
    }
}

}  // namespace qexconf::cli
