// The decoder: fdsrc → decodebin → audioconvert → appsink asking for
// interleaved F32LE at the stream's own rate and channel count. The source
// reads the descriptor the file was checked on, so what is decoded is the
// regular file that was opened, whatever has taken its path since. The first
// audio pad decodebin exposes is the track; any other pad drains into a
// fakesink so its demuxer keeps going. Samples are pulled from the appsink,
// which holds only a few buffers, so decoding never runs far ahead of the
// 30-second cut.
#include "framework/sound/decode_audio.h"

#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "framework/chosen_file.h"
#include "framework/sound/gstreamer.h"

namespace tobri::fw {
namespace {

// How long a pull waits before it looks at the bus again.
constexpr GstClockTime kPullWait = 50 * GST_MSECOND;
// A decoder that produces nothing for this long is given up (a guard against
// a stuck plug-in, not a timing rule).
constexpr GstClockTime kStalled = 20 * GST_SECOND;

// What the pad-added handler (on a streaming thread) shares with the puller.
struct Pads {
  GstElement* pipeline = nullptr;
  GstElement* convert = nullptr;
  std::mutex mutex;  // guards the two flags
  bool audio_linked = false;
  bool no_more_pads = false;
};

bool is_audio(GstPad* pad) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  bool audio = false;
  if (caps && gst_caps_get_size(caps) > 0) {
    audio = g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
  }
  if (caps) gst_caps_unref(caps);
  return audio;
}

void on_pad_added(GstElement*, GstPad* pad, gpointer data) {
  auto* pads = static_cast<Pads*>(data);
  if (is_audio(pad)) {
    std::lock_guard lock(pads->mutex);
    if (!pads->audio_linked) {
      GstPad* sink = gst_element_get_static_pad(pads->convert, "sink");
      pads->audio_linked = gst_pad_link(pad, sink) == GST_PAD_LINK_OK;
      gst_object_unref(sink);
      if (pads->audio_linked) return;
    }
  }
  // Another track: drained unheard.
  GstElement* drain = gst_element_factory_make("fakesink", nullptr);
  if (!drain) return;
  g_object_set(drain, "sync", FALSE, "async", FALSE, nullptr);
  gst_bin_add(GST_BIN(pads->pipeline), drain);
  gst_element_sync_state_with_parent(drain);
  GstPad* sink = gst_element_get_static_pad(drain, "sink");
  gst_pad_link(pad, sink);
  gst_object_unref(sink);
}

void on_no_more_pads(GstElement*, gpointer data) {
  auto* pads = static_cast<Pads*>(data);
  std::lock_guard lock(pads->mutex);
  pads->no_more_pads = true;
}

std::string error_text(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  g_free(debug);
  return text;
}

// Closes the file's descriptor on every way out, after the pipeline that reads it.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() { ::close(fd); }
};

// Owns the pipeline and stops it on every way out.
struct Pipeline {
  GstElement* element = nullptr;
  ~Pipeline() {
    if (!element) return;
    gst_element_set_state(element, GST_STATE_NULL);
    gst_object_unref(element);
  }
};

}  // namespace

Result<DecodedAudio> decode_audio(const std::filesystem::path& path, std::chrono::seconds limit) {
  // Opening first tells a file that cannot be read from one that does not
  // decode. The user chose the path: a folder, FIFO or device holds no audio
  // and is refused, never waited on.
  auto opened = open_chosen_file(path);
  if (!opened) {
    const bool no_file = opened.error().kind == ChosenFileError::Kind::NotAFile;
    return fail(no_file ? ErrorCode::Other : ErrorCode::Io, opened.error().message);
  }
  const FileDescriptor file{*opened};

  if (auto started = ensure_gstreamer(); !started) return unexpected(std::move(started).error());

  // Declared before the pipeline, so it outlives the pipeline's threads.
  Pads pads;
  Pipeline pipeline{gst_pipeline_new("tobri-decode")};
  GstElement* source = gst_element_factory_make("fdsrc", nullptr);
  GstElement* decode = gst_element_factory_make("decodebin", nullptr);
  GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!pipeline.element || !source || !decode || !convert || !sink) {
    for (GstElement* e : {source, decode, convert, sink}) {
      if (e) gst_object_unref(gst_object_ref_sink(e));
    }
    return fail(ErrorCode::Unsupported, "the GStreamer base plug-ins are missing");
  }
  gst_bin_add_many(GST_BIN(pipeline.element), source, decode, convert, sink, nullptr);
  g_object_set(source, "fd", file.fd, nullptr);
  GstCaps* caps = gst_caps_from_string("audio/x-raw, format=(string)F32LE, layout=(string)interleaved");
  gst_app_sink_set_caps(GST_APP_SINK(sink), caps);
  gst_caps_unref(caps);
  g_object_set(sink, "sync", FALSE, "max-buffers", 8u, "drop", FALSE, "emit-signals", FALSE, nullptr);
  if (!gst_element_link(source, decode) || !gst_element_link(convert, sink)) {
    return fail(ErrorCode::Other, "the decoding pipeline could not be linked");
  }

  pads.pipeline = pipeline.element;
  pads.convert = convert;
  g_signal_connect(decode, "pad-added", G_CALLBACK(on_pad_added), &pads);
  g_signal_connect(decode, "no-more-pads", G_CALLBACK(on_no_more_pads), &pads);

  GstBus* bus = gst_element_get_bus(pipeline.element);
  const auto take_error = [bus]() -> std::optional<std::string> {
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (!message) return std::nullopt;
    std::string text = error_text(message);
    gst_message_unref(message);
    return text;
  };

  DecodedAudio out;
  uint64_t wanted = 0;  // limit × rate, once the rate is known
  std::optional<std::string> failure;
  GstClockTime idle = 0;
  if (gst_element_set_state(pipeline.element, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    failure = take_error().value_or("the decoding pipeline did not start");
  }
  while (!failure && (wanted == 0 || out.samples.size() < wanted)) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kPullWait);
    if (!sample) {
      if (gst_app_sink_is_eos(GST_APP_SINK(sink))) break;
      if (auto error = take_error()) {
        failure = std::move(error);
        break;
      }
      {
        std::lock_guard lock(pads.mutex);
        if (pads.no_more_pads && !pads.audio_linked) {
          failure = "the file has no audio track";
          break;
        }
      }
      idle += kPullWait;
      if (idle >= kStalled) {
        failure = "the decoder stalled";
        break;
      }
      continue;
    }
    idle = 0;
    GstAudioInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_audio_info_from_caps(&info, gst_sample_get_caps(sample)) && info.channels > 0 && info.rate > 0 &&
        buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      if (out.sample_rate == 0) {
        out.sample_rate = static_cast<uint32_t>(info.rate);
        wanted = static_cast<uint64_t>(limit.count()) * out.sample_rate;
      }
      const auto channels = static_cast<std::size_t>(info.channels);
      const std::size_t frames = map.size / (sizeof(float) * channels);
      for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c) {
          float x;
          std::memcpy(&x, map.data + (f * channels + c) * sizeof(float), sizeof x);
          sum += x;
        }
        out.samples.push_back(sum / static_cast<float>(channels));
      }
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  gst_object_unref(bus);

  // A failure after some sound ends the decoding there, like the end of the file.
  if (wanted != 0 && out.samples.size() > wanted) out.samples.resize(wanted);
  if (out.samples.empty()) {
    return fail(ErrorCode::Other, failure ? *failure : std::string("the file holds no audio samples"));
  }
  return out;
}

}  // namespace tobri::fw
