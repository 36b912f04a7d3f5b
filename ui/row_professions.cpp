// The "Profession planner" row: the planner page, which refreshes itself when
// it is shown.
#include "professions/page/professions_page.h"
#include "ui/main_window.h"

namespace kivui {

QWidget* MainWindow::build_professions_page() { return new prof::ProfessionsPage(core_); }

}  // namespace kivui
