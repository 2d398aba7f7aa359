// App.PrevInstance for a program title: every running instance of a title holds a shared lock on
// one file per title in the user's runtime folder, for the rest of its life. The kernel drops the
// lock when the process ends, however it ends, so a crashed agent never blocks the next start.
// Instances of the same user see each other; the empty title is a title like any other.
#pragma once
#include <filesystem>
#include <string>

namespace platform::instance {

/// Registers this process as a running instance of `title` until it ends and returns what
/// App.PrevInstance says: whether another instance of that title was running at that moment.
/// A later call for the same title returns the first answer. Programs register the title they
/// start with; changing the title afterwards (hiding from the task list) keeps the registration.
/// Throws platform::Error when the runtime folder cannot be used safely.
bool registerInstance(const std::string& title);

/// Whether a process other than this one runs as a registered instance of `title` now.
bool anotherInstanceRuns(const std::string& title);

/// The folder of the lock files: $XDG_RUNTIME_DIR when it is a folder of this user, else
/// ravelin-<uid> below $TMPDIR (default /tmp), created private to this user.
std::filesystem::path runtimeFolder();

}  // namespace platform::instance
