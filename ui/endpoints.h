// The addresses the plug-in names to its users, each defined here once: the
// home page (About dialog link and the page an update offer opens), the
// support address (About dialog link and the author of the built-in texts)
// and the server that publishes the newest version number.
#pragma once

namespace endpoints {

inline constexpr char16_t kHomePage[] = u"http://pemberdyne.example/";
inline constexpr char16_t kSupportEmail[] = u"support@pemberdyne.example";
// Host name of the update server; the request itself is fixed in
// ui/update_check.h.
inline constexpr char16_t kUpdateServer[] = u"update.pemberdyne.example";

}  // namespace endpoints
