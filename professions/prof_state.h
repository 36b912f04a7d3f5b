// What the add-on saved about the chosen character and a profession: known
// recipes, specialisation, Mining, observed colours, and what it owns.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/flavor.h"
#include "core/platform.h"
#include "core/value.h"
#include "professions/prof_plan.h"
#include "roster/characters.h"

namespace kiv {

struct ProfOwnedOptions {
  bool others = false;  // also the bags of the character's other characters
  bool bank = false;    // also banks
};

struct ProfSaved {
  std::set<std::string> known;
  std::map<std::string, ProfObservation> observed;
  std::string spec;
  bool knows_mining = false;
  bool has_character_table = false;
  bool has_account_table = false;
};

// "A" for exactly "Alliance", "H" for exactly "Horde", else empty.
std::string prof_side(std::string_view faction);

// The character's entry for a profession: primary first, then secondary.
std::optional<qv::ProfessionEntry> prof_skill_of(const qv::CharacterRecord& character, std::string_view profession);

// The saved state from the character's "DovraneSuiteCharDB" and the
// account's "DovraneSuiteDB" values (either may be null).
ProfSaved prof_saved_from(const qv::Value* character_table, const qv::Value* account_table,
                          std::string_view profession);

// Finds and reads the character's and the account's saved files.
ProfSaved read_prof_saved(const qv::IFileSystem& fs, const qv::WowFlavor& flavor, const qv::CharacterRecord& character,
                          std::string_view profession);

std::map<std::int64_t, std::int64_t> prof_owned(const std::vector<qv::CharacterRecord>& characters,
                                                const qv::CharacterRecord* chosen, const ProfOwnedOptions& options);
std::uint32_t prof_other_characters(const std::vector<qv::CharacterRecord>& characters,
                                    const qv::CharacterRecord* chosen);
std::string prof_owned_words(const qv::CharacterRecord* chosen, const ProfOwnedOptions& options, std::uint32_t others);

}  // namespace kiv
