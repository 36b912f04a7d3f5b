/*
 * Builds two sub-pages in one stack, a filterable item table and a table of crafting margins, and
 * fills both from one shared snapshot. The constructor creates the switch buttons and both pages
 * before it connects any signal, because the handlers use widgets and models that the page
 * builders make. A filter change goes to the proxy between the item model and its table, and the
 * count label is then worked out again from the row counts of proxy and model. A new snapshot
 * replaces the rows of both models, and the craft model also gets a name lookup that keeps that
 * snapshot alive.
 */
#include "market/page/screener_view.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include "market/page/auction_models.h"
#include "market/page/auction_widgets.h"
#include "market/page/market_model.h"
#include "theme/stacking_row.h"

namespace kivui::auc {

ScreenerView::ScreenerView(std::function<void(long long)> open_item, QWidget* parent)
    : QWidget(parent), open_item_(std::move(open_item)) {
  setObjectName(QStringLiteral("aucView"));
  // As wide as its filters row: the table's columns share what is left, so
  // the view needs no sideways scroll bar over the table's own.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  auto* switch_row = new QHBoxLayout;
  switch_row->setSpacing(6);
  tabs_ = new QButtonGroup(this);
  tabs_->setObjectName(QStringLiteral("aucScreenerTabs"));
  tabs_->setExclusive(true);
  QPushButton* screener_button = segment_button(QStringLiteral("Screener"));
  QPushButton* crafting_button = segment_button(QStringLiteral("Crafting Margins"));
  // The button ids double as page indexes of the stack, so they must follow the order in which the
  // pages are added below.
  tabs_->addButton(screener_button, 0);
  tabs_->addButton(crafting_button, 1);
  screener_button->setChecked(true);
  switch_row->addWidget(screener_button);
  switch_row->addWidget(crafting_button);
  switch_row->addStretch();
  layout->addLayout(switch_row);

  stack_ = new QStackedWidget;
  stack_->setObjectName(QStringLiteral("aucScreenerStack"));
  stack_->addWidget(build_screener(screener_button->text()));
  stack_->addWidget(build_crafts(crafting_button->text()));
  layout->addWidget(stack_, 1);
  // Comes last: it connects tables, boxes and the search field that exist only after both build
  // calls.
  connect_controls();
}

QWidget* ScreenerView::build_screener(const QString& name) {
  auto* page0_box = new QVBoxLayout;
  page0_box->setContentsMargins(0, 0, 0, 0);
  page0_box->setSpacing(8);
  QWidget* page0 = view_body("aucView", page0_box);
  // The search, and the pickers under it when the view is narrow.
  auto* search_row = new StackingRow;
  search_row->setSpacing(8);
  auto* filters = new QHBoxLayout;
  filters->setSpacing(8);
  search_ = new QLineEdit;
  search_->setObjectName(QStringLiteral("aucScreenerSearch"));
  search_->setPlaceholderText(QStringLiteral("Find an item"));
  search_->setAccessibleName(search_->placeholderText());
  search_->setClearButtonEnabled(true);
  search_->setMinimumWidth(150);
  search_->setMaximumWidth(280);
  search_row->addWidget(search_);
  QLabel* category_caption = plain_label(QStringLiteral("CATEGORY"), "aucCaption");
  filters->addWidget(category_caption);
  category_box_ = new QComboBox;
  category_caption->setBuddy(category_box_);
  category_box_->setObjectName(QStringLiteral("aucScreenerCategory"));
  category_box_->addItem(QStringLiteral("All categories"), QString());
  // The category text is stored as item data too, and the change handler passes that data, not the
  // visible text, to the proxy.
  for (const char* c : kCategories) category_box_->addItem(QString::fromUtf8(c), QString::fromUtf8(c));
  filters->addWidget(category_box_);
  QLabel* preset_caption = plain_label(QStringLiteral("SHOW"), "aucCaption");
  filters->addWidget(preset_caption);
  preset_box_ = new QComboBox;
  preset_caption->setBuddy(preset_box_);
  preset_box_->setObjectName(QStringLiteral("aucScreenerPreset"));
  // Each entry carries its preset number, 0 to 6, as data, which the change handler casts back to
  // Preset.
  for (int n = 0; n <= 6; ++n) preset_box_->addItem(MarketProxy::preset_title(static_cast<Preset>(n)), n);
  filters->addWidget(preset_box_);
  filters->addStretch();
  count_ = plain_label(QString(), "aucNote");
  filters->addWidget(count_);
  search_row->addLayout(filters);
  page0_box->addLayout(search_row);
  model_ = new MarketModel(MarketModel::screener_columns(), this);
  model_->setObjectName(QStringLiteral("aucScreenerModel"));
  proxy_ = new MarketProxy(this);
  proxy_->setObjectName(QStringLiteral("aucScreenerProxy"));
  proxy_->setSourceModel(model_);
  table_ = make_flex_table(proxy_, true);
  table_->setObjectName(QStringLiteral("aucScreenerTable"));
  table_->setAccessibleName(name);
  setup_market_list(table_, model_, 170);
  // The column is looked up by its meaning, since its position depends on the columns the model
  // was built with.
  table_->sortByColumn(model_->column_of(MarketCol::Supply), Qt::DescendingOrder);
  page0_box->addWidget(table_, 1);
  return page0;
}

QWidget* ScreenerView::build_crafts(const QString& name) {
  auto* page1_box = new QVBoxLayout;
  page1_box->setContentsMargins(0, 0, 0, 0);
  page1_box->setSpacing(8);
  QWidget* page1 = view_body("aucView", page1_box);
  QLabel* craft_note = plain_label(
      QStringLiteral("What one craft costs and what its output is listed for in this auction house, after the "
                     "house's cut. From asking prices, not sales. A reagent with no auction price (vendors sell "
                     "some) is named in the last column, and the profit is then left open."),
      "aucNote");
  craft_note->setWordWrap(true);
  page1_box->addWidget(craft_note);
  craft_model_ = new CraftModel(this);
  craft_model_->setObjectName(QStringLiteral("aucCraftModel"));
  craft_proxy_ = new SortProxy(this);
  craft_proxy_->setObjectName(QStringLiteral("aucCraftProxy"));
  craft_proxy_->setSourceModel(craft_model_);
  craft_table_ = make_flex_table(craft_proxy_, true);
  craft_table_->setObjectName(QStringLiteral("aucCraftTable"));
  craft_table_->setAccessibleName(name);
  craft_table_->set_flex_columns({{0, 190}, {8, 190}}, {1, 4});
  // Column -1 means no sort column in Qt: sorting stays enabled, but the rows are asked for in
  // their natural order until a header is clicked.
  craft_table_->sortByColumn(-1, Qt::AscendingOrder);
  page1_box->addWidget(craft_table_, 1);
  return page1;
}

void ScreenerView::connect_controls() {
  // idClicked comes only from a click, not from setChecked, so show_sub has to switch the stack
  // itself.
  connect(tabs_, &QButtonGroup::idClicked, this, [this](int id) { stack_->setCurrentIndex(id); });
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    proxy_->set_search(text);
    update_count();
  });
  connect(category_box_, &QComboBox::currentIndexChanged, this, [this](int index) {
    proxy_->set_category(category_box_->itemData(index).toString());
    update_count();
  });
  connect(preset_box_, &QComboBox::currentIndexChanged, this, [this](int index) {
    const auto p = static_cast<Preset>(preset_box_->itemData(index).toInt());
    // Filters first, then sorts by the column that belongs to the preset, largest first, which
    // replaces a sort order the user had chosen.
    proxy_->set_preset(p);
    table_->sortByColumn(model_->column_of(MarketProxy::preset_column(p)), Qt::DescendingOrder);
    update_count();
  });
  connect(table_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (open_item_) open_item_(item_id_of(index));
  });
  connect(craft_table_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (open_item_) open_item_(item_id_of(index));
  });
}

ScreenerView::~ScreenerView() = default;

// The new snapshot must be stored before craft_item_name is called, because the lookup captures
// snapshot_ as it is at that moment. A null snapshot empties both tables and the count becomes "0
// items".
void ScreenerView::set_snapshot(std::shared_ptr<const kiv::AuctionSnapshot> snap) {
  snapshot_ = std::move(snap);
  model_->set_rows(snapshot_ ? snapshot_->screener : std::vector<qv::ScreenerRow>{});
  update_count();
  craft_model_->set_rows(snapshot_ ? snapshot_->crafts : std::vector<qv::CraftMargin>{}, craft_item_name());
}

void ScreenerView::set_history(bool day_ready, bool week_ready) { model_->set_history(day_ready, week_ready); }

void ScreenerView::show_sub(int sub) {
  // sub must be 0 or 1, the two ids given to the buttons; for another id button() returns null.
  tabs_->button(sub)->setChecked(true);
  stack_->setCurrentIndex(sub);
}

int ScreenerView::sub() const { return stack_->currentIndex(); }

QString ScreenerView::count_text() const { return count_->text(); }

// Must run after each change of rows or filters, as nothing else refreshes the label. With 12 of
// 340 rows left it reads "12 of 340 items"; with nothing hidden, "340 items", or "1 item" for a
// single row.
void ScreenerView::update_count() {
  const int shown = proxy_->rowCount();
  const int total = model_->rowCount();
  if (shown == total)
    count_->setText(kivui::auc::count_text(shown) + (shown == 1 ? " item" : " items"));
  else
    count_->setText(kivui::auc::count_text(shown) + " of " + kivui::auc::count_text(total) + " items");
}

std::function<std::string(std::int64_t)> ScreenerView::craft_item_name() const {
  // Captures a copy of the shared pointer and not the view, so a lookup that was handed out keeps
  // reading the snapshot its rows came from after a newer one arrives. Without a snapshot it
  // returns an empty name.
  return [snap = snapshot_](std::int64_t id) -> std::string { return snap ? snap->item_name(id) : std::string(); };
}

}  // namespace kivui::auc
