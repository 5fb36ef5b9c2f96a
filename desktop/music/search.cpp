/*
 * Answers the music search, suggestion and radio commands by querying the YT Music web API or, for
 * pasted links, by running yt-dlp. The three command bodies check first that the tool is
 * installed, then fetch JSON through post_music_api or run_ytdlp and hand it to parsers that turn
 * it into MusicTrack values. The parsers walk the JSON with null-tolerant pointer helpers, so a
 * changed or partial answer yields fewer tracks instead of an exception. A track is kept only with
 * a valid video id and a non-empty title; artist, art and duration may be missing. Failures come
 * back as sentences for the user, while technical details of requests and unreadable JSON go to
 * the log.
 */
#include "desktop/music/search.h"

#include <cmath>
#include <limits>
#include <shared_mutex>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/core_state.h"
#include "core/json/convert.h"
#include "core/json/dump.h"
#include "core/json/parse.h"
#include "desktop/music/music.h"
#include "desktop/music/tool.h"
#include "desktop/music/ytdlp.h"
#include "framework/log.h"

namespace tobri::desktop::music {
namespace {

// Sent as the Origin header even when the environment points peers.ytmusic at another base URL.
constexpr std::string_view kWebOrigin = "https://music.youtube.com";
// The service's two image hosts, and the video site's thumbnail host.
constexpr std::string_view kImageHosts[] = {kMusicImageOrigins[0], kMusicImageOrigins[1]};
constexpr std::string_view kThumbnailHost = kMusicImageOrigins[2];

// Whether `address` is on `origin`: the origin and then "/".
bool on_host(std::string_view address, std::string_view origin) {
  // The slash test stops a longer host name that merely begins with the origin from matching; the
  // bare origin without a path fails too.
  return address.starts_with(origin) && address.size() > origin.size() && address[origin.size()] == '/';
}
// A bullet (U+2022) in UTF-8 with a space on each side. The spaces are part of the separator, so a
// bullet inside a name without spaces does not split it.
constexpr std::string_view kBullet = " \xe2\x80\xa2 ";
constexpr std::size_t kSearchTracks = 20;
constexpr std::size_t kSuggestedQueries = 6;
constexpr std::size_t kSuggestedTracks = 4;
// Must stay equal to the literal "200" given to --playlist-end in music_search_body.
constexpr std::size_t kPlaylistTracks = 200;
constexpr std::size_t kMaxQuery = 200;

// One step of a key path: a member of an object.
const J* member(const J* j, const char* key) {
  // Null in gives null out, so calls can be nested without checks in between. The pointer returned
  // points into the caller's JSON tree and lives only as long as that tree.
  if (j == nullptr || !j->is_object()) return nullptr;
  const auto found = j->find(key);
  return found == j->end() ? nullptr : &*found;
}
// The element of an array.
const J* element(const J* j, std::size_t index) {
  if (j == nullptr || !j->is_array() || j->size() <= index) return nullptr;
  return &(*j)[index];
}
// One step of a key path: a member name, or the first element of an array (0).
struct Step {
  // The constructors are implicit so that a path can be written as a plain braced list. A literal
  // 0 picks the int overload as the exact match; the number itself is dropped, so any integer
  // would mean the first element.
  Step(const char* k) : key(k) {}
  Step(int) {}
  const char* key = nullptr;
};
const J* path(const J* j, std::initializer_list<Step> steps) {
  // Once a step fails, j stays null through the remaining steps, because both helpers pass null
  // on.
  for (const Step& step : steps) j = step.key ? member(j, step.key) : element(j, 0);
  return j;
}
const J* array_at(const J* j) { return j != nullptr && j->is_array() ? j : nullptr; }
// Numbers, booleans and JSON null count as missing; nothing is converted to text.
std::optional<std::string> string_at(const J* j) {
  if (j == nullptr || !j->is_string()) return std::nullopt;
  return j->get<std::string>();
}

// Display text arrives as a "runs" array of fragments, which are joined without a separator; runs
// lacking a text string are skipped. A missing array gives an empty string, which callers treat as
// no text.
std::string runs_text(const J* value) {
  std::string out;
  const J* runs = array_at(member(value, "runs"));
  if (runs == nullptr) return out;
  for (const J& run : *runs) {
    if (auto text = string_at(member(&run, "text"))) out += *text;
  }
  return out;
}

std::string trimmed(std::string_view text) { return std::string(core::trim_white_space(text)); }

// Changes only the bytes A to Z, so UTF-8 sequences stay intact and the locale has no influence.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Gives at least one part, even for empty text, and keeps empty parts: "a::b" split at ":" gives
// "a", "" and "b". The separator must not be empty, or the loop would never advance.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + separator.size());
  }
}

// The accepted characters keep "&", "#" and white space out of the address that music_search_body
// builds from the id.
bool is_list_id(std::string_view text) {
  if (text.size() < 2 || text.size() > 64) return false;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The art address of the last element of a thumbnails array.
std::optional<std::string> last_thumbnail(const J* thumbnails) {
  const J* list = array_at(thumbnails);
  if (list == nullptr || list->empty()) return std::nullopt;
  auto url = string_at(member(&list->back(), "url"));
  if (!url) return std::nullopt;
  return normalize_art_url(*url);
}

// The query as it is sent: trimmed and cut to 200 characters.
std::string query_text(std::string_view query) { return core::truncate_chars(core::trim_white_space(query), kMaxQuery); }

}  // namespace

// Parses with the shared reader first and converts the result afterwards. The error pointer may be
// null and is written only on failure.
std::optional<J> parse_outside_json(std::string_view text, std::string* error) {
  auto parsed = json::parse(text);
  if (!parsed) {
    if (error) *error = parsed.error().to_string();
    return std::nullopt;
  }
  return json::to_nlohmann(*parsed);
}

// Takes the body by value because it adds the "context" member, replacing one already there; the
// body has to be a JSON object. The path must begin with "/", as the base URL ends without one.
Expected<J, std::string> post_music_api(const MusicState& music, std::string_view path, J body) {
  body["context"] = {{"client", {{"clientName", "WEB_REMIX"}, {"clientVersion", "1.20250101.01.00"}, {"hl", "en"}}}};
  net::Request request;
  request.method = "POST";
  request.url = music.peers.ytmusic + std::string(path) + "?prettyPrint=false";
  request.headers = {{"Origin", std::string(kWebOrigin)}, {"Content-Type", "application/json"}};
  request.body = json::dump(body);
  request.max_body = kMaxApiAnswer;
  // Transport errors, statuses other than 200 and unreadable JSON all leave through here: the
  // cause is logged, and the caller gets the same general sentence each time.
  auto failed = [](std::string_view detail) {
    log::warn(kSearchLog, "YT Music request: {}", detail);
    return unexpected(std::string(kSearchFailed));
  };
  auto answer = music.music_agent.send(request);
  if (!answer) return failed(answer.error().message);
  if (answer->status != 200) return failed(fmt::format("answered {}", answer->status));
  std::string error;
  auto parsed = parse_outside_json(answer->body, &error);
  if (!parsed) return failed(error);
  return std::move(*parsed);
}

// Fetches the songs queued after a given one. An invalid id gives an empty list without a request,
// and so does an answer without the expected queue; only a failed request is an error.
Expected<Tracks, std::string> fetch_up_next(const MusicState& music, std::string_view video_id) {
  if (!core::music::is_video_id(video_id)) return Tracks{};
  J body = {{"videoId", video_id},
            {"playlistId", "RDAMVM" + std::string(video_id)},
            {"isAudioOnly", true},
            {"enablePersistentPlaylistPanel", true}};
  auto answer = post_music_api(music, "/youtubei/v1/next", std::move(body));
  if (!answer) return unexpected(std::move(answer).error());
  const J* queue = path(&*answer, {"contents", "singleColumnMusicWatchNextResultsRenderer", "tabbedRenderer",
                                    "watchNextTabbedResultsRenderer", "tabs", 0, "tabRenderer", "content",
                                    "musicQueueRenderer", "content", "playlistPanelRenderer"});
  const J* items = array_at(member(queue, "contents"));
  Tracks tracks;
  if (items == nullptr) return tracks;
  for (const J& item : *items) {
    auto track = parse_queue_item(item);
    // The queue can contain the song it was asked for, which is left out so that it does not
    // follow itself.
    if (track && track->video_id != video_id) tracks.push_back(std::move(*track));
  }
  return tracks;
}

// Accepts both shapes of a queue entry: the renderer directly in the item, or nested as the
// primary renderer of a wrapper. Items with neither shape return none, and fetch_up_next skips
// them.
std::optional<MusicTrack> parse_queue_item(const J& item) {
  const J* renderer = member(&item, "playlistPanelVideoRenderer");
  if (renderer == nullptr || !renderer->is_object()) {
    renderer = member(member(member(&item, "playlistPanelVideoWrapperRenderer"), "primaryRenderer"),
                      "playlistPanelVideoRenderer");
  }
  if (renderer == nullptr || !renderer->is_object()) return std::nullopt;
  auto id = string_at(member(renderer, "videoId"));
  if (!id) return std::nullopt;
  MusicTrack track;
  track.title = trimmed(runs_text(member(renderer, "title")));
  if (track.title.empty() || !core::music::is_video_id(*id)) return std::nullopt;
  track.video_id = std::move(*id);
  std::string byline = runs_text(member(renderer, "shortBylineText"));
  // Keeps only what precedes the first bullet, so "Artist • Album • 2020" becomes "Artist".
  if (const std::size_t bullet = byline.find(kBullet); bullet != std::string::npos) byline.resize(bullet);
  track.artist = trimmed(byline);
  track.art_url = last_thumbnail(member(member(renderer, "thumbnail"), "thumbnails"));
  track.duration_ms = parse_duration_text(trimmed(runs_text(member(renderer, "lengthText"))));
  return track;
}

// Returns an empty string when the column is absent, so parse_search_item can ask for column 1
// without checking that it exists.
std::string column_text(const J& row, std::size_t index) {
  return runs_text(member(member(element(member(&row, "flexColumns"), index), "musicResponsiveListItemFlexColumnRenderer"),
                          "text"));
}

// Reads one result row, for both search answers and suggestion answers. The id comes from the
// row's own data or, failing that, from the link on the first run of the title column.
std::optional<MusicTrack> parse_search_item(const J& row) {
  auto id = string_at(member(member(&row, "playlistItemData"), "videoId"));
  if (!id) {
    id = string_at(path(&row, {"flexColumns", 0, "musicResponsiveListItemFlexColumnRenderer", "text", "runs", 0,
                               "navigationEndpoint", "watchEndpoint", "videoId"}));
  }
  if (!id) return std::nullopt;
  MusicTrack track;
  track.title = trimmed(column_text(row, 0));
  if (track.title.empty() || !core::music::is_video_id(*id)) return std::nullopt;
  track.video_id = std::move(*id);
  // The second column packs several facts into one line. "Song • Artist • Album • 3:45" splits
  // into four parts; the leading kind is dropped, the first remaining part becomes the artist and
  // the last one, "3:45", gives 225000 ms.
  std::vector<std::string> parts = split(column_text(row, 1), kBullet);
  for (std::string& p : parts) p = trimmed(p);
  if (!parts.empty() && (parts.front() == "Song" || parts.front() == "Video")) parts.erase(parts.begin());
  if (!parts.empty()) {
    track.artist = parts.front();
    // With a single part left, the same text is tried as artist and as duration; a name does not
    // parse as a time, so the duration simply stays empty.
    track.duration_ms = parse_duration_text(parts.back());
  }
  track.art_url = last_thumbnail(path(&row, {"thumbnail", "musicThumbnailRenderer", "thumbnail", "thumbnails"}));
  return track;
}

// Reads the first tab only and gathers rows from its shelf sections in answer order. Sections and
// rows of other kinds are passed over, and reading ends at kSearchTracks accepted tracks, so
// rejected rows do not use up the limit.
Tracks search_answer_tracks(const J& answer) {
  Tracks tracks;
  const J* sections = array_at(path(&answer, {"contents", "tabbedSearchResultsRenderer", "tabs", 0, "tabRenderer",
                                               "content", "sectionListRenderer", "contents"}));
  if (sections == nullptr) return tracks;
  for (const J& section : *sections) {
    const J* rows = array_at(member(member(&section, "musicShelfRenderer"), "contents"));
    if (rows == nullptr) continue;
    for (const J& row : *rows) {
      const J* renderer = member(&row, "musicResponsiveListItemRenderer");
      if (renderer == nullptr) continue;
      if (auto track = parse_search_item(*renderer)) {
        tracks.push_back(std::move(*track));
        if (tracks.size() == kSearchTracks) return tracks;
      }
    }
  }
  return tracks;
}

// Suggested queries and suggested songs share the same lists, so each item is tried as both. The
// two limits are independent: a full query list does not stop the search for songs in later items.
MusicSuggestions suggestion_answer(const J& answer) {
  MusicSuggestions out;
  const J* sections = array_at(member(&answer, "contents"));
  if (sections == nullptr) return out;
  for (const J& section : *sections) {
    const J* items = array_at(member(member(&section, "searchSuggestionsSectionRenderer"), "contents"));
    if (items == nullptr) continue;
    for (const J& item : *items) {
      std::string query =
          core::truncate_chars(core::trim_white_space(runs_text(member(member(&item, "searchSuggestionRenderer"), "suggestion"))),
                               kMaxQuery);
      // Duplicates are compared after trimming and cutting, so two suggestions that differ only in
      // outer white space count as one.
      if (!query.empty() && out.queries.size() < kSuggestedQueries &&
          std::find(out.queries.begin(), out.queries.end(), query) == out.queries.end()) {
        out.queries.push_back(std::move(query));
      }
      if (out.tracks.size() < kSuggestedTracks) {
        if (const J* renderer = member(&item, "musicResponsiveListItemRenderer")) {
          if (auto track = parse_search_item(*renderer)) out.tracks.push_back(std::move(*track));
        }
      }
    }
  }
  return out;
}

// Asks the image host for a 544 by 544 picture by replacing the size suffix: an address ending in
// "=w120-h120-l90-rj" keeps everything before "=w" and gets the new ending. Addresses on other
// hosts, or without "=w", are returned unchanged.
std::string normalize_art_url(std::string_view address) {
  for (std::string_view host : kImageHosts) {
    if (!on_host(address, host)) continue;
    // Searches from the end, so an earlier "=w" in the address is not mistaken for the size
    // suffix.
    const std::size_t w = address.rfind("=w");
    if (w == std::string_view::npos) break;
    return std::string(address.substr(0, w)) + "=w544-h544-l90-rj";
  }
  return std::string(address);
}

// Reads "m:ss" or "h:mm:ss" and returns milliseconds: "1:02:03" runs through 1, 62 and 3723
// seconds to 3723000. Other text returns none, which lets callers pass in fields that may not be a
// duration at all.
std::optional<int64_t> parse_duration_text(std::string_view text) {
  const std::vector<std::string> parts = split(text, ":");
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  int64_t total = 0;
  for (const std::string& part : parts) {
    // Two digits per part at most, which also keeps the total far from overflow. A track of 100
    // minutes or more is therefore read only in the three-part form.
    if (part.empty() || part.size() > 2) return std::nullopt;
    int64_t value = 0;
    for (char c : part) {
      if (!core::is_ascii_digit(c)) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    total = total * 60 + value;
  }
  return total * 1000;
}

// Returns the first match as it stands, without percent-decoding. The name must be followed
// directly by "=", so asking for "v" does not match "video=1". "v=" gives an empty string, not
// none.
std::optional<std::string> query_param(std::string_view query, std::string_view key) {
  for (const std::string& part : split(query, "&")) {
    if (part.size() > key.size() && part.starts_with(key) && part[key.size()] == '=') {
      std::string value = part.substr(key.size() + 1);
      // The query was cut at "?" only, so a fragment can still hang on the last value.
      if (const std::size_t hash = value.find('#'); hash != std::string::npos) value.resize(hash);
      return value;
    }
  }
  return std::nullopt;
}

// Returns none for anything but an http or https link to a known YouTube host that carries a valid
// video or list id. music_search_body then treats the text as an ordinary search.
std::optional<YouTubeLink> parse_youtube_link(std::string_view text) {
  std::string_view rest = core::trim_white_space(text);
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  const std::size_t slash = rest.find('/');
  // Host names ignore case, but the scheme test above needs lower case. The whole text up to the
  // slash is compared, so a host with a port is not recognised.
  const std::string host = lower_ascii(rest.substr(0, slash));
  const bool short_host = host == "youtu.be";
  if (!short_host && host != "youtube.com" && host != "m.youtube.com" && host != "www.youtube.com" &&
      host != "music.youtube.com") {
    return std::nullopt;
  }
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  const std::size_t question = rest.find('?');
  const std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
  std::string_view path = rest.substr(0, question);
  path = path.substr(0, path.find('#'));
  YouTubeLink link;
  // The short host carries the video id as its path; on the other hosts it is the "v" parameter,
  // and the path is not examined.
  std::optional<std::string> video = short_host ? std::optional<std::string>(std::string(path)) : query_param(query, "v");
  if (video && core::music::is_video_id(*video)) link.video = std::move(video);
  // Each id is judged alone: a malformed list is ignored while a good video id still makes a
  // usable link, and the reverse.
  if (auto list = query_param(query, "list"); list && is_list_id(*list)) link.list = std::move(list);
  if (!link.video && !link.list) return std::nullopt;
  return link;
}

// Reads one object of yt-dlp's JSON, either a playlist entry or the top object of a single video.
std::optional<MusicTrack> parse_ytdlp_entry(const J& entry) {
  auto id = string_at(member(&entry, "id"));
  if (!id || !core::music::is_video_id(*id)) return std::nullopt;
  MusicTrack track;
  track.video_id = std::move(*id);
  // The music "track" name is preferred to the video title; a blank one falls through to the next
  // key.
  for (const char* key : {"track", "title"}) {
    if (auto text = string_at(member(&entry, key))) {
      std::string title = core::truncate_chars(core::trim_white_space(*text), kMaxQuery);
      if (!title.empty()) {
        track.title = std::move(title);
        break;
      }
    }
  }
  if (track.title.empty()) return std::nullopt;
  // yt-dlp lists unplayable entries under bracketed placeholders such as "[Private video]". A real
  // title wholly in brackets is dropped along with them.
  if (track.title.front() == '[' && track.title.back() == ']') return std::nullopt;
  // In order of preference; the first that is not blank after trimming wins. With none, the track
  // is kept with an empty artist.
  std::vector<std::optional<std::string>> artists = {string_at(element(member(&entry, "artists"), 0)),
                                                     string_at(member(&entry, "artist")),
                                                     string_at(member(&entry, "channel")),
                                                     string_at(member(&entry, "uploader"))};
  for (const auto& artist : artists) {
    if (!artist) continue;
    std::string text = core::truncate_chars(core::trim_white_space(*artist), kMaxQuery);
    if (!text.empty()) {
      track.artist = std::move(text);
      break;
    }
  }
  std::optional<std::string> art;
  if (const J* thumbnails = array_at(member(&entry, "thumbnails"))) {
    // Walks from the end and takes the last thumbnail that has an address; the single "thumbnail"
    // field is used only if none has.
    for (auto it = thumbnails->rbegin(); it != thumbnails->rend() && !art; ++it) art = string_at(member(&*it, "url"));
  }
  if (!art) art = string_at(member(&entry, "thumbnail"));
  // Art on any other host is dropped, leaving the track without a picture.
  if (art && on_host(*art, kThumbnailHost)) track.art_url = std::move(art);
  if (const J* duration = member(&entry, "duration"); duration != nullptr && duration->is_number()) {
    // yt-dlp gives seconds, possibly fractional: 212.5 becomes 212500 ms.
    const double ms = std::round(duration->get<double>() * 1000.0);
    if (std::isnan(ms)) {
      track.duration_ms = 0;
    } else if (ms >= 9.2233720368547758e18) {
      track.duration_ms = std::numeric_limits<int64_t>::max();
    } else if (ms <= -9.2233720368547758e18) {
      track.duration_ms = std::numeric_limits<int64_t>::min();
    } else {
      track.duration_ms = static_cast<int64_t>(ms);
    }
  }
  return track;
}

// Sorts yt-dlp's error output by telltale words, ignoring case. Without a match the user is told
// to try again.
std::string playlist_error_text(std::string_view error_output) {
  const std::string text = lower_ascii(error_output);
  for (const char* word : {"does not exist", "private", "unavailable"}) {
    if (text.find(word) != std::string::npos) {
      return "That playlist is private or doesn't exist. Only public and unlisted ones work.";
    }
  }
  return "Couldn't open that playlist. Try again in a moment.";
}

// Plain text is searched through the web API, and a link is listed by yt-dlp. A text search
// without hits succeeds with an empty list, whereas a link without playable songs is an error.
Expected<MusicSearchResult, std::string> music_search_body(const std::shared_ptr<MusicState>& music,
                                                           std::string_view query) {
  if (!installed_ytdlp_version(*music)) return unexpected(std::string(kNotInstalled));
  start_auto_update(music);
  const auto link = parse_youtube_link(query);
  if (!link) {
    const std::string text = query_text(query);
    if (text.empty()) return MusicSearchResult{};
    auto answer = post_music_api(*music, "/youtubei/v1/search",
                                 J{{"query", text}, {"params", "EgWKAQIIAWoKEAkQBRAKEAMQBA%3D%3D"}});
    if (!answer) return unexpected(std::move(answer).error());
    return MusicSearchResult{std::nullopt, search_answer_tracks(*answer)};
  }
  std::vector<std::string> args;
  // The default suits a single song; the playlist branch replaces it, so that errors speak of the
  // playlist.
  ErrorMapper map = song_error_message;
  if (!link->list) {
    args = {"--no-playlist", "--skip-download", "-J", watch_address(*link->video)};
  } else {
    // When the list id begins with "RD" and a video is known, the watch address carries both ids.
    // For other lists the video id is dropped and the whole playlist is opened.
    const std::string address = link->video && link->list->starts_with("RD")
                                    ? "https://www.youtube.com/watch?v=" + *link->video + "&list=" + *link->list
                                    : "https://www.youtube.com/playlist?list=" + *link->list;
    // --flat-playlist makes yt-dlp list the entries without extracting each video.
    args = {"--flat-playlist", "--playlist-end", "200", "-J", address};
    map = [](std::string_view e) { return playlist_error_text(e); };
  }
  MusicSearchResult result;
  {
    // Held in shared mode while the tool runs, so that an install's swap or a removal, which takes
    // the lock exclusively, waits. Other runs may go on alongside. The block ends the hold before
    // the result is judged.
    std::shared_lock lock(music->exe_lock);
    auto output = run_ytdlp(*music->app.time(), music->exe_path(), args, map);
    if (!output) return unexpected(std::move(output).error());
    std::string error;
    auto root = parse_outside_json(*output, &error);
    if (!root) {
      log::warn(kYtDlpLog, "yt-dlp listing: {}", error);
      return unexpected(std::string("Couldn't read that link. Try again."));
    }
    // An "entries" array marks a playlist; without one the top object is itself the song, and
    // result.playlist stays empty.
    if (const J* entries = array_at(member(&*root, "entries"))) {
      if (auto title = string_at(member(&*root, "title"))) {
        std::string text = core::truncate_chars(core::trim_white_space(*title), kMaxQuery);
        if (!text.empty()) result.playlist = std::move(text);
      }
      for (const J& entry : *entries) {
        if (auto track = parse_ytdlp_entry(entry)) result.tracks.push_back(std::move(*track));
        if (result.tracks.size() == kPlaylistTracks) break;
      }
    } else if (auto track = parse_ytdlp_entry(*root)) {
      result.tracks.push_back(std::move(*track));
    }
  }
  if (result.tracks.empty()) return unexpected(std::string("No playable songs at that link."));
  return result;
}

// Sends a request only for text that is neither a link nor blank; those two give empty suggestions
// as a success.
Expected<MusicSuggestions, std::string> music_suggest_body(const MusicState& music, std::string_view query) {
  if (!installed_ytdlp_version(music)) return unexpected(std::string(kNotInstalled));
  if (parse_youtube_link(query)) return MusicSuggestions{};
  const std::string text = query_text(query);
  if (text.empty()) return MusicSuggestions{};
  auto answer = post_music_api(music, "/youtubei/v1/music/get_search_suggestions", J{{"input", text}});
  if (!answer) return unexpected(std::move(answer).error());
  return suggestion_answer(*answer);
}

// Returns songs to play after the given one, leaving out recently played ones when enough others
// remain.
Expected<Tracks, std::string> music_radio_body(const MusicState& music, std::string_view video_id) {
  if (!installed_ytdlp_version(music)) return unexpected(std::string(kNotInstalled));
  if (!core::music::is_video_id(video_id)) return unexpected(std::string(kNotASong));
  auto up_next = fetch_up_next(music, video_id);
  if (!up_next) return up_next;
  std::vector<core::music::RecentSong> recent;
  // Unreadable recents do not fail the command; the list is then filtered against the starting
  // song alone.
  if (auto read = music.core->music.recents(core::music::kRecentsKept)) {
    recent = std::move(*read);
  } else {
    log::warn(kMusicLog, "reading recents: {}", read.error().display());
  }
  Tracks shorter;
  for (const MusicTrack& t : *up_next) {
    bool played = t.video_id == video_id;
    for (const auto& r : recent) played = played || r.track.video_id == t.video_id;
    if (!played) shorter.push_back(t);
  }
  // The filtered list needs at least five songs. If 25 come back and 22 were played recently, only
  // 3 are left and the full list is returned, repeats included.
  if (shorter.size() > 4) return shorter;
  return up_next;
}

nlohmann::ordered_json search_result_json(const MusicSearchResult& result) {
  nlohmann::ordered_json j;
  // null for a text search or a single song, and also for a playlist without a usable title.
  j["playlist"] = json::or_null(result.playlist);
  j["tracks"] = core::music::track_list(result.tracks);
  return j;
}

nlohmann::ordered_json suggestions_json(const MusicSuggestions& suggestions) {
  nlohmann::ordered_json j;
  j["queries"] = suggestions.queries;
  j["tracks"] = core::music::track_list(suggestions.tracks);
  return j;
}

}  // namespace tobri::desktop::music
