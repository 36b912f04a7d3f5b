// What the Auctions page shows in its header (the overview, terminal,
// screener, watchlist and portfolio views fill themselves), and the house
// claims of its header.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>
#include <cmath>

#include "market/local_scans.h"
#include "market/page/auction_models.h"
#include "market/page/auction_widgets.h"
#include "market/page/auctions_page.h"
#include "market/page/elided_label.h"
#include "market/page/market_model.h"
#include "market/page/overview_view.h"
#include "market/page/portfolio_view.h"
#include "market/page/screener_view.h"
#include "market/page/terminal_view.h"
#include "theme/page_helpers.h"
#include "theme/theme.h"

namespace kivui::auc {

namespace {

// Turns the held snapshot into the header's texts, house list and claim menu, and sends the two
// house claims back out through callbacks_. The constructor runs the fill methods once without a
// snapshot and set_snapshot runs them for each new one, so they must work from a null snapshot_.
// Nothing is remembered between fills: the house list and a shown claim menu are rebuilt from the
// snapshot. Claiming or releasing a house changes no label here; the header follows when a later
// snapshot is set.
const char kOpenAuctionHouse[] = "Open the auction house in game once so Dovrane can find yours";

// A text for a menu entry: an ampersand shows as itself, never as a mnemonic.
QString menu_text(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The houses to choose from: the player's own first when the match knows
// them, then the others (those with items, when any has, and the one shown),
// the shown one chosen.
void fill_house_box(QComboBox* box, const kiv::AuctionSnapshot* s) {
  box->clear();
  if (s && s->houses && !s->houses->houses.empty()) {
    // This entry carries empty data, which house_activated ignores, so picking it asks for
    // nothing.
    if (s->house_id.empty()) box->addItem(QStringLiteral("Pick an auction house"), QString());
    if (!s->choices.empty()) {
      add_house_header(box, QStringLiteral("Your houses"));
      // The "mine:" prefix keeps a match key apart from a plain house id, as both kinds share one
      // list; house_activated cuts the prefix off again.
      for (const kiv::HouseChoice& c : s->choices) box->addItem(text_of(c.label), "mine:" + text_of(c.key));
      add_house_header(box, QStringLiteral("Other houses"));
    }
    const auto& houses = s->houses->houses;
    // Empty houses are hidden only when some house has items; if none has, hiding them would leave
    // nothing to pick.
    const bool any_items =
        std::any_of(houses.begin(), houses.end(), [](const qv::V2HouseInfo& h) { return h.item_count > 0; });
    for (const qv::V2HouseInfo& h : houses) {
      // The shown house stays listed even with no items, so that the search for it below can find
      // it.
      if (any_items && h.item_count <= 0 && h.id != s->house_id) continue;
      QString text = h.name.empty() ? text_of(h.id) : text_of(h.name);
      const QString faction = text_of(h.faction);
      // The faction is added only when the name lacks it: "Harbor" with faction "Horde" becomes
      // "Harbor (Horde)", while "Horde Harbor" stays as it is.
      if (!faction.isEmpty() && !text.contains(faction, Qt::CaseInsensitive)) text += " (" + faction + ")";
      box->addItem(text, text_of(h.id));
    }
    int selected = 0;
    if (!s->house_id.empty()) {
      // One house can be listed twice, as the player's own and by its id. A match selects the
      // "mine:" entry, otherwise the plain id is looked up; if neither is found, the first row
      // stays selected.
      const QString want = !s->match_key.empty() ? "mine:" + text_of(s->match_key) : text_of(s->house_id);
      const int found = box->findData(want);
      if (found >= 0) selected = found;
    }
    box->setCurrentIndex(selected);
    box->setEnabled(true);
  } else {
    box->addItem(QStringLiteral("No auction houses yet"), QString());
    box->setEnabled(false);
  }
}

}  // namespace

// ---- Header ------------------------------------------------------------------------

void AuctionsPage::fill_header() {
  // Refilling the boxes changes their current entry, and the blockers keep those changes from
  // being signalled. The tooltip normally follows currentTextChanged, so it has to be set by hand
  // after the fill.
  const QSignalBlocker block_region(region_box_);
  const QSignalBlocker block_house(house_box_);
  const kiv::AuctionSnapshot* s = snapshot_.get();

  // A region that is not in the box falls back to the first entry; without a snapshot the box
  // keeps its choice.
  if (s) {
    const int r = region_box_->findData(text_of(s->region));
    region_box_->setCurrentIndex(r >= 0 ? r : 0);
  }

  fill_house_box(house_box_, s);
  house_box_->setToolTip(house_box_->currentText());

  if (!s) {
    house_label_->set_full_text(QString());
    claim_button_->hide();
    automatic_button_->hide();
    age_label_->setText(QStringLiteral("No Blizzard data yet"));
    status_label_->set_full_text(QStringLiteral("Looking at what Dovrane Kiv already holds..."));
    return;
  }

  // The age is reckoned from the snapshot's own time, not the clock at this moment, so the text
  // stands still until the header is filled again.
  age_label_->setText(data_age_text(s->updated(), s->next_refresh(), s->now));

  QString status = text_of(s->status);
  const char* name = "aucYourHouse";
  QString text;
  // The order of the cases matters: a match with the player's own house wins over a guess, a guess
  // over a known faction, and only a house with none of these is called another house.
  if (!s->match_key.empty()) {
    QString label;
    for (const kiv::HouseChoice& c : s->choices)
      if (c.key == s->match_key) label = text_of(c.label);
    text = "Your auction house: " + label;
  } else if (!s->house_id.empty() && s->house_guessed) {
    name = "aucYourHouseNone";
    text = QString::fromUtf8("Best guess \u2014 open the auction house once to confirm your house");
  } else if (!s->house_id.empty() && !s->guess_faction.empty()) {
    text = "Your auction house: " + text_of(s->guess_faction);
  } else if (!s->house_id.empty()) {
    const qv::V2HouseInfo* h = find_house(*s, s->house_id);
    text = "Other auction house: " + (h && !h->name.empty() ? text_of(h->name) : text_of(s->house_id));
  } else {
    name = "aucYourHouseNone";
    text = QString::fromLatin1(kOpenAuctionHouse);
    // The status can hold this same sentence; it is emptied so the header does not show it twice.
    if (status == text) status.clear();
  }
  // The object name is what the style sheet selects on, so changing it changes the look, but only
  // after the unpolish and polish below make the style look at the label again.
  house_label_->setObjectName(QString::fromLatin1(name));
  house_label_->set_full_text(text);

  claim_menu_->clear();
  const bool claimable = s->viewing_other && !s->house_id.empty();
  if (claimable) {
    const qv::V2HouseInfo* shown = find_house(*s, s->house_id);
    const QString faction = shown ? text_of(shown->faction) : QString();
    // The menu was just cleared and gets one action per realm, so the action's place in the menu
    // equals the realm's index, which claim_for relies on. The data keeps the bare realm name,
    // without faction or doubled ampersands.
    for (std::size_t i = 0; i < s->realms.size(); ++i) {
      const QString realm = text_of(s->realms[i]);
      QAction* a = claim_menu_->addAction(menu_text(faction.isEmpty() ? realm : faction + " - " + realm));
      a->setData(realm);
      const int index = static_cast<int>(i);
      connect(a, &QAction::triggered, this, [this, index] { claim_for(index); });
    }
    if (s->realms.empty()) {
      QAction* a = claim_menu_->addAction(QStringLiteral("No WoW Forever character found yet"));
      a->setEnabled(false);
    }
  }
  claim_button_->setVisible(claimable);
  // The same two conditions are tested again in back_to_automatic; keep them in step, or the
  // button would show and do nothing.
  automatic_button_->setVisible(!s->match_key.empty() && s->match_manual);

  house_label_->style()->unpolish(house_label_);
  house_label_->style()->polish(house_label_);
  status_label_->set_full_text(status);
}

void AuctionsPage::back_to_automatic() {
  if (!snapshot_ || snapshot_->match_key.empty() || !snapshot_->match_manual || !callbacks_.release_house) return;
  callbacks_.release_house(snapshot_->match_key);
}

// The index is a place in the claim menu as last filled, and anything outside it is refused. The
// realm is read from the action's data, not its text, because the text may carry the faction.
void AuctionsPage::claim_for(int index) {
  const QList<QAction*> actions = claim_menu_->actions();
  if (index < 0 || index >= actions.size()) return;
  // The "no character" placeholder names no realm: nothing to claim.
  if (!actions[index]->isEnabled()) return;
  if (!snapshot_ || snapshot_->house_id.empty() || !callbacks_.choose_house) return;
  callbacks_.choose_house(snapshot_->house_id, actions[index]->data().toString().toStdString());
}

// ---- Market Overview -----------------------------------------------------------------

void AuctionsPage::fill_overview() {
  overview_view_->set_snapshot(snapshot_);
  const kiv::AuctionSnapshot* s = snapshot_.get();
  // The two ready flags are read only when the snapshot has a summary; without one, both views are
  // told true. Both get the same pair, so they cannot disagree.
  const bool totals = s && s->has_summary;
  const bool a = totals ? s->change_24h_ready : true;
  const bool b = totals ? s->change_7d_ready : true;
  terminal_view_->set_history(a, b);
  screener_view_->set_history(a, b);
}

// ---- Portfolio P&L -------------------------------------------------------------------

void AuctionsPage::fill_portfolio() {
  // The snapshot goes in before fill(), so the view is never filled while still holding the
  // previous one.
  portfolio_view_->set_snapshot(snapshot_);
  portfolio_view_->fill();
}

}  // namespace kivui::auc
