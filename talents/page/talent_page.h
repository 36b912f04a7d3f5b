// The "Talent planner" page: pick a game, class and level or one of the saved
// characters, fill the three trees by clicking or from a ready build, read the
// point order, copy the build code, or send the plan into the game's plans
// add-on. The send runs as a job of the page's own runner (it may wait for an
// install into the game and can be cancelled); everything else runs on the
// UI thread. Nothing here spends points.
#pragma once

#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/core_interface.h"
#include "core/job_runner.h"
#include "core/platform.h"
#include "talents/talent_data.h"
#include "talents/talent_plan.h"

class QBoxLayout;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kiv {
struct PlanSendOutcome;
}

namespace kivui {

class StackingRow;
class TalentTreeView;

class TalentPage : public QWidget {
 public:
  // One saved character of the chosen game.
  struct CharacterEntry {
    std::string label;
    std::string name;
    std::string realm;
    std::string class_token;
    std::string class_name;
    int level = 0;
    std::string account;
    std::string root;  // the root folder of the install it was read from
  };

  // Without a clock the page makes a system clock of its own. The talent
  // tables are the program's (kiv::talent_data()) unless others are given.
  TalentPage(kiv::ICore& core, qv::IClock* clock, QWidget* parent = nullptr, const kiv::TalentData* data = nullptr);
  ~TalentPage() override;

  // Reads the characters again and refreshes.
  void page_shown();
  void set_game(kiv::TalentGame game);
  bool set_class(const std::string& token);
  void set_level(int level);
  bool pick_character(int index);
  void click_talent(int talent, bool remove);
  bool load_build(const std::string& id);
  void reset_plan();
  std::string plan_title() const;
  QString import_text() const;
  void copy_import_text();
  // Starts the send as a job; the message says it is sending (or what it
  // waits for) and Cancel shows until the outcome is in.
  void send_plan();
  bool send_running() const { return jobs_ && jobs_->busy(); }
  // Gives up a send that waits for an install.
  void cancel_send();
  QString message() const;
  void show_tip(int talent);

  // Read-only views for the window and tests.
  const kiv::TalentPlan* plan() const { return plan_.get(); }
  kiv::TalentGame game() const { return game_; }
  const std::string& class_token() const { return class_token_; }
  const std::vector<CharacterEntry>& characters() const { return characters_; }
  int picked_character() const { return picked_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QBoxLayout* build_trees_row();
  QFrame* build_side();
  void build_tip();
  void connect_controls();
  void refresh();
  void new_plan();
  void fill_classes();
  void fill_characters();
  void fill_builds();
  void say(const QString& text, bool bad = false, bool good = false);
  void level_chosen(int index);
  void show_plan_level();
  void send_done(const kiv::PlanSendOutcome& out);

  kiv::ICore& core_;
  const kiv::TalentData& data_;
  std::unique_ptr<qv::IClock> own_clock_;
  qv::IClock* clock_ = nullptr;
  kiv::TalentGame game_ = kiv::TalentGame::Forever;
  std::string class_token_ = "DRUID";
  std::unique_ptr<kiv::TalentPlan> plan_;
  std::vector<CharacterEntry> characters_;
  int picked_ = 0;
  bool filling_ = false;

  QComboBox* game_box_ = nullptr;
  QComboBox* class_box_ = nullptr;
  QComboBox* character_box_ = nullptr;
  QComboBox* level_box_ = nullptr;
  QLabel* points_ = nullptr;
  QComboBox* builds_ = nullptr;
  QPushButton* reset_ = nullptr;
  QFrame* trees_[3] = {nullptr, nullptr, nullptr};
  QLabel* tree_names_[3] = {nullptr, nullptr, nullptr};
  QLabel* tree_points_[3] = {nullptr, nullptr, nullptr};
  TalentTreeView* views_[3] = {nullptr, nullptr, nullptr};
  StackingRow* trees_row_ = nullptr;
  QFrame* side_ = nullptr;
  QListWidget* order_ = nullptr;
  QLineEdit* plan_name_ = nullptr;
  QPushButton* copy_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QLabel* message_ = nullptr;
  QFrame* tip_ = nullptr;
  QLabel* tip_labels_[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  // Last, so a send still running is waited for before the widgets go.
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::unique_ptr<kiv::JobRunner> jobs_;
};

}  // namespace kivui
