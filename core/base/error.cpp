// Display and debug texts of CoreError and DbError.
#include "core/base/error.h"

#include <fmt/format.h>

#include "core/base/text.h"

namespace tobri::core {
namespace {

// Merges several lambdas into one callable by inheriting from them and bringing their call
// operators into one overload set. std::visit then picks the lambda by the variant's type, and a
// variant without a matching lambda does not compile.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Lets the base types be deduced from the lambdas in the braces, as a lambda's type has no name to
// write out.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

std::string DbError::debug() const {
  // Doubled braces are fmt's way to print a single one. The message is quoted and escaped, so a
  // line break in the engine's text does not split a log line.
  return fmt::format("DbError {{ code: {}, extended_code: {}, message: {} }}", code,
                     extended_code, quote_text(message));
}

CoreError CoreError::not_found(std::string entity, std::string id) {
  return CoreError(NotFound{std::move(entity), std::move(id)});
}
CoreError CoreError::invalid_input(std::string text) {
  return CoreError(InvalidInput{std::move(text)});
}
CoreError CoreError::invalid_state(std::string text) {
  return CoreError(InvalidState{std::move(text)});
}
CoreError CoreError::permission_required(std::string text) {
  return CoreError(PermissionRequired{std::move(text)});
}
CoreError CoreError::permission_denied(std::string text) {
  return CoreError(PermissionDenied{std::move(text)});
}
CoreError CoreError::storage(DbError error) {
  return CoreError(Storage{std::move(error)});
}
CoreError CoreError::migration(std::string text) {
  return CoreError(Migration{std::move(text)});
}
CoreError CoreError::database_too_new(uint64_t found, uint64_t supported) {
  return CoreError(DatabaseTooNew{found, supported});
}

const char* kind_name(CoreError::Kind kind) {
  // There is no default label, so a compiler that checks enum switches can point out a kind left
  // unhandled. The return after the switch is reached only by a value outside the enumeration.
  switch (kind) {
    case CoreError::Kind::NotFound: return "NotFound";
    case CoreError::Kind::InvalidInput: return "InvalidInput";
    case CoreError::Kind::InvalidState: return "InvalidState";
    case CoreError::Kind::PermissionRequired: return "PermissionRequired";
    case CoreError::Kind::PermissionDenied: return "PermissionDenied";
    case CoreError::Kind::Storage: return "Storage";
    case CoreError::Kind::Migration: return "Migration";
    case CoreError::Kind::DatabaseTooNew: return "DatabaseTooNew";
  }
  return "Unknown";
}

std::string CoreError::display() const {
  // std::visit needs the same return type from every lambda. Returning e.text deduces std::string,
  // a copy, which matches what fmt::format gives and does not depend on the error's lifetime.
  return std::visit(
      Overloaded{
          [](const NotFound& e) { return fmt::format("{} {} not found", e.entity, e.id); },
          [](const InvalidInput& e) { return e.text; },
          [](const InvalidState& e) { return e.text; },
          [](const PermissionRequired& e) { return e.text; },
          [](const PermissionDenied& e) { return e.text; },
          [](const Storage& e) { return fmt::format("storage error: {}", e.error.display()); },
          [](const Migration& e) { return fmt::format("migration error: {}", e.text); },
          [](const DatabaseTooNew& e) {
            return fmt::format(
                "this data was saved by a newer version of Tobri (schema {}, this version "
                "supports {})",
                e.found, e.supported);
          },
      },
      v_);
}

std::string CoreError::debug() const {
  // The name comes from the variant's position by way of kind(), not from the type the lambda
  // receives. If Kind and Variant were ordered differently, the debug text would pair one
  // variant's name with another's fields.
  const char* name = kind_name(kind());
  return std::visit(
      Overloaded{
          [&](const NotFound& e) {
            return fmt::format("{} {{ entity: {}, id: {} }}", name, quote_text(e.entity),
                               quote_text(e.id));
          },
          [&](const InvalidInput& e) { return fmt::format("{}({})", name, quote_text(e.text)); },
          [&](const InvalidState& e) { return fmt::format("{}({})", name, quote_text(e.text)); },
          [&](const PermissionRequired& e) {
            return fmt::format("{}({})", name, quote_text(e.text));
          },
          [&](const PermissionDenied& e) {
            return fmt::format("{}({})", name, quote_text(e.text));
          },
          [&](const Storage& e) { return fmt::format("{}({})", name, e.error.debug()); },
          [&](const Migration& e) { return fmt::format("{}({})", name, quote_text(e.text)); },
          [&](const DatabaseTooNew& e) {
            return fmt::format("{} {{ found: {}, supported: {} }}", name, e.found, e.supported);
          },
      },
      v_);
}

}  // namespace tobri::core
