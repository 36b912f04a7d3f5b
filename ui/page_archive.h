// The "Sessions and deaths" page: the program's own archive of the add-on's
// Death Log and Session Summaries in two tables, newest first, with the
// outcome of the last archive check and a manual "Look again".
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "app/archive_ops.h"
#include "core/words.h"
#include "ui/page_host.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace kivui {

// One empty archive table: "When", "Who", "Game", "What".
QTableWidget* make_archive_table();
// Fills one table with the rows, in order.
void fill_archive_table(QTableWidget& table, const std::vector<kiv::ArchiveRow>& rows);

class ArchivePage : public QWidget {
 public:
  explicit ArchivePage(PageHost host, QWidget* parent = nullptr);

  // Fills the status label and both tables from the core's archive.
  void show_archive();

  // The words of the last archive check (their headline is empty before
  // the first check); empty function = none.
  std::function<kiv::Words()> on_last_look;
  // The window's archive check, run by "Look again" after the refresh.
  std::function<void()> on_check_archive;

  // The page's parts and data, to read.
  QPushButton* look_again() const { return look_again_; }
  QLabel* status() const { return status_; }
  QTableWidget* deaths() const { return deaths_; }
  QTableWidget* sessions() const { return sessions_; }

 private:
  QPushButton* look_again_ = nullptr;  // "archiveAgain"
  QLabel* status_ = nullptr;           // "result"
  QTableWidget* deaths_ = nullptr;
  QTableWidget* sessions_ = nullptr;
  PageHost host_;
};

}  // namespace kivui
