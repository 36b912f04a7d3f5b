#include "ui/page_restore.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <optional>
#include <utility>

#include "app/job_starters.h"
#include "ui/page_fit.h"
#include "ui/page_labels.h"
#include "ui/theme/page_helpers.h"
#include "ui/theme/theme.h"

namespace kivui {

namespace {

QComboBox* choice(const char* name) {
  auto* c = new QComboBox;
  c->setObjectName(QString::fromUtf8(name));
  shrinkable_choice(*c, 200, 460);
  return c;
}

}  // namespace

RestorePage::RestorePage(PageHost host_, QWidget* parent) : QWidget(parent), host(std::move(host_)) {
  QVBoxLayout* layout = page_frame(
      *this, QStringLiteral("Restore from a backup"),
      QStringLiteral("Put one of Dovrane Suite's saved tables back the way it was in a backup. You are asked "
                     "before anything is written, World of Warcraft must be closed, and the file as it is now "
                     "is copied to the backup folder first."));

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(8);
  backup_choice = choice("restoreBackup");
  file_choice = choice("restoreFile");
  table_choice = choice("restoreTable");
  grid->addWidget(plain_label(QStringLiteral("Backup")), 0, 0);
  grid->addWidget(backup_choice, 0, 1);
  grid->addWidget(plain_label(QStringLiteral("Saved file")), 1, 0);
  grid->addWidget(file_choice, 1, 1);
  grid->addWidget(plain_label(QStringLiteral("Table")), 2, 0);
  grid->addWidget(table_choice, 2, 1);
  grid->setColumnStretch(2, 1);
  layout->addLayout(grid);

  description = rich_label(QString(), "result");
  layout->addWidget(description);

  auto* row = new QHBoxLayout;
  restore_button = new QPushButton(QStringLiteral("Put this table back..."));
  restore_button->setObjectName(QStringLiteral("restoreButton"));
  restore_button->setEnabled(false);
  look_again = new QPushButton(QStringLiteral("Look again"));
  look_again->setObjectName(QStringLiteral("quiet"));
  row->addWidget(restore_button);
  row->addWidget(look_again);
  row->addStretch(1);
  layout->addLayout(row);

  outcome = rich_label(QString(), "result");
  outcome->hide();
  layout->addWidget(outcome);
  layout->addStretch(1);

  connect(backup_choice, &QComboBox::currentIndexChanged, this, [this](int) { fill_restore_files(); });
  connect(file_choice, &QComboBox::currentIndexChanged, this, [this](int) { fill_restore_tables(); });
  connect(restore_button, &QPushButton::clicked, this, [this] { restore_clicked(); });
  connect(look_again, &QPushButton::clicked, this, [this] {
    if (host.busy()) return;
    host.core.refresh();
    host.refresh();
  });
}

const kiv::BackupRow* RestorePage::chosen_backup() const {
  const int b = backup_choice->currentIndex();
  if (b < 0 || static_cast<std::size_t>(b) >= backups.size()) return nullptr;
  return &backups[static_cast<std::size_t>(b)];
}

const kiv::BackupEntry* RestorePage::chosen_file() const {
  const kiv::BackupRow* backup = chosen_backup();
  if (backup == nullptr) return nullptr;
  const int f = file_choice->currentIndex();
  if (f < 0 || static_cast<std::size_t>(f) >= backup->entries.size()) return nullptr;
  return &backup->entries[static_cast<std::size_t>(f)];
}

void RestorePage::show_restore() {
  // The backup, file and table chosen stay chosen while they are still
  // there: a restore makes a new newest copy, and the boxes must not jump to
  // it, or pressing the button again would undo the restore.
  const kiv::BackupRow* was = chosen_backup();
  const std::string kept_folder = was != nullptr ? was->folder : std::string();
  backups = host.core.backups();
  {
    const QSignalBlocker block(backup_choice);
    backup_choice->clear();
    int chosen = 0;
    for (std::size_t i = 0; i < backups.size(); ++i) {
      backup_choice->addItem(text_of(backups[i].label));
      if (!kept_folder.empty() && backups[i].folder == kept_folder) chosen = static_cast<int>(i);
    }
    if (!backups.empty()) backup_choice->setCurrentIndex(chosen);
  }
  fill_restore_files();
}

void RestorePage::fill_restore_files() {
  const QString kept_file = file_choice->currentText();
  {
    const QSignalBlocker block(file_choice);
    file_choice->clear();
    if (const kiv::BackupRow* backup = chosen_backup())
      for (const kiv::BackupEntry& e : backup->entries) file_choice->addItem(text_of(e.text));
    const int again = file_choice->findText(kept_file);
    if (again >= 0) file_choice->setCurrentIndex(again);
  }
  fill_restore_tables();
}

void RestorePage::fill_restore_tables() {
  if (host.busy()) return;
  const QString kept_table = table_choice->currentText();
  table_choice->clear();
  restore_button->setEnabled(false);
  if (backups.empty()) {
    description->setText(QStringLiteral("<b>There are no backups to use yet.</b><br>Back up now, on the Backups "
                                        "page, makes one. So does every change Dovrane Kiv makes to a saved file."));
    return;
  }
  const kiv::BackupRow* backup = chosen_backup();
  const kiv::BackupEntry* entry = chosen_file();
  if (backup == nullptr || entry == nullptr) return;

  const kiv::RestoreOptions options = host.core.restore_options(backup->folder, entry->file);
  for (const std::string& t : options.tables) table_choice->addItem(text_of(t));
  const int again = table_choice->findText(kept_table);
  if (again >= 0) table_choice->setCurrentIndex(again);
  description->setText(words_html(options.words) + QStringLiteral("<br>") + span_open(theme::kInkSoft, true) +
                       text_of(entry->file.path()).toHtmlEscaped() + QStringLiteral("</span>"));
  restore_button->setEnabled(options.ok);
}

void RestorePage::restore_clicked() {
  if (host.busy()) return;
  const kiv::BackupRow* backup = chosen_backup();
  const kiv::BackupEntry* entry = chosen_file();
  if (backup == nullptr || entry == nullptr || table_choice->currentIndex() < 0) return;

  kiv::RestoreRequest request;
  request.copy = backup->folder;
  request.file = entry->file;
  request.table = table_choice->currentText().toStdString();

  JobTexts texts;
  texts.title = QStringLiteral("Restore from a backup");
  texts.declined = QStringLiteral("<b>Nothing was put back.</b><br>You said no. Nothing was changed.");
  texts.working = QStringLiteral("<b>Putting the table back...</b><br>The saved file is being backed up first. "
                                 "Please keep this window open.");
  texts.busy = QStringLiteral("Putting a saved table back. Please keep this window open.");

  run_confirmed_job(
      host.job_window(), *outcome, texts,
      [&]() -> std::optional<QString> {
        const std::string question = host.core.restore_confirm_text(request);
        if (question.empty()) return std::nullopt;
        return text_of(question);
      },
      [&](JobDone done) {
        return kiv::start_restore(host.jobs, host.core, std::move(request), true,
                                  [done = std::move(done)](kiv::RestoreOutcome o) { done(o.words); });
      });
}

}  // namespace kivui
