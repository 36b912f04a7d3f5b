// The main window's general pages: each build_* makes its page widget with
// the window as its host and each show_* hands over to the page. The pages
// reach the core through the window's main runner and refresh every page
// through refresh_all.
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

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

namespace {

PageHost host_of(MainWindow& window) {
  PageHost host{window.core, window.jobs};
  host.window = &window;
  host.set_busy = [&window](bool busy, const QString& text) { window.set_busy(busy, text); };
  host.refresh_all = [&window] { window.refresh_all(); };
  return host;
}

}  // namespace

// ---- Your game ----------------------------------------------------------------

QWidget* MainWindow::build_home_page() {
  home_page = new GamePage(host_of(*this));
  home_page->send_reports = [this] { send_reports_now({}); };
  home_page->get_prices = [this] { get_prices_now(true, {}); };
  reports_label = home_page->reports_label;
  prices_label = home_page->prices_label;
  reports_button = home_page->reports_button;
  prices_button = home_page->prices_button;
  return home_page;
}

void MainWindow::show_home() { home_page->show_home(); }

void MainWindow::show_reports() {
  if (jobs.busy) return;
  const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
  home_page->show_reports_words(core.reports_status(now).words);
}

// The card shows the core's price status, made from the kept prices without
// asking the server (which also takes away the "Getting prices..." line of a
// pass that did not start).
void MainWindow::show_prices() {
  if (jobs.busy) return;
  const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
  home_page->show_prices_words(core.prices_status(now).words);
}

// ---- Saved data ---------------------------------------------------------------

QWidget* MainWindow::build_saved_page() {
  saved_page = new SavedPage(host_of(*this));
  return saved_page;
}

void MainWindow::show_saved_files() { saved_page->show_saved_files(); }

// ---- Install or update --------------------------------------------------------

QWidget* MainWindow::build_install_page() {
  install_page = new InstallPage(host_of(*this));
  install_page->is_current = [this] { return stack != nullptr && stack->currentIndex() == kRowInstall; };
  return install_page;
}

void MainWindow::show_install_plan() { install_page->show_install_plan(); }

void MainWindow::update_install_button() { install_page->update_install_button(); }

// ---- Backups --------------------------------------------------------------------

QWidget* MainWindow::build_backup_page() {
  backup_page = new BackupPage(host_of(*this));
  return backup_page;
}

void MainWindow::show_backup_targets() { backup_page->show_backup_targets(); }

void MainWindow::show_journal() { backup_page->show_journal(); }

// ---- Restore from a backup --------------------------------------------------------

QWidget* MainWindow::build_restore_page() {
  restore_page = new RestorePage(host_of(*this));
  return restore_page;
}

void MainWindow::show_restore() { restore_page->show_restore(); }

// ---- Sessions and deaths ------------------------------------------------------------

QWidget* MainWindow::build_archive_page() {
  archive_page = new ArchivePage(host_of(*this));
  archive_page->last_look = [this] { return archive_words; };
  archive_page->check_archive = [this] { check_archive_now(); };
  return archive_page;
}

void MainWindow::show_archive() { archive_page->show_archive(); }

// ---- Getting started ----------------------------------------------------------------

QWidget* MainWindow::build_helper_page() {
  start_page = new StartPage(host_of(*this));
  return start_page;
}

void MainWindow::show_first_run() { start_page->show_first_run(); }

void MainWindow::show_autostart() { start_page->show_autostart(); }

}  // namespace kivui
