/*
 * Builds the page that writes a plan into the game's plan file and lists or removes the plans
 * already there. A change runs downwards: show_games fills the games, game_changed reads that
 * game's characters, character_changed refills the guides, and update_summary previews the plan
 * and decides whether Send is on. Sending and removing both go through run_write, which hands the
 * work to a job runner, and write_done brings the outcome back to the page. While filling_ is set,
 * the guarded handlers ignore the signals that refilling a combo box sets off, so the code that
 * sets it must call the next step itself.
 */
#include "plans/page/send_page.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "install/plans_lock.h"
#include "plans/plan_target.h"
#include "plans/plan_texts.h"
#include "plans/send_words.h"
#include "theme/page_helpers.h"
#include "theme/theme.h"

namespace kivui {

namespace {

// The selectors match object names, so sendRowTitle, sendRow and sendResult must stay as they are
// set on the widgets below. The words between @ signs are placeholders that go through
// theme::page_style before Qt sees the sheet.
constexpr char kPageTemplate[] =
    "QLabel#sendRowTitle { @font.semi@ color: @text@; }"
    "QFrame#sendRow { border: none; border-top: @line@px solid @hairline@; }"
    "QFrame#sendResult { background: @cardFill@; border: @line@px solid @hairline@; border-radius: @r.card@px; }";

// Shown as the summary while who() finds no name, and as the headline when a send is refused for
// the same reason.
constexpr char kNoCharacter[] = "Choose a character first: pick one from the list, or type its name.";
constexpr char kTalentNote[] =
    "Talent plans are made on the Talent planner page: build one there and press its Send to game button. It then "
    "shows in the list below.";
constexpr char kNoTalentPage[] = "The Talent planner page is not part of this build of Dovrane Kiv yet.";
constexpr char kGuideNote[] =
    "The game opens this guide for the character after login. Your place in every other guide is kept, and you can "
    "switch back in the game.";
constexpr char kClassicGuideNote[] = "Leveling guides are for WoW Forever. Choose WoW Forever above to send one.";

std::string s8(const QString& s) { return s.toStdString(); }

// Used in the page's lead and under the list. reload_list takes it out of both when the suite is
// not installed, because the promise would not hold there.
constexpr char kListFooter[] = "Plans show up in the game the next time you log in or type /reload.";
constexpr char kLead[] = "Send a plan from Dovrane Kiv into the game.";

// A plain-text label; wrapped ones also wrap words and can be selected.

QLabel* label(const QString& text, const char* name = nullptr, bool wrapped = true) {
  auto* l = new QLabel(text);
  // Names and messages from outside the program pass through here; as plain text, a "<" or "&" in
  // them shows as written instead of being read as markup.
  l->setTextFormat(Qt::PlainText);
  if (name) l->setObjectName(name);
  if (wrapped) {
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  return l;
}

QComboBox* chooser(const char* name) {
  auto* c = new QComboBox;
  c->setObjectName(name);
  // The width follows a fixed 14 characters rather than the longest item, so a long guide name
  // cannot force the page wider. The box still grows with the window through the expanding policy.
  c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  c->setMinimumContentsLength(14);
  c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A choice cut short in a narrow window shows whole in the tooltip.
  QObject::connect(c, &QComboBox::currentTextChanged, c, [c](const QString& text) { c->setToolTip(text); });
  return c;
}

// Each label of the grid's first column names the control beside it, for
// assistive tools.
void name_by_labels(QGridLayout& g) {
  // Call this after the grid's rows are filled. Rows with nothing in the first column, such as
  // hints, are skipped, and so are rows whose second column holds a layout instead of a widget.
  for (int row = 0; row < g.rowCount(); ++row) {
    QLayoutItem* left = g.itemAtPosition(row, 0);
    QLayoutItem* right = g.itemAtPosition(row, 1);
    auto* l = left != nullptr ? qobject_cast<QLabel*>(left->widget()) : nullptr;
    if (l != nullptr && right != nullptr && right->widget() != nullptr) l->setBuddy(right->widget());
  }
}

QGridLayout* grid(int first_column) {
  auto* g = new QGridLayout;
  g->setContentsMargins(0, 0, 0, 0);
  g->setHorizontalSpacing(12);
  g->setVerticalSpacing(8);
  // The caller passes the same width to each grid of the send card, so the controls line up
  // although they sit in separate layouts.
  g->setColumnMinimumWidth(0, first_column);
  g->setColumnStretch(1, 1);
  return g;
}

// Re-applies the style after an object name changed.
void restyle(QWidget* w) {
  // Qt does not match the style sheet again when an object name changes. Without taking the style
  // off and putting it back, a headline turned from "good" to "attention" would keep its old look.
  w->style()->unpolish(w);
  w->style()->polish(w);
  w->update();
}

QFrame* card() {
  auto* f = new QFrame;
  f->setObjectName("card");
  // The callers cast this card's layout back to QVBoxLayout without a check, so its type must not
  // change alone.
  auto* v = new QVBoxLayout(f);
  v->setContentsMargins(18, 14, 18, 14);
  v->setSpacing(8);
  return f;
}

}  // namespace

SendPage::SendPage(const qv::IFileSystem& fs, qv::IClock* clock, QWidget* parent) : QWidget(parent), fs_(fs) {
  // A clock passed in stays the caller's and must outlive the page and its writes; without one the
  // page makes and owns a system clock.
  if (clock) {
    clock_ = clock;
  } else {
    own_clock_ = qv::make_system_clock();
    clock_ = own_clock_.get();
  }
  setObjectName("page");
  setStyleSheet(theme::page_style(QString::fromUtf8(kPageTemplate)));

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(28, 24, 28, 24);
  page->setSpacing(12);
  page->addWidget(label("Send to game", "pageTitle"));
  lead_ = label(QString(kLead) + " " + kListFooter, "pageLead");
  page->addWidget(lead_);
  not_found_ = label(
      "Dovrane Kiv has not found Classic Era or WoW Forever on this computer. Choose your World of "
      "Warcraft folder on the Your game page, then come back.",
      "attention");
  page->addWidget(not_found_);

  const int first_column = QFontMetrics(font()).horizontalAdvance("Goal (skill)") + 8;

  page->addWidget(build_send_card(first_column));
  page->addWidget(build_game_card());
  page->addStretch(1);

  // Connected once both cards are built, because the handlers touch widgets of both. Connected
  // earlier, filling the type list would already call type_changed while the panels do not exist.
  connect_controls();

  // These three calls bring the page to its starting state: no talent planner, the first plan
  // type's panel, and no game, which shows the "not found" note and hides both cards.
  set_talent_planner({});
  type_changed();
  show_games({});
}

// The send card: game, character and plan, the plan's panel, the send
// button and its result.
QFrame* SendPage::build_send_card(int first_column) {
  send_card_ = card();
  auto* sc = static_cast<QVBoxLayout*>(send_card_->layout());
  sc->addWidget(label("Send a plan", "cardTitle"));
  auto* choose = grid(first_column);
  game_ = chooser("sendGame");
  character_ = chooser("sendCharacter");
  character_->setEditable(true);
  // A typed name stays in the edit field; pressing Enter does not add it to the list, whose items
  // carry indexes into characters_.
  character_->setInsertPolicy(QComboBox::NoInsert);
  character_->lineEdit()->setMaxLength(64);
  character_->lineEdit()->setPlaceholderText("Name or Name-Realm");
  type_ = chooser("sendType");
  // The order matters: 0, 1 and 2 are the indexes of panels_ and the numbers that type_changed,
  // update_summary and send_clicked compare with.
  type_->addItems({"Leveling plan", "Talent plan", "Profession plan"});
  choose->addWidget(label("Game", nullptr, false), 0, 0);
  choose->addWidget(game_, 0, 1);
  choose->addWidget(label("Character", nullptr, false), 1, 0);
  choose->addWidget(character_, 1, 1);
  choose->addWidget(label("Pick one of your characters, or type a name (Name, or Name-Realm).", "pageLead"), 2, 1);
  choose->addWidget(label("Plan", nullptr, false), 3, 0);
  choose->addWidget(type_, 3, 1);
  name_by_labels(*choose);
  sc->addLayout(choose);

  // Guide panel.
  panels_[0] = new QWidget;
  auto* gg = grid(first_column);
  panels_[0]->setLayout(gg);
  guide_ = chooser("sendGuide");
  guide_->setMaxVisibleItems(18);
  guide_note_ = label("", "pageLead");
  gg->addWidget(label("Guide", nullptr, false), 0, 0);
  gg->addWidget(guide_, 0, 1);
  gg->addWidget(guide_note_, 1, 1);
  name_by_labels(*gg);
  sc->addWidget(panels_[0]);

  // Talent panel.
  panels_[1] = new QWidget;
  auto* tv = new QVBoxLayout(panels_[1]);
  tv->setContentsMargins(0, 0, 0, 0);
  tv->setSpacing(8);
  talent_note_ = label("", "pageLead");
  tv->addWidget(talent_note_);
  auto* trow = new QHBoxLayout;
  open_talents_ = new QPushButton("Open the Talent planner");
  open_talents_->setObjectName("sendOpenTalents");
  trow->addWidget(open_talents_);
  trow->addStretch(1);
  tv->addLayout(trow);
  sc->addWidget(panels_[1]);

  sc->addWidget(build_profession_panel(first_column));
  for (QWidget* panel : panels_) panel->setProperty(theme::kPickedPanel, true);

  summary_ = label("", "sendSummary");
  sc->addWidget(summary_);
  auto* srow = new QHBoxLayout;
  send_ = new QPushButton("Send this guide");
  send_->setObjectName("sendButton");
  srow->addWidget(send_);
  srow->addStretch(1);
  sc->addLayout(srow);

  result_ = new QFrame;
  result_->setObjectName("sendResult");
  auto* rv = new QVBoxLayout(result_);
  rv->setContentsMargins(12, 10, 12, 10);
  rv->setSpacing(4);
  headline_ = label("", "good");
  lines_ = label("");
  rv->addWidget(headline_);
  rv->addWidget(lines_);
  // Hidden until say() has an outcome to show; say_nothing() hides it again when a choice changes.
  result_->hide();
  sc->addWidget(result_);

  busy_ = new QFrame;
  busy_->setObjectName("sendBusy");
  auto* bv = new QHBoxLayout(busy_);
  bv->setContentsMargins(0, 0, 0, 0);
  busy_bar_ = new QProgressBar;
  busy_bar_->setObjectName("sendBusyBar");
  busy_bar_->setRange(0, 0);  // no end known: the bar moves while it waits
  busy_bar_->setTextVisible(false);
  busy_bar_->setMaximumWidth(160);
  waiting_ = label("", "sendWaiting");
  cancel_ = new QPushButton("Cancel");
  cancel_->setObjectName("sendCancel");
  bv->addWidget(busy_bar_);
  bv->addWidget(waiting_, 1);
  bv->addWidget(cancel_);
  busy_->hide();
  sc->addWidget(busy_);
  return send_card_;
}

// The profession panel of the send card.
QWidget* SendPage::build_profession_panel(int first_column) {
  panels_[2] = new QWidget;
  auto* pg = grid(first_column);
  panels_[2]->setLayout(pg);
  profession_ = chooser("sendProfession");
  // The shown name is also the key: it is passed to plan_for_profession and compared with the
  // professions in the saved record, so changing the display text alone would break both.
  for (const std::string& name : kiv::send_professions()) profession_->addItem(text_of(name));
  strategy_ = chooser("sendStrategy");
  // The second argument is what goes into the plan; the first is only for the reader and can be
  // reworded freely. The same holds for the start choices below.
  strategy_->addItem("Cheapest: the fewest gold", "cheapest");
  strategy_->addItem("Fastest: the fewest crafts and trips", "fastest");
  from_ = chooser("sendFrom");
  from_->addItem("From the character's skill now", "current");
  from_->addItem("From scratch (skill 1)", "scratch");
  goal_ = new QSpinBox;
  goal_->setObjectName("sendGoal");
  goal_->setRange(1, 300);
  goal_->setValue(300);
  goal_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Wide enough for four digits plus 40 pixels for the frame and arrows, so the largest goal, 300,
  // is not cut off.
  goal_->setMinimumWidth(QFontMetrics(goal_->font()).horizontalAdvance("0000") + 40);
  skill_note_ = label("", "pageLead");
  skill_note_->hide();
  open_professions_ = new QPushButton("Open the Profession planner");
  open_professions_->setObjectName("quiet");
  open_professions_->hide();
  pg->addWidget(label("Profession", nullptr, false), 0, 0);
  pg->addWidget(profession_, 0, 1);
  pg->addWidget(label("Recipes", nullptr, false), 1, 0);
  pg->addWidget(strategy_, 1, 1);
  pg->addWidget(label("Start", nullptr, false), 2, 0);
  pg->addWidget(from_, 2, 1);
  pg->addWidget(label("Goal (skill)", nullptr, false), 3, 0);
  pg->addWidget(goal_, 3, 1, Qt::AlignLeft);
  pg->addWidget(skill_note_, 4, 1);
  pg->addWidget(label("The game sets this profession's plan on its Professions page after login and works out the "
                      "crafts from the character's own skill. Nothing is made or bought for you. The goal is kept "
                      "with the plan; in this version the game's profession guide does not stop at it yet.",
                      "pageLead"),
                5, 1);
  auto* prow = new QHBoxLayout;
  prow->addWidget(open_professions_);
  prow->addStretch(1);
  pg->addLayout(prow, 6, 1);
  name_by_labels(*pg);
  return panels_[2];
}

// The in-game card: the plans the game's plan file holds.
QFrame* SendPage::build_game_card() {
  game_card_ = card();
  auto* gc = static_cast<QVBoxLayout*>(game_card_->layout());
  in_game_title_ = label("In the game now", "cardTitle");
  gc->addWidget(in_game_title_);
  list_header_ = label("", "pageLead");
  gc->addWidget(list_header_);
  list_ = new QVBoxLayout;
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(0);
  gc->addLayout(list_);
  empty_list_ = label("No plans in this game's plan file yet.");
  gc->addWidget(empty_list_);
  list_footer_ = label(kListFooter, "pageLead");
  gc->addWidget(list_footer_);
  return game_card_;
}

// Reactions.
void SendPage::connect_controls() {
  connect(game_, &QComboBox::currentIndexChanged, this, [this](int) {
    if (!filling_) game_changed();
  });
  connect(character_, &QComboBox::currentTextChanged, this, [this](const QString&) {
    // This signal comes for each typed letter as well as for a pick from the list, so the guides
    // and the summary follow the name while it is being typed.
    if (filling_) return;
    say_nothing();
    character_changed();
  });
  // No filling_ check is needed here: the type list is filled once, before the signals are
  // connected.
  connect(type_, &QComboBox::currentIndexChanged, this, [this](int) {
    say_nothing();
    type_changed();
  });
  // activated comes from the user's own choice and not from setCurrentIndex, so hand_guide_ holds
  // a guide picked by hand and not one that fill_guides selected.
  connect(guide_, &QComboBox::activated, this, [this](int) { hand_guide_ = guide_->currentData().toString(); });
  for (QComboBox* c : {guide_, profession_, strategy_, from_})
    connect(c, &QComboBox::currentIndexChanged, this, [this](int) {
      if (!filling_) update_summary();
    });
  // A second handler on the same box: the skill note depends on the profession too, and
  // character_changed is what writes it.
  connect(profession_, &QComboBox::currentIndexChanged, this, [this](int) {
    if (!filling_) character_changed();
  });
  connect(goal_, &QSpinBox::valueChanged, this, [this](int) { update_summary(); });
  connect(send_, &QPushButton::clicked, this, [this] { send_clicked(); });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    // This only asks the write to stop. The page stays in its waiting state until the write has
    // ended and write_done runs.
    if (cancelled_) cancelled_->store(true);
    // Turned off with the focus, Cancel would hand it on to the next control
    // of the window: it goes back to the button that started the write
    // (which ignores a press until the write has ended).
    if (cancel_->hasFocus()) {
      const bool from_row = refocus_row_ >= 0 && static_cast<std::size_t>(refocus_row_) < rows_.size();
      QPushButton* back = from_row ? rows_[static_cast<std::size_t>(refocus_row_)].remove : send_;
      if (!from_row) refocus_send_ = true;
      // A disabled widget cannot take the focus, so the button is turned on first. Cancel is
      // turned off after this block, when the focus has already left it.
      back->setEnabled(true);
      back->setFocus(Qt::OtherFocusReason);
    }
    cancel_->setEnabled(false);
  });
  connect(open_talents_, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function throws, so the check stays although the button is hidden
    // while no planner is set.
    if (talent_planner_) talent_planner_();
  });
  connect(open_professions_, &QPushButton::clicked, this, [this] {
    if (profession_planner_) profession_planner_();
  });
}

SendPage::~SendPage() {
  // A write still waiting for an install gives up now, so the runner's wait
  // for its work is short.
  if (cancelled_) cancelled_->store(true);
}

// Turns the overview's findings into the installs that show_games takes. An install without
// version folders is dropped, since there would be no game in it to choose.
std::vector<qv::WowInstall> SendPage::installs_of(const kiv::Overview& overview) {
  std::vector<qv::WowInstall> out;
  for (const kiv::FoundInstall& found : overview.installs) {
    if (found.flavors.empty()) continue;
    qv::WowInstall install;
    install.root = found.root;
    for (const kiv::FoundFlavor& f : found.flavors) install.flavors.push_back({f.flavor, f.folder});
    out.push_back(std::move(install));
  }
  return out;
}

// games_ and the items of game_ are filled together, so the combo box index is the index into
// games_. Gives null when nothing is chosen, where the index is -1. The pointer goes stale when
// show_games refills the list.
const SendPage::GameEntry* SendPage::chosen_game() const {
  const int i = game_->currentIndex();
  if (i < 0 || static_cast<std::size_t>(i) >= games_.size()) return nullptr;
  return &games_[static_cast<std::size_t>(i)];
}

// Goes through the chosen game's install index, so a result that is not null also means that
// chosen_game() is not null; remove_clicked relies on that.
const qv::WowInstall* SendPage::chosen_install() const {
  const GameEntry* entry = chosen_game();
  if (!entry || entry->install >= installs_.size()) return nullptr;
  return &installs_[entry->install];
}

QString SendPage::listed_text(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return QString();
  const ListedRow& r = rows_[static_cast<std::size_t>(row)];
  return r.title->text() + "\n" + r.text->text();
}

QPushButton* SendPage::remove_button(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
  return rows_[static_cast<std::size_t>(row)].remove;
}

// An empty function takes the planner away: the button is hidden and the note gains a sentence
// saying that the page is missing.
void SendPage::set_talent_planner(std::function<void()> open) {
  talent_planner_ = std::move(open);
  open_talents_->setVisible(static_cast<bool>(talent_planner_));
  QString note = kTalentNote;
  if (!talent_planner_) note += QString(" ") + kNoTalentPage;
  talent_note_->setText(note);
}

void SendPage::set_profession_planner(std::function<void()> open) {
  profession_planner_ = std::move(open);
  open_professions_->setVisible(static_cast<bool>(profession_planner_));
}

// Replaces the offered games and keeps the user's game and character where it can. The old choice
// is remembered by root and game version, because indexes mean nothing once the lists are rebuilt.
void SendPage::show_games(const std::vector<qv::WowInstall>& installs) {
  std::string old_root;
  qv::Flavor old_flavor = qv::Flavor::ClassicEra;
  bool had_game = false;
  if (const qv::WowInstall* install = chosen_install()) {
    // Copied now, because the pointer leads into installs_, which is replaced below.
    old_root = install->root;
    old_flavor = chosen_game()->flavor;
    had_game = true;
  }
  const QString old_text = character_->currentText();

  installs_ = installs;
  games_.clear();
  // Clearing, adding and selecting would each call game_changed on a half-built list. It is called
  // once by hand after the flag is down.
  filling_ = true;
  game_->clear();
  // Order is by install, then Classic Era before WoW Forever. Two installs A and B that each list
  // Forever first and Classic Era second give A Classic, A Forever, B Classic, B Forever; with no
  // earlier choice the selected index is then 1.
  for (std::size_t i = 0; i < installs_.size(); ++i) {
    // Classic Era first, as every page lists the games.
    for (qv::Flavor flavor : {qv::Flavor::ClassicEra, qv::Flavor::Forever}) {
      for (const qv::WowFlavor& f : installs_[i].flavors) {
        // Every value other than Classic Era counts as WoW Forever.
        const bool is_forever = f.flavor != qv::Flavor::ClassicEra;
        if (is_forever != (flavor == qv::Flavor::Forever)) continue;
        games_.push_back({i, f.flavor});
        QString text = kiv::plan_game_title(f.flavor);
        // With a single install the title is clear on its own; from two on, the folder tells equal
        // titles apart.
        if (installs_.size() >= 2) text += " in " + text_of(installs_[i].root);
        game_->addItem(text);
      }
    }
  }
  // Without a game chosen before: the first WoW Forever, the game the
  // leveling guides are for, else the first.
  int choice = games_.empty() ? -1 : 0;
  for (std::size_t i = 0; !had_game && i < games_.size(); ++i) {
    if (games_[i].flavor != qv::Flavor::ClassicEra) {
      choice = static_cast<int>(i);
      break;
    }
  }
  // When the game chosen before is gone, choice stays at 0, the first entry; the preference for
  // WoW Forever applies only when no game was chosen before.
  for (std::size_t i = 0; had_game && i < games_.size(); ++i) {
    if (installs_[games_[i].install].root == old_root && games_[i].flavor == old_flavor) {
      choice = static_cast<int>(i);
      break;
    }
  }
  game_->setCurrentIndex(choice);
  filling_ = false;

  not_found_->setVisible(games_.empty());
  send_card_->setVisible(!games_.empty());
  game_card_->setVisible(!games_.empty());
  game_changed();

  // game_changed has just selected a listed character or cleared the field, so a name typed by
  // hand would be lost. The old text is put back: as a list item when it matches one, otherwise as
  // typed text.
  if (!games_.empty() && !old_text.isEmpty()) {
    filling_ = true;
    const int item = character_->findText(old_text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (item >= 0)
      character_->setCurrentIndex(item);
    else
      character_->setEditText(old_text);
    filling_ = false;
    // The signals were held back while the text was restored, so the guides, note and summary are
    // brought up to date here.
    character_changed();
  }
}

void SendPage::game_changed() {
  // The character chosen before, to keep when the new game has it too.
  std::string before_name;
  // Copied as text, because the record lies in characters_, which is cleared a few lines below.
  if (const qv::CharacterRecord* before = chosen_character()) before_name = before->name;
  const QString before_text = character_->currentText();
  characters_.clear();
  filling_ = true;
  character_->clear();
  const GameEntry* entry = chosen_game();
  if (entry && entry->install < installs_.size()) {
    for (const qv::WowFlavor& f : installs_[entry->install].flavors) {
      // Compares the stored value itself, not just Classic Era against the rest, so the folder
      // read is one with the same value as the chosen entry. The first match is used.
      if (f.flavor != entry->flavor) continue;
      characters_ = qv::read_flavor_characters(fs_, f, nullptr);
      break;
    }
  }
  // Sorts indexes and leaves the records where they are, because each item stores its record's
  // index in characters_.
  std::vector<std::size_t> order(characters_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [this](std::size_t a, std::size_t b) { return characters_[a].label < characters_[b].label; });
  std::vector<std::string> seen;
  for (std::size_t i : order) {
    const std::string& text = characters_[i].label;
    // Characters are looked up again by their text, so two items with one label could not be told
    // apart; a repeated or empty label is left out.
    if (text.empty() || std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
    seen.push_back(text);
    character_->addItem(text_of(text), static_cast<qulonglong>(i));
  }
  if (character_->count() > 0) {
    // The same character (its label), else one of the same name on another
    // realm, else the first.
    int keep =
        before_text.isEmpty() ? -1 : character_->findText(before_text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // If the character was saved on one realm and the new game knows the same name on another,
    // that one is selected. A typed name that matched no record leaves before_name empty and skips
    // this loop.
    for (int i = 0; keep < 0 && !before_name.empty() && i < character_->count(); ++i) {
      const qulonglong index = character_->itemData(i).toULongLong();
      if (index < characters_.size() && characters_[index].name == before_name) keep = i;
    }
    // keep is -1 when neither search found anything, and the maximum with 0 then selects the first
    // character.
    character_->setCurrentIndex(std::max(keep, 0));
  } else {
    character_->setCurrentIndex(-1);
    character_->setEditText(QString());
  }
  filling_ = false;
  say_nothing();
  character_changed();
  reload_list();
}

// Looks the record up by the text in the field, not by the current index, which can still point at
// the last picked item while another name is typed. A typed name equal to a label therefore counts
// as that saved character. The pointer is good until game_changed reads the characters again.
const qv::CharacterRecord* SendPage::chosen_character() const {
  const int item = character_->findText(character_->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (item < 0) return nullptr;
  const qulonglong index = character_->itemData(item).toULongLong();
  return index < characters_.size() ? &characters_[index] : nullptr;
}

// Fills target from the saved record with its realm, or from the typed text when no record
// matches. On false there is no game or no name, and target must not be used.
bool SendPage::who(kiv::PlanFor& target) const {
  const GameEntry* entry = chosen_game();
  if (!entry) return false;
  if (const qv::CharacterRecord* record = chosen_character())
    target = kiv::plan_for_saved_character(entry->flavor, record->name, record->realm);
  else
    target = kiv::plan_for_typed_name(entry->flavor, s8(character_->currentText()));
  return !target.character.empty();
}

// guides_ and the items of guide_ share their order. In Classic Era both are empty, so this gives
// null.
const kiv::SendGuide* SendPage::chosen_guide() const {
  const int i = guide_->currentIndex();
  if (i < 0 || static_cast<std::size_t>(i) >= guides_.size()) return nullptr;
  return guides_[static_cast<std::size_t>(i)];
}

void SendPage::character_changed() {
  // The guides come first, because update_summary at the end reads the chosen one.
  fill_guides();
  QString note;
  const qv::CharacterRecord* record = chosen_character();
  const QString profession = profession_->currentText();
  // A typed name has no record and so gets no note. A record with both profession lists empty gets
  // none either, rather than a claim that the character lacks the profession.
  if (record && !profession.isEmpty() &&
      !(record->primary_professions.empty() && record->secondary_professions.empty())) {
    const std::string wanted = s8(profession);
    const qv::ProfessionEntry* found = nullptr;
    for (const auto* list : {&record->primary_professions, &record->secondary_professions})
      for (const qv::ProfessionEntry& p : *list)
        if (p.name == wanted) found = &p;  // a later match wins
    const GameEntry* entry = chosen_game();
    // The name takes the same route as the plan's own target, so the note uses the character name
    // that the plan will carry.
    const QString name = text_of(
        kiv::plan_for_saved_character(entry ? entry->flavor : qv::Flavor::ClassicEra, record->name, record->realm)
            .character);
    if (found)
      note = name + " had " + profession + " at " + QString::number(found->rank) + " when the game last saved.";
    else
      note = name + " did not have " + profession +
             " when the game last saved. The plan is kept in the game for when the character does.";
  }
  skill_note_->setText(note);
  skill_note_->setVisible(!note.isEmpty());
  update_summary();
}

// Offers the guides that fit the character's faction and race and selects one in this order: the
// hand-picked guide, the one for the character's level, the one selected before, the first.
void SendPage::fill_guides() {
  // The guide chosen before: kept when it was chosen by hand; one the page
  // chose for another character's level gives way to this one's level.
  const QString before = guide_->currentData().toString();
  filling_ = true;
  // Clearing also drops the current data, which is why the earlier guide was read beforehand.
  guide_->clear();
  guides_.clear();
  const GameEntry* entry = chosen_game();
  if (entry && entry->flavor != qv::Flavor::ClassicEra) {
    const qv::CharacterRecord* record = chosen_character();
    const std::string faction = record ? record->faction : std::string();
    const std::string race = record ? record->race_file : std::string();
    guides_ = kiv::send_guides_for(faction, race);
    // Without a known faction the list is not narrowed to one side, so the labels have to name the
    // faction.
    const bool with_faction = !record || record->faction.empty();
    for (const kiv::SendGuide* g : guides_)
      guide_->addItem(text_of(kiv::send_guide_label(*g, with_faction)), QString::fromUtf8(g->id.data(), g->id.size()));
    // findData gives -1 when this character's list lacks the hand-picked guide. hand_guide_ is
    // kept all the same, so the pick returns with a character whose list has it.
    int choice = hand_guide_.isEmpty() ? -1 : guide_->findData(hand_guide_);
    if (choice < 0) {
      // A missing record or a record without a level counts as level 0.
      const std::int64_t level = record && record->level ? *record->level : 0;
      if (const kiv::SendGuide* fit = kiv::send_guide_for_level(guides_, level)) {
        const auto it = std::find(guides_.begin(), guides_.end(), fit);
        choice = static_cast<int>(it - guides_.begin());
      }
    }
    // A typed name has no level: the guide chosen before stays.
    if (choice < 0 && !before.isEmpty()) choice = guide_->findData(before);
    if (choice < 0 && !guides_.empty()) choice = 0;
    guide_->setCurrentIndex(choice);
    guide_->setEnabled(true);
    guide_note_->setText(kGuideNote);
  } else {
    // The list stays empty here, so chosen_guide() gives null and update_summary keeps Send off.
    guide_->setEnabled(false);
    guide_note_->setText(kClassicGuideNote);
  }
  filling_ = false;
}

void SendPage::type_changed() {
  const int type = type_->currentIndex();
  for (int i = 0; i < 3; ++i) panels_[i]->setVisible(i == type);
  // Talent plans are sent from their own page, so type 1 has neither a Send button nor a summary
  // here.
  send_->setVisible(type != 1);
  summary_->setVisible(type != 1);
  send_->setText(type == 2 ? "Send this profession plan" : "Send this guide");
  update_summary();
}

// Builds the plan that a press of Send would build, describes it, and turns Send on only when
// there is one. The checks match those of send_clicked, and a new plan type needs a branch in
// both.
void SendPage::update_summary() {
  const int type = type_->currentIndex();
  QString text;
  bool can_send = false;
  kiv::PlanFor target;
  const GameEntry* entry = chosen_game();
  if (!entry) {
    // Nothing to say without a game.
  } else if (!who(target)) {
    text = kNoCharacter;
  } else {
    auto sentence = [&](const QString& kind, const qv::Plan& plan) {
      return "This sends a " + kind + " for " + text_of(kiv::plan_who(target.character, target.realm)) + " to " +
             kiv::plan_game_title(target.flavor) + ". " + text_of(kiv::plan_summary(plan));
    };
    if (type == 2) {
      // The preview is not written anywhere, so "0" stands in the place where send_clicked puts
      // the clock's time.
      const qv::Plan plan =
          kiv::plan_for_profession(target, s8(profession_->currentText()), s8(strategy_->currentData().toString()),
                                   s8(from_->currentData().toString()), goal_->value(), "0");
      text = sentence(text_of(kiv::plan_type_title("profession")).toLower(), plan);
      can_send = true;
    } else if (type == 0 && entry->flavor != qv::Flavor::ClassicEra) {
      if (const kiv::SendGuide* g = chosen_guide()) {
        text = sentence("leveling plan", kiv::plan_for_guide(target, *g, "0"));
        can_send = true;
      }
    }
  }
  summary_->setText(text);
  summary_->setVisible(type != 1 && !text.isEmpty());
  // A choice changed during a write can turn the button on again early; a press then ends at the
  // first check of run_write.
  send_->setEnabled(can_send);
}

// Reads the controls again at the moment of the press instead of reusing the previewed plan, so
// the plan carries the current choices and a real time stamp.
void SendPage::send_clicked() {
  kiv::PlanFor target;
  const qv::WowInstall* install = chosen_install();
  if (!install || !who(target)) {
    kiv::PlanSendOutcome refused;
    refused.headline = kNoCharacter;
    say(refused);
    return;
  }
  const std::string stamp = clock_->now();
  qv::Plan plan;
  const int type = type_->currentIndex();
  if (type == 2) {
    plan = kiv::plan_for_profession(target, s8(profession_->currentText()), s8(strategy_->currentData().toString()),
                                    s8(from_->currentData().toString()), goal_->value(), stamp);
  } else if (type == 0) {
    const kiv::SendGuide* g = chosen_guide();
    if (!g) return;
    plan = kiv::plan_for_guide(target, *g, stamp);
  } else {
    return;
  }
  const qv::IFileSystem* fs = &fs_;
  qv::IClock* clock = clock_;
  // The install and the plan are copied, because the user may change the choices or the games may
  // be refilled before the work has finished. The file system and the clock go in as pointers and
  // must outlive it.
  run_write(install->root, [fs, clock, install = *install, plan](const std::atomic<bool>* cancel) {
    return kiv::send_plan_in_place_of_older(*fs, install, plan, *clock, cancel);
  });
}

void SendPage::remove_clicked(const std::string& id) {
  const qv::WowInstall* install = chosen_install();
  if (!install) return;
  const qv::IFileSystem* fs = &fs_;
  qv::IClock* clock = clock_;
  // The id is copied into the work as well: the reference leads into the click handler of a row
  // that reload_list may delete.
  run_write(install->root,
            [fs, clock, install = *install, flavor = chosen_game()->flavor, id](const std::atomic<bool>* cancel) {
              return kiv::remove_plan_from_game(*fs, install, flavor, id, *clock, cancel);
            });
}

// Starts one write at a time and puts the page into its waiting state. The caller must have
// checked that an install is chosen. When the runner does not take the job, the page is left as it
// was.
void SendPage::run_write(const std::string& root, std::function<kiv::PlanSendOutcome(const std::atomic<bool>*)> write) {
  if (write_running()) return;
  if (!jobs_)
    jobs_ = std::make_unique<kiv::JobRunner>([this](std::function<void()> fn) {
      // With the page as its context, the queued call runs on the page's thread, where widgets may
      // be touched, and Qt drops it if the page is destroyed first.
      QMetaObject::invokeMethod(
          this, [fn = std::move(fn)]() { fn(); }, Qt::QueuedConnection);
    });
  // A running install, or one stopped halfway, is what a write waits for
  // (or finishes first); the line says so. Otherwise the write is quick.
  bool waits = false;
  if (const GameEntry* entry = chosen_game())
    if (const qv::WowFlavor* f = kiv::version_folder_of(*chosen_install(), entry->flavor))
      waits = qv::install_running_into(*f);
  // Both objects are shared between the page and the job, so the work can still read the flag and
  // store its result after the page has let go of its own copies.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  auto result = std::make_shared<kiv::PlanSendOutcome>();
  const bool started = jobs_->start([write = std::move(write), cancelled, result] { *result = write(cancelled.get()); },
                                    [this, result] { write_done(*result); });
  if (!started) return;
  cancelled_ = cancelled;
  waiting_->setText(waits ? text_of(kiv::plan_waiting_words(root)) : QString("Sending..."));
  // A wait can be long: it is announced, with what it waits for.
  if (waits) announce_outcome(*this, waiting_->text());
  cancel_->setEnabled(true);
  // A quick write shows just "Sending..."; Cancel appears when there is an install to wait for.
  cancel_->setVisible(waits);
  busy_->show();
  // Turned off, the button would hand its focus on to the next control (a
  // screen reader reads that, then the button again): with the focus it
  // stays on meanwhile, and a second press finds the write running.
  refocus_send_ = send_->hasFocus();
  if (!refocus_send_) send_->setEnabled(false);
  // A Remove with the focus stays on too, for the same reason.
  refocus_row_ = -1;
  // At most one row has the focus, and its index is noted for write_done. When the focus is
  // elsewhere refocus_row_ stays -1, which also tells Cancel to send the focus to Send.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].remove->hasFocus())
      refocus_row_ = static_cast<int>(i);
    else
      rows_[i].remove->setEnabled(false);
  }
}

void SendPage::write_done(const kiv::PlanSendOutcome& outcome) {
  // The write has ended, so Cancel and the destructor have nothing left to stop.
  cancelled_.reset();
  // Turns Send on again if the current choices allow it. This must come before the focus is given
  // back, since a disabled button cannot take it.
  update_summary();
  // The focus back on the button that started the send when Cancel had
  // taken it; before Cancel hides, so the focus does not pass through the
  // next control on the way.
  QWidget* now = QApplication::focusWidget();
  // The flag is cleared whatever the other conditions say, so an old wish cannot move the focus
  // after a later write. A user who has moved on to another control keeps the focus there.
  if (std::exchange(refocus_send_, false) && (now == nullptr || now == cancel_) && send_->isEnabled())
    send_->setFocus(Qt::OtherFocusReason);
  busy_->hide();
  // A Remove that started the write: the list shows what is left before
  // the outcome is said, and the focus goes to the Remove of the row now in
  // its place (or the one above it; Send to game when none is left), never
  // through the controls after the list.
  const int row = std::exchange(refocus_row_, -1);
  // Read again, because the steps above may have moved the focus or hidden the widget that had it.
  now = QApplication::focusWidget();
  const bool refocus_row =
      row >= 0 &&
      (now == nullptr || now == cancel_ ||
       (static_cast<std::size_t>(row) < rows_.size() && now == rows_[static_cast<std::size_t>(row)].remove));
  if (refocus_row) {
    // Dropped before the rows are hidden; otherwise Qt would pass the focus to the next control
    // while the old button disappears.
    if (QApplication::focusWidget() != nullptr) QApplication::focusWidget()->clearFocus();
    reload_list();
    // With rows 0 to 2, removing row 1 leaves two, and min(1, 1) selects the row that moved up.
    // Removing row 2 gives min(2, 1) = 1, the row above. If the removal failed, the index still
    // fits and the focus returns to the same plan.
    QWidget* next =
        rows_.empty() ? static_cast<QWidget*>(send_) : rows_[std::min<std::size_t>(row, rows_.size() - 1)].remove;
    if (next->isEnabled()) next->setFocus(Qt::OtherFocusReason);
  }
  say(outcome);
  // The spoken text joins the same headline and lines with spaces, where the box on the page
  // breaks them with line feeds.
  QString said = text_of(outcome.headline);
  for (const std::string& line : outcome.lines) said += QLatin1Char(' ') + text_of(line);
  announce_outcome(*this, said);
  // Reloaded after a failed write too, so the list shows what the file holds now. The other path
  // has already done it.
  if (!refocus_row) reload_list();
}

QString SendPage::waiting_text() const { return write_running() ? waiting_->text() : QString(); }

void SendPage::say(const kiv::PlanSendOutcome& outcome) {
  headline_->setText(text_of(outcome.headline));
  // The object name picks the look, so it has to be set before restyle() for the new one to apply.
  headline_->setObjectName(outcome.ok ? "good" : "attention");
  restyle(headline_);
  QString lines;
  for (const std::string& line : outcome.lines) {
    if (!lines.isEmpty()) lines += "\n";
    lines += text_of(line);
  }
  lines_->setText(lines);
  lines_->setVisible(!lines.isEmpty());
  result_->show();
}

void SendPage::say_nothing() {
  result_->hide();
  headline_->clear();
  lines_->clear();
}

QString SendPage::list_footer_text() const { return list_footer_->text(); }

QString SendPage::lead_text() const { return lead_->text(); }

// isHidden reports the label's own setting, so the answer is right even while the page or card
// around it is not on screen; isVisible would be false then.
bool SendPage::in_game_title_shown() const { return !in_game_title_->isHidden(); }

// Throws the shown rows away and builds them again from the plan file, so nothing about a plan is
// kept between calls. Runs after a game change and after each finished write.
void SendPage::reload_list() {
  for (ListedRow& row : rows_) {
    list_->removeWidget(row.frame);
    // Hidden at once, because deleteLater waits for the event loop and the old row would otherwise
    // stay on screen beside the new ones.
    row.frame->hide();
    row.frame->deleteLater();  // the click being handled may come from its own button
  }
  rows_.clear();
  const GameEntry* entry = chosen_game();
  const qv::WowInstall* install = chosen_install();
  // Where the suite is not installed nothing in the game reads the plans
  // yet: the lead makes no promise, the card is not headed "In the game
  // now", and the footer says why.
  const qv::WowFlavor* folder = entry && install ? kiv::version_folder_of(*install, entry->flavor) : nullptr;
  // Without a version folder there is nothing to check, and the page keeps its usual wording.
  const bool suite_missing = folder && qv::suite_not_installed(fs_, *folder);
  lead_->setText(suite_missing ? QString(kLead) : QString(kLead) + " " + kListFooter);
  in_game_title_->setVisible(!suite_missing);
  // The lead and the title are already set at this point. The rest of the card keeps its last
  // texts, which do not show, since show_games hides the card when there is no game.
  if (!entry || !install) return;
  const kiv::PlansInGame listing = kiv::plans_in_game(fs_, *install, entry->flavor);
  if (listing.list_ok) {
    list_header_->setText(QString("Every plan in ") + kiv::plan_game_title(entry->flavor) +
                          "'s plan file, in the order they were sent.");
    list_header_->setObjectName("pageLead");
  } else {
    // When the list could not be read, its message takes the place of the header and is marked for
    // attention.
    list_header_->setText(text_of(listing.message));
    list_header_->setObjectName("attention");
  }
  restyle(list_header_);
  for (const kiv::PlanRow& plan : listing.rows) {
    ListedRow row;
    row.id = plan.id;
    row.frame = new QFrame;
    row.frame->setObjectName("sendRow");
    auto* h = new QHBoxLayout(row.frame);
    h->setContentsMargins(0, 10, 0, 10);
    h->setSpacing(12);
    auto* v = new QVBoxLayout;
    v->setSpacing(4);
    row.title = label(text_of(plan.title), "sendRowTitle");
    QString text = text_of(plan.type_title) + " for " + text_of(plan.who) + ".";
    if (!plan.summary.empty()) text += " " + text_of(plan.summary);
    row.text = label(text, "pageLead");
    v->addWidget(row.title);
    v->addWidget(row.text);
    h->addLayout(v, 1);
    row.remove = new QPushButton("Remove");
    row.remove->setObjectName("quiet");
    row.remove->setToolTip("Takes this plan out of the plan file.");
    // The buttons all read "Remove", so the plan's title is added for assistive tools to tell them
    // apart.
    row.remove->setAccessibleName("Remove " + text_of(plan.title));
    h->addWidget(row.remove, 0, Qt::AlignTop);
    // The button remembers the plan's id, not its row number, because the numbers shift when the
    // list is rebuilt. The copy is needed since listing ends with this call.
    const std::string id = plan.id;
    connect(row.remove, &QPushButton::clicked, this, [this, id] { remove_clicked(id); });
    list_->addWidget(row.frame);
    rows_.push_back(std::move(row));
  }
  // A list that could not be read is not called empty: the line appears only when reading worked
  // and found no plans.
  empty_list_->setVisible(listing.list_ok && rows_.empty());
  list_footer_->setText(suite_missing ? text_of(kiv::plan_suite_missing_words(entry->flavor)) : QString(kListFooter));
}

}  // namespace kivui
