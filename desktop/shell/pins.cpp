// Pinned widgets: their windows, the frames they report, and the pin
// commands. Window work of the commands runs on the blocking pool (it waits
// for the main thread); requests that nobody needs to wait for (destroy,
// show) are queued there instead.
#include "desktop/shell/pins.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>

#include "core/core_state.h"
#include "desktop/board/board.h"
#include "desktop/shell/pin_drag.h"
#include "desktop/shell/placement.h"
#include "desktop/shell/shape.h"
#include "desktop/shell/shutdown.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

using core::board::BoardWidget;
using core::board::PinFrame;
using core::board::PinLayer;
using core::board::WidgetKind;
using core::board::WidgetPin;

constexpr double kMinHeight = 104;
constexpr double kWideMinWidth = 156;    // tasks and notes
constexpr double kNarrowMinWidth = 104;  // timer and media
constexpr double kOffScreenMargin = 24;  // logical pixels in from the work area's top right
// The largest side a pin window is made with, whatever a page or a stored
// frame asks for (the X11 limit).
constexpr double kMaxSide = 32767;

double minimum_width(WidgetKind kind) {
  return kind == WidgetKind::Tasks || kind == WidgetKind::Notes ? kWideMinWidth : kNarrowMinWidth;
}

std::string pin_label(std::string_view id) { return std::string(kPinLabelPrefix) + std::string(id); }

// The larger of a size and its minimum, at most kMaxSide; not a number gives
// the minimum.
double at_least(double value, double minimum) {
  return std::isnan(value) ? minimum : std::clamp(value, minimum, kMaxSide);
}

// The window's frame at the position a drag ended at; the size from the
// window, or the grab's when the window cannot be read.
PinFrame pin_frame_from_window(const fw::AppHandle& app, const std::string& label, int32_t x, int32_t y,
                               double fallback_w, double fallback_h) {
  double w = fallback_w;
  double h = fallback_h;
  if (auto state = fw::Window(app, label).state(); state && state->scale > 0) {
    w = state->size.width / state->scale;
    h = state->size.height / state->scale;
  }
  return PinFrame{x, y, round_to_i64(w), round_to_i64(h)};
}

// Queued on the main thread; not waited for, a refusal ignored.
void request_destroy(const fw::AppHandle& app, const std::string& label) {
  (void)app.run_on_main([app, label] {
    if (auto window = app.window(label)) (void)window->destroy();
  });
}
void request_show(const fw::AppHandle& app, const std::string& label) {
  (void)app.run_on_main([app, label] {
    if (auto window = app.window(label)) (void)window->show();
  });
}

bool on_monitor(const fw::Rect& r, fw::Point p) {
  return static_cast<int64_t>(r.x) <= p.x && p.x < static_cast<int64_t>(r.x) + r.width &&
         static_cast<int64_t>(r.y) <= p.y && p.y < static_cast<int64_t>(r.y) + r.height;
}

// Where a newly opened window goes: its stored place when (x + 16, y + 16)
// is on a monitor, else 24 logical pixels in from the top right of the
// primary monitor's work area.
fw::Point opening_position(const fw::AppHandle& app, const PinFrame& frame, const fw::Window& window) {
  const fw::Point stored{round_to_i32(static_cast<double>(frame.x)), round_to_i32(static_cast<double>(frame.y))};
  const fw::Point probe{static_cast<int32_t>(static_cast<uint32_t>(stored.x) + 16u),
                        static_cast<int32_t>(static_cast<uint32_t>(stored.y) + 16u)};
  const auto monitors = app.monitors();
  if (std::any_of(monitors.begin(), monitors.end(), [&](const fw::Monitor& m) { return on_monitor(m.bounds, probe); })) {
    return stored;
  }
  const auto primary = app.primary_monitor();
  const auto state = window.state();
  if (!primary || !state) return stored;
  const int32_t margin = round_to_i32(std::trunc(kOffScreenMargin * primary->scale));
  const fw::Rect& area = primary->work_area;
  return fw::Point{static_cast<int32_t>(area.x + static_cast<int64_t>(area.width) - state->size.width - margin),
                   area.y + margin};
}

core::Result<std::vector<BoardWidget>> list_with_pins(core::Core& core) {
  return core.widgets.store()->list_with_pins();
}

// Every pinned widget the store can read, for a reconciliation. A widget
// whose rows do not read (an outside edit) is left out, and warned about
// once until it reads again; every other pin goes on.
core::Result<std::vector<BoardWidget>> read_pins(const fw::AppHandle& app, core::Core& core) {
  auto board = core.widgets.store()->read_board();
  if (!board) return unexpected(std::move(board).error());
  if (const auto pins = app.try_state<Pins>()) {
    for (const auto& row : pins->newly_unreadable(std::move(board->unreadable))) {
      log::warn(kPinsLog, "widget {} left out: its row does not read: {}", row.id, row.error.display());
    }
  }
  return std::move(board->widgets);
}

// The windows follow whatever the store holds (after a failed command, or a
// window destroyed); a failure of this read is logged when it is a storage one.
void reconcile_with_store(const fw::AppHandle& app, core::Core& core) {
  if (auto list = read_pins(app, core)) {
    reconcile_pins(app, *list);
  } else {
    (void)command_error_from_core(std::move(list).error());
  }
}

// The widget with that id, read without the board lock.
fw::Task<Expected<BoardWidget, CommandError>> load_board_widget(const fw::AppHandle& app,
                                                                std::shared_ptr<core::Core> core,
                                                                const std::string& id) {
  if (!is_widget_id(id)) co_return unexpected(CommandError{CommandErrorKind::InvalidInput, "not a widget id"});
  std::optional<BoardWidget> found;
  auto work = [core, id, &found]() -> CommandResult {
    auto list = list_with_pins(*core);
    if (!list) return unexpected(command_error_from_core(std::move(list).error()));
    for (auto& w : *list) {
      if (w.id == id) found = std::move(w);
    }
    return Json(nullptr);
  };
  CommandResult read = co_await core_blocking(app, work);
  if (!read) co_return unexpected(std::move(read).error());
  if (!found) co_return unexpected(CommandError{CommandErrorKind::InvalidInput, "no such widget"});
  co_return std::move(*found);
}

// Whether another program's window lies under the point (the desktop and
// the taskbar do not count): top when one does, desktop otherwise.
PinLayer drop_layer(const fw::AppHandle& app, fw::Point probe) {
  const auto windows = app.desktop_windows();
  if (!windows) return PinLayer::Desktop;
  const Cover cover = classify_window_at(*windows, app.monitors(), probe, static_cast<int64_t>(::getpid()));
  return cover.found ? PinLayer::Top : PinLayer::Desktop;
}

core::Result<std::vector<BoardWidget>> store_moved_pin(core::Core& core, int64_t now_ms, const std::string& id,
                                                       const PinFrame& frame, bool desktop) {
  auto& store = *core.widgets.store();
  auto read = store.get(id);
  if (!read) return unexpected(std::move(read).error());
  if (!*read) return unexpected(core::CoreError::not_found("widget", id));
  const BoardWidget widget = **read;
  if (!widget.pin) return unexpected(core::CoreError::not_found("pin", id));
  const bool held = widget.pin->holds_slot;
  const auto lock = core.widgets.lock_layout();
  if (desktop) {
    if (auto pinned = store.pin(id, WidgetPin{PinLayer::Desktop, frame, held}, now_ms); !pinned) {
      return unexpected(std::move(pinned).error());
    }
    if (held) {
      if (auto released = store.release_slot(id, now_ms); !released) return unexpected(std::move(released).error());
    }
  } else if (held) {
    if (auto pinned = store.pin(id, WidgetPin{PinLayer::Top, frame, true}, now_ms); !pinned) {
      return unexpected(std::move(pinned).error());
    }
  } else {
    (void)store.set_pin_frame(id, frame, now_ms);
    auto place = core.widgets.find_widget_place(widget);
    if (!place) return unexpected(std::move(place).error());
    if (auto placed = store.unpin_and_place(id, *place, PinLayer::Top, now_ms); !placed) {
      return unexpected(std::move(placed).error());
    }
  }
  return store.list_with_pins();
}

core::Result<std::vector<BoardWidget>> store_dragged_out_pin(core::Core& core, int64_t now_ms,
                                                             const std::string& id, const PinFrame& frame,
                                                             PinLayer layer) {
  auto& store = *core.widgets.store();
  auto read = store.get(id);
  if (!read) return unexpected(std::move(read).error());
  if (!*read) return unexpected(core::CoreError::not_found("widget", id));
  if ((*read)->kind == WidgetKind::Plugin) {
    return unexpected(core::CoreError::invalid_input("plugin widgets can't be pinned out yet"));
  }
  if ((*read)->pin) return unexpected(core::CoreError::invalid_state("this widget is already pinned"));
  const auto lock = core.widgets.lock_layout();
  if (auto pinned = store.pin(id, WidgetPin{layer, frame, true}, now_ms); !pinned) {
    return unexpected(std::move(pinned).error());
  }
  if (layer == PinLayer::Desktop) {
    if (auto released = store.release_slot(id, now_ms); !released) return unexpected(std::move(released).error());
  }
  return store.list_with_pins();
}

// Whether the store still holds the pin of widget `id`; yes when it cannot
// be read (the window stays, as it would have), and while the widget is
// being dragged out.
bool still_pinned(const fw::AppHandle& app, const std::string& id) {
  if (const auto pins = app.try_state<Pins>(); pins && pins->dragging() == id) return true;
  const auto core = app.try_state<core::Core>();
  if (!core) return true;
  const auto read = core->widgets.store()->get(id);
  return !read || (*read && (*read)->pin);
}

// Opens the window of a stored pin, hidden, and shows it at its stored
// place (or at the primary monitor's top right when that is on no monitor),
// on its layer.
void open_stored_pin(const fw::AppHandle& app, const BoardWidget& widget) {
  const WidgetPin& pin = *widget.pin;
  const std::string label = pin_label(widget.id);
  const auto pins = app.try_state<Pins>();
  // Another reconciliation is opening it; that one looks again once it is
  // done (the window it opens may be destroyed before then).
  if (pins && !pins->begin_opening(label)) return;
  struct Opening {
    fw::AppHandle app;
    std::shared_ptr<Pins> pins;
    std::string label;
    ~Opening() {
      if (pins && pins->end_opening(label)) reconcile_stored_pins(app);
    }
  } opening{app, pins, label};
  if (app.window(label)) return;
  auto window = open_pin_window(app, widget, static_cast<double>(pin.frame.w), static_cast<double>(pin.frame.h),
                                pin.layer);
  if (!window) {
    log::error(kPinsLog, "could not open pin {}: {}", widget.id, window.error().message);
    return;
  }
  // The widget may have been unpinned or removed since this reconciliation
  // read the store, and the command that did it found no window to close.
  // Read once the window exists: a command that changes the store after this
  // read finds the window and closes it itself.
  if (!still_pinned(app, widget.id)) {
    (void)window->destroy();
    return;
  }
  (void)window->set_position(opening_position(app, pin.frame, *window));
  // On its layer before it shows (a top pin is on top after a restart too):
  // its first frame is where it stays.
  set_pin_layer(*window, pin.layer);
  (void)window->show();
}

// "pins://dragging" to the one pin window; a failure is ignored.
void emit_pins_dragging(const fw::AppHandle& app, const std::string& label, bool dragging) {
  (void)app.emit_to(label, kPinsDraggingEvent, Json(dragging));
}

}  // namespace

// --- the state ----------------------------------------------------------------------

std::optional<std::string> Pins::dragging() const {
  std::lock_guard lock(dragging_mutex_);
  return dragging_;
}

bool Pins::begin_drag_out(const std::string& id) {
  std::lock_guard lock(dragging_mutex_);
  if (dragging_) return false;
  dragging_ = id;
  return true;
}

void Pins::end_drag_out() {
  std::lock_guard lock(dragging_mutex_);
  dragging_.reset();
}

bool Pins::begin_opening(const std::string& label) {
  std::lock_guard lock(opening_mutex_);
  if (opening_.insert(label).second) return true;
  wanted_again_.insert(label);
  return false;
}

bool Pins::end_opening(const std::string& label) {
  std::lock_guard lock(opening_mutex_);
  opening_.erase(label);
  return wanted_again_.erase(label) != 0;
}

std::vector<core::board::UnreadableWidget> Pins::newly_unreadable(std::vector<core::board::UnreadableWidget> rows) {
  std::vector<core::board::UnreadableWidget> fresh;
  std::set<std::string> seen;
  std::lock_guard lock(unreadable_mutex_);
  for (auto& row : rows) {
    seen.insert(row.id);
    if (unreadable_.count(row.id) == 0) fresh.push_back(std::move(row));
  }
  unreadable_ = std::move(seen);
  return fresh;
}

PinFrameWriter::PinFrameWriter(fw::AppHandle app, std::shared_ptr<core::Core> core)
    : app_(std::move(app)), core_(std::move(core)) {}

void PinFrameWriter::report(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  pending_.insert(id);
  map_waits_.erase(id);
  arm();
}

void PinFrameWriter::arm() {
  // The quiet period starts again from now.
  flush_.cancel();
  std::weak_ptr<PinFrameWriter> weak = weak_from_this();
  flush_ = app_.runtime().post_after(
      kQuiet,
      [weak] {
        if (auto self = weak.lock()) self->write_pending();
      },
      fw::RunOn::Blocking);
}

PinFrameWriter::Reading PinFrameWriter::read(const std::string& id) const {
  // Where the window shows now. A window that does not show while the app
  // has it shown waits for the window system to map it; one that is hidden
  // (while a drag passes over the panel) or gone is written at its next
  // move or resize.
  const fw::Window window(app_, pin_label(id));
  const auto state = window.state();
  const auto shown = window.shown_frame();
  if (!shown || !state || !(state->scale > 0)) {
    if (state && state->visible) return Reading{Reading::Kind::Unmapped, {}, {}};
    return Reading{Reading::Kind::Absent, {}, !shown ? shown.error().message : "its window is gone"};
  }
  return Reading{Reading::Kind::Shown,
                 PinFrame{shown->x, shown->y, round_to_i64(shown->width / state->scale),
                          round_to_i64(shown->height / state->scale)},
                 {}};
}

std::vector<PinFrameWriter::Reading> PinFrameWriter::read_all(const std::vector<std::string>& ids) const {
  std::vector<Reading> readings;
  readings.reserve(ids.size());
  for (const auto& id : ids) readings.push_back(read(id));
  return readings;
}

void PinFrameWriter::store(const std::vector<std::string>& ids, const std::vector<Reading>& readings) {
  auto& store = *core_->widgets.store();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i];
    const Reading& reading = readings[i];
    if (reading.kind == Reading::Kind::Absent) {
      log::debug(kPinsLog, "pin {} not saved: {}", id, reading.why);
      continue;
    }
    if (reading.kind != Reading::Kind::Shown) continue;
    // A pin row that does not read (an outside edit) is never written over:
    // it reads again as it was once it is mended.
    auto read = store.get(id);
    if (!read) {
      log::debug(kPinsLog, "pin {} not saved: {}", id, read.error().display());
      continue;
    }
    if (!*read || !(*read)->pin) {
      log::debug(kPinsLog, "pin {} not saved: {}", id, core::CoreError::not_found("pin", id).display());
      continue;
    }
    if (auto written = store.set_pin_frame(id, reading.frame, app_.time()->now_ms()); !written) {
      log::debug(kPinsLog, "pin {} not saved: {}", id, written.error().display());
    }
  }
}

void PinFrameWriter::write_pending() {
  std::vector<std::string> batch;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    batch.assign(pending_.begin(), pending_.end());
    pending_.clear();
    in_flight_.insert(batch.begin(), batch.end());
  }
  const std::vector<Reading> readings = read_all(batch);
  {
    std::lock_guard writing(write_mutex_);
    bool closed = false;
    {
      std::lock_guard lock(mutex_);
      closed = closed_;
    }
    // Once closed, the write before the exit has read these windows again
    // (and later) and stores them itself.
    if (!closed) store(batch, readings);
  }
  std::lock_guard lock(mutex_);
  for (const auto& id : batch) in_flight_.erase(in_flight_.find(id));
  if (closed_) return;
  bool waiting = false;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const std::string& id = batch[i];
    if (readings[i].kind != Reading::Kind::Unmapped) {
      map_waits_.erase(id);
      continue;
    }
    if (pending_.count(id) != 0) continue;  // reported again meanwhile
    if (++map_waits_[id] > kMapWaits) {
      map_waits_.erase(id);
      log::debug(kPinsLog, "pin {} not saved: the window system did not map its window", id);
      continue;
    }
    pending_.insert(id);
    waiting = true;
  }
  if (waiting) arm();
}

void PinFrameWriter::write_before_exit(const AskMain& ask_main) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    flush_.cancel();
    std::set<std::string> all(pending_.begin(), pending_.end());
    all.insert(in_flight_.begin(), in_flight_.end());
    pending_.clear();
    ids.assign(all.begin(), all.end());
  }
  if (ids.empty()) return;
  // The windows are read on the main thread. Asked from another thread, the
  // wait is bounded: a main thread that does not answer must not keep the
  // process from ending.
  std::optional<std::vector<Reading>> readings;
  if (app_.on_main_thread()) {
    readings = read_all(ids);
  } else {
    struct Answer {
      std::mutex mutex;
      std::condition_variable cv;
      std::optional<std::vector<Reading>> readings;
    };
    auto answer = std::make_shared<Answer>();
    auto self = shared_from_this();
    const auto asked = ask_main([self, answer, ids] {
      auto read = self->read_all(ids);
      std::lock_guard lock(answer->mutex);
      answer->readings = std::move(read);
      answer->cv.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    if (asked && answer->cv.wait_for(lock, kExitReadLimit, [&] { return answer->readings.has_value(); })) {
      readings = std::move(answer->readings);
    }
  }
  if (!readings) {
    log::warn(kPinsLog, "pins not saved before the exit: the windows could not be read in time");
    return;
  }
  std::lock_guard writing(write_mutex_);
  store(ids, *readings);
}

void write_pin_frames_before_exit(const fw::AppHandle& app, const PinFrameWriter::AskMain& ask_main) {
  if (const auto pins = app.try_state<Pins>()) pins->writer().write_before_exit(ask_main);
}

bool is_widget_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// --- the windows --------------------------------------------------------------------

fw::Result<fw::Window> open_pin_window(const fw::AppHandle& app, const BoardWidget& widget, double w, double h,
                                       PinLayer layer) {
  const double min_width = minimum_width(widget.kind);
  fw::WindowOptions options;
  options.label = pin_label(widget.id);
  options.url = "pin.html#" + widget.id;
  options.title = kPinWindowTitle;
  options.width = at_least(w, min_width);
  options.height = at_least(h, kMinHeight);
  options.min_width = min_width;
  options.min_height = kMinHeight;
  options.resizable = true;
  options.visible = false;
  options.focused = false;
  options.transparent = true;
  options.decorations = false;
  options.shadow = false;
  options.skip_taskbar = true;
  options.always_on_top = false;
  options.always_on_bottom = layer == PinLayer::Desktop;
  auto window = app.create_window(options);
  // Cut to the page's rounded root before it shows, for a screen without a
  // compositor.
  if (window) reshape_pin_window(app, options.label);
  return window;
}

void set_pin_layer(const fw::Window& window, PinLayer layer) {
  // One step: turning one layer on turns the other off, so the window's
  // state never has it on neither (the X window manager still gets two
  // requests, and may show it on neither between them).
  const fw::Status applied =
      layer == PinLayer::Top ? window.set_always_on_top(true) : window.set_always_on_bottom(true);
  if (!applied) log::warn(kPinsLog, "could not set pin layer: {}", applied.error().message);
}

void reconcile_pins(const fw::AppHandle& app, const std::vector<BoardWidget>& widgets) {
  std::optional<std::string> dragging;
  if (const auto pins = app.try_state<Pins>()) dragging = pins->dragging();

  std::map<std::string, const BoardWidget*> wanted;
  for (const auto& w : widgets) {
    if (w.pin) wanted[w.id] = &w;
  }

  std::set<std::string> open;
  for (const auto& label : app.window_labels()) {
    if (label.size() < kPinLabelPrefix.size() || label.rfind(kPinLabelPrefix, 0) != 0) continue;
    const std::string id = label.substr(kPinLabelPrefix.size());
    if (wanted.count(id) != 0 || (dragging && *dragging == id)) {
      open.insert(id);
      continue;
    }
    // Left out of `widgets` because its rows stopped reading, it is not
    // known to be unpinned: its window stays (re-layered once it reads).
    if (still_pinned(app, id)) continue;
    if (auto destroyed = fw::Window(app, label).destroy(); !destroyed) {
      log::warn(kPinsLog, "could not close pin {}: {}", id, destroyed.error().message);
    }
  }

  for (const auto& [id, widget] : wanted) {
    const WidgetPin& pin = *widget->pin;
    if (open.count(id) != 0) {
      set_pin_layer(fw::Window(app, pin_label(id)), pin.layer);
      continue;
    }
    if (!is_widget_id(id) || widget->kind == WidgetKind::Plugin) continue;
    open_stored_pin(app, *widget);
  }
}

void emit_sync_changed(const fw::AppHandle& app) {
  Json payload = Json::object();
  payload["area"] = "board";
  payload["from"] = "host";
  if (auto emitted = app.emit(kSyncChangedEvent, payload); !emitted) {
    log::warn(kPinsLog, "emit {} failed: {}", kSyncChangedEvent, emitted.error().message);
  }
}

void reconcile_stored_pins(const fw::AppHandle& app) {
  const auto core = app.try_state<core::Core>();
  if (!core) return;
  std::weak_ptr<core::Core> weak = core;
  boost::asio::post(app.runtime().blocking_executor(), [app, weak] {
    const auto core = weak.lock();
    if (!core || is_quitting()) return;
    reconcile_with_store(app, *core);
  });
}

void on_pin_window_event(const fw::AppHandle& app, const fw::WindowEvent& event) {
  if (event.label.rfind(kPinLabelPrefix, 0) != 0) return;
  if (event.kind == fw::WindowEventKind::CloseRequested) {
    // A pin closes only by its own commands; a window manager's close is refused.
    if (event.prevent) event.prevent();
    log::info(kPinsLog, "pin {} stays open: only its own commands close it", event.label.substr(kPinLabelPrefix.size()));
    return;
  }
  if (event.kind == fw::WindowEventKind::Destroyed) {
    // Destroyed by the app (unpinned, removed, a cancelled drag) the store no
    // longer holds its pin; destroyed from outside, it is made again.
    if (!is_quitting()) reconcile_stored_pins(app);
    return;
  }
  if (event.kind != fw::WindowEventKind::Moved && event.kind != fw::WindowEventKind::Resized) return;
  if (event.kind == fw::WindowEventKind::Resized) reshape_pin_window(app, event.label);
  if (const auto pins = app.try_state<Pins>()) pins->writer().report(event.label.substr(kPinLabelPrefix.size()));
}

void start_pins(fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  // 22, 23. The frame writer, and the state with nothing being dragged out.
  app.manage(std::make_shared<Pins>(std::make_shared<PinFrameWriter>(app, core)));
  // 24. A window for every stored pin (but those whose rows do not read).
  auto list = read_pins(app, *core);
  if (!list) {
    log::warn(kPinsLog, "could not read pinned widgets: {}", list.error().display());
    return;
  }
  reconcile_pins(app, *list);
}

// --- the commands -------------------------------------------------------------------

fw::Task<CommandResult> pins_unpin(CommandCall call) {
  auto core = call.state<core::Core>("core");
  fw::AppHandle app = call.app();
  std::string id = call.text("id");
  auto work = [core, app, id]() -> CommandResult {
    auto list = core->widgets.return_widget_to_board(id);
    if (!list) {
      CommandError error = command_error_from_core(std::move(list).error());
      reconcile_with_store(app, *core);
      return unexpected(std::move(error));
    }
    reconcile_pins(app, *list);
    emit_sync_changed(app);
    return Json(widgets_json(*list));
  };
  co_return co_await core_blocking(call.app(), work);
}

fw::Task<CommandResult> pins_drag_out(CommandCall call) {
  auto core = call.state<core::Core>("core");
  const fw::AppHandle app = call.app();
  const std::string id = call.text("id");
  const Grab grab = call.record("grab", read_grab);
  const auto pins = call.state<Pins>("pins");

  auto loaded = co_await load_board_widget(app, core, id);
  if (!loaded) co_return unexpected(std::move(loaded).error());
  const BoardWidget widget = std::move(loaded).value();
  if (widget.kind == WidgetKind::Plugin) {
    co_return unexpected(CommandError{CommandErrorKind::InvalidState, "plugin widgets can't be pinned out yet"});
  }
  if (widget.pin) co_return unexpected(CommandError{CommandErrorKind::InvalidState, "this widget is already pinned"});
  if (!pins->begin_drag_out(id)) {
    co_return unexpected(CommandError{CommandErrorKind::InvalidState, "already dragging a widget out"});
  }
  // From here on every outcome clears the drag-out slot.
  struct Slot {
    std::shared_ptr<Pins> pins;
    void release() {
      if (pins) pins->end_drag_out();
      pins.reset();
    }
    ~Slot() { release(); }
  } slot{pins};
  const std::string label = pin_label(id);

  auto open = [app, widget, grab]() -> CommandResult {
    auto window = open_pin_window(app, widget, grab.w, grab.h, PinLayer::Top);
    if (!window) return unexpected(internal_error("could not open the widget's window", window.error().message));
    return Json(nullptr);
  };
  auto opening = run_blocking(app, std::string(kCoreTaskPanicked), open);
  CommandResult opened = co_await std::move(opening);
  if (!opened) co_return unexpected(std::move(opened).error());

  auto drag = run_pin_drag(app, label, grab, false);
  auto dragged = co_await std::move(drag);
  if (!dragged || dragged->over_panel) {
    request_destroy(app, label);
    if (!dragged) co_return unexpected(std::move(dragged).error());
    co_return Json(nullptr);
  }

  const DragEnd end = *dragged;
  PinLayer layer = PinLayer::Desktop;
  auto store = [core, app, id, label, grab, end, &layer]() -> CommandResult {
    layer = drop_layer(app, fw::Point{end.cursor_x, end.cursor_y});
    const PinFrame frame = pin_frame_from_window(app, label, end.x, end.y, grab.w, grab.h);
    return command_result(store_dragged_out_pin(*core, app.time()->now_ms(), id, frame, layer), widgets_json);
  };
  CommandResult stored = co_await core_blocking(app, store);
  if (!stored) {
    request_destroy(app, label);
    co_return unexpected(std::move(stored).error());
  }
  pins->writer().report(id);  // where it shows once it rests, as for a moved pin
  auto relayer = [app, core, label, layer] {
    if (app.window(label)) {
      set_pin_layer(fw::Window(app, label), layer);
      return;
    }
    // Destroyed during the drag (by another program): the reconciliation
    // its destroy made read the store before the pin was in it. The pin
    // gets its window now. A destroy still to come reconciles by itself.
    reconcile_with_store(app, *core);
  };
  auto relayering = run_blocking(app, std::string(kCoreTaskPanicked), relayer);
  (void)co_await std::move(relayering);
  slot.release();
  emit_sync_changed(app);
  co_return stored;
}

fw::Task<CommandResult> pins_move(CommandCall call) {
  auto core = call.state<core::Core>("core");
  const fw::AppHandle app = call.app();
  const std::string id = call.text("id");
  const Grab grab = call.record("grab", read_grab);

  auto loaded = co_await load_board_widget(app, core, id);
  if (!loaded) co_return unexpected(std::move(loaded).error());
  if (!loaded->pin) co_return unexpected(CommandError{CommandErrorKind::InvalidState, "this widget isn't pinned"});
  const std::string label = pin_label(id);
  if (!app.window(label)) co_return unexpected(CommandError{CommandErrorKind::InvalidState, "this pin has no window"});

  emit_pins_dragging(app, label, true);
  auto drag = run_pin_drag(app, label, grab, true);
  auto dragged = co_await std::move(drag);
  emit_pins_dragging(app, label, false);
  if (!dragged) co_return unexpected(std::move(dragged).error());
  const DragEnd end = *dragged;

  if (end.over_panel) {
    auto back = [core, app, id, label]() -> CommandResult {
      auto list = core->widgets.return_widget_to_board(id);
      if (!list) {
        CommandError error = command_error_from_core(std::move(list).error());
        reconcile_with_store(app, *core);
        request_show(app, label);
        return unexpected(std::move(error));
      }
      reconcile_pins(app, *list);
      emit_sync_changed(app);
      return Json(widgets_json(*list));
    };
    co_return co_await core_blocking(app, back);
  }

  auto store = [core, app, id, label, grab, end]() -> CommandResult {
    const PinLayer layer = drop_layer(app, fw::Point{end.cursor_x, end.cursor_y});
    const PinFrame frame = pin_frame_from_window(app, label, end.x, end.y, grab.w, grab.h);
    auto list = store_moved_pin(*core, app.time()->now_ms(), id, frame, layer == PinLayer::Desktop);
    if (!list) {
      CommandError error = command_error_from_core(std::move(list).error());
      reconcile_with_store(app, *core);
      return unexpected(std::move(error));
    }
    // The drag's end is where the pointer left the window; what stays stored
    // is where it shows once it rests (another hand may have moved it).
    if (const auto pins = app.try_state<Pins>()) pins->writer().report(id);
    reconcile_pins(app, *list);
    emit_sync_changed(app);
    return Json(widgets_json(*list));
  };
  co_return co_await core_blocking(app, store);
}

}  // namespace tobri::desktop
