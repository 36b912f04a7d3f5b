#include "ui/placeholder_page.h"

#include <QVBoxLayout>
#include <QWidget>

#include "ui/main_window.h"
#include "ui/page_labels.h"

namespace kivui {

QString placeholder_sentence(int row) {
  return QStringLiteral("The ") + QString::fromUtf8(MainWindow::row_title(row)) +
         QStringLiteral(" page is not part of this version of Dovrane Kiv yet.");
}

QWidget* placeholder_page(int row) {
  auto* page = new QWidget;
  QVBoxLayout* layout =
      page_frame(*page, QString::fromUtf8(MainWindow::row_title(row)), placeholder_sentence(row));
  // The stretch takes the spare height, keeping heading and sentence at the top.
  layout->addStretch(1);
  return page;
}

}  // namespace kivui
