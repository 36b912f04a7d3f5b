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
  // Controls that reach past the page area out of any scroll bar's reach, and
  // list, table and tree cells whose text is cut with neither a tooltip nor
  // room in its row holding the whole of it.
  QStringList cut;
  QStringList elided;   // shortened texts of labels, buttons and pickers without a tooltip
  QStringList covered;  // widgets a sibling lies over
  // Wrapped labels that break a word over two lines (or cut it at their
  // edge), and short names (a few words, no sentence) that take more than
  // one line.
  QStringList broken;
  bool ok() const { return cut.isEmpty() && elided.isEmpty() && covered.isEmpty() && broken.isEmpty(); }
};

// Selects the row and waits, events running, until its data is in: the
// window's runner, the Auctions controller and the Muster page idle, then
// the layouts settled. False when that took longer than timeout_ms.
bool show_row_settled(MainWindow& window, int row, int timeout_ms = 60000);

// Checks the page now shown in the window's page stack, and the navigation
// beside it (each row's title whole).
RowFit check_shown_page(MainWindow& window);

// "row N TITLE ok", or "row N TITLE cut NAMES elided NAMES covered NAMES
// broken NAMES" (each part only when it has names).
QString fit_line(int row, const RowFit& fit);

// Tab pressed from the navigation list through the page now shown, until
// focus comes back to the list.
struct TabWalk {
  bool back = false;      // focus came back to the navigation list
  QString trap;           // the control focus stayed in when it did not
  bool lost = false;      // focus went to nothing visible
  QStringList unreached;  // visible, enabled controls of the page Tab never reached
  // Controls that took the focus while not scrolled into view: seen neither
  // whole nor, for one larger than the room it is shown in, over all of it.
  QStringList unseen;
  int presses = 0;
  bool ok() const { return back && unreached.isEmpty() && unseen.isEmpty(); }
};

// Gives the navigation list the focus and presses Tab up to max_presses
// times. The window must be shown; it is made the active window.
TabWalk walk_tabs(MainWindow& window, int max_presses = 300);

// "row N TITLE ok", else "row N TITLE trap NAME", "... lost", or
// "... unreached NAMES unseen NAMES" (each part only when it has names).
QString tab_line(int row, const TabWalk& walk);

// Every visible text of the page now shown, in widget order: labels,
// buttons, tabs, picker items, list, table and tree cells (a tree's expanded
// rows), one line each. The panels of a stack that a picker on the page
// switches between are all listed, each as it shows when chosen.
QStringList page_texts(MainWindow& window);

}  // namespace kivui
