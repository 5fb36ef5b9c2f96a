// What a file the app reads may turn out to be instead of a good file: the
// forms the tests put at its path before the app (or a service) reads it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tobri::desktop::testing {

enum class BadForm {
  Folder,        // a folder at the file's path
  Fifo,          // a FIFO no one writes to: opening it to read waits for a writer
  Unreadable,    // opens but every read fails, for root too (a link to /proc/self/mem: EIO at 0)
  Empty,         // a regular file of no bytes
  TooLong,       // a regular file one byte past the reader's limit
  DanglingLink,  // a link whose target is missing
};

inline std::string_view bad_form_name(BadForm form) {
  switch (form) {
    case BadForm::Folder: return "Folder";
    case BadForm::Fifo: return "Fifo";
    case BadForm::Unreadable: return "Unreadable";
    case BadForm::Empty: return "Empty";
    case BadForm::TooLong: return "TooLong";
    case BadForm::DanglingLink: return "DanglingLink";
  }
  return "?";
}

inline constexpr BadForm kBadForms[] = {BadForm::Folder, BadForm::Empty,   BadForm::Fifo,
                                        BadForm::Unreadable, BadForm::TooLong, BadForm::DanglingLink};

// Puts `form` at `path` (its folder made first). TooLong writes `limit` + 1
// bytes of `filler`. Throws when the form cannot be made.
inline void make_bad_file(const std::filesystem::path& path, BadForm form, std::size_t limit = 0,
                          char filler = ' ') {
  namespace fs = std::filesystem;
  fs::create_directories(path.parent_path());
  std::error_code ignored;
  fs::remove_all(path, ignored);
  bool made = true;
  switch (form) {
    case BadForm::Folder:
      made = fs::create_directory(path) && fs::exists(path / ".");
      if (made) std::ofstream(path / "inside") << "a file in the folder";
      break;
    case BadForm::Fifo:
      made = ::mkfifo(path.c_str(), 0600) == 0;
      break;
    case BadForm::Unreadable: {
      std::error_code error;
      fs::create_symlink("/proc/self/mem", path, error);
      made = !error;
      break;
    }
    case BadForm::Empty:
      made = bool(std::ofstream(path, std::ios::binary));
      break;
    case BadForm::TooLong:
      made = bool(std::ofstream(path, std::ios::binary) << std::string(limit + 1, filler));
      break;
    case BadForm::DanglingLink: {
      std::error_code error;
      fs::create_symlink(path.parent_path() / "nothing-here", path, error);
      made = !error;
      break;
    }
  }
  if (!made) throw std::runtime_error("could not make " + std::string(bad_form_name(form)) + " at " + path.string());
}

}  // namespace tobri::desktop::testing
