// The program's folders are layers: a folder includes only folders of a lower floor, and no file
// includes itself back through others. Read from the sources' own include lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The floor of each folder of src/: a folder may include the folders of lower floors only.
const std::map<std::string, int> kFloors = {
    {"core", 0},      {"resources", 1}, {"services", 1}, {"metadata", 1}, {"export", 1}, {"playback", 1},
    {"dialogs", 2},   {"catalogue", 2}, {"preview", 3},  {"mainwindow", 3}, {"map", 4}, {"app", 5},
};

// A unit is a source with its header: "catalogue/Catalogue" for Catalogue.h and Catalogue.cpp.
using Includes = std::map<std::string, std::set<std::string>>;

Includes ReadIncludes()
{
    static const std::regex include(R"(^\s*#\s*include\s+"([^"]+)\.h")");
    const fs::path src = fs::path(ORVEK_SOURCE_DIR) / "src";
    Includes units;
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(src)) {
        const std::string extension = file.path().extension().string();
        if (extension != ".h" && extension != ".cpp")
            continue;
        std::string unit = fs::relative(file.path(), src).replace_extension().generic_string();
        std::set<std::string>& to = units[unit];
        std::ifstream in(file.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            if (std::regex_search(line, match, include) && match[1] != unit && match[1].str().find('/') != std::string::npos)
                to.insert(match[1]);
        }
    }
    return units;
}

std::string FolderOf(const std::string& unit)
{
    return unit.substr(0, unit.find('/'));
}

// A loop of includes through unit, as "a -> b -> a", or empty.
std::string LoopThrough(const Includes& units, const std::string& start)
{
    std::vector<std::string> path{start};
    std::set<std::string> done;
    std::function<bool(const std::string&)> walk = [&](const std::string& unit) {
        const auto found = units.find(unit);
        if (found == units.end())
            return false;
        for (const std::string& next : found->second) {
            if (next == start) {
                path.push_back(next);
                return true;
            }
            if (done.count(next) || std::find(path.begin(), path.end(), next) != path.end())
                continue;
            path.push_back(next);
            if (walk(next))
                return true;
            path.pop_back();
            done.insert(next);
        }
        return false;
    };
    if (!walk(start))
        return {};
    std::string text;
    for (const std::string& unit : path)
        text += (text.empty() ? "" : " -> ") + unit;
    return text;
}

TEST(Layers, EveryFolderIncludesOnlyTheFloorsBelowIt)
{
    const Includes units = ReadIncludes();
    ASSERT_GT(units.size(), 100u) << "the sources were found at " << ORVEK_SOURCE_DIR;
    for (const auto& [unit, includes] : units) {
        const auto from = kFloors.find(FolderOf(unit));
        ASSERT_NE(from, kFloors.end()) << unit << ": a folder without a floor; give it one above";
        for (const std::string& included : includes) {
            const std::string folder = FolderOf(included);
            if (folder == from->first)
                continue;
            const auto to = kFloors.find(folder);
            ASSERT_NE(to, kFloors.end()) << unit << " includes " << included;
            EXPECT_LT(to->second, from->second) << unit << " includes " << included << ", which is not below it";
        }
    }
}

TEST(Layers, NoFileIncludesItselfBackThroughOthers)
{
    const Includes units = ReadIncludes();
    for (const auto& [unit, includes] : units)
        EXPECT_EQ(LoopThrough(units, unit), "") << "a loop of includes";
}

} // namespace
