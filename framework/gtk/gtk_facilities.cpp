// The GTK backend's facilities: message boxes (GtkMessageDialog), the file
// dialog (GtkFileChooserNative), the clipboard's text and opening URLs and
// files with the desktop's default handlers; and the start-up message for a
// process that has no app.
#include <gio/gdesktopappinfo.h>

#include <fmt/format.h>

#include "framework/children.h"
#include "framework/gtk/gtk_backend.h"

namespace tobri::fw::gtk {
namespace {

std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info: return GTK_MESSAGE_INFO;
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_INFO;
}

// Runs a modal message box with its buttons left to right; the index of the
// button pressed, or of the last one when it was closed another way.
std::size_t run_message_box(GtkWindow* parent, const MessageDialog& dialog) {
  GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, message_type(dialog.kind), GTK_BUTTONS_NONE,
                                          "%s", dialog.message.c_str());
  gtk_window_set_title(GTK_WINDOW(box), dialog.title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_window_set_urgency_hint(GTK_WINDOW(box), TRUE);
  const std::vector<std::string> buttons = dialog.buttons.empty() ? std::vector<std::string>{"OK"} : dialog.buttons;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(box), buttons[i].c_str(), static_cast<gint>(i));
  }
  gtk_dialog_set_default_response(GTK_DIALOG(box), static_cast<gint>(buttons.size() - 1));
  const gint response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  if (response >= 0 && static_cast<std::size_t>(response) < buttons.size()) return static_cast<std::size_t>(response);
  return buttons.size() - 1;
}

// Opens `uri` (`what` names it to the user) with the desktop's handler for
// it, as GIO's g_app_info_launch_default_for_uri finds it (the handler of
// its scheme, else of its file's type), but started with the limits the app
// was started with (framework/children.h). A handler that D-Bus starts is no
// child of the app's. (The app runs unsandboxed, so GIO's last resort, the
// desktop portal inside a sandbox, is not asked.)
Status open_with_handler(const char* uri, const std::string& what) {
  GAppInfo* handler = nullptr;
  if (gchar* scheme = g_uri_parse_scheme(uri)) {
    if (*scheme != '\0') handler = g_app_info_get_default_for_uri_scheme(scheme);
    g_free(scheme);
  }
  GError* error = nullptr;
  if (handler == nullptr) {
    GFile* file = g_file_new_for_uri(uri);
    handler = g_file_query_default_handler(file, nullptr, &error);
    g_object_unref(file);
  }
  if (handler == nullptr) return fail(ErrorCode::Io, fmt::format("could not open {}: {}", what, take_message(error)));
  if (!G_IS_DESKTOP_APP_INFO(handler)) {
    g_object_unref(handler);
    return fail(ErrorCode::Io, fmt::format("could not open {}: its handler is not a desktop entry", what));
  }
  GList uris{const_cast<char*>(uri), nullptr, nullptr};
  const bool opened = g_desktop_app_info_launch_uris_as_manager(
      G_DESKTOP_APP_INFO(handler), &uris, nullptr, G_SPAWN_SEARCH_PATH, [](gpointer) { give_start_limits(); }, nullptr,
      nullptr, nullptr, &error);
  g_object_unref(handler);
  if (!opened) return fail(ErrorCode::Io, fmt::format("could not open {}: {}", what, take_message(error)));
  return Ok{};
}

}  // namespace

Result<std::size_t> GtkBackend::show_message_impl(const MessageDialog& dialog) {
  return run_message_box(nullptr, dialog);
}

Result<PickedPaths> GtkBackend::pick_files_impl(const FileDialog& dialog) {
  GtkWindow* parent = nullptr;
  if (dialog.parent) {
    if (Win* win = find(*dialog.parent)) parent = GTK_WINDOW(win->window);
  }
  const GtkFileChooserAction action =
      dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(dialog.title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, dialog.multiple);
  gtk_file_chooser_set_local_only(files, TRUE);
  if (!dialog.directory) {
    for (const auto& filter : dialog.filters) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter.name.c_str());
      for (const auto& extension : filter.extensions) {
        // Patterns match case-sensitively; take the usual spellings.
        gtk_file_filter_add_pattern(f, ("*." + extension).c_str());
        gchar* upper = g_ascii_strup(extension.c_str(), -1);
        gtk_file_filter_add_pattern(f, (std::string("*.") + upper).c_str());
        g_free(upper);
      }
      gtk_file_chooser_add_filter(files, f);  // takes the filter
    }
  }
  const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
  PickedPaths picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::filesystem::path> paths;
    GSList* names = gtk_file_chooser_get_filenames(files);
    for (GSList* n = names; n != nullptr; n = n->next) {
      paths.emplace_back(static_cast<char*>(n->data));
      g_free(n->data);
    }
    g_slist_free(names);
    if (!dialog.multiple && paths.size() > 1) paths.resize(1);
    if (!paths.empty()) picked = std::move(paths);
  }
  g_object_unref(chooser);
  return picked;
}

Status GtkBackend::write_clipboard_text_impl(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return fail(ErrorCode::Io, "the clipboard is not available");
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // Keeps the text available after the app has gone, where a clipboard manager runs.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return Ok{};
}

Result<std::string> GtkBackend::read_clipboard_text_impl() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return fail(ErrorCode::Io, "the clipboard is not available");
  gchar* text = gtk_clipboard_wait_for_text(clipboard);
  if (text == nullptr) return std::string();
  gchar* valid = g_utf8_make_valid(text, -1);
  std::string out(valid);
  g_free(valid);
  g_free(text);
  return out;
}

Status GtkBackend::open_url_impl(const std::string& url) { return open_with_handler(url.c_str(), url); }

Status GtkBackend::open_path_impl(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  g_object_unref(file);
  Status opened = open_with_handler(uri, path.string());
  g_free(uri);
  return opened;
}

StartupMessagePresenter startup_message_presenter() {
  return [](const std::string& title, const std::string& message) -> Status {
    if (!open_display()) return fail(ErrorCode::Unsupported, "no display to show the message on");
    MessageDialog dialog;
    dialog.title = title;
    dialog.message = message;
    dialog.kind = MessageKind::Error;
    run_message_box(nullptr, dialog);
    return Ok{};
  };
}

}  // namespace tobri::fw::gtk
