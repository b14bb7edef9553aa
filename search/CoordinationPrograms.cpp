#include "search/CoordinationPrograms.hpp"

#include <signal.h>
#include <unistd.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <boost/process/args.hpp>
#include <boost/process/child.hpp>
#include <boost/process/exe.hpp>
#include <boost/process/extend.hpp>

#include "search/CoordinationPaths.hpp"

namespace Nevora_Impl {

namespace bp = boost::process;

struct ExternalProgram::Child {
    bp::child process;

    // The child leads a process group of its own, so that stopping it also
    // ends the helpers a script has running at that moment (its sleep, its
    // copy of an out-file), which would otherwise outlive it as orphans.
    Child(const std::string& executable, const std::vector<std::string>& arguments)
        : process(bp::exe = executable, bp::args = arguments,
                  bp::extend::on_exec_setup = [](auto&) { ::setpgid(0, 0); }) {}

    // Kill, then a blocking wait: the library's own terminate only polls once
    // after the signal and may leave a zombie behind. Until the child is
    // reaped its id cannot be reused, so the group signal reaches only it and
    // its own descendants.
    void stop() noexcept {
        std::error_code ec;
        if (process.valid() && process.running(ec)) {
            const pid_t id = process.id();
            ::kill(-id, SIGKILL);
            ::kill(id, SIGKILL);
            int status = 0;
            while (::waitpid(id, &status, 0) == -1 && errno == EINTR) {
            }
        }
        // Reaped here or by running(): the library must not touch the pid again.
        process.detach();
    }
};

ExternalProgram::ExternalProgram() = default;

ExternalProgram::~ExternalProgram() { terminate(); }

void ExternalProgram::start(const std::string& executable, const std::vector<std::string>& arguments) {
    terminate();
    child_ = std::make_unique<Child>(executable, arguments);
}

void ExternalProgram::terminate() noexcept {
    if (!child_) return;
    child_->stop();
    child_.reset();
}

int ExternalProgram::pid() const { return child_ ? static_cast<int>(child_->process.id()) : -1; }

void ExternalProgram::runToCompletion(const std::string& executable, const std::vector<std::string>& arguments) {
    ExternalProgram program;
    program.start(executable, arguments);
    try {
        program.child_->process.wait();
    } catch (const std::system_error& error) {
        // Not a std::system_error any more: only a failed start is one.
        throw std::runtime_error(error.what());
    }
    program.child_->process.detach();
    program.child_.reset();
}

FileWritingProgram::~FileWritingProgram() { terminate(); }

void FileWritingProgram::start(const std::string& executable, const std::vector<std::string>& arguments,
                               const std::string& written) {
    terminate();
    program_.start(executable, arguments);
    written_ = written;
}

void FileWritingProgram::terminate() noexcept {
    if (program_.pid() < 0) return;
    program_.terminate();
    removeTemporaryFiles(written_);
}

void FileWritingProgram::runToCompletion(const std::string& executable, const std::vector<std::string>& arguments,
                                         const std::string& written) {
    // Removed on the way out in every case: a program that could not start has written nothing, but one
    // killed while its wait failed may have.
    struct Leftovers {
        const std::string& path;
        ~Leftovers() { removeTemporaryFiles(path); }
    } leftovers{written};
    ExternalProgram::runToCompletion(executable, arguments);
}

}  // namespace Nevora_Impl
