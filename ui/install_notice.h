// The install-count notice and the Settings page with its Privacy card: the
// one place where the user answers whether Dovrane Kiv may send its one
// anonymous install count. UI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QCloseEvent;
class QLabel;
class QPushButton;

namespace kivui {

// The text of the notice's body and of the Privacy card.
QString install_count_body();

// A modal dialog without a close button that only Continue can leave.
class InstallPingNotice : public QDialog {
 public:
  explicit InstallPingNotice(QWidget* parent);
  ~InstallPingNotice() override;

  // Called once, with whether the box was ticked, when Continue is pressed.
  // The box is "installPingBox", the button "installPingContinue".
  std::function<void(bool send)> on_answer;

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void continue_clicked();

  QCheckBox* box_ = nullptr;
  QPushButton* continue_button_ = nullptr;
  bool answered_ = false;
};

class SettingsPage : public QWidget {
 public:
  explicit SettingsPage(QWidget* parent = nullptr);
  ~SettingsPage() override;

  // Sets the switch (without calling on_install_count_toggled) and the
  // status sentence, which shows only when it is not empty.
  void show_install_count(bool ticked, bool enabled, const QString& status);

  std::function<void(bool)> on_install_count_toggled;

  // The page's parts, to read.
  QCheckBox* install_switch() const { return install_switch_; }
  QLabel* status() const { return status_; }

 private:
  QCheckBox* install_switch_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace kivui
