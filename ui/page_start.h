// The "Getting started" page: the game's two choices for WoW Forever (the
// ruleset and the experience preset) explained, the player's answers kept on
// this computer, the note for Dovrane Suite written into one account's saved
// file on request (a confirmed job of the main runner), and the login item
// that starts Dovrane Kiv in the background while the game runs.
#pragma once

#include <QWidget>

#include <cstddef>
#include <vector>

#include "app/first_run_note.h"
#include "core/words.h"
#include "install/qvc/qv_result.h"
#include "ui/page_host.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;

namespace kivui {

// The login item's functions; the defaults are the qv_ library's.
struct LoginItem {
  int (*status)() = nullptr;
  qv_result (*enable)(char* buf, std::size_t size) = nullptr;
  qv_result (*disable)(char* buf, std::size_t size) = nullptr;
  const char* (*words)(int status) = nullptr;
  // Whether Dovrane Kiv Helper lies beside the program as a program file;
  // null counts as there.
  bool (*helper_present)() = nullptr;

  static LoginItem system();
};

class StartPage : public QWidget {
 public:
  explicit StartPage(PageHost host, QWidget* parent = nullptr);

  // Fills the helper text, the answers, the note targets and the note button.
  void show_first_run();
  // Shows an answer's words and the page again.
  void answer_chosen(const kiv::Words& words);
  // The answer steps of the two choices, with the picked index.
  void ruleset_picked(int index);
  void preset_picked(int index);
  // "Leave a note for Dovrane Suite...".
  void note_clicked();
  // The login item's state in the box and the status label.
  void show_autostart();
  // The box was clicked into this state.
  void autostart_toggled(bool checked);

  // The login item's functions (tests put their own).
  void set_login(LoginItem item) { login_ = item; }

  // The page's parts and data, to read.
  QTextEdit* helper_text() const { return helper_text_; }
  QComboBox* ruleset_choice() const { return ruleset_choice_; }
  QComboBox* preset_choice() const { return preset_choice_; }
  QLabel* answers() const { return answers_; }
  const std::vector<kiv::NoteTarget>& note_targets() const { return note_targets_; }
  QComboBox* account_choice() const { return account_choice_; }
  QPushButton* note_button() const { return note_button_; }
  QLabel* answer() const { return answer_; }
  QCheckBox* autostart_box() const { return autostart_box_; }
  QLabel* autostart_status() const { return autostart_status_; }
  QWidget* play_card() const { return play_card_; }

 private:
  LoginItem login_ = LoginItem::system();
  QTextEdit* helper_text_ = nullptr;
  QComboBox* ruleset_choice_ = nullptr;  // "rulesetChoice"
  QComboBox* preset_choice_ = nullptr;   // "presetChoice"
  QLabel* answers_ = nullptr;
  std::vector<kiv::NoteTarget> note_targets_;  // of the last first_run
  QComboBox* account_choice_ = nullptr;
  QPushButton* note_button_ = nullptr;  // "noteButton"
  QLabel* answer_ = nullptr;            // "result", hidden until the first answer or note
  QCheckBox* autostart_box_ = nullptr;  // "autostartBox"
  QWidget* play_card_ = nullptr;        // "While you play"
  QLabel* autostart_status_ = nullptr;
  PageHost host_;
};

}  // namespace kivui
