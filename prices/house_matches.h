// The house match store ("house-match"): per price region, realm and faction,
// which auction house of the price server is the player's own, decided from a
// scan or chosen by the user; the notes on scans left without a house; what
// the auction pages look at; the lookups and the user's four choices. Every
// change is one load, one change in memory and one save of the whole
// document; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/kiv_store.h"

namespace qv {

struct HouseMatch {
  std::string region;
  std::string realm_key;  // empty for a faction-wide match
  std::string realm;      // the realm name to show; may be empty for a faction-wide match
  std::string faction;    // "Alliance", "Horde" or "Neutral"
  std::string house;      // a house id of that faction
  double score = 0;       // best value of the decision; 0 for a manual match
  double second = 0;      // second value of the decision; 0 for a manual match
  double at = 0;          // when decided or chosen
  double scan = 0;        // time of the scan it was decided from; 0 for a manual match
  bool manual = false;    // chosen by the user
};

// The note on a faction's scan that was examined and left without a house.
struct UnsureMatch {
  double scan = 0;     // time of the examined scan
  double gap = 0;      // smallest distance between scan and the candidates' data
  bool hour = false;   // the comparison at the scan's hour is done or not needed
  double hour_at = 0;  // when that comparison was last made; 0 if never
};

struct HouseMatches {
  bool ok = true;
  std::string message;                        // why, when ok is false
  std::string viewing;                        // "", a match key, or "other:" + house id
  std::vector<HouseMatch> matches;            // in document order
  std::map<std::string, UnsureMatch> unsure;  // by match key
  double hour_asked_day = 0;                  // UTC day number the count is for
  std::int64_t hour_asked_count = 0;          // scan-hour requests spent that day
  bool carry_over_cleared = false;            // forget_legacy_house has run

  // The first match of exactly this region, realm key and faction, or null.
  const HouseMatch* find(std::string_view region, std::string_view realm_key, std::string_view faction) const;
};

struct CharacterFaction {
  std::string faction;
  double seen = 0;
};

inline constexpr std::size_t kMaxHouseMatches = 200;

// region + "|" + realm key + "|" + faction.
std::string house_match_key(std::string_view region, std::string_view realm_key, std::string_view faction);
// Whether a key has a valid region, a realm key of at most 64 bytes and one
// of the three faction words; the parts go to the pointers when given.
bool split_house_match_key(std::string_view key, std::string* region, std::string* realm_key, std::string* faction);

// The house for a realm: a manual realm match, else the faction-wide match,
// else an automatic realm match.
const HouseMatch* house_for_realm(const HouseMatches& matches, std::string_view region, std::string_view realm_key,
                                  std::string_view faction);
// The house for a faction over the given realm keys (empty: every realm).
const HouseMatch* house_for_faction(const HouseMatches& matches, std::string_view region, std::string_view faction,
                                    const std::vector<std::string>& realm_keys);
// "Faction - Realm" for a realm match with a realm name, else the faction.
std::string house_match_label(const HouseMatch& match);
// The main faction of the characters first, then the others of "Alliance",
// "Horde", "Neutral".
std::vector<std::string> faction_order(const std::vector<CharacterFaction>& characters);

HouseMatches load_house_matches(const KivStore& store);
StoreSaveResult save_house_matches(const KivStore& store, const HouseMatches& matches);

// The user's choices.
StoreSaveResult set_manual_house(const KivStore& store, std::string_view region, std::string_view realm,
                                 std::string_view house, double now);
StoreSaveResult clear_manual_house(const KivStore& store, std::string_view key);
StoreSaveResult view_other_house(const KivStore& store, std::string_view house);
StoreSaveResult set_viewing_house(const KivStore& store, std::string_view text);

// The one-time cleanup of house choices carried over from older settings;
// returns the number of matches it removed.
int forget_legacy_house(const KivStore& store);

}  // namespace qv
