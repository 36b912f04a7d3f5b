/*
 * Shows the first-run texts, takes the user's ruleset and preset, writes a note into a saved file
 * on request, and switches the start at login. show_first_run draws the answers and the note's
 * controls from the core; each pick is handed to the core and the page is then drawn again from
 * what the core reports. The note goes through a confirmed job. The login part is separate:
 * show_autostart and autostart_toggled work through the function pointers in login_, and the box
 * is set from the system's status, not from the click.
 */
#include "ui/page_start.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstdlib>
#include <cstring>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "app/job_starters.h"
#include "install/qvc/qv_login.h"
#include "theme/page_helpers.h"
#include "theme/theme.h"
#include "ui/page_fit.h"
#include "ui/page_labels.h"

namespace kivui {

namespace {

// For std::string texts that go into rich text: without escaping, a character that has a meaning
// in HTML would be read as markup.
QString escaped(const std::string& s) { return QString::fromStdString(s).toHtmlEscaped(); }

// These four pass straight on to the system's autostart calls, in the shapes LoginItem's function
// pointers take. StartPage does not call the system directly, so another LoginItem can stand in
// for it.
int system_status() { return qv_autostart_status(); }
qv_result system_enable(char* buf, std::size_t size) { return qv_autostart_enable(buf, size); }
qv_result system_disable(char* buf, std::size_t size) { return qv_autostart_disable(buf, size); }
const char* system_words(int status) { return qv_autostart_words(status); }

// True when the default helper program is a regular file this user may run. The regular-file test
// is needed because directories usually pass the X_OK test too. The path is owned here and is
// freed once both tests are done.
bool system_helper_present() {
  char* path = qv_autostart_default_program();
  if (path == nullptr) return false;
  struct stat st {};
  const bool ok = stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
  std::free(path);
  return ok;
}

constexpr char kNoHelper[] =
    "Dovrane Kiv Helper is not installed beside Dovrane Kiv, so starting when you log in cannot be "
    "turned on.";

// Adds a framed card to the parent layout and returns the layout inside it. The card itself can be
// had from that layout's parentWidget, as the "While you play" card is.
QVBoxLayout* add_card(QVBoxLayout& parent) {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("card"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(18, 14, 18, 14);
  layout->setSpacing(8);
  parent.addWidget(card);
  return layout;
}

// Turns the pages into one piece of HTML: a heading, the paragraphs, then a list of choices if
// there are any. The texts from the pages are escaped one by one, while the tags around them are
// written here.
QString helper_html(const std::vector<qv::HelperPage>& pages) {
  QString html;
  for (const qv::HelperPage& page : pages) {
    // Colour, font and size are written into the heading itself, taken from the theme, with 16
    // passed through text_px like other text sizes.
    html += QStringLiteral("<h3 style='color:") + theme::css(theme::kHeading) + QStringLiteral("; ") +
            theme::font_css(theme::Role::Head) + QStringLiteral(" font-size:") + QString::number(theme::text_px(16)) +
            QStringLiteral("px;'>") + escaped(page.title) + QStringLiteral("</h3>");
    for (const std::string& p : page.paragraphs) html += QStringLiteral("<p>") + escaped(p) + QStringLiteral("</p>");
    if (!page.choices.empty()) {
      html += QStringLiteral("<ul>");
      for (const qv::HelperChoice& c : page.choices) {
        html += QStringLiteral("<li><b>") + escaped(c.label) + QStringLiteral("</b>: ") + escaped(c.text);
        // The note is added just for a choice that cannot be taken and has a note; an available
        // choice's note is left out.
        if (!c.available && !c.note.empty()) html += QStringLiteral(" <i>") + escaped(c.note) + QStringLiteral("</i>");
        html += QStringLiteral("</li>");
      }
      html += QStringLiteral("</ul>");
    }
  }
  return html;
}

}  // namespace

// Fills in the real system's functions. The page treats each pointer as optional and has a
// fallback for one that is null.
LoginItem LoginItem::system() {
  LoginItem item;
  item.status = &system_status;
  item.enable = &system_enable;
  item.disable = &system_disable;
  item.words = &system_words;
  item.helper_present = &system_helper_present;
  return item;
}

StartPage::StartPage(PageHost page_host, QWidget* parent) : QWidget(parent), host_(std::move(page_host)) {
  QVBoxLayout* layout = page_frame(
      *this, QStringLiteral("Getting started"),
      QStringLiteral("Read about the choices World of Warcraft asks you to make, then tell Dovrane Kiv what you "
                     "picked. Your answers stay on this computer. Nothing is written to the game unless you press "
                     "the note button and say yes."));

  // A read-only text field rather than a browser: Qt tells a text browser to
  // screen readers as a label, a read-only field as text they can walk.
  helper_text_ = new QTextEdit;
  helper_text_->setReadOnly(true);
  // Comes after setReadOnly, which sets interaction flags of its own; in the other order,
  // selecting with the keyboard would be lost.
  helper_text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Tab moves on to the next control, so keyboard users are not held in the text.
  helper_text_->setTabChangesFocus(true);
  helper_text_->setAccessibleName(QStringLiteral("About the choices"));
  // The text is read with the page's own scroll bar, not in a box of its own.
  grow_with_contents(*helper_text_);
  // Down, Page Down and Space read on with the page.
  theme::read_by_keys(*helper_text_);
  layout->addWidget(helper_text_, 1);

  QVBoxLayout* card = add_card(*layout);
  card->addWidget(plain_label(QStringLiteral("Your answers"), "cardTitle"));
  // Each choice on a row of its own, so both keep their texts whole in a
  // narrow window.
  auto* choices = new QGridLayout;
  choices->setHorizontalSpacing(12);
  ruleset_choice_ = new QComboBox;
  ruleset_choice_->setObjectName(QStringLiteral("rulesetChoice"));
  // The order matters: an item's index is cast to qv::Ruleset when picked and set from it when
  // shown. A new or moved item must follow the enum, and the limit of 4 in ruleset_picked and
  // show_first_run must move with it.
  ruleset_choice_->addItems({QStringLiteral("Not decided yet"), QStringLiteral("Normal"), QStringLiteral("PvP"),
                             QStringLiteral("RP"), QStringLiteral("Hardcore (not available yet)")});
  // A single entry can be disabled just through the standard item model, which a QComboBox has by
  // default. Row 4 is the Hardcore entry: it stays visible but cannot be picked, though a stored
  // value of 4 can still be shown.
  if (auto* model = qobject_cast<QStandardItemModel*>(ruleset_choice_->model())) {
    if (QStandardItem* hardcore = model->item(4)) hardcore->setEnabled(false);
  }
  preset_choice_ = new QComboBox;
  preset_choice_->setObjectName(QStringLiteral("presetChoice"));
  // As with the rulesets, the index is the enum value, here 0 to 2.
  preset_choice_->addItems({QStringLiteral("Not decided yet"), QStringLiteral("Classic"), QStringLiteral("Enhanced")});
  shrinkable_choice(*ruleset_choice_, 110, 220);
  shrinkable_choice(*preset_choice_, 110, 150);
  QLabel* ruleset_label = plain_label(QStringLiteral("Ruleset"));
  ruleset_label->setBuddy(ruleset_choice_);
  QLabel* preset_label = plain_label(QStringLiteral("Preset"));
  preset_label->setBuddy(preset_choice_);
  choices->addWidget(ruleset_label, 0, 0);
  choices->addWidget(ruleset_choice_, 0, 1);
  choices->addWidget(preset_label, 1, 0);
  choices->addWidget(preset_choice_, 1, 1);
  choices->setColumnStretch(2, 1);
  card->addLayout(choices);

  answers_ = rich_label(QString());
  card->addWidget(answers_);

  // The account choice and the note button each on a row of their own, so
  // the card fits a narrow window.
  auto* account_row = new QHBoxLayout;
  account_choice_ = new QComboBox;
  shrinkable_choice(*account_choice_, 160, 240);
  account_choice_->setAccessibleName(QStringLiteral("Account for the note"));
  account_row->addWidget(account_choice_);
  account_row->addStretch(1);
  card->addLayout(account_row);
  auto* note_row = new QHBoxLayout;
  note_button_ = new QPushButton(QStringLiteral("Leave a note for Dovrane Suite..."));
  note_button_->setObjectName(QStringLiteral("noteButton"));
  // Off until show_first_run has found a note to write and an account to write it to.
  note_button_->setEnabled(false);
  note_row->addWidget(note_button_);
  note_row->addStretch(1);
  card->addLayout(note_row);

  answer_ = rich_label(QString(), "result");
  answer_->hide();
  layout->addWidget(answer_);

  QVBoxLayout* play = add_card(*layout);
  // add_card returns the inner layout; its parent widget is the card's frame, which show_autostart
  // needs for the focus.
  play_card_ = play->parentWidget();
  // Read by keys while its tick box cannot take the focus (see show_autostart).
  theme::read_by_keys(*play_card_);
  play_card_->setAccessibleName(QStringLiteral("While you play"));
  play->addWidget(plain_label(QStringLiteral("While you play"), "cardTitle"));
  autostart_box_ = new QCheckBox(QStringLiteral("Start Dovrane Kiv when I log in"));
  autostart_box_->setObjectName(QStringLiteral("autostartBox"));
  play->addWidget(autostart_box_);
  play->addWidget(plain_label(QStringLiteral(
      "A small helper waits for World of Warcraft. When you start the game, Dovrane Kiv opens in the tray, "
      "keeps your sessions, reports and prices up to date, and closes a minute after you "
      "quit the game. Nothing else runs while the game is closed.")));
  autostart_status_ = rich_label(QString());
  play->addWidget(autostart_status_);

  // activated and clicked come from the user, not from code. So when show_first_run sets the boxes
  // or show_autostart sets the tick, no answer is stored and no login item is changed.
  connect(ruleset_choice_, &QComboBox::activated, this, [this](int index) { ruleset_picked(index); });
  connect(preset_choice_, &QComboBox::activated, this, [this](int index) { preset_picked(index); });
  connect(note_button_, &QPushButton::clicked, this, [this] { note_clicked(); });
  connect(autostart_box_, &QCheckBox::clicked, this, [this](bool checked) { autostart_toggled(checked); });
}

// Draws everything that depends on the core's first-run state. It leaves answer_ alone, so the
// message about the last action outlives the redraw.
void StartPage::show_first_run() {
  const kiv::FirstRunView view = host_.core.first_run();
  helper_text_->setHtml(helper_html(view.pages));

  const int ruleset = static_cast<int>(view.state.ruleset);
  const int preset = static_cast<int>(view.state.preset);
  // A stored value outside the list leaves the box as it is; setCurrentIndex would otherwise clear
  // the selection.
  if (ruleset >= 0 && ruleset <= 4) ruleset_choice_->setCurrentIndex(ruleset);
  if (preset >= 0 && preset <= 2) preset_choice_->setCurrentIndex(preset);
  ruleset_choice_->setEnabled(view.ok);
  preset_choice_->setEnabled(view.ok);

  answers_->setText(words_html(view.words));

  // The targets and the items of the account box are filled in the same order, so the box's index
  // is also the index into note_targets_.
  note_targets_ = view.targets;
  account_choice_->clear();
  for (const kiv::NoteTarget& t : note_targets_) account_choice_->addItem(text_of(t.label));
  // With one account there is nothing to choose, so the box is hidden and note_clicked uses that
  // account. With none, the button is off as well.
  account_choice_->setVisible(note_targets_.size() >= 2);

  // Needs all three: a usable state, a note that is not empty, and at least one account.
  note_button_->setEnabled(view.ok && !view.preview.empty() && !note_targets_.empty());
}

void StartPage::answer_chosen(const kiv::Words& words) {
  answer_->setText(words_html(words));
  answer_->show();
  // The redraw reads the core again, so the boxes show what was really stored. If storing failed,
  // they go back to the old answer while the message tells why.
  show_first_run();
}

void StartPage::ruleset_picked(int index) {
  // The limits guard the cast to the enum below. During a job the pick is not passed to the core.
  if (index < 0 || index > 4 || host_.busy()) return;
  answer_chosen(host_.core.choose_ruleset(static_cast<qv::Ruleset>(index)));
}

void StartPage::preset_picked(int index) {
  if (index < 0 || index > 2 || host_.busy()) return;
  answer_chosen(host_.core.choose_preset(static_cast<qv::ExperiencePreset>(index)));
}

void StartPage::note_clicked() {
  if (host_.busy() || note_targets_.empty()) return;
  int index = account_choice_->currentIndex();
  // Falls back to the first account when the box has no valid index; the list is known not to be
  // empty here.
  if (index < 0 || static_cast<std::size_t>(index) >= note_targets_.size()) index = 0;
  // A copy, not a reference: the question below may call show_first_run, which replaces
  // note_targets_ while target is still in use.
  const kiv::NoteTarget target = note_targets_[static_cast<std::size_t>(index)];

  JobTexts texts;
  texts.title = QStringLiteral("Leave a note for Dovrane Suite");
  texts.declined = QStringLiteral("<b>The note was not written.</b><br>You said no. Nothing was changed.");
  texts.working = QStringLiteral(
      "<b>Writing the note...</b><br>The saved file is being backed up first. Please "
      "keep this window open.");
  texts.busy = QStringLiteral("Writing the note for Dovrane Suite. Please keep this window open.");

  // The lambdas use target by reference, so both have to run before this function returns. The
  // finished job needs nothing of it, just done, which is moved into its callback.
  run_confirmed_job(
      host_.job_window(), *answer_, texts,
      [&]() -> std::optional<QString> {
        const std::string question = host_.core.note_confirm_text(target.root, target.account);
        // No question means the note can no longer be offered as shown, so the page is drawn again
        // from the core and the job is not started.
        if (question.empty()) {
          show_first_run();
          return std::nullopt;
        }
        return text_of(question);
      },
      [&](JobDone done) {
        return kiv::start_note(host_.jobs, host_.core, target.root, target.account, true,
                               [done = std::move(done)](kiv::NoteOutcome o) { done(o.words); });
      });
}

// Sets the tick box, the card's focus and the sentence from the system's status. Without a status
// function the status counts as unavailable, which leaves the box unticked and disabled.
void StartPage::show_autostart() {
  const int status = login_.status ? login_.status() : QV_AUTOSTART_UNAVAILABLE;
  // Without the helper there is nothing to start at login: the switch cannot
  // be turned on (a login item already there can still be turned off).
  const bool no_helper = status == QV_AUTOSTART_OFF && login_.helper_present && !login_.helper_present();
  {
    const QSignalBlocker block(autostart_box_);
    // An item waiting for approval counts as ticked: the user has asked for it, and unticking must
    // be able to withdraw it.
    autostart_box_->setChecked(status == QV_AUTOSTART_ON || status == QV_AUTOSTART_NEEDS_APPROVAL);
    autostart_box_->setEnabled(status != QV_AUTOSTART_USER_DISABLED && status != QV_AUTOSTART_UNAVAILABLE &&
                               !no_helper);
  }
  // The card is a Tab stop of its own only while the tick box is not one.
  play_card_->setFocusPolicy(autostart_box_->isEnabled() ? Qt::NoFocus : Qt::StrongFocus);
  if (no_helper) {
    autostart_status_->setText(QString::fromUtf8(kNoHelper).toHtmlEscaped());
    return;
  }
  // Without a words function, or when it gives null, the label is emptied instead of keeping the
  // sentence of an earlier status.
  const char* sentence = login_.words ? login_.words(status) : nullptr;
  autostart_status_->setText(QString::fromUtf8(sentence != nullptr ? sentence : "").toHtmlEscaped());
}

// The click has already changed the tick, so the system is asked for the change and the box is
// then set from the real status. If turning it on fails and the status stays off, the tick
// disappears again.
void StartPage::autostart_toggled(bool checked) {
  char buf[512];
  // Empty from the start, so a call that fails without writing a message, or a missing function,
  // leaves a length of 0 below.
  buf[0] = '\0';
  qv_result (*change)(char*, std::size_t) = checked ? login_.enable : login_.disable;
  const qv_result r = change ? change(buf, sizeof buf) : QV_FAILED;
  // Must come before the error text: it writes the status sentence into the same label and would
  // wipe the error out.
  show_autostart();
  if (r != QV_OK) {
    // The length is limited to the buffer's 512 bytes, so a message without a closing zero is not
    // read past its end. With no message, the status sentence just set stays.
    const std::size_t n = strnlen(buf, sizeof buf);
    if (n > 0) autostart_status_->setText(QString::fromUtf8(buf, static_cast<int>(n)).toHtmlEscaped());
  }
}

}  // namespace kivui
