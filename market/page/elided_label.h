// A one-line label that cuts its text at the right with an ellipsis to fit its
// width and shows the whole text as a tooltip when it had to cut; or, set to
// wrap, a label that breaks its whole text over lines at its width.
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
  // Breaks the text over lines instead of cutting it (a card's note, which
  // says too much to lose its end in a narrow window).
  void set_wrapping(bool wrap);
  // The whole text, as set; the label may show it cut.
  const QString& full_text() const { return full_text_; }
  void fit();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString full_text_;
  bool wraps_ = false;
};

}  // namespace kivui::auc
