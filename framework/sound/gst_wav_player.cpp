// The player slot on GStreamer: one pipeline at a time, each owned by a
// Playing record. The bus marks the record ended at end-of-stream or error;
// stop(), the next sound, or the default main context (when one runs) then
// takes the pipeline down.
#include "framework/sound/gst_wav_player.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <atomic>
#include <condition_variable>

#include <fmt/format.h>

#include "framework/sound/gstreamer.h"

namespace tobri::fw {

struct GstWavPlayer::Playing {
  GstElement* pipeline = nullptr;
  std::shared_ptr<const std::vector<uint8_t>> wav;  // the bytes appsrc reads from
  std::mutex mutex;                                 // guards ended
  std::condition_variable changed;
  bool ended = false;
  std::atomic<bool> stopped{false};

  void mark_ended() {
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    changed.notify_all();
  }
  // Idempotent; the first caller waits for the pipeline's threads to end.
  void stop() {
    if (stopped.exchange(true)) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    mark_ended();
  }
  ~Playing() {
    stop();
    gst_object_unref(pipeline);
  }
};

namespace {

using PlayingRef = std::weak_ptr<GstWavPlayer::Playing>;

gboolean stop_ended(gpointer data) {
  if (auto playing = static_cast<PlayingRef*>(data)->lock()) playing->stop();
  return G_SOURCE_REMOVE;
}

void delete_ref(gpointer data) { delete static_cast<PlayingRef*>(data); }

// On a streaming thread; nobody pops the bus, so every message is dropped here.
GstBusSyncReply on_message(GstBus*, GstMessage* message, gpointer data) {
  const auto type = GST_MESSAGE_TYPE(message);
  if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) {
    const auto& ref = *static_cast<PlayingRef*>(data);
    if (auto playing = ref.lock()) {
      playing->mark_ended();
      // The pipeline cannot be stopped from its own thread.
      g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, stop_ended, new PlayingRef(ref), delete_ref);
    }
  }
  return GST_BUS_DROP;
}

void release_bytes(gpointer data) { delete static_cast<std::shared_ptr<const std::vector<uint8_t>>*>(data); }

}  // namespace

GstWavPlayer::GstWavPlayer(std::string sink) : sink_(std::move(sink)) {}

GstWavPlayer::~GstWavPlayer() { stop(); }

void GstWavPlayer::stop() {
  std::lock_guard lock(mutex_);
  if (playing_) playing_->stop();
  playing_.reset();
}

Status GstWavPlayer::play(std::shared_ptr<const std::vector<uint8_t>> wav) {
  if (!wav || wav->empty()) return fail(ErrorCode::Other, "no WAV image to play");
  return start(fmt::format("appsrc name=src format=bytes ! wavparse ! audioconvert ! audioresample ! {}", sink_),
               std::move(wav));
}

Status GstWavPlayer::play_file(const std::filesystem::path& path) {
  if (auto started = ensure_gstreamer(); !started) return started;
  GError* error = nullptr;
  gchar* uri = gst_filename_to_uri(path.c_str(), &error);
  if (!uri) {
    std::string text = error ? error->message : "not a file name";
    if (error) g_error_free(error);
    return fail(ErrorCode::Other, text);
  }
  const std::string description =
      fmt::format("uridecodebin uri=\"{}\" ! audioconvert ! audioresample ! {}", uri, sink_);
  g_free(uri);
  return start(description, nullptr);
}

Status GstWavPlayer::start(const std::string& description, std::shared_ptr<const std::vector<uint8_t>> wav) {
  if (auto started = ensure_gstreamer(); !started) return started;
  std::lock_guard lock(mutex_);
  // The sound before stops first: sounds never overlap.
  if (playing_) playing_->stop();
  playing_.reset();

  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error || !pipeline) {
    std::string text = error ? error->message : "the pipeline could not be built";
    if (error) g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return fail(ErrorCode::Unsupported, fmt::format("cannot play sound: {}", text));
  }
  auto playing = std::make_shared<Playing>();
  playing->pipeline = pipeline;
  playing->wav = wav;
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, on_message, new PlayingRef(playing), delete_ref);
  gst_object_unref(bus);

  if (wav) {
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstCaps* caps = gst_caps_new_empty_simple("audio/x-wav");
    gst_app_src_set_caps(GST_APP_SRC(source), caps);
    gst_caps_unref(caps);
    // The buffer holds its own reference to the bytes for as long as GStreamer reads them.
    auto* keep = new std::shared_ptr<const std::vector<uint8_t>>(wav);
    GstBuffer* buffer =
        gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(wav->data()), wav->size(), 0,
                                    wav->size(), keep, release_bytes);
    gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
    gst_app_src_end_of_stream(GST_APP_SRC(source));
    gst_object_unref(source);
  }
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    return fail(ErrorCode::Other, "the sound did not start");
  }
  playing_ = std::move(playing);
  return Ok{};
}

bool GstWavPlayer::wait_until_finished(std::chrono::milliseconds limit) {
  std::shared_ptr<Playing> playing;
  {
    std::lock_guard lock(mutex_);
    playing = playing_;
  }
  if (!playing) return false;
  std::unique_lock lock(playing->mutex);
  return playing->changed.wait_for(lock, limit, [&] { return playing->ended; });
}

GstSoundOutput::GstSoundOutput(std::string sink, std::filesystem::path alert_file)
    : alert_file_(std::move(alert_file)), slot_(sink), alert_(std::move(sink)) {}

bool play_message_sound(GstWavPlayer& player, const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return false;
  return static_cast<bool>(player.play_file(file));
}

}  // namespace tobri::fw
