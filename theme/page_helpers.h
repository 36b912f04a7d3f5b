// Helpers every page of the main window uses: the core's UTF-8 text as a
// QString, showing the core's words,
// asking one yes-or-no question, and the confirmed job (ask, then run one
// job of the core and show its outcome). UI thread only.
#pragma once

#include "core/words.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QAbstractScrollArea;
class QComboBox;
class QLabel;

namespace kivui {

// A box of text or cards inside a page that scrolls: it shows all it holds,
// as tall as its contents are at its width, with no scroll bar of its own, so
// the page's one scroll bar reaches everything. For a QTextEdit (and
// QTextBrowser) or a QScrollArea; its widget may be replaced later.
void grow_with_contents(QAbstractScrollArea& box);

// The number of the window's own modal dialogs open now. Every dialog a page
// opens raises it before opening and lowers it after closing; while it is
// above zero the timed passes wait.
extern int open_dialogs;

// Sets a line's text. While it is empty the label takes no focus, not even
// by a click, so that screen readers find no empty stop there; with text it
// takes the focus as its selection flags say.
void set_line_text(QLabel& label, const QString& text);

// Fills a drop-down box with the items, unless it holds exactly those
// already: then it is left alone, its choice too. A box filled anew tells
// screen readers of its emptied and new choice even when nothing changed,
// and a page's refresh after a job sent those just before the job's outcome.
// The caller sets the choice afterwards as after a fresh fill (a fresh fill
// chooses the first item).
void set_choices(QComboBox& box, const QStringList& items);

// The core's UTF-8 text as a QString; bytes that are not UTF-8 become U+FFFD
// and an embedded NUL is kept.
QString text_of(const std::string& s);

// The words as rich text: the headline in bold, then "<br>" and each line,
// everything HTML-escaped. Only for labels whose text format is rich text.
QString words_html(const kiv::Words& words);

// Asks one question (tabs shown as two spaces) in a modal box over the window;
// true only when the user answered Yes. Escape and the close button are No.
bool ask_yes_no(QWidget& window, const QString& title, const QString& text);

// Where the keyboard focus was when a job began, so that it can be given
// back when the job is over: a job disables the control that started it (or
// the whole page), and Qt then moves the focus on to the next control, which
// a second key press would set off.
struct JobFocus {
  QPointer<QWidget> control;  // the control that had the focus (or last had it in its window)
  QPointer<QWidget> page;     // the page it sits on; its first control is the fallback
};

// The control of the window that has the focus now, or had it last while the
// window was not active (a question box over it); on the page given.
JobFocus focus_at_job_start(QWidget& window, QWidget* page);
// Gives the focus back: to the control when it is still there, shown and
// enabled, else to the first control of the page that takes the focus by
// Tab; nothing when neither is there. The focus goes to that control of its
// window even while another window is active, as Qt keeps it per window.
void give_focus_back(const JobFocus& focus);

// The window's outcome note: a line in the status bar that a screen reader
// reads out each time it shows (an object in the notification role over the
// accessibility bus: Qt 6.4 has no announcement of its own). Made hidden; the
// window places it and hides it again when the player moves on.
QLabel* make_outcome_note();
// Says a job's outcome once: the note of `from`'s window shows the text
// (its status bar shown with it). Nothing when the window has no note (a page
// on its own).
void announce_outcome(QWidget& from, const QString& text);
// The words as one line for the note: the headline, then each line.
QString words_line(const kiv::Words& words);

// The page's own texts of a confirmed job.
struct JobTexts {
  QString title;     // title of the question box
  QString declined;  // outcome label after No
  QString working;   // outcome label while the job runs
  QString busy;      // the window's status text while the job runs
};

// What a confirmed job needs of the main window.
struct JobWindow {
  QWidget* window = nullptr;          // parent of the question box
  std::function<bool()> runner_busy;  // the main runner runs a job
  std::function<void(bool busy, const QString& text)> set_busy;
  std::function<void()> refresh_all;  // every page shows itself again
};

// Hands the outcome's words back on the UI thread.
using JobDone = std::function<void(const kiv::Words&)>;
// Starts the core's job with confirmed = true and the given completion;
// false when nothing was started.
using JobStart = std::function<bool(JobDone done)>;
// The question text from the core, or nothing when the page dealt with a
// missing question itself.
using JobQuestion = std::function<std::optional<QString>()>;

enum class JobAnswer {
  Busy,        // the main runner was busy: nothing asked, nothing shown
  NoQuestion,  // the page had no question to ask
  Declined,    // the user said No: the declined text is shown
  Started,     // the job runs; its completion shows the outcome
  NotStarted,  // the user said Yes but the runner refused the job
};

// The confirmed job: when the runner is idle, asks the question; on No shows
// the declined text; on Yes shows the working text, marks the window busy and
// starts the job. The completion clears the busy mark, refreshes every page and
// shows words_html of the outcome in the outcome label (a rich-text label).
JobAnswer run_confirmed_job(const JobWindow& host, QLabel& outcome, const JobTexts& texts, const JobQuestion& question,
                            const JobStart& start);

}  // namespace kivui
