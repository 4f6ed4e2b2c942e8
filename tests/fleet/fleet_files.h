#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace qexconf::testing {

// A folder of its own for a test's configuration and meter lists, gone afterwards.
class FleetFiles {
public:
    FleetFiles() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Dir = std::filesystem::temp_directory_path() /
                ("qexconf-fleet-" + std::string(info->test_suite_name()) + "-" +
                 std::string(info->name()));
        std::filesystem::remove_all(m_Dir);
        std::filesystem::create_directories(m_Dir);
    }
    ~FleetFiles() { std::filesystem::remove_all(m_Dir); }
    FleetFiles(const FleetFiles&) = delete;
    FleetFiles& operator=(const FleetFiles&) = delete;

    std::string Write(const std::string& name, const std::string& text) const {
        const auto path = m_Dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::string Path(const std::string& name) const { return (m_Dir / name).string(); }

    // A meter list as "Speichern" writes it: the header, then a line a meter.
    static std::string List(const std::string& rows) {
        return "Prim\xE4r,Sekund\xE4r,Hersteller,Version,Medium,Info\r\n" + rows;
    }

private:
    std::filesystem::path m_Dir;
};

}  // namespace qexconf::testing
