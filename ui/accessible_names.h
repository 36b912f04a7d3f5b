// Whether every part of the main window that assistive tools (screen
// readers) stop at has a name: read from Qt's accessibility tree of the
// window as it shows now. Used by kivtool a11y and the tests. UI thread only.
#pragma once

#include <QString>
#include <QStringList>

namespace kivui {

class MainWindow;

struct RowNames {
  // "ROLE OBJECTNAME" of each shown control that takes the focus without a
  // name (a drop-down box counts as named by a name of its own or a label
  // set as its buddy, not by the choice it shows), and of each chart and
  // drawn tree without a name or a value text; of each label a click can
  // focus that is empty, and each list, table or tree Tab reaches that holds
  // nothing (both say nothing to a screen reader).
  QStringList unnamed;
  bool ok() const { return unnamed.isEmpty(); }
};

// Walks the accessibility tree of the window: the navigation list, the page
// now shown, the chat panel when it shows, and the status bar. The cells of
// lists, tables and trees are the view's own and are not walked.
RowNames check_accessible_names(MainWindow& window);

// "row N TITLE ok", or "row N TITLE unnamed ROLE OBJECTNAME, ...".
QString names_line(int row, const RowNames& names);

}  // namespace kivui
