// The "Muster" page: every character the suite's add-on saved, in one list
// with game, realm and faction choosers and the gold totals; below it the
// selected character's detail in nine tabs, or the answer of the item search.
//
// The roster loads on the page's own job runner, and only when the saved
// files changed (their fingerprint) or the user asks for it. The page reads
// the core (its overview and file system) on the UI thread only, at the start
// of a refresh; everything else works on the loaded record it holds.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/core_interface.h"
#include "core/job_runner.h"
#include "roster/muster_data.h"
#include "roster/muster_detail.h"
#include "roster/muster_rows.h"
#include "roster/muster_search.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QStackedWidget;
class QTableWidget;
class QTimer;
class QVBoxLayout;

namespace kivui::mus {

class GoldChart;

// The page's own style-sheet rules, after the shared controls template.
extern const char kMusterTemplate[];

// A character's name across reloads: game folder, account, realm and name
// joined by the byte 0x01.
std::string character_key(const qv::CharacterRecord& record);
// The class colour of an upper-case class token; the text colour otherwise.
QColor class_colour(const std::string& class_file);
// The name colour of an item quality; invalid where the name keeps the
// table's own text colour.
QColor quality_colour(int quality);

class MusterPage : public QWidget {
 public:
  struct Options {
    bool auto_refresh = false;      // a 60-second refresh while the page is visible
    std::function<double()> clock;  // seconds since 1970; the system time when empty
  };

  MusterPage(kiv::ICore& core, Options options, QWidget* parent = nullptr);
  ~MusterPage() override;
  MusterPage(const MusterPage&) = delete;
  MusterPage& operator=(const MusterPage&) = delete;

  // Loads the roster on the runner when the saved files changed, or always
  // when forced (and on the first load). Dropped while the page is disabled;
  // remembered as one follow-up while a load runs.
  void refresh(bool force);
  // Shows a new load: choosers, totals, list, search answer.
  void apply(std::shared_ptr<const kiv::MusterData> data);
  // Opens the detail tab (0 to 8; others are ignored).
  void show_tab(int tab);

  // ---- What the page holds (its widgets are found by object name) --------
  const Options& options() const { return options_; }
  // Whether a load has been shown, and whether one runs now.
  bool loaded() const { return loaded_; }
  bool loading() const { return runner_.busy(); }
  // Whether a refresh asked during a load waits, and whether it is forced.
  bool pending() const { return pending_; }
  bool pending_forced() const { return pending_forced_; }
  const std::shared_ptr<const kiv::MusterData>& data() const { return data_; }
  // The selected character (character_key), empty when none.
  const std::string& current_key() const { return current_key_; }
  const kiv::MusterDetail& detail() const { return detail_; }
  int current_tab() const { return current_tab_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build_head(QVBoxLayout* page);
  QWidget* build_filter_row();
  void build_body(QVBoxLayout* page);
  QWidget* build_character_view();
  QWidget* build_answer_view();
  void connect_controls();
  double now() const;
  void fill_choices();
  void fill_totals();
  void fill_list();
  kiv::MusterFilter filter() const;
  std::string selected_key() const;
  void run_search();
  void show_selected();
  void fill_tab();
  void header_clicked(int column);
  void found_double_clicked(int row);

  kiv::ICore& core_;
  Options options_;
  std::shared_ptr<const kiv::MusterData> data_;
  bool loaded_ = false;
  std::string fingerprint_;
  std::string current_key_;
  kiv::MusterDetail detail_;
  kiv::MusterSearch found_;
  int current_tab_ = 0;
  bool pending_ = false;
  bool pending_forced_ = false;
  bool updating_ = false;
  int sort_column_ = -1;
  bool sort_descending_ = false;

  QLabel* status_label_ = nullptr;
  QPushButton* refresh_button_ = nullptr;
  QWidget* filter_row_ = nullptr;
  QComboBox* game_box_ = nullptr;
  QComboBox* realm_box_ = nullptr;
  QComboBox* faction_box_ = nullptr;
  QLineEdit* search_edit_ = nullptr;
  QLabel* totals_label_ = nullptr;
  QLabel* total_lines_label_ = nullptr;
  QStackedWidget* body_stack_ = nullptr;
  QLabel* nothing_label_ = nullptr;
  QTableWidget* list_table_ = nullptr;
  QStackedWidget* side_stack_ = nullptr;
  QLabel* name_label_ = nullptr;
  QLabel* info_label_ = nullptr;
  QButtonGroup* tab_group_ = nullptr;
  QLabel* fresh_label_ = nullptr;
  QStackedWidget* tab_stack_ = nullptr;
  QTableWidget* tab_table_ = nullptr;
  GoldChart* gold_chart_ = nullptr;
  QLabel* empty_label_ = nullptr;
  QLabel* found_head_ = nullptr;
  QLabel* found_note_ = nullptr;
  QTableWidget* found_table_ = nullptr;
  QPushButton* back_button_ = nullptr;
  QTimer* timer_ = nullptr;
  // Declared last: destroyed first, waiting for a load that still runs.
  kiv::JobRunner runner_;
};

}  // namespace kivui::mus
