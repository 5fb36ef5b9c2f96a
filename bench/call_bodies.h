// The plug-in call bodies the benchmarks read: a storageSet whose value has
// many members with short distinct names, up to the 1 MiB a page's message
// may carry. For the benchmarks only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tobri::bench {

inline constexpr std::size_t kMessageBytes = 1'048'576;

// A short distinct name for each number: its base 62 digits.
inline std::string key_of(std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string key;
  do {
    key += kDigits[n % 62];
    n /= 62;
  } while (n != 0);
  return key;
}

// `head`, then the members "<key_of(i)>":0 of an object, then `tail`: `keys`
// members, or with `keys` 0 as many as keep the whole text within 1 MiB.
inline std::string with_members(std::string_view head, std::size_t keys, std::string_view tail) {
  std::string text(head);
  for (std::size_t i = 0; keys == 0 || i < keys; ++i) {
    std::string member = (i == 0 ? "\"" : ",\"") + key_of(i) + "\":0";
    if (keys == 0 && text.size() + member.size() + tail.size() > kMessageBytes) break;
    text += member;
  }
  return text += tail;
}

}  // namespace tobri::bench
