// CoreError, the one failure type of every store and service operation of the
// core library, and Result<T>, the value-or-CoreError those operations return.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/base/expected.h"

namespace tobri::core {

// A failure reported by the database engine. Its display text is the engine's
// own message; the codes are kept for callers that branch on them.
struct DbError {
  int code = 0;           // primary result code (SQLITE_BUSY, SQLITE_CONSTRAINT, ...)
  int extended_code = 0;  // extended result code (SQLITE_CONSTRAINT_UNIQUE, ...)
  std::string message;    // the engine's message

  const std::string& display() const { return message; }
  // DbError { code: 19, extended_code: 2067, message: "UNIQUE constraint failed: t.x" }
  std::string debug() const;
};

class CoreError {
 public:
  // The variants, in their fixed order. The position is also kind()'s value.
  struct NotFound {
    std::string entity;  // a fixed lower-case word: "plugin", "widget", "task", ...
    std::string id;      // the id that was looked up
  };
  struct InvalidInput {
    std::string text;  // one complete sentence, shown unchanged
  };
  struct InvalidState {
    std::string text;
  };
  struct PermissionRequired {
    std::string text;
  };
  struct PermissionDenied {
    std::string text;
  };
  struct Storage {
    DbError error;
  };
  struct Migration {
    std::string text;  // the migration runner's description of what failed
  };
  struct DatabaseTooNew {
    uint64_t found = 0;      // schema version of the database
    uint64_t supported = 0;  // schema version this program writes
  };

  enum class Kind : uint8_t {
    NotFound,
    InvalidInput,
    InvalidState,
    PermissionRequired,
    PermissionDenied,
    Storage,
    Migration,
    DatabaseTooNew,
  };

  using Variant = std::variant<NotFound, InvalidInput, InvalidState, PermissionRequired,
                               PermissionDenied, Storage, Migration, DatabaseTooNew>;

  // From one of the variants: CoreError(CoreError::NotFound{"task", id}).
  template <class V>
    requires(!std::is_same_v<std::remove_cvref_t<V>, CoreError> &&
             std::is_constructible_v<Variant, std::in_place_type_t<V>, V &&>)
  CoreError(V v) : v_(std::in_place_type<V>, std::move(v)) {}

  static CoreError not_found(std::string entity, std::string id);
  static CoreError invalid_input(std::string text);
  static CoreError invalid_state(std::string text);
  static CoreError permission_required(std::string text);
  static CoreError permission_denied(std::string text);
  static CoreError storage(DbError error);
  static CoreError migration(std::string text);
  static CoreError database_too_new(uint64_t found, uint64_t supported);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const Variant& variant() const { return v_; }
  // The variant's data when this error is of that variant, else nullptr:
  //   if (auto* nf = err.get_if<CoreError::NotFound>()) ...
  template <class V>
  const V* get_if() const {
    return std::get_if<V>(&v_);
  }

  // The text shown to the user: "plugin x not found", "storage error: ...".
  std::string display() const;
  std::string to_string() const { return display(); }
  // The form for log lines: the variant name, then the carried text or error in
  // parentheses, or the fields in braces: NotFound { entity: "plugin", id: "x" }.
  std::string debug() const;

 private:
  Variant v_;
};

// The name of a kind as written in debug forms: "NotFound", "Storage", ...
const char* kind_name(CoreError::Kind kind);

template <class T>
using Result = tobri::Expected<T, CoreError>;
using Status = tobri::Status<CoreError>;

// For `return fail(CoreError::invalid_input("..."));` inside an operation.
inline tobri::Unexpected<CoreError> fail(CoreError error) {
  return tobri::unexpected(std::move(error));
}

}  // namespace tobri::core
