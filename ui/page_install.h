// The "Install or update" page: choose the Dovrane Suite release zip, see the
// plan the core made of it, pick the game version folders, press Install and
// answer one question per game folder; the install runs as one job of the
// main runner and the page shows its outcome and the installer's steps.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/install_plan.h"
#include "core/flavor.h"
#include "ui/page_host.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace kivui {

class InstallPage : public QWidget {
 public:
  explicit InstallPage(PageHost host, QWidget* parent = nullptr);

  // "Choose zip...": asks for the zip, has the core unpack and check it,
  // then refreshes every page.
  void choose_zip();
  // Shows the plan and rebuilds the target boxes.
  void show_install_plan();
  // The attention line and whether Install can be pressed.
  void update_install_button();
  // "Install": one question per game folder, then one job for every yes.
  void install_clicked();
  // The installer's step lines; the box is shown only when there are some.
  void show_steps(const QString& lines);

  // Whether this page is the window's current page; Install stays disabled
  // while it is not. Empty = always.
  std::function<bool()> on_is_current;
  // Asks for the zip; empty = the file dialog. Returns the chosen file, or
  // an empty text when nothing was chosen.
  std::function<QString(QWidget* parent)> on_pick_zip;

  struct Target {
    QCheckBox* box = nullptr;
    std::string root;
    qv::Flavor flavor = qv::Flavor::ClassicEra;
  };

  // The page's parts and data, to read.
  QPushButton* zip_button() const { return zip_button_; }
  QLabel* plan_label() const { return plan_label_; }
  QWidget* target_area() const { return target_area_; }
  const std::vector<Target>& targets() const { return targets_; }
  QLabel* attention() const { return attention_; }
  QPushButton* install_button() const { return install_button_; }
  QLabel* outcome() const { return outcome_; }
  QPlainTextEdit* steps() const { return steps_; }

 private:
  QPushButton* zip_button_ = nullptr;
  QLabel* plan_label_ = nullptr;    // "result"
  QWidget* target_area_ = nullptr;  // "content"
  std::vector<Target> targets_;     // one per box, in box order
  QLabel* attention_ = nullptr;     // "attention"
  QPushButton* install_button_ = nullptr;
  QLabel* outcome_ = nullptr;  // "result", hidden until it has something to say
  QPlainTextEdit* steps_ = nullptr;
  QWidget* dialog_parent();
  // The checked boxes' versions, in box order.
  std::vector<kiv::InstallChoice> checked_choices() const;
  PageHost host_;
  QVBoxLayout* target_layout_ = nullptr;
};

}  // namespace kivui
