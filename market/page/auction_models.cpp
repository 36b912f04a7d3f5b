/*
 * Feeds three read-only tables: craft margins, watched items, and realized profit and loss. Rows
 * arrive as a whole through set_rows, inside a model reset, so views drop their old indexes before
 * they ask again. For a valid index, data first answers the roles that need no cell text (item id,
 * quality, alignment, colour), then builds one Cell with text and sort value and lets cell_role
 * pick from it, which keeps display, sorting and tool tip in step. Columns are numbered by their
 * enums, and the counts 9, 8 and 6 are repeated in columnCount, headerData and data, so a new
 * column has to be added in each of these places.
 */
#include "market/page/auction_models.h"

#include <QBrush>

#include <cmath>

#include "theme/page_helpers.h"
#include "theme/theme.h"

namespace kivui::auc {

namespace {

namespace theme = kivui::theme;

// Stored as an int, a form that Qt's item views accept for TextAlignmentRole.
QVariant alignment(bool left) {
  return QVariant::fromValue(static_cast<int>((left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter));
}
QVariant brush(const QColor& c) { return QVariant::fromValue(QBrush(c)); }

// The shown text and sort value of one cell; none: no value.
struct Cell {
  QString text;
  // What a sort compares in place of the shown text. It holds lower-case text or a double, and
  // stays invalid for a cell without a value.
  QVariant sort;
  bool none = false;
};
// Lower case makes the order ignore capitals.
Cell text_cell(const QString& t) { return {t, t.toLower(), false}; }
// Sorting on the number puts 9 before 10, which comparing the texts would reverse. Callers pass
// whole amounts as doubles, which are exact up to 2^53.
Cell number_cell(const QString& t, double v) { return {t, v, false}; }
Cell no_cell() { return {kNoValue, QVariant(), true}; }

template <class Row>
bool valid_index(const QModelIndex& index, const std::vector<Row>& rows, int columns) {
  // The sign of the row is tested before the cast, because a negative row would turn into a huge
  // unsigned number.
  return index.isValid() && index.row() >= 0 && static_cast<std::size_t>(index.row()) < rows.size() &&
         index.column() >= 0 && index.column() < columns;
}

// Display, sort and tool tip roles from a cell; the tool tip is the display
// text, made safe from markup.
QVariant cell_role(const Cell& c, int role) {
  if (role == Qt::DisplayRole) return c.text;
  if (role == SortRole) return c.none ? QVariant() : c.sort;
  if (role == Qt::ToolTipRole) return plain_tip(c.text);
  // An invalid QVariant tells the view to use its default for the role.
  return QVariant();
}

}  // namespace

// ---- CraftModel -------------------------------------------------------------

CraftModel::CraftModel(QObject* parent) : QAbstractTableModel(parent) {}
CraftModel::~CraftModel() = default;

// The switch has no default, so a compiler that checks enum switches can point out a column
// without a title. A value outside the enum ends up with an empty title.
QString CraftModel::title(CraftCol col) {
  switch (col) {
    case CraftCol::Recipe: return QStringLiteral("Recipe");
    case CraftCol::Profession: return QStringLiteral("Profession");
    case CraftCol::ReagentCost: return QStringLiteral("Reagent Cost");
    case CraftCol::SellsFor: return QStringLiteral("Sells For");
    case CraftCol::AhCut: return QStringLiteral("AH Cut");
    case CraftCol::NetProfit: return QStringLiteral("Est. Net Profit");
    case CraftCol::MarginPct: return QStringLiteral("Margin %");
    case CraftCol::Turnover: return QStringLiteral("Est. Turnover");
    case CraftCol::Prices: return QStringLiteral("Prices");
  }
  return QString();
}

// Rows and name lookup change inside the same reset because status_of builds its text from both
// when a cell is drawn. A lookup that is empty is allowed.
void CraftModel::set_rows(std::vector<qv::CraftMargin> rows, NameLookup names) {
  beginResetModel();
  rows_ = std::move(rows);
  names_ = std::move(names);
  endResetModel();
}

// Gives a copy, which stays usable after the next set_rows. The row counts in this model's own
// order, so a row taken from a sorted proxy has to be mapped back first.
std::optional<qv::CraftMargin> CraftModel::row_at(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return std::nullopt;
  return rows_[static_cast<std::size_t>(row)];
}

// The order of the tests matters: an output without a price is reported before missing reagents
// are looked at. A missing reagent takes its name from the recipe, then from the lookup, and
// failing both reads like "item 7".
QString CraftModel::status_of(const qv::CraftMargin& m) const {
  if (!m.priced) return QStringLiteral("Not listed in this house");
  if (m.complete) return QStringLiteral("All reagents priced");
  QStringList names;
  for (std::int64_t id : m.missing) {
    std::string name;
    // Runs through the whole list without stopping, so if two reagents share the id, the later
    // name is used.
    for (const qv::CraftReagent& r : m.recipe.reagents)
      if (r.item_id == id) name = r.name;
    // Tests names_ first because calling an empty std::function throws.
    if (name.empty() && names_) name = names_(id);
    names.push_back(name.empty() ? "item " + QString::number(id) : text_of(name));
  }
  return "No price for " + names.join(", ");
}

// A valid parent has no rows: the table is flat, and answering otherwise would give its cells
// children.
int CraftModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int CraftModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 9; }

// Text columns go left and figures right. Header and cells both ask here, so they line up.
static bool craft_left(int col) {
  return col == static_cast<int>(CraftCol::Recipe) || col == static_cast<int>(CraftCol::Profession) ||
         col == static_cast<int>(CraftCol::Prices);
}

QVariant CraftModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // This range check is what makes the cast to CraftCol below give a listed column.
  if (orientation != Qt::Horizontal || section < 0 || section >= 9) return QVariant();
  const auto c = static_cast<CraftCol>(section);
  if (role == Qt::DisplayRole) return title(c);
  if (role == Qt::TextAlignmentRole) return alignment(craft_left(section));
  if (role == Qt::ToolTipRole) {
    switch (c) {
      case CraftCol::ReagentCost:
        return QStringLiteral(
            "The lowest listed price of every reagent for one craft. A reagent with no price is left out.");
      case CraftCol::AhCut:
        return QStringLiteral(
            "The auction house keeps this share of the sale: 5% at a faction house, 15% at a neutral one.");
      case CraftCol::NetProfit:
        return QStringLiteral(
            "What the output sells for at its lowest listed price, less the cut and the reagents. From asking "
            "prices, not sales.");
      case CraftCol::Turnover:
        return QStringLiteral("Est. Turnover of the output in 24 hours: an estimate, not executed trades.");
      default: return QVariant();
    }
  }
  return QVariant();
}

QVariant CraftModel::data(const QModelIndex& index, int role) const {
  if (!valid_index(index, rows_, 9)) return QVariant();
  const qv::CraftMargin& m = rows_[static_cast<std::size_t>(index.row())];
  const auto c = static_cast<CraftCol>(index.column());
  switch (role) {
    // The id is that of the crafted item, not of the recipe, so code that opens an item from a row
    // gets the product.
    case ItemIdRole: return QVariant::fromValue<qlonglong>(m.recipe.output_item_id);
    // Fixed: rows of all three models report quality 1, whatever the item.
    case QualityRole: return QVariant(1);
    case Qt::TextAlignmentRole: return alignment(craft_left(index.column()));
    case Qt::ForegroundRole:
      // Comes before the column colours, so a row whose output has no price is dim all the way
      // across. Each branch of the inner switch returns, so control doesn't run on into the outer
      // default.
      if (!m.priced) return brush(theme::kDim);
      switch (c) {
        case CraftCol::NetProfit:
        case CraftCol::MarginPct:
          // Without every reagent price the profit isn't known, so its sign must not pick a
          // colour.
          if (!m.complete) return brush(theme::kInkSoft);
          return brush(m.margin >= 1 ? theme::kUp : m.margin < 0 ? theme::kDown : theme::kInkSoft);
        case CraftCol::Profession: return brush(theme::kInkSoft);
        // Draws the eye to rows whose reagent prices are incomplete.
        case CraftCol::Prices: return brush(m.complete ? theme::kInkSoft : theme::kHighlight);
        default: return QVariant();
      }
    default: break;
  }
  Cell cell;
  switch (c) {
    case CraftCol::Recipe: cell = text_cell(text_of(m.recipe.name)); break;
    case CraftCol::Profession: cell = text_cell(text_of(m.recipe.profession)); break;
    // With reagents missing, the sum is only a lower bound: a known 100 copper is shown behind a
    // "≥" sign and sorts as 100. A sum of 0 then means that nothing is known and shows no value,
    // while a complete cost of 0 is shown as 0.
    case CraftCol::ReagentCost:
      if (m.complete)
        cell = number_cell(money_text(m.cost), static_cast<double>(m.cost));
      else if (m.cost >= 1)
        cell = number_cell(QString::fromUtf8("\u2265 ") + money_text(m.cost), static_cast<double>(m.cost));
      else
        cell = no_cell();
      break;
    case CraftCol::SellsFor:
      cell = m.priced ? number_cell(money_text(m.revenue), static_cast<double>(m.revenue)) : no_cell();
      break;
    case CraftCol::AhCut:
      cell = m.priced ? number_cell(money_text(m.cut), static_cast<double>(m.cut)) : no_cell();
      break;
    // Needs the output price and every reagent price, since a partial cost would make the profit
    // look too high.
    case CraftCol::NetProfit:
      cell =
          m.priced && m.complete ? number_cell(signed_money_text(m.margin), static_cast<double>(m.margin)) : no_cell();
      break;
    // Also needs a cost above 0, so a craft with free reagents shows a profit but no percentage.
    case CraftCol::MarginPct:
      cell = m.priced && m.complete && m.cost > 0 ? number_cell(change_text(m.margin_pct), m.margin_pct) : no_cell();
      break;
    case CraftCol::Turnover:
      cell = m.priced ? number_cell(count_text(m.turnover), static_cast<double>(m.turnover)) : no_cell();
      break;
    // Sorts by its wording, which brings rows with the same status together.
    case CraftCol::Prices: cell = text_cell(status_of(m)); break;
  }
  return cell_role(cell, role);
}

// ---- WatchModel ---------------------------------------------------------------

WatchModel::WatchModel(QObject* parent) : QAbstractTableModel(parent) {}
WatchModel::~WatchModel() = default;

QString WatchModel::title(WatchCol col) {
  switch (col) {
    case WatchCol::Item: return QStringLiteral("Item");
    case WatchCol::House: return QStringLiteral("Auction House");
    case WatchCol::BuyTarget: return QStringLiteral("Buy Target");
    case WatchCol::SellTarget: return QStringLiteral("Sell Target");
    case WatchCol::LowestNow: return QStringLiteral("Lowest Now");
    case WatchCol::PriceFrom: return QStringLiteral("Price From");
    case WatchCol::Note: return QStringLiteral("Note");
    case WatchCol::Alerts: return QStringLiteral("Alerts");
  }
  return QString();
}

QString WatchModel::age_words(double age) {
  // Written as a negated test so that NaN and negative ages, such as a quote stamped ahead of the
  // clock, also read "just now".
  if (!(age >= 90)) return QStringLiteral("just now");
  // The casts drop the fraction: 119 seconds is "1 min old" and 7,199 seconds is "1 h old".
  if (age < 3600) return QString::number(static_cast<long long>(age / 60)) + " min old";
  if (age < 172800) return QString::number(static_cast<long long>(age / 3600)) + " h old";
  // Days begin at 172,800 seconds, which gives "2 d old". The cap keeps a huge or infinite age
  // inside the range of the cast.
  return QString::number(static_cast<long long>(std::min(age / 86400, 1e15))) + " d old";
}

QString WatchModel::source_words(const qv::BlendedQuote& q) {
  // An empty source marks a quote without a price, and its age is then ignored.
  if (q.source.empty()) return QStringLiteral("No price yet");
  return text_of(q.source) + ", " + age_words(q.age);
}

void WatchModel::set_rows(std::vector<WatchRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

std::optional<WatchRow> WatchModel::row_at(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return std::nullopt;
  return rows_[static_cast<std::size_t>(row)];
}

int WatchModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int WatchModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 8; }

// Lists the money columns. Alerts stays on the left with the texts, although it sorts by a number.
static bool watch_right(int col) {
  return col == static_cast<int>(WatchCol::BuyTarget) || col == static_cast<int>(WatchCol::SellTarget) ||
         col == static_cast<int>(WatchCol::LowestNow);
}

QVariant WatchModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= 8) return QVariant();
  if (role == Qt::DisplayRole) return title(static_cast<WatchCol>(section));
  if (role == Qt::TextAlignmentRole) return alignment(!watch_right(section));
  return QVariant();
}

QVariant WatchModel::data(const QModelIndex& index, int role) const {
  if (!valid_index(index, rows_, 8)) return QVariant();
  const WatchRow& w = rows_[static_cast<std::size_t>(index.row())];
  const auto c = static_cast<WatchCol>(index.column());
  switch (role) {
    case ItemIdRole: return QVariant::fromValue<qlonglong>(w.item.item_id);
    case QualityRole: return QVariant(1);
    case Qt::TextAlignmentRole: return alignment(!watch_right(index.column()));
    case Qt::ForegroundRole:
      // Comes first, so a disabled entry is dim throughout and shows no alert colour even when its
      // flags are set.
      if (!w.item.enabled) return brush(theme::kDim);
      switch (c) {
        case WatchCol::House:
        case WatchCol::Note: return brush(theme::kInkSoft);
        // The alert flags arrive with the row; the model doesn't compare price and target itself,
        // so they must be refreshed whenever either changes.
        case WatchCol::BuyTarget: return w.buy_alert ? brush(theme::kUp) : QVariant();
        case WatchCol::SellTarget: return w.sell_alert ? brush(theme::kHighlight) : QVariant();
        case WatchCol::PriceFrom:
          // A price from a scan wins over the test on the source text.
          if (w.quote.from_scan) return brush(theme::kUp);
          return brush(w.quote.source.empty() ? theme::kDim : theme::kAccentSteel);
        default: return QVariant();
      }
    default: break;
  }
  // Targets and prices below 1 copper count as not set, so they show the missing-value text and
  // don't sort as 0.
  auto money_cell = [](std::int64_t v) {
    return v >= 1 ? number_cell(money_text(v), static_cast<double>(v)) : no_cell();
  };
  Cell cell;
  switch (c) {
    case WatchCol::Item: cell = text_cell(w.name); break;
    case WatchCol::House: cell = text_cell(w.house); break;
    case WatchCol::BuyTarget: cell = money_cell(w.item.target_buy); break;
    case WatchCol::SellTarget: cell = money_cell(w.item.target_sell); break;
    case WatchCol::LowestNow: cell = money_cell(w.quote.price); break;
    case WatchCol::PriceFrom: cell = text_cell(source_words(w.quote)); break;
    case WatchCol::Note: cell = text_cell(text_of(w.item.note)); break;
    case WatchCol::Alerts:
      // Sorts by state: ascending order puts Off first.
      cell = number_cell(w.item.enabled ? QStringLiteral("On") : QStringLiteral("Off"), w.item.enabled ? 1.0 : 0.0);
      break;
  }
  // The one tool tip that isn't the cell's own text: it adds the note to the item name. Without a
  // note, the ordinary tip below applies.
  if (role == Qt::ToolTipRole && c == WatchCol::Item && !w.item.note.empty())
    return plain_tip(w.name + ": " + text_of(w.item.note));
  return cell_role(cell, role);
}

// ---- PnlModel -------------------------------------------------------------------

PnlModel::PnlModel(QObject* parent) : QAbstractTableModel(parent) {}
PnlModel::~PnlModel() = default;

QString PnlModel::title(PnlCol col) {
  switch (col) {
    case PnlCol::Item: return QStringLiteral("Item");
    case PnlCol::Units: return QStringLiteral("Units");
    case PnlCol::Revenue: return QStringLiteral("Revenue");
    case PnlCol::Cost: return QStringLiteral("Cost");
    case PnlCol::DepositsLost: return QStringLiteral("Deposits Lost");
    case PnlCol::Realized: return QStringLiteral("Realized P&L");
  }
  return QString();
}

void PnlModel::set_rows(std::vector<PnlRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

std::optional<PnlRow> PnlModel::row_at(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return std::nullopt;
  return rows_[static_cast<std::size_t>(row)];
}

int PnlModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int PnlModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 6; }

QVariant PnlModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= 6) return QVariant();
  const auto c = static_cast<PnlCol>(section);
  if (role == Qt::DisplayRole) return title(c);
  // Only the item name is text; the other columns are figures and go right. The cells repeat this
  // test in data.
  if (role == Qt::TextAlignmentRole) return alignment(section == 0);
  if (role == Qt::ToolTipRole) {
    switch (c) {
      case PnlCol::Units: return QStringLiteral("Units you sold of this item in the period.");
      case PnlCol::Cost:
        return QStringLiteral(
            "What the units you sold cost you, from your own purchases on record. Units with no purchase on "
            "record cost 0.");
      case PnlCol::Realized:
        return QStringLiteral(
            "Realized P&L from your own auction ledger: revenue received, less the cost of what sold and "
            "deposits lost.");
      default: return QVariant();
    }
  }
  return QVariant();
}

QVariant PnlModel::data(const QModelIndex& index, int role) const {
  if (!valid_index(index, rows_, 6)) return QVariant();
  const PnlRow& p = rows_[static_cast<std::size_t>(index.row())];
  const auto c = static_cast<PnlCol>(index.column());
  switch (role) {
    case ItemIdRole: return QVariant::fromValue<qlonglong>(p.item.item_id);
    case QualityRole: return QVariant(1);
    case Qt::TextAlignmentRole: return alignment(index.column() == 0);
    case Qt::ForegroundRole:
      // Colour is kept to the result column: 1 copper or more counts as up, below 0 as down, and
      // exactly 0 stays neutral.
      if (c != PnlCol::Realized) return QVariant();
      return brush(p.item.realized >= 1 ? theme::kUp : p.item.realized < 0 ? theme::kDown : theme::kInkSoft);
    default: break;
  }
  // No column of this table uses no_cell, so a total of 0 is shown and sorts as 0.
  Cell cell;
  switch (c) {
    case PnlCol::Item: cell = text_cell(p.name); break;
    case PnlCol::Units:
      cell = number_cell(count_text(p.item.units_sold), static_cast<double>(p.item.units_sold));
      break;
    case PnlCol::Revenue: cell = number_cell(money_text(p.item.revenue), static_cast<double>(p.item.revenue)); break;
    case PnlCol::Cost: cell = number_cell(money_text(p.item.cost), static_cast<double>(p.item.cost)); break;
    case PnlCol::DepositsLost:
      cell = number_cell(money_text(p.item.deposits_lost), static_cast<double>(p.item.deposits_lost));
      break;
    case PnlCol::Realized:
      cell = number_cell(signed_money_text(p.item.realized), static_cast<double>(p.item.realized));
      break;
  }
  return cell_role(cell, role);
}

}  // namespace kivui::auc
