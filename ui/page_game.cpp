#include "ui/page_game.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

#include "theme/page_helpers.h"
#include "theme/theme.h"
#include "ui/page_fit.h"
#include "ui/page_labels.h"

namespace kivui {

namespace {

QString escaped(const std::string& s) { return QString::fromStdString(s).toHtmlEscaped(); }

constexpr char kCountsNote[] =
    "A character is counted once for each game version and account where it has a saved file of its own. Muster "
    "lists every character named in Dovrane Suite's saved data, so its count can differ.";

// A "card" frame with its vertical layout.
QVBoxLayout* add_card(QVBoxLayout& parent, QWidget*& card_out) {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("card"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(18, 14, 18, 14);
  layout->setSpacing(6);
  parent.addWidget(card);
  card_out = card;
  return layout;
}

QPushButton* quiet_button(const QString& text) {
  auto* b = new QPushButton(text);
  b->setObjectName(QStringLiteral("quiet"));
  return b;
}

// One account as rich text: the name in bold, then one line per character
// with its realm and the earlier-name mark in soft ink.
QString account_html(const kiv::FoundAccount& account) {
  QString html = QStringLiteral("<b>Account ") + escaped(account.name) + QStringLiteral("</b>");
  if (account.characters.empty()) return html + QStringLiteral("<br>No characters with saved data yet.");
  const QString soft = span_open(theme::kInkSoft, false);
  for (const kiv::FoundCharacter& c : account.characters) {
    html += QStringLiteral("<br>") + escaped(c.name);
    if (!c.realm_shown.empty())
      html += QStringLiteral(" ") + soft + QStringLiteral("(") + escaped(c.realm_shown) + QStringLiteral(")</span>");
    bool all_old = !c.files.empty();
    for (const qv::SavedVarsFile& f : c.files) all_old = all_old && f.old_name;
    if (all_old) html += QStringLiteral(" ") + soft + QStringLiteral("- old Thandrel data only</span>");
  }
  return html;
}

}  // namespace

QString first_prices_text() {
  return QStringLiteral(
      "<b>Auction prices for WoW Forever: looking...</b><br>"
      "Market data via the Blizzard Developer API.<br>"
      "Dovrane Suite and Dovrane Kiv are not affiliated with or endorsed by Blizzard Entertainment. "
      "World of Warcraft and Warcraft are trademarks or registered trademarks of Blizzard "
      "Entertainment, Inc., in the U.S. and/or other countries.");
}

GamePage::GamePage(PageHost page_host, QWidget* parent)
    : QWidget(parent), host_(std::move(page_host)), prices_shown_(first_prices_text()) {
  QVBoxLayout* layout = page_frame(*this, QStringLiteral("Your game"), QString());

  headline_ = plain_label(QString(), "pageLead");
  // What the scan found is read where a screen reader stops.
  theme::read_by_keys(*headline_);
  layout->addWidget(headline_);
  // What the headline's count counts, beside Muster's own.
  counts_note_ = plain_label(QString::fromUtf8(kCountsNote), "pageLead");
  counts_note_->hide();
  layout->addWidget(counts_note_);

  auto* row = new QHBoxLayout;
  look_again_ = new QPushButton(QStringLiteral("Look again"));
  look_again_->setObjectName(QStringLiteral("homeAgain"));
  choose_folder_ = quiet_button(QStringLiteral("Choose the World of Warcraft folder..."));
  row->addWidget(look_again_);
  row->addWidget(choose_folder_);
  row->addStretch(1);
  layout->addLayout(row);

  QWidget* card = nullptr;
  QVBoxLayout* reports = add_card(*layout, card);
  reports->addWidget(plain_label(QStringLiteral("Problem reports"), "cardTitle"));
  reports_label_ = rich_label(QString(), "reportsWords");
  reports->addWidget(reports_label_);
  auto* reports_row = new QHBoxLayout;
  reports_button_ = quiet_button(QStringLiteral("Send waiting reports now"));
  reports_row->addWidget(reports_button_);
  reports_row->addStretch(1);
  reports->addLayout(reports_row);

  QVBoxLayout* prices = add_card(*layout, card);
  prices->addWidget(plain_label(QStringLiteral("Auction prices"), "cardTitle"));
  prices_label_ = rich_label(prices_shown_, "pricesWords");
  prices->addWidget(prices_label_);
  auto* prices_row = new QHBoxLayout;
  prices_button_ = quiet_button(QStringLiteral("Get prices now"));
  prices_row->addWidget(prices_button_);
  prices_row->addStretch(1);
  prices->addLayout(prices_row);

  card_area_ = new QScrollArea;
  card_area_->setWidgetResizable(true);
  // The cards are read with the page's own scroll bar.
  grow_with_contents(*card_area_);
  layout->addWidget(card_area_, 1);

  connect(look_again_, &QPushButton::clicked, this, [this] {
    if (host_.busy()) return;
    host_.core.refresh();
    host_.refresh();
  });
  connect(choose_folder_, &QPushButton::clicked, this, [this] { choose_wow_folder(); });
  connect(reports_button_, &QPushButton::clicked, this, [this] {
    if (on_send_reports) on_send_reports();
  });
  connect(prices_button_, &QPushButton::clicked, this, [this] {
    if (on_get_prices) on_get_prices();
  });
}

QWidget* GamePage::dialog_parent() { return host_.window != nullptr ? host_.window : window(); }

void GamePage::show_home() {
  const kiv::Overview& overview = host_.core.overview();
  headline_->setText(text_of(overview.headline));
  bool characters = false;
  for (const kiv::FoundInstall& install : overview.installs)
    for (const kiv::FoundFlavor& f : install.flavors) characters = characters || f.character_count > 0;
  counts_note_->setVisible(characters);

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("content"));
  auto* layout = new QVBoxLayout(content);
  // No scroll bar of its own beside the cards: they line up with the cards
  // above them.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  // While the page is not shown (as at the window's start) the cards go into
  // the content already in its place: they are laid out once, when shown, at
  // their real width. On a shown page the new content replaces the old in
  // one step.
  const bool shown = isVisible();
  if (!shown) card_area_->setWidget(content);  // deletes the previous content

  for (const kiv::FoundInstall& install : overview.installs) {
    for (const kiv::FoundFlavor& f : install.flavors) {
      QWidget* card = nullptr;
      QVBoxLayout* c = add_card(*layout, card);
      // A version's card holds no control: Tab stops on it, and the keys
      // read on through it.
      theme::read_by_keys(*card);
      card->setAccessibleName(text_of(f.title));
      c->addWidget(plain_label(text_of(f.title), "cardTitle"));
      c->addWidget(plain_label(text_of(f.folder), "cardPath"));
      c->addWidget(plain_label(text_of(f.suite_text.headline), f.suite.state == 1 ? "good" : "attention"));
      for (const std::string& line : f.suite_text.lines) c->addWidget(plain_label(text_of(line)));
      if (f.accounts.empty()) {
        c->addWidget(plain_label(
            QStringLiteral("No Dovrane Suite saved data here yet. It appears after you log in with the add-on "
                           "turned on and log out again.")));
      } else {
        for (const kiv::FoundAccount& account : f.accounts) c->addWidget(rich_label(account_html(account)));
      }
    }
  }
  layout->addStretch(1);
  if (shown) card_area_->setWidget(content);  // deletes the previous content
}

void GamePage::show_reports_words(const kiv::Words& words) {
  reports_shown_ = words_html(words);
  reports_label_->setText(reports_shown_);
}

void GamePage::show_prices_words(const kiv::Words& words) {
  prices_shown_ = words_html(words);
  prices_label_->setText(prices_shown_);
}

namespace {

// Appends a soft-ink line (such as "Sending...") under a label's rich text.
void append_soft(QLabel& label, const QString& text) {
  label.setText(label.text() + QStringLiteral("<br>") + span_open(theme::kInkSoft, false) + text +
                QStringLiteral("</span>"));
}

// Disables a pass button. When it had the focus, the focus is let go first
// (Qt would move it on to the next control, the other pass button, which a
// screen reader would then read), so that it comes back once the pass is
// over.
void pass_begins(QPushButton& button, QWidget& page, PassFocus& focus) {
  focus = {};
  if (button.hasFocus()) {
    focus.before = focus_at_job_start(*button.window(), &page);
    button.clearFocus();
  }
  button.setEnabled(false);
  if (focus.before.control != nullptr) focus.moved_to = QApplication::focusWidget();
}

// Enables the button again and gives it the focus back, unless the player
// has put the focus somewhere else meanwhile.
void pass_ends(QPushButton& button, PassFocus& focus) {
  button.setEnabled(true);
  const PassFocus was = std::exchange(focus, {});
  if (was.before.control == nullptr) return;
  QWidget* now = QApplication::focusWidget();
  if (now == nullptr || now == was.moved_to) give_focus_back(was.before);
}

}  // namespace

void GamePage::reports_pass_begins() {
  pass_begins(*reports_button_, *this, reports_focus_);
  append_soft(*reports_label_, QStringLiteral("Sending..."));
}

void GamePage::prices_pass_begins(bool say_so) {
  pass_begins(*prices_button_, *this, prices_focus_);
  if (say_so) append_soft(*prices_label_, QStringLiteral("Getting prices..."));
}

void GamePage::reports_pass_ends(const kiv::Words& words, const QString& after) {
  reports_label_->setText(words_html(words));
  if (!after.isEmpty()) append_soft(*reports_label_, after);
  pass_ends(*reports_button_, reports_focus_);
}

void GamePage::prices_pass_ends(const kiv::Words& words) {
  prices_label_->setText(words_html(words));
  pass_ends(*prices_button_, prices_focus_);
}

void GamePage::reports_pass_not_started() { pass_ends(*reports_button_, reports_focus_); }

void GamePage::prices_pass_not_started() { pass_ends(*prices_button_, prices_focus_); }

void GamePage::choose_wow_folder() {
  if (host_.busy()) return;
  QString chosen;
  {
    OpenDialog open;
    if (on_pick_folder) {
      chosen = on_pick_folder(dialog_parent());
    } else {
      // Wine and Proton keep the game under dot folders (~/.wine, ...), so
      // the dialog lists hidden folders too; the desktop's own dialog may
      // not, so Qt's is used.
      QFileDialog dialog(dialog_parent(), QStringLiteral("Choose the World of Warcraft folder"), QDir::homePath());
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
      dialog.setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::Drives);
      if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        chosen = dialog.selectedFiles().front();
    }
  }
  if (host_.busy() || chosen.isEmpty()) return;

  const kiv::CustomRootResult result = host_.core.use_custom_root(chosen.toStdString());
  if (result.ok) {
    host_.refresh();
    return;
  }
  OpenDialog open;
  QMessageBox box(QMessageBox::Information, QStringLiteral("Dovrane Kiv"), text_of(result.message), QMessageBox::Ok,
                  dialog_parent());
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace kivui
