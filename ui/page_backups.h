// The "Backups" page: "Back up now" copies the add-on's saved files of one
// game version (a confirmed job of the main runner), and the table of every
// change Dovrane Kiv has made, newest first.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "core/flavor.h"
#include "ui/page_host.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kivui {

class BackupPage : public QWidget {
 public:
  explicit BackupPage(PageHost host, QWidget* parent = nullptr);

  // Refills the version choice from the overview.
  void show_backup_targets();
  // Refills the journal table, newest record first.
  void show_journal();
  // "Back up now".
  void back_up_clicked();

  struct Target {
    std::string root;
    qv::Flavor flavor = qv::Flavor::ClassicEra;
  };

  // The page's parts and data, to read.
  QComboBox* version_choice() const { return version_choice_; }
  const std::vector<Target>& targets() const { return targets_; }
  QPushButton* back_up_button() const { return back_up_button_; }
  QLabel* outcome() const { return outcome_; }
  // Where the backups go: "Documents > Thandrel Backups" as a folder of this
  // computer (hidden when there is none).
  QLabel* folder() const { return folder_; }
  QTableWidget* journal() const { return journal_; }

 private:
  QComboBox* version_choice_ = nullptr;
  std::vector<Target> targets_;  // one per item of the version choice
  QPushButton* back_up_button_ = nullptr;
  QLabel* folder_ = nullptr;
  QLabel* outcome_ = nullptr;  // "result", hidden until the first answer
  QTableWidget* journal_ = nullptr;
  PageHost host_;
};

}  // namespace kivui
