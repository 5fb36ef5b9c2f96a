// The music service's hosts the pages may load images and media from.
#include "desktop/pages/configuration.h"

#include "desktop/music/music.h"

namespace tobri::desktop::pages {

SecurityPolicy app_security_policy() {
  SecurityPolicy policy;
  // Song artwork comes from two hosts of the image content network, video
  // thumbnails from the thumbnail host: the hosts the music player names.
  for (const std::string_view origin : kMusicImageOrigins) policy.image_hosts.emplace_back(origin);
  // Streams come from any subdomain of the media delivery domain.
  policy.media_hosts = {"https://*.googlevideo.com"};
  return policy;
}

}  // namespace tobri::desktop::pages
