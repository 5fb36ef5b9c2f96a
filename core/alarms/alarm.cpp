// The stored texts of the alarm states.
#include "core/alarms/alarm.h"

namespace tobri::core::alarms {

std::string_view alarm_state_name(AlarmState state) {
  switch (state) {
    case AlarmState::Scheduled: return "scheduled";
    case AlarmState::Ringing: return "ringing";
    case AlarmState::Done: return "done";
    case AlarmState::Missed: return "missed";
  }
  // Reached only by a value outside the enum.
  return "done";
}

AlarmState alarm_state_from_text(std::string_view text) {
  if (text == "scheduled") return AlarmState::Scheduled;
  if (text == "ringing") return AlarmState::Ringing;
  if (text == "missed") return AlarmState::Missed;
  // Takes "done" itself and every unknown text, so an alarm whose state cannot be read counts as
  // finished and not as scheduled.
  return AlarmState::Done;
}

}  // namespace tobri::core::alarms
