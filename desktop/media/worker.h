// The media worker: one thread, `tobri-media`, the only user of the
// platform's media sessions. Everything else reaches it through its queue:
// the media commands, the sessions' notifications and the delayed site
// lookup. While the panel shows media it watches the current session, turns
// each reading into a MediaSnapshot, keeps the latest in the shared snapshot
// and announces every change as "media://changed".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/base/expected.h"
#include "desktop/media/snapshot.h"
#include "framework/app.h"
#include "framework/media_session.h"

namespace tobri::desktop::media {

inline constexpr const char* kMediaChangedEvent = "media://changed";

// The failure texts the worker answers a control with.
inline constexpr std::string_view kNothingPlaying = "Nothing is playing";
inline constexpr std::string_view kDeclined = "The media app declined that";
inline constexpr std::string_view kNoResponse = "The media app didn't respond";
inline constexpr std::string_view kUnavailable = "Media controls aren't available on this system";

// One answer from the worker to one requester. The first answer counts; a
// reply closed without one (the worker dropped the request, or the
// requester's time ran out) answers none.
template <class T>
class Reply {
 public:
  void answer(T value) {
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      value_ = std::move(value);
      done_ = true;
    }
    cv_.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
  }
  std::optional<T> wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return done_; });
    return std::move(value_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::optional<T> value_;
};

// A control's answer: done, or the failure text.
using ControlAnswer = Expected<Ok, std::string>;
// A picture's answer: a data URL, or none.
using ImageAnswer = std::optional<std::string>;

// The sending end of a reply, inside a message: a message dropped
// unanswered closes its reply.
template <class T>
class ReplySender {
 public:
  ReplySender() = default;
  explicit ReplySender(std::shared_ptr<Reply<T>> reply) : reply_(std::move(reply)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& other) noexcept {
    if (this != &other) {
      if (reply_) reply_->close();
      reply_ = std::move(other.reply_);
    }
    return *this;
  }
  ~ReplySender() {
    if (reply_) reply_->close();
  }
  void send(T value) {
    if (reply_) reply_->answer(std::move(value));
    reply_.reset();
  }

 private:
  std::shared_ptr<Reply<T>> reply_;
};

struct WorkerMessage {
  enum class Kind : uint8_t { SessionUpdated, SessionsChanged, Control, Art, AppIcon, DelayedRefresh, SetActive };
  Kind kind = Kind::SessionUpdated;
  fw::MediaAction action = fw::MediaAction::PlayPause;  // Control
  std::string text;                                     // Art: the key; AppIcon: the app id
  bool active = false;                                  // SetActive
  ReplySender<ControlAnswer> control_reply;
  ReplySender<ImageAnswer> image_reply;

  static WorkerMessage of(Kind kind) {
    WorkerMessage m;
    m.kind = kind;
    return m;
  }
};

// Unbounded, many senders, one receiver; posting never blocks.
class MediaQueue {
 public:
  // False once closed; the message is dropped then.
  bool post(WorkerMessage message);
  // The next message, waiting without a time limit; none once closed and
  // every message posted before is taken.
  std::optional<WorkerMessage> wait();
  // The next message when one is waiting; none otherwise.
  std::optional<WorkerMessage> try_take();
  // Refuses later posts; what is queued is still taken.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<WorkerMessage> messages_;
  bool closed_ = false;
};

// The latest published snapshot; readers copy it under the lock.
struct SharedSnapshot {
  std::mutex mutex;
  MediaSnapshot value = default_snapshot();
  MediaSnapshot copy() {
    std::lock_guard lock(mutex);
    return value;
  }
};

// The managed state the media commands take as `media`.
struct MediaState {
  std::shared_ptr<MediaQueue> queue;
  std::shared_ptr<SharedSnapshot> snapshot;
};

// What the worker needs of the app: publishing a snapshot, and a run after
// a delay on the app's clock.
struct WorkerHost {
  std::function<void(const MediaSnapshot&)> publish;
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
  // Album art given as an http(s) address, fetched (art.h); unset: such art
  // is not read.
  std::function<Expected<fw::MediaImage, std::string>(const std::string& url)> fetch_art;
};

// Stores the snapshot and announces it, still holding the lock, when it
// differs from the stored one.
void emit_media_changed(const fw::AppHandle& app, SharedSnapshot& shared, const MediaSnapshot& snapshot);

class MediaWorker {
 public:
  static constexpr size_t kArtCacheSize = 8;
  static constexpr std::chrono::milliseconds kSiteRetryDelay{1500};

  MediaWorker(std::shared_ptr<MediaQueue> queue, std::shared_ptr<fw::MediaSessions> sessions, WorkerHost host);
  ~MediaWorker();
  MediaWorker(const MediaWorker&) = delete;
  MediaWorker& operator=(const MediaWorker&) = delete;

  // Waits for a message, handles it and every one already waiting, then
  // re-picks and refreshes once when they asked for it. False once the
  // queue is closed.
  bool run_batch();
  void run() {
    while (run_batch()) {
    }
  }

 private:
  struct SiteMemory {
    std::string app_id;
    std::string title;
    std::optional<std::string> site;
    bool retried = false;
  };

  void handle(WorkerMessage& message);
  void set_active(bool active);
  void repick();
  MediaSnapshot compute();
  std::optional<std::string> site_for(const std::string& app_id, const std::string& title);
  void control(WorkerMessage& message);
  void art(WorkerMessage& message);
  void app_icon(WorkerMessage& message);
  void drop_session();
  fw::MediaSessions::Notify poster(WorkerMessage::Kind kind) const;

  std::shared_ptr<MediaQueue> queue_;
  std::shared_ptr<fw::MediaSessions> sessions_;
  WorkerHost host_;

  bool watching_ = false;
  std::optional<fw::MediaSessionId> session_;
  std::optional<std::string> thumbnail_;
  std::optional<std::string> current_art_key_;
  std::list<std::pair<std::string, ImageAnswer>> art_cache_;  // oldest first
  std::unordered_map<std::string, ImageAnswer> icon_cache_;
  std::optional<SiteMemory> site_memory_;
  bool site_retry_due_ = false;
  bool refresh_ = false;
  bool repick_ = false;
};

// The worker without media sessions: publishes the unavailable snapshot
// once, then answers every control with kUnavailable and every picture with
// none until the queue closes.
void serve_unavailable(MediaQueue& queue, const std::function<void(const MediaSnapshot&)>& publish,
                       const std::string& error);

// The body of thread `tobri-media`.
void run_media_thread(std::shared_ptr<MediaQueue> queue, fw::AppHandle app, std::shared_ptr<SharedSnapshot> shared);

}  // namespace tobri::desktop::media
