// Keeps the keyboard focus where it is while a window job runs. Qt takes the
// focus off a control that is turned off (and a screen reader hears the
// control again, then once more when the focus comes back; with a question
// box just closed, the window may even hand the focus to the chat first).
// So the control that has the focus stays on and keeps it, taking no input
// but Tab and Shift+Tab until the job is over, and every other control of
// the turned-off parts is turned off around it. UI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace kivui {

class FocusHold : public QObject {
 public:
  // Turns off each of the parts, except `control` (when it lies in one of
  // them) and the widgets that hold it; those around it are turned off one
  // by one. Controls already off are left as they are.
  void hold(QWidget* control, const std::vector<QWidget*>& parts);
  // Turns back on what hold turned off and lets the control take input again.
  void release();
  // The control kept on, while held (null when none or gone).
  QWidget* held() const { return held_.data(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void turn_off(QWidget* w);

  std::vector<QPointer<QWidget>> turned_off_;
  QPointer<QWidget> held_;
};

}  // namespace kivui
