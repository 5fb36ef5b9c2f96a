// The programs the app starts and the limits they start with.
//
// The app raises its own soft descriptor limit to the hard one at start
// (raise_descriptor_limit), for its servers, files and windows. A program it
// starts gets the soft limits the app was started with, as if the user had
// started it: many programs still watch their descriptors with select(),
// which fails past 1,024. So every program the app starts is started here
// (start_program, exec_program), or, where a library does the starting (the
// GTK backend's launch of a link's handler), has give_start_limits run in the
// new process before its program runs. scripts/check-children.sh finds any
// other way of starting a program in the sources.
//
// What the libraries the app runs start on their own keeps the raised limit.
// WebKit's web and network processes are the app's own engine: they hold a
// page's files and every connection of the app's pages, and watch them with
// GLib's main loop (poll), not select(); the raised limit serves them as it
// serves the app. GStreamer's plug-in scanner only loads plug-ins. Beyond
// reach here: the file manager GTK's own file dialog opens from its menu
// ("Open With File Manager"), and the session's services that a library
// starts where none runs (a sound server, a D-Bus session bus).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tobri::fw {

// Raises the soft descriptor limit to the hard one, and keeps the soft limit
// the process had before for the programs it starts. Once, at start, before
// any thread; a later call changes nothing the first one kept.
void raise_descriptor_limit();

// The soft descriptor limit the process had before raise_descriptor_limit,
// or its soft limit now when it never ran.
rlim_t start_descriptor_limit();

// In a new process between its fork and its exec: gives it back the soft
// limits the app was started with. Only system calls (safe after a fork in a
// process with threads); a limit it cannot set stays as it was.
void give_start_limits() noexcept;

// What a program starts with.
struct ProgramStart {
  std::filesystem::path program;  // an absolute path; not searched for
  std::vector<std::string> args;  // argv, the program's name first
  int stdin_fd = -1;              // each: a descriptor of this process, or -1 for /dev/null
  int stdout_fd = -1;
  int stderr_fd = -1;
  bool own_group = false;  // in a process group of its own, whose id is its own
};

// Starts `start.program` with this process's environment, descriptors 0 to 2
// as asked and no other, every signal at its default and none blocked, and
// the start limits. Answers 0 with the child's id in `pid`, or the error
// number why the program did not start (its exec failing included; no child
// is left then). When it answers 0 the program runs: a group asked for
// exists.
int start_program(const ProgramStart& start, pid_t& pid);

// Replaces this process's program by `program` (a restart) with the start
// limits, so that the new start raises them again from where this one began.
// Returns only when the exec failed, with the raised limit back and the error
// number.
int exec_program(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace tobri::fw
