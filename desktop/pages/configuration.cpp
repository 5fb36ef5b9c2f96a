// The music service's hosts the pages may load images and media from.
#include "desktop/pages/configuration.h"

namespace tobri::desktop::pages {

SecurityPolicy app_security_policy() {
  SecurityPolicy policy;
  // Song artwork comes from two hosts of the image content network, video
  // thumbnails from the thumbnail host.
  policy.image_hosts = {"https://lh3.googleusercontent.com", "https://yt3.ggpht.com", "https://i.ytimg.com"};
  // Streams come from any subdomain of the media delivery domain.
  policy.media_hosts = {"https://*.googlevideo.com"};
  return policy;
}

}  // namespace tobri::desktop::pages
