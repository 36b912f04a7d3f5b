// Profession plans for the game: the plan's id and value, the send through
// the plans add-on files, and the words around the send button.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"
#include "core/value.h"
#include "core/words.h"
#include "install/game_folders.h"
#include "plans/plan.h"
#include "professions/prof_data.h"
#include "professions/prof_page_plan.h"
#include "roster/characters.h"

namespace kiv {

std::string profession_plan_id(std::string_view profession, std::string_view name, std::string_view realm,
                               std::string_view stamp);
qv::Plan profession_plan(const ProfData& tables, const qv::CharacterRecord& character, std::string_view profession,
                         std::string_view strategy, std::string_view mode, std::int32_t goal, std::string_view stamp);
qv::Value profession_plan_value(const ProfData& tables, const qv::CharacterRecord& character,
                                std::string_view profession, std::string_view strategy, std::string_view mode,
                                std::int32_t goal, std::string_view stamp);
std::string prof_send_button();
// The hint beside the send button. Where Dovrane Suite is not installed in
// the character's game (suite_installed false) it does not say that the game
// reads the plan.
std::string prof_send_hint(std::string_view game, const qv::CharacterRecord* character, const ProfKivPlan& plan,
                           bool suite_installed = true);
// Whether Dovrane Suite is installed in the game version, as a send into it
// finds it.
bool prof_suite_installed(const qv::IFileSystem& fs, const qv::WowFlavor& flavor);
// The words after a send: when sent, what was sent and then the given lines
// (what the sender must know); when not, the lines saying why.
// When not ok but `written`, the game's plan file was changed after all, so
// the headline does not say that nothing was. A send into a game version
// where Dovrane Suite is not installed gives `suite_missing`: it takes the
// place of the sentence that the game follows the plan after a log in.
Words prof_sent_words(bool ok, std::string_view who, std::string_view profession, std::string_view strategy,
                      std::int32_t goal, std::string_view mode, const std::vector<std::string>& lines,
                      bool written = false, std::string_view suite_missing = {});

}  // namespace kiv

namespace kivui::prof {

// Plain data despite the namespace: the page's send, without Qt.
struct ProfSendOutcome {
  bool ok = false;
  bool written = false;            // the plan file was replaced but did not read back the same
  std::vector<std::string> lines;  // why not, one per line; when sent, what the sender must know
  std::string suite_missing;       // when sent into a game version without Dovrane Suite, says so
};

// Checks the plan and writes it into the game's plans add-on files; a plan
// that fails the checks writes nothing.
ProfSendOutcome send_profession_plan(qv::IFileSystem& fs, const qv::WowInstall& install, const qv::Plan& plan,
                                     qv::IClock& clock);
// The same for a plan table, read into the typed plan first.
ProfSendOutcome send_profession_plan(qv::IFileSystem& fs, const qv::WowInstall& install, const qv::Value& plan,
                                     qv::IClock& clock);

}  // namespace kivui::prof
