// A ringing plug-in alarm as the alarm commands send it.

export interface RingingAlarm {
  pluginId: string;
  pluginName: string;
  key: string;
  at: number;
  title: string;
  body: string;
  startsAt: number | null;
  completable: boolean;
  fullScreen: boolean;
  ringingSince: number;
}
