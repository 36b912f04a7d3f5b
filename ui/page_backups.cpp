#include "ui/page_backups.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <optional>
#include <utility>

#include "app/job_starters.h"
#include "app/journal_words.h"
#include "theme/page_helpers.h"
#include "theme/table_accessible.h"
#include "ui/page_fit.h"
#include "ui/page_labels.h"

namespace kivui {

namespace {}  // namespace

BackupPage::BackupPage(PageHost page_host, QWidget* parent) : QWidget(parent), host_(std::move(page_host)) {
  QVBoxLayout* layout = page_frame(
      *this, QStringLiteral("Backups"),
      QStringLiteral("Back up now copies Dovrane Suite's saved files for one game version into Documents > "
                     "Thandrel Backups. It asks you first. It only reads the game's files, so it is safe while "
                     "the game is open."));

  // Where "Documents > Thandrel Backups" is on this computer, in the words
  // the question before a backup uses.
  const std::string& root = host_.core.env().backup_root;
  folder_ = plain_label(QStringLiteral("The copies go to Documents > Thandrel Backups:\n") + text_of(root), "cardPath");
  folder_->setVisible(!root.empty());
  layout->addWidget(folder_);

  auto* row = new QHBoxLayout;
  version_choice_ = new QComboBox;
  shrinkable_choice(*version_choice_, 200, 320);
  version_choice_->setAccessibleName(QStringLiteral("Game version to back up"));
  back_up_button_ = new QPushButton(QStringLiteral("Back up now"));
  back_up_button_->setObjectName(QStringLiteral("backUpNow"));
  row->addWidget(version_choice_);
  row->addWidget(back_up_button_);
  row->addStretch(1);
  layout->addLayout(row);

  outcome_ = rich_label(QString(), "result");
  outcome_->hide();
  layout->addWidget(outcome_);

  QLabel* journal_title = plain_label(QStringLiteral("What Dovrane Kiv has done"), "cardTitle");
  layout->addWidget(journal_title);

  journal_ = new TableWidget(0, 4);
  // Named after its heading for assistive tools (Qt reads a table's name
  // from the table itself, not from a buddy label).
  journal_->setAccessibleName(journal_title->text());
  journal_->setHorizontalHeaderLabels(
      {QStringLiteral("When"), QStringLiteral("What"), QStringLiteral("Result"), QStringLiteral("Details")});
  journal_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  journal_->setSelectionBehavior(QAbstractItemView::SelectRows);
  journal_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  journal_->setWordWrap(true);
  journal_->verticalHeader()->hide();
  // When, What and Result take their contents' width, but give way to the
  // details when the page is narrow.
  cap_columns(*journal_, {0.3, 0.18, 0.12});
  layout->addWidget(journal_, 1);

  connect(back_up_button_, &QPushButton::clicked, this, [this] { back_up_clicked(); });
}

void BackupPage::show_backup_targets() {
  // The game chosen before stays chosen while it is still there, so a second
  // "Back up now" copies the same game again.
  const int before = version_choice_->currentIndex();
  const std::optional<Target> chosen = before >= 0 && static_cast<std::size_t>(before) < targets_.size()
                                           ? std::optional<Target>(targets_[static_cast<std::size_t>(before)])
                                           : std::nullopt;
  targets_.clear();
  QStringList titles;
  for (const kiv::FoundInstall& install : host_.core.overview().installs) {
    for (const kiv::FoundFlavor& f : install.flavors) {
      titles << text_of(f.title) + QStringLiteral("  (") + text_of(install.root) + QStringLiteral(")");
      targets_.push_back(Target{install.root, f.flavor});
    }
  }
  set_choices(*version_choice_, titles);
  back_up_button_->setEnabled(!targets_.empty());
  int choice = 0;
  for (std::size_t i = 0; chosen && i < targets_.size(); ++i) {
    if (targets_[i].root == chosen->root && targets_[i].flavor == chosen->flavor) {
      choice = static_cast<int>(i);
      break;
    }
  }
  if (!targets_.empty()) version_choice_->setCurrentIndex(choice);
}

void BackupPage::show_journal() {
  const std::vector<qv::JournalEntry> records = host_.core.journal();
  const int n = static_cast<int>(records.size());
  journal_->setRowCount(n);
  for (int i = 0; i < n; ++i) {
    const kiv::JournalRow r = kiv::journal_row(records[static_cast<std::size_t>(n - 1 - i)]);
    // The time stays on one line (a no-break space between date and time),
    // so its column is never narrower than it.
    const QString when = text_of(r.when).replace(QLatin1Char(' '), QChar(0x00A0));
    const QString cells[4] = {when, text_of(r.what), text_of(r.result), text_of(r.details)};
    for (int c = 0; c < 4; ++c) {
      // A cell cut short shows its whole text in the tooltip.
      auto* item = new QTableWidgetItem(cells[c]);
      item->setToolTip(cells[c]);
      journal_->setItem(i, c, item);
    }
  }
  refit_columns(*journal_);
}

void BackupPage::back_up_clicked() {
  if (host_.busy()) return;
  const int index = version_choice_->currentIndex();
  if (index < 0 || static_cast<std::size_t>(index) >= targets_.size()) return;
  const Target target = targets_[static_cast<std::size_t>(index)];

  JobTexts texts;
  texts.title = QStringLiteral("Back up now");
  texts.declined = QStringLiteral("<b>No backup was made.</b><br>You said no. Nothing was copied.");
  texts.working = QStringLiteral(
      "<b>Backing up...</b><br>Your saved files are being copied. Please keep this "
      "window open.");
  texts.busy = QStringLiteral("Backing up Dovrane Suite's saved data. Please keep this window open.");

  run_confirmed_job(
      host_.job_window(), *outcome_, texts,
      [&]() -> std::optional<QString> {
        const std::string question = host_.core.backup_confirm_text(target.root, target.flavor);
        if (question.empty()) {
          outcome_->setText(
              QStringLiteral("<b>No backup was made.</b><br>That game version or your Documents "
                             "folder could not be found. Nothing was copied."));
          outcome_->show();
          return std::nullopt;
        }
        return text_of(question);
      },
      [&](JobDone done) {
        return kiv::start_backup(host_.jobs, host_.core, target.root, target.flavor, true,
                                 [done = std::move(done)](kiv::BackupOutcome o) { done(o.words); });
      });
}

}  // namespace kivui
