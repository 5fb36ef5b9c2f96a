// Plug-in frames, the frame bridge, permission prompts, the service host and the plug-in client store.
export * from "./store";
export * from "./permissions";
export { FrameHost, PluginMessage, pausedMessage } from "./FrameHost";
export { KeptFramesLayer, PluginSlot, isKept, isUsable } from "./KeptFrames";
export type { WidgetViewName } from "./keptFrames";
export { PromptCard } from "./PromptCard";
export { startServiceHost } from "./serviceHost";
export { linkPanel, panelLink, type PanelLink, type PeekShown } from "./panelLink";
