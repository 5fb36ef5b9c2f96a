// The per-user folders of the application and the one helper that creates a
// folder only this user may enter. `resolve_paths` (declared with `Paths` in
// framework/app.h) reads the environment and creates nothing:
//   app_data  $XDG_DATA_HOME/<id>, else $HOME/.local/share/<id>
//   app_log   $XDG_STATE_HOME/<id>/logs, else $HOME/.local/state/<id>/logs
//   runtime   $XDG_RUNTIME_DIR/<id>, else <$TMPDIR or /tmp>/<id>-<uid>
// An XDG variable counts only when it holds an absolute path.
//
// The user's download folder is found as `xdg-user-dir DOWNLOAD` finds it
// (downloads_dir below).
#pragma once

#include <filesystem>

#include "framework/types.h"

namespace tobri::fw {

// Makes `path` a folder that only the effective user can use: creates it with
// mode 0700 when it is missing (its missing parents with the usual modes), and
// refuses (without changing anything) a symbolic link, a non-folder, a folder
// owned by another user or one that grants the group or others any access.
// Safe on a shared temp folder such as /tmp.
Status ensure_private_dir(const std::filesystem::path& path);

// The user's download folder: XDG_DOWNLOAD_DIR of user-dirs.dirs in
// $XDG_CONFIG_HOME (else $HOME/.config), given there as "$HOME/<path>" or as
// an absolute path (the last such line wins); else $HOME/Downloads. Creates
// nothing. Fails only when HOME is not an absolute path.
Result<std::filesystem::path> downloads_dir();

}  // namespace tobri::fw
