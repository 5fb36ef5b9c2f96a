// The galdrum face and presence.
export {};
