#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Nevora_Impl {

// The external programs of a coordinated search (the aggregation program and
// the seed-pruning program under NevoraPath) run as child processes started
// from an executable path and an argument vector, never through a shell, so
// no path or number can change what is run.
//
// An ExternalProgram holds at most one child. Lifecycle: start, then either
// terminate or destruction; both kill a child that still runs (SIGKILL) and
// reap it, so a child never outlives its holder, whatever way the holder's
// scope ends. Start failures (a missing or non-executable program) raise the
// process library's error (a std::system_error), and only they do.
class ExternalProgram {
public:
    ExternalProgram();
    ~ExternalProgram();
    ExternalProgram(const ExternalProgram&) = delete;
    ExternalProgram& operator=(const ExternalProgram&) = delete;

    // Starts the program with argv = [executable, arguments...]. A child
    // still held from an earlier start is terminated first.
    void start(const std::string& executable, const std::vector<std::string>& arguments);

    // Kills and reaps the child; nothing when none is held.
    void terminate() noexcept;

    // Process id of the held child, or -1.
    int pid() const;

    // Starts the program and waits until it has exited. An interrupted wait is
    // retried; any other failure of the wait raises a std::runtime_error with
    // the process library's text ("wait error..."). Should this thread be left
    // by an error, the child is killed and reaped on the way out.
    static void runToCompletion(const std::string& executable, const std::vector<std::string>& arguments);

private:
    struct Child;
    std::unique_ptr<Child> child_;
};

// An external program that replaces one file while it runs, through
// temporary files beside it (the aggregation program and the seed-pruning
// program, both writing the in-file). A program killed in the middle of a
// replacement leaves its temporary file behind; once the program is reaped,
// whether it was stopped, ended by itself or could not be waited for, the
// temporary files of that file (removeTemporaryFiles) are removed. Nothing
// else writes the file meanwhile: the programs run one at a time, from
// process 1 only.
class FileWritingProgram {
public:
    FileWritingProgram() = default;
    ~FileWritingProgram();
    FileWritingProgram(const FileWritingProgram&) = delete;
    FileWritingProgram& operator=(const FileWritingProgram&) = delete;

    // ExternalProgram::start; `written` is the file the program replaces.
    void start(const std::string& executable, const std::vector<std::string>& arguments, const std::string& written);
    // ExternalProgram::terminate, then the temporary files are removed.
    void terminate() noexcept;
    // ExternalProgram::runToCompletion, then the temporary files are removed.
    static void runToCompletion(const std::string& executable, const std::vector<std::string>& arguments,
                                const std::string& written);

private:
    ExternalProgram program_;
    std::string written_;
};

}  // namespace Nevora_Impl
