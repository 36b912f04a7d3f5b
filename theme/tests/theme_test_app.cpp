/*
 * Hands tests the shared application, applying the theme on the first call only.
 */
#include "theme_test_app.h"

#include "theme/theme.h"

namespace themetest {

QApplication& themed_app() {
  QApplication& a = app();
  static bool applied = false;
  if (!applied) {
    applied = true;
    kivui::theme::apply(a);
  }
  return a;
}

}  // namespace themetest
