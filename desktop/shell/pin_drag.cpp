// The pin drag loop: one turn's rules, and the turns run on the blocking pool
// every 8 ms of the app's time source until the drag ends.
#include "desktop/shell/pin_drag.h"

#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/json/json.h"
#include "desktop/appearance/appearance.h"
#include "desktop/shell/controller.h"
#include "desktop/shell/hover_rules.h"
#include "desktop/shell/main_window.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kDragTaskPanicked = "drag task panicked";

template <class I>
I round_into(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);  // halves away from zero
  if (r <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (r >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(r);
}

}  // namespace

int32_t round_to_i32(double value) { return round_into<int32_t>(value); }
int64_t round_to_i64(double value) { return round_into<int64_t>(value); }

json::Result<Grab> read_grab(const json::Value& v) {
  static const auto object =
      json::record<Grab>("Grab").field("w", &Grab::w).field("h", &Grab::h).field("x", &Grab::x).field("y", &Grab::y);
  if (!v.is_array()) return object(v);
  auto four = json::array_of<4>(json::read_f64)(v);
  if (!four) return unexpected(std::move(four).error());
  return Grab{(*four)[0], (*four)[1], (*four)[2], (*four)[3]};
}

bool pointer_over_panel(fw::Point pointer, const PanelShape& shape, const MainPlace& place, bool expanded) {
  if (!place.known) return false;
  const double px = (pointer.x - place.x) / place.scale;
  const double py = (pointer.y - place.y) / place.scale;
  return pill_zone(shape).holds(px, py) || (expanded && panel_zone(shape).holds(px, py));
}

DragLoop::DragLoop(const Grab& grab, double scale, bool existing_pin, fw::Instant started)
    : offset_x_(grab.x * scale),
      offset_y_(grab.y * scale),
      started_(started),
      existing_pin_(existing_pin),
      visible_(existing_pin) {}

DragEnd DragLoop::end() const {
  return DragEnd{round_to_i32(cursor_.x - offset_x_), round_to_i32(cursor_.y - offset_y_), cursor_.x, cursor_.y,
                 over_};
}

TurnOutput DragLoop::turn(const TurnInput& input) {
  TurnOutput out;
  if (input.pointer) {
    cursor_ = input.pointer->position;
    over_ = pointer_over_panel(cursor_, input.shape, input.place, input.expanded);
  }
  // A failed read leaves the button unknown: only a button read as up ends
  // the drag, and the time limit holds either way.
  const bool released = input.pointer && !input.pointer->primary_down;
  if (released || input.now - started_ > kLimit) {
    // A drag that ends away from the panel leaves its window where the end
    // says and shown, also when this is the first turn off the panel (a
    // window dragged out of it has not been shown yet).
    if (input.pointer && !over_) place_and_show(out);
    out.ended = end();
    return out;
  }
  if (!input.pointer) return out;
  if (over_ && existing_pin_ && !peeked_ && !input.expanded) {
    out.requests.push_back({TurnRequest::Kind::Peek, {}});
    peeked_ = true;
  }
  if (over_) {
    if (visible_) {
      visible_ = false;
      out.requests.push_back({TurnRequest::Kind::Hide, {}});
    }
    return out;
  }
  place_and_show(out);
  return out;
}

void DragLoop::place_and_show(TurnOutput& out) {
  const fw::Point target{round_to_i32(cursor_.x - offset_x_), round_to_i32(cursor_.y - offset_y_)};
  if (!moved_ || target.x != last_position_.x || target.y != last_position_.y) {
    out.requests.push_back({TurnRequest::Kind::Move, target});
    moved_ = true;
    last_position_ = target;
  }
  if (!visible_) {
    visible_ = true;
    out.requests.push_back({TurnRequest::Kind::Show, {}});
  }
}

namespace {

// What the awaiting command gets: the end, or the failure of a turn.
struct DragOutcome {
  std::optional<DragEnd> end;
  std::optional<std::string> failure;
};

// The awaiting command's completion, kept until the last turn.
class Completion {
 public:
  virtual ~Completion() = default;
  virtual void complete(DragOutcome outcome) = 0;
};

template <class Handler>
class HandlerCompletion final : public Completion {
 public:
  explicit HandlerCompletion(Handler handler) : handler_(std::move(handler)) {}
  void complete(DragOutcome outcome) override {
    auto executor = boost::asio::get_associated_executor(handler_);
    boost::asio::post(executor, [handler = std::move(handler_), outcome = std::move(outcome)]() mutable {
      std::move(handler)(std::move(outcome));
    });
  }

 private:
  Handler handler_;
};

// One drag: its loop, the states it reads each turn and the completion.
class DragRun : public std::enable_shared_from_this<DragRun> {
 public:
  DragRun(fw::AppHandle app, std::string label, Grab grab, bool existing_pin)
      : app_(std::move(app)),
        label_(std::move(label)),
        grab_(grab),
        existing_pin_(existing_pin),
        controller_(app_.try_state<ShellController>()),
        geometry_(app_.try_state<GeometryCache>()),
        appearance_(app_.try_state<Appearance>()) {}

  void start(std::unique_ptr<Completion> completion) {
    completion_ = std::move(completion);
    started_ = app_.time()->monotonic();
    schedule();
  }

 private:
  void schedule() {
    auto self = shared_from_this();
    const fw::TimedTask next = app_.runtime().post_after(
        DragLoop::kTurn, [self] { self->guarded_turn(); }, fw::RunOn::Blocking);
    if (!next.active()) finish(DragOutcome{std::nullopt, "the runtime has shut down"});
  }

  void guarded_turn() {
    try {
      turn();
    } catch (const std::exception& e) {
      finish(DragOutcome{std::nullopt, e.what()});
    } catch (...) {
      finish(DragOutcome{std::nullopt, "unknown failure"});
    }
  }

  // The scale, read once: the dragged window's own, else window `main`'s
  // when it is known, else 1.
  double read_scale() const {
    if (auto state = fw::Window(app_, label_).state(); state && state->scale > 0) return state->scale;
    if (geometry_) {
      if (const auto g = geometry_->get(); g.known && g.scale_factor > 0) return g.scale_factor;
    }
    return 1.0;
  }

  void turn() {
    if (!loop_) loop_.emplace(grab_, read_scale(), existing_pin_, started_);
    TurnInput input;
    if (auto pointer = app_.pointer()) input.pointer = *pointer;
    // One lock after the other, never two at once.
    if (controller_) {
      std::lock_guard lock(controller_->mutex());
      input.expanded = controller_->read_record().expanded;
    }
    if (appearance_) input.shape = panel_shape(appearance_->resolved().layout);
    if (geometry_) {
      const auto g = geometry_->get();
      input.place = MainPlace{g.known, g.x, g.y, g.scale_factor};
    }
    input.now = app_.time()->monotonic();
    TurnOutput out = loop_->turn(input);
    for (const auto& request : out.requests) send(request);
    if (out.ended) {
      finish(DragOutcome{out.ended, std::nullopt});
      return;
    }
    schedule();
  }

  // Carried out on the main thread in the order sent; not waited for, and a
  // refusal is dropped.
  void send(const TurnRequest& request) {
    if (request.kind == TurnRequest::Kind::Peek) {
      if (controller_) peek_shell(*controller_);
      return;
    }
    (void)app_.run_on_main([app = app_, label = label_, request] {
      const auto window = app.window(label);
      if (!window) return;
      switch (request.kind) {
        case TurnRequest::Kind::Hide:
          (void)window->hide();
          break;
        case TurnRequest::Kind::Move:
          (void)window->set_position(request.position);
          break;
        case TurnRequest::Kind::Show:
          (void)window->show();
          break;
        case TurnRequest::Kind::Peek:
          break;
      }
    });
  }

  void finish(DragOutcome outcome) {
    std::unique_ptr<Completion> completion;
    {
      std::lock_guard lock(mutex_);
      completion = std::move(completion_);
    }
    if (completion) completion->complete(std::move(outcome));
  }

  const fw::AppHandle app_;
  const std::string label_;
  const Grab grab_;
  const bool existing_pin_;
  const std::shared_ptr<ShellController> controller_;
  const std::shared_ptr<GeometryCache> geometry_;
  const std::shared_ptr<Appearance> appearance_;
  fw::Instant started_{};
  std::optional<DragLoop> loop_;  // from the first turn on; turns never overlap
  std::mutex mutex_;  // guards completion_
  std::unique_ptr<Completion> completion_;
};

// Starts the drag once the awaiting coroutine has handed over its
// completion, so the last turn cannot come before it.
template <class Token>
auto async_drag(std::shared_ptr<DragRun> run, Token&& token) {
  return boost::asio::async_initiate<Token, void(DragOutcome)>(
      [run = std::move(run)](auto handler) mutable {
        using Handler = decltype(handler);
        run->start(std::make_unique<HandlerCompletion<Handler>>(std::move(handler)));
      },
      token);
}

// Raises the panel's hold counter for as long as it lives.
class Hold {
 public:
  explicit Hold(std::shared_ptr<ShellController> controller) : controller_(std::move(controller)) {
    if (controller_) controller_->hold.fetch_add(1);
  }
  ~Hold() {
    if (controller_) controller_->hold.fetch_sub(1);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  std::shared_ptr<ShellController> controller_;
};

}  // namespace

fw::Task<Expected<DragEnd, CommandError>> run_pin_drag(fw::AppHandle app, std::string label, Grab grab,
                                                       bool existing_pin) {
  const Hold hold(app.try_state<ShellController>());
  auto run = std::make_shared<DragRun>(app, std::move(label), grab, existing_pin);
  auto drag = async_drag(std::move(run), boost::asio::use_awaitable);
  DragOutcome outcome = co_await std::move(drag);
  if (!outcome.end) co_return unexpected(internal_error(kDragTaskPanicked, outcome.failure.value_or("")));
  co_return *outcome.end;
}

}  // namespace tobri::desktop
