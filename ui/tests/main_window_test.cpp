// The main window's frame: its rows and pages, the busy rule for row
// switches and closing, the status bar, the timers of each mode, the label
// helpers, the About page and the chat panel. Real widgets on the offscreen
// platform, a real job runner and a core over temporary folders.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/texts.h"
#include "shell_test_app.h"
#include "theme/theme.h"
#include "ui/page_labels.h"

namespace {

using kivui::MainWindow;
using shelltest::HeldJob;
using shelltest::wait_until;

constexpr char kStillWorking[] = "Still working. Please wait; you can close the window when this is done.";

struct WindowTest : ::testing::Test {
  shelltest::World world;
  std::unique_ptr<MainWindow> window;

  void make(MainWindow::Mode mode = MainWindow::Mode::Window) {
    window = std::make_unique<MainWindow>(*world.kiv, mode);
  }
  QWidget* page_at(int row) {
    QWidget* w = window->pages().widget(row);
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) return scroll->widget();
    return w;
  }
};

TEST_F(WindowTest, RowsInOrderWithTheirPages) {
  make();
  // Every row's title, in order: a new row adds its title here.
  const std::vector<std::string> titles = {"Your game",
                                           "Auctions",
                                           "Muster",
                                           "Talent planner",
                                           "Profession planner",
                                           "Send to game",
                                           "Saved data",
                                           "Install or update",
                                           "Backups",
                                           "Restore from a backup",
                                           "Sessions and deaths",
                                           "Getting started",
                                           "Settings",
                                           "About"};
  ASSERT_EQ(titles.size(), static_cast<std::size_t>(MainWindow::kRowCount));
  ASSERT_EQ(window->findChild<QListWidget*>("nav")->count(), MainWindow::kRowCount);
  ASSERT_EQ(window->pages().count(), MainWindow::kRowCount);
  for (int row = 0; row < MainWindow::kRowCount; ++row) {
    EXPECT_EQ(window->findChild<QListWidget*>("nav")->item(row)->text().toStdString(), titles[row]) << row;
    EXPECT_EQ(MainWindow::row_title(row), titles[row]);
  }
  // Only the auction page sits outside a scroll area: its views scroll each
  // on its own.
  for (int row = 0; row < MainWindow::kRowCount; ++row) {
    const bool scroll = qobject_cast<QScrollArea*>(window->pages().widget(row)) != nullptr;
    EXPECT_EQ(scroll, row != MainWindow::kRowAuctions) << row;
  }
  EXPECT_EQ(window->findChild<QListWidget*>("nav")->currentRow(), 0);
  EXPECT_EQ(window->pages().currentIndex(), 0);
  EXPECT_EQ(window->windowTitle(), "Dovrane Kiv");
  // 960x600, unless the screen is smaller (the offscreen one may be).
  EXPECT_EQ(window->minimumSize(), QSize(960, 600).boundedTo(window->screen()->availableGeometry().size()));
  // 1180x760 within the screen's free area: never larger than the screen.
  EXPECT_EQ(window->size(), QSize(1180, 760).boundedTo(window->screen()->availableGeometry().size()));
  EXPECT_EQ(window->findChild<QListWidget*>("nav")->objectName(), "nav");
  EXPECT_EQ(window->findChild<QListWidget*>("nav")->width(), 196);
  // The splitter holds navigation, pages and chat, and does not collapse them.
  auto* split = qobject_cast<QSplitter*>(window->centralWidget());
  ASSERT_NE(split, nullptr);
  EXPECT_FALSE(split->childrenCollapsible());
  EXPECT_EQ(split->widget(0), window->findChild<QListWidget*>("nav"));
  EXPECT_EQ(split->widget(1), &window->pages());
  EXPECT_EQ(split->widget(2), window->findChild<QWidget*>("chat"));
}

TEST_F(WindowTest, RowSwitchShowsThePageAndHidesChatOnRowsOneToFour) {
  make();
  for (int row : {1, 2, 3, 4, 5, 13, 0, 6, 12}) {
    window->show_page(row);
    EXPECT_EQ(window->pages().currentIndex(), row);
    EXPECT_EQ(window->findChild<QWidget*>("chat")->isHidden(), row >= 1 && row <= 4) << row;
  }
}

TEST_F(WindowTest, RowSwitchIsRefusedWhileAJobRuns) {
  make();
  window->show_page(6);
  HeldJob job(window->jobs());
  ASSERT_TRUE(job.started());
  window->show_page(2);
  EXPECT_EQ(window->findChild<QListWidget*>("nav")->currentRow(), 2);  // the list shows the new row
  EXPECT_EQ(window->pages().currentIndex(), 6);                        // the page stays
  EXPECT_FALSE(window->findChild<QWidget*>("chat")->isHidden());
  ASSERT_TRUE(job.finish());
  window->show_page(8);
  EXPECT_EQ(window->pages().currentIndex(), 8);
}

TEST_F(WindowTest, CloseIsRefusedWithTheStatusTextWhileAJobRuns) {
  make();
  window->show();
  ASSERT_TRUE(wait_until([&] { return window->isVisible(); }));
  {
    HeldJob job(window->jobs());
    ASSERT_TRUE(job.started());
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->findChild<QLabel*>("windowStatus")->text(), kStillWorking);
    ASSERT_TRUE(job.finish());
  }
  // A pass the window starts of its own may still run on a slow machine.
  ASSERT_TRUE(wait_until([&] { return !window->jobs().busy(); }));
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowTest, SetBusyDisablesNavigationAndShowsTheStatusBar) {
  make();
  window->show();
  EXPECT_TRUE(window->statusBar()->isHidden());
  EXPECT_EQ(window->findChild<QProgressBar*>("busyBar")->minimum(), 0);
  EXPECT_EQ(window->findChild<QProgressBar*>("busyBar")->maximum(), 0);
  EXPECT_FALSE(window->findChild<QProgressBar*>("busyBar")->isTextVisible());
  EXPECT_FALSE(window->statusBar()->isSizeGripEnabled());

  window->set_busy(true, "Installing...");
  EXPECT_FALSE(window->findChild<QListWidget*>("nav")->isEnabled());
  EXPECT_FALSE(window->pages().isEnabled());
  EXPECT_FALSE(window->statusBar()->isHidden());
  EXPECT_EQ(window->findChild<QLabel*>("windowStatus")->text(), "Installing...");

  window->set_busy(false, "ignored");
  EXPECT_TRUE(window->findChild<QListWidget*>("nav")->isEnabled());
  EXPECT_TRUE(window->pages().isEnabled());
  // Hidden as the window lands, when no outcome came to show in it.
  EXPECT_TRUE(wait_until([&] { return window->statusBar()->isHidden(); }));
  EXPECT_EQ(window->findChild<QLabel*>("windowStatus")->text(), "");
}

// Each tick of the window's hourly timer runs the report pass and the price
// pass (the price pass waits its turn behind the report pass): the price
// button is turned off while its pass runs.
TEST_F(WindowTest, TheHourlyTimerRunsThePricePass) {
  kivui::WindowSettings settings;
  settings.first_reports_ms = settings.first_prices_ms = 600000;
  settings.pass_retry_ms = 5;
  window = std::make_unique<MainWindow>(*world.kiv, MainWindow::Mode::Window, nullptr, nullptr, false, settings);
  QPushButton* prices = nullptr;
  for (QPushButton* b : window->findChildren<QPushButton*>())
    if (b->text() == "Get prices now") prices = b;
  ASSERT_NE(prices, nullptr);
  int turned_off = 0;
  struct Watch : QObject {
    int& count;
    explicit Watch(int& c) : count(c) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::EnabledChange && !static_cast<QWidget*>(o)->isEnabled()) ++count;
      return false;
    }
  } watch(turned_off);
  prices->installEventFilter(&watch);
  window->findChild<QTimer*>("hourlyPasses")->start(1);
  EXPECT_TRUE(shelltest::wait_until([&] { return turned_off > 0; }, 10000));
  window->findChild<QTimer*>("hourlyPasses")->stop();
  ASSERT_TRUE(shelltest::wait_until([&] { return !window->pass_busy(); }, 10000));
  prices->removeEventFilter(&watch);
}

TEST_F(WindowTest, TimersOfEachMode) {
  make(MainWindow::Mode::Window);
  EXPECT_TRUE(window->findChild<QTimer*>("archiveCheck")->isActive());
  EXPECT_EQ(window->findChild<QTimer*>("archiveCheck")->interval(), 60000);
  EXPECT_TRUE(window->findChild<QTimer*>("hourlyPasses")->isActive());
  EXPECT_EQ(window->findChild<QTimer*>("hourlyPasses")->interval(), 3600000);
  EXPECT_FALSE(window->findChild<QTimer*>("installPoll")->isActive());
  EXPECT_EQ(window->findChild<QTimer*>("installPoll")->interval(), 2000);

  // The install row polls in window mode while it shows; leaving it stops.
  window->show();
  window->show_page(7);
  EXPECT_TRUE(window->findChild<QTimer*>("installPoll")->isActive());
  window->show_page(8);
  EXPECT_FALSE(window->findChild<QTimer*>("installPoll")->isActive());
  // A hidden window stops the poll at its next tick.
  window->findChild<QTimer*>("installPoll")->setInterval(10);
  window->show_page(7);
  window->hide();
  EXPECT_TRUE(wait_until([&] { return !window->findChild<QTimer*>("installPoll")->isActive(); }));

  make(MainWindow::Mode::Background);
  EXPECT_FALSE(window->findChild<QTimer*>("archiveCheck")->isActive());
  EXPECT_FALSE(window->findChild<QTimer*>("hourlyPasses")->isActive());
  window->show_page(7);
  EXPECT_EQ(window->pages().currentIndex(), 7);
  EXPECT_FALSE(window->findChild<QTimer*>("installPoll")->isActive());
}

TEST(PageLabels, FrameTitleLeadAndSpans) {
  shelltest::app();
  QWidget page;
  QVBoxLayout* layout = kivui::page_frame(page, "Backups", "");
  EXPECT_EQ(page.objectName(), "page");
  EXPECT_EQ(layout->contentsMargins(), QMargins(28, 24, 28, 24));
  EXPECT_EQ(layout->spacing(), 12);
  ASSERT_EQ(layout->count(), 1);  // an empty lead adds nothing
  auto* title = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->objectName(), "pageTitle");
  EXPECT_EQ(title->text(), "Backups");

  QWidget page2;
  QVBoxLayout* layout2 = kivui::page_frame(page2, "T", "Lead <b>text</b>");
  ASSERT_EQ(layout2->count(), 2);
  auto* lead = qobject_cast<QLabel*>(layout2->itemAt(1)->widget());
  ASSERT_NE(lead, nullptr);
  EXPECT_EQ(lead->objectName(), "pageLead");
  EXPECT_EQ(lead->textFormat(), Qt::PlainText);
  EXPECT_TRUE(lead->wordWrap());
  EXPECT_EQ(lead->textInteractionFlags(), Qt::TextSelectableByMouse);

  std::unique_ptr<QLabel> rich(kivui::rich_label("<b>x</b>", "reportsWords"));
  EXPECT_EQ(rich->textFormat(), Qt::RichText);
  EXPECT_EQ(rich->text(), "<b>x</b>");
  EXPECT_EQ(rich->objectName(), "reportsWords");
  std::unique_ptr<QLabel> unnamed(kivui::plain_label("x"));
  EXPECT_EQ(unnamed->objectName(), "");

  const QString soft = kivui::theme::css(kivui::theme::kInkSoft);
  EXPECT_EQ(kivui::span_open(kivui::theme::kInkSoft, false), "<span style='color:" + soft + ";'>");
  EXPECT_EQ(kivui::span_open(kivui::theme::kInkSoft, true), "<span style='color:" + soft + "; font-size:11px;'>");
}

TEST_F(WindowTest, AboutPageShowsTheCoreLinesAsPlainText) {
  make();
  window->show_page(MainWindow::kRowAbout);
  window->show_page(MainWindow::kRowHome);
  window->show_page(MainWindow::kRowAbout);  // the lines are added once
  QWidget* page = page_at(MainWindow::kRowAbout);
  QList<QLabel*> labels = page->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
  // This build's system word sends no install count (Settings says so), and
  // About does not promise one.
  const bool sends = !qv::install_ping_body("0.9.9.7", qv::install_ping_os()).empty();
  const std::vector<std::string> lines = kiv::about_lines(sends);
  ASSERT_EQ(labels.size(), static_cast<qsizetype>(lines.size() + 1));
  EXPECT_EQ(labels[0]->objectName(), "pageTitle");
  EXPECT_EQ(labels[0]->text(), "About Dovrane Kiv");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    QLabel* label = labels[static_cast<qsizetype>(i + 1)];
    EXPECT_EQ(label->text().toStdString(), lines[i]);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);  // a "<" stays a "<"
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->textInteractionFlags(), Qt::TextSelectableByMouse);
  }
  // The first paragraph no longer says the program does nothing in the
  // background or goes online for two things only.
  EXPECT_EQ(lines[0].find("two things only"), std::string::npos);
  EXPECT_NE(lines[0].find("in the background"), std::string::npos);
  EXPECT_NE(lines[0].find("item icons"), std::string::npos);
  EXPECT_EQ(lines[0].find("install count") != std::string::npos, sends);
}

TEST_F(WindowTest, AboutPromisesTheInstallCountOnlyOnABuildThatSendsIt) {
  for (const char* os : {"linux", "mac"}) {
    kivui::WindowSettings settings;
    settings.install_count_os = os;
    window = std::make_unique<MainWindow>(*world.kiv, MainWindow::Mode::Background, nullptr, nullptr, false, settings);
    window->show_page(MainWindow::kRowAbout);
    QString about;
    for (QLabel* l : page_at(MainWindow::kRowAbout)->findChildren<QLabel*>()) about += l->text() + "\n";
    EXPECT_EQ(about.contains("install count"), std::string(os) == "mac") << os << ": " << about.toStdString();
  }
}

TEST_F(WindowTest, AboutQtOpensQtsNoticeOverTheWindow) {
  make();
  window->show();
  QWidget* page = page_at(MainWindow::kRowAbout);
  QPushButton* button = nullptr;
  for (QPushButton* b : page->findChildren<QPushButton*>())
    if (b->text() == "About Qt") button = b;
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->objectName(), "quiet");

  QString seen_title;
  QWidget* seen_parent = nullptr;
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      poll->stop();
      seen_title = box->windowTitle();
      seen_parent = box->parentWidget();
      box->close();
    }
  });
  poll->start();
  button->click();  // returns when the box is closed
  delete poll;
  EXPECT_EQ(seen_title, "About Qt");
  EXPECT_EQ(seen_parent, window.get());
}

TEST_F(WindowTest, ChatPanelShowsTheExampleAndRefusesToSend) {
  make();
  QWidget* panel = window->findChild<QWidget*>("chat");
  EXPECT_EQ(panel->objectName(), "chat");
  EXPECT_EQ(panel->minimumWidth(), 280);
  EXPECT_EQ(panel->maximumWidth(), 380);
  auto* title = panel->findChild<QLabel*>("chatTitle");
  auto* sub = panel->findChild<QLabel*>("chatSub");
  auto* log = panel->findChild<QTextEdit*>("chatLog");
  ASSERT_TRUE(title && sub && log);
  EXPECT_EQ(title->text(), "Ask Dovrane");
  EXPECT_EQ(sub->text(), "Not switched on yet");
  EXPECT_TRUE(log->isReadOnly());
  // Told to screen readers as text they can walk, not as a label.
  QAccessibleInterface* told = QAccessible::queryAccessibleInterface(log);
  ASSERT_NE(told, nullptr);
  EXPECT_EQ(told->role(), QAccessible::EditableText);
  EXPECT_NE(told->textInterface(), nullptr);
  const QString shown = log->toPlainText();
  EXPECT_TRUE(shown.contains("Example only. Chat is not switched on in this version"));
  EXPECT_TRUE(shown.contains("You\nI have about two hours tonight. What should my hunter do?"));
  EXPECT_TRUE(shown.contains("Dovrane\nThis is where the answer will appear"));
  EXPECT_EQ(window->findChild<QLineEdit*>("chatInput")->placeholderText(), "Type a question");
  EXPECT_EQ(window->findChild<QLabel*>("chatNotice")->objectName(), "chatNotice");
  EXPECT_EQ(window->findChild<QLabel*>("chatNotice")->text(), "");

  const QString refusal = "Chat is not switched on yet. Nothing was sent, and nothing you typed was saved.";
  QPushButton* send = nullptr;
  for (QPushButton* b : panel->findChildren<QPushButton*>())
    if (b->text() == "Send") send = b;
  ASSERT_NE(send, nullptr);

  send->click();  // an empty input is refused all the same
  EXPECT_EQ(window->findChild<QLabel*>("chatNotice")->text(), refusal);

  window->findChild<QLabel*>("chatNotice")->clear();
  window->findChild<QLineEdit*>("chatInput")->setText("What should my <b>hunter</b> do?");
  const QString before = log->toHtml();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(window->findChild<QLineEdit*>("chatInput"), &enter);
  QApplication::sendEvent(window->findChild<QLineEdit*>("chatInput"), &enter);
  EXPECT_EQ(window->findChild<QLabel*>("chatNotice")->text(), refusal);  // replaced, not added to
  EXPECT_EQ(window->findChild<QLineEdit*>("chatInput")->text(), "What should my <b>hunter</b> do?");
  EXPECT_EQ(log->toHtml(), before);
}

}  // namespace

// A page label measures its text itself; it gives the sizes and the height
// for each width that a plain label set up the same way gives, after each
// change that moves them (a size found earlier is never given for a text,
// font, margin or frame it was not found for).
TEST(PageLabel, SizesFollowEveryChange) {
  shelltest::app();
  std::unique_ptr<QLabel> label(kivui::plain_label(QString()));
  QLabel same;
  same.setTextFormat(Qt::PlainText);
  same.setWordWrap(true);
  same.setTextInteractionFlags(Qt::TextSelectableByMouse);
  const QString words = QStringLiteral("Dovrane Kiv keeps a copy of every saved file before it changes one. ");
  struct Change {
    const char* what;
    std::function<void(QLabel&)> apply;
  };
  const std::vector<Change> changes = {
      {"text", [&](QLabel& l) { l.setText(words); }},
      {"longer text", [&](QLabel& l) { l.setText(words + words + words); }},
      {"a word longer than the width", [&](QLabel& l) { l.setText(words + QString(60, QLatin1Char('W')) + words); }},
      {"lines of their own", [&](QLabel& l) { l.setText(words + "\n\n" + words); }},
      {"font",
       [](QLabel& l) {
         QFont f = l.font();
         f.setPixelSize(22);
         l.setFont(f);
       }},
      {"style sheet font", [](QLabel& l) { l.setStyleSheet("QLabel { font-size: 17px; font-weight: bold; }"); }},
      {"margins", [](QLabel& l) { l.setContentsMargins(30, 4, 40, 9); }},
      {"margin", [](QLabel& l) { l.setMargin(12); }},
      {"indent", [](QLabel& l) { l.setIndent(25); }},
      {"frame and its indent",
       [](QLabel& l) {
         l.setIndent(-1);
         l.setFrameShape(QFrame::Box);
         l.setLineWidth(3);
       }},
      {"centred", [](QLabel& l) { l.setAlignment(Qt::AlignHCenter | Qt::AlignBottom); }},
      {"least width",
       [](QLabel& l) {
         l.setMinimumWidth(150);
         l.setIndent(l.indent());  // QLabel keeps its hints until one of its own settings is set
       }},
      {"rich text",
       [&](QLabel& l) {
         l.setTextFormat(Qt::RichText);
         l.setText("<b>" + words + "</b><br>" + words + "<span style='font-size:11px'>" + words + "</span>");
       }},
      {"told apart by its text",
       [&](QLabel& l) {
         l.setTextFormat(Qt::AutoText);
         l.setText("<i>" + words + "</i>");
       }},
      {"not selectable", [](QLabel& l) { l.setTextInteractionFlags(Qt::NoTextInteraction); }},
      {"selectable again", [](QLabel& l) { l.setTextInteractionFlags(Qt::TextSelectableByMouse); }},
      {"no wrapping", [](QLabel& l) { l.setWordWrap(false); }},
      {"wrapping", [](QLabel& l) { l.setWordWrap(true); }},
      {"same text again", [&](QLabel& l) { l.setText(words); }},
      {"empty", [](QLabel& l) { l.setText(QString()); }},
  };
  for (const Change& change : changes) {
    change.apply(*label);
    change.apply(same);
    EXPECT_EQ(label->sizeHint(), same.sizeHint()) << change.what;
    EXPECT_EQ(label->minimumSizeHint(), same.minimumSizeHint()) << change.what;
    for (int width : {80, 240, 600, 0, 5000, 80, 240}) {
      EXPECT_EQ(label->heightForWidth(width), same.heightForWidth(width)) << change.what << " at " << width;
    }
  }
}
