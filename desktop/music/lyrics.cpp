/*
 * Finds the lyrics of one song and turns them into JSON. A lookup checks the track's id, then the
 * cache in MusicState, then sends the cleaned title and the artist to the exact lookup and, only
 * after a 404 there, to the search. The record that comes back is parsed into timed lines or,
 * failing those, plain text. Both finds and empty results go into the cache, while a failure
 * returns before that step, so the next call asks again. The cache mutex is held for the read and
 * for the write, not across the requests between them.
 */
#include "desktop/music/lyrics.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "core/base/text.h"
#include "desktop/music/search.h"
#include "framework/log.h"
#include "net/percent.h"

namespace tobri::desktop::music {
namespace {

// Checked before a line is read, not per entry, so the result can end above it: with three tags a
// line, 666 lines give 1998 entries, one more line is let in, and the list stops at 2001.
constexpr std::size_t kMaxTimedLines = 1999;

// Gives null for a missing key and for a record that is not an object, so callers can pass any
// JSON value. The pointer refers into the record and lasts no longer than it does.
const nlohmann::json* field(const nlohmann::json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  const auto found = record.find(key);
  return found == record.end() ? nullptr : &*found;
}
bool is_string_field(const nlohmann::json& record, const char* key) {
  const auto* f = field(record, key);
  return f && f->is_string();
}

// True for empty text too, so callers that need at least one digit check the size themselves.
bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return core::is_ascii_digit(c); });
}

// Expects digits only and does not guard against overflow. tag_time checks both first and passes
// at most three digits.
int64_t digits_value(std::string_view text) {
  int64_t v = 0;
  for (char c : text) v = v * 10 + (c - '0');
  return v;
}

// A time tag's inside ("mm:ss.xx") in milliseconds.
std::optional<int64_t> tag_time(std::string_view inside) {
  // Splits at the first colon and then the first dot. A tag without a dot has its whole rest taken
  // as seconds, so "00:12" reads as 12000.
  const std::size_t colon = inside.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view minutes = inside.substr(0, colon);
  std::string_view rest = inside.substr(colon + 1);
  const std::size_t dot = rest.find('.');
  const std::string_view seconds = rest.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  if (minutes.empty() || minutes.size() > 3 || !all_digits(minutes)) return std::nullopt;
  // Exactly two digits are needed, but the value is not held below 60: "00:75.00" gives 75000.
  if (seconds.size() != 2 || !all_digits(seconds)) return std::nullopt;
  if (fraction.size() > 3 || !all_digits(fraction)) return std::nullopt;
  // Indexed by the number of fraction digits, so tenths, hundredths and thousandths all become
  // milliseconds: "3" gives 300, "34" gives 340 and "345" gives 345.
  static constexpr int64_t kScale[] = {0, 100, 10, 1};
  const int64_t part = fraction.empty() ? 0 : digits_value(fraction) * kScale[fraction.size()];
  return digits_value(minutes) * 60'000 + digits_value(seconds) * 1000 + part;
}

// The outcome of one LRCLIB request: a JSON value, nothing (404) or the failure text.
Expected<std::optional<nlohmann::json>, std::string> ask_lrclib(const MusicState& music, const std::string& url) {
  // Logs the detail but hands back the fixed text, so the caller never sees the cause.
  auto failed = [](std::string_view detail) {
    log::warn(kLyricsLog, "LRCLIB: {}", detail);
    return unexpected(std::string(kLyricsFailed));
  };
  net::Request request;
  request.url = url;
  request.max_body = kMaxLyricsAnswer;
  auto answer = music.lyrics_agent.send(request);
  if (!answer) return failed(answer.error().message);
  // Not a failure: the empty optional is what sends lookup_lyrics on from the exact lookup to the
  // search.
  if (answer->status == 404) return std::optional<nlohmann::json>{};
  if (answer->status != 200) return failed(fmt::format("answered {}", answer->status));
  std::string error;
  auto value = parse_outside_json(answer->body, &error);
  if (!value) return failed(error);
  return std::optional<nlohmann::json>(std::move(*value));
}

// Decides whether a search hit is worth taking. Null lyrics do not count, an empty string does,
// and a record marked instrumental passes with no text.
bool has_words(const nlohmann::json& element) {
  if (!element.is_object()) return false;
  if (is_string_field(element, "syncedLyrics") || is_string_field(element, "plainLyrics")) return true;
  const auto* instrumental = field(element, "instrumental");
  return instrumental && instrumental->is_boolean() && instrumental->get<bool>();
}

// A length unknown on either side rules nothing out. Otherwise the gap may be up to 4 seconds
// inclusive: a track of 215000 ms accepts 211 and refuses 204.999.
bool duration_fits(const nlohmann::json& element, const std::optional<int64_t>& duration_ms) {
  const auto* duration = field(element, "duration");
  if (!duration || !duration->is_number() || !duration_ms) return true;
  return std::fabs(static_cast<double>(*duration_ms) / 1000.0 - duration->get<double>()) <= 4.0;
}

}  // namespace

std::string clean_lyrics_title(std::string_view title) {
  std::string kept;
  // One counter serves both bracket kinds. A stray closing bracket is dropped without going below
  // zero, so "Song) Part 2" keeps its text, while an unclosed one drops everything after it.
  int depth = 0;
  for (const core::Utf8Char ch : core::utf8_chars(title)) {
    const char32_t c = ch.code_point;
    if (c == U'(' || c == U'[') {
      ++depth;
    } else if (c == U')' || c == U']') {
      depth = std::max(0, depth - 1);
    } else if (depth == 0) {
      kept += core::bytes_of(title, ch);
    }
  }
  // Only ASCII letters are lowered, which keeps the byte length, so an offset found in this copy
  // is also right for kept.
  std::string lower = kept;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::size_t cut = std::string::npos;
  // The earliest marker wins, and npos, being the largest value, loses to any hit. The blanks
  // around each marker are required: "Song ft.Artist" stays whole.
  for (const char* marker : {" ft. ", " feat. ", " ft ", " feat "}) cut = std::min(cut, lower.find(marker));
  if (cut != std::string::npos) kept.resize(cut);
  // Fold runs of white space into single blanks.
  std::string out;
  // A blank is written only between two finished words, so leading and trailing white space
  // disappears without a separate trim.
  std::string word;
  for (const core::Utf8Char ch : core::utf8_chars(kept)) {
    const std::string_view bytes = core::bytes_of(kept, ch);
    if (core::is_blank(bytes)) {
      if (!word.empty()) {
        if (!out.empty()) out += ' ';
        out += word;
        word.clear();
      }
    } else {
      word += bytes;
    }
  }
  if (!word.empty()) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

Lyrics parse_lyrics(const nlohmann::json& record) {
  Lyrics lyrics;
  if (const auto* synced = field(record, "syncedLyrics"); synced && synced->is_string()) {
    std::string_view text = synced->get_ref<const std::string&>();
    // The time tags of a line are collected first, then each of them gets its own entry with the
    // same words.
    while (!text.empty() && lyrics.synced.size() <= kMaxTimedLines) {
      const std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      line = core::trim_white_space(line);
      if (line.empty()) continue;
      std::vector<int64_t> times;
      std::string_view rest = line;
      // Stops at the first bracket that is not a time and leaves it in the words:
      // "[00:01.00][xx]Hi" gives "[xx]Hi" at 1000. A line with no leading time, such as
      // "[ar:Someone]", adds no entry.
      while (rest.starts_with("[")) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) break;
        auto at = tag_time(rest.substr(1, close - 1));
        if (!at) break;
        times.push_back(*at);
        rest = core::trim_white_space(rest.substr(close + 1));
      }
      const std::string words(core::trim_white_space(rest));
      for (int64_t at : times) lyrics.synced.push_back(LyricLine{at, words});
    }
    // Repeated tags put later times ahead of earlier ones, so the list needs sorting. Stability
    // keeps lines that share a time in their written order.
    std::stable_sort(lyrics.synced.begin(), lyrics.synced.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.at_ms < b.at_ms; });
  }
  // Plain text is a fallback only: it stays unset when any timed line was read, even if the record
  // has both.
  if (lyrics.synced.empty()) {
    if (const auto* plain = field(record, "plainLyrics"); plain && plain->is_string()) {
      const std::string_view text = core::trim_white_space(plain->get_ref<const std::string&>());
      if (!text.empty()) lyrics.plain = std::string(text);
    }
  }
  if (const auto* instrumental = field(record, "instrumental"); instrumental && instrumental->is_boolean()) {
    lyrics.instrumental = instrumental->get<bool>();
  }
  return lyrics;
}

Expected<std::optional<Lyrics>, std::string> lookup_lyrics(MusicState& music, const MusicTrack& track) {
  if (!core::music::is_video_id(track.video_id)) return unexpected(std::string(kNotASong));
  {
    std::lock_guard lock(music.lyrics_mutex);
    // A stored empty optional is returned as well, so a song known to have no lyrics is not asked
    // about again.
    for (const auto& [id, value] : music.lyrics) {
      if (id == track.video_id) return value;
    }
  }
  const std::string title = clean_lyrics_title(track.title);
  const std::string artist(core::trim_white_space(track.artist));
  std::optional<Lyrics> result;
  // A title that was all brackets, such as "(Intro)", cleans to nothing. No request is sent and
  // the empty result is cached.
  if (!title.empty()) {
    std::string url = music.peers.lrclib + "/api/get?track_name=" + net::percent_encode(title) +
                      "&artist_name=" + net::percent_encode(artist);
    // Whole seconds, rounded down: 215999 ms is sent as 215.
    if (track.duration_ms) url += "&duration=" + std::to_string(*track.duration_ms / 1000);
    auto exact = ask_lrclib(music, url);
    if (!exact) return unexpected(std::move(exact).error());
    // Any record found here ends the lookup, even one without words; the search is not tried.
    if (*exact) {
      result = parse_lyrics(**exact);
    } else {
      // Trimmed because an empty artist would leave a blank at the end of the query.
      const std::string q(core::trim_white_space(title + " " + artist));
      auto found = ask_lrclib(music, music.peers.lrclib + "/api/search?q=" + net::percent_encode(q));
      if (!found) return unexpected(std::move(found).error());
      if (*found && (*found)->is_array()) {
        for (const nlohmann::json& element : **found) {
          if (has_words(element) && duration_fits(element, track.duration_ms)) {
            result = parse_lyrics(element);
            break;
          }
        }
      }
    }
  }
  std::lock_guard lock(music.lyrics_mutex);
  // Drops the entry stored longest ago. A cache hit does not move its entry, so this is order of
  // storing, not of use.
  if (music.lyrics.size() >= kLyricsCacheSize) music.lyrics.pop_front();
  music.lyrics.emplace_back(track.video_id, result);
  return result;
}

nlohmann::ordered_json lyrics_json(const std::optional<Lyrics>& lyrics) {
  using OJ = nlohmann::ordered_json;
  // Null means no record was found; a record without words still gives an object with an empty
  // synced array.
  if (!lyrics) return OJ(nullptr);
  OJ synced = OJ::array();
  for (const LyricLine& line : lyrics->synced) {
    OJ l;
    l["atMs"] = line.at_ms;
    l["text"] = line.text;
    synced.push_back(std::move(l));
  }
  OJ j;
  j["synced"] = std::move(synced);
  j["plain"] = lyrics->plain ? OJ(*lyrics->plain) : OJ(nullptr);
  j["instrumental"] = lyrics->instrumental;
  return j;
}

}  // namespace tobri::desktop::music
