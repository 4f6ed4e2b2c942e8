/*
 * Loads and saves meter lists as real files and checks them in the grid of the main window, so the
 * list, the grid and the file format are tested together. The fixture supplies a folder for the
 * files, and ListFile builds their expected bytes. Files are handled in binary because the
 * comparison is byte for byte, including Latin-1 umlauts and CR LF.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QColor>

#include "app_fixture.h"
#include "controls/edit_grid.h"
#include "network/meter_grid.h"

namespace qexconf::app_testing {
namespace {

namespace fs = std::filesystem;

// The process id in the folder name keeps test processes running at the same time apart. The
// folder exists from construction to destruction of each test.
class MeterGridViewTest : public AppTest {
protected:
    MeterGridViewTest()
        : folder(fs::temp_directory_path() / ("qexconf_grid_view_" + std::to_string(::getpid()))) {
        fs::create_directories(folder);
    }
    ~MeterGridViewTest() override { fs::remove_all(folder); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = (folder / name).string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path folder;
};

std::string ListFile(int meters) {
    std::string bytes = "Prim\xE4r,Sekund\xE4r,Hersteller,Version,Medium,Info\r\n";
    for (int i = 1; i <= meters; ++i) {
        // For i = 1 the line reads 1,"40000001","ABC",1,7,"Küche 1". The literal is split after
        // \xFC because a hex escape takes in all following hex digits, and the c of "che" is one.
        bytes += std::to_string(i) + ",\"" + std::to_string(40000000 + i) +
                 "\",\"ABC\",1,7,\"K\xFC"
                 "che " +
                 std::to_string(i) + "\"\r\n";
    }
    return bytes;
}

// The list writes the window's grid and reads it back for saving: a list longer than the
// grid's ten rows comes back byte for byte, and a shorter one after it leaves no row or
// colour of the long one behind.
TEST_F(MeterGridViewTest, ListThroughTheWindowsGridSavesAsLoadedAndAShorterOneReplacesItWhole) {
    const std::string longList = ListFile(14);
    ASSERT_EQ(dlg.m_DeviceList.LoadFromFile(Write("lang.csv", longList)), ListFileOutcome::Done);
    CEditGrid& grid = *dlg.m_pPageDevice->MeterGrid();
    // The header plus 14 meters.
    EXPECT_EQ(grid.Rows(), 15);
    EXPECT_EQ(grid.TextMatrix(14, kMeterColNumber), "14");
    EXPECT_EQ(grid.TextMatrix(14, kMeterColInfo), QString::fromUtf8("Küche 14"));
    // Red marks data loaded from a file; the row number column stays black.
    EXPECT_EQ(grid.CellForeColorAt(14, kMeterColInfo), QColor(255, 0, 0));
    EXPECT_EQ(grid.CellForeColorAt(14, kMeterColNumber), QColor(0, 0, 0));
    const std::string saved = (folder / "gespeichert.csv").string();
    ASSERT_EQ(dlg.m_DeviceList.SaveToFile(saved), ListFileOutcome::Done);
    EXPECT_EQ(Read(saved), longList);

    ASSERT_EQ(dlg.m_DeviceList.LoadFromFile(Write("kurz.csv", ListFile(2))), ListFileOutcome::Done);
    // The grid shrinks to its minimum and not to the three rows that two meters need.
    EXPECT_EQ(grid.Rows(), kMeterGridMinRows);
    // Rows 1 and 2 hold the new meters. From row 3 on even column 0 has to be empty, since a
    // leftover row number would suggest a meter.
    for (int row = 3; row < kMeterGridMinRows; ++row) {
        for (int col = 0; col < kMeterGridColumns; ++col) {
            EXPECT_EQ(grid.TextMatrix(row, col), "") << row << "," << col;
            EXPECT_EQ(grid.CellForeColorAt(row, col), QColor(0, 0, 0)) << row << "," << col;
        }
    }
    EXPECT_EQ(grid.TextMatrix(2, kMeterColSecondary), "40000002");
}

}  // namespace
}  // namespace qexconf::app_testing
