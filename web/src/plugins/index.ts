// Plug-in frames, the frame bridge, permission prompts, the service host and the plug-in client store.
export * from "./store";
