// The window as keyboard, wheel and screen-reader users meet it: a wheel over
// a drop-down box, number box or slider without the focus scrolls the page
// and changes nothing; after a job the focus is back where it was; the chat
// panel's stops come after every control a page adds; the zip is read as a
// job; every control that takes the focus has a name for assistive tools.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QSpontaneKeyEvent>
#include <QStatusBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <vector>

#include "page_fixture.h"
#include "testsupport/fixture_window.h"
#include "testsupport/run_tool.h"
#include "theme/drawn_accessible.h"
#include "theme/page_helpers.h"
#include "ui/accessible_names.h"
#include "ui/page_backups.h"
#include "ui/page_game.h"
#include "ui/page_install.h"
#include "ui/page_restore.h"
#include "ui/page_start.h"
#include "ui/tests/window_parts.h"
#include "ui/window_fit.h"

namespace {

using kivtest::GameFixture;
using kivui::MainWindow;
using pagetest::BoxAnswers;
using pagetest::PageWorld;
using pagetest::release_zip;
using pagetest::wait_until;

// One notch of the wheel over the middle of the widget, as the window
// system delivers it: Qt hands an ignored one on to the parents only when it
// came from the window system, and sendEvent would mark it as the program's.
void wheel_over(QWidget& w, int notches = -1) {
  const QPointF at(w.width() / 2.0, w.height() / 2.0);
  QWheelEvent event(at, w.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&event);
  QApplication::instance()->notify(&w, &event);
}

void activate(QWidget& window) {
  window.show();
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  wait_until([&] { return window.isActiveWindow(); }, 3000);
}

void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* at = QApplication::focusWidget();
  ASSERT_NE(at, nullptr);
  QTest::keyClick(at, static_cast<Qt::Key>(key), modifiers);
}

// ---- the wheel ----------------------------------------------------------------

TEST(WheelRule, UnfocusedChoicesScrollThePageFocusedOnesTurn) {
  shelltest::app();
  QScrollArea area;
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  auto* choice = new QComboBox;
  choice->addItems({"Not decided yet", "Normal", "PvP"});
  auto* number = new QSpinBox;
  number->setRange(0, 100);
  number->setValue(50);
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setRange(0, 100);
  slider->setValue(50);
  auto* other = new QPushButton("elsewhere");
  for (QWidget* w : std::vector<QWidget*>{other, choice, number, slider}) layout->addWidget(w);
  layout->addSpacing(3000);
  area.setWidget(content);
  area.setWidgetResizable(true);
  area.resize(300, 200);
  activate(area);
  ASSERT_TRUE(wait_until([&] { return area.verticalScrollBar()->maximum() > 0; }, 3000));

  struct Case {
    const char* what;
    QWidget* widget;
    std::function<int()> value;
  };
  const std::vector<Case> cases = {
      {"drop-down box", choice, [choice] { return choice->currentIndex(); }},
      {"number box", number, [number] { return number->value(); }},
      {"slider", slider, [slider] { return slider->value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(c.widget->focusPolicy(), Qt::WheelFocus) << "the wheel hands out no focus";
    other->setFocus(Qt::TabFocusReason);
    area.verticalScrollBar()->setValue(0);
    const int before = c.value();
    wheel_over(*c.widget);
    EXPECT_EQ(c.value(), before);
    EXPECT_FALSE(c.widget->hasFocus());
    EXPECT_GT(area.verticalScrollBar()->value(), 0) << "the page scrolled instead";

    // Once the player put the focus there, the wheel turns the choice.
    c.widget->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(wait_until([&] { return c.widget->hasFocus(); }, 2000));
    area.verticalScrollBar()->setValue(0);
    wheel_over(*c.widget);
    EXPECT_NE(c.value(), before);
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
  }
  // The page's own scroll bar still scrolls by wheel.
  other->setFocus(Qt::TabFocusReason);
  area.verticalScrollBar()->setValue(0);
  wheel_over(*area.verticalScrollBar());
  EXPECT_GT(area.verticalScrollBar()->value(), 0);
}

// The saved answer on Getting started stays as it was under the wheel.
TEST(WheelRule, GettingStartedKeepsItsSavedAnswer) {
  PageWorld w;
  kivtest::write_window_game(w.root);
  w.kiv->refresh();
  MainWindow window(*w.kiv, MainWindow::Mode::Background);
  window.resize(960, 600);
  activate(window);
  window.show_page(MainWindow::kRowHelper);
  auto* page = shelltest::row_page<kivui::StartPage>(window, MainWindow::kRowHelper);
  ASSERT_NE(page, nullptr);
  for (QComboBox* box : {page->ruleset_choice(), page->preset_choice()}) {
    SCOPED_TRACE(box->objectName().toStdString());
    ASSERT_TRUE(box->isEnabled());
    const int before = box->currentIndex();
    for (int notch = 0; notch < 3; ++notch) wheel_over(*box, notch == 1 ? 1 : -1);
    EXPECT_EQ(box->currentIndex(), before);
  }
  const qv::FirstRunState state = w.kiv->first_run().state;
  EXPECT_EQ(state.ruleset, qv::Ruleset::none);
  EXPECT_EQ(state.preset, qv::ExperiencePreset::none);
  EXPECT_TRUE(state.decided.empty());
}

// ---- the focus after a job ------------------------------------------------

struct WindowWorld : ::testing::Test {
  PageWorld w;
  std::unique_ptr<MainWindow> window;

  void SetUp() override {
    kivtest::write_window_game(w.root);
    w.kiv->refresh();
    window = std::make_unique<MainWindow>(*w.kiv, MainWindow::Mode::Background);
    activate(*window);
  }
  // Waits for the job to end, then makes the window active again, as the
  // window manager does once the question box is gone.
  bool idle() {
    const bool done = wait_until([this] { return !window->jobs().busy() && window->pages().isEnabled(); }, 20000);
    activate(*window);
    return done;
  }
  // Waits for the queued focus return after a job.
  bool focus_on(QWidget* w) {
    return wait_until([w] { return QApplication::focusWidget() == w; }, 3000);
  }
  kivui::InstallPage& install_page() {
    return *shelltest::row_page<kivui::InstallPage>(*window, MainWindow::kRowInstall);
  }
  void choose_zip(const std::string& zip) {
    install_page().on_pick_zip = [zip](QWidget*) { return QString::fromStdString(zip); };
    install_page().zip_button()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(wait_until([this] { return install_page().zip_button()->hasFocus(); }, 2000));
    press(Qt::Key_Space);
  }
};

// Every control the focus went to while it was recorded, in order (a
// screen reader reads each one).
struct FocusTrail {
  std::vector<QPointer<QWidget>> went_to;
  QMetaObject::Connection watch = QObject::connect(qApp, &QApplication::focusChanged, [this](QWidget*, QWidget* now) {
    if (now != nullptr) went_to.emplace_back(now);
  });
  ~FocusTrail() { QObject::disconnect(watch); }
  std::string names() const {
    std::string out;
    for (const QPointer<QWidget>& w : went_to) out += (w ? w->objectName().toStdString() : "(gone)") + " ";
    return out;
  }
};

TEST_F(WindowWorld, AfterAJobTheFocusIsBackOnTheButtonThatStartedIt) {
  window->show_page(MainWindow::kRowBackups);
  auto* backups = shelltest::row_page<kivui::BackupPage>(*window, MainWindow::kRowBackups);
  QPushButton* back_up = backups->back_up_button();
  ASSERT_TRUE(back_up->isEnabled());
  back_up->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(focus_on(back_up));
  {
    FocusTrail trail;
    {
      BoxAnswers answers({BoxAnswers::yes()});
      press(Qt::Key_Space);
      ASSERT_EQ(answers.seen().size(), 1u);
    }
    if (window->jobs().busy()) {
      // While it runs, the button keeps the focus and stays on; the rest of
      // the page and the navigation are off.
      EXPECT_TRUE(back_up->isEnabled());
      EXPECT_FALSE(backups->version_choice()->isEnabled());
      EXPECT_FALSE(window->findChild<QListWidget*>("nav")->isEnabled());
    }
    ASSERT_TRUE(idle());
    EXPECT_TRUE(focus_on(back_up)) << "focus on "
                                   << (QApplication::focusWidget() != nullptr
                                           ? QApplication::focusWidget()->objectName().toStdString()
                                           : std::string("nothing"));
    // The focus stayed on the button all along (the question box's buttons
    // aside, another window's): it went nowhere else in the window.
    for (const QPointer<QWidget>& w : trail.went_to) {
      if (!w || w->window() != window.get()) continue;
      EXPECT_EQ(w.data(), back_up) << trail.names();
    }
    EXPECT_TRUE(backups->version_choice()->isEnabled());
    // The outcome is said once by the window's note, which a screen reader
    // reads as a notification as it shows; it goes when the player moves on.
    auto* note = window->findChild<QLabel*>("outcomeNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text().left(12), "Backup made:") << note->text().toStdString();
    QAccessibleInterface* said = QAccessible::queryAccessibleInterface(note);
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->role(), QAccessible::Notification);
    EXPECT_EQ(said->text(QAccessible::Name), note->text());
    window->show_page(MainWindow::kRowHome);
    EXPECT_FALSE(note->isVisible());
    EXPECT_FALSE(window->statusBar()->isVisible());
    window->show_page(MainWindow::kRowBackups);
  }

  // The report pass: its button is disabled while it runs and Qt moves the
  // focus on to "Get prices now"; it comes back, so a second Space sends
  // again instead of asking the price server.
  window->show_page(MainWindow::kRowHome);
  QPushButton* reports = nullptr;
  for (QPushButton* b : shelltest::home_page(*window).findChildren<QPushButton*>())
    if (b->text() == "Send waiting reports now") reports = b;
  ASSERT_NE(reports, nullptr);
  reports->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(focus_on(reports));
  FocusTrail trail;
  press(Qt::Key_Space);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(focus_on(reports));
  for (const QPointer<QWidget>& w : trail.went_to) EXPECT_EQ(w.data(), reports) << trail.names();
}

// Ctrl+F goes to the search field of a page that has one and does nothing
// elsewhere; Ctrl+Q closes the window as its close button does.
TEST_F(WindowWorld, DesktopKeys) {
  window->show_page(MainWindow::kRowMuster);
  ASSERT_TRUE(kivui::show_row_settled(*window, MainWindow::kRowMuster, 30000));
  window->findChild<QListWidget*>("nav")->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(focus_on(window->findChild<QListWidget*>("nav")));
  press(Qt::Key_F, Qt::ControlModifier);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "musSearch");

  window->show_page(MainWindow::kRowBackups);
  auto* backups = shelltest::row_page<kivui::BackupPage>(*window, MainWindow::kRowBackups);
  backups->back_up_button()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(focus_on(backups->back_up_button()));
  press(Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), backups->back_up_button());

  ASSERT_TRUE(window->isVisible());
  press(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(wait_until([this] { return !window->isVisible(); }, 3000));
}

TEST_F(WindowWorld, AControlGoneOrDisabledGivesThePageItsFirstControl) {
  window->show_page(MainWindow::kRowBackups);
  QWidget* page = window->pages().currentWidget();
  auto* backups = shelltest::row_page<kivui::BackupPage>(*window, MainWindow::kRowBackups);
  QPushButton* back_up = backups->back_up_button();
  back_up->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(focus_on(back_up));
  const kivui::JobFocus at = kivui::focus_at_job_start(*window, page);
  EXPECT_EQ(at.control, back_up);
  window->findChild<QLineEdit*>("chatInput")->setFocus(Qt::OtherFocusReason);
  back_up->setEnabled(false);
  kivui::give_focus_back(at);
  QWidget* now = QApplication::focusWidget();
  ASSERT_NE(now, nullptr);
  EXPECT_TRUE(page->isAncestorOf(now));
  EXPECT_EQ(now, backups->version_choice()) << now->objectName().toStdString();
  back_up->setEnabled(true);
}

// Restore by keyboard: the pages shown again after the job do not turn the
// button off for a moment (which would hand the focus to the backup box), so
// the focus goes nowhere in the window but the button.
TEST_F(WindowWorld, AfterARestoreTheFocusGoesNowhereButItsButton) {
  ASSERT_TRUE(w.kiv->back_up_now(w.root, qv::Flavor::Forever, true).ok);
  window->show_page(MainWindow::kRowRestore);
  auto* restore = shelltest::row_page<kivui::RestorePage>(*window, MainWindow::kRowRestore);
  QPushButton* button = restore->restore_button();
  ASSERT_TRUE(button->isEnabled());
  button->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(focus_on(button));
  FocusTrail trail;
  {
    BoxAnswers answers({BoxAnswers::yes()});
    press(Qt::Key_Space);
    ASSERT_EQ(answers.seen().size(), 1u);
  }
  ASSERT_TRUE(idle());
  EXPECT_TRUE(focus_on(button));
  for (const QPointer<QWidget>& to : trail.went_to) {
    if (to && to->window() == window.get()) {
      EXPECT_EQ(to.data(), button) << trail.names();
    }
  }
  EXPECT_TRUE(window->findChild<QLabel*>("outcomeNote")->isVisible());
}

// ---- the zip as a job, and the chat after the page ------------------------------

TEST_F(WindowWorld, TheZipIsReadAsAJobAndItsBoxesComeBeforeTheChat) {
  window->show_page(MainWindow::kRowInstall);
  choose_zip(release_zip(w, "suite.zip"));
  // Until the job's completion has run on this thread the window is busy:
  // the busy bar and its words show, and a screen reader finds them under
  // the status bar's name.
  auto* status = window->findChild<QLabel*>("windowStatus");
  EXPECT_EQ(status->text(), "Reading the zip and checking its signature. Please wait.");
  EXPECT_TRUE(window->findChild<QProgressBar*>("busyBar")->isVisibleTo(window.get()));
  EXPECT_FALSE(window->findChild<QListWidget*>("nav")->isEnabled());
  EXPECT_EQ(window->statusBar()->accessibleName(), "Status");
  QAccessibleInterface* said = QAccessible::queryAccessibleInterface(status);
  ASSERT_NE(said, nullptr);
  EXPECT_EQ(said->text(QAccessible::Name), status->text());
  ASSERT_TRUE(idle());
  ASSERT_TRUE(w.kiv->plan().ready);
  // The zip button kept the focus meanwhile, and what the check found is
  // announced (the busy words gone).
  EXPECT_TRUE(focus_on(install_page().zip_button()));
  EXPECT_FALSE(window->findChild<QProgressBar*>("busyBar")->isVisibleTo(window.get()));
  auto* found = window->findChild<QLabel*>("outcomeNote");
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->isVisible());
  EXPECT_EQ(found->text(), kivui::words_line(w.kiv->plan().words));

  // Tab from the zip button goes through the new boxes to Install, and the
  // chat's stops come only after the page's last one.
  const auto& targets = install_page().targets();
  ASSERT_EQ(targets.size(), 2u);
  // New boxes show once the event loop turns (as before a person's next key).
  ASSERT_TRUE(wait_until([&] { return targets[0].box->isVisible() && targets[1].box->isVisible(); }, 3000));
  std::vector<QWidget*> order;
  QWidget* chat = window->findChild<QWidget*>("chat");
  for (int i = 0; i < 40 && (order.empty() || !chat->isAncestorOf(order.back())); ++i) {
    press(Qt::Key_Tab);
    order.push_back(QApplication::focusWidget());
  }
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], targets[0].box);
  EXPECT_EQ(order[1], targets[1].box);
  EXPECT_EQ(order[2], install_page().install_button());
  ASSERT_TRUE(chat->isAncestorOf(order.back())) << "Tab never reached the chat";
  QWidget* page = window->pages().currentWidget();
  for (std::size_t i = 0; i + 1 < order.size(); ++i) EXPECT_TRUE(page->isAncestorOf(order[i])) << i;

  // Shift+Tab from the chat's first stop goes back into the page.
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(page->isAncestorOf(QApplication::focusWidget()));

  // Install by keyboard: afterwards the boxes follow what is installed now,
  // so Install waits disabled and the focus goes straight to the page's
  // first control, through no other; the outcome is announced.
  QPushButton* install = install_page().install_button();
  ASSERT_TRUE(install->isEnabled());
  install->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(focus_on(install));
  FocusTrail trail;
  {
    BoxAnswers answers({BoxAnswers::yes()});
    press(Qt::Key_Space);
    ASSERT_EQ(answers.seen().size(), 1u);
  }
  ASSERT_TRUE(idle());
  EXPECT_FALSE(install->isEnabled());
  EXPECT_TRUE(focus_on(install_page().zip_button()));
  // (Back on Install from the question box where a window system gives the
  // window its focus back before the job ends.)
  std::vector<QWidget*> moves;
  for (const QPointer<QWidget>& to : trail.went_to)
    if (to && to->window() == window.get() && to != install) moves.push_back(to.data());
  EXPECT_EQ(moves, std::vector<QWidget*>{install_page().zip_button()}) << trail.names();
  auto* note = window->findChild<QLabel*>("outcomeNote");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  EXPECT_FALSE(note->text().isEmpty());
}

// ---- names for assistive tools ---------------------------------------------------

TEST_F(WindowWorld, EveryControlHasANameAndAnUnnamedOneIsReported) {
  w.kiv->check_archive();
  w.kiv->back_up_now(w.root, qv::Flavor::Forever, true);
  window->refresh_all();
  for (int row = 0; row < MainWindow::kRowCount; ++row) {
    ASSERT_TRUE(kivui::show_row_settled(*window, row, 30000)) << row;
    const kivui::RowNames names = kivui::check_accessible_names(*window);
    EXPECT_TRUE(names.ok()) << kivui::names_line(row, names).toStdString();
  }

  // A box without a label, a line without a name, and a chart that does not
  // say what it shows are each reported by role and object name.
  window->show_page(MainWindow::kRowHome);
  auto& home = shelltest::home_page(*window);
  auto* box = new QComboBox;
  box->setObjectName("strayBox");
  box->addItem("a choice");
  auto* line = new QLineEdit;
  line->setObjectName("strayLine");
  auto* chart = new QWidget;
  chart->setObjectName("strayChart");
  kivui::describe_drawn_widget(*chart, QAccessible::Chart, "A chart");
  for (QWidget* extra : std::vector<QWidget*>{box, line, chart}) home.layout()->addWidget(extra);
  wait_until([] { return false; }, 50);
  kivui::RowNames names = kivui::check_accessible_names(*window);
  EXPECT_EQ(names.unnamed, QStringList({"ComboBox strayBox", "EditableText strayLine", "Chart strayChart"}))
      << kivui::names_line(0, names).toStdString();

  // Named: a buddy label, an own name, a value text.
  auto* label = new QLabel("Pick one");
  label->setBuddy(box);
  home.layout()->addWidget(label);
  line->setAccessibleName("Search");
  kivui::set_drawn_value(*chart, "3 points");
  names = kivui::check_accessible_names(*window);
  EXPECT_TRUE(names.ok()) << kivui::names_line(0, names).toStdString();
  EXPECT_EQ(kivui::names_line(0, names), "row 0 Your game ok");
  QAccessibleInterface* told = QAccessible::queryAccessibleInterface(chart);
  ASSERT_NE(told, nullptr);
  EXPECT_EQ(told->text(QAccessible::Name), "A chart");
  EXPECT_EQ(told->text(QAccessible::Value), "3 points");
  EXPECT_EQ(told->role(), QAccessible::Chart);
}

// kivtool a11y on the window checks' fixture game (characters, backups and
// deaths): every row ok at both sizes; bad usage said.
TEST(AccessibleNamesTool, EveryRowOfTheFixtureGameIsNamedAtBothSizes) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  pagetest::ToolGame game;
  const kivtest::ToolRun& made = game.made;
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const kivtest::ToolOptions& options = game.options;
  const std::string& root = game.root;
  for (const char* size : {"960x600", "1180x760"}) {
    const kivtest::ToolRun r =
        kivtest::run_kivtool("a11y --root " + kivtest::shell_quote(root) + " --size " + size, options);
    EXPECT_EQ(r.status, 0) << size << "\n" << r.out << r.err;
    std::string want;
    for (int row = 0; row < MainWindow::kRowCount; ++row)
      want += "row " + std::to_string(row) + " " + MainWindow::row_title(row) + " ok\n";
    EXPECT_EQ(r.out, want) << size;
  }
  const kivtest::ToolRun one = kivtest::run_kivtool("a11y --root " + kivtest::shell_quote(root) + " --row 3", options);
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "row 3 Talent planner ok\n");
  const std::string past_last = "a11y --row " + std::to_string(MainWindow::kRowCount);
  for (const std::string& bad : {past_last, std::string("a11y --row x"), std::string("a11y --root"),
                                 std::string("a11y --size 100x100"), std::string("a11y extra")})
    EXPECT_EQ(kivtest::run_kivtool(bad, options).status, 2) << bad;
}

}  // namespace
