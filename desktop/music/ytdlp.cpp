#include "desktop/music/ytdlp.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <shared_mutex>
#include <thread>

#include <fmt/format.h>

#include "core/base/text.h"
#include "desktop/music/music.h"
#include "framework/children.h"
#include "framework/guarded.h"
#include "framework/log.h"

namespace tobri::desktop::music {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kPollInterval{50};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// One output of the child, read to its end by a thread of its own.
struct Output {
  std::string text;
  std::size_t cap = 0;
};

void read_all(int fd, const std::shared_ptr<Output>& out) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::size_t room = out->cap - std::min(out->cap, out->text.size());
    out->text.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  }
  ::close(fd);
  if (!core::is_valid_utf8(out->text)) out->text.clear();
}

std::string os_error(int error) { return std::strerror(error); }

// The caller's arguments as a list: ["a", "b"].
std::string args_text(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"' + args[i] + '"';
  }
  return out + "]";
}

}  // namespace

namespace {
constexpr const char* kRunsEnded = "Tobri Galdrum is quitting.";
}  // namespace

std::atomic<bool> g_runs_ended{false};

RunResult run_ytdlp(const fw::TimeSource& time, const std::filesystem::path& exe,
                    const std::vector<std::string>& args, ErrorMapper map) {
  std::vector<std::string> argv{exe.string()};
  argv.insert(argv.end(), std::begin(kFixedArgs), std::end(kFixedArgs));
  argv.insert(argv.end(), args.begin(), args.end());

  if (g_runs_ended.load(std::memory_order_acquire)) return unexpected(std::string(kRunsEnded));
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
  };
  int started = 0;
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) started = errno;

  // The time limit counts from before the child starts, so that nothing the
  // child does can be seen before its deadline is set.
  const fw::Instant start = time.monotonic();
  pid_t pid = -1;
  if (started == 0) {
    // Its own group, so that the whole group can be ended; the pipes as its
    // output and error, and no other descriptor of the app's.
    fw::ProgramStart tool;
    tool.program = exe;
    tool.args = std::move(argv);
    tool.stdout_fd = out_pipe[1];
    tool.stderr_fd = err_pipe[1];
    tool.own_group = true;
    started = fw::start_program(tool, pid);
  }
  if (started != 0) {
    close_all();
    log::error(kYtDlpLog, "yt-dlp didn't start: {}", os_error(started));
    return unexpected(std::string("YT Music isn't set up properly. Reinstall it in Settings \xe2\x86\x92 Media."));
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  auto out = std::make_shared<Output>(Output{{}, kMaxStdout});
  auto err = std::make_shared<Output>(Output{{}, kMaxStderr});
  std::thread out_reader;
  std::thread err_reader;
  try {
    // A reader that fails leaves what it read so far.
    auto reader = [](int fd, std::shared_ptr<Output> into) {
      return std::thread([fd, into] { fw::run_guarded(kYtDlpLog, "a yt-dlp output reader", [&] { read_all(fd, into); }); });
    };
    out_reader = reader(out_pipe[0], out);
    err_reader = reader(err_pipe[0], err);
  } catch (...) {
    // No reader, no run: the child goes, and the command fails as a panic.
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (out_reader.joinable()) {
      out_reader.join();
    } else {
      ::close(out_pipe[0]);
    }
    ::close(err_pipe[0]);
    throw;
  }

  // Ends the child's whole group, so that helpers it started cannot keep the
  // pipes open; done while the child is not yet reaped, so its id (the
  // group's) cannot have been given to another process.
  auto end_group = [pid] { ::kill(-pid, SIGKILL); };
  auto reap = [pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  };
  for (;;) {
    siginfo_t info{};
    const int asked = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (asked < 0 && errno == EINTR) continue;
    if (asked < 0) {
      const int error = errno;
      out_reader.detach();
      err_reader.detach();
      return unexpected(fmt::format("yt-dlp: {}", os_error(error)));
    }
    if (info.si_pid == pid) break;
    if (g_runs_ended.load(std::memory_order_acquire)) {
      end_group();
      (void)reap();
      out_reader.detach();
      err_reader.detach();
      return unexpected(std::string(kRunsEnded));
    }
    if (time.monotonic() - start > kRunLimit) {
      end_group();
      (void)reap();
      out_reader.detach();
      err_reader.detach();
      return unexpected(std::string("YT Music took too long to answer. Try again."));
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  end_group();
  const int status = reap();
  out_reader.join();
  err_reader.join();
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  if (code == 0) return std::move(out->text);
  log::warn(kYtDlpLog, "yt-dlp {} failed: {}", args_text(args), core::trim_white_space(err->text));
  return unexpected(map(err->text));
}

std::string song_error_message(std::string_view error_output) {
  const std::string text = ascii_lower(error_output);
  if (text.find("sign in to confirm your age") != std::string::npos || text.find("age-restricted") != std::string::npos) {
    return "This song is age-restricted and can't be played here.";
  }
  if (text.find("video unavailable") != std::string::npos || text.find("not available") != std::string::npos) {
    return "This song isn't available.";
  }
  return "Couldn't play this song. Try again in a moment.";
}

std::string watch_address(std::string_view video_id) {
  return "https://music.youtube.com/watch?v=" + std::string(video_id);
}

RunResult resolve_stream_url(MusicState& music, std::string_view video_id) {
  std::shared_lock lock(music.exe_lock);
  if (!is_tool_file(music.exe_path())) return unexpected(std::string(kNotInstalled));
  auto output = run_ytdlp(*music.app.time(), music.exe_path(),
                          {"--no-playlist", "-f", "bestaudio[ext=m4a]/bestaudio", "--get-url", watch_address(video_id)},
                          song_error_message);
  if (!output) return output;
  std::string_view rest = *output;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = core::trim_white_space(rest.substr(0, end));
    if (line.size() >= 8 && line.starts_with("https://")) return std::string(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return unexpected(std::string("YT Music didn't give a stream for this song."));
}

}  // namespace tobri::desktop::music

namespace tobri::desktop {
void end_tool_runs() { music::g_runs_ended.store(true, std::memory_order_release); }
}  // namespace tobri::desktop
