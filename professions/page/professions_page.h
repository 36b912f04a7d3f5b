// The "Profession planner" page: choose a game, a character, a profession, a
// strategy and a start and goal skill; read the steps and the shopping list;
// send a WoW Forever plan into the game. Everything runs on the UI thread.
#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/flavor.h"
#include "core/platform.h"
#include "professions/prof_data.h"
#include "professions/prof_page_plan.h"
#include "professions/prof_prices.h"
#include "professions/prof_state.h"
#include "roster/characters.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

namespace kiv {
class ICore;
}

namespace kivui::prof {

class FitTable;

// The public choose_ and set_ methods do what a user's choice in the matching control does, so
// code can drive the page without sending input events. The controls themselves hold the current
// choice, and game(), profession() and who() read it from them.
class ProfessionsPage : public QWidget {
 public:
  ProfessionsPage(kiv::ICore& core, QWidget* parent = nullptr);
  ~ProfessionsPage() override;

  void page_shown();
  bool choose_game(const std::string& game);
  bool choose_character(const std::string& name);
  bool choose_profession(const std::string& name);
  void choose_strategy(const std::string& strategy);
  void set_start(int skill);
  void set_goal(int skill);
  void set_other_characters(bool on);
  void set_bank(bool on);

  FitTable* steps_table() const { return steps_; }
  FitTable* shopping_table() const { return shopping_; }
  QLabel* shopping_title() const { return shopping_title_; }
  const kiv::ProfData* data() const;
  const qv::CharacterRecord* who() const;
  std::string chosen_key() const;
  std::string game() const;
  std::string profession() const;
  int typed(QLineEdit* field, int fallback) const;

  // The page's clock in seconds since 1970 (the system time unless a test sets it).
  std::function<double()> on_clock;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // One character with what is needed to reach its files: the flavor and folder of its game
  // version and the root of its install.
  struct Entry {
    qv::CharacterRecord character;
    qv::Flavor flavor = qv::Flavor::ClassicEra;
    std::string folder;
    std::string root;
  };

  void load_data();
  void build();
  QFrame* build_settings();
  QFrame* build_plan_card();
  QWidget* build_content();
  void connect_controls();
  void read_characters();
  void fill_characters(const std::string& keep);
  void prefill_start();
  void recompute();
  void show_plan();
  void update_send();
  void send_now();
  const Entry* chosen() const;
  static std::string key_of(const Entry& e);

  // Held by reference and used on each refresh and send, so the core has to outlive the page.
  kiv::ICore& core_;
  // Holds both games' tables or is empty, never just one.
  std::map<std::string, kiv::ProfData> tables_;
  std::string load_error_;
  std::vector<Entry> characters_;
  // Indices into characters_ in the order of the character box, with no entry for its first row.
  std::vector<int> shown_;
  kiv::ProfPrices prices_;
  // Tells which game and faction prices_ was read for; clearing it forces a new read.
  std::string prices_key_;
  kiv::ProfSaved saved_;
  std::string saved_key_;
  // The plan on show, and the only one that can be sent.
  kiv::ProfKivPlan plan_;
  kiv::ProfOwnedOptions owned_options_;
  // Other characters in the chosen one's install and game version; 0 without a choice.
  int other_count_ = 0;
  bool filling_ = false;
  std::unique_ptr<qv::IClock> own_clock_;

  // The widgets belong to the page through Qt's parent tree, so these pointers are not deleted
  // here. They are null until build() has run.
  QComboBox* game_box_ = nullptr;
  QComboBox* character_box_ = nullptr;
  QComboBox* profession_box_ = nullptr;
  QComboBox* strategy_box_ = nullptr;
  QLineEdit* start_ = nullptr;
  QLineEdit* goal_ = nullptr;
  QCheckBox* others_ = nullptr;
  QCheckBox* bank_ = nullptr;
  QLabel* note_ = nullptr;
  QLabel* headline_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* send_ = nullptr;
  QLabel* send_hint_ = nullptr;
  QLabel* result_ = nullptr;
  QWidget* content_ = nullptr;
  FitTable* steps_ = nullptr;
  QLabel* shopping_title_ = nullptr;
  FitTable* shopping_ = nullptr;
  QLabel* totals_ = nullptr;
  QLabel* owned_note_ = nullptr;
  QLabel* price_note_ = nullptr;
  QLabel* limits_ = nullptr;
};

}  // namespace kivui::prof
