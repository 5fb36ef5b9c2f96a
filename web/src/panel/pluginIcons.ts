// The pictures plug-ins may name for their pill and popups.
import {
  Bell,
  BookOpen,
  Calendar,
  Check,
  Clock,
  Cloud,
  CloudRain,
  Code,
  Coffee,
  Flame,
  Heart,
  Info,
  Mail,
  MessageSquare,
  Moon,
  Music,
  Quote,
  Snowflake,
  Star,
  Sun,
  TrendingDown,
  TrendingUp,
  TriangleAlert,
  Zap,
} from "lucide-react";
import type { ComponentType } from "react";
import type { IconProps } from "../widgets";

const PLUGIN_ICONS: Readonly<Record<string, ComponentType<IconProps>>> = {
  alert: TriangleAlert,
  bell: Bell,
  book: BookOpen,
  calendar: Calendar,
  check: Check,
  clock: Clock,
  cloud: Cloud,
  "cloud-rain": CloudRain,
  code: Code,
  coffee: Coffee,
  flame: Flame,
  heart: Heart,
  info: Info,
  mail: Mail,
  message: MessageSquare,
  moon: Moon,
  music: Music,
  quote: Quote,
  snowflake: Snowflake,
  star: Star,
  sun: Sun,
  "trending-down": TrendingDown,
  "trending-up": TrendingUp,
  zap: Zap,
};

/** The picture of an icon name, or null for a name without one. */
export function pluginIcon(name: string | null | undefined): ComponentType<IconProps> | null {
  return name && Object.prototype.hasOwnProperty.call(PLUGIN_ICONS, name) ? PLUGIN_ICONS[name]! : null;
}
