// Fill, the background of the pill and of the panel: one colour, or a
// gradient from one colour to another at an angle in degrees. Its JSON form is
// an object tagged by the member "kind": {"kind":"solid","color":C} or
// {"kind":"gradient","from":C,"to":C,"angle":N}.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/appearance/style_check.h"
#include "core/json/json.h"

namespace tobri::core::appearance {

struct Fill {
  struct Solid {
    std::string color;
    friend bool operator==(const Solid&, const Solid&) = default;
  };
  struct Gradient {
    std::string from;
    std::string to;
    double angle = 0;  // degrees
    friend bool operator==(const Gradient&, const Gradient&) = default;
  };

  static Fill solid(std::string color) { return Fill{Solid{std::move(color)}}; }
  static Fill gradient(std::string from, std::string to, double angle) {
    return Fill{Gradient{std::move(from), std::move(to), angle}};
  }

  // The default of both styles: solid black.
  std::variant<Solid, Gradient> value = Solid{"#000000"};

  // Variants compare by kind first, then member by member (a NaN angle is
  // never equal).
  friend bool operator==(const Fill&, const Fill&) = default;
};

// The labels a style's check table gives the fill's entries.
struct FillLabels {
  std::string_view color;  // solid: the colour
  std::string_view from;   // gradient: the start colour
  std::string_view to;     // gradient: the end colour
  std::string_view angle;  // gradient: the angle, 0 to 360
};

// A solid fill adds one colour entry; a gradient its two colours and its
// angle (0 to 360). Every fill colour falls back to "#000000".
void add_fill_checks(CheckTable& table, Fill& fill, const FillLabels& labels);

// Writes the member `key` of an object being written: "kind" first, then the
// variant's members in order.
void write_fill_json(nlohmann::ordered_json& object, std::string_view key, const Fill& fill);

// Reads a Fill. The tag "kind" may stand anywhere among the members and must
// be "solid" or "gradient"; every member of the chosen variant is required
// (a Fill has no defaults); unknown members, and those of the other variant,
// are skipped. Also read as an array: the kind, then the variant's members.
json::Result<Fill> read_fill(const json::Value& v);

}  // namespace tobri::core::appearance
