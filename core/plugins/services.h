// The service declarations of a manifest: the ordered map every manifest map
// is, and what a provider declares under "provides" (scopes, methods,
// events). What a consumer declares under "uses" is an ordered map of scope
// lists (see Manifest::uses).
#pragma once

#include <map>
#include <string>

namespace tobri::core::plugins {

// A map with unique text keys, walked in ascending order of the keys' UTF-8
// bytes (a key before every longer key that begins with it). Reading keeps
// the last value of a key given twice.
template <class T>
using OrderedMap = std::map<std::string, T>;

// One unit of consent of a provided service.
struct ScopeSpec {
  std::string text;        // what the user is asked to allow
  bool sensitive = false;  // a consumer's grant starts as ask (true) or granted (false)
  friend bool operator==(const ScopeSpec&, const ScopeSpec&) = default;
};

// One service a plug-in offers, under its service key (name@major).
struct ProvidedService {
  OrderedMap<ScopeSpec> scopes;
  OrderedMap<std::string> methods;  // method name -> the scope a caller needs
  OrderedMap<std::string> events;   // event name -> the scope a receiver needs
  friend bool operator==(const ProvidedService&, const ProvidedService&) = default;
};

}  // namespace tobri::core::plugins
