// The settings window and its pages.
export { SettingsPage } from "./SettingsPage";
