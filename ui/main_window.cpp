#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QMoveEvent>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "market/page/auctions_controller.h"
#include "theme/theme.h"

namespace kivui {

namespace {

constexpr char kStillWorking[] = "Still working. Please wait; you can close the window when this is done.";

// The post function of both runners: the completion is queued on the window,
// so it runs on the UI thread, and is dropped when the window is gone.
kiv::JobRunner::Post queue_on(QObject* window) {
  return [window](std::function<void()> fn) {
    QMetaObject::invokeMethod(
        window, [fn = std::move(fn)]() { fn(); }, Qt::QueuedConnection);
  };
}

}  // namespace

static_assert(RowController::kCount == MainWindow::kRowCount, "one title and page kind for every row");

const char* MainWindow::row_title(int row) { return RowController::title(row); }

namespace {

// Calls `then` once, just after the window's first paint.
class AfterFirstPaint : public QObject {
 public:
  AfterFirstPaint(QWidget* window, std::function<void()> then) : QObject(window), then_(std::move(then)) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && then_) {
      QTimer::singleShot(0, parent(), std::exchange(then_, nullptr));
      watched->removeEventFilter(this);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> then_;
};

// Calls `then` each time the widget is resized.
class ResizeWatch : public QObject {
 public:
  ResizeWatch(QWidget* widget, std::function<void()> then) : QObject(widget), then_(std::move(then)) {
    widget->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) then_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> then_;
};

}  // namespace

MainWindow::MainWindow(kiv::Kiv& core, Mode mode, QWidget* parent, qv::IPriceFetcher* price_fetcher,
                       bool first_page_only, WindowSettings settings)
    : QMainWindow(parent),
      settings_(std::move(settings)),
      core_(core),
      mode_(mode),
      jobs_(queue_on(this)),
      auction_prices_(price_fetcher != nullptr ? price_fetcher : &auction_fetcher_),
      ping_jobs_(queue_on(this)) {
  const bool window_mode = mode_ == Mode::Window;
  setWindowTitle(QStringLiteral("Dovrane Kiv"));
  fit_to_screen();

  // The frame is made top-down, each part in its final place before the
  // next is put into it: with the application's style sheet every change of
  // parent polishes the whole moved tree again.
  auto* split = new QSplitter(Qt::Horizontal);
  split->setChildrenCollapsible(false);
  split->setHandleWidth(1);
  setCentralWidget(split);

  // Navigation and pages, in row order. At a window's start the first page
  // is given its words before it goes into its place (its scroll area
  // measures what it is given), so no stand-in text is laid out.
  const bool first_alone = first_page_only && window_mode;
  if (first_alone) core_.refresh();
  rows_ = std::make_unique<RowController>(row_hooks());
  nav_ = rows_->nav();
  new ResizeWatch(nav_->viewport(), [this] { fit_nav(); });
  split->addWidget(nav_);
  stack_ = rows_->stack();
  split->addWidget(stack_);
  rows_->place_pages(first_alone);

  // The chat panel beside the pages.
  chat_panel_ = build_chat_panel();
  rows_->set_chat_panel(chat_panel_);
  split->addWidget(chat_panel_);
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setStretchFactor(2, 0);
  split->setSizes({nav_->maximumWidth(), 16000, chat_panel_->minimumWidth()});

  build_status_bar();

  connect(nav_, &QListWidget::currentRowChanged, this, [this](int row) { rows_->switch_to(row); });
  add_desktop_keys();

  make_timers();

  if (rows_->pending()) {
    // The first page now; the rest once the window is on screen (or, should
    // it not be painted soon, a little later all the same).
    nav_->setCurrentRow(kRowHome);
    // The others one per turn of the event loop, so that the window answers
    // (keys, clicks, painting) between them; a row chosen meanwhile has the
    // rest built at once.
    auto started = std::make_shared<bool>(false);
    auto later = [this, started] {
      if (*started || !rows_->pending()) return;
      *started = true;
      auto* step = new QTimer(this);
      connect(step, &QTimer::timeout, this, [this, step] {
        const bool was_pending = rows_->pending();
        rows_->build_next();
        if (rows_->pending()) return;
        step->stop();
        step->deleteLater();
        if (!was_pending) return;
        install_poll_->stop();
        update_install_button();
      });
      step->start(0);
    };
    new AfterFirstPaint(this, later);
    QTimer::singleShot(settings_.first_paint_wait_ms, this, later);
    return;
  }
  start_pages(false);
}

namespace {

// The screen's free area in the window's own pixels. Where the screen is
// scaled by a fraction (1.5 for 144 dpi fonts) Qt rounds it to whole pixels
// of the window, up as often as down (1024 screen pixels are 683 of the
// window's, 1025 screen pixels): one pixel less keeps the window on it.
QRect free_area(const QScreen& screen) {
  QRect free = screen.availableGeometry();
  const qreal ratio = screen.devicePixelRatio();
  if (ratio != std::floor(ratio) && free.width() > 1 && free.height() > 1) free.adjust(0, 0, -1, -1);
  return free;
}

}  // namespace

void MainWindow::fit_to_screen() {
  // 1180x760 at most and 960x600 at least, each within the screen's free
  // area: large fonts and scaling make a screen small in the window's own
  // pixels (1280x800 at 144 dpi is 853x533), and the pages scroll rather
  // than push the window past the screen. The window manager's frame is
  // kept on the screen once it is known (keep_frame_on_screen).
  QSize want(1180, 760);
  QSize smallest(960, 600);
  if (const QScreen* shown_on = screen(); shown_on != nullptr && !shown_on->availableGeometry().isEmpty()) {
    want = want.boundedTo(free_area(*shown_on).size());
    smallest = smallest.boundedTo(free_area(*shown_on).size());
  }
  setMinimumSize(smallest);
  resize(want);
  fitted_size_ = want;
}

// The status bar: a text and a moving busy bar, shown only while busy, and
// the outcome note.
void MainWindow::build_status_bar() {
  status_label_ = new QLabel;
  status_label_->setObjectName(QStringLiteral("windowStatus"));
  status_label_->setTextFormat(Qt::PlainText);
  // Readable by keyboard: it holds the focus while a job runs.
  status_label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // A screen reader reads the label's text (what the running job does) under
  // the status bar's name.
  statusBar()->setAccessibleName(QStringLiteral("Status"));
  busy_bar_ = new QProgressBar;
  busy_bar_->setObjectName(QStringLiteral("busyBar"));
  busy_bar_->setRange(0, 0);
  busy_bar_->setTextVisible(false);
  statusBar()->setSizeGripEnabled(false);
  statusBar()->addWidget(status_label_, 1);
  outcome_note_ = make_outcome_note();
  statusBar()->addWidget(outcome_note_, 1);
  statusBar()->addPermanentWidget(busy_bar_);
  statusBar()->hide();
}

void MainWindow::make_timers() {
  install_poll_ = new QTimer(this);
  install_poll_->setObjectName(QStringLiteral("installPoll"));
  install_poll_->setInterval(settings_.install_poll_ms);
  connect(install_poll_, &QTimer::timeout, this, [this] { install_poll_tick(); });
  archive_timer_ = new QTimer(this);
  archive_timer_->setObjectName(QStringLiteral("archiveCheck"));
  archive_timer_->setInterval(settings_.archive_check_ms);
  connect(archive_timer_, &QTimer::timeout, this, [this] {
    if (!jobs_.busy()) check_archive_now();
  });
  hourly_timer_ = new QTimer(this);
  hourly_timer_->setObjectName(QStringLiteral("hourlyPasses"));
  hourly_timer_->setInterval(settings_.hourly_ms);
  connect(hourly_timer_, &QTimer::timeout, this, [this] {
    hourly_report_pass(5);
    hourly_price_pass(10);
  });
}

void MainWindow::start_pages(bool scanned) {
  const bool window_mode = mode_ == Mode::Window;
  if (window_mode) {
    archive_timer_->start();
    hourly_timer_->start();
    QTimer::singleShot(settings_.first_reports_ms, this, [this] { send_reports_now({}); });
    QTimer::singleShot(settings_.first_prices_ms, this, [this] { get_prices_now(false, {}); });
  }

  // First fill (when the first page was filled alone, its scan stands and
  // the row already chosen stays).
  if (!scanned) core_.refresh();
  // Every page is filled once, before any of them is seen.
  stale_rows_.fill(true);
  for (int row = 0; row < kRowCount; ++row) refresh_row(row);
  show_prices();
  if (!scanned) nav_->setCurrentRow(kRowHome);
  show_autostart();
  show_install_count(QString());
  keep_chat_last_in_tab_order();

  if (window_mode) {
    QTimer::singleShot(0, this, [this] {
      if (!jobs_.busy()) check_archive_now();
    });
    QTimer::singleShot(0, this, [this] { start_install_count(); });
  }
}

MainWindow::~MainWindow() {
  // The row controller goes before the widgets it made: a row change that
  // Qt signals while it takes the list down must not reach it.
  if (nav_ != nullptr) QObject::disconnect(nav_, nullptr, this, nullptr);
}

void MainWindow::keep_chat_last_in_tab_order() {
  // Widgets made after the chat panel (pages built after the first paint, or
  // rows a page adds when it is filled) join the end of the window's focus
  // chain, behind the chat panel. The chat's own stops are moved back behind
  // the last one of the rest, so Tab goes from the navigation list into the
  // page and only then to the chat.
  QWidget* last = nullptr;
  for (QWidget* w = previousInFocusChain(); w != nullptr && w != this; w = w->previousInFocusChain()) {
    if (chat_panel_->isAncestorOf(w)) continue;
    if (w->focusPolicy() != Qt::NoFocus) {
      last = w;
      break;
    }
  }
  if (last == nullptr) return;
  std::vector<QWidget*> stops;
  for (QWidget* w = nextInFocusChain(); w != nullptr && w != this; w = w->nextInFocusChain()) {
    if (!chat_panel_->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() != nullptr) continue;
    // A stop inside another (a box's own parts) moves with it.
    if (std::any_of(stops.begin(), stops.end(), [w](QWidget* s) { return s->isAncestorOf(w); })) continue;
    stops.push_back(w);
  }
  QWidget* previous = last;
  for (QWidget* w : stops) {
    QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

bool MainWindow::focusNextPrevChild(bool next) {
  // The page turned off the control that started the job as the job's
  // outcome came in: the focus goes where it lands after a job.
  if (QWidget* now = focusWidget(); landing_ && now != nullptr && !now->isEnabled() && stack_->isAncestorOf(now)) {
    give_focus_back(job_focus_);
    if (focusWidget() != now) return true;
  }
  keep_chat_last_in_tab_order();
  return QMainWindow::focusNextPrevChild(next);
}

QWidget* MainWindow::build_row_page(int row) {
  switch (row) {
    case kRowHome: return build_home_page();
    case kRowAuctions: return build_auctions_page();
    case kRowMuster: return build_muster_page();
    case kRowTalents: return build_talent_page();
    case kRowProfessions: return build_professions_page();
    case kRowSend: return build_send_page();
    case kRowSaved: return build_saved_page();
    case kRowInstall: return build_install_page();
    case kRowBackups: return build_backup_page();
    case kRowRestore: return build_restore_page();
    case kRowArchive: return build_archive_page();
    case kRowHelper: return build_helper_page();
    case kRowSettings: return build_settings_page();
    case kRowAbout: return build_about_page();
    default: return new QWidget;
  }
}

RowController::Hooks MainWindow::row_hooks() {
  RowController::Hooks hooks;
  hooks.build = [this](int row) { return build_row_page(row); };
  hooks.busy = [this] { return jobs_.busy(); };
  hooks.rest_built = [this] { start_pages(true); };
  hooks.before_show = [this](int row) {
    refresh_row(row);
    if (!outcome_note_->isHidden()) {
      outcome_note_->hide();
      if (!page_job_) statusBar()->setVisible(false);
    }
  };
  hooks.page_shown = [this](int) { keep_chat_last_in_tab_order(); };
  hooks.after_show = [this](int row) {
    if (!(row == kRowInstall && mode_ == Mode::Window)) {
      install_poll_->stop();
      if (!rows_->pending()) update_install_button();
    }
  };
  return hooks;
}

void MainWindow::install_poll_tick() {
  if (!isVisible() || stack_->currentIndex() != kRowInstall) {
    install_poll_->stop();
    return;
  }
  if (!jobs_.busy()) update_install_button();
}

void MainWindow::set_busy(bool busy, const QString& text) {
  // The focus stays on the control that started the job (focus_hold.h);
  // should the page turn that control off once the job is over, the focus
  // goes straight to the page's first control (focusNextPrevChild), not
  // through the controls after it.
  if (busy) {
    outcome_note_->hide();
    status_label_->setText(text);
    busy_bar_->show();
    statusBar()->setVisible(true);
  }
  if (busy && !page_job_) {
    page_job_ = true;
    job_focus_ = focus_at_job_start(*this, stack_->currentWidget());
    QWidget* now = job_focus_.control.data();
    focus_hold_.hold(now != nullptr && (now == nav_ || stack_->isAncestorOf(now)) ? now : nullptr, {nav_, stack_});
  }
  if (busy || !page_job_) return;
  page_job_ = false;
  focus_hold_.release();
  status_label_->setText(QString());
  busy_bar_->hide();
  landing_ = true;
  QTimer::singleShot(0, this, [this] {
    landing_ = false;
    // The status bar goes once the job's outcome had its turn to show in it:
    // hidden at once, it came back with the outcome note, and a screen reader
    // had both to take in just before the note.
    if (!page_job_ && outcome_note_->isHidden()) statusBar()->setVisible(false);
    if (jobs_.busy() || page_job_) return;
    if (QApplication::focusWidget() != job_focus_.control || job_focus_.control == nullptr) give_focus_back(job_focus_);
    job_focus_ = {};
  });
}

void MainWindow::refresh_all() {
  // Only the page in view is shown again now; the others as they come into
  // view. Every page refilled at once sent the accessibility bus a burst of
  // changes nobody could see (100 and more after a backup), which made a
  // screen reader drop what came next: the job's outcome.
  stale_rows_.fill(true);
  if (!rows_->pending()) refresh_row(stack_->currentIndex());
}

void MainWindow::refresh_row(int row) {
  if (row < 0 || row >= kRowCount || !stale_rows_[static_cast<std::size_t>(row)]) return;
  stale_rows_[static_cast<std::size_t>(row)] = false;
  switch (row) {
    case kRowHome:
      show_home();
      show_reports();
      break;
    case kRowSend: show_send_games(); break;
    case kRowSaved: show_saved_files(); break;
    case kRowInstall: show_install_plan(); break;
    case kRowBackups:
      show_backup_targets();
      show_journal();
      break;
    case kRowRestore: show_restore(); break;
    case kRowArchive: show_archive(); break;
    case kRowHelper: show_first_run(); break;
    default: break;
  }
}

void MainWindow::show_page(int index) { nav_->setCurrentRow(index); }

void MainWindow::add_desktop_keys() {
  // Ctrl+Q closes the window as its close button does (the background
  // program keeps its tray icon); Ctrl+F goes to the shown page's search.
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  quit->setObjectName(QStringLiteral("quitKey"));
  connect(quit, &QShortcut::activated, this, &QWidget::close);
  auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
  find->setObjectName(QStringLiteral("findKey"));
  connect(find, &QShortcut::activated, this, [this] { focus_page_search(); });
}

bool MainWindow::focus_page_search() {
  // A page's search field is the shown line whose object name ends in
  // "Search" (musSearch, aucScreenerSearch).
  for (QLineEdit* line : stack_->currentWidget()->findChildren<QLineEdit*>()) {
    if (!line->objectName().endsWith(QLatin1String("Search")) || !line->isVisible() || !line->isEnabled()) continue;
    line->setFocus(Qt::ShortcutFocusReason);
    line->selectAll();
    return true;
  }
  return false;
}

bool MainWindow::auctions_loading() const { return auctions_ && !auctions_->idle(); }

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  fit_nav();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The window manager frames the window after it is shown.
  QTimer::singleShot(0, this, [this] { keep_frame_on_screen(); });
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  keep_frame_on_screen();
}

void MainWindow::keep_frame_on_screen() {
  const QScreen* shown_on = screen();
  if (shown_on == nullptr || !isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
  const QRect free = free_area(*shown_on);
  const QRect frame = frameGeometry();
  // No frame (no window manager, or none known yet), or a size its caller
  // chose instead of the program's: left as it is.
  if (frame.size() == size() || size() != fitted_size_ || free.isEmpty() || free.contains(frame)) return;
  // What the frame takes around the window, and the room left inside it.
  const QSize margins = frame.size() - size();
  const QSize room = (free.size() - margins).expandedTo(QSize(1, 1));
  if (minimumWidth() > room.width() || minimumHeight() > room.height()) setMinimumSize(minimumSize().boundedTo(room));
  if (width() > room.width() || height() > room.height()) {
    fitted_size_ = size().boundedTo(room);
    resize(fitted_size_);
  }
  const QSize whole = frameGeometry().size();
  const int x = std::clamp(frame.x(), free.left(), std::max(free.left(), free.left() + free.width() - whole.width()));
  const int y = std::clamp(frame.y(), free.top(), std::max(free.top(), free.top() + free.height() - whole.height()));
  if (QPoint(x, y) != pos()) move(x, y);
}

void MainWindow::fit_nav() {
  const bool narrow = width() < 960;
  const int least = narrow ? 164 : 196;
  if (nav_->property("narrow").toBool() != narrow) {
    nav_->setProperty("narrow", narrow);
    nav_->style()->unpolish(nav_);
    nav_->style()->polish(nav_);
  }
  // Never narrower than every title whole: large fonts widen the titles and
  // the room around them (the list's padding and scroll bar, known once it
  // is laid out: its viewport's resizing calls this again).
  int titles = 0;
  for (int row = 0; row < nav_->count(); ++row)
    titles = std::max(titles, nav_->sizeHintForIndex(nav_->model()->index(row, 0)).width());
  const int want = std::max(least, titles + nav_->width() - nav_->viewport()->width());
  if (nav_->minimumWidth() != want || nav_->maximumWidth() != want) {
    nav_->setFixedWidth(want);
    // The splitter keeps the navigation's room as it was last given (196 at
    // first): a narrower navigation would leave the rest of it empty beside
    // the pages. Given anew once this resize is over.
    QMetaObject::invokeMethod(
        this,
        [this] {
          auto* split = qobject_cast<QSplitter*>(centralWidget());
          if (split == nullptr || split->indexOf(nav_) != 0) return;
          QList<int> sizes = split->sizes();
          if (sizes.isEmpty()) return;
          sizes[0] = nav_->width();
          split->setSizes(sizes);
        },
        Qt::QueuedConnection);
  }
  // In a narrow window the chat gives up what the titles took beyond their
  // usual room, so that the pages keep theirs.
  chat_panel_->setMinimumWidth(narrow ? std::max(160, 200 - (want - least)) : 280);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (jobs_.busy()) {
    status_label_->setText(QString::fromUtf8(kStillWorking));
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

}  // namespace kivui
