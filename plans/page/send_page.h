// The "Send to game" page: choose a game version, a character and a kind of
// plan, send it into that game's plan file, and see and remove the plans
// already there. The page reads on the UI thread; a send or a removal runs
// as a job on the page's own runner (it may wait for an install into the
// game folder), with a busy bar, a line saying what it waits for, and a
// Cancel button.
#pragma once

#include <QString>
#include <QWidget>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/job_runner.h"
#include "core/platform.h"
#include "install/game_folders.h"
#include "install/overview.h"
#include "plans/send_guides.h"
#include "plans/send_plans.h"
#include "roster/characters.h"

class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace kivui {

class SendPage : public QWidget {
 public:
  // One item of the game chooser.
  struct GameEntry {
    std::size_t install = 0;  // index into the installs last shown
    qv::Flavor flavor = qv::Flavor::ClassicEra;
  };

  // The file system is not owned and must outlive the page. Without a clock
  // the page makes a system clock of its own.
  SendPage(const qv::IFileSystem& fs, qv::IClock* clock, QWidget* parent = nullptr);
  ~SendPage() override;

  // Every install of the overview that has a game version folder, with its
  // root and its version folders in order.
  static std::vector<qv::WowInstall> installs_of(const kiv::Overview& overview);

  // Refills the game chooser and everything below it, keeping the chosen game
  // and the character text when they are still there.
  void show_games(const std::vector<qv::WowInstall>& installs);

  // The callbacks of the two planner buttons; a button shows only while its
  // callback is set.
  void set_talent_planner(std::function<void()> open);
  void set_profession_planner(std::function<void()> open);

  // The game entry chosen now, or null.
  const GameEntry* chosen_game() const;
  // A listed plan's title, "\n" and its second line; empty outside the list.
  QString listed_text(int row) const;
  // The sentence under the list: when the listed plans show in the game, or
  // that Dovrane Suite is not installed in the chosen game.
  QString list_footer_text() const;
  // The page's lead: its promise that plans show up at the next login only
  // while Dovrane Suite is installed in the chosen game.
  QString lead_text() const;
  // Whether the in-game card is headed "In the game now" (only while the
  // game can read the plans).
  bool in_game_title_shown() const;
  // A listed plan's Remove button, or null.
  QPushButton* remove_button(int row) const;
  // Whether a send or a removal is running now.
  bool write_running() const { return jobs_ && jobs_->busy(); }
  // The line shown while a send or removal runs; empty otherwise.
  QString waiting_text() const;

 private:
  QFrame* build_send_card(int first_column);
  QWidget* build_profession_panel(int first_column);
  QFrame* build_game_card();
  void connect_controls();

  struct ListedRow {
    std::string id;
    QFrame* frame = nullptr;
    QLabel* title = nullptr;
    QLabel* text = nullptr;
    QPushButton* remove = nullptr;
  };

  void type_changed();
  void game_changed();
  void character_changed();
  void fill_guides();
  void update_summary();
  void send_clicked();
  void remove_clicked(const std::string& id);
  // Runs a send or removal as a job: the busy bar and what it waits for
  // while it runs, then its words and the list again.
  void run_write(const std::string& root, std::function<kiv::PlanSendOutcome(const std::atomic<bool>*)> write);
  void write_done(const kiv::PlanSendOutcome& outcome);
  void say(const kiv::PlanSendOutcome& outcome);
  void say_nothing();
  void reload_list();
  const qv::CharacterRecord* chosen_character() const;
  bool who(kiv::PlanFor& target) const;
  const kiv::SendGuide* chosen_guide() const;
  const qv::WowInstall* chosen_install() const;

  const qv::IFileSystem& fs_;
  std::unique_ptr<qv::IClock> own_clock_;
  qv::IClock* clock_ = nullptr;
  std::vector<qv::WowInstall> installs_;
  std::vector<GameEntry> games_;
  std::vector<qv::CharacterRecord> characters_;
  std::vector<const kiv::SendGuide*> guides_;
  std::function<void()> talent_planner_;
  std::function<void()> profession_planner_;
  QWidget* panels_[3] = {nullptr, nullptr, nullptr};  // guide, talent, profession
  std::vector<ListedRow> rows_;
  bool filling_ = false;
  // The guide chosen by hand, kept for the next character that has it; a
  // guide the page chose by level is not.
  QString hand_guide_;

  QLabel* lead_ = nullptr;
  QLabel* in_game_title_ = nullptr;
  QLabel* not_found_ = nullptr;
  QFrame* send_card_ = nullptr;
  QFrame* game_card_ = nullptr;
  QComboBox* game_ = nullptr;
  QComboBox* character_ = nullptr;
  QComboBox* type_ = nullptr;
  QComboBox* guide_ = nullptr;
  QLabel* guide_note_ = nullptr;
  QLabel* talent_note_ = nullptr;
  QPushButton* open_talents_ = nullptr;
  QComboBox* profession_ = nullptr;
  QComboBox* strategy_ = nullptr;
  QComboBox* from_ = nullptr;
  QSpinBox* goal_ = nullptr;
  QLabel* skill_note_ = nullptr;
  QPushButton* open_professions_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* send_ = nullptr;
  QFrame* result_ = nullptr;
  QLabel* headline_ = nullptr;
  QLabel* lines_ = nullptr;
  QLabel* list_header_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  QLabel* empty_list_ = nullptr;
  QLabel* list_footer_ = nullptr;  // under the list: when plans show in the game
  QFrame* busy_ = nullptr;         // while a send or removal runs
  QProgressBar* busy_bar_ = nullptr;
  QLabel* waiting_ = nullptr;
  QPushButton* cancel_ = nullptr;
  // The running write's cancel flag, shared with its job.
  std::shared_ptr<std::atomic<bool>> cancelled_;
  bool refocus_send_ = false;  // the send button had the focus when the running write began
  int refocus_row_ = -1;       // the row whose Remove had the focus then (-1: none)
  // Last: a running job's work is waited for before anything above goes.
  std::unique_ptr<kiv::JobRunner> jobs_;
};

}  // namespace kivui
