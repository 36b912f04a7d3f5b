// Placeholders of the window's general pages (Your game, Saved data, Install
// or update, Backups, Restore from a backup, Sessions and deaths, Getting
// started): each build_* gives an empty page and each show_* does nothing.
// A page replaces its placeholders here with its own source file.
#include "ui/main_window.h"
#include "ui/placeholder_page.h"

namespace kivui {

QWidget* MainWindow::build_home_page() { return placeholder_page(kRowHome); }
void MainWindow::show_home() {}
void MainWindow::show_reports() {}
void MainWindow::show_prices() {}

QWidget* MainWindow::build_saved_page() { return placeholder_page(kRowSaved); }
void MainWindow::show_saved_files() {}

QWidget* MainWindow::build_install_page() { return placeholder_page(kRowInstall); }
void MainWindow::show_install_plan() {}
void MainWindow::update_install_button() {}

QWidget* MainWindow::build_backup_page() { return placeholder_page(kRowBackups); }
void MainWindow::show_backup_targets() {}
void MainWindow::show_journal() {}

QWidget* MainWindow::build_restore_page() { return placeholder_page(kRowRestore); }
void MainWindow::show_restore() {}

QWidget* MainWindow::build_archive_page() { return placeholder_page(kRowArchive); }
void MainWindow::show_archive() {}

QWidget* MainWindow::build_helper_page() { return placeholder_page(kRowHelper); }
void MainWindow::show_first_run() {}
void MainWindow::show_autostart() {}

}  // namespace kivui
