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

#include "app/kiv.h"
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
    bool auto_refresh = false;     // a 60-second refresh while the page is visible
    std::function<double()> clock;  // seconds since 1970; the system time when empty
  };

  MusterPage(kiv::Kiv& core, Options options, QWidget* parent = nullptr);
  ~MusterPage() override;

  // Loads the roster on the runner when the saved files changed, or always
  // when forced (and on the first load). Dropped while the page is disabled;
  // remembered as one follow-up while a load runs.
  void refresh(bool force);
  double now() const;
  // Shows a new load: choosers, totals, list, search answer.
  void apply(std::shared_ptr<const kiv::MusterData> data);
  void fill_choices();
  void fill_totals();
  void fill_list();
  kiv::MusterFilter filter() const;
  std::string selected_key() const;
  void run_search();
  void show_selected();
  void fill_tab();
  void show_tab(int tab);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void header_clicked(int column);
  void found_double_clicked(int row);

 public:
  kiv::Kiv& core;
  bool auto_refresh = false;
  std::function<double()> clock;
  std::shared_ptr<const kiv::MusterData> data;
  bool loaded = false;
  std::string fingerprint;
  std::string current_key;
  kiv::MusterDetail detail;
  kiv::MusterSearch found;
  int current_tab = 0;
  bool pending = false;
  bool pending_forced = false;
  bool updating = false;
  int sort_column = -1;
  bool sort_descending = false;

  QLabel* status_label = nullptr;
  QPushButton* refresh_button = nullptr;
  QWidget* filter_row = nullptr;
  QComboBox* game_box = nullptr;
  QComboBox* realm_box = nullptr;
  QComboBox* faction_box = nullptr;
  QLineEdit* search_edit = nullptr;
  QLabel* totals_label = nullptr;
  QLabel* total_lines_label = nullptr;
  QStackedWidget* body_stack = nullptr;
  QLabel* nothing_label = nullptr;
  QTableWidget* list_table = nullptr;
  QStackedWidget* side_stack = nullptr;
  QLabel* name_label = nullptr;
  QLabel* info_label = nullptr;
  QButtonGroup* tab_group = nullptr;
  QLabel* fresh_label = nullptr;
  QStackedWidget* tab_stack = nullptr;
  QTableWidget* tab_table = nullptr;
  GoldChart* gold_chart = nullptr;
  QLabel* empty_label = nullptr;
  QLabel* found_head = nullptr;
  QLabel* found_note = nullptr;
  QTableWidget* found_table = nullptr;
  QPushButton* back_button = nullptr;
  QTimer* timer = nullptr;
  // Declared last: destroyed first, waiting for a load that still runs.
  kiv::JobRunner runner;
};

}  // namespace kivui::mus
