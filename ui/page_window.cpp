// The main window's general pages: each build_* makes its page widget with
// the window as its host and registers the row's step when it is chosen;
// each show_* hands over to the page for refresh_all. The pages
// reach the core through the window's main runner and refresh every page
// through refresh_all.
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include "ui/main_window.h"
#include "ui/page_archive.h"
#include "ui/page_backups.h"
#include "ui/page_game.h"
#include "ui/page_host.h"
#include "ui/page_install.h"
#include "ui/page_restore.h"
#include "ui/page_saved.h"
#include "ui/page_start.h"

namespace kivui {

PageHost MainWindow::page_host() {
  PageHost host{core_, jobs_};
  host.window = this;
  host.set_busy = [this](bool busy, const QString& text) { set_busy(busy, text); };
  host.refresh_all = [this] { refresh_all(); };
  return host;
}

// ---- Your game ----------------------------------------------------------------

QWidget* MainWindow::build_home_page() {
  home_page_ = new GamePage(page_host());
  home_page_->on_send_reports = [this] { send_reports_now({}); };
  home_page_->on_get_prices = [this] { get_prices_now(true, {}); };
  if (rows_->pending()) {
    // Built first and alone at a window's start: shown at once with its words.
    show_home();
    show_reports();
    show_prices();
  }
  return home_page_;
}

void MainWindow::show_home() { home_page_->show_home(); }

void MainWindow::show_reports() {
  if (jobs_.busy()) return;
  const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
  home_page_->show_reports_words(core_.reports_status(now).words);
}

// The card shows the core's price status, made from the kept prices without
// asking the server (which also takes away the "Getting prices..." line of a
// pass that did not start).
void MainWindow::show_prices() {
  if (jobs_.busy()) return;
  const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
  home_page_->show_prices_words(core_.prices_status(now).words);
}

// ---- Saved data ---------------------------------------------------------------

QWidget* MainWindow::build_saved_page() {
  saved_page_ = new SavedPage(page_host());
  return saved_page_;
}

void MainWindow::show_saved_files() { saved_page_->show_saved_files(); }

// ---- Install or update --------------------------------------------------------

QWidget* MainWindow::build_install_page() {
  install_page_ = new InstallPage(page_host());
  install_page_->on_is_current = [this] { return stack_ != nullptr && stack_->currentIndex() == kRowInstall; };
  // Window mode polls the install button while the row shows.
  rows_->on_shown(kRowInstall, [this] {
    if (mode_ != Mode::Window) return;
    install_poll_->start();
    install_page_->update_install_button();
  });
  return install_page_;
}

void MainWindow::show_install_plan() { install_page_->show_install_plan(); }

void MainWindow::update_install_button() { install_page_->update_install_button(); }

// ---- Backups --------------------------------------------------------------------

QWidget* MainWindow::build_backup_page() {
  backup_page_ = new BackupPage(page_host());
  rows_->on_shown(kRowBackups, [page = backup_page_] { page->show_journal(); });
  return backup_page_;
}

void MainWindow::show_backup_targets() { backup_page_->show_backup_targets(); }

void MainWindow::show_journal() { backup_page_->show_journal(); }

// ---- Restore from a backup --------------------------------------------------------

QWidget* MainWindow::build_restore_page() {
  restore_page_ = new RestorePage(page_host());
  rows_->on_shown(kRowRestore, [page = restore_page_] { page->show_restore(); });
  return restore_page_;
}

void MainWindow::show_restore() { restore_page_->show_restore(); }

// ---- Sessions and deaths ------------------------------------------------------------

QWidget* MainWindow::build_archive_page() {
  archive_page_ = new ArchivePage(page_host());
  archive_page_->on_last_look = [this] { return archive_words_; };
  archive_page_->on_check_archive = [this] { check_archive_now(); };
  rows_->on_shown(kRowArchive, [page = archive_page_] { page->show_archive(); });
  return archive_page_;
}

void MainWindow::show_archive() { archive_page_->show_archive(); }

// ---- Getting started ----------------------------------------------------------------

QWidget* MainWindow::build_helper_page() {
  start_page_ = new StartPage(page_host());
  rows_->on_shown(kRowHelper, [page = start_page_] { page->show_autostart(); });
  return start_page_;
}

void MainWindow::show_first_run() { start_page_->show_first_run(); }

void MainWindow::show_autostart() { start_page_->show_autostart(); }

}  // namespace kivui
