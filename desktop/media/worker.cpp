// The media worker's queue, loop, snapshot refresh and answers.
#include "desktop/media/worker.h"

#include <pthread.h>

#include <algorithm>
#include <thread>

#include "core/base/text.h"
#include "desktop/media/art.h"
#include "desktop/media/picture.h"
#include "desktop/media/source.h"
#include "framework/log.h"

namespace tobri::desktop::media {
namespace {

// Serves the media messages on one thread: callers post to MediaQueue, and run_batch takes all
// that is waiting, then picks the session and publishes at most one snapshot. Notices from the
// sessions and the delayed site lookup return through the same queue, so the worker's own state
// needs no lock; only the queue and the shared snapshot are guarded. run_media_thread builds the
// worker, or hands the queue to serve_unavailable when there are no media sessions. Both end once
// the queue is closed and empty.
constexpr std::string_view kMediaLog = "tobri_desktop_lib::media";
constexpr std::string_view kWorkerLog = "tobri_desktop_lib::media::worker";

std::string trimmed(const std::string& text) { return std::string(core::trim_white_space(text)); }

}  // namespace

// --- the queue -------------------------------------------------------------------

bool MediaQueue::post(WorkerMessage message) {
  {
    std::lock_guard lock(mutex_);
    // A closed queue takes nothing more; false tells the caller that the message was dropped and
    // will get no answer.
    if (closed_) return false;
    messages_.push_back(std::move(message));
  }
  // Notified after the lock is released, so the woken thread does not have to wait for the mutex
  // first.
  cv_.notify_one();
  return true;
}

std::optional<WorkerMessage> MediaQueue::wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return closed_ || !messages_.empty(); });
  // Tests for messages and not for closed_, so messages posted before the close are still handed
  // out.
  if (messages_.empty()) return std::nullopt;
  WorkerMessage message = std::move(messages_.front());
  messages_.pop_front();
  return message;
}

std::optional<WorkerMessage> MediaQueue::try_take() {
  std::lock_guard lock(mutex_);
  if (messages_.empty()) return std::nullopt;
  WorkerMessage message = std::move(messages_.front());
  messages_.pop_front();
  return message;
}

void MediaQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  // All waiters are woken, since each of them has to see that the queue is closed.
  cv_.notify_all();
}

// --- publishing ------------------------------------------------------------------

void emit_media_changed(const fw::AppHandle& app, SharedSnapshot& shared, const MediaSnapshot& snapshot) {
  // Held until the event is sent, so that changes leave in the order in which they are stored. A
  // listener run directly by emit must not take this mutex.
  std::lock_guard lock(shared.mutex);
  // An unchanged snapshot is not announced again. A new positionAtMs alone counts as a change.
  if (shared.value == snapshot) return;
  shared.value = snapshot;
  // The value is already stored here, so a failed emit loses the event but not the state.
  if (auto sent = app.emit(kMediaChangedEvent, media_snapshot_json(snapshot)); !sent) {
    log::warn(kMediaLog, "emit {} failed: {}", kMediaChangedEvent, sent.error().message);
  }
}

// --- the worker ------------------------------------------------------------------

MediaWorker::MediaWorker(std::shared_ptr<MediaQueue> queue, std::shared_ptr<fw::MediaSessions> sessions,
                         WorkerHost host)
    : queue_(std::move(queue)), sessions_(std::move(sessions)), host_(std::move(host)) {}

MediaWorker::~MediaWorker() {
  if (watching_) sessions_->unwatch_sessions();
  drop_session();
}

fw::MediaSessions::Notify MediaWorker::poster(WorkerMessage::Kind kind) const {
  // The callback may outlive the worker; holding the queue weakly keeps it from extending the
  // queue's life, and a late call then does nothing.
  std::weak_ptr<MediaQueue> queue = queue_;
  return [queue, kind] {
    if (auto q = queue.lock()) (void)q->post(WorkerMessage::of(kind));
  };
}

bool MediaWorker::run_batch() {
  std::optional<WorkerMessage> message = queue_->wait();
  if (!message) return false;
  // Both flags cover one batch: the handlers set them and the steps at the end use them.
  refresh_ = false;
  repick_ = false;
  handle(*message);
  message.reset();
  while (auto next = queue_->try_take()) handle(*next);
  // Picks before computing, so the snapshot is read from the new session. Ten notices in one batch
  // cost one pick and one read.
  if (repick_) repick();
  if (refresh_) host_.publish(compute());
  return true;
}

void MediaWorker::handle(WorkerMessage& message) {
  using Kind = WorkerMessage::Kind;
  switch (message.kind) {
    case Kind::SessionUpdated:
      // A notice still queued after switching off is ignored, but a refresh already asked for in
      // this batch is kept.
      refresh_ = refresh_ || watching_;
      break;
    case Kind::SessionsChanged:
      if (watching_) refresh_ = repick_ = true;
      break;
    case Kind::DelayedRefresh:
      // The flag lets site_for search once more; compute clears it when it finishes.
      if (watching_) site_retry_due_ = refresh_ = true;
      break;
    case Kind::SetActive:
      set_active(message.active);
      break;
    case Kind::Control:
      control(message);
      break;
    case Kind::Art:
      art(message);
      break;
    case Kind::AppIcon:
      app_icon(message);
      break;
  }
}

void MediaWorker::set_active(bool active) {
  // Asking for the state already in force does nothing.
  if (active && !watching_) {
    if (auto watched = sessions_->watch_sessions(poster(WorkerMessage::Kind::SessionsChanged)); watched) {
      watching_ = true;
    } else {
      log::warn(kWorkerLog, "media: could not watch sessions: {}", watched.error().message);
    }
    // Also done when watching failed: repick then finds watching_ false and drops any session, and
    // the default snapshot is published. A later request to switch on tries again.
    refresh_ = repick_ = true;
  } else if (!active && watching_) {
    watching_ = false;
    sessions_->unwatch_sessions();
    drop_session();
    // Forgotten so that the next switching on looks at the windows afresh.
    site_memory_.reset();
    refresh_ = true;
    // Cancels a pick asked for earlier in the batch; the refresh stays and publishes the default
    // snapshot.
    repick_ = false;
  }
}

void MediaWorker::drop_session() {
  if (session_) sessions_->unwatch_session(*session_);
  session_.reset();
}

void MediaWorker::repick() {
  std::optional<fw::MediaSessionId> candidate;
  if (watching_) {
    // A failed read leaves the candidate empty, which is treated like having no current session.
    if (auto current = sessions_->current_session()) candidate = std::move(*current);
  }
  // The same session keeps its existing watch.
  if (session_ && candidate && *session_ == *candidate) return;
  if (!candidate) {
    drop_session();
    return;
  }
  auto watched = sessions_->watch_session(*candidate, poster(WorkerMessage::Kind::SessionUpdated));
  // Comes before the test of the result, so the old session is given up even when the new one
  // cannot be watched.
  drop_session();
  if (!watched) {
    log::warn(kWorkerLog, "media: could not watch session: {}", watched.error().message);
    sessions_->unwatch_session(*candidate);
    return;
  }
  session_ = std::move(candidate);
}

MediaSnapshot MediaWorker::compute() {
  MediaSnapshot snapshot = default_snapshot();
  // The kept picture must belong to the snapshot being built, or art() could render the previous
  // item's picture under the new key.
  thumbnail_.reset();
  // Every return goes through here, so current_art_key_ always matches the snapshot handed back
  // and a due site retry lasts for one computation.
  auto finish = [&](MediaSnapshot s) {
    site_retry_due_ = false;
    current_art_key_ = s.art_key;
    return s;
  };
  if (!session_) return finish(snapshot);
  auto read = sessions_->read_session(*session_);
  if (!read) {
    log::debug(kWorkerLog, "media: session read failed: {}", read.error().message);
    return finish(snapshot);
  }
  const fw::MediaSessionReading& r = *read;
  switch (r.playback) {
    case fw::MediaPlayback::Opened:
    case fw::MediaPlayback::Changing:
    case fw::MediaPlayback::Stopped: snapshot.status = MediaStatus::Stopped; break;
    case fw::MediaPlayback::Playing: snapshot.status = MediaStatus::Playing; break;
    case fw::MediaPlayback::Paused: snapshot.status = MediaStatus::Paused; break;
    case fw::MediaPlayback::Closed:
    case fw::MediaPlayback::Unknown:
      // Nothing playing, but the picture read stays kept (no key names it).
      thumbnail_ = r.thumbnail;
      return finish(snapshot);
  }
  const int64_t duration = r.timeline.end_us - r.timeline.start_us;
  // Without a positive length, all three time members stay absent.
  if (duration > 0) {
    snapshot.duration_ms = duration / 1000;
    // Measured from the start and held within the length. With start 0, end 180000000 and position
    // 90000000 microseconds this gives 90000 ms; a position of 200000000 gives 180000 ms.
    snapshot.position_ms = std::clamp<int64_t>(r.timeline.position_us - r.timeline.start_us, 0, duration) / 1000;
    snapshot.position_at_ms = r.timeline.position_at_ms;
  }
  snapshot.title = trimmed(r.title);
  snapshot.artist = trimmed(r.artist);
  snapshot.album = trimmed(r.album);
  if (std::string id = trimmed(r.app_id); !id.empty()) snapshot.app_id = std::move(id);
  snapshot.can_play_pause = r.can_play_pause || r.can_play || r.can_pause;
  snapshot.can_next = r.can_next;
  snapshot.can_previous = r.can_previous;
  thumbnail_ = r.thumbnail;
  // Uses the texts as read, not the trimmed ones. Without a picture there is no key, and art()
  // then has nothing to match.
  if (thumbnail_) snapshot.art_key = art_key(r.app_id, r.title, r.artist, r.album);
  snapshot.app = name_media_source(snapshot.app_id.value_or(""));
  if (snapshot.app_id) snapshot.site = site_for(*snapshot.app_id, snapshot.title);
  snapshot.available = true;
  return finish(snapshot);
}

std::optional<std::string> MediaWorker::site_for(const std::string& app_id, const std::string& title) {
  const std::vector<std::string> programs = browser_programs(app_id);
  if (programs.empty()) return std::nullopt;
  auto find = [&] {
    std::vector<std::string> titles;
    for (const std::string& program : programs) {
      for (std::string& t : sessions_->browser_window_titles(program)) titles.push_back(std::move(t));
    }
    // Tab names are read only when the window titles name no site.
    if (auto site = pick_site(titles, title)) return site;
    // No window names it: the names of the browser's tabs.
    std::vector<std::string> tabs;
    for (const std::string& program : programs) {
      for (std::string& t : sessions_->browser_tab_names(program)) tabs.push_back(std::move(t));
    }
    return pick_site(tabs, title);
  };
  // A new app or title is searched for at once. If that finds nothing, one delayed refresh is
  // ordered, and the empty result is remembered so that refreshes in between do not search again.
  if (!site_memory_ || site_memory_->app_id != app_id || site_memory_->title != title) {
    std::optional<std::string> site = find();
    if (!site) {
      host_.after(kSiteRetryDelay, [post = poster(WorkerMessage::Kind::DelayedRefresh)] { post(); });
    }
    site_memory_ = SiteMemory{app_id, title, site, false};
    return site;
  }
  // The second search happens at most once for an item, and only in a batch that held the delayed
  // message; its result, found or not, is then kept.
  if (!site_memory_->site && !site_memory_->retried && site_retry_due_) {
    site_memory_->retried = true;
    site_memory_->site = find();
  }
  return site_memory_->site;
}

void MediaWorker::control(WorkerMessage& message) {
  // Each way out sends exactly one reply: nothing playing, no response, declined, or done.
  if (!session_) return message.control_reply.send(unexpected(std::string(kNothingPlaying)));
  auto done = sessions_->control(*session_, message.action);
  if (!done) {
    log::warn(kWorkerLog, "media {} failed: {}", fw::media_action_variant_name(message.action), done.error().message);
    return message.control_reply.send(unexpected(std::string(kNoResponse)));
  }
  // The call itself worked, but the session did not accept the action.
  if (!*done) return message.control_reply.send(unexpected(std::string(kDeclined)));
  message.control_reply.send(Ok{});
}

void MediaWorker::art(WorkerMessage& message) {
  const std::string& key = message.text;
  // Searched first, so a picture already made can be given even when its item is no longer the
  // current one.
  for (const auto& [cached, value] : art_cache_) {
    if (cached == key) return message.image_reply.send(value);
  }
  // The only picture at hand is the current item's, so another key gets an empty answer, which is
  // not cached.
  if (!current_art_key_ || *current_art_key_ != key) return message.image_reply.send(std::nullopt);
  ImageAnswer value;
  if (thumbnail_) {
    // Art on the web is fetched here, then read like art given inline.
    std::optional<std::string> thumbnail = *thumbnail_;
    if (is_web_address(*thumbnail)) {
      auto fetched = host_.fetch_art ? host_.fetch_art(*thumbnail)
                                     : Expected<fw::MediaImage, std::string>(unexpected(std::string("not fetched here")));
      if (fetched) {
        // From here on a fetched picture looks like one given inline, so render_art is not handed
        // a web address.
        thumbnail = data_url(*fetched);
      } else {
        log::warn(kWorkerLog, "media: could not fetch album art: {}", fetched.error());
        thumbnail.reset();
      }
    }
    if (thumbnail) {
      if (auto image = sessions_->render_art(*thumbnail)) {
        value = data_url(*image);
      } else {
        log::warn(kWorkerLog, "media: could not read album art: {}", image.error().message);
      }
    }
  }
  // Removes the oldest entry first, which keeps the cache within kArtCacheSize.
  if (art_cache_.size() >= kArtCacheSize) art_cache_.pop_front();
  // An empty result is cached too, so a picture that failed is not tried again while its entry
  // remains. The value is copied because the reply takes it next.
  art_cache_.emplace_back(key, value);
  message.image_reply.send(std::move(value));
}

void MediaWorker::app_icon(WorkerMessage& message) {
  const std::string& id = message.text;
  if (auto it = icon_cache_.find(id); it != icon_cache_.end()) return message.image_reply.send(it->second);
  ImageAnswer value;
  if (auto image = sessions_->render_app_icon(id)) {
    value = data_url(*image);
  } else {
    log::debug(kWorkerLog, "media: no icon for {}: {}", id, image.error().message);
  }
  // Keeps misses as well, so an id without an icon is looked up once.
  icon_cache_.emplace(id, value);
  message.image_reply.send(std::move(value));
}

// --- without media sessions -----------------------------------------------------------

void serve_unavailable(MediaQueue& queue, const std::function<void(const MediaSnapshot&)>& publish,
                       const std::string& error) {
  log::warn(kMediaLog, "media controls unavailable: {}", error);
  publish(unavailable_snapshot());
  // Keeps answering until the queue is closed, so that callers waiting for a reply are not left
  // hanging. The other kinds carry no reply and are dropped.
  while (auto message = queue.wait()) {
    if (message->kind == WorkerMessage::Kind::Control) {
      message->control_reply.send(unexpected(std::string(kUnavailable)));
    } else if (message->kind == WorkerMessage::Kind::Art || message->kind == WorkerMessage::Kind::AppIcon) {
      message->image_reply.send(std::nullopt);
    }
  }
}

void run_media_thread(std::shared_ptr<MediaQueue> queue, fw::AppHandle app, std::shared_ptr<SharedSnapshot> shared) {
  auto publish = [app, shared](const MediaSnapshot& snapshot) { emit_media_changed(app, *shared, snapshot); };
  auto sessions = app.media_sessions();
  // Stays in this call, on the same thread, for as long as the queue is open.
  if (!sessions) return serve_unavailable(*queue, publish, sessions.error().message);
  WorkerHost host;
  host.publish = publish;
  host.after = [app](std::chrono::milliseconds delay, std::function<void()> work) {
    (void)app.runtime().post_after(delay, std::move(work));
  };
  host.fetch_art = [network = system_art_network()](const std::string& url) { return fetch_art(network, url); };
  // A local object, so its watches are withdrawn on this thread when run returns.
  MediaWorker worker(std::move(queue), std::move(*sessions), std::move(host));
  worker.run();
}

}  // namespace tobri::desktop::media
