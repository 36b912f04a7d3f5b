// The watchlist editor of the Auctions page: resolving a typed item, the
// form for a new or an existing entry, adding, replacing and removing
// entries. Every change goes to the controller as the whole list; the next
// snapshot brings the list back as stored.
#include <QCheckBox>
#include <QCompleter>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>

#include <optional>
#include <string>

#include "market/page/auctions_page.h"
#include "market/page/item_resolve.h"

namespace kivui::auc {

namespace {

constexpr std::size_t kWatchMax = 500;

const char kNoHouse[] = "There is no auction house to watch yet.";
const char kNoItem[] = "Pick an item from the list, or type its item number.";
const char kBadPrice[] = "Write a price like 45s, 1g 20s or 2g.";
const char kNoTarget[] = "Give a buy target, a sell target, or both.";
const char kNotKept[] = "That entry cannot be kept. Check the prices and the note.";
const char kFull[] = "The watchlist is full (500 items). Remove one first.";

QString from_utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::optional<std::int64_t> money(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return kiv::parse_money(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QString target_text(long long copper) { return copper >= 1 ? from_utf8(qv::copper_text(copper)) : QString(); }

}  // namespace

long long AuctionsPage::resolve_item(const QString& text) const {
  return kivui::auc::resolve_item(snapshot.get(), text);
}

void AuctionsPage::open_editor(int row) {
  if (!editor || !editor_item || !editor_buy || !editor_sell || !editor_note || !editor_alerts) return;
  if (row < 0 || row >= static_cast<int>(watch_items.size())) {
    editor_row = -1;
    editor_item->setText(selected_item != 0 && snapshot ? from_utf8(snapshot->item_name(selected_item)) : QString());
    editor_buy->clear();
    editor_sell->clear();
    editor_note->clear();
    editor_alerts->setChecked(true);
  } else {
    editor_row = row;
    const qv::WatchItem& w = watch_items[static_cast<std::size_t>(row)];
    editor_item->setText(snapshot ? from_utf8(snapshot->item_name(w.item_id)) : QString::number(w.item_id));
    editor_buy->setText(target_text(w.target_buy));
    editor_sell->setText(target_text(w.target_sell));
    editor_note->setText(from_utf8(w.note));
    editor_alerts->setChecked(w.enabled);
  }

  // A fresh completer over the names of the shown house's items; the line
  // edit deletes the last one (its child), so no stale names are offered.
  editor_item->setCompleter(nullptr);
  if (snapshot && snapshot->catalog) {
    QStringList names;
    if (snapshot->has_summary && !snapshot->summaries.empty()) {
      for (const qv::V2SummaryItem& r : snapshot->summaries.front().items)
        if (const qv::V2CatalogItem* c = snapshot->catalog->find(r.item_id)) names << from_utf8(c->name);
    }
    auto* completer = new QCompleter(names, editor_item);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    editor_item->setCompleter(completer);
  }

  if (editor_status) editor_status->clear();
  editor->show();
  editor_item->setFocus();
}

void AuctionsPage::save_editor() {
  if (!editor_item || !editor_buy || !editor_sell || !editor_note || !editor_alerts) return;
  if (add_watch(editor_item->text(), editor_buy->text(), editor_sell->text(), editor_note->text(),
                editor_alerts->isChecked()) &&
      editor)
    editor->hide();
}

bool AuctionsPage::add_watch(const QString& item, const QString& buy, const QString& sell, const QString& note,
                             bool enabled) {
  auto refuse = [this](const char* message) {
    if (editor_status) editor_status->setText(QString::fromUtf8(message));
    return false;
  };
  if (!snapshot || snapshot->house_id.empty()) return refuse(kNoHouse);
  const long long id = resolve_item(item);
  if (id == 0) return refuse(kNoItem);
  const std::optional<std::int64_t> buy_copper = money(buy);
  const std::optional<std::int64_t> sell_copper = money(sell);
  if (!buy_copper || !sell_copper) return refuse(kBadPrice);
  if (*buy_copper == 0 && *sell_copper == 0) return refuse(kNoTarget);

  qv::WatchItem entry;
  entry.item_id = id;
  entry.house_id = snapshot->house_id;
  entry.target_buy = *buy_copper;
  entry.target_sell = *sell_copper;
  entry.note = note.trimmed().toStdString();
  entry.enabled = enabled;
  if (!qv::watch_item_valid(entry)) return refuse(kNotKept);

  // Where the entry goes: the row being edited while it still exists; for a
  // new entry the (last) entry of the same item at the same house; else the
  // end of the list, which is refused once it holds 500 entries.
  int target = -1;
  if (editor_row >= 0) {
    if (editor_row < static_cast<int>(watch_items.size())) target = editor_row;
  } else {
    for (int i = static_cast<int>(watch_items.size()) - 1; i >= 0; --i) {
      const qv::WatchItem& w = watch_items[static_cast<std::size_t>(i)];
      if (w.item_id == entry.item_id && w.house_id == entry.house_id) {
        target = i;
        break;
      }
    }
  }
  if (target < 0 && watch_items.size() >= kWatchMax) return refuse(kFull);
  if (target >= 0)
    watch_items[static_cast<std::size_t>(target)] = std::move(entry);
  else
    watch_items.push_back(std::move(entry));

  editor_row = -1;
  if (editor_status) editor_status->clear();
  if (callbacks.save_watchlist) callbacks.save_watchlist(watch_items);
  fill_watchlist();
  return true;
}

bool AuctionsPage::remove_watch(int row) {
  if (row < 0 || row >= static_cast<int>(watch_items.size())) return false;
  watch_items.erase(watch_items.begin() + row);
  editor_row = -1;
  if (editor) editor->hide();
  if (callbacks.save_watchlist) callbacks.save_watchlist(watch_items);
  fill_watchlist();
  return true;
}

}  // namespace kivui::auc
