/*
 * Runs the scan command with --save on a simulated bus and checks the file it leaves behind. The
 * saved list is loaded into CDeviceList and saved again from there, and both files must agree byte
 * for byte; RunList then has to print the saved file exactly as the scan printed its grid. A
 * second test points the save at a directory that does not exist and expects exit code 1.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "commands.h"
#include "network/meter_list.h"
#include "scan_view.h"
#include "session.h"
#include "sim/bus_file.h"

namespace qexconf::cli {
namespace {

// Binary mode keeps line ends as they are on disk, so a difference in them shows. A file that
// cannot be opened yields an empty string, and two missing files would compare equal; the test
// therefore makes sure of both saves first.
std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The window's "Speichern": the file dialog answers with the path given.
class SavePrompts final : public IPrompts {
public:
    explicit SavePrompts(std::string path) : m_Path(std::move(path)) {}
    void Message(const std::string&, MessageIcon) override {}
    bool AskYesNo(const std::string&) override { return false; }
    std::optional<std::string> OpenFileName(const std::string&, const std::string&) override {
        return m_Path;
    }
    std::optional<std::string> SaveFileName(const std::string&, const std::string&) override {
        return m_Path;
    }

private:
    std::string m_Path;
};

// qexconf-cli scan on the simulated default bus and virtual time: COM1 at 2400 baud.
class CliScanSave : public ::testing::Test {
protected:
    // The process id in the name keeps test processes running side by side out of each other's
    // directory.
    void SetUp() override {
        m_Dir = std::filesystem::temp_directory_path() /
                ("qexconf_cli_scan_save_" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(m_Dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_Dir); }

    int Scan(std::vector<std::string> args) {
        std::vector<std::string> words = {"--port", "COM1", "--baud", "2400"};
        words.insert(words.end(), args.begin(), args.end());
        return RunScan(words, out, err, [this](const LineChoice& line, std::ostream& error) {
            return std::make_unique<CliSession>(line, clock, *bus, error);
        });
    }

    std::filesystem::path m_Dir;
    VirtualClock clock;
    // Built from clock, which must therefore remain declared above it.
    std::unique_ptr<sim::SimBus> bus = sim::MakeDefaultBus(clock);
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(CliScanSave, SavedListIsWhatTheWindowSavesAndListShowReadsItBack) {
    ASSERT_EQ(Scan({"--from", "1", "--to", "14", "--save", (m_Dir / "fleet").string()}), 0)
        << err.str();
    const std::filesystem::path saved = m_Dir / "fleet.csv";
    ASSERT_TRUE(std::filesystem::exists(saved)) << "a name without extension gets .csv";

    // The same list in the window: loaded with "Laden", written with "Speichern".
    CPlainMeterGrid grid;
    // This path has no extension either, so the device list has to add .csv just as the scan did.
    SavePrompts prompts((m_Dir / "window").string());
    IDeviceListHost host;
    CDeviceList list(grid, prompts, host);
    ASSERT_EQ(list.LoadFromFile(saved.string()), ListFileOutcome::Done);
    EXPECT_GE(list.Count(), 5) << "the meters of the default bus were found";
    ASSERT_EQ(list.Save(), ListFileOutcome::Done);
    EXPECT_EQ(FileBytes(saved), FileBytes(m_Dir / "window.csv"));

    std::ostringstream shown;
    std::ostringstream shownErr;
    ASSERT_EQ(RunList({"show", saved.string()}, shown, shownErr), 0) << shownErr.str();
    EXPECT_EQ(shown.str(), out.str()) << "list show prints the grid the scan printed";
}

TEST_F(CliScanSave, ListThatCannotBeWrittenEndsWithExitCode1) {
    // The directory "missing" is never created, so the file cannot be opened for writing. The
    // message must repeat the path as given.
    const std::string path = (m_Dir / "missing" / "fleet.csv").string();
    EXPECT_EQ(Scan({"--from", "1", "--to", "2", "--save", path}), 1);
    EXPECT_NE(err.str().find("cannot write the meter list " + path), std::string::npos)
        << err.str();
}

}  // namespace
}  // namespace qexconf::cli
