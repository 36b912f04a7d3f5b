// The "Restore from a backup" page: pick a backup, a saved file in it and a
// table of that file; the core says which tables may be put back, and "Put
// this table back..." asks once and runs the restore as a confirmed job of
// the main runner.
#pragma once

#include <QWidget>

#include <vector>

#include "app/backups.h"
#include "ui/page_host.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace kivui {

class RestorePage : public QWidget {
 public:
  explicit RestorePage(PageHost host, QWidget* parent = nullptr);

  // Reloads the backups and the backup choice, then the rest.
  void show_restore();
  // Refills the saved-file choice for the chosen backup, then the tables.
  void fill_restore_files();
  // Refills the table choice, the description and the button.
  void fill_restore_tables();
  // "Put this table back...".
  void restore_clicked();

  // The page's parts and data, to read.
  const std::vector<kiv::BackupRow>& backups() const { return backups_; }
  QComboBox* backup_choice() const { return backup_choice_; }
  QComboBox* file_choice() const { return file_choice_; }
  QComboBox* table_choice() const { return table_choice_; }
  QLabel* description() const { return description_; }
  QPushButton* restore_button() const { return restore_button_; }
  QPushButton* look_again() const { return look_again_; }
  QLabel* outcome() const { return outcome_; }

 private:
  std::vector<kiv::BackupRow> backups_;    // as last loaded
  QComboBox* backup_choice_ = nullptr;     // "restoreBackup"
  QComboBox* file_choice_ = nullptr;       // "restoreFile"
  QComboBox* table_choice_ = nullptr;      // "restoreTable"
  QLabel* description_ = nullptr;          // "result"
  QPushButton* restore_button_ = nullptr;  // "restoreButton"
  QPushButton* look_again_ = nullptr;
  QLabel* outcome_ = nullptr;  // "result", hidden until the first answer
  // The chosen backup and file, or null when a choice does not point into the list.
  const kiv::BackupRow* chosen_backup() const;
  const kiv::BackupEntry* chosen_file() const;
  PageHost host_;
};

}  // namespace kivui
