// The app updater's status, as the back end writes it.
export type UpdateState = "idle" | "checking" | "available" | "downloading" | "installing" | "failed";

export interface UpdateStatus {
  state: UpdateState;
  current: string;
  version: string | null;
  notes: string | null;
  progress: number | null;
  message: string | null;
  checkedAt: number | null;
}
