/*
 * Runs the talent planner page. The choosers and the clicks in the trees change one TalentPlan,
 * and refresh() then shows its points, ranks and level list. A new game or class goes through
 * fill_classes() and new_plan(), which replaces the plan and hands it to the three views. While
 * code fills or moves a box, filling_ is set, so that the box's signal is not taken for a user's
 * choice. A send builds its value here, runs send_talent_plan() as a job and ends in send_done().
 */
#include "talents/page/talent_page.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "install/plans_lock.h"
#include "plans/send_words.h"
#include "roster/characters.h"
#include "talents/page/talent_tree_accessible.h"
#include "talents/page/talent_tree_view.h"
#include "talents/talent_code.h"
#include "talents/talent_game_plan.h"
#include "talents/talent_texts.h"
#include "theme/page_helpers.h"
#include "theme/stacking_row.h"
#include "theme/table_accessible.h"
#include "theme/theme.h"

namespace kivui {

namespace {

// theme::fill() replaces the marks between @ signs when the constructor sets the sheet. The rules
// with [kind=...] and [unmet=...] follow properties set at run time and need repolish() after each
// change.
constexpr char kStyleTemplate[] =
    "\n"
    "QWidget#talentPage { background: @window@; }\n"
    "QFrame#talentTree, QFrame#talentSide { background: @cardFill@; border: @line@px solid @hairline@; "
    "border-radius: @r.card@px; }\n"
    "QLabel#talentTreeName { @font.head@ font-size: 15px; color: @heading@; }\n"
    "QLabel#talentTreePoints { color: @text@; @font.semi@ }\n"
    "QLabel#talentPoints { color: @text@; @font.semi@ }\n"
    "QLabel#talentMessage { color: @inkSoft@; }\n"
    "QLabel#talentMessage[kind=\"good\"] { color: @done@; }\n"
    "QLabel#talentMessage[kind=\"bad\"] { color: @warn@; }\n"
    "QListWidget#talentOrder { background: @card@; color: @text@; border: @line@px solid @hairline@; "
    "border-radius: @r.control@px; outline: none; font-size: @px.note@px; }\n"
    "QListWidget#talentOrder:focus { border: @line@px solid @accent@; }\n"
    "QListWidget#talentOrder::item { padding: 2px @sp.s@px; }\n"
    "QFrame#talentTip { background: @button@; border: @line@px solid @slotLine@; border-radius: @r.card@px; }\n"
    "QLabel#talentTipName { color: @heading@; @font.semi@ font-size: 14px; }\n"
    "QLabel#talentTipRank { color: @text@; }\n"
    "QLabel#talentTipNeeds { color: @inkSoft@; }\n"
    "QLabel#talentTipNeeds[unmet=\"true\"] { color: @warn@; }\n"
    "QLabel#talentTipNote { color: @tipBody@; }\n"
    "QLabel#talentTipHint { color: @inkSoft@; font-size: @px.note@px; }\n";

constexpr char kIntro[] =
    "Click a talent to add a rank. The list on the right shows which talent comes at which level.";
constexpr char kAddFirst[] = "Add at least one talent first.";

QLabel* plain_label(const QString& text, const char* name, bool wrap) {
  // Plain text, because labels also show names and words from data, which Qt could otherwise take
  // for rich text.
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  if (name) l->setObjectName(name);
  l->setWordWrap(wrap);
  return l;
}

// The box has no label beside it: its name for assistive tools is its own.
QComboBox* chooser(const char* name, const char* accessible, const char* tip) {
  auto* c = new QComboBox;
  c->setObjectName(name);
  c->setAccessibleName(accessible);
  c->setToolTip(tip);
  c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return c;
}

QPushButton* button(const char* text, const char* name, const char* tip) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  b->setToolTip(tip);
  return b;
}

// Qt matches property selectors when a widget is polished. Without this, a label would keep its
// old colour after its property changed.
void repolish(QWidget* w) {
  w->style()->unpolish(w);
  w->style()->polish(w);
  w->update();
}

// Decides which game folders fill_characters() reads.
qv::Flavor flavor_of(kiv::TalentGame game) {
  return game == kiv::TalentGame::Forever ? qv::Flavor::Forever : qv::Flavor::ClassicEra;
}

}  // namespace

TalentPage::TalentPage(kiv::ICore& core, qv::IClock* clock, QWidget* parent, const kiv::TalentData* data)
    : QWidget(parent), core_(core), data_(data ? *data : kiv::talent_data()) {
  // A clock passed in is not owned and must outlive the page. A send in progress reads it through
  // the same pointer.
  if (clock) {
    clock_ = clock;
  } else {
    own_clock_ = qv::make_system_clock();
    clock_ = own_clock_.get();
  }
  setObjectName("talentPage");
  // A QWidget subclass does not paint its style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground, true);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(20, 14, 20, 14);
  page->setSpacing(8);
  page->addWidget(plain_label("Talent planner", "pageTitle", false));
  page->addWidget(plain_label(
      "Plan a talent build for any class. Dovrane Kiv only plans: you spend the points yourself in the game.",
      "pageLead", true));

  // Row 3: game, class, character, level.
  auto* choose = new QHBoxLayout;
  choose->setSpacing(8);
  game_box_ = chooser("talentGame", "Game", "The game to plan for");
  game_box_->addItem(kiv::talent_game_title(kiv::TalentGame::Era));
  game_box_->addItem(kiv::talent_game_title(kiv::TalentGame::Forever));
  class_box_ = chooser("talentClass", "Class", "The class to plan for");
  character_box_ = chooser("talentCharacter", "Character",
                           "Start from one of your characters: its class and level are picked for you, and a sent plan "
                           "is for it");
  // Long character names must not widen the page: the box asks for 18 characters and takes the
  // row's spare width instead.
  character_box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  character_box_->setMinimumContentsLength(18);
  level_box_ = chooser("talentLevel", "Level", "The level to plan for: one talent point a level from 10");
  level_box_->setMaxVisibleItems(14);
  choose->addWidget(game_box_);
  choose->addWidget(class_box_);
  choose->addWidget(character_box_, 1);
  choose->addWidget(level_box_);
  page->addLayout(choose);

  // Row 4: points, builds, reset.
  auto* row4 = new QHBoxLayout;
  row4->setSpacing(8);
  points_ = plain_label("", "talentPoints", false);
  builds_ = chooser("talentBuilds", "Suggested builds", "Fill the trees from a build made for this class");
  builds_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  builds_->setMinimumContentsLength(26);
  reset_ = button("Reset", "quiet", "Takes every point out of the plan");
  row4->addWidget(points_, 1);
  row4->addWidget(builds_);
  row4->addWidget(reset_);
  page->addLayout(row4);

  // Row 5: the three trees and the side frame.
  page->addLayout(build_trees_row(), 1);

  // Row 6: the message.
  message_ = plain_label("", "talentMessage", true);
  message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Keeps room for two lines, so a message that wraps once does not push the trees up.
  message_->setMinimumHeight(2 * QFontMetrics(message_->font()).lineSpacing() + 2);
  page->addWidget(message_);

  build_tip();

  setStyleSheet(theme::fill(QString::fromUtf8(kStyleTemplate)));

  connect_controls();

  // The signals are connected by now. Without filling_, the new index would run set_game(), and
  // the page would be filled twice.
  filling_ = true;
  game_box_->setCurrentIndex(1);
  filling_ = false;
  // The order matters: fill_classes() settles the class that new_plan() builds for. The intro is
  // said last, and only new_plan() makes the plan that the later calls rely on.
  fill_classes();
  new_plan();
  fill_characters();
  say(kIntro);
}

// Row 5: the three trees and the side frame, which stands under them when the
// page is too narrow for both.
QBoxLayout* TalentPage::build_trees_row() {
  trees_row_ = new StackingRow;
  trees_row_->setSpacing(10);
  auto* row5 = new QHBoxLayout;
  row5->setSpacing(10);
  for (int t = 0; t < 3; ++t) {
    trees_[t] = new QFrame;
    trees_[t]->setObjectName("talentTree");
    auto* v = new QVBoxLayout(trees_[t]);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(4, 0, 4, 0);
    tree_names_[t] = plain_label("", "talentTreeName", false);
    tree_points_[t] = plain_label("", "talentTreePoints", false);
    head->addWidget(tree_names_[t]);
    head->addStretch(1);
    head->addWidget(tree_points_[t]);
    v->addLayout(head);
    views_[t] = new TalentTreeView;
    views_[t]->setObjectName(QStringLiteral("talentTreeView%1").arg(t + 1));
    // The views report through plain callbacks that hold the page's pointer; the destructor clears
    // them before the views go.
    views_[t]->on_click = [this](int talent, bool remove) { click_talent(talent, remove); };
    views_[t]->on_hover = [this](int talent) { show_tip(talent); };
    v->addWidget(views_[t], 1);
    row5->addWidget(trees_[t], 1);
  }
  trees_row_->addLayout(row5, 1);
  trees_row_->addWidget(build_side(), 0);
  return trees_row_;
}

// The side frame: the points level by level, the plan's name, copy and send.
QFrame* TalentPage::build_side() {
  side_ = new QFrame;
  side_->setObjectName("talentSide");
  // A first width only; resizeEvent() sets it by the width of the page.
  side_->setFixedWidth(236);
  auto* sv = new QVBoxLayout(side_);
  sv->setContentsMargins(10, 6, 10, 10);
  sv->setSpacing(6);
  sv->addWidget(plain_label("Level by level", "talentTreeName", false));
  order_ = new ListWidget;
  order_->setObjectName("talentOrder");
  order_->setSelectionMode(QAbstractItemView::NoSelection);
  // A Tab stop: the arrows and Page Up and Page Down scroll it.
  order_->setFocusPolicy(Qt::StrongFocus);
  order_->setAccessibleName(QStringLiteral("Level by level"));
  order_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Rows too long for the frame are cut with an ellipsis; refresh() puts the full text in each
  // row's tooltip.
  order_->setTextElideMode(Qt::ElideRight);
  sv->addWidget(order_, 1);
  plan_name_ = new QLineEdit;
  plan_name_->setObjectName("talentPlanName");
  plan_name_->setPlaceholderText("Plan name");
  plan_name_->setAccessibleName("Plan name");
  // 40 UTF-16 units take at most 120 bytes in UTF-8, since a unit needs up to 3 and a surrogate
  // pair 4 for its two. That just fits the limit in plan_title().
  plan_name_->setMaxLength(40);
  plan_name_->setToolTip("The name the plan has in the game");
  sv->addWidget(plan_name_);
  copy_ = button("Copy as import text", "quiet",
                 "Copies the plan as one line of text that Class & Spec in the game can import");
  send_ = button("Send to game", "talentSend",
                 "Puts the plan where the game reads it. Dovrane Kiv never spends talent points.");
  cancel_ = button("Cancel", "quiet", "Stops waiting for the install and sends nothing");
  cancel_->setObjectName("talentCancel");
  cancel_->hide();
  sv->addWidget(copy_);
  sv->addWidget(send_);
  sv->addWidget(cancel_);
  return side_;
}

// The tip floats over the page, outside every layout.
void TalentPage::build_tip() {
  tip_ = new QFrame(this);
  tip_->setObjectName("talentTip");
  tip_->setFixedWidth(250);
  // The mouse reaches the tile under the tip. Otherwise a tip that covers the pointer would end
  // the hover that shows it.
  tip_->setAttribute(Qt::WA_TransparentForMouseEvents);
  tip_->hide();
  auto* tv = new QVBoxLayout(tip_);
  tv->setContentsMargins(10, 8, 10, 8);
  tv->setSpacing(4);
  const char* tip_names[5] = {"talentTipName", "talentTipRank", "talentTipNeeds", "talentTipNote", "talentTipHint"};
  for (int i = 0; i < 5; ++i) {
    // show_tip() fills these by position: name, rank, needs, note, hint. A change of order must be
    // made in both places.
    tip_labels_[i] = plain_label("", tip_names[i], true);
    tv->addWidget(tip_labels_[i]);
  }
}

void TalentPage::connect_controls() {
  // The box order is fixed by the constructor: Era at 0, Forever at 1. set_game() relies on the
  // same order.
  connect(game_box_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (filling_) return;
    set_game(i == 1 ? kiv::TalentGame::Forever : kiv::TalentGame::Era);
  });
  connect(class_box_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (filling_ || i < 0) return;
    set_class(class_box_->itemData(i).toString().toStdString());
  });
  connect(character_box_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (filling_ || i < 0) return;
    pick_character(i);
  });
  connect(level_box_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (filling_ || i < 0) return;
    level_chosen(i);
  });
  // activated comes only from the user, so moving this box in code needs no guard here. Entry 0 is
  // the prompt and loads nothing.
  connect(builds_, &QComboBox::activated, this, [this](int i) {
    if (i >= 1) load_build(builds_->itemData(i).toString().toStdString());
  });
  connect(reset_, &QPushButton::clicked, this, [this] { reset_plan(); });
  connect(copy_, &QPushButton::clicked, this, [this] { copy_import_text(); });
  connect(send_, &QPushButton::clicked, this, [this] { send_plan(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { cancel_send(); });
}

TalentPage::~TalentPage() {
  // A send still waiting for an install gives up now, so the runner's wait
  // for its work is short.
  if (cancelled_) cancelled_->store(true);
  // The job may be using own_clock_ and the runner calls back into this page, so the runner goes
  // first, while the members are still whole.
  jobs_.reset();
  // The trees go with QWidget's destructor, after the plan: a tile that has
  // the focus then loses it, and that must not reach the plan.
  for (TalentTreeView* view : views_) {
    view->on_hover = nullptr;
    view->on_click = nullptr;
  }
}

// If both flags are set, bad wins. With neither, the kind is plain, which has no rule of its own
// and shows the label's base colour.
void TalentPage::say(const QString& text, bool bad, bool good) {
  message_->setText(text);
  message_->setProperty("kind", bad ? "bad" : good ? "good" : "plain");
  repolish(message_);
}

QString TalentPage::message() const { return message_->text(); }

void TalentPage::fill_classes() {
  filling_ = true;
  class_box_->clear();
  const std::vector<const kiv::TalentClass*> classes = data_.classes_of(game_);
  // The class stays chosen if the game has it; otherwise the first one is taken and class_token_
  // follows. With no classes the box shows nothing and the token is left alone.
  int chosen = 0;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    class_box_->addItem(text_of(classes[i]->name), text_of(classes[i]->token));
    if (classes[i]->token == class_token_) chosen = static_cast<int>(i);
  }
  class_box_->setCurrentIndex(classes.empty() ? -1 : chosen);
  if (!classes.empty()) class_token_ = classes[static_cast<std::size_t>(chosen)]->token;
  filling_ = false;
}

void TalentPage::new_plan() {
  const kiv::TalentClass* cls = data_.find(game_, class_token_);
  if (!cls) {
    const std::vector<const kiv::TalentClass*> classes = data_.classes_of(game_);
    if (classes.empty()) return;
    cls = classes.front();
    class_token_ = cls->token;
  }
  const kiv::TalentRules& rules = data_.rules_of(game_);
  // The level carries over when the game or class changes; the first plan starts at the highest
  // level.
  const int level = plan_ ? plan_->level() : rules.max_level;
  plan_ = std::make_unique<kiv::TalentPlan>(*cls, rules);
  plan_->set_level(level);

  filling_ = true;
  level_box_->clear();
  for (int l = plan_->rules().first_level; l <= plan_->rules().max_level; ++l)
    level_box_->addItem(QStringLiteral("Level %1").arg(l), l);
  // The level is read back from the plan, not from the variable, so the box shows what the plan
  // took.
  level_box_->setCurrentIndex(level_box_->findData(plan_->level()));
  plan_name_->clear();
  filling_ = false;

  // The views get a bare pointer to the plan, so a new plan must reach them before refresh() asks
  // them to redraw.
  for (int t = 0; t < 3; ++t) views_[t]->show_tree(plan_.get(), t);
  show_tip(0);
  fill_builds();
  refresh();
}

// Entry 0 is a prompt, or says that there is no build; the builds after it carry their id as item
// data, which load_build() looks up.
void TalentPage::fill_builds() {
  filling_ = true;
  builds_->clear();
  const kiv::TalentClass* cls = plan_ ? plan_->talent_class() : nullptr;
  const bool any = cls && !cls->builds.empty();
  builds_->addItem(any ? "Start from a ready-made build" : "No ready-made build for this class yet");
  int widest = 0;
  const QFontMetrics fm(builds_->font());
  if (cls) {
    // Groups the builds by tree and keeps the data's order within each. A build whose tree is not
    // 0, 1 or 2 is not listed.
    for (int tree = 0; tree < 3; ++tree) {
      for (const kiv::TalentBuild& b : cls->builds) {
        if (b.tree != tree) continue;
        const QString text = text_of(kiv::talent_build_words(*cls, b));
        builds_->addItem(text, text_of(b.id));
        builds_->setItemData(builds_->count() - 1, b.description.empty() ? text : text_of(b.description),
                             Qt::ToolTipRole);
        widest = std::max(widest, fm.horizontalAdvance(text));
      }
    }
  }
  // The closed box is narrower than many build texts may be, so the open list gets the widest text
  // plus 40 pixels. With only the prompt it falls back to 40, so that the last class's width does
  // not linger.
  builds_->view()->setMinimumWidth(builds_->count() > 1 ? widest + 40 : 40);
  builds_->setEnabled(any);
  builds_->setCurrentIndex(0);
  filling_ = false;
}

// Reads the saved characters of the chosen game again and keeps the pick by identity, since its
// position can change between two reads. The plan itself is not touched.
void TalentPage::fill_characters() {
  CharacterEntry remembered;
  const bool had = picked_ >= 1 && picked_ <= static_cast<int>(characters_.size());
  // A copy, because the list is cleared next.
  if (had) remembered = characters_[static_cast<std::size_t>(picked_ - 1)];

  characters_.clear();
  const qv::Flavor flavor = flavor_of(game_);
  if (core_.env().fs) {
    for (const kiv::FoundInstall& install : core_.overview().installs) {
      for (const kiv::FoundFlavor& f : install.flavors) {
        if (f.flavor != flavor) continue;
        for (const qv::CharacterRecord& r :
             qv::read_flavor_characters(*core_.env().fs, qv::WowFlavor{f.flavor, f.folder}, nullptr)) {
          CharacterEntry e;
          e.label = r.label;
          e.name = r.name;
          e.realm = r.realm;
          e.class_token = r.class_file;
          e.class_name = r.class_name;
          // 0 means no known level: it is missing, zero or negative. Large values are cut before
          // the cast so that they fit an int: 5000000000 becomes 1000000.
          e.level = r.level && *r.level > 0 ? static_cast<int>(std::min<std::int64_t>(*r.level, 1000000)) : 0;
          e.account = r.account;
          // send_plan() finds the install to write to by this root.
          e.root = install.root;
          characters_.push_back(std::move(e));
        }
      }
    }
  }

  filling_ = true;
  character_box_->clear();
  character_box_->addItem(characters_.empty() ? "No saved character" : "No character");
  // picked_ is the index in the box: 0 is no character, and characters_[i] stands at i + 1. A
  // remembered character that is gone leaves it at 0.
  picked_ = 0;
  for (std::size_t i = 0; i < characters_.size(); ++i) {
    const CharacterEntry& e = characters_[i];
    QString text = text_of(e.label);
    if (e.level > 0 || !e.class_name.empty()) {
      text += QString::fromUtf8(" \xc2\xb7 ");
      if (e.level > 0) text += QStringLiteral("level %1").arg(e.level);
      if (e.level > 0 && !e.class_name.empty()) text += ' ';
      text += text_of(e.class_name);
    }
    character_box_->addItem(text);
    // Name and realm alone could match the wrong entry when several accounts or installs are
    // listed.
    if (had && e.name == remembered.name && e.realm == remembered.realm && e.account == remembered.account &&
        e.root == remembered.root)
      picked_ = static_cast<int>(i) + 1;
  }
  character_box_->setCurrentIndex(picked_);
  filling_ = false;
}

void TalentPage::page_shown() {
  // The saved files may have changed while another page was open.
  fill_characters();
  refresh();
}

void TalentPage::set_game(kiv::TalentGame game) {
  // Without a plan, choosing the same game still goes through and tries to make one.
  if (game == game_ && plan_) return;
  game_ = game;
  filling_ = true;
  game_box_->setCurrentIndex(game == kiv::TalentGame::Forever ? 1 : 0);
  filling_ = false;
  // Cleared before fill_characters(), which would otherwise look for the old game's pick in the
  // new game and could find a namesake.
  picked_ = 0;
  fill_classes();
  new_plan();
  fill_characters();
  say(kIntro);
}

// Returns false, with nothing changed, for a class the game does not have. Choosing the plan's own
// class again keeps its points; another class starts an empty plan.
bool TalentPage::set_class(const std::string& token) {
  if (!data_.find(game_, token)) return false;
  if (plan_ && token == class_token_ && plan_->talent_class()->token == token) return true;
  class_token_ = token;
  // This clears and refills the box even when the choice came from the box itself; filling_ keeps
  // those signals from calling back here.
  fill_classes();
  new_plan();
  say(kIntro);
  return true;
}

// The plan decides which level it takes, so the box is moved to the plan's level after each
// change. A level that is not in the list would leave the box blank.
void TalentPage::show_plan_level() {
  filling_ = true;
  level_box_->setCurrentIndex(level_box_->findData(plan_->level()));
  filling_ = false;
}

void TalentPage::level_chosen(int index) {
  const int level = level_box_->itemData(index).toInt();
  if (!plan_) return;
  plan_->set_level(level);
  show_plan_level();
  refresh();
}

void TalentPage::set_level(int level) {
  if (!plan_) return;
  plan_->set_level(level);
  show_plan_level();
  refresh();
}

// Takes the box's index. 0 unpicks the character and leaves the plan as it is; an index out of
// range returns false.
bool TalentPage::pick_character(int index) {
  if (index < 0 || index > static_cast<int>(characters_.size())) return false;
  picked_ = index;
  filling_ = true;
  character_box_->setCurrentIndex(index);
  filling_ = false;
  if (index == 0) return true;
  const CharacterEntry e = characters_[static_cast<std::size_t>(index - 1)];
  // Class before level: a new class replaces the plan, and the level must be set on the new one.
  // With the same class the points already spent stay subject only to the level change.
  if (!e.class_token.empty() && e.class_token != class_token_) set_class(e.class_token);
  // A character without a known level leaves the plan's level alone.
  if (e.level > 0 && plan_) {
    plan_->set_level(e.level);
    show_plan_level();
    refresh();
  }
  return true;
}

void TalentPage::click_talent(int talent, bool remove) {
  if (!plan_) return;
  const kiv::TalentVerdict v = remove ? plan_->remove(talent) : plan_->add(talent);
  if (v.code != kiv::TalentVerdictCode::Allowed) {
    // The rank does not move, so the talent says nothing: the refusal is
    // announced as a job's outcome is.
    const QString why = text_of(kiv::talent_refusal_words(*plan_, v));
    say(why, true);
    announce_outcome(*this, why);
  } else {
    say(text_of(remove ? kiv::talent_removed_words(*plan_, talent) : kiv::talent_added_words(*plan_, talent)));
  }
  // Runs before the rank is announced, so the trees and the points already show what is spoken.
  refresh();
  // The new rank is announced too: screen readers speak no value of a list
  // item (the talent tells it as its value all the same).
  if (v.code == kiv::TalentVerdictCode::Allowed && plan_->talent_class() != nullptr)
    if (const kiv::Talent* t = plan_->talent_class()->find(talent))
      announce_outcome(*this,
                       text_of(t->name) + QStringLiteral(", ") + talent_rank_words(plan_->rank(talent), t->max_rank));
  // Rank, needs and hint may have changed with the click. A hidden tip stays hidden.
  if (tip_->isVisible()) show_tip(talent);
}

// Returns true only if the build was loaded. An unknown id says nothing; a refusal is said on the
// page and leaves the plan's name as it was.
bool TalentPage::load_build(const std::string& id) {
  if (!plan_) return false;
  const kiv::TalentBuild* b = plan_->talent_class()->find_build(id);
  if (!b) return false;
  const kiv::TalentVerdict v = plan_->load(*b);
  if (v.code != kiv::TalentVerdictCode::Allowed) {
    say(text_of(kiv::talent_refusal_words(*plan_, v)), true);
  } else {
    plan_name_->setText(text_of(b->name));
    say(text_of(kiv::talent_build_loaded_words(*b)));
  }
  // The level may differ after a load, so its box is set again. The build box returns to its
  // prompt, as it works like a menu and does not show which build is in the trees.
  filling_ = true;
  level_box_->setCurrentIndex(level_box_->findData(plan_->level()));
  builds_->setCurrentIndex(0);
  filling_ = false;
  refresh();
  return v.code == kiv::TalentVerdictCode::Allowed;
}

void TalentPage::reset_plan() {
  if (!plan_) return;
  // The plan object stays the same, so the views need no show_tree(), just the redraw in
  // refresh().
  plan_->reset();
  plan_name_->clear();
  say("Every point taken out. Click a talent to start again.");
  refresh();
}

// Shows the plan as it stands and changes nothing in it, so it can be called after any change. The
// boxes are left to the callers.
void TalentPage::refresh() {
  if (!plan_) {
    // There is no plan when the data had no class for the game, so the data's own error is shown
    // if it has one.
    say(data_.error.empty() ? QStringLiteral("The talent data could not be read.") : text_of(data_.error), true);
    return;
  }
  points_->setText(text_of(kiv::talent_points_words(*plan_)));
  const kiv::TalentClass& cls = *plan_->talent_class();
  for (int t = 0; t < 3; ++t) {
    // A class with fewer than three trees leaves the other headings empty.
    tree_names_[t]->setText(static_cast<std::size_t>(t) < cls.trees.size() ? text_of(cls.trees[t].name) : QString());
    tree_points_[t]->setText(QString::number(plan_->spent(t)));
    views_[t]->ranks_changed();
  }
  order_->clear();
  for (const kiv::TalentOrderRow& row : plan_->order()) {
    const QString text = text_of(kiv::talent_order_words(*plan_, row));
    // Passing the list as parent adds the row to it and gives it ownership, so clear() frees the
    // rows.
    auto* item = new QListWidgetItem(text, order_);
    item->setToolTip(text);
  }
  // Empty, the list would be a stop that says nothing.
  order_->setFocusPolicy(order_->count() > 0 ? Qt::StrongFocus : Qt::NoFocus);
  // The last levels are kept in sight, where a newly added point usually lands.
  order_->scrollToBottom();
}

// Shows the tip for a talent of the plan's class. Any other id hides it, which new_plan() uses by
// passing 0.
void TalentPage::show_tip(int talent) {
  const kiv::Talent* t = plan_ ? plan_->talent_class()->find(talent) : nullptr;
  if (!t) {
    tip_->hide();
    return;
  }
  const kiv::TalentTip tip = kiv::talent_tip(*plan_, talent);
  const std::string* texts[5] = {&tip.name, &tip.rank, &tip.needs, &tip.note, &tip.hint};
  for (int i = 0; i < 5; ++i) tip_labels_[i]->setText(text_of(*texts[i]));
  tip_labels_[2]->setVisible(!tip.needs.empty());
  tip_labels_[3]->setVisible(!tip.note.empty());
  tip_labels_[4]->setVisible(true);
  const kiv::TalentVerdictCode code = plan_->can_add(talent).code;
  // Only these two refusals colour the needs line as a warning. A talent refused for another
  // reason keeps it in the soft colour.
  tip_labels_[2]->setProperty("unmet",
                              code == kiv::TalentVerdictCode::GateNotMet || code == kiv::TalentVerdictCode::NoArrow);
  repolish(tip_labels_[2]);

  QLayout* layout = tip_->layout();
  // Labels were just shown, hidden or refilled, so the layout must be brought up to date before it
  // is asked for a height.
  layout->activate();
  // Wrapped labels get taller as they get narrower, so the height is asked for at 250, the width
  // fixed in build_tip().
  const int h = layout->hasHeightForWidth() ? layout->totalHeightForWidth(250) : layout->totalSizeHint().height();
  tip_->setFixedHeight(h);

  const TalentTreeView* view = views_[std::clamp(t->tree, 0, 2)];
  // Tiles are measured in their view, but the tip is a child of the page, so the rectangles are
  // moved to page coordinates.
  auto on_page = [&](int id) {
    const QRect tile = view->tile_rect(id);
    return QRect(view->mapTo(this, tile.topLeft()), tile.size());
  };
  const QRect r = on_page(talent);
  // The tile the keys go to next stays in sight: Tab and the arrows walk the
  // tiles in reading order, and a tip over that tile hides where focus goes.
  QRect next;
  const std::vector<int> order = view->reading_order();
  const auto at = std::find(order.begin(), order.end(), talent);
  // For the last tile next stays null, and only the tile itself must be kept free.
  if (at != order.end() && at + 1 != order.end()) next = on_page(*(at + 1));
  const int w = tip_->width();
  // Keeps 8 pixels free at the edges: a page 800 wide and a tip of 250 give 542. On a page too
  // small for that it is 8, since std::clamp needs an upper bound no lower than the lower one.
  const int max_x = width() - w <= 16 ? 8 : width() - w - 8;
  const int max_y = height() - h <= 16 ? 8 : height() - h - 8;
  auto placed = [&](int x, int y) { return QRect(std::clamp(x, 8, max_x), std::clamp(y, 8, max_y), w, h); };
  // Beside the tile (right, else left), then above or below its row; the
  // first place that leaves both the tile and the next one free.
  const QRect places[] = {placed(r.right() + 8, r.top()),         placed(r.left() - w - 8, r.top()),
                          placed(r.right() + 8, r.top() - h - 8), placed(r.left() - w - 8, r.top() - h - 8),
                          placed(r.left(), r.top() - h - 8),      placed(r.left(), r.bottom() + 8)};
  // The fallback if every place covers a tile, which clamping to the page can cause. With the
  // tile's right edge at 560 on a page 800 wide, 560 + 8 + 250 = 818 is past 792, so the left side
  // is taken.
  QRect chosen = r.right() + 8 + w > width() - 8 ? places[1] : places[0];
  for (const QRect& p : places) {
    if (!p.intersects(r) && (next.isNull() || !p.intersects(next))) {
      chosen = p;
      break;
    }
  }
  tip_->move(chosen.topLeft());
  tip_->show();
  tip_->raise();
}

// The trimmed name typed by the user, or the plan's default name if that is empty. Both the copied
// text and the sent plan use it.
std::string TalentPage::plan_title() const {
  QString t = plan_name_->text().trimmed();
  // Holds the title to 120 bytes of UTF-8. It is cut by whole characters: both halves of a
  // surrogate pair go together, as half a pair is not valid text.
  while (t.toUtf8().size() >= 121) {
    const bool pair = t.size() >= 2 && t.at(t.size() - 1).isLowSurrogate() && t.at(t.size() - 2).isHighSurrogate();
    t.chop(pair ? 2 : 1);
  }
  if (!t.isEmpty()) return t.toStdString();
  return plan_ ? kiv::talent_default_plan_name(*plan_) : std::string();
}

QString TalentPage::import_text() const {
  if (!plan_) return QString();
  return text_of(kiv::talent_import_text(*plan_->talent_class(), plan_->rules(), plan_title(), plan_->points()));
}

void TalentPage::copy_import_text() {
  if (!plan_) return;
  if (plan_->points().empty()) {
    say(kAddFirst, true);
    return;
  }
  QGuiApplication::clipboard()->setText(import_text());
  say("Copied. In the game, open Class & Spec and use Import text on the Talents tab.");
}

// Checks the plan and the character first, then gathers all the job needs by value and starts it.
// The outcome comes later, in send_done().
void TalentPage::send_plan() {
  if (!plan_) return;
  // A send refused is the press's outcome: said on the page and announced.
  auto refuse = [this](const QString& text) {
    say(text, true);
    announce_outcome(*this, text);
  };
  if (plan_->points().empty()) return refuse(kAddFirst);
  if (characters_.empty()) return refuse(text_of(kiv::talent_no_character_words(game_)));
  if (picked_ == 0) return refuse(QStringLiteral("Pick a character to send this plan to."));
  const CharacterEntry& e = characters_[static_cast<std::size_t>(picked_ - 1)];
  // The class can be changed by hand after a character was picked, so the two may differ here. A
  // character with no saved class is let through.
  if (!e.class_token.empty() && e.class_token != plan_->talent_class()->token)
    return refuse(text_of(kiv::talent_wrong_class_words(e.label, e.class_name.empty() ? e.class_token : e.class_name)));

  kiv::TalentPlanHeader header;
  kiv::talent_plan_who(e.name, e.realm, &header.character, &header.realm);
  header.title = plan_title();
  header.stamp = clock_->now();

  // Rebuilt from the current overview. If the character's root is no longer in it, the install
  // stays empty and goes on to send_talent_plan() like that.
  qv::WowInstall install;
  for (const kiv::FoundInstall& found : core_.overview().installs) {
    if (found.root != e.root) continue;
    install.root = found.root;
    for (const kiv::FoundFlavor& f : found.flavors) install.flavors.push_back({f.flavor, f.folder});
    break;
  }
  const qv::Plan value = kiv::talent_plan(*plan_->talent_class(), plan_->points(), header);
  if (!core_.env().fs) return say(text_of(kiv::talent_no_game_words()), true);
  // The send button can stay enabled during a send to keep its focus, so a second press has to end
  // here.
  if (send_running()) return;
  if (!jobs_)
    jobs_ = std::make_unique<kiv::JobRunner>([this](std::function<void()> fn) {
      QMetaObject::invokeMethod(
          this, [fn = std::move(fn)]() { fn(); }, Qt::QueuedConnection);
    });
  // The plans lock can hold the send while an install runs into the game:
  // the page says what it waits for, and Cancel gives up.
  bool waits = false;
  // Chooses only the words shown. Whether the send really waits is settled by the job itself.
  for (const qv::WowFlavor& f : install.flavors) waits = waits || qv::install_running_into(f);
  // Shared by the page and the job, so it lives as long as either needs it. The same goes for the
  // result.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  auto result = std::make_shared<kiv::PlanSendOutcome>();
  // The job gets copies and these two pointers and does not read the page's members, which the
  // user can go on changing meanwhile.
  const qv::IFileSystem* fs = core_.env().fs;
  const qv::IClock* clock = clock_;
  const bool started =
      jobs_->start([fs, clock, install, value, cancelled,
                    result] { *result = kiv::send_talent_plan(*fs, install, value, *clock, cancelled.get()); },
                   [this, result] { send_done(*result); });
  if (!started) return;
  // Kept only once the job has started, so cancel_send() and the destructor reach this send's flag
  // and no other.
  cancelled_ = cancelled;
  say(waits ? text_of(kiv::plan_waiting_words(install.root)) : QStringLiteral("Sending..."));
  // A wait can be long: it is announced, with what it waits for.
  if (waits) announce_outcome(*this, text_of(kiv::plan_waiting_words(install.root)));
  // Turned off, the send button would hand its focus on to the next control
  // (a screen reader reads that, then the button again): with the focus it
  // stays on meanwhile, and a second press finds the send running. Cancel is
  // the next stop.
  cancel_->setEnabled(true);
  cancel_->show();
  if (!send_->hasFocus()) send_->setEnabled(false);
}

// Only asks the job to stop. The page stays in its sending state until send_done() arrives with
// the outcome.
void TalentPage::cancel_send() {
  if (cancelled_) cancelled_->store(true);
  // Turned off with the focus, Cancel would hand it on to the next control
  // of the window: it goes back to the send button, which ignores a press
  // until the send has ended.
  if (cancel_->hasFocus()) {
    // Enabled first, because a disabled widget cannot take the focus.
    send_->setEnabled(true);
    send_->setFocus(Qt::OtherFocusReason);
  }
  cancel_->setEnabled(false);
}

void TalentPage::send_done(const kiv::PlanSendOutcome& out) {
  cancelled_.reset();
  // The focus goes back to the send button before Cancel hides, so it does
  // not wander to the next control on the way.
  const bool had_focus = cancel_->hasFocus() || QApplication::focusWidget() == nullptr;
  send_->setEnabled(true);
  // If the user has gone to another page meanwhile, the focus is left where it is.
  if (had_focus && isVisible()) send_->setFocus(Qt::OtherFocusReason);
  cancel_->hide();
  std::string text = out.headline;
  // Gives one paragraph: the headline, then each line in brackets after it.
  for (const std::string& line : out.lines) text += " (" + line + ")";
  say(text_of(text), !out.ok, out.ok);
  announce_outcome(*this, text_of(text));
}

void TalentPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Narrower beside the trees when the window is at its smallest, so that
  // the page does not scroll sideways; under the trees as wide as they are,
  // with room for a few levels.
  side_->setFixedWidth(width() > 1099 ? 284 : width() > 900 ? 236 : 168);
  const QMargins margins = layout()->contentsMargins();
  const bool under = width() - margins.left() - margins.right() < trees_row_->side_by_side_width();
  // Only the maximum is lifted, so the frame can grow to the width of the trees while its minimum
  // stays.
  if (under) side_->setMaximumWidth(QWIDGETSIZE_MAX);
  order_->setMinimumHeight(under ? 8 * order_->fontMetrics().lineSpacing() : 0);
  // The tip was placed for the old size; the next hover places it again.
  if (tip_->isVisible()) tip_->hide();
}

}  // namespace kivui
