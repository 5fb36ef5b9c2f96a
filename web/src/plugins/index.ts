// Plug-in frames, the frame bridge, permission prompts, the service host and the plug-in client store.
export * from "./store";
export * from "./permissions";
export { FrameHost } from "./FrameHost";
export { KeptFramesLayer, PluginSlot, isKept, isUsable } from "./KeptFrames";
export { PromptCard } from "./PromptCard";
export { startServiceHost } from "./serviceHost";
export { linkPanel, panelLink, type PanelLink, type PeekShown } from "./panelLink";
