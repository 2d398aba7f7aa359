// Named manual-reset events shared between processes of one account (CreateEvent, OpenEvent,
// SetEvent, ResetEvent, WaitForSingleObject). An event lives while some process holds it open,
// as on Windows; the last close removes it. Events are readable and writable by their owner only,
// and an object under the same name that another account made, or made accessible, is refused.
// RAVELIN_EVENT_NAMESPACE (optional) separates sets of events, e.g. for tests running side by side.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform::events {

enum : long {
    WAIT_OBJECT_0 = 0,
    WAIT_TIMEOUT = 258,
    WAIT_FAILED = -1,
    ERROR_ALREADY_EXISTS = 183,
};

struct Shared;

/// An open handle; closing the last handle of all processes removes the event.
class Event {
public:
    Event() = default;
    Event(Event&& other) noexcept;
    Event& operator=(Event&& other) noexcept;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event();

    bool valid() const { return shared_ != nullptr; }
    /// A number that identifies the handle in diagnostics.
    int id() const { return fd_; }
    long set();
    long reset();
    /// WAIT_OBJECT_0 once the event is set, WAIT_TIMEOUT when the time ran out, WAIT_FAILED.
    /// No timeout waits without limit.
    long wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    void close();

private:
    friend long openEvent(std::string_view, Event&);
    friend long createEvent(std::string_view, bool, Event&, bool*);
    int fd_ = -1;
    Shared* shared_ = nullptr;
    std::string object_;
};

/// Opens an existing event: 0, 2 (ERROR_FILE_NOT_FOUND) when there is none, 5 when it belongs to
/// another account or is open to others.
long openEvent(std::string_view name, Event& out);

/// Creates a manual-reset event, or opens the existing one of that name (then *alreadyExisted is
/// true and its state is left as it is). 0 on success, else a Win32 code.
long createEvent(std::string_view name, bool initialState, Event& out, bool* alreadyExisted = nullptr);

}  // namespace platform::events
