/*
 * Answers a play request with a stream address and builds the for-you list. A play looks in the
 * stream cache first, runs the tool when nothing usable is there, reads the expiry out of the
 * address, caches the result and records the play. The recorded plays in turn feed the for-you
 * list: the newest ones are the seeds, their up-next lists are fetched in parallel and woven into
 * one. Both caches live in the shared music state under separate mutexes, which are not held while
 * the tool or the fetches run.
 */
#include "desktop/music/play.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <unordered_set>

#include "core/core_state.h"
#include "core/json/convert.h"
#include "desktop/music/search.h"
#include "desktop/music/tool.h"
#include "desktop/music/ytdlp.h"
#include "framework/log.h"

namespace tobri::desktop::music {
namespace {

// Reads an optional sign and decimal digits, and gives milliseconds. "1700" becomes 1,700,000; an
// empty value, a lone sign, any other character or a number too large gives none.
std::optional<int64_t> expire_value(std::string_view value) {
  bool negative = false;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  if (value.empty()) return std::nullopt;
  int64_t seconds = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tested before multiplying, because signed overflow is undefined. With 922337203685477580
    // read so far, a 7 still fits and gives the largest 64-bit value, while an 8 is refused.
    if (seconds > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
    seconds = seconds * 10 + digit;
  }
  if (negative) seconds = -seconds;
  if (seconds > std::numeric_limits<int64_t>::max() / 1000 || seconds < std::numeric_limits<int64_t>::min() / 1000) {
    return std::nullopt;
  }
  return seconds * 1000;
}

}  // namespace

// Walks the query part by part, and a part must begin with "expire=" to count, so "noexpire=5"
// does not. The first match decides: if its value is unreadable, later ones are not tried.
std::optional<int64_t> stream_expiry(std::string_view url) {
  const std::size_t question = url.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = url.substr(question + 1);
  for (;;) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    if (part.starts_with("expire=")) return expire_value(part.substr(7));
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

Expected<PlayAnswer, std::string> music_play_body(const std::shared_ptr<MusicState>& music, const MusicTrack& track,
                                                  bool fresh) {
  if (!installed_ytdlp_version(*music)) return unexpected(std::string(kNotInstalled));
  if (!core::music::is_video_id(track.video_id)) return unexpected(std::string(kNotASong));
  std::optional<PlayAnswer> answer;
  if (!fresh) {
    std::lock_guard lock(music->streams_mutex);
    const int64_t now = music->now_ms();
    // Sweeps the whole cache, not just this song. Entries without an expiry go too, so they are
    // never served from here. At now = 1,000,000 an expiry of 1,300,000 is dropped and 1,300,001
    // is kept.
    std::erase_if(music->streams, [now](const auto& entry) {
      return !entry.second.expires_at_ms || *entry.second.expires_at_ms - kStreamMarginMs <= now;
    });
    if (auto hit = music->streams.find(track.video_id); hit != music->streams.end()) {
      answer = PlayAnswer{hit->second.url, hit->second.expires_at_ms};
    }
  }
  if (!answer) {
    start_auto_update(music);
    auto url = resolve_stream_url(*music, track.video_id);
    if (!url) {
      const std::string first = url.error();
      // A failed lookup may come from an outdated tool, so it is updated and tried once more, but
      // only if the update ended on the latest release. Whatever fails after this, the caller gets
      // the first error.
      auto updated = update_ytdlp(*music);
      if (!updated || updated->installed != updated->latest) return unexpected(first);
      url = resolve_stream_url(*music, track.video_id);
      if (!url) return unexpected(first);
    }
    answer = PlayAnswer{*url, stream_expiry(*url)};
    std::lock_guard lock(music->streams_mutex);
    music->streams[track.video_id] = CachedStream{answer->url, answer->expires_at_ms};
  }
  // The address is already in hand, so a play that cannot be recorded is logged and does not fail
  // the request.
  if (auto recorded = music->core->music.record_play(track); !recorded) {
    log::warn(kMusicLog, "recording a play: {}", recorded.error().display());
  }
  return std::move(*answer);
}

nlohmann::ordered_json play_json(const PlayAnswer& answer) {
  nlohmann::ordered_json j;
  j["url"] = answer.url;
  j["expiresAtMs"] = json::or_null(answer.expires_at_ms);
  return j;
}

// Each pass takes one new song from each list, skipping those already seen. [a, b] and [a, c] give
// a, c, b: the second list's a is a repeat, so c follows in the same pass.
std::vector<MusicTrack> weave_for_you(const std::vector<std::vector<MusicTrack>>& lists,
                                      std::vector<std::string> excluded) {
  std::unordered_set<std::string> seen(excluded.begin(), excluded.end());
  std::vector<std::size_t> position(lists.size(), 0);
  std::vector<MusicTrack> result;
  for (;;) {
    bool any_left = false;
    for (std::size_t i = 0; i < lists.size(); ++i) {
      const auto& list = lists[i];
      while (position[i] < list.size()) {
        any_left = true;
        const MusicTrack& t = list[position[i]++];
        if (seen.insert(t.video_id).second) {
          result.push_back(t);
          if (result.size() == kForYouTracks) return result;
          break;
        }
      }
    }
    if (!any_left) return result;
  }
}

Expected<std::vector<MusicTrack>, std::string> build_for_you(MusicState& music, bool fresh) {
  if (!installed_ytdlp_version(music)) return unexpected(std::string(kNotInstalled));
  auto recent = music.core->music.recents(core::music::kRecentsKept);
  if (!recent) {
    log::warn(kMusicLog, "reading recents: {}", recent.error().display());
    return unexpected(std::string("Couldn't read recently played."));
  }
  if (recent->empty()) return std::vector<MusicTrack>{};
  std::vector<std::string> seeds;
  for (std::size_t i = 0; i < recent->size() && i < kForYouSeeds; ++i) seeds.push_back((*recent)[i].track.video_id);
  if (!fresh) {
    std::lock_guard lock(music.for_you_mutex);
    // The cached list counts only for the same seeds in the same order, so a newly played song
    // makes it stale before its time is up.
    if (music.for_you && music.for_you->seeds == seeds &&
        music.now_ms() - static_cast<int64_t>(music.for_you->fetched_at_ms) <= kForYouFreshMs) {
      return music.for_you->tracks;
    }
  }
  using Outcome = Expected<std::vector<MusicTrack>, std::string>;
  // One slot per seed, sized before the threads start, lets each thread write its own element
  // without a lock.
  std::vector<Outcome> outcomes(seeds.size(), Outcome(unexpected(std::string("radio panicked"))));
  {
    std::vector<std::thread> threads;
    threads.reserve(seeds.size());
    try {
      for (std::size_t i = 0; i < seeds.size(); ++i) {
        threads.emplace_back([&music, &seeds, &outcomes, i] {
          // An exception that leaves a thread's function ends the program, so it is turned into a
          // failed outcome here.
          try {
            outcomes[i] = fetch_up_next(music, seeds[i]);
          } catch (...) {
            outcomes[i] = unexpected(std::string("radio panicked"));
          }
        });
      }
    } catch (...) {
      // A thread that could not start fails the whole computation as a panic.
      for (std::thread& t : threads) t.join();
      throw;
    }
    for (std::thread& t : threads) t.join();
  }
  std::vector<std::vector<MusicTrack>> lists;
  std::optional<std::string> last_failure;
  for (Outcome& o : outcomes) {
    if (o) {
      lists.push_back(std::move(*o));
    } else {
      // A failed seed only drops out of the mix. An error is returned when no list is left, and
      // then it is that of the last failed seed in seed order.
      last_failure = o.error();
    }
  }
  if (lists.empty()) return unexpected(last_failure.value_or("radio panicked"));
  std::vector<std::string> excluded;
  // All recent songs are left out, not just the seeds.
  for (const auto& r : *recent) excluded.push_back(r.track.video_id);
  std::vector<MusicTrack> result = weave_for_you(lists, std::move(excluded));
  const int64_t now = music.now_ms();
  std::lock_guard lock(music.for_you_mutex);
  music.for_you = ForYouEntry{seeds, result, static_cast<uint64_t>(std::max<int64_t>(now, 0))};
  return result;
}

}  // namespace tobri::desktop::music
