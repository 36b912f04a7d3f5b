// Words as rich text, the yes-or-no question and the confirmed job, with a
// real event loop and a real modal box.
#include "theme/page_helpers.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "theme_test_app.h"

namespace {

// The core's text: UTF-8 as written, each bad byte one U+FFFD, NUL kept; the
// same as QString::fromStdString and as an int-sized fromUtf8.
TEST(TextOf, ReadsUtf8AndReplacesBadBytes) {
  struct Case {
    std::string bytes;
    QString text;
  };
  // The literal after \xFF is split because a hex escape takes every hex digit that follows, and
  // the b would become part of it. The text with a NUL is given its length, 3, or it would end
  // after the a. The lone \xC3 starts a two-byte character that never comes.
  const Case cases[] = {
      {"", ""},
      {"Gul'dan \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\x89",
       QStringLiteral("Gul'dan \u00e9t\u00e9 \u20ac \U0001F409")},
      {"a\xFF"
       "b",
       QStringLiteral("a\uFFFDb")},
      {"\xC3", QStringLiteral("\uFFFD")},
      {std::string("a\0b", 3), QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kivui::text_of(c.bytes), c.text);
    EXPECT_EQ(kivui::text_of(c.bytes), QString::fromStdString(c.bytes));
    EXPECT_EQ(kivui::text_of(c.bytes), QString::fromUtf8(c.bytes.data(), static_cast<int>(c.bytes.size())));
  }
}

// Each line adds a <br> before itself, even an empty one: an empty headline with the lines "" and
// "line" gives <b></b><br><br>line. The markup is added around text that is already escaped, so a
// < in a file name cannot start a tag.
TEST(WordsHtml, BoldHeadlineLinesAndEscaping) {
  struct Case {
    kiv::Words words;
    QString html;
  };
  const Case cases[] = {
      {{"Saved <3> files & more", {"a > b", "x < y && z"}},
       "<b>Saved &lt;3&gt; files &amp; more</b><br>a &gt; b<br>x &lt; y &amp;&amp; z"},
      {{"Done", {}}, "<b>Done</b>"},
      {{"", {}}, "<b></b>"},
      {{"", {"", "line"}}, "<b></b><br><br>line"},
      {{"Caf\xc3\xa9 \"quoted\"", {}}, QString::fromUtf8("<b>Caf\u00e9 &quot;quoted&quot;</b>")},
  };
  for (const Case& c : cases) EXPECT_EQ(kivui::words_html(c.words), c.html) << c.html.toStdString();
}

// Does something with the next question box once it is open.
void answer_next_box(std::function<void(QMessageBox&)> act) {
  // A modal box blocks its caller until it is answered, so the answer has to come from a timer
  // that runs in the box's own event loop. Call this before the question is asked, once for each
  // box: the timer looks every 10 ms until a box opens, and an unused one would answer the box of
  // a later test.
  auto* timer = new QTimer;
  timer->setInterval(10);
  // act is moved into the closure because this function returns before the timer fires. What act
  // itself captures by reference must live until the box is answered.
  QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      timer->stop();
      // The running closure belongs to the timer's connection, so deleting the timer here at once
      // would destroy act before its call.
      timer->deleteLater();
      act(*box);
    }
  });
  timer->start();
}

// Sends the key straight to the box, so the test does not depend on which window has the keyboard.
void press_escape(QMessageBox& box) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&box, &press);
}

// Holds what was read while the box was open, for checking after it has closed. An open of -1
// means that the callback never ran, as a real count is 0 or more.
struct Seen {
  int open = -1;
  QString title, text;
  bool no_is_default = false;
  bool plain = false;
};

// The count must be 1 while the box is open and 0 on both sides of it. The text also shows that a
// tab becomes two spaces, and that <saved> stays visible because the box takes its text as plain.
TEST(AskYesNo, EscapeIsNoAndTheCountGoesBackDown) {
  themetest::app();
  QWidget window;
  Seen seen;
  answer_next_box([&](QMessageBox& box) {
    seen.open = kivui::open_dialogs;
    seen.title = box.windowTitle();
    seen.text = box.text();
    seen.no_is_default = box.defaultButton() == box.button(QMessageBox::No);
    seen.plain = box.textFormat() == Qt::PlainText;
    press_escape(box);
  });
  ASSERT_EQ(kivui::open_dialogs, 0);
  EXPECT_FALSE(kivui::ask_yes_no(window, "Back up now?", "Copy\tthe <saved> files?"));
  EXPECT_EQ(kivui::open_dialogs, 0);
  EXPECT_EQ(seen.open, 1);
  EXPECT_EQ(seen.title, "Back up now?");
  EXPECT_EQ(seen.text, "Copy  the <saved> files?");
  EXPECT_TRUE(seen.no_is_default);
  EXPECT_TRUE(seen.plain);
}

TEST(AskYesNo, OnlyYesIsYes) {
  themetest::app();
  QWidget window;
  struct Case {
    const char* name;
    std::function<void(QMessageBox&)> act;
    bool answer;
  };
  const Case cases[] = {
      {"yes", [](QMessageBox& b) { b.button(QMessageBox::Yes)->click(); }, true},
      {"no", [](QMessageBox& b) { b.button(QMessageBox::No)->click(); }, false},
      {"closed", [](QMessageBox& b) { b.close(); }, false},
      {"return on the default",
       [](QMessageBox& b) {
         // Return presses the default button, which is No, so a hasty key press agrees to nothing.
         QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
         QApplication::sendEvent(&b, &press);
       },
       false},
  };
  for (const Case& c : cases) {
    answer_next_box(c.act);
    EXPECT_EQ(kivui::ask_yes_no(window, "Title", "Text"), c.answer) << c.name;
    EXPECT_EQ(kivui::open_dialogs, 0) << c.name;
  }
}

// A window stand-in that records what the confirmed job does to it.
struct FakeWindow {
  QWidget widget;
  bool runner_busy = false;
  std::vector<std::pair<bool, QString>> busy_calls;
  int refreshes = 0;

  // The functions handed out hold this object's address, so it must stay in place and outlive
  // every job started with them.
  kivui::JobWindow host() {
    kivui::JobWindow h;
    h.window = &widget;
    h.runner_busy = [this] { return runner_busy; };
    h.set_busy = [this](bool b, const QString& t) { busy_calls.emplace_back(b, t); };
    h.refresh_all = [this] { ++refreshes; };
    return h;
  }
};

const kivui::JobTexts kTexts{"Restore this table?", "Nothing was restored.", "Restoring...", "Restoring a table"};

// The runner is looked at before the question is even built, and a refusal leaves the outcome
// label as it was, both its text and its hidden state.
TEST(ConfirmedJob, BusyRunnerAsksNothing) {
  themetest::app();
  FakeWindow w;
  w.runner_busy = true;
  QLabel outcome("before");
  outcome.hide();
  bool asked = false, started = false;
  auto answer = kivui::run_confirmed_job(
      w.host(), outcome, kTexts,
      [&] {
        asked = true;
        return std::optional<QString>("Sure?");
      },
      [&](kivui::JobDone) {
        started = true;
        return true;
      });
  EXPECT_EQ(answer, kivui::JobAnswer::Busy);
  EXPECT_FALSE(asked);
  EXPECT_FALSE(started);
  EXPECT_EQ(outcome.text(), "before");
  EXPECT_TRUE(outcome.isHidden());
  EXPECT_TRUE(w.busy_calls.empty());
}

// No answer is lined up here: if a box did open, the test would hang instead of passing.
TEST(ConfirmedJob, NoQuestionStopsBeforeAsking) {
  themetest::app();
  FakeWindow w;
  QLabel outcome;
  bool started = false;
  auto answer = kivui::run_confirmed_job(
      w.host(), outcome, kTexts, [] { return std::optional<QString>(); },
      [&](kivui::JobDone) {
        started = true;
        return true;
      });
  EXPECT_EQ(answer, kivui::JobAnswer::NoQuestion);
  EXPECT_FALSE(started);
  EXPECT_EQ(kivui::open_dialogs, 0);
}

// The window is marked busy only after a Yes, so declining leaves no call to undo. The question
// gets the same treatment of tabs as in ask_yes_no.
TEST(ConfirmedJob, EscapeShowsTheDeclinedTextAndStartsNothing) {
  themetest::app();
  FakeWindow w;
  QLabel outcome;
  outcome.hide();
  bool started = false;
  QString question;
  answer_next_box([&](QMessageBox& b) {
    question = b.text();
    press_escape(b);
  });
  auto answer = kivui::run_confirmed_job(
      w.host(), outcome, kTexts, [] { return std::optional<QString>("Put\tit back?"); },
      [&](kivui::JobDone) {
        started = true;
        return true;
      });
  EXPECT_EQ(answer, kivui::JobAnswer::Declined);
  EXPECT_EQ(question, "Put  it back?");
  EXPECT_FALSE(started);
  EXPECT_EQ(outcome.text(), kTexts.declined);
  EXPECT_FALSE(outcome.isHidden());
  EXPECT_TRUE(w.busy_calls.empty());
  EXPECT_EQ(w.refreshes, 0);
}

TEST(ConfirmedJob, YesRunsTheJobAndShowsItsWords) {
  themetest::app();
  FakeWindow w;
  QLabel outcome;
  outcome.setTextFormat(Qt::RichText);
  outcome.hide();
  answer_next_box([](QMessageBox& b) { b.button(QMessageBox::Yes)->click(); });
  bool finished = false;
  auto answer = kivui::run_confirmed_job(
      w.host(), outcome, kTexts, [] { return std::optional<QString>("Sure?"); },
      [&](kivui::JobDone done) {
        // The job ends later, on the UI thread, like a runner's completion.
        QTimer::singleShot(0, [done, &finished] {
          // done is copied into the closure because the start function returns before this runs;
          // finished can be a reference because the test waits for it.
          done(kiv::Words{"Restored <PlayerData>", {"1 table & 2 keys"}});
          finished = true;
        });
        return true;
      });
  EXPECT_EQ(answer, kivui::JobAnswer::Started);
  // Nothing has run the event loop since the job was started, so this is the state between start
  // and end: the working text is shown, the window is busy and nothing has been refreshed.
  EXPECT_EQ(outcome.text(), kTexts.working);
  EXPECT_FALSE(outcome.isHidden());
  ASSERT_EQ(w.busy_calls.size(), 1u);
  EXPECT_EQ(w.busy_calls[0], std::make_pair(true, kTexts.busy));
  EXPECT_EQ(w.refreshes, 0);

  // Waiting lets the timer fire. Completion then frees the window with an empty text, refreshes
  // once and replaces the working text with the job's escaped words.
  ASSERT_TRUE(themetest::wait_until([&] { return finished; }));
  ASSERT_EQ(w.busy_calls.size(), 2u);
  EXPECT_EQ(w.busy_calls[1], std::make_pair(false, QString()));
  EXPECT_EQ(w.refreshes, 1);
  EXPECT_EQ(outcome.text(), "<b>Restored &lt;PlayerData&gt;</b><br>1 table &amp; 2 keys");
  EXPECT_FALSE(outcome.isHidden());
}

// The window is marked busy before the job is asked to start, so a start that returns false has to
// be followed by a second call that frees it. Nothing was changed, so nothing is refreshed.
TEST(ConfirmedJob, RefusedStartLeavesTheWindowIdle) {
  themetest::app();
  FakeWindow w;
  QLabel outcome;
  answer_next_box([](QMessageBox& b) { b.button(QMessageBox::Yes)->click(); });
  auto answer = kivui::run_confirmed_job(
      w.host(), outcome, kTexts, [] { return std::optional<QString>("Sure?"); }, [](kivui::JobDone) { return false; });
  EXPECT_EQ(answer, kivui::JobAnswer::NotStarted);
  ASSERT_EQ(w.busy_calls.size(), 2u);
  EXPECT_EQ(w.busy_calls[0], std::make_pair(true, kTexts.busy));
  EXPECT_EQ(w.busy_calls[1], std::make_pair(false, QString()));
  EXPECT_EQ(w.refreshes, 0);
  EXPECT_EQ(outcome.text(), kTexts.working);
}

// A page can be closed while its job runs. The completion must then leave the deleted label alone
// but still free the window and refresh it, or the window would stay busy for good.
TEST(ConfirmedJob, CompletionAfterTheLabelIsGoneStillFreesTheWindow) {
  themetest::app();
  FakeWindow w;
  auto* outcome = new QLabel;
  kivui::JobDone kept;
  answer_next_box([](QMessageBox& b) { b.button(QMessageBox::Yes)->click(); });
  kivui::run_confirmed_job(
      w.host(), *outcome, kTexts, [] { return std::optional<QString>("Sure?"); },
      [&](kivui::JobDone done) {
        // Keeping the completion lets the test choose the moment of its call, after the label is
        // deleted, without an event loop.
        kept = std::move(done);
        return true;
      });
  delete outcome;
  kept(kiv::Words{"Done", {}});
  ASSERT_EQ(w.busy_calls.size(), 2u);
  EXPECT_FALSE(w.busy_calls[1].first);
  EXPECT_EQ(w.refreshes, 1);
}

}  // namespace
