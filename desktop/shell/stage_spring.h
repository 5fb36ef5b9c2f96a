// The panel page's stage as the back end follows it: a form (the box of the
// pill, the popup frame, the slim line or the open panel, and the concave
// corner pieces beside its top) and the spring that carries the form's five
// numbers from one form to the next as the page animates them.
#pragma once

#include <array>
#include <chrono>

namespace tobri::desktop {

// The page's spring for the stage's numbers.
inline constexpr double kStageStiffness = 520;
inline constexpr double kStageDamping = 38;
inline constexpr double kStageMass = 0.9;

// Logical pixels of window `main`; the box is centred across the window.
struct StageForm {
  double width = 0;
  double height = 0;
  double top = 0;
  double radius_top = 0;
  double radius_bottom = 0;
  double ears = 0;  // the corner pieces' size; 0: none
  friend bool operator==(const StageForm&, const StageForm&) = default;
};

class StageSpring {
 public:
  // The form where the spring is now (the corner pieces are the target's).
  StageForm form() const;
  // At rest at `target`.
  void rest_at(const StageForm& target);
  // Whether it rests at `target` already.
  bool rests_at(const StageForm& target) const;
  // Moves on by `elapsed` (whole milliseconds count; at most a second's
  // worth) towards `target`; true when it came to rest there (within half a
  // pixel and slower than 10 pixels a second), and then it is there exactly.
  bool step(const StageForm& target, std::chrono::nanoseconds elapsed);

 private:
  std::array<double, 5> value{};  // width, height, top, radius_top, radius_bottom
  std::array<double, 5> velocity{};  // per second
  double ears = 0;
};

}  // namespace tobri::desktop
