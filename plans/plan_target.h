// Who a plan is for, and the plan ids made from that target.
#pragma once

#include <string>
#include <string_view>

#include "install/game_folders.h"

namespace kiv {

// The game version, character and realm of a plan; an empty realm means any
// realm.
struct PlanFor {
  qv::Flavor flavor = qv::Flavor::ClassicEra;
  std::string character;
  std::string realm;
};

// For a character the add-on saved. A name "Char-Realm" (a "-" that is neither
// the first nor the last byte) is split and the realm argument ignored;
// otherwise a realm argument that is empty or only digits gives no realm.
PlanFor plan_for_saved_character(qv::Flavor flavor, std::string_view name, std::string_view realm);

// For a name typed by the user, optionally "Name-Realm"; spaces and tabs at
// both ends of the text and of each part are dropped.
PlanFor plan_for_typed_name(qv::Flavor flavor, std::string_view typed);

// "<type>-<character>-<realm or any>-<YYYYMMDD-HHMMSS>": letters and digits
// of each part (12, 16 and 16 bytes at most, "x" when none), and the digits of
// the stamp with a "-" after the eighth, at most 15 bytes ("0" when none).
std::string plan_id(std::string_view type, const PlanFor& target, std::string_view stamp);

}  // namespace kiv
