// The ringing panel alarms as prompt cards under the open panel's view.
import { BellRing } from "lucide-react";
import type { RingingAlarm } from "../shared/types/alarms";
import { alarmActions, alarmPromptStore, useAlarmPrompts } from "./alarmPrompts";
import { clockTime, snoozeChoices, startsText } from "../shared/snooze";

export function AlarmPrompts() {
  const alarms = useAlarmPrompts((s) => s.alarms);
  const now = useAlarmPrompts((s) => s.now);
  const busy = useAlarmPrompts((s) => s.busy);
  return (
    <div className="alarm-prompts" aria-live="assertive">
      {alarms.map((alarm) => (
        <AlarmCard key={alarm.pluginId + "/" + alarm.key} alarm={alarm} now={now} busy={busy} />
      ))}
    </div>
  );
}

function AlarmCard({ alarm, now, busy }: { alarm: RingingAlarm; now: number; busy: boolean }) {
  const act = alarmActions(alarm);
  const answer = (run: () => Promise<unknown>) => void alarmPromptStore.getState().answer(run);
  return (
    <section className="alarm-card" role="alertdialog" aria-label={alarm.title}>
      <div className="alarm-card-head">
        <BellRing size={13} className="alarm-card-bell" />
        <span>{alarm.startsAt === null ? `${alarm.pluginName} · ${clockTime(alarm.at)}` : alarm.pluginName}</span>
      </div>
      <div className="alarm-card-title">{alarm.title}</div>
      {alarm.startsAt !== null && <div className="alarm-card-when">{startsText(now, alarm.startsAt)}</div>}
      {alarm.body && <div className="alarm-card-body">{alarm.body}</div>}
      <div className="alarm-card-foot">
        <div className="alarm-card-snooze" role="group" aria-label="Snooze">
          <span>Snooze</span>
          {snoozeChoices(now, alarm.startsAt).map((choice) => (
            <button
              key={choice.label}
              type="button"
              className="chip small"
              disabled={busy}
              onClick={() => answer(() => act.snooze(choice.minutes))}
            >
              {choice.label}
            </button>
          ))}
        </div>
        <div className="alarm-card-actions">
          {alarm.completable && (
            <button type="button" className="chip small" disabled={busy} onClick={() => answer(act.complete)}>
              Mark done
            </button>
          )}
          <button type="button" className="chip small primary" disabled={busy} onClick={() => answer(act.dismiss)}>
            Dismiss
          </button>
        </div>
      </div>
    </section>
  );
}
