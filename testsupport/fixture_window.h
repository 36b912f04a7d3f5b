// A game worth looking at in the main window, on disk: both game versions,
// the suite installed in WoW Forever, characters (accented names among them)
// with their bags, gold and auction records, deaths and sessions, and a
// second account whose name is long. For tests and kivtool fixture-game.
#pragma once

#include <string>

namespace kivtest {

// The names the fixture's first two characters have, on the realm Firemaw.
inline constexpr char kWindowFirstCharacter[] = "Tharra";
inline constexpr char kWindowAccentedCharacter[] = "\xc3\x89lodie";  // "Élodie"

// Writes the game under root (the "World of Warcraft" folder, made with its
// parents); returns its WoW Forever folder.
std::string write_window_game(const std::string& root);

}  // namespace kivtest
