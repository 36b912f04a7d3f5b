// A one-line label that cuts its text at the right with an ellipsis to fit its
// width and shows the whole text as a tooltip when it had to cut.
#pragma once

#include <QLabel>
#include <QString>

namespace kivui::auc {

class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  ~ElidedLabel() override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  void set_full_text(const QString& text);
  void fit();

  QString full_text;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace kivui::auc
