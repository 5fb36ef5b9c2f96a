// The process-wide logger on spdlog: one set of outputs (standard output and
// the one log file) shared by a logger per target, a line layout with the
// project's own level names in UTC, and the file output that starts anew
// before a write would take a non-empty file past its size limit.
#include "framework/log.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <vector>

namespace tobri::log {
namespace {

constexpr char kLevelFlag = '*';
// "[2026-12-13][19:23:05][tobri_desktop_lib][INFO] message"
constexpr const char* kPattern = "[%Y-%m-%d][%H:%M:%S][%n][%*] %v";

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Trace:
      return spdlog::level::trace;
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Info:
      return spdlog::level::info;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Error:
      return spdlog::level::err;
    case Level::Off:
      return spdlog::level::off;
  }
  return spdlog::level::off;
}

// Writes ERROR, WARN, INFO, DEBUG or TRACE where spdlog would write its own names.
class LevelName final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view name = "TRACE";
    switch (msg.level) {
      case spdlog::level::trace:
        name = "TRACE";
        break;
      case spdlog::level::debug:
        name = "DEBUG";
        break;
      case spdlog::level::info:
        name = "INFO";
        break;
      case spdlog::level::warn:
        name = "WARN";
        break;
      case spdlog::level::err:
      case spdlog::level::critical:
        name = "ERROR";
        break;
      default:
        break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelName>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  formatter->add_flag<LevelName>(kLevelFlag).set_pattern(kPattern);
  return formatter;
}

// The one log file. Before a line would take a non-empty file past
// `max_bytes`, the file is deleted and a new, empty one takes the line; an
// empty file takes a first line of any length. A file that cannot be written
// is opened again on the next line. Every line is written through at once
// (the loggers flush on every level), on a descriptor of its own that closes
// on exec: spdlog's file helper opens without, and a child the app starts
// would keep the file open.
class KeepOneFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  KeepOneFileSink(std::filesystem::path path, std::size_t max_bytes) : path_(std::move(path)), max_bytes_(max_bytes) {
    open();  // throws when the file cannot be opened
  }
  ~KeepOneFileSink() override { close(); }
  KeepOneFileSink(const KeepOneFileSink&) = delete;
  KeepOneFileSink& operator=(const KeepOneFileSink&) = delete;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    // A file that stays out of reach is tried again at most once a second,
    // not on every line.
    if (fd_ < 0 && std::chrono::steady_clock::now() < retry_at_) return;
    try {
      if (fd_ < 0) open();
      if (size_ > 0 && size_ + line.size() > max_bytes_) start_anew();
      write_line(line.data(), line.size());
      size_ += line.size();
    } catch (const spdlog::spdlog_ex&) {
      // The line is lost for the file (standard output still has it).
      close();
      retry_at_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }
  }
  void flush_() override {}  // nothing is held back

 private:
  void open() {
    // The file is the user's alone (lines name tasks and notes): made 0600,
    // and a file an older version made more open is narrowed to it. Only a
    // regular file is written: opened without blocking, a FIFO at the path
    // never holds the start up waiting for a reader.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) failed("opening");
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      failed("reading the size of");
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      throw spdlog::spdlog_ex("the log file " + path_.string() + " is not a regular file");
    }
    [[maybe_unused]] const int narrowed = ::fchmod(fd, 0600);
    fd_ = fd;
    size_ = static_cast<std::size_t>(st.st_size);
  }
  void write_line(const char* data, std::size_t length) {
    while (length > 0) {
      const ssize_t n = ::write(fd_, data, length);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed("writing");
      data += n;
      length -= static_cast<std::size_t>(n);
    }
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void start_anew() {
    close();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    open();
  }
  [[noreturn]] void failed(const char* what) const {
    throw spdlog::spdlog_ex(std::string(what) + " the log file " + path_.string() + " failed: " + std::strerror(errno));
  }

  // All fields are guarded by base_sink's mutex_.
  const std::filesystem::path path_;
  const std::size_t max_bytes_;
  int fd_ = -1;           // the open file, or -1
  std::size_t size_ = 0;  // bytes in the open file, counted as written
  std::chrono::steady_clock::time_point retry_at_{};  // no new try before this while closed
};

// The outputs and the loggers per target. `level` is read without the lock;
// the rest is guarded by `mutex`.
struct State {
  std::atomic<spdlog::level::level_enum> level{spdlog::level::off};
  std::shared_mutex mutex;
  bool initialised = false;
  std::vector<spdlog::sink_ptr> sinks;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

State& state() {
  static State* s = new State();  // never destroyed: writes may come from late threads
  return *s;
}

std::shared_ptr<spdlog::logger> logger_for(State& s, std::string_view target) {
  {
    std::shared_lock lock(s.mutex);
    if (!s.initialised) return nullptr;
    if (auto it = s.loggers.find(target); it != s.loggers.end()) return it->second;
  }
  std::unique_lock lock(s.mutex);
  if (!s.initialised) return nullptr;
  if (auto it = s.loggers.find(target); it != s.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(std::string(target), s.sinks.begin(), s.sinks.end());
  logger->set_level(spdlog::level::trace);  // filtered in write(), against the one level
  logger->flush_on(spdlog::level::trace);   // a crash must not lose the last lines
  s.loggers.emplace(std::string(target), logger);
  return logger;
}

}  // namespace

void init(const Config& config) {
  State& s = state();
  std::string file_error;
  {
    std::unique_lock lock(s.mutex);
    if (s.initialised) return;
    if (config.to_stdout) s.sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    if (!config.file.empty()) {
      try {
        if (config.file.has_parent_path()) std::filesystem::create_directories(config.file.parent_path());
        s.sinks.push_back(std::make_shared<KeepOneFileSink>(config.file, config.max_file_bytes));
      } catch (const std::exception& e) {
        file_error = e.what();
      }
    }
    for (auto& sink : s.sinks) sink->set_formatter(make_formatter());
    s.initialised = true;
    s.level.store(to_spdlog(config.level));
  }
  if (!file_error.empty()) {
    warn("tobri_desktop_lib", "could not open the log file {}: {}", config.file.string(), file_error);
  }
}

bool enabled(Level level) {
  const auto threshold = state().level.load(std::memory_order_relaxed);
  return threshold != spdlog::level::off && level != Level::Off && to_spdlog(level) >= threshold;
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  if (auto logger = logger_for(state(), target)) {
    logger->log(to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
  }
}

void flush() {
  State& s = state();
  std::shared_lock lock(s.mutex);
  for (auto& sink : s.sinks) sink->flush();
}

void shutdown() {
  State& s = state();
  std::vector<spdlog::sink_ptr> sinks;
  {
    std::unique_lock lock(s.mutex);
    s.level.store(spdlog::level::off);
    s.initialised = false;
    s.loggers.clear();
    sinks.swap(s.sinks);
  }
  // A writer that fetched its logger before the swap still holds the sinks
  // and finishes its line; the file closes when the last holder lets go.
  for (auto& sink : sinks) sink->flush();
}

}  // namespace tobri::log
