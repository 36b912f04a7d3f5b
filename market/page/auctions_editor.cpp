// The watchlist editor of the Auctions page: resolving a typed item, the
// form for a new or an existing entry, adding and removing entries.
//
// Placeholder bodies: the form opens and closes, but nothing is added or
// removed yet.
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>

#include "market/page/auctions_page.h"

namespace kivui::auc {

long long AuctionsPage::resolve_item(const QString&) const { return 0; }

void AuctionsPage::open_editor(int row) {
  editor_row = row >= 0 && row < static_cast<int>(watch_items.size()) ? row : -1;
  if (editor) editor->show();
}

void AuctionsPage::save_editor() {
  if (!editor_item || !editor_buy || !editor_sell || !editor_note || !editor_alerts) return;
  if (add_watch(editor_item->text(), editor_buy->text(), editor_sell->text(), editor_note->text(),
                editor_alerts->isChecked()) &&
      editor)
    editor->hide();
}

bool AuctionsPage::add_watch(const QString&, const QString&, const QString&, const QString&, bool) { return false; }

bool AuctionsPage::remove_watch(int) { return false; }

}  // namespace kivui::auc
