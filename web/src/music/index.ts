// The in-panel music player.
export {};
