// The one mapping from what a command's work produced to the command's
// answer. Every area's handlers and the blocking runner go through it, so a
// core error becomes the same command error everywhere.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/base/expected.h"
#include "core/json/text_writer.h"
#include "desktop/ipc/error.h"
#include "framework/ipc.h"
#include "framework/types.h"

namespace tobri::desktop {

using Json = fw::Json;
using CommandResult = Expected<Json, CommandError>;

namespace detail {
template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<Expected<T, E>> : std::true_type {};
}  // namespace detail

// A core result with its value written by `write` into its wire form (the
// writers keep their members' order); a core error becomes
// command_error_from_core.
template <class T, class Write>
CommandResult command_result(core::Result<T> result, Write&& write) {
  if (!result) return unexpected(command_error_from_core(std::move(result).error()));
  return Json(write(*result));
}

// A core result as it is, its error made the command's error
// (command_error_from_core): for steps that go on with the value.
template <class T>
Expected<T, CommandError> from_core(core::Result<T> result) {
  if (!result) return unexpected(command_error_from_core(std::move(result).error()));
  return std::move(result).value();
}

// The same without a writer: a CommandResult passes as it is; in a core
// result, Ok answers null and any other value is taken as JSON; a plain
// value is taken as JSON.
template <class R>
CommandResult command_result(R&& r) {
  using D = std::decay_t<R>;
  if constexpr (std::is_same_v<D, CommandResult>) {
    return std::forward<R>(r);
  } else if constexpr (detail::IsExpected<D>::value) {
    if (!r) return unexpected(command_error_from_core(std::move(r).error()));
    if constexpr (std::is_same_v<std::decay_t<decltype(r.value())>, Ok>) {
      return Json(nullptr);
    } else {
      return Json(std::move(r).value());
    }
  } else {
    return Json(std::forward<R>(r));
  }
}

// An answer already written as JSON text (json::dump's bytes): a command
// that answers a list writes its rows straight into it, with no tree of
// values between the store's rows and the text the page receives. The text
// begins with the answer envelope's head (fw::kResolvedHead), so that the
// transport sends it on as it is (see fw::Reply::resolve_text).
struct AnswerText {
  std::string text;
};
using TextResult = Expected<AnswerText, CommandError>;

// The rows of a core result as a JSON array, each written by
// `write_row(json::TextWriter&, const T&)` as one value; a core error
// becomes command_error_from_core.
template <class T, class WriteRow>
void write_rows(json::TextWriter& out, std::span<const T> rows, WriteRow&& write_row) {
  out.begin_array();
  for (const T& row : rows) write_row(out, row);
  out.end_array();
}
// The same for rows a store hands over one at a time, written as they
// come: `each(row)` calls row(const T&) for every row and answers a core
// Status. `count`, when known, is the number of rows.
template <class T, class Each, class WriteRow>
TextResult list_text_of(Each&& each, WriteRow&& write_row, std::size_t count = 0) {
  json::TextWriter out(fw::kResolvedHead);
  out.begin_array();
  bool first = true;
  core::Status read = each([&](const T& row) {
    if (!first) return write_row(out, row);
    first = false;
    // Room for every row at the first row's length and a quarter over, and
    // the envelope's end: the answer is allocated once, not copied as it
    // grows (a long list's answer is hundreds of kilobytes).
    const std::size_t start = out.size();
    write_row(out, row);
    const std::size_t length = out.size() - start + 1;
    if (count > 1) out.reserve(length * (count - 1) + length * count / 4 + 2);
  });
  if (!read) return unexpected(command_error_from_core(std::move(read).error()));
  out.end_array();
  return AnswerText{out.take()};
}
template <class T, class WriteRow>
TextResult list_text(core::Result<std::vector<T>> result, WriteRow&& write_row) {
  if (!result) return unexpected(command_error_from_core(std::move(result).error()));
  const std::span<const T> rows(*result);
  auto each = [rows](const auto& row) -> core::Status {
    for (const T& next : rows) row(next);
    return Ok{};
  };
  return list_text_of<T>(each, write_row, rows.size());
}

// The value tree of what `write(json::TextWriter&, args...)` writes, read
// back from its text: the tree form of a row for the callers that need one
// (single-row answers, events, other areas), from the same writer as the
// list's text.
template <class Write, class... Args>
Json written_tree(Write&& write, const Args&... args) {
  json::TextWriter out;
  write(out, args...);
  return Json::parse(out.take());
}

// The value tree of rows as their list's text has them (write_rows).
template <class T, class WriteRow>
Json rows_tree(std::span<const T> rows, WriteRow&& write_row) {
  return written_tree([&](json::TextWriter& out) { write_rows(out, rows, write_row); });
}

}  // namespace tobri::desktop
