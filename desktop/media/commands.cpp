// The media commands: the snapshot, whether the panel shows media, the
// controls, album art and app icons. Everything that needs the media
// sessions goes to the worker as a message; each answer comes back on a
// reply made for that one request, waited for at most 3 seconds.
#include <pthread.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>

#include "core/json/convert.h"
#include "core/json/enumeration.h"
#include "desktop/media/media.h"
#include "desktop/media/picture.h"
#include "desktop/media/worker.h"
#include "framework/guarded.h"

namespace tobri::desktop {
namespace {

using media::ControlAnswer;
using media::ImageAnswer;
using media::MediaState;
using media::Reply;
using media::ReplySender;
using media::WorkerMessage;

constexpr std::string_view kMediaTaskPanicked = "media task panicked";
constexpr std::chrono::milliseconds kReplyLimit{3000};

// Posts the message and waits for its reply until the limit has passed on
// the app's clock; none when the worker is gone, dropped the
// request or did not answer in time.
template <class T>
std::optional<T> exchange(const fw::AppHandle& app, media::MediaQueue& queue, WorkerMessage message,
                          const std::shared_ptr<Reply<T>>& reply) {
  // The limit is armed just before the message goes, so the worker never
  // sees a request whose limit is not running yet.
  std::weak_ptr<Reply<T>> weak = reply;
  fw::TimedTask expiry = app.runtime().post_after(kReplyLimit, [weak] {
    if (auto r = weak.lock()) r->close();
  });
  if (!queue.post(std::move(message))) {
    expiry.cancel();
    return std::nullopt;
  }
  std::optional<T> answer = reply->wait();
  expiry.cancel();
  return answer;
}

ImageAnswer image_request(const fw::AppHandle& app, media::MediaQueue& queue, WorkerMessage::Kind kind,
                          std::string text) {
  auto reply = std::make_shared<Reply<ImageAnswer>>();
  WorkerMessage message = WorkerMessage::of(kind);
  message.text = std::move(text);
  message.image_reply = ReplySender<ImageAnswer>(reply);
  return exchange(app, queue, std::move(message), reply).value_or(std::nullopt);
}

Json image_json(const ImageAnswer& image) { return json::or_null(image); }

// The media commands' blocking runner (see core_blocking).
template <class F>
fw::Task<CommandResult> media_blocking(fw::AppHandle app, F&& work) {
  detail::check_closure<F>();
  return run_blocking(std::move(app), std::string(kMediaTaskPanicked), std::decay_t<F>(std::move(work)));
}

const json::Enumeration<fw::MediaAction>& media_actions() {
  static const auto actions = json::enumeration<fw::MediaAction>({{"playPause", fw::MediaAction::PlayPause},
                                                                   {"next", fw::MediaAction::Next},
                                                                   {"previous", fw::MediaAction::Previous}});
  return actions;
}

CommandResult media_get(CommandCall& call) {
  auto media = call.state<MediaState>("media");
  return media::media_snapshot_json(media->snapshot->copy());
}

CommandResult media_set_active(CommandCall& call) {
  auto media = call.state<MediaState>("media");
  WorkerMessage message = WorkerMessage::of(WorkerMessage::Kind::SetActive);
  message.active = call.boolean("active");
  (void)media->queue->post(std::move(message));
  return Json(nullptr);
}

fw::Task<CommandResult> media_control(CommandCall call) {
  auto media = call.state<MediaState>("media");
  const fw::MediaAction action = call.record("action", media_actions());
  const fw::AppHandle app = call.app();
  co_return co_await media_blocking(call.app(), [&]() -> CommandResult {
    auto done = media_control_request(app, action);
    if (!done) return unexpected(CommandError{CommandErrorKind::InvalidState, std::move(done).error()});
    return Json(nullptr);
  });
}

fw::Task<CommandResult> media_get_art(CommandCall call) {
  auto media = call.state<MediaState>("media");
  const std::string key = call.text("key");
  const fw::AppHandle app = call.app();
  co_return co_await media_blocking(call.app(), [&] {
    return image_json(image_request(app, *media->queue, WorkerMessage::Kind::Art, key));
  });
}

fw::Task<CommandResult> media_get_app_icon(CommandCall call) {
  auto media = call.state<MediaState>("media");
  const std::string app_id = call.text("appId");
  const fw::AppHandle app = call.app();
  co_return co_await media_blocking(call.app(), [&] {
    // Only a desktop entry's id is looked up; any other text has no icon.
    if (!media::is_desktop_file_id(app_id)) return Json(nullptr);
    return image_json(image_request(app, *media->queue, WorkerMessage::Kind::AppIcon, app_id));
  });
}

}  // namespace

Expected<Ok, std::string> media_control_request(const fw::AppHandle& app, fw::MediaAction action) {
  auto media = app.try_state<MediaState>();
  if (!media) return unexpected(std::string(media::kNoResponse));
  auto reply = std::make_shared<Reply<ControlAnswer>>();
  WorkerMessage message = WorkerMessage::of(WorkerMessage::Kind::Control);
  message.action = action;
  message.control_reply = ReplySender<ControlAnswer>(reply);
  std::optional<ControlAnswer> answer = exchange(app, *media->queue, std::move(message), reply);
  if (!answer) return unexpected(std::string(media::kNoResponse));
  return std::move(*answer);
}

CommandRows register_media(fw::AppHandle& app) {
  auto state = std::make_shared<MediaState>();
  state->queue = std::make_shared<media::MediaQueue>();
  state->snapshot = std::make_shared<media::SharedSnapshot>();
  try {
    std::thread([queue = state->queue, app, shared = state->snapshot]() mutable {
      pthread_setname_np(pthread_self(), "tobri-media");
      fw::run_guarded("tobri_desktop_lib::media", "the media worker",
                      [&] { media::run_media_thread(std::move(queue), std::move(app), std::move(shared)); });
    }).detach();
  } catch (const std::system_error&) {
    throw std::runtime_error("failed to spawn media thread");
  }
  (void)app.manage(state);
  return media_commands();
}

CommandRows media_commands() {
  static constexpr std::array kCommands{
      sync_command("media_get", media_get),
      sync_command("media_set_active", media_set_active),
      async_command("media_control", media_control),
      async_command("media_get_art", media_get_art),
      async_command("media_get_app_icon", media_get_app_icon),
  };
  return kCommands;
}

}  // namespace tobri::desktop
