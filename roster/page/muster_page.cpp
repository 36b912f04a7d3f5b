#include "roster/page/muster_page.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <ctime>

#include "roster/muster_texts.h"
#include "roster/page/gold_chart.h"
#include "ui/theme/theme.h"

namespace kivui::mus {

const char kMusterTemplate[] =
    "\n"
    "QWidget#musterPage, QWidget#musBody { background: @window@; }\n"
    "QLabel#pageTitle { @font.head@ font-size: @px.title@px; color: @heading@; }\n"
    "QLabel#pageLead { color: @inkSoft@; }\n"
    "QLabel#musStatus { color: @highlight@; font-size: @px.note@px; }\n"
    "QLabel#musTotals { color: @text@; @font.semi@ }\n"
    "QLabel#musTotalLines { color: @inkSoft@; font-size: @px.note@px; }\n"
    "QLabel#musName { @font.semi@ font-size: @px.heading@px; color: @heading@; }\n"
    "QLabel#musInfo { color: @inkSoft@; }\n"
    "QLabel#musFresh, QLabel#musFoundNote { color: @highlight@; font-size: @px.note@px; }\n"
    "QLabel#musEmpty, QLabel#musNothing { background: @cardFill@; border: @line@px solid @hairline@; border-radius: "
    "@r.card@px; padding: @pad@px; color: @text@; }\n"
    "QLabel#musFoundHead { @font.semi@ font-size: @px.heading@px; color: @heading@; }\n"
    "\n"
    "QPushButton#musTab { background: @buttonDown@; color: @inkSoft@; border: @line@px solid @hairline@; "
    "border-radius: @r.control@px; padding: @sp.s@px @sp.m@px; }\n"
    "QPushButton#musTab:hover { background: @tabFillHover@; color: @text@; border: @line@px solid @slotLine@; }\n"
    "QPushButton#musTab:checked { background: @button@; color: @heading@; border: @line@px solid @goldDark@; "
    "border-bottom: 2px solid @accent@; }\n"
    "\n"
    "QSplitter::handle { background: @window@; }\n";

namespace {

constexpr int kIndexRole = Qt::UserRole + 1;
constexpr int kShareRole = Qt::UserRole + 2;
const char kReading[] = "Reading the saved files...";
const char kDash[] = "\xe2\x80\x94";

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// A list cell that sorts by its number where the column holds one.
class SortItem : public QTableWidgetItem {
 public:
  explicit SortItem(const QString& text) : QTableWidgetItem(text, 0) {}
  SortItem(const QString& text, double value) : QTableWidgetItem(text, 0), sort_value(value), numeric(true) {}
  ~SortItem() override = default;

  bool operator<(const QTableWidgetItem& other) const override {
    const auto* o = dynamic_cast<const SortItem*>(&other);
    if (o != nullptr && numeric && o->numeric) return sort_value < o->sort_value;
    return QString::compare(data(Qt::DisplayRole).toString(), other.data(Qt::DisplayRole).toString(),
                            Qt::CaseInsensitive) < 0;
  }

  double sort_value = 0;
  bool numeric = false;
};

// Draws the cell, then a thin progress bar along its bottom for a share of 0 or more.
class ShareDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  ~ShareDelegate() override = default;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant v = index.data(kShareRole);
    if (!v.isValid()) return;
    const double share = v.toDouble();
    if (share < 0) return;
    const QRect& r = option.rect;
    const int left = r.left() + 7;
    const int right = r.left() + std::max(r.width(), 14) - 8;
    const int bottom = r.top() + r.height() - 1;
    if (right < left) return;
    painter->fillRect(QRect(QPoint(left, bottom - 4), QPoint(right, bottom - 2)), theme::kSlotBottom);
    const int track = right - left + 1;
    const int n = static_cast<int>(track * std::min(share, 1.0) + 0.5);
    if (n > 0) painter->fillRect(QRect(left, bottom - 4, n, 3), theme::kAccentDark);
  }
};

QLabel* label(const QString& text, const char* name, bool wrap) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(wrap);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

QTableWidget* table(int columns, const char* name) {
  auto* t = new QTableWidget(0, columns);
  t->setObjectName(QString::fromLatin1(name));
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setAlternatingRowColors(true);
  t->setShowGrid(false);
  t->setWordWrap(false);
  t->verticalHeader()->hide();
  t->verticalHeader()->setDefaultSectionSize(26);
  t->horizontalHeader()->setHighlightSections(false);
  t->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return t;
}

QStringList list_titles() {
  return {"Name", "Realm", "Game", "Class", "Level", "Faction", "Gold", "Played", "Last seen"};
}

// The row's character index as a cell holds it; the size of the roster when none.
std::size_t index_of(const QTableWidgetItem* item, std::size_t size) {
  if (item == nullptr) return size;
  bool ok = false;
  const qulonglong v = item->data(kIndexRole).toULongLong(&ok);
  return ok && v < size ? static_cast<std::size_t>(v) : size;
}

// Every column of the list as wide as its widest text or title, with the
// cell's padding and frame as the view draws them (at least 20 pixels).
// Shaping text is the costly part, so per column only the sixteen
// longest texts (by characters) are measured; in these columns of names,
// numbers and fixed words the widest text is among them.
void fit_list_columns(QTableWidget* t) {
  constexpr std::size_t kMeasured = 16;
  const QFontMetrics cells(t->font());
  const QFontMetrics titles(t->horizontalHeader()->font());
  for (int c = 0; c < t->columnCount(); ++c) {
    const QTableWidgetItem* head = t->horizontalHeaderItem(c);
    int width = (head ? titles.horizontalAdvance(head->text()) * 11 / 10 : 0) + 20;
    std::vector<std::pair<qsizetype, int>> longest;  // (characters, row)
    for (int r = 0; r < t->rowCount(); ++r)
      if (const QTableWidgetItem* item = t->item(r, c)) longest.emplace_back(item->text().size(), r);
    const std::size_t n = std::min(kMeasured, longest.size());
    std::partial_sort(longest.begin(), longest.begin() + static_cast<std::ptrdiff_t>(n), longest.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    // The cell's padding and frame as the view's style draws them, taken
    // from the longest text's own cell.
    int frame = 20;
    if (n > 0) {
      const int r = longest[0].second;
      frame = std::max(frame, t->sizeHintForIndex(t->model()->index(r, c)).width() -
                                  cells.horizontalAdvance(t->item(r, c)->text()));
    }
    for (std::size_t i = 0; i < n; ++i)
      width = std::max(width, cells.horizontalAdvance(t->item(longest[i].second, c)->text()) + frame);
    t->horizontalHeader()->resizeSection(c, width);
  }
}

void fill_box(QComboBox* box, const std::vector<kiv::MusterChoice>& choices) {
  const QString kept = box->currentData(Qt::UserRole).toString();
  box->clear();
  for (const kiv::MusterChoice& c : choices) box->addItem(q(c.text), q(c.value));
  int chosen = 0;
  for (int i = 0; i < box->count(); ++i)
    if (box->itemData(i, Qt::UserRole).toString() == kept) {
      chosen = i;
      break;
    }
  if (box->count() > 0) box->setCurrentIndex(chosen);
}

void choose_every(QComboBox* box) {
  int chosen = 0;
  for (int i = 0; i < box->count(); ++i)
    if (box->itemData(i, Qt::UserRole).toString().isEmpty()) {
      chosen = i;
      break;
    }
  if (box->count() > 0) box->setCurrentIndex(chosen);
}

}  // namespace

std::string character_key(const qv::CharacterRecord& r) {
  std::string key = r.flavor_dir;
  key += '\x01';
  key += r.account;
  key += '\x01';
  key += r.realm;
  key += '\x01';
  key += r.name;
  return key;
}

QColor class_colour(const std::string& class_file) {
  struct Entry {
    const char* token;
    double r, g, b;
  };
  static const Entry kColours[] = {
      {"WARRIOR", 0.78, 0.61, 0.43}, {"PALADIN", 0.96, 0.55, 0.73},     {"HUNTER", 0.67, 0.83, 0.45},
      {"ROGUE", 1.0, 0.96, 0.41},    {"PRIEST", 1.0, 1.0, 1.0},         {"SHAMAN", 0.0, 0.44, 0.87},
      {"MAGE", 0.25, 0.78, 0.92},    {"WARLOCK", 0.53, 0.53, 0.93},     {"DRUID", 1.0, 0.49, 0.04},
      {"MONK", 0.0, 1.0, 0.6},       {"DEMONHUNTER", 0.64, 0.19, 0.79}, {"DEATHKNIGHT", 0.77, 0.12, 0.23},
      {"EVOKER", 0.2, 0.58, 0.5}};
  for (const Entry& e : kColours)
    if (class_file == e.token)
      return QColor(static_cast<int>(e.r * 255 + 0.5), static_cast<int>(e.g * 255 + 0.5),
                    static_cast<int>(e.b * 255 + 0.5));
  return theme::kText;
}

QColor quality_colour(int quality) {
  switch (quality) {
    case 0: return QColor(0x9e, 0x9e, 0x9e);
    case 2: return QColor(0x1f, 0xff, 0x00);
    case 3: return QColor(0x00, 0x70, 0xde);
    case 4: return QColor(0xa3, 0x36, 0xed);
    default: return quality >= 5 ? QColor(0xff, 0x80, 0x00) : QColor();
  }
}

MusterPage::MusterPage(kiv::Kiv& core_, Options options, QWidget* parent)
    : QWidget(parent),
      core(core_),
      auto_refresh(options.auto_refresh),
      clock(std::move(options.clock)),
      data(std::make_shared<const kiv::MusterData>()),
      runner([this](std::function<void()> fn) {
        QMetaObject::invokeMethod(this, [fn = std::move(fn)]() { fn(); }, Qt::QueuedConnection);
      }) {
  setObjectName(QStringLiteral("musterPage"));
  setStyleSheet(theme::fill(QString::fromUtf8(kControlsTemplate) + QString::fromUtf8(kMusterTemplate)));

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(14, 20, 14, 20);
  page->setSpacing(8);

  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  head->addWidget(label(QStringLiteral("Muster"), "pageTitle", false));
  head->addStretch(1);
  status_label = label(QString(), "musStatus", false);
  head->addWidget(status_label);
  refresh_button = new QPushButton(QStringLiteral("Refresh"));
  refresh_button->setObjectName(QStringLiteral("quiet"));
  head->addWidget(refresh_button);
  page->addLayout(head);

  page->addWidget(label(q(kiv::muster_lead() + " " + kiv::muster_new_details_note()), "pageLead", true));

  // The filters stand in a row of their own, shown only once there are
  // characters to filter: before that the boxes would be empty and unnamed.
  filter_row = new QWidget;
  filter_row->setObjectName(QStringLiteral("musFilters"));
  auto* filters = new QHBoxLayout(filter_row);
  filters->setContentsMargins(0, 0, 0, 0);
  filters->setSpacing(8);
  game_box = new QComboBox;
  game_box->setObjectName(QStringLiteral("musGame"));
  realm_box = new QComboBox;
  realm_box->setObjectName(QStringLiteral("musRealm"));
  faction_box = new QComboBox;
  faction_box->setObjectName(QStringLiteral("musFaction"));
  for (QComboBox* box : {game_box, realm_box, faction_box}) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    filters->addWidget(box);
  }
  filters->addStretch(1);
  search_edit = new QLineEdit;
  search_edit->setObjectName(QStringLiteral("musSearch"));
  search_edit->setPlaceholderText(q(kiv::muster_search_hint()));
  search_edit->setClearButtonEnabled(true);
  search_edit->setMinimumWidth(330);
  filters->addWidget(search_edit);
  page->addWidget(filter_row);

  totals_label = label(QString(), "musTotals", true);
  total_lines_label = label(QString(), "musTotalLines", true);
  page->addWidget(totals_label);
  page->addWidget(total_lines_label);

  body_stack = new QStackedWidget;
  page->addWidget(body_stack, 1);
  auto* split = new QSplitter(Qt::Vertical);
  split->setObjectName(QStringLiteral("musBody"));
  split->setChildrenCollapsible(false);
  split->setHandleWidth(8);
  body_stack->addWidget(split);

  list_table = table(9, "musList");
  list_table->setMinimumHeight(112);
  list_table->setHorizontalHeaderLabels(list_titles());
  // Sized to the contents by fit_list_columns after every fill: measuring the
  // texts directly is far cheaper than the header's own content sizing, which
  // asks the style for every cell of every row.
  list_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  list_table->horizontalHeader()->setStretchLastSection(true);
  list_table->horizontalHeader()->setSortIndicatorShown(false);
  list_table->horizontalHeader()->setSectionsClickable(true);
  split->addWidget(list_table);
  side_stack = new QStackedWidget;
  split->addWidget(side_stack);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);

  // The character view.
  auto* character = new QWidget;
  character->setObjectName(QStringLiteral("musBody"));
  auto* cv = new QVBoxLayout(character);
  cv->setContentsMargins(0, 0, 0, 0);
  cv->setSpacing(6);
  name_label = label(QString(), "musName", false);
  info_label = label(QString(), "musInfo", true);
  cv->addWidget(name_label);
  cv->addWidget(info_label);
  auto* tabs = new QHBoxLayout;
  tabs->setSpacing(6);
  tab_group = new QButtonGroup(this);
  tab_group->setExclusive(true);
  const char* const kTabTexts[9] = {"Bags",        "Bank",         "Gear",       "Gold", "Professions",
                                    "Other skills", "Reputation", "Played time", "Mail"};
  for (int i = 0; i < 9; ++i) {
    auto* b = new QPushButton(QString::fromLatin1(kTabTexts[i]));
    b->setObjectName(QStringLiteral("musTab"));
    b->setCheckable(true);
    tab_group->addButton(b, i);
    tabs->addWidget(b);
  }
  tab_group->button(0)->setChecked(true);
  tabs->addStretch(1);
  cv->addLayout(tabs);
  fresh_label = label(QString(), "musFresh", true);
  cv->addWidget(fresh_label);
  tab_stack = new QStackedWidget;
  cv->addWidget(tab_stack, 1);
  side_stack->addWidget(character);

  auto* table_page = new QWidget;
  table_page->setObjectName(QStringLiteral("musBody"));
  auto* tp = new QHBoxLayout(table_page);
  tp->setContentsMargins(0, 0, 0, 0);
  tp->setSpacing(8);
  tab_table = table(0, "musTable");
  tab_table->setItemDelegate(new ShareDelegate(tab_table));
  tab_table->setMinimumHeight(84);
  tp->addWidget(tab_table, 1);
  gold_chart = new GoldChart;
  gold_chart->setObjectName(QStringLiteral("musGoldChart"));
  gold_chart->setMinimumSize(200, 84);
  gold_chart->setFixedWidth(260);
  tp->addWidget(gold_chart);
  tab_stack->addWidget(table_page);
  auto* empty_page = new QWidget;
  empty_page->setObjectName(QStringLiteral("musBody"));
  auto* ep = new QVBoxLayout(empty_page);
  ep->setContentsMargins(0, 0, 0, 0);
  empty_label = label(QString(), "musEmpty", true);
  ep->addWidget(empty_label);
  ep->addStretch(1);
  tab_stack->addWidget(empty_page);

  // The search answer.
  auto* answer = new QWidget;
  answer->setObjectName(QStringLiteral("musBody"));
  auto* av = new QVBoxLayout(answer);
  av->setContentsMargins(0, 0, 0, 0);
  av->setSpacing(6);
  auto* answer_head = new QHBoxLayout;
  found_head = label(QString(), "musFoundHead", true);
  answer_head->addWidget(found_head, 1);
  back_button = new QPushButton(QStringLiteral("Back to the character"));
  back_button->setObjectName(QStringLiteral("quiet"));
  answer_head->addWidget(back_button, 0, Qt::AlignTop);
  av->addLayout(answer_head);
  found_note = label(QString(), "musFoundNote", true);
  av->addWidget(found_note);
  found_table = table(7, "musFound");
  found_table->setMinimumHeight(84);
  found_table->setHorizontalHeaderLabels({"Character", "Game", "Bags", "Bank", "Worn", "Mail", "Total"});
  found_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  found_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  av->addWidget(found_table, 1);
  side_stack->addWidget(answer);

  // The "nothing" view.
  auto* nothing = new QWidget;
  nothing->setObjectName(QStringLiteral("musBody"));
  auto* nv = new QVBoxLayout(nothing);
  nv->setContentsMargins(0, 0, 0, 0);
  nothing_label = label(QString::fromUtf8(kReading), "musNothing", true);
  nv->addWidget(nothing_label);
  nv->addStretch(1);
  body_stack->addWidget(nothing);

  body_stack->setCurrentIndex(1);
  filter_row->hide();
  totals_label->hide();
  total_lines_label->hide();

  connect(refresh_button, &QPushButton::clicked, this, [this] { refresh(true); });
  for (QComboBox* box : {game_box, realm_box, faction_box})
    connect(box, &QComboBox::currentIndexChanged, this, [this] {
      if (!updating) fill_list();
    });
  connect(list_table, &QTableWidget::itemSelectionChanged, this, [this] {
    if (updating) return;
    current_key = selected_key();
    show_selected();
  });
  connect(list_table->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { header_clicked(column); });
  connect(tab_group, &QButtonGroup::idClicked, this, [this](int id) { show_tab(id); });
  connect(search_edit, &QLineEdit::textChanged, this, [this] { run_search(); });
  connect(back_button, &QPushButton::clicked, this, [this] { search_edit->clear(); });
  connect(found_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { found_double_clicked(row); });

  if (auto_refresh) {
    timer = new QTimer(this);
    timer->setInterval(60000);
    connect(timer, &QTimer::timeout, this, [this] {
      if (isVisible()) refresh(false);
    });
    timer->start();
  }
}

MusterPage::~MusterPage() = default;

void MusterPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh(false);
}

double MusterPage::now() const { return clock ? clock() : static_cast<double>(std::time(nullptr)); }

void MusterPage::refresh(bool force) {
  if (!isEnabled()) return;
  if (runner.busy) {
    pending = true;
    pending_forced = pending_forced || force;
    return;
  }
  struct Result {
    bool unchanged = false;
    std::string fingerprint;
    std::shared_ptr<const kiv::MusterData> data;
  };
  auto result = std::make_shared<Result>();
  std::vector<qv::WowFlavor> folders = kiv::muster_folders(core.overview());
  qv::IFileSystem* fs = core.env().fs;
  std::string old = fingerprint;
  const bool must_load = force || !loaded;
  status_label->setText(QString::fromUtf8(kReading));
  const bool started = runner.start(
      [result, folders = std::move(folders), fs, old = std::move(old), must_load] {
        if (fs == nullptr) {
          result->data = std::make_shared<const kiv::MusterData>();
          return;
        }
        result->fingerprint = kiv::muster_fingerprint(*fs, folders);
        if (!must_load && result->fingerprint == old) {
          result->unchanged = true;
          return;
        }
        result->data = std::make_shared<const kiv::MusterData>(kiv::load_muster(*fs, folders));
      },
      [this, result] {
        status_label->setText(QString());
        if (!result->unchanged && result->data) {
          fingerprint = result->fingerprint;
          apply(result->data);
        }
        if (pending) {
          const bool forced = pending_forced;
          pending = false;
          pending_forced = false;
          refresh(forced);
        }
      });
  if (!started) status_label->setText(QString());
}

void MusterPage::apply(std::shared_ptr<const kiv::MusterData> new_data) {
  data = new_data ? std::move(new_data) : std::make_shared<const kiv::MusterData>();
  loaded = true;
  status_label->setText(q(kiv::muster_skipped_note(data->problems.size())));
  if (data->characters.empty()) {
    nothing_label->setText(q(data->folder_count != 0 ? kiv::muster_empty_no_characters() : kiv::muster_empty_no_game()));
    body_stack->setCurrentIndex(1);
    totals_label->hide();
    total_lines_label->hide();
    filter_row->hide();
    return;
  }
  filter_row->show();
  body_stack->setCurrentIndex(0);
  fill_choices();
  fill_totals();
  fill_list();
  run_search();
}

void MusterPage::fill_choices() {
  updating = true;
  fill_box(game_box, kiv::muster_game_choices(*data));
  fill_box(realm_box, kiv::muster_realm_choices(*data));
  fill_box(faction_box, kiv::muster_faction_choices(*data));
  updating = false;
}

void MusterPage::fill_totals() {
  const kiv::MusterTotals totals = kiv::muster_totals(*data);
  totals_label->setText(q(totals.headline));
  totals_label->setVisible(!totals.headline.empty());
  QStringList lines;
  for (const kiv::MusterTotalLine& line : totals.lines) lines << q(line.text).replace(QChar(' '), QChar(0x00A0));
  total_lines_label->setText(lines.join(QStringLiteral("    ")));
  total_lines_label->setVisible(!lines.isEmpty());
}

kiv::MusterFilter MusterPage::filter() const {
  kiv::MusterFilter f;
  f.game = game_box->currentData(Qt::UserRole).toString().toStdString();
  f.realm = realm_box->currentData(Qt::UserRole).toString().toStdString();
  f.faction = faction_box->currentData(Qt::UserRole).toString().toStdString();
  return f;
}

std::string MusterPage::selected_key() const {
  const QList<QTableWidgetItem*> items = list_table->selectedItems();
  if (items.isEmpty()) return std::string();
  const std::size_t index = index_of(list_table->item(items.first()->row(), 0), data->characters.size());
  return index < data->characters.size() ? character_key(data->characters[index]) : std::string();
}

void MusterPage::fill_list() {
  updating = true;
  const std::vector<kiv::MusterRow> rows = kiv::muster_rows(*data, filter(), now());
  list_table->clearContents();
  list_table->setRowCount(static_cast<int>(rows.size()));
  bool kept = false;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const kiv::MusterRow& r = rows[static_cast<std::size_t>(i)];
    SortItem* cells[9] = {new SortItem(q(r.name)),
                          new SortItem(q(r.realm)),
                          new SortItem(q(r.game)),
                          new SortItem(q(r.class_text)),
                          new SortItem(q(r.level_text), static_cast<double>(r.level)),
                          new SortItem(q(r.faction)),
                          new SortItem(q(r.gold_text), static_cast<double>(r.copper)),
                          new SortItem(q(r.played_text), r.played),
                          new SortItem(q(r.seen_text), r.seen)};
    for (int c = 0; c < 9; ++c) {
      cells[c]->setData(kIndexRole, QVariant::fromValue<qulonglong>(r.index));
      if (cells[c]->text() == QString::fromUtf8(kDash)) {
        cells[c]->setForeground(theme::kInkSoft);
        cells[c]->setToolTip(QStringLiteral("Not saved yet"));
      }
      list_table->setItem(i, c, cells[c]);
    }
    if (!r.class_file.empty()) cells[3]->setForeground(class_colour(r.class_file));
    if (r.index < data->characters.size() && character_key(data->characters[r.index]) == current_key) kept = true;
  }
  if (sort_column >= 0 && sort_column < list_table->columnCount())
    list_table->sortItems(sort_column, sort_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  QStringList titles = list_titles();
  if (sort_column >= 0 && sort_column < titles.size())
    titles[sort_column] += QString::fromUtf8(sort_descending ? " \xe2\x96\xbc" : " \xe2\x96\xb2");
  list_table->setHorizontalHeaderLabels(titles);
  fit_list_columns(list_table);
  list_table->clearSelection();
  if (list_table->rowCount() > 0) {
    int target = 0;
    if (kept)
      for (int i = 0; i < list_table->rowCount(); ++i) {
        const std::size_t index = index_of(list_table->item(i, 0), data->characters.size());
        if (index < data->characters.size() && character_key(data->characters[index]) == current_key) {
          target = i;
          break;
        }
      }
    list_table->selectRow(target);
  }
  updating = false;
  current_key = selected_key();
  show_selected();
}

void MusterPage::header_clicked(int column) {
  sort_descending = column == sort_column ? !sort_descending : false;
  sort_column = column;
  fill_list();
}

void MusterPage::run_search() {
  const QString text = search_edit->text();
  if (text.trimmed().isEmpty()) {
    found = kiv::MusterSearch();
    side_stack->setCurrentIndex(0);
    return;
  }
  found = kiv::muster_search(*data, text.toStdString());
  QString head = q(found.headline);
  if (found.items.size() >= 2) {
    QStringList names;
    for (const auto& n : found.items) names << q(n);
    head += QStringLiteral(": ") + names.join(QStringLiteral(", "));
  }
  found_head->setText(head);
  found_note->setText(q(found.note));
  found_note->setVisible(!found.note.empty());
  found_table->clearContents();
  found_table->setRowCount(static_cast<int>(found.rows.size()));
  for (int i = 0; i < static_cast<int>(found.rows.size()); ++i) {
    const kiv::MusterSearchRow& r = found.rows[static_cast<std::size_t>(i)];
    auto count = [](long long n) { return n >= 1 ? q(kiv::muster_amount_text(n)) : QString(); };
    const QString texts[7] = {q(r.label),     q(r.game),       count(r.in_bags), count(r.in_bank),
                              count(r.equipped), count(r.in_mail), q(kiv::muster_amount_text(r.total))};
    for (int c = 0; c < 7; ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      item->setData(kIndexRole, QVariant::fromValue<qulonglong>(r.index));
      if (c == 0 && !r.class_file.empty()) item->setForeground(class_colour(r.class_file));
      found_table->setItem(i, c, item);
    }
  }
  found_table->setVisible(!found.rows.empty());
  side_stack->setCurrentIndex(1);
}

void MusterPage::found_double_clicked(int row) {
  const QTableWidgetItem* cell = found_table->item(row, 0);
  if (cell == nullptr) return;
  const std::size_t index = index_of(cell, data->characters.size());
  if (index >= data->characters.size()) return;
  current_key = character_key(data->characters[index]);
  updating = true;
  for (QComboBox* box : {game_box, realm_box, faction_box}) choose_every(box);
  updating = false;
  fill_list();
  search_edit->clear();
}

void MusterPage::show_selected() {
  std::size_t position = data->characters.size();
  for (std::size_t i = 0; i < data->characters.size(); ++i)
    if (character_key(data->characters[i]) == current_key) position = i;
  const bool shown = !current_key.empty() && position < data->characters.size();
  detail = shown ? kiv::muster_detail(*data, position, now()) : kiv::MusterDetail();
  name_label->setText(q(detail.title));
  name_label->setVisible(shown);
  name_label->setStyleSheet(shown && !detail.class_file.empty()
                                ? QStringLiteral("color: ") + theme::css(class_colour(detail.class_file)) + ";"
                                : QString());
  if (shown) {
    std::string info = detail.subtitle;
    if (!detail.last_seen.empty()) info += (info.empty() ? "" : ". ") + detail.last_seen;
    info_label->setText(q(info));
  } else {
    info_label->setText(q(kiv::muster_empty_filtered()));
  }
  for (QAbstractButton* b : tab_group->buttons()) b->setVisible(shown);
  fresh_label->setVisible(shown);
  tab_stack->setVisible(shown);
  if (shown) fill_tab();
}

void MusterPage::fill_tab() {
  if (current_tab < 0 || static_cast<std::size_t>(current_tab) >= detail.sections.size()) return;
  const kiv::MusterSection& s = detail.sections[static_cast<std::size_t>(current_tab)];
  std::string fresh = s.fresh;
  if (!s.summary.empty()) fresh += (fresh.empty() ? "" : " ") + s.summary;
  fresh_label->setText(q(fresh));
  fresh_label->setVisible(!fresh.empty());
  if (s.rows.empty()) {
    empty_label->setText(q(s.empty));
    tab_stack->setCurrentIndex(1);
    return;
  }
  tab_stack->setCurrentIndex(0);
  tab_table->clear();
  tab_table->setColumnCount(static_cast<int>(s.columns.size()));
  QStringList titles;
  for (const auto& c : s.columns) titles << q(c);
  tab_table->setHorizontalHeaderLabels(titles);
  tab_table->setRowCount(static_cast<int>(s.rows.size()));
  const int name_column = s.key == "gear" ? 1 : 0;
  for (int i = 0; i < static_cast<int>(s.rows.size()); ++i) {
    const kiv::MusterDetailRow& row = s.rows[static_cast<std::size_t>(i)];
    const int cells = std::min(static_cast<int>(row.cells.size()), tab_table->columnCount());
    for (int j = 0; j < cells; ++j) {
      auto* item = new QTableWidgetItem(q(row.cells[static_cast<std::size_t>(j)]));
      item->setData(kShareRole, j == static_cast<int>(row.cells.size()) - 1 ? row.share : -1.0);
      if (row.item_id >= 1 && j == name_column && row.quality >= 0) {
        const QColor colour = quality_colour(row.quality);
        if (colour.isValid()) item->setForeground(colour);
      }
      tab_table->setItem(i, j, item);
    }
  }
  QHeaderView* header = tab_table->horizontalHeader();
  for (int c = 0; c < tab_table->columnCount(); ++c)
    header->setSectionResizeMode(c, c == name_column ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
  gold_chart->points = s.points;
  gold_chart->update();
  gold_chart->setVisible(s.points.size() >= 2);
}

void MusterPage::show_tab(int tab) {
  if (tab < 0 || tab > 8) return;
  current_tab = tab;
  if (QAbstractButton* b = tab_group->button(tab)) b->setChecked(true);
  if (!detail.sections.empty()) fill_tab();
}

}  // namespace kivui::mus
