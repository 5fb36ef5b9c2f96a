// The names and forms of the worker's pictures: the art key of an item and
// the data URL a picture travels in.
#pragma once

#include <string>
#include <string_view>

#include "framework/media_session.h"

namespace tobri::desktop::media {

// 16 lower-case hexadecimal digits: SipHash-1-3 with an all-zero key of the
// app id, title, artist and album as read, each followed by one byte 0xFF.
// The same item always gives the same key.
std::string art_key(std::string_view app_id, std::string_view title, std::string_view artist,
                    std::string_view album);

// "data:", the content type, ";base64," and the standard Base64 (with
// padding) of the bytes.
std::string data_url(const fw::MediaImage& image);

// Whether `app_id` can name a desktop entry: 1 to 255 bytes of ASCII
// letters, digits, '-', '_' and '.', not beginning with '.'. Any other text
// is never looked up.
bool is_desktop_file_id(std::string_view app_id);

}  // namespace tobri::desktop::media
