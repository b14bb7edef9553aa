// The rooms of the source tree stand on each other in one direction: a file includes only headers of its
// own room and of rooms below it, and the term rooms, which stand side by side, do not include each other.
// These tests read every source file's `#include "room/..."` lines and name each one that points the
// wrong way; a fixture tree shows that a wrong-way include is caught.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/TempPath.hpp"

namespace {

namespace fs = std::filesystem;

// Bottom to top; rooms of one level stand side by side. Tests, benchmarks and examples are no rooms:
// they may include whatever they exercise.
const std::map<std::string, int>& roomLevels() {
    static const std::map<std::string, int> levels{
        {"core", 0},      {"terms", 1},    {"conditions", 1}, {"stochastic", 1}, {"submodels", 1},
        {"containers", 1}, {"builders", 2}, {"search", 3},     {"api", 4},        {"python", 5},
    };
    return levels;
}

std::optional<int> levelOf(const std::string& room) {
    auto found = roomLevels().find(room);
    if (found == roomLevels().end()) return std::nullopt;
    return found->second;
}

bool isSourceFile(const fs::path& path) {
    static const std::set<std::string> extensions{".cpp", ".hpp", ".h", ".cc", ".hh", ".inl", ".ipp"};
    return extensions.count(path.extension().string()) != 0;
}

// One message per include of `file` (in room `room`, named `shown` in messages) that points to a room
// above its own or to another room of its level; python/ registers the facade only and includes no room
// below api/.
void checkFile(const fs::path& file, const std::string& room, const std::string& shown,
               std::vector<std::string>& messages) {
    static const std::regex includeLine(R"re(^\s*#\s*include\s*"([A-Za-z_]+)/([^"]*)")re");
    const int ownLevel = *levelOf(room);
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::smatch match;
        if (!std::regex_search(line, match, includeLine)) continue;
        const std::string target = match[1].str();
        const std::optional<int> targetLevel = levelOf(target);
        if (!targetLevel || target == room) continue;
        std::ostringstream message;
        message << shown << ":" << number << ": includes \"" << target << "/" << match[2].str() << "\": ";
        if (*targetLevel > ownLevel)
            message << target << "/ stands above " << room << "/";
        else if (*targetLevel == ownLevel)
            message << target << "/ stands beside " << room << "/ (rooms of one level meet only through core/)";
        else if (room == "python" && target != "api")
            message << "python/ includes only the facade api/";
        else
            continue;
        messages.push_back(message.str());
    }
}

// Every wrong-way include under `root`, in file order.
std::vector<std::string> wrongWayIncludes(const fs::path& root) {
    std::vector<std::string> messages;
    for (const auto& [room, level] : roomLevels()) {
        (void)level;
        const fs::path folder = root / room;
        if (!fs::is_directory(folder)) continue;
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && isSourceFile(entry.path())) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files)
            checkFile(file, room, fs::relative(file, root).generic_string(), messages);
    }
    return messages;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(IncludeDirection, EverySourceFileIncludesOnlyRoomsBelowItsOwn) {
    const fs::path root = KALNEVORA_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(root / "core")) << root;
    const std::vector<std::string> wrong = wrongWayIncludes(root);
    EXPECT_TRUE(wrong.empty()) << "wrong-way includes:\n" << joined(wrong);
}

// A small tree written to a scratch folder: each case adds one file and names the messages it must give.
class IncludeDirectionFixture : public ::testing::Test {
protected:
    fs::path root = uniqueTempPath("include_rooms");

    void SetUp() override {
        fs::remove_all(root);
        write("core/Value.hpp", "#pragma once\n");
        write("terms/Sum.hpp", "#pragma once\n#include \"core/Value.hpp\"\n");
        write("api/Env.hpp", "#pragma once\n#include \"terms/Sum.hpp\"\n#include <vector>\n");
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const std::string& relative, const std::string& text) {
        const fs::path file = root / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
};

TEST_F(IncludeDirectionFixture, ADownwardTreeHasNoMessages) {
    EXPECT_EQ(joined(wrongWayIncludes(root)), "");
}

TEST_F(IncludeDirectionFixture, NamesFileAndLineOfEachWrongWayInclude) {
    struct Case {
        const char* file;
        const char* text;
        const char* message;
    };
    const std::vector<Case> cases{
        {"core/Env.cpp", "#include \"core/Value.hpp\"\n\n#include \"terms/Sum.hpp\"\n",
         "core/Env.cpp:3: includes \"terms/Sum.hpp\": terms/ stands above core/\n"},
        {"terms/deep/Prod.cpp", "  #  include \"api/Env.hpp\"  // reaching up\n",
         "terms/deep/Prod.cpp:1: includes \"api/Env.hpp\": api/ stands above terms/\n"},
        {"stochastic/Draw.hpp", "#include \"core/Value.hpp\"\n#include \"conditions/Seams.hpp\"\n",
         "stochastic/Draw.hpp:2: includes \"conditions/Seams.hpp\": conditions/ stands beside stochastic/ (rooms "
         "of one level meet only through core/)\n"},
        {"python/Bind.cpp", "#include \"api/Env.hpp\"\n#include \"python/Forms.hpp\"\n#include \"core/Value.hpp\"\n",
         "python/Bind.cpp:3: includes \"core/Value.hpp\": python/ includes only the facade api/\n"},
        {"search/Loop.cpp", "#include \"builders/Make.hpp\"\n#include \"python/Bind.hpp\"\n",
         "search/Loop.cpp:2: includes \"python/Bind.hpp\": python/ stands above search/\n"},
        // Two in one file, in line order.
        {"builders/Make.cpp", "#include \"search/Loop.hpp\"\n#include \"terms/Sum.hpp\"\n#include \"api/Env.hpp\"\n",
         "builders/Make.cpp:1: includes \"search/Loop.hpp\": search/ stands above builders/\n"
         "builders/Make.cpp:3: includes \"api/Env.hpp\": api/ stands above builders/\n"},
        // A folder that is no room, a system header and a commented-out line say nothing.
        {"core/Other.cpp", "#include \"Highs.h\"\n#include \"bench/Tool.hpp\"\n#include <terms/Sum.hpp>\n"
                           "// #include \"api/Env.hpp\"\n",
         ""},
        // Tests are no room either.
        {"tests/cpp/core/test_env.cpp", "#include \"python/Bind.hpp\"\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SetUp();
        write(c.file, c.text);
        EXPECT_EQ(joined(wrongWayIncludes(root)), c.message);
    }
}

}  // namespace
