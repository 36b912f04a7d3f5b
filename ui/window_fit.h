// Whether each page of the main window fits its view: every control either
// within the page area or inside a scroll area whose bar reaches it, and no
// text shortened without its whole form in a tooltip. Used by kivtool
// window-fit and the tests. UI thread only.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

namespace kivui {

class MainWindow;

struct RowFit {
  QStringList cut;     // controls that reach past the page area out of any scroll bar's reach
  QStringList elided;  // shortened texts without a tooltip
  bool ok() const { return cut.isEmpty() && elided.isEmpty(); }
};

// Selects the row and waits, events running, until its data is in: the
// window's runner, the Auctions controller and the Muster page idle, then
// the layouts settled. False when that took longer than timeout_ms.
bool show_row_settled(MainWindow& window, int row, int timeout_ms = 60000);

// Checks the page now shown in the window's page stack.
RowFit check_shown_page(MainWindow& window);

// "row N TITLE ok", or "row N TITLE cut NAMES elided NAMES" (each part only
// when it has names).
QString fit_line(int row, const RowFit& fit);

}  // namespace kivui
