// The Auctions page's item terminal (item list, the selected item's tile,
// price, statistics and depth) and its screener and crafting tables.
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <cmath>

#include "market/page/auction_models.h"
#include "market/page/auction_widgets.h"
#include "market/page/auctions_page.h"
#include "market/page/screener_view.h"
#include "market/page/depth_chart.h"
#include "market/page/elided_label.h"
#include "market/page/icon_cache.h"
#include "market/page/item_delegates.h"
#include "market/page/market_model.h"
#include "market/price_series.h"
#include "ui/theme/theme.h"

namespace kivui::auc {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString short_money(double copper) { return QString::fromStdString(kiv::money_short(copper)); }

// Zero and NaN both fail the two comparisons and get the neutral style.
const char* by_sign(double v) { return v > 0 ? "aucStatUp" : v < 0 ? "aucStatDown" : "aucStat"; }

// The shown house's summary row of the item, or null when the item has no data.
const qv::V2SummaryItem* item_row(const kiv::AuctionSnapshot* s, long long item) {
  // Only the first summary is searched, and id 0 stands for no selection. Callers must test the
  // result, since a selected item can be absent from the summary.
  if (!s || !s->has_summary || s->summaries.empty() || item == 0) return nullptr;
  return s->summaries.front().find(item);
}

// A missing or non-finite average shows as no value. The finite test has to come before llround,
// whose result is unspecified for NaN and infinity.
QString average_text(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return kNoValue;
  return money_text(static_cast<std::int64_t>(std::llround(*v)));
}

}  // namespace

// ---- Item list ----------------------------------------------------------------------

void AuctionsPage::fill_terminal_list() {
  // Without a snapshot the list is emptied, so no rows of an earlier one stay behind.
  terminal_model->set_rows(snapshot ? snapshot->screener : std::vector<qv::ScreenerRow>{});
  // Marks the measured name width as stale, since the new rows may hold longer names; the next fit
  // measures again.
  list_name_width = -1;
  // The fit waits until control is back in the event loop instead of running in the middle of this
  // fill. With the page as context object, the call is dropped if the page is destroyed first.
  QTimer::singleShot(0, this, [this] { fit_terminal_list(); });
  // A selection that is still listed goes through item_picked again although the id is the same,
  // because its figures may have changed. Passing false keeps the user on the current view.
  if (selected_item != 0 && terminal_model->row_of_item(selected_item) >= 0) {
    item_picked(selected_item, false);
    return;
  }
  // The old selection is gone or there was none, so the first row takes over; row_ptr gives null
  // when the list is empty.
  if (const qv::ScreenerRow* first = terminal_model->row_ptr(0)) {
    selected_item = first->item_id;
    item_picked(selected_item, false);
  } else {
    // item_picked ignores ids below 1, so the empty state has to be filled in directly.
    selected_item = 0;
    fill_terminal_item();
  }
}

// Sizes the left pane so that the longest item name fits. It adds up the scroll bar, margins,
// frame, visible columns and name width, then limits the sum so that the other two panes keep
// their room.
void AuctionsPage::fit_terminal_list() {
  if (!terminal_splitter || terminal_splitter->count() != 3 || !item_list->model()) return;
  const QList<int> sizes = terminal_splitter->sizes();
  const int total = sizes[0] + sizes[1] + sizes[2];
  // Nothing can be shared out before the splitter has a size, and a list pane collapsed to 0 stays
  // collapsed.
  if (total <= 0 || sizes[0] <= 0) return;
  // Measuring reads the name of every row, so the result is kept until new rows reset it to -1 or
  // the list's font changes. An empty list stores 0, which counts as measured.
  if (list_name_width < 0 || item_list->font() != list_font) {
    list_font = item_list->font();
    const QFontMetrics fm(list_font);
    int widest = 0;
    const int rows = terminal_model->rowCount();
    for (int r = 0; r < rows; ++r)
      widest = std::max(widest, fm.horizontalAdvance(terminal_model->data(terminal_model->index(r, 0)).toString()));
    list_name_width = widest;
  }
  QWidget* left_pane = terminal_splitter->widget(0);
  QWidget* middle_pane = terminal_splitter->widget(1);
  QWidget* right_pane = terminal_splitter->widget(2);
  // The scroll bar's width is always reserved, so names still fit once the list grows long enough
  // to need it.
  int want = item_list->verticalScrollBar()->sizeHint().width();
  const QMargins pane = left_pane->contentsMargins();
  want += pane.left() + pane.right();
  if (QLayout* l = left_pane->layout()) {
    const QMargins m = l->contentsMargins();
    want += m.left() + m.right();
  }
  want += 2 * item_list->frameWidth();
  const QHeaderView* h = item_list->horizontalHeader();
  // Column 0 holds the name and is covered by the measured width, so the sum starts at column 1.
  for (int c = 1; c < h->count(); ++c)
    if (!h->isSectionHidden(c)) want += h->sectionSize(c);
  want += list_name_width + 48;

  // Example with a total of 1200, a right pane of 300 and minimum widths of 200, 400 and 250: the
  // upper limit is 1200 - 300 - 400 = 500. A wish of 620 gives 500, 400 and 300; a wish of 350
  // gives 350, 550 and 300, so spare room goes to the middle.
  const int right_keep = std::max(sizes[2], right_pane->minimumWidth());
  const int upper = std::max(left_pane->minimumWidth(), total - right_keep - middle_pane->minimumWidth());
  const int left = want < left_pane->minimumWidth() ? left_pane->minimumWidth() : std::min(want, upper);
  if (left == sizes[0]) return;
  // The right pane never grows here. It shrinks towards its minimum only when the left pane is
  // already at its own: with the same minimums and a total of 800, left is 200 and right drops
  // from 300 to 250.
  const int right = std::min(std::max(right_pane->minimumWidth(), total - left - middle_pane->minimumWidth()),
                             right_keep);
  terminal_splitter->setSizes({left, total - left - right, right});
}

// ---- The selected item -------------------------------------------------------------------

void AuctionsPage::set_stat(const QString& name, const QString& value, const char* style) {
  // Rows are found by exact name, and a name without a row changes nothing. Renaming a statistic
  // therefore means changing it both where the rows are built and in the calls below.
  for (StatRow& row : stat_rows) {
    if (row.name != name) continue;
    row.value->setText(value);
    set_style_name(row.value, style);
  }
}

// Fills the whole item pane from the summary row, the catalog, the quote and, if held, the
// history. Without a summary row every field is reset, so nothing of the previous item stays
// visible.
void AuctionsPage::fill_terminal_item() {
  fill_item_tile();
  const kiv::AuctionSnapshot* s = snapshot.get();
  const qv::V2SummaryItem* row = item_row(s, selected_item);
  if (!row) {
    // Tells a missing summary apart from an item the summary does not contain, as the two cases
    // show different texts.
    const bool summary = s && s->has_summary && !s->summaries.empty();
    item_name_label->set_full_text(summary ? QStringLiteral("Pick an item")
                                           : QStringLiteral("No auction house data yet"));
    item_note_label->set_full_text(QString());
    price_stat_label->setText(QString());
    price_label->setText(kNoValue);
    source_badge->hide();
    for (const StatRow& r : stat_rows) {
      r.value->setText(kNoValue);
      set_style_name(r.value, "aucStat");
    }
    depth_chart->set_depth({});
    depth_note->set_full_text(QStringLiteral("Units listed up to each price"));
    return;
  }
  const long long item = selected_item;
  // The catalog or the item's entry in it may be missing; the subtitle then falls back to "Other"
  // and the item number.
  const qv::V2CatalogItem* entry = s->catalog ? s->catalog->find(item) : nullptr;
  item_name_label->set_full_text(qs(s->item_name(item)));
  QString subtitle;
  if (entry) {
    subtitle = qs(std::string(qv::v2_category(entry->category)));
    if (!entry->subclass.empty()) subtitle += kDot + qs(entry->subclass);
    subtitle += kDot + quality_name(entry->quality);
  } else {
    subtitle = QStringLiteral("Other");
  }
  subtitle += kDot + "Item " + QString::number(item);
  item_note_label->set_full_text(subtitle);

  const qv::BlendedQuote quote = s->quote(item);
  // A quote without a positive price falls back to the lowest price of the summary row.
  price_label->setText(money_text(quote.price > 0 ? quote.price : row->lowest));
  const double change = qv::bps_to_pct(row->change_24h_bps);
  price_stat_label->setText(s->change_24h_ready ? change_text(change) + " 24h" : QStringLiteral("Building history"));
  set_style_name(price_stat_label, by_sign(change));
  source_badge->show();
  source_badge->setText(WatchModel::source_words(quote));
  set_style_name(source_badge, quote.from_scan ? "aucBadgeLive" : "aucBadgeApi");

  // The held history may belong to another item, so it counts only when the ids match. Otherwise h
  // is null, and the indicators get the summary row alone.
  const qv::V2ItemHistory* h = history && history_item == item ? history.get() : nullptr;
  const qv::ItemIndicators ind = qv::item_indicators(*row, h);
  const auto deal_style = [](const std::optional<double>& d) {
    // The limit is inclusive: 0.05 is highlighted, while 0.049 or a missing value stays neutral.
    return d && *d >= 0.05 ? "aucStatUp" : "aucStat";
  };
  set_stat("Lowest (Blizzard)", money_text(row->lowest), "aucStat");
  set_stat("Market", money_text(row->market), "aucStat");
  set_stat("Middle Half", short_money(static_cast<double>(row->mid_low)) + " to " +
                              short_money(static_cast<double>(row->mid_high)),
           "aucStat");
  set_stat("Listed Supply", count_text(row->supply), "aucStat");
  set_stat("Auctions", count_text(row->listings), "aucStat");
  set_stat("Est. Turnover (24h)", count_text(row->turnover_24h), "aucStat");
  // The flag travels beside the value so that a missing average is not mistaken for a real deal of
  // 0.
  set_stat("Deal vs 14d Avg", deal_text(ind.deal_14d.value_or(0), ind.deal_14d.has_value()), deal_style(ind.deal_14d));
  set_stat("Deal vs 30d Avg", deal_text(ind.deal_30d.value_or(0), ind.deal_30d.has_value()), deal_style(ind.deal_30d));
  // The spread is a fraction: 0.125 is shown as "12.5%".
  set_stat("Spread", ind.spread ? QString::number(*ind.spread * 100, 'f', 1) + "%" : kNoValue, "aucStat");
  if (s->change_24h_ready) set_stat("Change 24h", change_text(ind.change_24h), by_sign(ind.change_24h));
  else set_stat("Change 24h", QStringLiteral("Building"), "aucStat");
  if (s->change_7d_ready) set_stat("Change 7d", change_text(ind.change_7d), by_sign(ind.change_7d));
  else set_stat("Change 7d", QStringLiteral("Building"), "aucStat");
  // Unlike the two changes above, a non-zero 30 day figure is shown even before the flag is set,
  // only without colour; a zero then reads as "Building".
  if (s->change_24h_ready) set_stat("Change 30d", change_text(ind.change_30d), by_sign(ind.change_30d));
  else if (ind.change_30d != 0) set_stat("Change 30d", change_text(ind.change_30d), "aucStat");
  else set_stat("Change 30d", QStringLiteral("Building"), "aucStat");
  set_stat("Volatility (30d)", QString::number(ind.volatility, 'f', 1) + "%", "aucStat");
  set_stat("30d Range",
           short_money(static_cast<double>(ind.low_30d)) + " to " + short_money(static_cast<double>(ind.high_30d)),
           "aucStat");
  set_stat("SMA 24h", average_text(ind.sma_24h), "aucStat");
  set_stat("SMA 7d", average_text(ind.sma_7d), "aucStat");
  set_stat("SMA 14d", average_text(ind.sma_14d), "aucStat");
  set_stat("EMA 7d", average_text(ind.ema_7d), "aucStat");
  set_stat("EMA 14d", average_text(ind.ema_14d), "aucStat");
  set_stat("Band (14d)", ind.band ? short_money(ind.band->lower) + " to " + short_money(ind.band->upper) : kNoValue,
           "aucStat");
  // These units come with the history, so without one the row shows no value instead of a
  // misleading 0.
  set_stat("Near Lowest",
           h ? count_text(ind.units_near_lowest) + " units (" + QString::number(ind.near_lowest_share, 'f', 0) +
                   "%)"
             : kNoValue,
           "aucStat");

  // Without a history an empty list is passed on purpose, which clears the previous item's steps
  // from the chart.
  depth_chart->set_depth(h ? h->depth : std::vector<qv::V2DepthTier>{});
  depth_note->set_full_text(h && !h->depth.empty()
                                ? count_text(ind.units_near_lowest) + " units within 10% of the lowest"
                                : QStringLiteral("Units listed up to each price"));
}

// The tile has three states: blank without summary data, a letter on the quality's tint while no
// icon is available, and the icon with a quality-coloured border. It can run again on its own
// because it reads only the current selection and snapshot.
void AuctionsPage::fill_item_tile() {
  const kiv::AuctionSnapshot* s = snapshot.get();
  if (!item_row(s, selected_item)) {
    item_tile->setPixmap(QPixmap());
    item_tile->setText(QString());
    item_tile->setStyleSheet(tile_css(kivui::theme::kButton, kivui::theme::kHairline));
    return;
  }
  const qv::V2CatalogItem* entry = s->catalog ? s->catalog->find(selected_item) : nullptr;
  // Quality is held to 0 to 5 before it picks a colour; an item without a catalog entry counts as
  // 1.
  const int q = entry ? std::clamp(entry->quality, 0, 5) : 1;
  IconCache* cache = item_icons();
  const QPixmap icon = cache ? cache->icon(selected_item) : QPixmap();
  if (icon.isNull()) {
    item_tile->setPixmap(QPixmap());
    item_tile->setText(tile_letter(qs(s->item_name(selected_item))));
    item_tile->setStyleSheet(tile_css(quality_tint(q), quality_color(q)));
    return;
  }
  item_tile->setStyleSheet(QStringLiteral("QLabel#aucTile { background: transparent; border: none; }"));
  // The pixmap is sized in device pixels but drawn in logical ones: a tile 40 wide at a ratio of
  // 1.5 gets 60 pixels, which keeps the icon sharp on scaled screens.
  const qreal ratio = item_tile->devicePixelRatioF();
  QPixmap drawn(static_cast<int>(std::lround(item_tile->width() * ratio)),
                static_cast<int>(std::lround(item_tile->height() * ratio)));
  drawn.setDevicePixelRatio(ratio);
  drawn.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished before the pixmap is handed to
    // the label.
    QPainter p(&drawn);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The half-pixel inset centres the 1 wide border on the outermost pixels instead of letting
    // half of it fall outside.
    const QRectF rect(0.5, 0.5, item_tile->width() - 1.0, item_tile->height() - 1.0);
    QPainterPath path;
    path.addRoundedRect(rect, 6, 6);
    p.setClipPath(path);
    p.drawPixmap(rect, icon, QRectF(icon.rect()));
    // The clip rounds the icon's corners, but it would also cut off the outer half of the border,
    // so it ends first.
    p.setClipping(false);
    p.setPen(QPen(quality_color(q), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect, 6, 6);
  }
  // A label shows either text or a pixmap, and setting one clears the other, so the pixmap must
  // come last.
  item_tile->setText(QString());
  item_tile->setPixmap(drawn);
}

// ---- Screener and crafting -------------------------------------------------------------------

void AuctionsPage::fill_screener() { screener_view_->set_snapshot(snapshot); }

std::function<std::string(std::int64_t)> AuctionsPage::craft_item_name() const {
  return screener_view_->craft_item_name();
}

QString AuctionsPage::screener_count_text() const { return screener_view_->count_text(); }

}  // namespace kivui::auc
