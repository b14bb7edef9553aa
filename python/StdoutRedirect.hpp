#pragma once

#include <array>
#include <optional>
#include <streambuf>
#include <string>

#include <pybind11/pybind11.h>

#include "api/Interrupt.hpp"

namespace Binding {

// The process's standard output stream sent to Python's sys.stdout for the
// duration of one call. Text collects in a buffer of 1024 bytes and is passed
// to sys.stdout's write, followed by its flush, whenever the buffer fills, the
// stream is flushed, and when the call ends; only complete UTF-8 sequences are
// written.
//
// Calls on several Python threads overlap (one waits in a callback while
// another runs), and they need not end in the order they began. So std::cout
// does not hold a call's buffer: while any redirected call runs it holds one
// process-wide stream buffer that hands what a thread writes to that thread's
// innermost redirected call, or to the process's own standard output on a
// thread without one. The first call to begin installs it and the last to end
// puts the process's buffer back, whatever the order in between.
//
// Unlike a plain redirect, a Python exception raised by write or flush (a
// KeyboardInterrupt raised while a write waits on a full pipe, a closed
// stream) never enters the C++ stream, where it would be swallowed and leave
// the stream unusable. The first one is kept for the caller; from then on the
// call writes nothing more, since the next write could block again, and the
// text it could not write is kept and written first by the next redirected
// call. A kept exception that is neither handed to an interrupted search nor
// taken otherwise is given back to Python when the call ends: a
// KeyboardInterrupt is raised again at the interpreter's next signal check,
// anything else is reported as unraisable.
class StdoutRedirect {
public:
    StdoutRedirect();
    ~StdoutRedirect();
    StdoutRedirect(const StdoutRedirect&) = delete;
    StdoutRedirect& operator=(const StdoutRedirect&) = delete;

    // True once write or flush raised.
    bool failed() const { return buffer_.error.has_value(); }
    // Takes the kept exception, if any.
    std::optional<pybind11::error_already_set> takeError();
    // Writes nothing more in this call; the rest is kept for the next one.
    void holdRest() { buffer_.holding = true; }

    // The buffer of one call (public for the router that hands it the
    // thread's text).
    class Buffer : public std::streambuf {
    public:
        explicit Buffer(pybind11::object target);
        // Sends what is complete; never throws.
        void send();
        std::optional<pybind11::error_already_set> error;
        // Text waiting to be written: what an earlier call could not write,
        // then what this call could not.
        std::string unwritten;
        bool holding = false;
        // The redirected calls of this buffer's thread that began before and
        // after it and still run.
        Buffer* outer = nullptr;
        Buffer* inner = nullptr;

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        std::array<char, 1024> store_{};
        pybind11::object write_;
        pybind11::object flush_;
    };

private:
    Buffer buffer_;
};

// The guard of an optimisation call: standard output redirected as above, and
// the interpreter's pending signals checked whenever the search checks its
// clock. A signal handler that raises (Ctrl-C raises KeyboardInterrupt) ends
// the search at once; the model keeps the best solution found, and the
// handler's exception reaches the caller of the optimisation call.
class SearchCall {
public:
    SearchCall();
    ~SearchCall();
    SearchCall(const SearchCall&) = delete;
    SearchCall& operator=(const SearchCall&) = delete;

private:
    static bool stopRequested(void* self);

    StdoutRedirect redirect_;
    std::optional<pybind11::error_already_set> signalError_;
    bool interrupted_ = false;
    Nevora::InterruptCheckScope scope_;
};

// Registers the translation of an interrupted search into the exception that
// interrupted it. Called once by the module initialiser.
void registerInterruptTranslation();

}  // namespace Binding
