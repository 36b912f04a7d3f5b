// Turning what the user typed into the watchlist editor's item field into an
// item id: a number is taken as the id itself, any other text is looked up by
// name in the snapshot's item catalog.
#pragma once

#include <QString>

#include "market/auction_desk.h"

namespace kivui::auc {

// The item id a typed text names, or 0:
// - the trimmed text as a decimal number (an optional sign, then digits) is
//   the id itself when it is a valid item id, else 0; a number is never looked
//   up as a name, and a digit run too long for 64 bits gives 0;
// - otherwise, with a catalog in the snapshot: the first entry (id order)
//   whose name equals the text ignoring case; else the single entry whose name
//   contains it ignoring case; none or several such entries give 0.
long long resolve_item(const kiv::AuctionSnapshot* snapshot, const QString& typed);

}  // namespace kivui::auc
