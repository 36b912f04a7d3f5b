/*
 * Shows the results of an auction ledger for a chosen time window and character. Every change of
 * choice or ledger ends in fill(), which reads the controls through filter(), computes the result
 * from the stored portfolio and time, and refills figures, chart and tables together. The controls
 * themselves hold the choice, so there is no second copy to keep in step. set_snapshot() only
 * stores the market data, and the two tables take it up at the next fill(). The export callback
 * receives the same filter() that the page uses.
 */
#include "market/page/portfolio_view.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "market/page/auction_models.h"
#include "market/page/auction_widgets.h"
#include "market/page/elided_label.h"
#include "market/page/item_delegates.h"
#include "market/page/market_model.h"
#include "market/page/pnl_chart.h"
#include "theme/stacking_row.h"

namespace kivui::auc {

namespace {

// Narrower than this, the view sets its key figures in two rows.
constexpr int kTwoKpiRowsWidth = 640;

QString short_money(double copper) { return QString::fromStdString(kiv::money_short(copper)); }

// One P&L card: title and table.
PnlModel* add_pnl_card(QWidget& owner, QBoxLayout* row, const QString& title, const char* name) {
  // The model belongs to the owner widget while the table belongs to its card. The caller keeps
  // only the returned model and refills it through set_rows().
  auto* box = new QVBoxLayout;
  QFrame* frame = card(box, 12, 10, 12, 12, 8);
  box->addWidget(section_label(title));
  auto* model = new PnlModel(&owner);
  model->setObjectName(QString::fromLatin1(name));
  FlexTable* view = make_flex_table(model, false);
  view->setAccessibleName(title);
  // The column is hidden, not removed, so the model's column numbers stay the same.
  view->setColumnHidden(static_cast<int>(PnlCol::DepositsLost), true);
  // Moves the column on screen only; its logical number does not change. moveSection() takes
  // visual positions, and the enum value serves as one only because nothing has been moved in this
  // header before.
  view->horizontalHeader()->moveSection(static_cast<int>(PnlCol::Realized), 1);
  // The view does not take ownership of a delegate, so it is made the delegate's parent to have it
  // deleted with the table.
  view->setItemDelegateForColumn(0, new ItemDelegate(view));
  view->set_flex_columns({{0, 140}}, {});
  view->setMinimumHeight(120);
  view->setMinimumWidth(300);
  box->addWidget(view, 1);
  row->addWidget(frame, 1);
  return model;
}

}  // namespace

PortfolioView::PortfolioView(Callbacks callbacks, QWidget* parent) : QWidget(parent), callbacks_(std::move(callbacks)) {
  // No width of its own: its cards, tiles and tables narrow with the page
  // (their texts cut with an ellipsis show whole in their tooltips), so the
  // view fits the window at its smallest size.
  setObjectName(QStringLiteral("aucScrollBody"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 4, 0);
  layout->setSpacing(10);

  auto* controls = new QHBoxLayout;
  controls->setSpacing(6);
  window_group_ = new QButtonGroup(this);
  window_group_->setObjectName(QStringLiteral("aucPnlWindows"));
  window_group_->setExclusive(true);
  // The button ids 0 to 3 are cast straight to qv::PnlWindow in filter(), so the order of these
  // labels must follow the order of that enum.
  const char* const windows[] = {"7d", "30d", "90d", "All-Time"};
  for (int i = 0; i < 4; ++i) {
    QPushButton* b = segment_button(QString::fromLatin1(windows[i]));
    window_group_->addButton(b, i);
    controls->addWidget(b);
  }
  // Selects 30d before the signals are connected, so that fill() cannot run while widgets it
  // writes to are still missing.
  window_group_->button(1)->setChecked(true);
  controls->addSpacing(10);
  QLabel* character_caption = plain_label(QStringLiteral("CHARACTER"), "aucCaption");
  controls->addWidget(character_caption);
  character_box_ = new QComboBox;
  character_caption->setBuddy(character_box_);
  character_box_->setObjectName(QStringLiteral("aucPnlCharacter"));
  character_box_->setMinimumWidth(220);
  // The item data is an index into the portfolio's characters, and -1 stands for no restriction.
  character_box_->addItem(QStringLiteral("All characters"), -1);
  controls->addWidget(character_box_);
  controls->addStretch();
  export_button_ = new QPushButton(QStringLiteral("Export CSV"));
  export_button_->setObjectName(QStringLiteral("aucQuiet"));
  export_button_->setToolTip(QStringLiteral(
      "Save your own auction ledger as a CSV file. Only your own record is exported, never Blizzard's data."));
  controls->addWidget(export_button_);
  layout->addLayout(controls);

  QLabel* pnl_note = plain_label(QStringLiteral("Realized P&L comes only from your own auction ledger, recorded in "
                                                "the game by Dovrane Suite. It has no time limit and is never mixed "
                                                "with Blizzard's data."),
                                 "aucNote");
  pnl_note->setWordWrap(true);
  layout->addWidget(pnl_note);

  auto* kpis = new QHBoxLayout;
  kpis->setSpacing(10);
  std::tie(revenue_value_, revenue_note_) = add_kpi(kpis, QStringLiteral("REVENUE"));
  std::tie(spend_value_, spend_note_) = add_kpi(kpis, QStringLiteral("SPEND"));
  std::tie(realized_value_, realized_note_) = add_kpi(kpis, QStringLiteral("REALIZED P&L (NET)"));
  std::tie(sell_through_value_, sell_through_note_) = add_kpi(kpis, QStringLiteral("SELL-THROUGH"));
  std::tie(average_sale_value_, average_sale_note_) = add_kpi(kpis, QStringLiteral("AVG SALE"));
  layout->addLayout(kpis);
  // In a narrow view the last two tiles take a row of their own, so that the
  // five keep room for their notes.
  auto* kpis_below = new QHBoxLayout;
  kpis_below->setSpacing(10);
  layout->addLayout(kpis_below);
  // The parent of each value label is taken as the tile to move, so the value and its note travel
  // together. These are the last two tiles, so appending them to either row keeps the order of the
  // five.
  QWidget* const moving[] = {sell_through_value_->parentWidget(), average_sale_value_->parentWidget()};
  installEventFilter(new WidthWatcher(
      [kpis, kpis_below, moving](int width) {
        const bool below = width < kTwoKpiRowsWidth;
        // Whether the lower row holds anything tells which arrangement is in place, so most width
        // changes return here without touching the layouts. At exactly 640 all five tiles stay in
        // one row.
        if (below == (kpis_below->count() > 0)) return;
        for (QWidget* tile : moving) {
          (below ? kpis : kpis_below)->removeWidget(tile);
          (below ? kpis_below : kpis)->addWidget(tile);
        }
      },
      this));

  pnl_chart_ = new PnlChart;
  pnl_chart_->setMinimumHeight(170);
  layout->addWidget(pnl_chart_, 2);

  // The two cards stand one under the other when the view is too narrow for both.
  auto* cards = new StackingRow;
  cards->setSpacing(10);
  winners_model_ = add_pnl_card(*this, cards, QStringLiteral("Winners"), "aucWinners");
  losers_model_ = add_pnl_card(*this, cards, QStringLiteral("Losers"), "aucLosers");
  layout->addLayout(cards, 2);

  // idClicked comes from user clicks and not from setChecked(), which is why set_window() calls
  // fill() itself.
  connect(window_group_, &QButtonGroup::idClicked, this, [this](int) { fill(); });
  connect(character_box_, &QComboBox::currentIndexChanged, this, [this](int) { fill(); });
  connect(export_button_, &QPushButton::clicked, this, [this] {
    if (callbacks_.export_csv) callbacks_.export_csv(filter());
  });
  // With no portfolio yet, this puts the page into its empty state. It has to come last, since
  // fill() writes to nearly every widget made above.
  fill();
}

PortfolioView::~PortfolioView() = default;

// Keeps the data and the time, because later changes of window or character compute from them
// again without a new call. A null pointer is allowed and leads to the empty state.
void PortfolioView::set_portfolio(std::shared_ptr<const kiv::PortfolioData> data, double now) {
  portfolio_ = std::move(data);
  portfolio_time_ = now;
  // The current choice must be read before clear() discards it.
  const QVariant kept_data = character_box_->currentData();
  const QString kept_text = character_box_->currentText();
  {
    // Rebuilding the list changes the current index, and each change would otherwise run fill() on
    // a half-filled box. The block ends with this scope, and the single fill() below does the work
    // once.
    const QSignalBlocker block(character_box_);
    character_box_->clear();
    character_box_->addItem(QStringLiteral("All characters"), -1);
    if (portfolio_) {
      for (std::size_t i = 0; i < portfolio_->characters.size(); ++i) {
        const qv::LedgerCharacter& c = portfolio_->characters[i];
        QString label = QString::fromStdString(c.character);
        // Collects the optional parts first, so the brackets appear only when there is something
        // to put in them. A character with a realm and the Classic Era flavor reads as name, then
        // realm and Classic Era in one pair of brackets.
        QStringList extra;
        if (!c.realm.empty()) extra << QString::fromStdString(c.realm);
        if (c.flavor == "_classic_era_") extra << QStringLiteral("Classic Era");
        if (!extra.isEmpty()) label += " (" + extra.join(", ") + ")";
        character_box_->addItem(label, static_cast<int>(i));
      }
    }
    // The choice is found again by its label, because the stored index may point to another
    // character in the new list. If the label is gone, index 0 selects all characters.
    int index = 0;
    if (kept_data.isValid()) {
      for (int i = 0; i < character_box_->count(); ++i) {
        if (character_box_->itemText(i) == kept_text) {
          index = i;
          break;
        }
      }
    }
    character_box_->setCurrentIndex(index);
  }
  fill();
}

void PortfolioView::set_snapshot(std::shared_ptr<const kiv::AuctionSnapshot> snap) { snapshot_ = std::move(snap); }

void PortfolioView::set_window(qv::PnlWindow w) {
  const int n = static_cast<int>(w);
  // Values 0, 1 and 2 pick the button with the same id; any other value falls to button 3,
  // All-Time.
  const int id = n == 0 || n == 1 ? n : n == 2 ? 2 : 3;
  window_group_->button(id)->setChecked(true);
  fill();
}

// Builds the filter from the controls on each call. The character fields stay at their defaults
// when all characters are chosen.
qv::PortfolioFilter PortfolioView::filter() const {
  qv::PortfolioFilter f;
  const int id = window_group_->checkedId();
  // checkedId() gives -1 when no button is checked, and the range check turns that into the 30-day
  // window before the cast.
  f.window = id >= 0 && id <= 3 ? static_cast<qv::PnlWindow>(id) : qv::PnlWindow::Last30Days;
  bool ok = false;
  const int index = character_box_->currentData().toInt(&ok);
  // The -1 of the first entry fails the range check, as does an index beyond the current list, so
  // the lookup below stays in bounds.
  if (portfolio_ && ok && index >= 0 && index < static_cast<int>(portfolio_->characters.size())) {
    const qv::LedgerCharacter& c = portfolio_->characters[static_cast<std::size_t>(index)];
    f.flavor = c.flavor;
    f.account = c.account;
    f.realm = c.realm;
    f.character = c.character;
  }
  return f;
}

// The single place that writes the results to the page. It handles a missing portfolio first, then
// computes everything from one result, so the tiles, the chart and the tables agree with each
// other.
void PortfolioView::fill() {
  QLabel* values[] = {revenue_value_, spend_value_, realized_value_, sell_through_value_, average_sale_value_};
  ElidedLabel* notes[] = {revenue_note_, spend_note_, realized_note_, sell_through_note_, average_sale_note_};
  if (!portfolio_) {
    export_button_->setEnabled(false);
    for (QLabel* v : values) v->setText(kNoValue);
    for (ElidedLabel* n : notes) n->set_full_text(QString());
    // Resets the gain or loss style too, or the placeholder would keep the colour of the last
    // result.
    set_style_name(realized_value_, "aucValue");
    pnl_chart_->set_days({});
    winners_model_->set_rows({});
    losers_model_->set_rows({});
    return;
  }
  // Export depends on the ledger having characters, not on the filter finding any sales.
  export_button_->setEnabled(!portfolio_->characters.empty());
  const qv::PortfolioResult r =
      qv::compute_portfolio(portfolio_->characters, filter(), portfolio_time_, qv::CostBasis::Fifo, 10);
  const std::int64_t sales = r.sales;
  const std::int64_t unsold = r.unsold;

  revenue_value_->setText(money_text(r.revenue));
  // The second half of the note depends on the mail: with sales still awaiting it, their count
  // replaces the remark about the cut.
  revenue_note_->set_full_text(count_text(sales) + (sales == 1 ? " sale" : " sales") +
                               (r.awaiting_mail <= 0 ? QStringLiteral(", after the cut")
                                                     : kDot + count_text(r.awaiting_mail) + " awaiting mail"));
  spend_value_->setText(money_text(r.spent));
  spend_note_->set_full_text(count_text(r.purchases) + (r.purchases == 1 ? " purchase" : " purchases"));
  realized_value_->setText(signed_money_text(r.realized));
  set_style_name(realized_value_, r.realized > 0 ? "aucValueUp" : r.realized < 0 ? "aucValueDown" : "aucValue");
  realized_note_->set_full_text("After costs and " + short_money(static_cast<double>(r.deposits_lost)) +
                                " deposits lost");
  // With nothing sold and nothing unsold there is no rate to show. Otherwise the fraction becomes
  // a whole percentage, so 0.75 reads as 75%.
  sell_through_value_->setText(sales + unsold < 1 ? kNoValue : QString::number(r.sell_through * 100, 'f', 0) + "%");
  sell_through_note_->set_full_text(count_text(sales) + " sold, " + count_text(unsold) + " not sold");
  average_sale_value_->setText(sales < 1 ? kNoValue : money_text(r.average_sale));
  average_sale_note_->set_full_text(QStringLiteral("Per auction, before the cut"));

  pnl_chart_->set_days(r.daily);
  // snapshot_ may still be null here, so pnl_rows() is handed a null pointer until a snapshot has
  // been set.
  winners_model_->set_rows(pnl_rows(snapshot_.get(), r.winners));
  losers_model_->set_rows(pnl_rows(snapshot_.get(), r.losers));
  // Comes after the refill, so a portfolio that is not ok still shows what it holds. The message
  // is sent on each fill(), including one caused by a change of window or character.
  if (!portfolio_->ok && callbacks_.status) callbacks_.status(QString::fromStdString(portfolio_->message));
}

// An unknown key gives an empty string. So does a note while there is no portfolio, so a caller
// cannot tell the two apart.
QString PortfolioView::kpi_text(const QString& key) const {
  const struct {
    const char* key;
    const QLabel* value;
    const ElidedLabel* note;
  } kpis[] = {{"revenue", revenue_value_, revenue_note_},
              {"spend", spend_value_, spend_note_},
              {"realized", realized_value_, realized_note_},
              {"sellThrough", sell_through_value_, sell_through_note_},
              {"avgSale", average_sale_value_, average_sale_note_}};
  for (const auto& k : kpis) {
    const QString name = QString::fromLatin1(k.key);
    if (key == name) return k.value->text();
    if (key == name + QLatin1String("Note")) return k.note->full_text();
  }
  return {};
}

QString PortfolioView::realized_style() const { return realized_value_->objectName(); }

}  // namespace kivui::auc
