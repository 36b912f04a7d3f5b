#include "ui/page_install.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/install_texts.h"
#include "app/job_starters.h"
#include "core/platform.h"
#include "install/release.h"
#include "theme/page_helpers.h"
#include "theme/theme.h"
#include "ui/page_fit.h"
#include "ui/page_labels.h"

namespace kivui {

namespace {

constexpr char kNoZip[] = "No zip chosen yet.";
constexpr char kReadingZip[] = "Reading the zip and checking its signature. Please wait.";

// The plan's words; a release that could not be confirmed (a zip without a
// signed release list) is said in the attention colour.
QString plan_html(const kiv::InstallPlan& plan) {
  if (!plan.ready || plan.release_kind == qv::ReleaseKind::Confirmed || plan.release_text.empty())
    return words_html(plan.words);
  kiv::Words rest{plan.words.headline, {}};
  bool warned = false;
  for (const std::string& line : plan.words.lines) {
    if (line == plan.release_text) {
      warned = true;
    } else {
      rest.lines.push_back(line);
    }
  }
  QString html = words_html(rest);
  if (warned)
    html += QStringLiteral("<br>") + span_open(theme::kWarn, false) + text_of(plan.release_text).toHtmlEscaped() +
            QStringLiteral("</span>");
  return html;
}

}  // namespace

InstallPage::InstallPage(PageHost page_host, QWidget* parent) : QWidget(parent), host_(std::move(page_host)) {
  QVBoxLayout* layout =
      page_frame(*this, QStringLiteral("Install or update"),
                 QStringLiteral("Choose the Dovrane Suite zip you downloaded. Nothing is installed until you press "
                                "Install and say yes."));

  auto* zip_row = new QHBoxLayout;
  zip_button_ = new QPushButton(QStringLiteral("Choose zip..."));
  zip_button_->setObjectName(QStringLiteral("installZip"));
  zip_row->addWidget(zip_button_);
  zip_row->addStretch(1);
  layout->addLayout(zip_row);

  plan_label_ = rich_label(QString::fromUtf8(kNoZip), "result");
  layout->addWidget(plan_label_);

  target_area_ = new QWidget;
  target_area_->setObjectName(QStringLiteral("content"));
  target_layout_ = new QVBoxLayout(target_area_);
  target_layout_->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(target_area_);

  attention_ = plain_label(QString(), "attention");
  set_line_text(*attention_, QString());
  layout->addWidget(attention_);

  auto* install_row = new QHBoxLayout;
  install_button_ = new QPushButton(QStringLiteral("Install"));
  install_button_->setObjectName(QStringLiteral("installButton"));
  install_button_->setEnabled(false);
  install_row->addWidget(install_button_);
  install_row->addStretch(1);
  layout->addLayout(install_row);

  outcome_ = rich_label(QString(), "result");
  outcome_->hide();
  layout->addWidget(outcome_);

  steps_ = new QPlainTextEdit;
  steps_->setReadOnly(true);
  steps_->setAccessibleName(QStringLiteral("Steps of the install"));
  steps_->setPlaceholderText(QStringLiteral("The steps of an install appear here."));
  // The installer says step lines only when something needed putting back;
  // an empty box would promise lines that never come, so it stays hidden.
  steps_->hide();
  layout->addWidget(steps_, 1);
  layout->addStretch(0);

  connect(zip_button_, &QPushButton::clicked, this, [this] { choose_zip(); });
  connect(install_button_, &QPushButton::clicked, this, [this] { install_clicked(); });
}

void InstallPage::show_steps(const QString& lines) {
  // Set only when they differ: the box tells screen readers of every text
  // set, the same one too.
  if (steps_->toPlainText() != lines) steps_->setPlainText(lines);
  steps_->setVisible(!lines.isEmpty());
}

QWidget* InstallPage::dialog_parent() { return host_.window != nullptr ? host_.window : window(); }

void InstallPage::choose_zip() {
  if (host_.busy()) return;
  QString chosen;
  {
    OpenDialog open;
    if (on_pick_zip) {
      chosen = on_pick_zip(dialog_parent());
    } else {
      // The zip was downloaded: the dialog opens where downloads land.
      const std::string downloads = qv::default_downloads_dir();
      chosen = QFileDialog::getOpenFileName(dialog_parent(), QStringLiteral("Choose the Dovrane Suite zip"),
                                            downloads.empty() ? QDir::homePath() : QString::fromStdString(downloads),
                                            QStringLiteral("Zip files (*.zip)"));
    }
  }
  if (host_.busy() || chosen.isEmpty()) return;

  // Reading a release zip and checking its signature takes a while for a
  // large one: it runs as a job, and the window goes on painting meanwhile.
  outcome_->hide();
  show_steps(QString());
  host_.mark_busy(true, QString::fromUtf8(kReadingZip));
  PageHost h = host_;
  QPointer<InstallPage> self(this);
  const bool started =
      kiv::start_prepare_install(host_.jobs, host_.core, chosen.toStdString(), [h, self](kiv::InstallPlan) {
        h.mark_busy(false, QString());
        h.refresh();
        // What the check found is the outcome of choosing the zip.
        if (self) announce_outcome(*self, words_line(self->host_.core.plan().words));
      });
  if (!started) host_.mark_busy(false, QString());
}

void InstallPage::show_install_plan() {
  const kiv::InstallPlan& plan = host_.core.plan();
  plan_label_->setText(plan.zip.empty() ? QString::fromUtf8(kNoZip) : plan_html(plan));

  const auto title = [](const kiv::InstallTarget& t) {
    return text_of(t.title) + QStringLiteral("  -  ") + text_of(t.action) + QStringLiteral("   (") + text_of(t.root) +
           QStringLiteral(")");
  };
  // The same games as the boxes shown (after an install, or a new look at
  // the same zip): the boxes stay and take the plan's words and marks, so
  // that screen readers hear only what changed, not a set of boxes made anew.
  const bool same = plan.ready && plan.targets.size() == targets_.size() &&
                    std::equal(plan.targets.begin(), plan.targets.end(), targets_.begin(),
                               [](const kiv::InstallTarget& t, const Target& shown) {
                                 return t.root == shown.root && t.flavor == shown.flavor;
                               });
  if (same) {
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      targets_[i].box->setText(title(plan.targets[i]));
      targets_[i].box->setChecked(!plan.targets[i].installed_already);
    }
    update_install_button();
    return;
  }

  targets_.clear();
  while (QLayoutItem* item = target_layout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }

  if (plan.ready) {
    for (const kiv::InstallTarget& t : plan.targets) {
      auto* box = new WrapCheckBox(title(t));
      // Installing the very version that is there only repairs a copy: the
      // box waits for the player to ask for it. So after an install the
      // boxes follow what is installed now.
      box->setChecked(!t.installed_already);
      target_layout_->addWidget(box);
      targets_.push_back(Target{box, t.root, t.flavor});
      connect(box, &QCheckBox::toggled, this, [this](bool) { update_install_button(); });
    }
    // New boxes join the end of the window's Tab order; they belong between
    // the zip button and Install, where they show.
    QWidget* previous = zip_button_;
    for (const Target& t : targets_) {
      QWidget::setTabOrder(previous, t.box);
      previous = t.box;
    }
  }
  update_install_button();
}

void InstallPage::update_install_button() {
  if (host_.busy()) return;
  const bool current = !on_is_current || on_is_current();
  if (!host_.core.plan().ready || !current) {
    install_button_->setEnabled(false);
    set_line_text(*attention_, QString());
    return;
  }
  const std::vector<kiv::InstallJob> chosen = kiv::jobs_by_root(checked_choices());
  bool running = false;
  for (const kiv::InstallJob& job : chosen) {
    running = host_.core.wow_running(job.root);
    if (running) break;
  }
  set_line_text(
      *attention_,
      running ? QStringLiteral("World of Warcraft is open. Close it and the Install button wakes up.") : QString());
  install_button_->setEnabled(!chosen.empty() && !running);
}

std::vector<kiv::InstallChoice> InstallPage::checked_choices() const {
  std::vector<kiv::InstallChoice> chosen;
  for (const Target& t : targets_)
    if (t.box->isChecked()) chosen.push_back(kiv::InstallChoice{t.root, t.flavor});
  return chosen;
}

void InstallPage::install_clicked() {
  if (!host_.core.plan().ready || host_.busy()) return;

  QString declined;
  std::vector<kiv::InstallJob> jobs;
  for (kiv::InstallJob& job : kiv::jobs_by_root(checked_choices())) {
    const std::string question = host_.core.confirm_text(job.root, job.flavors);
    if (ask_yes_no(*dialog_parent(), QStringLiteral("Install Dovrane Suite"), text_of(question))) {
      job.confirmed = true;
      jobs.push_back(std::move(job));
    } else {
      if (!declined.isEmpty()) declined += QStringLiteral("<br><br>");
      declined += words_html(kiv::install_declined_words(job.root));
    }
  }

  if (jobs.empty()) {
    outcome_->setText(declined);
    outcome_->setVisible(!declined.isEmpty());
    return;
  }

  outcome_->setText(
      QStringLiteral("<b>Installing...</b><br>Your add-on folders and settings are being backed up "
                     "first. Please keep this window open."));
  outcome_->show();
  show_steps(QString());
  host_.mark_busy(true, QStringLiteral("Installing Dovrane Suite. Please keep this window open."));

  QPointer<InstallPage> self(this);
  PageHost h = host_;
  const bool started = kiv::start_installs(
      host_.jobs, host_.core, std::move(jobs), [self, h, declined](std::vector<kiv::InstallOutcome> outcomes) {
        h.mark_busy(false, QString());
        // The pages show what is installed now before the outcome is said:
        // Install turned off hands the focus on to its neighbour first, and
        // nothing moves it after the announcement.
        h.refresh();
        if (self) {
          QString text = declined;
          QString lines;
          QString said;
          for (const kiv::InstallOutcome& o : outcomes) {
            if (!text.isEmpty()) text += QStringLiteral("<br><br>");
            text += words_html(o.words);
            said += (said.isEmpty() ? QString() : QStringLiteral(" ")) + words_line(o.words);
            for (const std::string& line : o.details) lines += text_of(line) + QLatin1Char('\n');
          }
          self->outcome_->setText(text);
          self->outcome_->setVisible(!text.isEmpty());
          self->show_steps(lines);
          announce_outcome(*self, said);
        }
      });
  if (!started) host_.mark_busy(false, QString());
}

}  // namespace kivui
