// The URL Standard's basic URL parser and serializer. The state machine
// walks the input byte by byte: every character it branches on is ASCII,
// and every byte of a multi-byte character falls in each percent-encode set,
// so encoding byte by byte gives the Standard's per-character encoding.
#include "net/whatwg_url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>

#include "core/base/text.h"
#include "net/percent.h"

namespace tobri::net {
namespace {

// Lies outside 0 to 255, the range a real byte can have, so a NUL or 0xFF byte in the input is not
// taken for the end.
constexpr int kEof = -1;

// Takes an int so that kEof can be passed straight in; it fails both ranges. Plain comparisons
// keep the answer independent of the locale.
bool ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool ascii_hex(int c) { return hex_digit_value(c) >= 0; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

// --- percent-encode sets -----------------------------------------------------------------

bool c0_control_set(unsigned char b) { return b < 0x20 || b > 0x7E; }
// '#' is absent: once the fragment has begun, another '#' is ordinary text, so "a#b#c" has the
// fragment "b#c".
bool fragment_set(unsigned char b) {
  return c0_control_set(b) || b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
}
// The backtick is absent: it stays raw in a query, though a path and a fragment encode it.
bool query_set(unsigned char b) {
  return c0_control_set(b) || b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}
// Used for special schemes only: "it's" in an http query becomes "it%27s", in a "foo:" query it
// stays as it is.
bool special_query_set(unsigned char b) { return query_set(b) || b == '\''; }
// '%' is in none of these sets, so escapes already written pass through unchanged and are not
// encoded twice: "%41" stays "%41".
bool path_set(unsigned char b) {
  return query_set(b) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
}
// Adds the delimiters of the authority, so that stored credentials cannot be misread as host or
// port when href() is parsed again. The range '[' to '^' covers the brackets, the backslash and
// the caret.
bool userinfo_set(unsigned char b) {
  return path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || (b >= '[' && b <= '^') ||
         b == '|';
}

// --- schemes -----------------------------------------------------------------------------

bool special_scheme(std::string_view s) {
  // Compares exactly; the parser has lowercased the scheme before it asks.
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<uint16_t> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

// --- hosts -------------------------------------------------------------------------------

bool forbidden_host_byte(unsigned char b) {
  // '%' is not listed, because an opaque host keeps its escapes as written; a domain has been
  // decoded by the time it is checked, so forbidden_domain_byte() refuses a '%' that is left.
  switch (b) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_byte(unsigned char b) { return forbidden_host_byte(b) || b <= 0x1F || b == '%' || b == 0x7F; }

// What the host parsers give to Parser::take_host(): the text is in the form href() prints, with
// the brackets for IPv6.
struct Host {
  HostKind kind;
  std::string text;  // serialized
};

// The views point into s, which must outlive them. The result has at least one part, which lets
// callers use back() unchecked: "" gives one empty part, "a." gives "a" and "".
std::vector<std::string_view> split_on_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// An IPv4 number: decimal, "0x" hex or "0" octal. Values beyond 32 bits are
// kept at 2^32, which every check below refuses like the larger number.
std::optional<uint64_t> ipv4_number(std::string_view s) {
  // Refuses an empty part in the middle of an address, as in "1..2".
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // The digits after the prefix may be missing: "0x" gives 0. A lone "0" is too short for either
  // prefix and is read as decimal, while "08" fails on its octal digit.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (const char c : s) {
    int digit = 0;
    if (radix == 16 && ascii_hex(c)) {
      digit = hex_digit_value(c);
    } else if (ascii_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // Clamping at each digit also keeps the arithmetic from wrapping: the value before a step is
    // at most 2^32, and times 16 plus 15 that is far below 2^64.
    value = std::min<uint64_t>(value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit), uint64_t{1} << 32);
  }
  return value;
}

// Tells parse_host() whether the host must be an IPv4 address. One trailing dot is ignored, so
// "1.2.3.4." counts.
bool ends_in_a_number(std::string_view s) {
  std::vector<std::string_view> parts = split_on_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // Digits alone are enough, even where they make no valid number: "a.09" is then refused as a bad
  // address and does not pass as a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return ascii_digit(c); })) return true;
  return ipv4_number(last).has_value();
}

// Accepts one to four parts, the last of which fills all the bytes the others leave: "127.1" is
// 127.0.0.1.
std::optional<Host> parse_ipv4(std::string_view s) {
  std::vector<std::string_view> parts = split_on_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // With n parts the last one has 5 - n bytes: below 256 for four parts, below 65536 for three.
  // For a single part the limit is 2^32, exactly the value at which ipv4_number() clamps.
  if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  uint64_t address = numbers.back();
  // For "127.1" the last number is 1, and 127 << 24 adds 2130706432; the loop below prints
  // 2130706433 as 127.0.0.1.
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!text.empty()) text += '.';
    text += std::to_string((address >> shift) & 0xFF);
  }
  return Host{HostKind::Ipv4, std::move(text)};
}

// Takes the text between the brackets, fills eight 16-bit pieces and writes them back in their
// shortest form. `piece` is the next slot to fill, `compress` the slot just after the "::" if
// there was one.
std::optional<Host> parse_ipv6(std::string_view s) {
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  auto c = [&]() -> int { return p < s.size() ? static_cast<unsigned char>(s[p]) : kEof; };
  if (c() == ':') {
    // A leading colon is valid only as the first half of "::".
    if (p + 1 >= s.size() || s[p + 1] != ':') return std::nullopt;
    p += 2;
    // The "::" takes up a slot itself, so it stands for at least one zero piece.
    compress = ++piece;
  }
  while (c() != kEof) {
    if (piece == 8) return std::nullopt;
    if (c() == ':') {
      // The colon after a piece is consumed further down, so a colon here is the second of a "::".
      // Only one is allowed, since with two the length of each gap would be unknown.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    // Stops after four digits; a fifth one is neither a colon nor the end and is refused below.
    while (length < 4 && ascii_hex(c())) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(c()));
      ++p;
      ++length;
    }
    if (c() == '.') {
      if (length == 0) return std::nullopt;
      // The dot shows that the digits just read were the first decimal number of an embedded IPv4
      // address, so they are read again as decimal. It fills two pieces, hence the limit of 6
      // below.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c() != kEof) {
        std::optional<unsigned> v4;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!ascii_digit(c())) return std::nullopt;
        while (ascii_digit(c())) {
          const auto number = static_cast<unsigned>(c() - '0');
          if (!v4) {
            v4 = number;
          } else if (*v4 == 0) {
            return std::nullopt;
          } else {
            v4 = *v4 * 10 + number;
          }
          if (*v4 > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share a piece: 192 and 168 give 192 * 256 + 168 = 49320, or c0a8. The piece
        // moves on after the second and the fourth.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c() == ':') {
      ++p;
      // A single colon at the end, as in "1:", is refused; in "1::" a second colon follows and the
      // loop goes on.
      if (c() == kEof) return std::nullopt;
    } else if (c() != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces read after the "::" to the end, last one first. For "1::2" the 2 sits in
    // slot 2, with compress = 2 and piece = 3; one swap puts it in slot 7 and leaves zeros
    // between.
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  // The first longest run of two or more zero pieces is written as "::".
  size_t best_start = 8, best_length = 1;
  for (size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    // Strictly greater, so of two equal runs the first is kept: 1:0:0:2:0:0:3:4 is written
    // "1::2:0:0:3:4". If no run qualifies, best_start stays 8, which no index reaches.
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "[";
  for (size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      // The piece before the run has already written its colon, so one more completes the "::"; at
      // the very start there is none yet and both are needed.
      text += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    std::string piece_text;
    unsigned v = address[i];
    // Runs at least once, so that a zero piece is written as "0" and not as nothing.
    do {
      piece_text.insert(piece_text.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    text += piece_text;
    if (i != 7) text += ':';
  }
  text += ']';
  return Host{HostKind::Ipv6, std::move(text)};
}

// UTS #46 ToASCII with the Standard's options. The hyphen and DNS length
// checks are off, so their errors do not count.
std::optional<std::string> uts46_to_ascii(const std::string& domain) {
  // Opened on the first call and kept for the life of the process. If opening fails it is not
  // tried again, and each domain that needs it is refused.
  static const std::unique_ptr<UIDNA, decltype(&uidna_close)> idna = [] {
    UErrorCode error = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                    &error);
    return std::unique_ptr<UIDNA, decltype(&uidna_close)>(U_SUCCESS(error) ? opened : nullptr, &uidna_close);
  }();
  // The size limit keeps the buffer length computed below, twice the size plus 16, within the
  // int32_t that ICU takes.
  if (!idna || domain.size() > INT32_MAX / 4) return std::nullopt;
  constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode error = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                                  out.data(), static_cast<int32_t>(out.size()), &info, &error);
    // ICU has reported the length it needs, so the second attempt has enough room. The error and
    // info values are made anew for each attempt, because ICU does nothing when it is called with
    // a failure already set.
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(length) + 1, '\0');
      continue;
    }
    // ICU reports a bad label in info.errors and not in the error code, so both have to be looked
    // at.
    if (U_FAILURE(error) || (info.errors & ~kIgnored) != 0) return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
  }
  return std::nullopt;
}

// Plain ASCII names are only lowercased. A name with an "xn--" label in any case goes through ICU
// although it is ASCII, since the encoded label has to be validated.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  const bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  bool punycode = false;
  for (const std::string_view label : split_on_dots(domain)) {
    if (label.size() >= 4 && lower(label.substr(0, 4)) == "xn--") punycode = true;
  }
  std::optional<std::string> result = ascii && !punycode ? lower(domain) : uts46_to_ascii(domain);
  // The mapping can leave nothing: a domain made of a single soft hyphen maps to the empty string.
  if (!result || result->empty()) return std::nullopt;
  return result;
}

// `opaque` is set for hosts of schemes that are not special. No value means that the whole URL is
// refused. Brackets are looked at first, because only an IPv6 address may hold colons.
std::optional<Host> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (opaque) {
    if (std::any_of(input.begin(), input.end(), [](char c) { return forbidden_host_byte(static_cast<unsigned char>(c)); })) {
      return std::nullopt;
    }
    std::string text;
    percent_encode_into(text, input, c0_control_set);
    return Host{text.empty() ? HostKind::Empty : HostKind::Opaque, std::move(text)};
  }
  // Escapes are resolved before the name is mapped, so "ex%61mple.com" is "example.com". They can
  // produce arbitrary bytes, hence the UTF-8 repair after decoding.
  const std::string domain = core::to_valid_utf8(*percent_decode(input, BrokenEscape::KeepAsWritten));
  std::optional<std::string> ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  // Must look at the mapped name and not at the input: "a%2Fb" holds no forbidden byte but '%'
  // until decoding turns it into "a/b".
  if (std::any_of(ascii->begin(), ascii->end(), [](char c) { return forbidden_domain_byte(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  // Also on the mapped name, so escaped or uppercase spellings are recognised: "0X7F.1" arrives as
  // "0x7f.1" and becomes 127.0.0.1.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return Host{HostKind::Domain, std::move(*ascii)};
}

// --- paths -------------------------------------------------------------------------------

bool single_dot(std::string_view s) { return s == "." || lower(s) == "%2e"; }
// Escaped dots count as dots, so "/a/%2E%2E/b" becomes "/b". The path state leaves '%' alone, so
// the escapes are still as written here.
bool double_dot(std::string_view s) {
  const std::string l = lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}
bool windows_drive_letter(std::string_view s) { return s.size() == 2 && ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|'); }
bool normalized_windows_drive_letter(std::string_view s) { return windows_drive_letter(s) && s[1] == ':'; }
// What follows the letter matters: "C:/x" and "C:" start with a drive, "C:foo" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

void shorten_path(WebUrl& url) {
  if (url.scheme == "file" && url.path.size() == 1 && normalized_windows_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

// --- form pairs --------------------------------------------------------------------------

// "+" as a space first, so that an escaped "%2B" stays a plus.
std::string form_decode(std::string_view text) {
  std::string spaced(text);
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  // Decoded bytes need not be valid UTF-8, so the repair comes last; a broken escape such as "%zz"
  // stays in the text.
  return core::to_valid_utf8(*percent_decode(spaced, BrokenEscape::KeepAsWritten));
}

// --- the state machine -------------------------------------------------------------------

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Serves for one run() only, which moves the result out. step() handles the character at p_ and
// run() then moves on by one, so a state that leaves its character to the next state first steps
// p_ back. buffer_ gathers the current token and is empty when a new state begins, except when
// FileHost passes a drive letter on to Path.
class Parser {
 public:
  // Keeps only the pointer, so the base must live until run() has returned.
  Parser(std::string input, const WebUrl* base) : input_(std::move(input)), base_(base) {}

  std::optional<WebUrl> run() {
    for (;; ++p_) {
      if (!step()) return std::nullopt;
      if (p_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
    }
    return std::move(url_);
  }

 private:
  int c() const {
    return p_ >= 0 && p_ < static_cast<std::ptrdiff_t>(input_.size()) ? static_cast<unsigned char>(input_[p_]) : kEof;
  }
  std::string_view remaining() const {
    const auto next = static_cast<size_t>(p_ + 1);
    return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  std::string_view from_here() const {
    const auto here = static_cast<size_t>(p_);
    return here < input_.size() ? std::string_view(input_).substr(here) : std::string_view();
  }
  bool special() const { return special_scheme(url_.scheme); }
  bool special_slash(int ch) const { return ch == '/' || (special() && ch == '\\'); }

  // One step of the machine on the character at p_ (kEof once past the end).
  // False: the input is no URL.
  bool step() {
    const int ch = c();
    switch (state_) {
      case State::SchemeStart:
        if (ascii_alpha(ch)) {
          buffer_ += ascii_lower(static_cast<char>(ch));
          state_ = State::Scheme;
        } else {
          state_ = State::NoScheme;
          --p_;
        }
        return true;

      case State::Scheme:
        if (ascii_alpha(ch) || ascii_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
          buffer_ += ascii_lower(static_cast<char>(ch));
        } else if (ch == ':') {
          url_.scheme = std::move(buffer_);
          // A moved-from string has an unspecified value, so it is cleared before its next use.
          buffer_.clear();
          if (url_.scheme == "file") {
            state_ = State::File;
          } else if (special() && base_ && base_->scheme == url_.scheme) {
            state_ = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (remaining().starts_with("/")) {
            state_ = State::PathOrAuthority;
            ++p_;
          } else {
            url_.opaque_path = true;
            // Creates the single segment that the OpaquePath state appends to through path[0].
            url_.path.assign(1, "");
            state_ = State::OpaquePath;
          }
        } else {
          buffer_.clear();
          state_ = State::NoScheme;
          // There was no scheme after all, so reading starts over; run() raises -1 to 0.
          // "page.html" is gathered up to its end as a possible scheme and then read again as a
          // relative reference.
          p_ = -1;
        }
        return true;

      case State::NoScheme:
        // A relative reference needs a base, and a base with an opaque path, such as "mailto:a@b",
        // accepts only a fragment.
        if (!base_ || (base_->opaque_path && ch != '#')) return false;
        if (base_->opaque_path) {
          url_.scheme = base_->scheme;
          url_.opaque_path = true;
          url_.path = base_->path;
          url_.query = base_->query;
          url_.fragment = "";
          state_ = State::Fragment;
        } else {
          state_ = base_->scheme != "file" ? State::Relative : State::File;
          --p_;
        }
        return true;

      case State::SpecialRelativeOrAuthority:
        if (ch == '/' && remaining().starts_with("/")) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state_ = State::Relative;
          --p_;
        }
        return true;

      case State::PathOrAuthority:
        if (ch == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --p_;
        }
        return true;

      case State::Relative:
        // base_ is set here: the Scheme state and the NoScheme state both check it before they
        // lead to this one.
        url_.scheme = base_->scheme;
        if (special_slash(ch)) {
          state_ = State::RelativeSlash;
        } else {
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.host_kind = base_->host_kind;
          url_.port = base_->port;
          url_.path = base_->path;
          url_.query = base_->query;
          if (ch == '?') {
            url_.query = "";
            state_ = State::Query;
          } else if (ch == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
          } else if (ch != kEof) {
            url_.query.reset();
            // Drops the base's last segment, so "c" against "/a/b" gives "/a/c".
            shorten_path(url_);
            state_ = State::Path;
            --p_;
          }
        }
        return true;

      case State::RelativeSlash:
        if (special() && (ch == '/' || ch == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (ch == '/') {
          state_ = State::Authority;
        } else {
          // A single slash keeps the base's credentials, host and port but starts a new path; two
          // slashes replace them all.
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.host_kind = base_->host_kind;
          url_.port = base_->port;
          state_ = State::Path;
          --p_;
        }
        return true;

      case State::SpecialAuthoritySlashes:
        if (ch == '/' && remaining().starts_with("/")) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          // Missing slashes are tolerated: "https:example.com" without an https base has the host
          // "example.com".
          state_ = State::SpecialAuthorityIgnoreSlashes;
          --p_;
        }
        return true;

      case State::SpecialAuthorityIgnoreSlashes:
        if (ch != '/' && ch != '\\') {
          state_ = State::Authority;
          --p_;
        }
        return true;

      case State::Authority:
        if (ch == '@') {
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (const char b : buffer_) {
            // The first colon separates the password; later ones belong to it and are encoded, so
            // "u:p:q@h" has the password "p%3Aq". The flag outlasts this '@', so text before a
            // further '@' goes on with the password.
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            percent_encode_into(password_token_seen_ ? url_.password : url_.username, std::string_view(&b, 1),
                                userinfo_set);
          }
          buffer_.clear();
        } else if (ch == kEof || ch == '?' || ch == '#' || special_slash(ch)) {
          if (at_sign_seen_ && buffer_.empty()) return false;
          p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::Host;
        } else {
          buffer_ += static_cast<char>(ch);
        }
        return true;

      case State::Host:
        // Inside brackets a colon is part of the IPv6 address and does not begin the port.
        if (ch == ':' && !inside_brackets_) {
          if (buffer_.empty()) return false;
          if (!take_host(!special())) return false;
          state_ = State::Port;
        } else if (ch == kEof || ch == '?' || ch == '#' || special_slash(ch)) {
          --p_;
          if (special() && buffer_.empty()) return false;
          if (!take_host(!special())) return false;
          state_ = State::PathStart;
        } else {
          if (ch == '[') inside_brackets_ = true;
          if (ch == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(ch);
        }
        return true;

      case State::Port:
        if (ascii_digit(ch)) {
          buffer_ += static_cast<char>(ch);
        } else if (ch == kEof || ch == '?' || ch == '#' || special_slash(ch)) {
          if (!buffer_.empty()) {
            uint32_t port = 0;
            for (const char d : buffer_) {
              port = port * 10 + static_cast<uint32_t>(d - '0');
              // Checked after each digit, so the sum stays far from overflow however long the
              // digits run. Leading zeros do no harm: "00080" is 80.
              if (port > 65535) return false;
            }
            const auto fallback = default_port(url_.scheme);
            if (fallback && *fallback == port) {
              url_.port.reset();
            } else {
              url_.port = static_cast<uint16_t>(port);
            }
            buffer_.clear();
          }
          state_ = State::PathStart;
          --p_;
        } else {
          return false;
        }
        return true;

      case State::File:
        url_.scheme = "file";
        url_.host = "";
        url_.host_kind = HostKind::Empty;
        if (ch == '/' || ch == '\\') {
          state_ = State::FileSlash;
        } else if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          url_.host_kind = base_->host_kind;
          url_.path = base_->path;
          url_.query = base_->query;
          if (ch == '?') {
            url_.query = "";
            state_ = State::Query;
          } else if (ch == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
          } else if (ch != kEof) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter(from_here())) {
              shorten_path(url_);
            } else {
              // A drive letter replaces the base's whole path, where another relative reference
              // drops only its last segment.
              url_.path.clear();
            }
            state_ = State::Path;
            --p_;
          }
        } else {
          state_ = State::Path;
          --p_;
        }
        return true;

      case State::FileSlash:
        if (ch == '/' || ch == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            url_.host_kind = base_->host_kind;
            if (!starts_with_windows_drive_letter(from_here()) && !base_->path.empty() &&
                normalized_windows_drive_letter(base_->path[0])) {
              url_.path.push_back(base_->path[0]);
            }
          }
          state_ = State::Path;
          --p_;
        }
        return true;

      case State::FileHost:
        if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
          --p_;
          if (windows_drive_letter(buffer_)) {
            // The buffer stays: it is the path's first segment.
            state_ = State::Path;
          } else if (buffer_.empty()) {
            url_.host = "";
            url_.host_kind = HostKind::Empty;
            state_ = State::PathStart;
          } else {
            if (!take_host(false)) return false;
            if (url_.host == "localhost") {
              url_.host = "";
              url_.host_kind = HostKind::Empty;
            }
            state_ = State::PathStart;
          }
        } else {
          buffer_ += static_cast<char>(ch);
        }
        return true;

      case State::PathStart:
        if (special()) {
          state_ = State::Path;
          if (ch != '/' && ch != '\\') --p_;
        } else if (ch == '?') {
          url_.query = "";
          state_ = State::Query;
        } else if (ch == '#') {
          url_.fragment = "";
          state_ = State::Fragment;
        } else if (ch != kEof) {
          state_ = State::Path;
          if (ch != '/') --p_;
        }
        return true;

      case State::Path:
        if (ch == kEof || special_slash(ch) || ch == '?' || ch == '#') {
          const bool slash = special_slash(ch);
          if (double_dot(buffer_)) {
            shorten_path(url_);
            // When the path ends in a dot segment, an empty segment keeps its trailing slash:
            // "/a/b/.." becomes "/a/". If a slash follows, the next segment takes that place.
            if (!slash) url_.path.emplace_back();
          } else if (single_dot(buffer_)) {
            if (!slash) url_.path.emplace_back();
          } else {
            if (url_.scheme == "file" && url_.path.empty() && windows_drive_letter(buffer_)) buffer_[1] = ':';
            url_.path.push_back(buffer_);
          }
          buffer_.clear();
          if (ch == '?') {
            url_.query = "";
            state_ = State::Query;
          } else if (ch == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
          }
        } else {
          const char b = static_cast<char>(ch);
          percent_encode_into(buffer_, std::string_view(&b, 1), path_set);
        }
        return true;

      case State::OpaquePath:
        if (ch == '?') {
          url_.query = "";
          state_ = State::Query;
        } else if (ch == '#') {
          url_.fragment = "";
          state_ = State::Fragment;
        } else if (ch == ' ') {
          const std::string_view rest = remaining();
          // Only a space directly before '?' or '#' is encoded; others stay raw. "foo:a  ?q"
          // becomes "foo:a %20?q".
          url_.path[0] += rest.starts_with("?") || rest.starts_with("#") ? "%20" : " ";
        } else if (ch != kEof) {
          const char b = static_cast<char>(ch);
          percent_encode_into(url_.path[0], std::string_view(&b, 1), c0_control_set);
        }
        return true;

      case State::Query:
        if (ch == '#' || ch == kEof) {
          // Holds a value here, because each state that switches to Query sets it to "" first;
          // Fragment relies on the same for url_.fragment.
          std::string& query = *url_.query;
          if (special()) {
            percent_encode_into(query, buffer_, special_query_set);
          } else {
            percent_encode_into(query, buffer_, query_set);
          }
          buffer_.clear();
          if (ch == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
          }
        } else {
          buffer_ += static_cast<char>(ch);
        }
        return true;

      case State::Fragment:
        if (ch != kEof) {
          const char b = static_cast<char>(ch);
          percent_encode_into(*url_.fragment, std::string_view(&b, 1), fragment_set);
        }
        return true;
    }
    return false;
  }

  // Parses the gathered text as a host. On failure url_ is left as it was; on success the buffer
  // is emptied, since the port and path states gather in it next.
  bool take_host(bool opaque) {
    std::optional<Host> host = parse_host(buffer_, opaque);
    if (!host) return false;
    url_.host = std::move(host->text);
    url_.host_kind = host->kind;
    buffer_.clear();
    return true;
  }

  std::string input_;
  const WebUrl* base_;
  WebUrl url_;
  State state_ = State::SchemeStart;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  // Signed, because stepping back from the first character takes it to -1.
  std::ptrdiff_t p_ = 0;
};

}  // namespace

bool WebUrl::special() const { return special_scheme(scheme); }

std::string WebUrl::protocol() const { return scheme + ":"; }
// An absent host and an empty one look the same here; only href() tells them apart.
std::string WebUrl::hostname() const { return host.value_or(""); }
std::string WebUrl::port_text() const { return port ? std::to_string(*port) : ""; }

std::string WebUrl::pathname() const {
  // An opaque path is one piece of text, printed without a leading slash.
  if (opaque_path) return path.empty() ? "" : path[0];
  std::string out;
  for (const std::string& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string WebUrl::search() const { return query && !query->empty() ? "?" + *query : ""; }
std::string WebUrl::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : ""; }

std::string WebUrl::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Without a host, a path that begins with an empty segment would print as "//a" and be read
    // back as the host "a". The "/." prevents that: segments "" and "a" print as "foo:/.//a".
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<WebUrl> parse_web_url(std::string_view input, const WebUrl* base) {
  const std::string text = core::to_valid_utf8(input);
  std::string_view trimmed = text;
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
  // trimmed as well.
  const auto c0_or_space = [](char ch) { return static_cast<unsigned char>(ch) <= 0x20; };
  while (!trimmed.empty() && c0_or_space(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && c0_or_space(trimmed.back())) trimmed.remove_suffix(1);
  std::string clean;
  clean.reserve(trimmed.size());
  for (const char ch : trimmed) {
    if (ch != '\t' && ch != '\n' && ch != '\r') clean += ch;
  }
  return Parser(std::move(clean), base).run();
}

// Keeps the order of the pairs and any repeated names. Empty parts are skipped: "a=1&&b" gives
// ("a", "1") and ("b", ""), and an empty query gives no pairs.
std::vector<std::pair<std::string, std::string>> parse_form_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view part = query.substr(start, end - start);
    if (!part.empty()) {
      const size_t eq = part.find('=');
      if (eq == std::string_view::npos) {
        pairs.emplace_back(form_decode(part), "");
      } else {
        // Splits at the first '=', so "a=b=c" has the value "b=c". Decoding comes after both
        // splits, so an escaped "%26" or "%3D" stays part of the text.
        pairs.emplace_back(form_decode(part.substr(0, eq)), form_decode(part.substr(eq + 1)));
      }
    }
    // Ends the loop after the last part too: `end` is then query.size(), and one more is past the
    // loop's limit.
    start = end + 1;
  }
  return pairs;
}

}  // namespace tobri::net
