#include "ui/placeholder_page.h"

#include <QVBoxLayout>
#include <QWidget>

#include "ui/main_window.h"
#include "ui/page_labels.h"

namespace kivui {

QWidget* placeholder_page(int row) {
  auto* page = new QWidget;
  QVBoxLayout* layout = page_frame(*page, QString::fromUtf8(MainWindow::row_title(row)), QString());
  layout->addStretch(1);
  return page;
}

}  // namespace kivui
