/*
 * Turns screener rows into table cells, then orders and filters them for the views. The model owns
 * the rows, with display names and lower-case names cached beside them at the same index, and
 * replaces all three together. A request for a cell goes through one shared builder that yields a
 * text, a sort value or a "no value" mark, so display, sorting and tips agree on what is missing.
 * The sorting proxy reads those sort values through SortRole and adds an arrow to the sorted
 * heading; the screener's proxy derives from it and reads the model's rows directly to filter. Row
 * numbers taken by the model are source rows, so a view's row behind a proxy has to be mapped
 * first.
 */
#include "market/page/market_model.h"

#include <QBrush>
#include <QTextDocument>

#include <cmath>

#include "market/money_text.h"
#include "theme/theme.h"

namespace kivui::auc {

// Built during start-up like other namespace-scope objects, so a static initialiser in another
// source file must not rely on it being ready.
const QString kNoValue = QString::fromUtf8("\u2013");

namespace {

namespace theme = kivui::theme;

QString one_decimal(double v) { return QString::number(v, 'f', 1); }

// Headers and cells both ask this, which keeps a heading lined up with its column. Numeric columns
// go to the right so that their digits line up.
bool left_aligned(MarketCol c) { return c == MarketCol::Item || c == MarketCol::Category || c == MarketCol::Trend; }

QVariant alignment(bool left) {
  return QVariant::fromValue(static_cast<int>((left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter));
}

QVariant brush(const QColor& c) { return QVariant::fromValue(QBrush(c)); }

}  // namespace

// The cut-off matches the one shown decimal: 0.04 would otherwise read "▲ +0.0%". The test is
// written as a negated >= so that NaN, which fails every comparison, also ends up as "0.0%". For a
// fall, the sign is written by hand and the magnitude is passed on: -2.34 gives "▼ -2.3%".
QString change_text(double c) {
  if (!(std::fabs(c) >= 0.05)) return one_decimal(0.0) + "%";
  if (c > 0) return QString::fromUtf8("\u25B2 +") + one_decimal(c) + "%";
  return QString::fromUtf8("\u25BC -") + one_decimal(-c) + "%";
}

// Positive means below the average, so 12.34 gives "12.3% under" and -3 gives "3.0% over". Values
// strictly between -0.05 and 0.05 would round to zero and read "at average".
QString deal_text(double p) {
  if (p >= 0.05) return one_decimal(p) + "% under";
  if (p <= -0.05) return one_decimal(-p) + "% over";
  return QStringLiteral("at average");
}

QString money_text(std::int64_t copper) { return QString::fromStdString(qv::copper_text(copper)); }

QString count_text(std::int64_t n) { return QString::fromStdString(kiv::grouped(n)); }

QString signed_money_text(std::int64_t v) {
  if (v > 0) return QString::fromUtf8("\u25B2 +") + money_text(v);
  if (v < 0) {
    // The most negative amount has no positive twin: its text is built from
    // the magnitude as an unsigned number would be, one copper short at most.
    const std::int64_t m = v == INT64_MIN ? INT64_MAX : -v;
    return QString::fromUtf8("\u25BC -") + money_text(m);
  }
  return money_text(0);
}

// Tool tips guess by themselves whether a text is rich. A text that would be taken for markup is
// escaped and wrapped in a real paragraph, so "<b>x</b>" appears letter for letter; the pre style
// keeps its spacing and stops line wrapping. Plain text goes through unescaped, because escaping
// it would show entities such as "&amp;".
QString plain_tip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return "<p style='white-space:pre'>" + text.toHtmlEscaped() + "</p>";
}

// ---- MarketModel ----------------------------------------------------------

MarketModel::MarketModel(std::vector<MarketCol> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

MarketModel::~MarketModel() = default;

// The order here is the order on screen and need not follow the enum values. A column number is a
// position in this list, so code that needs a certain column should go through column_of().
std::vector<MarketCol> MarketModel::screener_columns() {
  using C = MarketCol;
  return {C::Item,     C::Lowest,     C::Market,   C::Supply,     C::Deal,     C::Change24h,
          C::Change7d, C::Volatility, C::Turnover, C::VendorFlip, C::HouseGap, C::Trend};
}
std::vector<MarketCol> MarketModel::movers_columns() {
  return {MarketCol::Item, MarketCol::Lowest, MarketCol::Change24h, MarketCol::Change7d, MarketCol::Trend};
}
std::vector<MarketCol> MarketModel::list_columns() { return {MarketCol::Item, MarketCol::Lowest}; }

QString MarketModel::title(MarketCol col) {
  switch (col) {
    case MarketCol::Item: return QStringLiteral("Item");
    case MarketCol::Category: return QStringLiteral("Category");
    case MarketCol::Lowest: return QStringLiteral("Lowest");
    case MarketCol::Market: return QStringLiteral("Market");
    case MarketCol::Supply: return QStringLiteral("Listed Supply");
    case MarketCol::Deal: return QStringLiteral("Deal %");
    case MarketCol::Change24h: return QStringLiteral("24h");
    case MarketCol::Change7d: return QStringLiteral("7d");
    case MarketCol::Volatility: return QStringLiteral("Volatility");
    case MarketCol::Turnover: return QStringLiteral("Est. Turnover");
    case MarketCol::VendorFlip: return QStringLiteral("Vendor Flip");
    case MarketCol::HouseGap: return QStringLiteral("House Gap");
    case MarketCol::Trend: return QStringLiteral("30d Trend");
  }
  return QString();
}

// A row without a name still gets a usable label, such as "Item 4306" for id 4306. The search
// filter calls this too, so such a row can be found by the label it shows.
QString MarketModel::name_of(const qv::ScreenerRow& row) {
  if (row.name.empty()) return QStringLiteral("Item ") + QString::number(row.item_id);
  return QString::fromStdString(row.name);
}

// Replaces everything inside a model reset, so views drop their selection and pointers from
// row_ptr() become invalid. The two name lists must be filled before the reset ends, because
// data() indexes them with the row number without a check of its own.
void MarketModel::set_rows(std::vector<qv::ScreenerRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  names_.clear();
  sort_names_.clear();
  names_.reserve(rows_.size());
  sort_names_.reserve(rows_.size());
  for (const qv::ScreenerRow& r : rows_) {
    names_.push_back(name_of(r));
    // Lower-cased once here, since a sort asks for this value again for each comparison.
    sort_names_.push_back(names_.back().toLower());
  }
  endResetModel();
}

// The pointer is borrowed from the model's own storage and lasts only until the next set_rows().
// Use row_at() for a copy that outlives it. A row out of range gives null.
const qv::ScreenerRow* MarketModel::row_ptr(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
  return &rows_[static_cast<std::size_t>(row)];
}

std::optional<qv::ScreenerRow> MarketModel::row_at(int row) const {
  const qv::ScreenerRow* r = row_ptr(row);
  if (!r) return std::nullopt;
  return *r;
}

// A linear search that returns the first match as a source row, or -1 when the item is not in the
// table.
int MarketModel::row_of_item(long long item_id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].item_id == item_id) return static_cast<int>(i);
  return -1;
}

// A column out of range reads as Item, so a caller that must tell the two apart has to check the
// range first, as data() does.
MarketCol MarketModel::kind(int column) const {
  if (column < 0 || static_cast<std::size_t>(column) >= columns_.size()) return MarketCol::Item;
  return columns_[static_cast<std::size_t>(column)];
}

// Gives -1 for a column this table does not have: with list_columns(), Lowest is 1 and Trend is
// -1.
int MarketModel::column_of(MarketCol col) const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i] == col) return static_cast<int>(i);
  return -1;
}

// Says whether the 24h and 7d changes are known at all, which a stored change of 0 cannot express.
// Switching a flag off turns that whole column into cells without a value.
void MarketModel::set_history(bool has_24h, bool has_7d) {
  if (has_24h == has_24h_ && has_7d == has_7d_) return;
  has_24h_ = has_24h;
  has_7d_ = has_7d;
  // The empty role list means that every role may have changed, sort values included. An empty
  // table is skipped because it has no corner cells to name.
  if (!rows_.empty() && !columns_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {});
}

// Zero below a valid parent tells Qt that the table is flat and no row has children.
int MarketModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int MarketModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant MarketModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || static_cast<std::size_t>(section) >= columns_.size())
    return QVariant();
  const MarketCol c = columns_[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) return title(c);
  if (role == Qt::TextAlignmentRole) return alignment(left_aligned(c));
  if (role == Qt::ToolTipRole) {
    switch (c) {
      case MarketCol::Lowest:
        return QStringLiteral("The lowest buyout for one, as Blizzard listed it at the last hourly look.");
      case MarketCol::Market: return QStringLiteral("The middle buyout for one, weighted by how many are listed.");
      case MarketCol::Supply: return QStringLiteral("Listed Supply: units listed for sale now. Listings, not sales.");
      case MarketCol::Deal:
        return QStringLiteral("How far the lowest price is under (or over) the 14-day average market price.");
      case MarketCol::Volatility:
        return QStringLiteral("How much the price moved over 30 days (standard deviation as a share of the average).");
      case MarketCol::Turnover:
        return QStringLiteral(
            "Est. Turnover: an estimate of units that left the listings in 24 hours. An estimate, not executed "
            "trades.");
      case MarketCol::VendorFlip: return QStringLiteral("A vendor pays more for one than the lowest buyout asks.");
      case MarketCol::HouseGap:
        return QStringLiteral(
            "The gap between the lowest asking prices of two auction houses, after the selling house's cut. "
            "Asking prices, not sales.");
      default: return QVariant();
    }
  }
  return QVariant();
}

namespace {

// The shown text and the sort value of one cell (none: no value).
struct Cell {
  QString text;
  // Holds a string for Item and Category and a double for the other columns; SortProxy::lessThan
  // picks its comparison by that type. It stays invalid when there is no value.
  QVariant sort;
  bool none = false;
};

// The colour of a cell's text, or none for the view's own.
QVariant foreground(const qv::ScreenerRow& r, MarketCol c) {
  switch (c) {
    case MarketCol::Category: return brush(theme::kInkSoft);
    // Uses the same 0.05 limit as deal_text(), so a cell that reads "at average" is not coloured
    // as a deal.
    case MarketCol::Deal: return brush(r.deal_14d && *r.deal_14d >= 0.05 ? theme::kUp : theme::kInkSoft);
    case MarketCol::Change24h:
    case MarketCol::Change7d: {
      const double v = c == MarketCol::Change24h ? r.change_24h : r.change_7d;
      return brush(v > 0 ? theme::kUp : v < 0 ? theme::kDown : theme::kInkSoft);
    }
    // The same test as in cell_of(), so the dim colour goes with the missing-value text.
    case MarketCol::VendorFlip: return brush(r.vendor_flip >= 1 ? theme::kHighlight : theme::kDim);
    case MarketCol::HouseGap: return brush(r.best_gap ? theme::kHighlight : theme::kDim);
    default: return QVariant();
  }
}

// `name` and `sort_name` are the row's shown and lower-case names; a change
// the list does not know (`has_24h`, `has_7d`) has no value.
Cell cell_of(const qv::ScreenerRow& r, MarketCol c, const QString& name, const QString& sort_name, bool has_24h,
             bool has_7d) {
  Cell cell;
  switch (c) {
    case MarketCol::Item:
      cell.text = name;
      cell.sort = sort_name;
      break;
    case MarketCol::Category:
      cell.text = QString::fromStdString(r.category);
      cell.sort = cell.text.toLower();
      break;
    case MarketCol::Lowest:
      cell.text = money_text(r.lowest);
      // Whole amounts are sorted as doubles so that all numeric columns share one comparison. The
      // conversion is exact up to 2^53, about 9 quadrillion.
      cell.sort = static_cast<double>(r.lowest);
      break;
    case MarketCol::Market:
      cell.text = money_text(r.market);
      cell.sort = static_cast<double>(r.market);
      break;
    case MarketCol::Supply:
      cell.text = count_text(r.units);
      cell.sort = static_cast<double>(r.units);
      break;
    case MarketCol::Deal:
      if (r.deal_14d) {
        cell.text = deal_text(*r.deal_14d);
        cell.sort = *r.deal_14d;
      } else {
        cell.none = true;
      }
      break;
    case MarketCol::Change24h:
    case MarketCol::Change7d: {
      // An unknown change must not become 0, or it would sort between the rises and the falls as
      // if the price had held still.
      const bool known = c == MarketCol::Change24h ? has_24h : has_7d;
      const double v = c == MarketCol::Change24h ? r.change_24h : r.change_7d;
      if (known) {
        cell.text = change_text(v);
        cell.sort = v;
      } else {
        cell.none = true;
      }
      break;
    }
    case MarketCol::Volatility:
      cell.text = one_decimal(r.volatility) + "%";
      cell.sort = r.volatility;
      break;
    case MarketCol::Turnover:
      cell.text = count_text(r.turnover);
      cell.sort = static_cast<double>(r.turnover);
      break;
    case MarketCol::VendorFlip:
      // A flip below 1 copper is no profit, so the cell counts as having no value and sorts to the
      // bottom instead of showing zero or a loss.
      if (r.vendor_flip >= 1) {
        cell.text = "+" + money_text(r.vendor_flip);
        cell.sort = static_cast<double>(r.vendor_flip);
      } else {
        cell.none = true;
      }
      break;
    case MarketCol::HouseGap:
      if (r.best_gap) {
        cell.text = "+" + one_decimal(r.best_gap->profit_pct) + "%";
        cell.sort = r.best_gap->profit_pct;
      } else {
        cell.none = true;
      }
      break;
    case MarketCol::Trend:
      // Sorts by the relative change from the first point to the last: 200 to 250 gives 0.25. It
      // takes two points to have a trend, and a first point above zero keeps the division defined.
      if (r.spark.size() >= 2 && r.spark.front() > 0) {
        cell.sort = (static_cast<double>(r.spark.back()) - static_cast<double>(r.spark.front())) /
                    static_cast<double>(r.spark.front());
      } else {
        cell.none = true;
      }
      break;
  }
  // One place sets the missing-value text for all columns; the branches above only set the mark
  // and leave the sort value invalid.
  if (cell.none) cell.text = kNoValue;
  return cell;
}

QVariant cell_tip(const qv::ScreenerRow& r, MarketCol c, const Cell& cell, const QString& name) {
  // Tool tips: outside texts (names, categories, house ids) never act as markup.
  if (c == MarketCol::Item) {
    QString tip = name;
    if (!r.category.empty()) tip += " - " + QString::fromStdString(r.category);
    tip += " (item " + QString::number(r.item_id) + ")";
    return plain_tip(tip);
  }
  if (c == MarketCol::VendorFlip && !cell.none) {
    return "A vendor pays " + money_text(r.vendor_price) + " for one; the lowest buyout is " + money_text(r.lowest) +
           ".";
  }
  if (c == MarketCol::HouseGap && !cell.none) {
    // The gap can be dereferenced because cell_of() sets the mark whenever best_gap is empty. Keep
    // the two conditions in step.
    const qv::HouseGap& g = *r.best_gap;
    return plain_tip("Lowest asking price " + money_text(g.buy_price) + " at " + QString::fromStdString(g.buy_house) +
                     ", " + money_text(g.sell_price) + " at " + QString::fromStdString(g.sell_house) + ": " +
                     money_text(g.profit) + " each after the cut. Asking prices, not sales.");
  }
  if (c == MarketCol::Trend) return QVariant();
  // Other columns repeat their full text, which helps when a narrow column cuts it off.
  return plain_tip(cell.text);
}

}  // namespace

// Roles that need only the raw row are answered first; the texts and sort values are built just
// for display, sorting and tips. The id and quality roles answer on every column, so a caller can
// use whichever cell it has.
QVariant MarketModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size() ||
      index.column() < 0 || static_cast<std::size_t>(index.column()) >= columns_.size())
    return QVariant();
  const std::size_t i = static_cast<std::size_t>(index.row());
  const qv::ScreenerRow& r = rows_[i];
  const MarketCol c = kind(index.column());

  switch (role) {
    case ItemIdRole: return QVariant::fromValue<qlonglong>(r.item_id);
    case QualityRole: return QVariant(static_cast<int>(r.quality));
    case SparkRole: {
      if (c != MarketCol::Trend) return QVariant();
      QVariantList list;
      list.reserve(static_cast<qsizetype>(r.spark.size()));
      // Points are handed out as doubles in a variant list, in their stored order, and only for
      // the Trend column.
      for (std::int64_t v : r.spark) list.push_back(static_cast<double>(v));
      return list;
    }
    case Qt::TextAlignmentRole: return alignment(left_aligned(c));
    case Qt::ForegroundRole: return foreground(r, c);
    default: break;
  }
  if (role != Qt::DisplayRole && role != SortRole && role != Qt::ToolTipRole) return QVariant();

  const Cell cell = cell_of(r, c, names_[i], sort_names_[i], has_24h_, has_7d_);
  // The invalid variant is the signal that lessThan() uses to keep a row at the bottom.
  if (role == SortRole) return cell.none ? QVariant() : cell.sort;
  if (role == Qt::DisplayRole) {
    // The trend is a drawing, so it has no display text, not even the missing-value dash; its
    // points go out through SparkRole.
    if (c == MarketCol::Trend) return QVariant();
    return cell.text;
  }
  return cell_tip(r, c, cell, names_[i]);
}

// ---- SortProxy --------------------------------------------------------------

SortProxy::SortProxy(QObject* parent) : QSortFilterProxyModel(parent) {
  setSortRole(SortRole);
  // Rows are sorted and filtered again when the source reports changed data, for example after
  // set_history().
  setDynamicSortFilter(true);
}

SortProxy::~SortProxy() = default;

// The arrow is part of the heading text, so a new sort has to announce changed headings. All
// sections are announced because the old column loses its arrow while the new one gains it.
void SortProxy::sort(int column, Qt::SortOrder order) {
  QSortFilterProxyModel::sort(column, order);
  const int n = columnCount();
  if (n > 0) emit headerDataChanged(Qt::Horizontal, 0, n - 1);
}

QVariant SortProxy::headerData(int section, Qt::Orientation orientation, int role) const {
  QVariant v = QSortFilterProxyModel::headerData(section, orientation, role);
  // An unsorted proxy has sort column -1, and the check for section >= 0 keeps that from matching.
  // Only the display text is altered; alignment and tips pass through.
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == sortColumn() && section >= 0) {
    return v.toString() +
           (sortOrder() == Qt::AscendingOrder ? QString::fromUtf8(" \u25B2") : QString::fromUtf8(" \u25BC"));
  }
  return v;
}

// Example with A = 5 and B without a value: ascending asks whether A is less than B and gets true,
// so A comes first. Descending asks whether B is less than A and also gets true, which again puts
// A first.
bool SortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const QVariant l = left.model() ? left.data(SortRole) : QVariant();
  const QVariant r = right.model() ? right.data(SortRole) : QVariant();
  const bool lv = l.isValid();
  const bool rv = r.isValid();
  // Qt swaps the arguments when it sorts descending: rows without a value
  // stay at the bottom either way.
  if (lv != rv) return sortOrder() == Qt::AscendingOrder ? lv : !lv;
  // Two rows without a value count as equal. Answering true both ways round would break the strict
  // ordering that the sort relies on.
  if (!lv) return false;
  if (l.typeId() == QMetaType::QString) return QString::compare(l.toString(), r.toString(), Qt::CaseInsensitive) < 0;
  return l.toDouble() < r.toDouble();
}

// ---- MarketProxy -------------------------------------------------------------

MarketProxy::MarketProxy(QObject* parent) : SortProxy(parent) {}

MarketProxy::~MarketProxy() = default;

// Trimmed, so a search of nothing but spaces filters nothing. The filter runs again at once.
void MarketProxy::set_search(const QString& text) {
  search_ = text.trimmed();
  invalidateRowsFilter();
}

// Kept exactly as given, because rows must match it in full, including case; an empty text lets
// every category through.
void MarketProxy::set_category(const QString& text) {
  category_ = text;
  invalidateRowsFilter();
}

void MarketProxy::set_preset(Preset preset) {
  preset_ = preset;
  invalidateRowsFilter();
}

// Names the column that a preset is about, as a kind and not a position; column_of() turns it into
// a column number. Everything has no column of its own and falls to Supply.
MarketCol MarketProxy::preset_column(Preset preset) {
  switch (preset) {
    case Preset::Deals: return MarketCol::Deal;
    case Preset::Gaps: return MarketCol::HouseGap;
    case Preset::VendorFlips: return MarketCol::VendorFlip;
    case Preset::Momentum: return MarketCol::Change24h;
    case Preset::Volatile: return MarketCol::Volatility;
    case Preset::Turnover: return MarketCol::Turnover;
    default: return MarketCol::Supply;
  }
}

QString MarketProxy::preset_title(Preset preset) {
  switch (preset) {
    case Preset::Everything: return QStringLiteral("Everything listed");
    case Preset::Deals: return QStringLiteral("Deals (under 14-day average)");
    case Preset::Gaps: return QStringLiteral("Cross-house gaps");
    case Preset::VendorFlips: return QStringLiteral("Vendor flips");
    case Preset::Momentum: return QStringLiteral("Momentum (24h movers)");
    case Preset::Volatile: return QStringLiteral("Most volatile");
    case Preset::Turnover: return QStringLiteral("Highest Est. Turnover");
  }
  return QString();
}

// A row must pass the category, the search and the preset together. With a source that is not a
// MarketModel, no row passes. The row is read through the borrowed pointer, which avoids copying
// its strings and trend points for each test.
bool MarketProxy::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
  if (source_parent.isValid()) return false;
  const auto* model = dynamic_cast<const MarketModel*>(sourceModel());
  if (!model) return false;
  const qv::ScreenerRow* r = model->row_ptr(source_row);
  if (!r) return false;
  if (!category_.isEmpty() && QString::fromStdString(r->category) != category_) return false;
  if (!search_.isEmpty() && !MarketModel::name_of(*r).contains(search_, Qt::CaseInsensitive)) return false;
  switch (preset_) {
    // Stricter than the "under" text: a deal needs at least 5%, so a row reading "4.9% under" is
    // left out, as is one without a 14-day figure.
    case Preset::Deals: return r->deal_14d && *r->deal_14d >= 5.0;
    case Preset::Gaps: return r->best_gap.has_value();
    case Preset::VendorFlips: return r->vendor_flip > 0;
    // Falls count as well as rises, since only a change of exactly 0 is dropped. A row with fewer
    // than two listings is left out however far its price moved.
    case Preset::Momentum: return r->listings >= 2 && r->change_24h != 0;
    case Preset::Volatile: return r->volatility > 0;
    case Preset::Turnover: return r->turnover > 0;
    default: return true;
  }
}

}  // namespace kivui::auc
