/*
 * Turns the choices in the settings card into a skill plan, shows it as tables and can send it to
 * the game. A change of a control, by the user or by a choose_ or set_ method, leads to
 * recompute(), which reads the controls, fills plan_ and lets show_plan() and update_send() draw
 * from it; send_now() later works from the same plan_. The character box stores indices into
 * characters_, so fill_characters() has to follow read_characters(). Prices and saved data are
 * cached behind key strings, which page_shown() clears so that the files are read again.
 */
#include "professions/page/professions_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <ctime>

#include "app/core_interface.h"
#include "market/money_text.h"
#include "professions/page/fit_table.h"
#include "professions/prof_send.h"
#include "professions/prof_texts.h"
#include "theme/page_helpers.h"
#include "theme/theme.h"

namespace kivui::prof {

namespace {

std::string s8(const QString& s) { return s.toStdString(); }

// Makes a label without a parent; the layout it is added to gives it one. A null object_name
// leaves the name unset.
QLabel* text_label(const QString& text, const char* object_name, bool wrap = true) {
  auto* l = new QLabel(text);
  if (object_name) l->setObjectName(object_name);
  // Plain text keeps Qt from guessing at rich text, so a name or message with angle brackets in it
  // shows as written.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(wrap);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

QString joined(const std::vector<std::string>& lines) {
  QStringList out;
  for (const auto& l : lines) out << text_of(l);
  return out.join('\n');
}

// Makes a table cell that can be neither edited nor selected, as ItemIsEnabled is its only flag.
// The caller owns it until setItem() hands it to the table.
QTableWidgetItem* cell(const std::string& text, bool right) {
  auto* it = new QTableWidgetItem(text_of(text));
  it->setFlags(Qt::ItemIsEnabled);
  it->setTextAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  return it;
}

void colour(QTableWidgetItem* it, const QColor& c) { it->setForeground(QBrush(c, Qt::SolidPattern)); }

// A skill field tells screen readers of every text set, the same one too,
// and a move of a drop-down box sets both fields again: only a new number
// is set, so that Orca hears the box's new choice and not a burst after it.
void set_number(QLineEdit& field, int value) {
  const QString text = QString::number(value);
  if (field.text() != text) field.setText(text);
}

// The bool of each pair picks the width rule: true shares the spare width among such columns,
// false keeps the column as wide as its contents.
void set_columns(FitTable* t, const std::vector<std::pair<const char*, bool>>& columns) {
  t->setColumnCount(static_cast<int>(columns.size()));
  QStringList headers;
  for (const auto& c : columns) headers << QString::fromUtf8(c.first);
  t->setHorizontalHeaderLabels(headers);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i)
    t->horizontalHeader()->setSectionResizeMode(
        i, columns[static_cast<std::size_t>(i)].second ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
}

}  // namespace

// The order matters: build() fills the profession box from the loaded tables, fill_characters()
// needs both the box and the characters read before it, and recompute() reads every control.
ProfessionsPage::ProfessionsPage(kiv::ICore& core, QWidget* parent) : QWidget(parent), core_(core) {
  own_clock_ = qv::make_system_clock();
  on_clock = [] { return static_cast<double>(std::time(nullptr)); };
  load_data();
  build();
  read_characters();
  fill_characters("");
  recompute();
}

ProfessionsPage::~ProfessionsPage() = default;

// Loads both game tables or none. One bad file empties tables_, and load_error_ then holds the
// text that recompute() shows in place of a plan.
void ProfessionsPage::load_data() {
  for (const char* name : {"professions-classic.lua", "professions-forever.lua"}) {
    QFile f(QStringLiteral(":/professions/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly)) {
      load_error_ = "The profession data is missing from this Dovrane Kiv.";
      continue;
    }
    const QByteArray bytes = f.readAll();
    kiv::ProfDataResult r =
        kiv::load_prof_data(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (r.data) {
      const std::string game = r.data->game;
      tables_[game] = std::move(*r.data);
    } else {
      load_error_ = r.error;
    }
  }
  // The map is keyed by the game named inside the data, so two files that name the same game give
  // a size of 1 and count as a failure too. In that case no error was set above, and the general
  // message fills in.
  if (tables_.size() == 2) {
    load_error_.clear();
  } else {
    if (load_error_.empty()) load_error_ = "The profession data is missing from this Dovrane Kiv.";
    tables_.clear();
  }
}

void ProfessionsPage::build() {
  setObjectName("page");
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(28, 24, 28, 24);
  page->setSpacing(12);
  page->addWidget(text_label("Profession planner", "pageTitle"));
  page->addWidget(text_label(text_of(kiv::prof_page_lead()), "pageLead"));

  page->addWidget(build_settings());
  page->addWidget(build_plan_card());
  page->addWidget(build_content());
  page->addStretch(1);

  connect_controls();
}

// The settings card: game, character, profession, skills, plan and switches.
QFrame* ProfessionsPage::build_settings() {
  auto* settings = new QFrame;
  settings->setObjectName("card");
  auto* grid = new QGridLayout(settings);
  grid->setContentsMargins(18, 14, 18, 14);
  grid->setHorizontalSpacing(20);
  grid->setVerticalSpacing(4);
  grid->addWidget(text_label("Game", "cardPath", false), 0, 0);
  grid->addWidget(text_label("Character", "cardPath", false), 0, 1);
  grid->addWidget(text_label("Profession", "cardPath", false), 0, 2);

  game_box_ = new QComboBox;
  game_box_->setObjectName("profGame");
  // The games in the order every page lists them; the planner starts at WoW
  // Forever.
  for (const char* w : {"era", "forever"}) game_box_->addItem(text_of(kiv::prof_game_label(w)), QString::fromLatin1(w));
  // Set before the profession box is filled below, because data() looks up the table by the game
  // box's current choice.
  game_box_->setCurrentIndex(1);
  character_box_ = new QComboBox;
  character_box_->setObjectName("profCharacter");
  character_box_->setMinimumWidth(200);
  profession_box_ = new QComboBox;
  profession_box_->setObjectName("profProfession");
  profession_box_->setMinimumWidth(170);
  // The first entry carries an empty string as its data, so profession() returns an empty name and
  // recompute() asks for a choice instead of planning.
  profession_box_->addItem("Choose a profession", QString());
  if (const kiv::ProfData* d = data())
    for (const std::string& name : d->order) profession_box_->addItem(text_of(name), text_of(name));
  grid->addWidget(game_box_, 1, 0, Qt::AlignLeft);
  grid->addWidget(character_box_, 1, 1, Qt::AlignLeft);
  grid->addWidget(profession_box_, 1, 2, Qt::AlignLeft);
  grid->setRowMinimumHeight(2, 6);
  grid->addWidget(text_label("Start skill", "cardPath", false), 3, 0);
  grid->addWidget(text_label("Goal skill", "cardPath", false), 3, 1);
  grid->addWidget(text_label("Plan", "cardPath", false), 3, 2);
  start_ = new QLineEdit("1");
  start_->setObjectName("profStart");
  goal_ = new QLineEdit("300");
  goal_->setObjectName("profGoal");
  for (QLineEdit* f : {start_, goal_}) {
    // With this validator Qt holds back editingFinished while the text is not a number from 1 to
    // 300, so a half-typed field starts no recompute. setText() is not held back, which is why
    // typed() clamps as well.
    f->setValidator(new QIntValidator(1, 300, f));
    f->setMaxLength(3);
    f->setFixedWidth(90);
  }
  strategy_box_ = new QComboBox;
  strategy_box_->setObjectName("profStrategy");
  for (const char* w : {"cheapest", "fastest"})
    strategy_box_->addItem(text_of(kiv::prof_strategy_label(w)), QString::fromLatin1(w));
  grid->addWidget(start_, 4, 0, Qt::AlignLeft);
  grid->addWidget(goal_, 4, 1, Qt::AlignLeft);
  grid->addWidget(strategy_box_, 4, 2, Qt::AlignLeft);
  // Each label above names the control under it, for assistive tools.
  for (int row : {0, 3})
    for (int col = 0; col < 3; ++col)
      if (auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(row, col)->widget()))
        label->setBuddy(grid->itemAtPosition(row + 1, col)->widget());
  grid->setRowMinimumHeight(5, 6);
  auto* switches = new QHBoxLayout;
  switches->setSpacing(20);
  others_ = new QCheckBox("Include my other characters");
  others_->setObjectName("profOthers");
  bank_ = new QCheckBox("Include bank");
  bank_->setObjectName("profBank");
  switches->addWidget(others_);
  switches->addWidget(bank_);
  switches->addStretch(1);
  grid->addLayout(switches, 6, 0, 1, 4);
  note_ = text_label("", "pageLead");
  grid->addWidget(note_, 7, 0, 1, 4);
  // Column 3 has no control of its own. It takes the spare width, so the three columns of controls
  // stay together on the left, while the switches and the note span all four.
  grid->setColumnStretch(3, 1);
  return settings;
}

// The plan card: headline, summary and the send button.
QFrame* ProfessionsPage::build_plan_card() {
  auto* card = new QFrame;
  card->setObjectName("card");
  auto* cardbox = new QVBoxLayout(card);
  cardbox->setContentsMargins(18, 14, 18, 14);
  cardbox->setSpacing(8);
  headline_ = text_label("", nullptr);
  headline_->setStyleSheet(kivui::theme::fill("QLabel { @font.semi@ font-size: 15px; color: @heading@; }"));
  summary_ = text_label("", nullptr);
  cardbox->addWidget(headline_);
  cardbox->addWidget(summary_);
  auto* send_row = new QHBoxLayout;
  send_row->setSpacing(12);
  send_ = new QPushButton(text_of(kiv::prof_send_button()));
  send_->setObjectName("profSend");
  send_hint_ = text_label("", "pageLead");
  send_row->addWidget(send_, 0, Qt::AlignTop);
  send_row->addWidget(send_hint_, 1);
  cardbox->addLayout(send_row);
  result_ = text_label("", "result");
  // Stays hidden until send_now() has an outcome to show; recompute() hides it again.
  result_->hide();
  cardbox->addWidget(result_);
  return card;
}

// The steps, the shopping list and the notes under them.
QWidget* ProfessionsPage::build_content() {
  content_ = new QWidget;
  content_->setObjectName("content");
  auto* contentbox = new QVBoxLayout(content_);
  contentbox->setContentsMargins(0, 0, 0, 0);
  contentbox->setSpacing(8);
  contentbox->addWidget(text_label("Steps", "cardTitle"));
  steps_ = new FitTable;
  steps_->setObjectName("profSteps");
  steps_->setAccessibleName("Steps");
  set_columns(steps_, {{"Skill", false}, {"What to do", true}, {"Materials", true}, {"Cost", false}});
  contentbox->addWidget(steps_);
  contentbox->addSpacing(10);
  shopping_title_ = text_label("Shopping list", "cardTitle");
  contentbox->addWidget(shopping_title_);
  shopping_ = new FitTable;
  shopping_->setObjectName("profShopping");
  shopping_->setAccessibleName("Shopping list");
  set_columns(shopping_, {{"Item", true},
                          {"Need", false},
                          {"Have", false},
                          {"Buy", false},
                          {"Each", false},
                          {"Cost", false},
                          {"Where to get it", true}});
  contentbox->addWidget(shopping_);
  totals_ = text_label("", nullptr);
  owned_note_ = text_label("", "pageLead");
  price_note_ = text_label("", "pageLead");
  limits_ = text_label("", "pageLead");
  for (QLabel* l : {totals_, owned_note_, price_note_, limits_}) contentbox->addWidget(l);
  return content_;
}

// Uses activated and clicked, which Qt emits for the user's actions but not for setCurrentIndex()
// or setChecked(). Code that sets a control therefore has to do the follow-up steps itself, as the
// choose_ and set_ methods do.
void ProfessionsPage::connect_controls() {
  connect(game_box_, &QComboBox::activated, this, [this](int) {
    // Comes first because the listed characters depend on the game. The empty key selects no
    // character, so prefill_start() then puts the start skill back to 1.
    fill_characters("");
    prefill_start();
    recompute();
  });
  connect(character_box_, &QComboBox::activated, this, [this](int) {
    prefill_start();
    recompute();
  });
  connect(profession_box_, &QComboBox::activated, this, [this](int) {
    prefill_start();
    recompute();
  });
  // A new strategy leaves the start skill alone, since the character's rank does not depend on it.
  connect(strategy_box_, &QComboBox::activated, this, [this](int) { recompute(); });
  connect(start_, &QLineEdit::editingFinished, this, [this] { recompute(); });
  connect(goal_, &QLineEdit::editingFinished, this, [this] { recompute(); });
  connect(others_, &QCheckBox::clicked, this, [this](bool checked) {
    owned_options_.others = checked;
    recompute();
  });
  connect(bank_, &QCheckBox::clicked, this, [this](bool checked) {
    owned_options_.bank = checked;
    recompute();
  });
  connect(send_, &QPushButton::clicked, this, [this] { send_now(); });
}

// Rebuilds characters_ from every install and flavor in the core's overview. This ends the life of
// pointers got from chosen() or who() and may shift the indices kept in shown_ and in the
// character box, so callers refill the box next.
void ProfessionsPage::read_characters() {
  characters_.clear();
  for (const kiv::FoundInstall& install : core_.overview().installs) {
    for (const kiv::FoundFlavor& f : install.flavors) {
      const qv::WowFlavor flavor{f.flavor, f.folder};
      // Each record is moved out of the temporary list, and the flavor, folder and root are stored
      // beside it for the later file reads and for sending.
      for (qv::CharacterRecord& c : qv::read_flavor_characters(*core_.env().fs, flavor, nullptr))
        characters_.push_back(Entry{std::move(c), f.flavor, f.folder, install.root});
    }
  }
}

// Names a character by its strings instead of its index, so a choice can be found again after
// characters_ is rebuilt. The account is part of it: same-named characters of accounts ACC and
// ACC2 on one realm get different keys.
std::string ProfessionsPage::key_of(const Entry& e) {
  const qv::CharacterRecord& c = e.character;
  return c.flavor_dir + "|" + c.account + "|" + c.realm + "|" + c.name;
}

// Lists the characters of the chosen game and selects the one whose key equals keep. An empty key,
// or one that no listed character has, selects row 0, which means no character.
void ProfessionsPage::fill_characters(const std::string& keep) {
  // While this is set recompute() returns at once, so no plan is made from a half-filled box.
  filling_ = true;
  const qv::Flavor wanted = game() == "forever" ? qv::Flavor::Forever : qv::Flavor::ClassicEra;
  shown_.clear();
  for (std::size_t i = 0; i < characters_.size(); ++i)
    if (characters_[i].flavor == wanted) shown_.push_back(static_cast<int>(i));
  // Sorts the indices and leaves characters_ in place. Equal labels are ordered by account, so
  // twins keep a steady order between fills.
  std::sort(shown_.begin(), shown_.end(), [this](int a, int b) {
    const qv::CharacterRecord& x = characters_[static_cast<std::size_t>(a)].character;
    const qv::CharacterRecord& y = characters_[static_cast<std::size_t>(b)].character;
    if (x.label != y.label) return x.label < y.label;
    return x.account < y.account;
  });
  // clear() and addItem() change the current index, which would send signals for rows that are
  // only passing through. The former blocking state is put back at the end instead of plain false,
  // so an outer block survives.
  const bool blocked = character_box_->blockSignals(true);
  character_box_->clear();
  // The data of -1 is what chosen() turns into a null pointer.
  character_box_->addItem(text_of(kiv::prof_no_character_label()), -1);
  int current = 0;
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    const Entry& e = characters_[static_cast<std::size_t>(shown_[i])];
    // A label that occurs twice among the listed characters gets its account added: twins from ACC
    // and ACC2 end in " [ACC]" and " [ACC2]". A label that occurs once stays short.
    bool twin = false;
    for (std::size_t j = 0; j < shown_.size(); ++j)
      if (j != i && characters_[static_cast<std::size_t>(shown_[j])].character.label == e.character.label) twin = true;
    std::string text = e.character.label;
    if (twin) text += " [" + e.character.account + "]";
    character_box_->addItem(text_of(text), shown_[i]);
    // Row 0 is the entry for no character, so shown_[i] sits in row i + 1; the third listed
    // character, with i = 2, is row 3.
    if (!keep.empty() && keep == key_of(e)) current = static_cast<int>(i) + 1;
  }
  character_box_->setCurrentIndex(current);
  character_box_->blockSignals(blocked);
  filling_ = false;
}

// Resolves the box's stored index to its entry, or null for the -1 row, an empty box or an index
// out of range. The pointer leads into characters_ and holds only until the next
// read_characters().
const ProfessionsPage::Entry* ProfessionsPage::chosen() const {
  if (!character_box_ || character_box_->currentIndex() < 0) return nullptr;
  bool ok = false;
  const int i = character_box_->currentData().toInt(&ok);
  if (!ok || i < 0 || i >= static_cast<int>(characters_.size())) return nullptr;
  return &characters_[static_cast<std::size_t>(i)];
}

const qv::CharacterRecord* ProfessionsPage::who() const {
  const Entry* e = chosen();
  return e ? &e->character : nullptr;
}

std::string ProfessionsPage::chosen_key() const {
  const Entry* e = chosen();
  return e ? key_of(*e) : std::string();
}

// The word stored with the game box's entry, not its label. It is the key into tables_ and the
// first part of the price key.
std::string ProfessionsPage::game() const {
  if (!game_box_) return "forever";
  return s8(game_box_->currentData().toString());
}

std::string ProfessionsPage::profession() const {
  if (!profession_box_) return {};
  return s8(profession_box_->currentData().toString());
}

// Null when the tables failed to load. A pointer stays good for the page's life, because only the
// constructor's load_data() changes tables_.
const kiv::ProfData* ProfessionsPage::data() const {
  auto it = tables_.find(game());
  return it == tables_.end() ? nullptr : &it->second;
}

// Reads a skill field with spaces trimmed and the number clamped: "0" gives 1, "450" gives 300,
// and an empty or non-numeric text gives the fallback, which is returned unclamped.
int ProfessionsPage::typed(QLineEdit* field, int fallback) const {
  bool ok = false;
  const int v = field->text().trimmed().toInt(&ok, 10);
  if (!ok) return fallback;
  return std::clamp(v, 1, 300);
}

// Sets the start field to the chosen character's rank in the chosen profession, or to 1 when there
// is no character or no such skill. It only writes the field, so callers run recompute()
// afterwards.
void ProfessionsPage::prefill_start() {
  int start = 1;
  if (const qv::CharacterRecord* c = who()) {
    if (const auto skill = kiv::prof_skill_of(*c, profession()))
      start = static_cast<int>(std::clamp<std::int64_t>(skill->rank, 1, 300));
  }
  set_number(*start_, start);
}

// Builds plan_ anew from the controls and redraws the page. Each path sets either a plan or a
// message, so show_plan() has something to tell without a table or a profession too.
void ProfessionsPage::recompute() {
  if (filling_) return;
  // The outcome on show belongs to an earlier send and would be misleading beside a new plan.
  result_->hide();
  const kiv::ProfData* table = data();
  const Entry* entry = chosen();
  const std::string prof = profession();
  const int start = typed(start_, 1);
  const int goal = typed(goal_, 300);
  // Writes the values really used back into the fields, so after a goal of 450 the field reads 300
  // like the plan.
  set_number(*start_, start);
  set_number(*goal_, goal);
  const std::string strategy = s8(strategy_box_->currentData().toString());
  note_->setText(text_of(kiv::prof_strategy_label(strategy) + ": " + kiv::prof_strategy_tip(strategy)));
  std::vector<qv::CharacterRecord> group;
  if (entry) {
    // Only characters of the same install and game version can count as others. The group holds
    // copies, the chosen character's among them, so the pointer passed along with it leads into
    // characters_ and not into the group.
    for (const Entry& e : characters_)
      if (e.flavor == entry->flavor && e.root == entry->root) group.push_back(e.character);
    other_count_ = static_cast<int>(kiv::prof_other_characters(group, &entry->character));
  } else {
    other_count_ = 0;
  }
  // Without a character there is no group to count, so both switches are disabled; their checked
  // state and owned_options_ are kept for the next character.
  others_->setEnabled(entry != nullptr);
  bank_->setEnabled(entry != nullptr);
  plan_ = kiv::ProfKivPlan();
  if (table && !prof.empty()) {
    // The key looks like "forever|Horde", or "forever|" without a character. It contains the bar
    // in every case, so it never equals a cleared prices_key_, and the first run after a clear
    // reads the prices.
    const std::string prices_key = game() + "|" + (entry ? entry->character.faction : std::string());
    if (prices_key != prices_key_) {
      prices_ = kiv::read_prof_prices(*core_.env().fs, core_.env().data_dir, core_.auction_inputs(), game(),
                                      entry ? entry->character.faction : std::string(), on_clock());
      prices_key_ = prices_key;
    }
    kiv::ProfRequest request;
    request.profession = prof;
    request.strategy = strategy;
    request.from = start;
    request.goal = goal;
    request.character = entry ? &entry->character : nullptr;
    // Saved data is read once for each change of character or profession. A new goal, strategy or
    // switch reuses saved_, and without a character the request keeps its default and saved_ goes
    // unused.
    if (entry) {
      const std::string saved_key = key_of(*entry) + "|" + prof;
      if (saved_key != saved_key_) {
        saved_ =
            kiv::read_prof_saved(*core_.env().fs, qv::WowFlavor{entry->flavor, entry->folder}, entry->character, prof);
        saved_key_ = saved_key;
      }
      request.saved = saved_;
    }
    request.owned = kiv::prof_owned(group, entry ? &entry->character : nullptr, owned_options_);
    // A price set without a source counts as no prices, which the request tells by a null pointer.
    // The pointers in the request lead to members and locals that outlive the call below.
    request.prices = prices_.source.empty() ? nullptr : &prices_;
    plan_ = kiv::plan_for_kiv(*table, request);
  } else if (table) {
    plan_.message = kiv::prof_empty_words();
  } else {
    plan_.message = load_error_;
  }
  // Both calls read plan_, so they come after every branch has filled it.
  show_plan();
  update_send();
}

// Draws plan_ into the headline, the two tables and the notes. Without steps it returns early with
// content_ hidden, so rows of an earlier plan may remain in the tables but are not seen.
void ProfessionsPage::show_plan() {
  const kiv::Words words = kiv::prof_summary_words(plan_);
  headline_->setText(text_of(words.headline));
  summary_->setText(joined(words.lines));
  summary_->setVisible(!words.lines.empty());
  const bool has_steps = plan_.ok && !plan_.steps.empty();
  content_->setVisible(has_steps);
  if (!has_steps) return;

  steps_->setRowCount(static_cast<int>(plan_.steps.size()));
  for (int r = 0; r < static_cast<int>(plan_.steps.size()); ++r) {
    const kiv::ProfStepRow& row = plan_.steps[static_cast<std::size_t>(r)];
    QTableWidgetItem* skill = cell(kiv::prof_step_skill(row), false);
    QTableWidgetItem* what = cell(kiv::prof_step_what(row, plan_.plan.profession), false);
    QTableWidgetItem* cost = cell(kiv::prof_step_cost(row), true);
    // Kind 0 stands out in the heading colour in both its skill and its text. Of the rest, kinds 3
    // to 5 keep the table's own colour and the others, such as 1 or 6, get a softer skill cell.
    if (row.kind == 0) {
      colour(skill, kivui::theme::kHeading);
      colour(what, kivui::theme::kHeading);
    } else if (row.kind < 3 || row.kind > 5) {
      colour(skill, kivui::theme::kInkSoft);
    }
    if (kiv::prof_step_cost_unpriced(row)) colour(cost, kivui::theme::kWarn);
    // setItem() takes ownership of the new cell and deletes the one it replaces, so redrawing the
    // table does not leak cells.
    steps_->setItem(r, 0, skill);
    steps_->setItem(r, 1, what);
    steps_->setItem(r, 2, cell(kiv::prof_step_materials(row), false));
    steps_->setItem(r, 3, cost);
  }
  // Has to follow the filling of the rows, since the heights come from the wrapped text in the
  // cells.
  steps_->fit();

  // Only a crafting plan has materials to buy. For other kinds the shopping widgets are hidden
  // together, while the steps above and the limits below stay.
  const bool has_shopping = plan_.plan.kind == "crafting";
  for (QWidget* w : std::initializer_list<QWidget*>{shopping_title_, shopping_, totals_, owned_note_, price_note_})
    w->setVisible(has_shopping);
  if (has_shopping) {
    shopping_->setRowCount(static_cast<int>(plan_.shopping.size()));
    for (int r = 0; r < static_cast<int>(plan_.shopping.size()); ++r) {
      const kiv::ProfShopLine& line = plan_.shopping[static_cast<std::size_t>(r)];
      QTableWidgetItem* each = cell(kiv::prof_shop_each(line), true);
      QTableWidgetItem* cost = cell(kiv::prof_shop_cost(line), true);
      QTableWidgetItem* buy = cell(std::to_string(line.to_buy), true);
      // A line without a source warns in its Each cell even if nothing is left to buy; the Cost
      // cell warns only when at least one has to be bought.
      if (line.source == "none") {
        colour(each, kivui::theme::kWarn);
        if (line.to_buy >= 1) colour(cost, kivui::theme::kWarn);
      }
      if (line.to_buy == 0) colour(buy, kivui::theme::kInkSoft);
      shopping_->setItem(r, 0, cell(line.name, false));
      shopping_->setItem(r, 1, cell(std::to_string(line.needed), true));
      shopping_->setItem(r, 2, cell(std::to_string(line.owned), true));
      shopping_->setItem(r, 3, buy);
      shopping_->setItem(r, 4, each);
      shopping_->setItem(r, 5, cost);
      shopping_->setItem(r, 6, cell(kiv::prof_shop_where(line), false));
    }
    shopping_->fit();
    totals_->setText(text_of(kiv::prof_materials_line(plan_)));
    // The count is raised to at least 0 before the cast, as -1 would turn into 4294967295 as an
    // unsigned number.
    owned_note_->setText(
        text_of(kiv::prof_owned_words(who(), owned_options_, static_cast<std::uint32_t>(std::max(other_count_, 0)))));
    price_note_->setText(text_of(kiv::prof_price_words(prices_, plan_.game, on_clock())));
  }
  // Outside the shopping block because the limits apply to every plan that has steps.
  limits_->setText(joined(kiv::prof_limits_words(plan_)));
}

// Allows sending only for a good plan with segments, a chosen character and the "forever" game,
// and words the hint to match. An "era" plan can be read here but not sent.
void ProfessionsPage::update_send() {
  const qv::CharacterRecord* c = who();
  send_->setEnabled(plan_.ok && !plan_.plan.segments.empty() && c && plan_.game == "forever");
  const Entry* entry = chosen();
  // Counts as installed when no character is chosen, so there is no folder to look in and the hint
  // does not speak of a missing add-on. The result only shapes the hint; it does not disable the
  // button.
  const bool installed =
      entry == nullptr || kiv::prof_suite_installed(*core_.env().fs, qv::WowFlavor{entry->flavor, entry->folder});
  send_hint_->setText(text_of(kiv::prof_send_hint(plan_.ok ? plan_.game : game(), c, plan_, installed)));
}

// Sends the plan on show. Profession, strategy, mode and goal come from plan_ and not from the
// controls, so what is written matches what the user has read.
void ProfessionsPage::send_now() {
  const Entry* entry = chosen();
  const kiv::ProfData* table = data();
  // Checks again what update_send() decided and makes sure that the pointers used below are not
  // null.
  if (!send_->isEnabled() || !entry || !table || !plan_.ok) return;
  // The stamp comes from own_clock_; replacing on_clock changes the time used for prices but not
  // this one.
  const std::string stamp = own_clock_->now();
  const qv::Plan value = kiv::profession_plan(*table, entry->character, plan_.plan.profession, plan_.plan.strategy,
                                              plan_.mode, plan_.goal, stamp);
  // Entries keep only their own folder, so the install is put together again from the overview:
  // the root of the chosen character and every flavor found under that root.
  qv::WowInstall install;
  install.root = entry->root;
  for (const kiv::FoundInstall& i : core_.overview().installs)
    if (i.root == entry->root)
      for (const kiv::FoundFlavor& f : i.flavors) install.flavors.push_back({f.flavor, f.folder});
  const ProfSendOutcome out = send_profession_plan(*core_.env().fs, install, value, *own_clock_);
  const kiv::Words words =
      kiv::prof_sent_words(out.ok, entry->character.label, plan_.plan.profession, plan_.plan.strategy, plan_.goal,
                           plan_.mode, out.lines, out.written, out.suite_missing);
  QString text = text_of(words.headline);
  if (!words.lines.empty()) text += "\n" + joined(words.lines);
  result_->setText(text);
  // Nothing recomputes after this, as recompute() would hide the outcome at once.
  result_->show();
  announce_outcome(*this, text);
}

// Reads characters, prices and saved data afresh, since the game may have written its files while
// the page was hidden. The typed start and goal are kept, as prefill_start() is not called.
void ProfessionsPage::page_shown() {
  // Taken before read_characters(), while the box's index still fits characters_. If the character
  // is gone afterwards, the box falls back to no character.
  const std::string key = chosen_key();
  read_characters();
  fill_characters(key);
  prices_key_.clear();
  saved_key_.clear();
  recompute();
}

// Runs for every show event, the first one included, so the constructor's reading is repeated when
// the page first appears.
void ProfessionsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  page_shown();
}

// Takes the stored word, "era" or "forever", with its case; an unknown word returns false and
// changes nothing. On success it repeats the steps of the game box's handler, in the same order.
bool ProfessionsPage::choose_game(const std::string& word) {
  const int i = game_box_->findData(text_of(word), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (i < 0) return false;
  game_box_->setCurrentIndex(i);
  fill_characters("");
  prefill_start();
  recompute();
  return true;
}

// Selects by the bare name, or no character for an empty name. Of several with that name it takes
// the first in list order, so "Ash" in ACC comes before "Ash" in ACC2 when their labels are equal.
// An unlisted name returns false and keeps the choice.
bool ProfessionsPage::choose_character(const std::string& name) {
  int index = -1;
  if (name.empty()) {
    index = 0;
  } else {
    // Starts at 1 because row 0 stands for no character and has no entry to compare.
    for (int i = 1; i < character_box_->count(); ++i) {
      const int e = character_box_->itemData(i).toInt();
      if (e >= 0 && e < static_cast<int>(characters_.size()) &&
          characters_[static_cast<std::size_t>(e)].character.name == name) {
        index = i;
        break;
      }
    }
  }
  if (index < 0) return false;
  character_box_->setCurrentIndex(index);
  prefill_start();
  recompute();
  return true;
}

bool ProfessionsPage::choose_profession(const std::string& name) {
  const int i = profession_box_->findData(text_of(name), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (i < 0) return false;
  profession_box_->setCurrentIndex(i);
  prefill_start();
  recompute();
  return true;
}

void ProfessionsPage::choose_strategy(const std::string& word) {
  const int i = strategy_box_->findData(text_of(word), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (i < 0) return;
  strategy_box_->setCurrentIndex(i);
  recompute();
}

// Goes through the field, so the limits of typed() hold here too: 450 is read back as 300 and the
// field is corrected.
void ProfessionsPage::set_start(int skill) {
  start_->setText(QString::number(skill));
  recompute();
}

void ProfessionsPage::set_goal(int skill) {
  goal_->setText(QString::number(skill));
  recompute();
}

// setChecked() does not emit clicked, so the option is stored here as well; otherwise the box and
// the plan would disagree.
void ProfessionsPage::set_other_characters(bool on) {
  others_->setChecked(on);
  owned_options_.others = on;
  recompute();
}

void ProfessionsPage::set_bank(bool on) {
  bank_->setChecked(on);
  owned_options_.bank = on;
  recompute();
}

}  // namespace kivui::prof
