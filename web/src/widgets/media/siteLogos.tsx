// Small square marks of the sites that get a logo of their own, in the sites'
// own colours.
import type { LogoSite } from "./mediaView";

export function SiteLogo({ site, size }: { site: LogoSite; size: number }) {
  const common = { width: size, height: size, viewBox: "0 0 24 24", "aria-hidden": true, className: "media-site-logo" } as const;
  switch (site) {
    case "YouTube":
      return (
        <svg {...common}>
          <rect x="1" y="4" width="22" height="16" rx="5" fill="#ff0033" />
          <path d="M10 8.6v6.8l5.8-3.4z" fill="#fff" />
        </svg>
      );
    case "YouTube Music":
      return (
        <svg {...common}>
          <circle cx="12" cy="12" r="11" fill="#ff0033" />
          <circle cx="12" cy="12" r="6.2" fill="none" stroke="#fff" strokeWidth="1.4" />
          <path d="M10.3 9.3v5.4l4.6-2.7z" fill="#fff" />
        </svg>
      );
    case "Twitch":
      return (
        <svg {...common}>
          <rect x="1" y="1" width="22" height="22" rx="5" fill="#9146ff" />
          <path d="M7 5.5h11v7.2l-3 3h-2.4l-2 2v-2H7z" fill="#fff" />
          <path d="M11 8.5v3.2M14.4 8.5v3.2" stroke="#9146ff" strokeWidth="1.5" strokeLinecap="round" />
        </svg>
      );
    case "Netflix":
      return (
        <svg {...common}>
          <rect x="1" y="1" width="22" height="22" rx="5" fill="#141414" />
          <path d="M8 5h2.6l2.8 8V5H16v14h-2.6l-2.8-8v8H8z" fill="#e50914" />
        </svg>
      );
  }
}
