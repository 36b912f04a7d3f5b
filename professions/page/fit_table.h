// A read-only table that never scrolls: it gives itself the height of all its
// rows, each as tall as its wrapped text, so the page around it scrolls.
#pragma once

#include <QTableWidget>

class QResizeEvent;

namespace kivui::prof {

class FitTable : public QTableWidget {
 public:
  explicit FitTable(QWidget* parent = nullptr);
  ~FitTable() override;

  // Sets every row's height and the table's fixed height.
  void fit();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Tells a move of the current cell only while the table has the focus.
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  void refit_later();

  bool fitting_ = false;
  bool refit_pending_ = false;
};

}  // namespace kivui::prof
