// Building and inspecting the JSON value tree.
#include "core/json/value.h"

namespace tobri::json {

// Builds values by setting kind_ and the matching alternative of data_ together, which the
// std::get accessors rely on, and answers questions about finished trees. A fault is kept beside
// the content, so a cut-short container can hold both its items and its fault.
Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.data_ = b;
  return v;
}

Value Value::integer(std::int64_t i) {
  // integer(5) and unsigned_integer(5) are both UInt and compare equal; integer(-5) stays Int.
  if (i >= 0) return unsigned_integer(static_cast<std::uint64_t>(i));
  Value v;
  v.kind_ = Kind::Int;
  v.data_ = i;
  return v;
}

Value Value::unsigned_integer(std::uint64_t u) {
  Value v;
  v.kind_ = Kind::UInt;
  v.data_ = u;
  return v;
}

Value Value::floating(double d) {
  Value v;
  v.kind_ = Kind::Float;
  v.data_ = d;
  return v;
}

Value Value::string(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.data_ = std::move(s);
  return v;
}

Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::Array;
  v.data_ = std::move(items);
  return v;
}

Value Value::object(std::vector<Member> members) {
  Value v;
  v.kind_ = Kind::Object;
  v.data_ = std::move(members);
  return v;
}

Value Value::fault(Error error) {
  Value v;
  v.kind_ = Kind::Fault;
  v.set_fault(std::move(error));
  return v;
}

void Value::set_fault(Error error) { fault_ = std::make_shared<const Error>(std::move(error)); }

const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (const Member& m : members()) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

std::optional<Position> Value::start() const {
  if (start_.line == 0) return std::nullopt;
  return start_;
}

std::optional<Position> Value::end() const {
  if (end_.line == 0) return std::nullopt;
  return end_;
}

const Error* Value::first_fault() const {
  // Only the last item of a container can have been cut short, and a
  // container with a fault of its own has no cut-short item before it.
  const Value* v = this;
  while (true) {
    // Tested before descending, so a container's own fault ends the walk. For an array whose last
    // item is an object ending in a Fault value, the loop steps array, object, Fault and returns
    // there.
    if (v->fault_) return v->fault_.get();
    if (v->kind_ == Kind::Array && !v->items().empty()) {
      v = &v->items().back();
    } else if (v->kind_ == Kind::Object && !v->members().empty()) {
      v = &v->members().back().value;
    } else {
      return nullptr;
    }
  }
}

bool operator==(const Value& a, const Value& b) {
  // The kind must be compared too: Null and Fault both leave data_ empty and would otherwise be
  // equal.
  return a.kind_ == b.kind_ && a.data_ == b.data_;
}

}  // namespace tobri::json
