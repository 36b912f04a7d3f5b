/*
 * Takes a job from its question to its told outcome, and gives pages what they need around it:
 * boxes as tall as their contents, lists refilled only when changed, and focus put back.
 * run_confirmed_job asks through ask_yes_no, marks the host busy, then hands the job a callback
 * that ends the busy state and writes the result to the outcome label and, through
 * announce_outcome, to the window's note. focus_at_job_start records the place that
 * give_focus_back later returns to. open_dialogs is shared state, above zero while a question is
 * open.
 */
#include "theme/page_helpers.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QChildEvent>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <cmath>

#include "theme/drawn_accessible.h"

namespace kivui {

int open_dialogs = 0;

QString text_of(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Headline and lines are escaped, so a "<" in them shows as typed; only the bold and line breaks
// added here act as markup.
QString words_html(const kiv::Words& words) {
  QString out = QStringLiteral("<b>") + QString::fromStdString(words.headline).toHtmlEscaped() + QStringLiteral("</b>");
  for (const std::string& line : words.lines) {
    out += QStringLiteral("<br>") + QString::fromStdString(line).toHtmlEscaped();
  }
  return out;
}

namespace {

// Keeps a box's minimum height at its contents' height for its width.
class GrowWithContents : public QObject {
 public:
  // The box owns this helper as its QObject parent, so the reference to it needs no cleanup by the
  // caller.
  explicit GrowWithContents(QAbstractScrollArea& box) : QObject(&box), box_(box), viewport_(box.viewport()) {
    box.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport_->installEventFilter(this);
    if (auto* text = qobject_cast<QTextEdit*>(&box)) {
      connect(text->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
              [this](const QSizeF&) { fit(); });
    } else if (auto* area = qobject_cast<QScrollArea*>(&box); area != nullptr && area->widget() != nullptr) {
      area->widget()->installEventFilter(this);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == viewport_) {
      // A new widget of the box is watched as the first one was.
      if (event->type() == QEvent::ChildAdded) {
        auto* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) child->installEventFilter(this);
      }
      // A new width can wrap the contents differently, so the height is worked out again.
      if (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded) fit();
    } else if (event->type() == QEvent::LayoutRequest) {
      fit();
    }
    return false;
  }

 private:
  // Turns the contents' height at the present width into the box's minimum: a document 120.3 high
  // rounds up to 121, and margins of 1 above and below make 123. With no contents only the margins
  // count.
  void fit() {
    const int width = viewport_->width();
    // Without a width there is nothing to wrap to, so the earlier minimum stays until a resize.
    if (width <= 0) return;
    int height = 0;
    if (auto* text = qobject_cast<QTextEdit*>(&box_)) {
      height = static_cast<int>(std::ceil(text->document()->size().height()));
    } else if (auto* area = qobject_cast<QScrollArea*>(&box_); area != nullptr && area->widget() != nullptr) {
      QWidget* content = area->widget();
      QLayout* layout = content->layout();
      height = layout != nullptr && layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                                : content->minimumSizeHint().height();
    }
    const QMargins m = box_.contentsMargins();
    box_.setMinimumHeight(height + m.top() + m.bottom());
  }

  QAbstractScrollArea& box_;
  QWidget* viewport_;
};

}  // namespace

void grow_with_contents(QAbstractScrollArea& box) { new GrowWithContents(box); }

namespace {

// Keeps open_dialogs raised for the life of one dialog, however it ends.
struct DialogCount {
  DialogCount() { ++open_dialogs; }
  ~DialogCount() { --open_dialogs; }
  DialogCount(const DialogCount&) = delete;
  DialogCount& operator=(const DialogCount&) = delete;
};

}  // namespace

// Sets the text and lets the label take focus only as far as its interaction flags give a use for
// it: by Tab and click if the keyboard can select or follow links, by click alone if just the
// mouse can. An empty label is no stop at all.
void set_line_text(QLabel& label, const QString& text) {
  label.setText(text);
  const Qt::TextInteractionFlags flags = label.textInteractionFlags();
  Qt::FocusPolicy policy = Qt::NoFocus;
  if (!text.isEmpty() && (flags & (Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByKeyboard)))
    policy = Qt::StrongFocus;
  else if (!text.isEmpty() && (flags & (Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse)))
    policy = Qt::ClickFocus;
  label.setFocusPolicy(policy);
}

JobFocus focus_at_job_start(QWidget& window, QWidget* page) {
  JobFocus at;
  QWidget* now = QApplication::focusWidget();
  // When the focus is in another window or nowhere, the window's own remembered focus widget is
  // taken instead; it may be null.
  at.control = now != nullptr && now->window() == window.window() ? now : window.window()->focusWidget();
  at.page = page;
  return at;
}

namespace {

bool takes_focus_now(const QWidget& w) {
  return w.isVisible() && w.isEnabled() && (w.focusPolicy() & Qt::TabFocus) != 0;
}

}  // namespace

// Goes back to the recorded control if it still exists and can be reached by Tab now; else to the
// page's first such widget. If neither is found, the focus stays where it is.
void give_focus_back(const JobFocus& focus) {
  QWidget* target = focus.control != nullptr && takes_focus_now(*focus.control) ? focus.control.data() : nullptr;
  if (target == nullptr && focus.page != nullptr) {
    // The page's first stop in the window's Tab order.
    QWidget* page = focus.page.data();
    // The focus chain is a ring, so coming back to the page ends the search. Widgets with a focus
    // proxy are passed over, as they would hand the focus on.
    for (QWidget* w = page->nextInFocusChain(); w != nullptr && w != page; w = w->nextInFocusChain()) {
      if (page->isAncestorOf(w) && w->focusProxy() == nullptr && takes_focus_now(*w)) {
        target = w;
        break;
      }
    }
  }
  if (target != nullptr) target->setFocus(Qt::OtherFocusReason);
}

namespace {

constexpr char kOutcomeNote[] = "outcomeNote";

}  // namespace

// The note comes without a parent, so the caller must place it in a window; announce_outcome finds
// it there by its object name.
QLabel* make_outcome_note() {
  auto* note = new QLabel;
  note->setObjectName(QLatin1String(kOutcomeNote));
  describe_drawn_widget(*note, QAccessible::Notification, QString());
  note->setTextFormat(Qt::PlainText);
  note->hide();
  return note;
}

void announce_outcome(QWidget& from, const QString& text) {
  auto* note = from.window()->findChild<QLabel*>(QLatin1String(kOutcomeNote));
  if (note == nullptr || text.isEmpty()) return;
  // A screen reader reads the note when it comes to show, so it is hidden
  // first should it still show an earlier outcome.
  note->hide();
  note->setText(text);
  note->setAccessibleName(text);
  // A child cannot become visible inside a hidden parent, so the parent is shown first.
  if (QWidget* bar = note->parentWidget()) bar->show();
  note->show();
}

// An unchanged list is left alone, which keeps the current choice and sends no change signals; a
// refill does not restore the earlier choice.
void set_choices(QComboBox& box, const QStringList& items) {
  bool same = box.count() == items.size();
  for (int i = 0; same && i < box.count(); ++i) same = box.itemText(i) == items[i];
  if (same) return;
  box.clear();
  box.addItems(items);
}

QString words_line(const kiv::Words& words) {
  QString out = text_of(words.headline);
  for (const std::string& line : words.lines) out += QLatin1Char(' ') + text_of(line);
  return out;
}

// exec runs its own event loop, so other code can run while the question is open. Anything but Yes
// counts as no.
bool ask_yes_no(QWidget& window, const QString& title, const QString& text) {
  DialogCount open;
  QMessageBox box(&window);
  box.setWindowTitle(title);
  box.setIcon(QMessageBox::Question);
  box.setTextFormat(Qt::PlainText);
  QString shown = text;
  shown.replace(QLatin1Char('\t'), QStringLiteral("  "));
  box.setText(shown);
  box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { min-width: 560px; }"));
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

JobAnswer run_confirmed_job(const JobWindow& host, QLabel& outcome, const JobTexts& texts, const JobQuestion& question,
                            const JobStart& start) {
  if (host.runner_busy && host.runner_busy()) return JobAnswer::Busy;
  // A missing question function and one that returns nothing end alike, with the outcome label
  // untouched.
  std::optional<QString> asked = question ? question() : std::nullopt;
  if (!asked) return JobAnswer::NoQuestion;

  QWidget* parent = host.window != nullptr ? host.window : outcome.window();
  if (!ask_yes_no(*parent, texts.title, *asked)) {
    outcome.setText(texts.declined);
    outcome.show();
    return JobAnswer::Declined;
  }

  outcome.setText(texts.working);
  outcome.show();
  // Busy is set before the start, since a job that called done at once would otherwise be left
  // marked busy.
  if (host.set_busy) host.set_busy(true, texts.busy);

  // The callback may run after this function has returned: it holds its own copy of host, and the
  // pointer turns null if the label is destroyed meanwhile.
  QPointer<QLabel> label(&outcome);
  JobDone done = [host, label](const kiv::Words& words) {
    if (host.set_busy) host.set_busy(false, QString());
    // The refresh comes before the outcome is written, so it cannot overwrite that text.
    if (host.refresh_all) host.refresh_all();
    if (label) {
      label->setText(words_html(words));
      label->show();
      announce_outcome(*label, words_line(words));
    }
  };
  if (!start || !start(std::move(done))) {
    if (host.set_busy) host.set_busy(false, QString());
    return JobAnswer::NotStarted;
  }
  return JobAnswer::Started;
}

}  // namespace kivui
