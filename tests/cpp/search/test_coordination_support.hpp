#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "search/StepLimitedSearch.hpp"
#include "search/TimeLimitedSearch.hpp"
#include "tests/cpp/search/MockModel.hpp"
#include "tests/cpp/support/TempPath.hpp"

namespace coordination_test {

namespace fs = std::filesystem;

// A scratch folder unique to the test and the process, removed with everything
// in it at the end of the test.
class TempRoot {
public:
    explicit TempRoot(const std::string& stem) : path_(flatName(uniqueTempPath(stem))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempRoot() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    const std::string& path() const { return path_; }

private:
    // Parameterised and typed tests have a '/' in their names; one folder per
    // test, not a tree, keeps the clean-up complete.
    static std::string flatName(std::string path) {
        const std::size_t prefix = ::testing::TempDir().size();
        for (std::size_t i = prefix; i < path.size(); ++i)
            if (path[i] == '/') path[i] = '_';
        return path;
    }

    std::string path_;
};

// Sets NevoraPath for one test and puts the previous value back.
class ScopedNevoraPath {
public:
    explicit ScopedNevoraPath(const std::string& value) {
        if (const char* old = std::getenv("NevoraPath")) previous_ = old;
        ::setenv("NevoraPath", value.c_str(), 1);
    }
    ~ScopedNevoraPath() {
        if (previous_)
            ::setenv("NevoraPath", previous_->c_str(), 1);
        else
            ::unsetenv("NevoraPath");
    }
    ScopedNevoraPath(const ScopedNevoraPath&) = delete;
    ScopedNevoraPath& operator=(const ScopedNevoraPath&) = delete;

private:
    std::optional<std::string> previous_;
};

// Captures what the code under test writes to std::cout.
class CoutCapture {
public:
    CoutCapture() : previous_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(previous_); }
    std::string text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

// The mock model with two hooks: evaluate can hold back until a file exists
// (so a test knows a child process got going before the search runs on), and
// the group check can refuse every solution.
class CoordinationModel : public MockModel {
public:
    std::string waitForFile;
    bool acceptGroups = true;

    double evaluate(const double* x, bool sampled, bool check, bool alsoMain) override {
        if (!waitForFile.empty()) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!fs::exists(waitForFile) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            waitForFile.clear();
        }
        return MockModel::evaluate(x, sampled, check, alsoMain);
    }
    bool checkGroups(const double*) override { return acceptGroups; }
};

// Three continuous variables in [-10, 10], an integer in [1, 100] and an
// enumerated one with the values 0, 5 and 10, all started away from the centre
// (1, 2, 3, 42, 5). No constraint binds unless a test lowers the limit.
inline std::unique_ptr<CoordinationModel> coordinationModel() {
    auto model = std::make_unique<CoordinationModel>();
    model->add(0, -10, 10, 9.0, 1.0);
    model->add(0, -10, 10, 9.0, 2.0);
    model->add(0, -10, 10, 9.0, 3.0);
    model->add(1, 1, 100, 1, 42);
    model->add(2, 0, 10, 0, 5);
    model->variables[4].availableValues = model->variables[4].allValues = {0, 5, 10};
    return model;
}

inline const std::vector<double> centre{1.0, 2.0, 3.0, 42.0, 5.0};

template <class Driver>
std::unique_ptr<Driver> coordinatedDriver(MockModel& model, Predictors& predictors, int processID, int runID,
                                          bool pruneSeeds = false) {
    auto variables = model.pointers();
    return std::make_unique<Driver>(static_cast<int>(variables.size()), variables.data(), &model, predictors.build(),
                                    1e9, 0.0, 5.0, std::vector<std::string>{}, 1, processID, runID, pruneSeeds);
}

// Runs the initialisation of a search and its finish, without moves: the best
// is the model's start and it has been exported once.
template <class Driver>
void prime(Driver& driver) {
    driver.run(0, 0, 1e30);
}

inline std::vector<double> record(double sequence, const std::vector<double>& solution, double infeasibility,
                                  double objective) {
    std::vector<double> r{sequence};
    r.insert(r.end(), solution.begin(), solution.end());
    r.push_back(infeasibility);
    r.push_back(objective);
    return r;
}

inline void writeRecords(const std::string& path, const std::vector<std::vector<double>>& records) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const auto& r : records)
        file.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size() * sizeof(double)));
}

inline std::vector<double> readDoubles(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<double> values(bytes.size() / sizeof(double));
    std::copy_n(bytes.data(), values.size() * sizeof(double), reinterpret_cast<char*>(values.data()));
    return values;
}

inline std::string readText(const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Writes an executable file (a script with its #! line).
inline void installProgram(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    {
        std::ofstream file(path, std::ios::trunc);
        file << text;
    }
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// A stand-in for an external program: runs the prelude (shell commands), writes
// its process id and then its arguments, one per line, to <its own path>.args
// (complete once it appears), then either stays alive as the same process or
// exits.
inline std::string recordingProgram(bool stayAlive, const std::string& prelude = "") {
    std::string text =
        "#!/bin/sh\n" + prelude +
        "{ echo $$; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$0.args.help\"\n"
        "mv \"$0.args.help\" \"$0.args\"\n";
    text += stayAlive ? "exec sleep 60\n" : "exit 0\n";
    return text;
}

struct RecordedCall {
    int pid = -1;
    std::vector<std::string> arguments;
};

inline RecordedCall readRecordedCall(const std::string& argsPath) {
    RecordedCall call;
    std::istringstream lines(readText(argsPath));
    std::string line;
    if (std::getline(lines, line)) call.pid = std::stoi(line);
    while (std::getline(lines, line)) call.arguments.push_back(line);
    return call;
}

inline bool waitForFile(const std::string& path, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// True when no process has the id any more: killed and reaped, not a zombie.
inline bool processGone(int pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// The repository, found from this file's place in it.
inline std::string repositoryPath() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path().string();
}

}  // namespace coordination_test
