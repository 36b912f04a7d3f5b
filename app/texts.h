// Small text functions shared by many operations: character labels, the
// About page and the two ways of printing a time. No state; safe on any
// thread. All texts are UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/flavor.h"

namespace kiv {

// The realm to show beside a character name, or empty: empty when the name
// already carries a realm ("Name-Realm"), when the realm is empty, and when
// the realm is made of decimal digits only.
std::string character_realm_shown(std::string_view name, std::string_view realm);

// The name as the user sees it in lists: "Name (Realm)" or the name alone.
std::string character_label(std::string_view name, std::string_view realm);

// The seven paragraphs of the About page, in order. The first names the
// install count only for a build that sends it (sends_install_count).
std::vector<std::string> about_lines(bool sends_install_count);

// Local date and time "YYYY-MM-DD HH:MM" of t (seconds since 1970), or empty
// when t is not finite, not above 0, or after the first second of year 3000.
std::string time_text(double t);

// The same instant in US Central time with its zone, "YYYY-MM-DD HH:MM CST"
// or "... CDT", by the US daylight-saving rule (not the computer's zone);
// empty on the same range test as time_text.
std::string central_time_text(double t);

}  // namespace kiv
