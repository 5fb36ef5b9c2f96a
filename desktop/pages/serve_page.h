// Answering a request on the app's own origin from the embedded page table:
// the path is decoded and looked up with its fallbacks (a path that names no
// file gets the panel, /index.html), the file is decompressed anew for every
// request, the content type comes from the extension of the file served (so
// a missing script that gets the panel is labelled text/html), every answer
// tells the browser not to guess another type, and pages (files ending in
// ".html") carry the security policy header.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/base/expected.h"
#include "desktop/pages/page_table.h"
#include "framework/scheme.h"

namespace tobri::desktop::pages {

// The request's path without query, percent-decoded, one trailing "/"
// dropped; "/" and the empty path become "/index.html".
std::string page_path(std::string_view encoded_path);

// "text/html", "text/javascript" or "text/css" by what follows the path's
// last dot; "text/html" for anything else (also a path without a dot).
std::string_view page_content_type(std::string_view path);

// The header every answer of the page server carries.
inline constexpr std::pair<const char*, const char*> kNoSniff{"X-Content-Type-Options", "nosniff"};

// Status 200 with the file's bytes, its Content-Type and kNoSniff, or the
// text "asset not found: <path>" when not even /index.html could be served.
// `policy` is the whole value of the Content-Security-Policy header of pages.
Expected<fw::SchemeResponse, std::string> serve_page(const PageTable& table, std::string_view policy,
                                                     const fw::SchemeRequest& request);

}  // namespace tobri::desktop::pages
