#include "python/StdoutRedirect.hpp"

#include <exception>
#include <iostream>
#include <mutex>
#include <utility>

namespace py = pybind11;

namespace Binding {

namespace {

// Text that a redirected call could not write; the next redirected call
// writes it first. Never destroyed: it may outlive the interpreter.
std::string& carriedOver() {
    static auto* text = new std::string();
    return *text;
}

// The exception that interrupted a search, held from the end of its call
// until the translation raises it. Never destroyed, like carriedOver.
std::optional<py::error_already_set>& interruptToRaise() {
    static auto* held = new std::optional<py::error_already_set>();
    return *held;
}

// The number of bytes at the end of [begin, end) that start a UTF-8 sequence
// which is not complete yet.
std::size_t incompleteUtf8Tail(const char* begin, const char* end) {
    for (std::size_t back = 1; back <= 4 && back <= static_cast<std::size_t>(end - begin); ++back) {
        const auto byte = static_cast<unsigned char>(*(end - back));
        if ((byte & 0x80) == 0) return 0;       // ASCII: nothing open
        if ((byte & 0xC0) == 0x80) continue;    // continuation byte: look further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        return back < length ? back : 0;
    }
    return 0;
}

// An exception that nobody took goes back to Python: Ctrl-C is raised again
// at the interpreter's next signal check, anything else is reported.
void giveBack(py::error_already_set error) {
    if (error.matches(PyExc_KeyboardInterrupt)) {
        PyErr_SetInterrupt();
        return;
    }
    error.discard_as_unraisable("writing to sys.stdout");
}

// The innermost redirected call of this thread, the head of its list of
// running calls.
thread_local StdoutRedirect::Buffer* innermostCall = nullptr;

// What std::cout holds while any redirected call runs. It keeps no text of its
// own: every character goes on at once to the innermost redirected call of
// the thread that writes it, or to the process's own buffer on a thread
// without one.
class ThreadRouter final : public std::streambuf {
public:
    // What std::cout held before the first of the running calls began.
    std::streambuf* process = nullptr;

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        std::streambuf* to = target();
        return to != nullptr ? to->sputc(traits_type::to_char_type(c)) : traits_type::eof();
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::streambuf* to = target();
        return to != nullptr ? to->sputn(text, count) : 0;
    }
    int sync() override {
        std::streambuf* to = target();
        return to != nullptr ? to->pubsync() : 0;
    }

private:
    std::streambuf* target() const {
        if (innermostCall != nullptr) return innermostCall;
        return process;
    }
};

// The router and the number of redirected calls running on all threads.
// Never destroyed, like carriedOver.
struct Routing {
    std::mutex mutex;
    int calls = 0;
    ThreadRouter router;
};

Routing& routing() {
    static auto* shared = new Routing();
    return *shared;
}

void translateInterrupt(std::exception_ptr pending) {
    if (!pending) return;
    try {
        std::rethrow_exception(pending);
    } catch (const Nevora::SearchInterrupted&) {
        std::optional<py::error_already_set>& held = interruptToRaise();
        if (held) {
            py::error_already_set error = std::move(*held);
            held.reset();
            error.restore();
        } else {
            PyErr_SetNone(PyExc_KeyboardInterrupt);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- redirect

StdoutRedirect::Buffer::Buffer(py::object target)
    : write_(target.attr("write")), flush_(target.attr("flush")) {
    setp(store_.data(), store_.data() + store_.size());
    unwritten.swap(carriedOver());
}

void StdoutRedirect::Buffer::send() {
    const std::size_t tail = incompleteUtf8Tail(pbase(), pptr());
    unwritten.append(pbase(), static_cast<std::size_t>(pptr() - pbase()) - tail);
    std::copy(pptr() - tail, pptr(), store_.data());
    setp(store_.data(), store_.data() + store_.size());
    pbump(static_cast<int>(tail));
    if (error || holding || unwritten.empty()) return;

    const py::gil_scoped_acquire gil;
    try {
        auto text = py::reinterpret_steal<py::object>(
            PyUnicode_DecodeUTF8(unwritten.data(), static_cast<Py_ssize_t>(unwritten.size()), "replace"));
        if (!text) throw py::error_already_set();
        write_(text);
    } catch (py::error_already_set& raised) {
        // The text counts as not written and is kept.
        error.emplace(std::move(raised));
        return;
    }
    unwritten.clear();
    try {
        flush_();
    } catch (py::error_already_set& raised) {
        error.emplace(std::move(raised));
    }
}

StdoutRedirect::Buffer::int_type StdoutRedirect::Buffer::overflow(int_type c) {
    send();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int StdoutRedirect::Buffer::sync() {
    send();
    return 0;
}

StdoutRedirect::StdoutRedirect() : buffer_(py::module_::import("sys").attr("stdout")) {
    buffer_.outer = innermostCall;
    if (innermostCall != nullptr) innermostCall->inner = &buffer_;
    innermostCall = &buffer_;
    Routing& shared = routing();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.calls++ == 0) shared.router.process = std::cout.rdbuf(&shared.router);
}

StdoutRedirect::~StdoutRedirect() {
    buffer_.send();
    // Calls of one thread end in the reverse order of their beginning, but
    // the list does not rely on it.
    if (buffer_.inner != nullptr)
        buffer_.inner->outer = buffer_.outer;
    else
        innermostCall = buffer_.outer;
    if (buffer_.outer != nullptr) buffer_.outer->inner = buffer_.inner;
    {
        Routing& shared = routing();
        const std::lock_guard<std::mutex> lock(shared.mutex);
        if (--shared.calls == 0) std::cout.rdbuf(shared.router.process);
    }
    if (!buffer_.unwritten.empty()) carriedOver().insert(0, buffer_.unwritten);
    if (buffer_.error) giveBack(std::move(*buffer_.error));
}

std::optional<py::error_already_set> StdoutRedirect::takeError() {
    std::optional<py::error_already_set> taken = std::move(buffer_.error);
    buffer_.error.reset();
    return taken;
}

// ---------------------------------------------------------------- search calls

SearchCall::SearchCall() : scope_(&SearchCall::stopRequested, this) {}

bool SearchCall::stopRequested(void* self) {
    auto* call = static_cast<SearchCall*>(self);
    if (!call->interrupted_) {
        if (call->redirect_.failed()) {
            call->interrupted_ = true;
        } else if (PyErr_CheckSignals() != 0) {
            call->signalError_.emplace();
            call->interrupted_ = true;
        }
    }
    return call->interrupted_;
}

SearchCall::~SearchCall() {
    if (!interrupted_) return;
    // Once interrupted, the call writes nothing more: the output may be a
    // pipe that nobody reads, and the call must return at once.
    redirect_.holdRest();
    std::optional<py::error_already_set> error = std::move(signalError_);
    signalError_.reset();
    if (!error) error = redirect_.takeError();
    if (std::uncaught_exceptions() > 0)
        interruptToRaise() = std::move(error);
    else if (error)
        giveBack(std::move(*error));
}

void registerInterruptTranslation() { py::register_exception_translator(&translateInterrupt); }

}  // namespace Binding
