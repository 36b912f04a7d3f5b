// The one window of Dovrane Kiv: the navigation list, the stack of pages (one
// for each row of `Row`), the chat panel and the status bar with its busy bar. It owns the
// transports, the two job runners and the timers of window mode, and runs
// the timed passes (archive check, report pass, price pass).
//
// The window declares no signals or slots of its own: connections use
// functors that hold the window, and deferred work is a functor given to a
// single-shot timer or queued on the window.
//
// Adding a page: each row of the navigation list gets its widget from one
// build_* operation, called once through the row controller (ui/row_controller.h,
// which holds the rows' titles and puts a page into a scroll area where its
// row has one). The build_* operations are members of this class, each page
// in its own source file; the one that builds a page also registers the
// row's extra step on being selected (RowController::on_shown), so this file
// sees the page classes only by name. A general page is made with page_host().
//
// Thread rule: the window and every page use kiv::Kiv on the UI thread only
// while the main runner `jobs_` is idle; its worker uses the core, `poster_`
// and `fetcher_` while it is busy.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/chat.h"
#include "app/kiv.h"
#include "core/job_runner.h"
#include "core/kiv_store.h"
#include "core/words.h"
#include "net/icon_fetcher.h"
#include "net/qt_price_fetcher.h"
#include "net/qt_report_poster.h"
#include "reports/install_ping.h"
#include "theme/page_helpers.h"
#include "ui/focus_hold.h"
#include "ui/row_controller.h"

class QCloseEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace qv {
class IPriceFetcher;
}

namespace kivui {

namespace auc {
class AuctionsController;
}

class ArchivePage;
class BackupPage;
class GamePage;
class InstallPage;
class RestorePage;
class SavedPage;
class SendPage;
class SettingsPage;
class StartPage;
struct PageHost;

// What a report or price pass hands back to the window.
struct PassOutcome {
  kiv::Words words;              // shown in the pass's label on the "Your game" page
  bool journal_grew = false;     // the pass added an entry to the operations journal
  bool nothing_waiting = false;  // a report pass that found nothing to send
};

// What an archive check hands back to the window.
struct ArchiveOutcome {
  kiv::Words words;
  int changed = 0;  // saved files whose size or time changed since the last check
};

// The window's delays and where the install count goes, given at
// construction; the defaults are the program's own. Tests shorten the delays
// and aim the count at a local server.
struct WindowSettings {
  // Window mode's timers: the install row's poll while it shows, the archive
  // check, the hourly passes, and the first report and price passes after
  // the first fill.
  int install_poll_ms = 2000;
  int archive_check_ms = 60000;
  int hourly_ms = 3600000;
  int first_reports_ms = 3000;
  int first_prices_ms = 8000;
  // With the first page alone: the other pages are built after the first
  // paint, or after this long when the window is not painted sooner.
  int first_paint_wait_ms = 2000;
  // Retry interval of the hourly report and price passes.
  int pass_retry_ms = 120000;
  // The install count: where it goes and as which system; its delay after
  // start when the notice was answered before; after Continue, the delays
  // of the count, the report pass and the price pass.
  std::string install_count_address = qv::default_install_count_address();
  std::string install_count_os = qv::install_ping_os();
  int count_delay_ms = 5000;
  int answer_count_ms = 2000;
  int answer_reports_ms = 1000;
  int answer_prices_ms = 4000;
};

class MainWindow : public QMainWindow {
 public:
  enum class Mode : int { Window = 0, Background = 1 };

  // The rows of the navigation list, in order.
  enum Row : int {
    kRowHome = 0,
    kRowAuctions = 1,
    kRowMuster = 2,
    kRowTalents = 3,
    kRowProfessions = 4,
    kRowSend = 5,
    kRowSaved = 6,
    kRowInstall = 7,
    kRowBackups = 8,
    kRowRestore = 9,
    kRowArchive = 10,
    kRowHelper = 11,
    kRowSettings = 12,
    kRowAbout = 13,
    kRowCount = 14,
  };
  // The row's title in the navigation list.
  static const char* row_title(int row);

  // Builds everything, scans once and fills every page. In window mode it
  // also starts the timers and queues the first passes. main passes no
  // parent and no fetcher (the window then uses its own). With
  // first_page_only (window mode only) just the first page is built and
  // filled now; the others are built, everything is filled and the timers
  // start right after the window has first been painted (or when another
  // row is chosen before that), so the window shows sooner.
  MainWindow(kiv::Kiv& core, Mode mode, QWidget* parent = nullptr, qv::IPriceFetcher* price_fetcher = nullptr,
             bool first_page_only = false, WindowSettings settings = {});
  ~MainWindow() override;

  // Marks the window busy for a page job: navigation and pages disabled, the
  // text and the busy bar in the status bar; or the reverse.
  void set_busy(bool busy, const QString& text);
  // Every page shows itself again from the core's state: the page in view
  // now, each other one as it next comes into view.
  void refresh_all();
  // Selects that row of the navigation list.
  void show_page(int index);

  // ---- timed passes ------------------------------------------------------
  // Busy for the timed passes: the main runner runs a job, one of the
  // window's own dialogs is open, or any modal widget is active.
  bool pass_busy() const;
  // The archive check, on the UI thread; nothing while the main runner is busy.
  void check_archive_now();
  // A report pass; done (when set) runs once when it is over or was not started.
  void send_reports_now(std::function<void()> done);
  // A price pass; force asks for a download even when the stored copy is fresh.
  void get_prices_now(bool force, std::function<void()> done);
  // Archive check, report pass, price pass, then done (once).
  void run_background_pass(std::function<void()> done);
  // The retried forms: tried at most tries + 1 times, the settings'
  // pass_retry_ms apart.
  void hourly_report_pass(int tries);
  void hourly_price_pass(int tries);

  // ---- the "Your game" page's pass cards and the install count -------------
  // The report and price cards show again from the core's state.
  void show_reports();
  void show_prices();
  // The one install-count job (nothing while one runs or the count is off).
  void try_install_count();

  // ---- read access -----------------------------------------------------------
  // The main runner: reports, prices, installs, backups, restores, notes.
  kiv::JobRunner& jobs() { return jobs_; }
  // The stack of row pages (row n's page, or its scroll area, at index n).
  const QStackedWidget& pages() const { return *stack_; }
  // The Auctions row is still loading its data.
  bool auctions_loading() const;
  // Whether the install-count job is running, and the count's stored state.
  bool install_count_busy() const { return ping_jobs_.busy(); }
  const qv::InstallPing& install_ping() const { return ping_; }
  // The Settings switch's choice kept while the count job runs: 1 on, 0 off,
  // -1 none.
  int pending_send() const { return pending_send_; }
  // The words of the last archive check.
  const kiv::Words& archive_words() const { return archive_words_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Below 960 pixels wide (a small screen in the window's own pixels: large
  // fonts, scaling) the navigation and the chat panel take less room, so the
  // page keeps the width it has at 960.
  void resizeEvent(QResizeEvent* event) override;
  // Once shown, and whenever the window manager frames or moves the window,
  // the frame (title bar and borders included) is kept within the screen's
  // free area.
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  // Tab and Shift+Tab: the chat panel's stops are put back behind every
  // control of the pages first, so that controls a page made since (a row
  // it added when it was filled) come before the chat.
  bool focusNextPrevChild(bool next) override;

 private:
  // ---- About page and chat panel -----------------------------------------
  QWidget* build_about_page();
  // Adds the About lines to the About page, once (when the page is first shown).
  void fill_about_lines();
  QWidget* build_chat_panel();
  void chat_send_clicked();

  // ---- pages of other parts of the program --------------------------------
  // What a general page (ui/page_host.h) is built with: the core, the main
  // runner, this window as its dialogs' parent, set_busy and refresh_all.
  // Defined in page_window.cpp, where the page headers are included.
  PageHost page_host();
  // Each returns a new page without parent (an empty page until the page is
  // written); the show_* operations fill their page from the core's state.
  QWidget* build_home_page();
  QWidget* build_auctions_page();
  QWidget* build_muster_page();
  QWidget* build_talent_page();
  QWidget* build_professions_page();
  QWidget* build_send_page();
  QWidget* build_saved_page();
  QWidget* build_install_page();
  QWidget* build_backup_page();
  QWidget* build_restore_page();
  QWidget* build_archive_page();
  QWidget* build_helper_page();
  QWidget* build_settings_page();
  // Shows the row's page again when refresh_all left it behind.
  void refresh_row(int row);
  void show_home();
  void show_saved_files();
  void show_install_plan();
  void update_install_button();
  void show_backup_targets();
  void show_journal();
  void show_restore();
  void show_archive();
  void show_first_run();
  void show_autostart();
  void show_install_count(const QString& prefix);
  // The install-count notice, the Settings switch and the one count job.
  void show_install_notice();
  void install_count_toggled(bool on);
  // The auction row's extra step when selected (and after an archive
  // check that found changes).
  void auctions_page_shown();
  // The send page shows the games of the core's current overview.
  void show_send_games();
  // Puts the chat panel's Tab stops after every other widget of the window.
  void keep_chat_last_in_tab_order();
  // Ctrl+Q and Ctrl+F.
  void add_desktop_keys();
  // Puts the focus in the shown page's search field; false when it has none.
  bool focus_page_search();
  // The install-count start of window mode (notice or count).
  void start_install_count();
  // Whether this build's system word gives a count message at all.
  bool build_sends_install_count() const;

  // ---- the core's passes ---------------------------------------------------
  // Start the report / price job on `jobs_`; false when nothing was started
  // (the completion is then never called).
  bool start_reports_job(double now, std::function<void(PassOutcome)> done);
  bool start_prices_job(double now, bool force, std::function<void(PassOutcome)> done);
  // Runs the core's archive check (UI thread, main runner idle).
  ArchiveOutcome archive_check();

  // ---- the window's own steps ----------------------------------------------
  // The window's size and least size, each within the screen's free area.
  void fit_to_screen();
  // Shrinks and moves the shown window so that its frame, as large as the
  // window manager says it is, lies within the screen's free area; only
  // while the window has the size the program gave it.
  void keep_frame_on_screen();
  void build_status_bar();
  // The navigation list as wide as its titles need, at least the window's
  // usual width for it.
  void fit_nav();
  // The install poll, the archive check and the hourly passes (not started).
  void make_timers();
  // What the row controller needs of the window: how a row's page is made,
  // the busy test, the first fill of the pages built later, and the
  // window's own steps around a row switch.
  RowController::Hooks row_hooks();
  void install_poll_tick();
  QWidget* build_row_page(int row);
  // The first fill of every page, the timers and the first passes; scanned:
  // the core was scanned and the first row chosen already.
  void start_pages(bool scanned);

  // Members in this order; destroyed in the reverse order.
  const WindowSettings settings_;
  kiv::Kiv& core_;
  const Mode mode_;
  QtReportPoster poster_{15000};
  QtPriceFetcher fetcher_{30000};
  kiv::JobRunner jobs_;  // reports, prices, installs, backups, restores, notes
  QtPriceFetcher auction_fetcher_{30000};
  QtIconFetcher icon_fetcher_{20000};
  qv::IPriceFetcher* auction_prices_ = nullptr;  // the given fetcher, or auction_fetcher_
  QtReportPoster ping_poster_{15000};
  // The install count's keeper over the core's data folder.
  qv::KivStore ping_store_{core_.env().fs, core_.env().data_dir};
  qv::InstallPing ping_{ping_store_};
  kiv::JobRunner ping_jobs_;  // only the install count
  bool count_started_ = false;
  int pending_send_ = -1;
  kiv::ChatStub chat_;

  // The row switching; it makes the navigation list and the page stack.
  std::unique_ptr<RowController> rows_;

  // Widgets and timers, owned through Qt parenthood.
  QListWidget* nav_ = nullptr;       // the row controller's
  QStackedWidget* stack_ = nullptr;  // the row controller's
  QWidget* chat_panel_ = nullptr;
  QVBoxLayout* about_lines_box_ = nullptr;  // holds the About lines
  QLineEdit* chat_input_ = nullptr;
  QLabel* chat_notice_ = nullptr;
  QLabel* status_label_ = nullptr;
  QLabel* outcome_note_ = nullptr;  // says a job's outcome to screen readers
  // The rows refresh_all left to be shown again when they come into view.
  std::array<bool, kRowCount> stale_rows_{};
  QProgressBar* busy_bar_ = nullptr;
  QTimer* install_poll_ = nullptr;   // while the install row shows
  QTimer* archive_timer_ = nullptr;  // window mode
  QTimer* hourly_timer_ = nullptr;   // window mode

  // The general pages (each keeps its own widgets and page data), made by
  // their build_* operations. The passes update the "Your game" page's cards
  // through the guarded pointer; null until that page is built.
  QPointer<GamePage> home_page_;
  SavedPage* saved_page_ = nullptr;
  InstallPage* install_page_ = nullptr;
  BackupPage* backup_page_ = nullptr;
  RestorePage* restore_page_ = nullptr;
  ArchivePage* archive_page_ = nullptr;
  StartPage* start_page_ = nullptr;
  SettingsPage* settings_page_ = nullptr;
  SendPage* send_page_ = nullptr;

  // Where the focus was when the running page job began; the controls turned
  // off around it meanwhile; whether a page job runs; whether its outcome is
  // coming in (until the focus is back).
  JobFocus job_focus_;
  FocusHold focus_hold_;
  bool page_job_ = false;
  bool landing_ = false;

  // Page data kept between refreshes.
  kiv::Words archive_words_;  // the last archive check
  // The size fit_to_screen (or keep_frame_on_screen) gave the window.
  QSize fitted_size_;

  // The Auctions row's controller (its page belongs to the page stack); made
  // by build_auctions_page, destroyed before the fetchers it uses.
  std::unique_ptr<auc::AuctionsController> auctions_;
};

}  // namespace kivui
