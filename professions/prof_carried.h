// The two profession tables the program carries, as their plain Lua text,
// compiled in at build time from resources/professions/. They are the same
// bytes the window program reads through Qt's resources
// (":/professions/professions-classic.lua" and "…-forever.lua"), here with
// neither Qt nor a decompression, for programs that do not load Qt.
#pragma once

#include <string_view>

namespace kiv {

// The carried table text of a game word: "era" (Classic Era) or "forever"
// (WoW Forever); empty for any other word. The text lives as long as the
// program; any thread may call this.
std::string_view carried_prof_text(std::string_view game);

}  // namespace kiv
