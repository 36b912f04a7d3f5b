/*
 * Lets the user pick a backup, a saved file in it and a table of that file, then puts that table
 * back through a confirmed job. The three boxes form a chain: show_restore reloads the backups and
 * calls fill_restore_files, which calls fill_restore_tables, which sets the description and the
 * button. A change in the backup or file box enters the same chain further down. The boxes'
 * indexes point into backups_, so the list and the backup box must be replaced together. Nothing
 * is listed until show_restore is first called.
 */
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
#include "theme/page_helpers.h"
#include "theme/theme.h"
#include "ui/page_fit.h"
#include "ui/page_labels.h"

namespace kivui {

namespace {

// The box is made without a parent; adding it to the page's grid later gives it one, and with it
// an owner.
QComboBox* choice(const char* name) {
  auto* c = new QComboBox;
  c->setObjectName(QString::fromUtf8(name));
  shrinkable_choice(*c, 200, 460);
  return c;
}

}  // namespace

RestorePage::RestorePage(PageHost page_host, QWidget* parent) : QWidget(parent), host_(std::move(page_host)) {
  QVBoxLayout* layout = page_frame(
      *this, QStringLiteral("Restore from a backup"),
      QStringLiteral("Put one of Dovrane Suite's saved tables back the way it was in a backup. You are asked "
                     "before anything is written, World of Warcraft must be closed, and the file as it is now "
                     "is copied to the backup folder first."));

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(8);
  backup_choice_ = choice("restoreBackup");
  file_choice_ = choice("restoreFile");
  table_choice_ = choice("restoreTable");
  // The names of the boxes stay on one line: the boxes give way first.
  const char* const names[] = {"Backup", "Saved file", "Table"};
  // Runs parallel to names: entry r of both arrays makes row r of the grid, so a new row needs an
  // entry in each and a higher loop bound.
  QComboBox* const boxes[] = {backup_choice_, file_choice_, table_choice_};
  for (int r = 0; r < 3; ++r) {
    QLabel* name = plain_label(QString::fromUtf8(names[r]));
    name->setWordWrap(false);
    grid->addWidget(name, r, 0);
    grid->addWidget(boxes[r], r, 1);
    name->setBuddy(boxes[r]);  // each box is named by its label, for assistive tools
  }
  // Column 2 holds no widget; it takes the spare width, so the boxes stay next to their labels in
  // a wide window.
  grid->setColumnStretch(2, 1);
  layout->addLayout(grid);

  description_ = rich_label(QString(), "result");
  layout->addWidget(description_);

  auto* row = new QHBoxLayout;
  restore_button_ = new QPushButton(QStringLiteral("Put this table back..."));
  restore_button_->setObjectName(QStringLiteral("restoreButton"));
  // Stays off until fill_restore_tables has heard from the core that the chosen table may be put
  // back.
  restore_button_->setEnabled(false);
  look_again_ = new QPushButton(QStringLiteral("Look again"));
  look_again_->setObjectName(QStringLiteral("quiet"));
  row->addWidget(restore_button_);
  row->addWidget(look_again_);
  row->addStretch(1);
  layout->addLayout(row);

  outcome_ = rich_label(QString(), "result");
  outcome_->hide();
  layout->addWidget(outcome_);
  layout->addStretch(1);

  // The table box has no handler: its text is read when the button is pressed, and the button's
  // state depends on the file, not on the table.
  connect(backup_choice_, &QComboBox::currentIndexChanged, this, [this](int) { fill_restore_files(); });
  connect(file_choice_, &QComboBox::currentIndexChanged, this, [this](int) { fill_restore_tables(); });
  connect(restore_button_, &QPushButton::clicked, this, [this] { restore_clicked(); });
  connect(look_again_, &QPushButton::clicked, this, [this] {
    if (host_.busy()) return;
    // The core goes first, so that what the host shows again afterwards comes from the new
    // reading.
    host_.core.refresh();
    host_.refresh();
  });
}

const kiv::BackupRow* RestorePage::chosen_backup() const {
  const int b = backup_choice_->currentIndex();
  // An empty box has index -1, which must be caught before the cast to an unsigned type. The
  // pointer returned leads into backups_ and is good until show_restore assigns a new list.
  if (b < 0 || static_cast<std::size_t>(b) >= backups_.size()) return nullptr;
  return &backups_[static_cast<std::size_t>(b)];
}

const kiv::BackupEntry* RestorePage::chosen_file() const {
  const kiv::BackupRow* backup = chosen_backup();
  if (backup == nullptr) return nullptr;
  const int f = file_choice_->currentIndex();
  // The box lists the entries in their own order, one item each, so its index is also the index
  // into entries.
  if (f < 0 || static_cast<std::size_t>(f) >= backup->entries.size()) return nullptr;
  return &backup->entries[static_cast<std::size_t>(f)];
}

void RestorePage::show_restore() {
  // The backup, file and table chosen stay chosen while they are still
  // there: a restore makes a new newest copy, and the boxes must not jump to
  // it, or pressing the button again would undo the restore.
  const kiv::BackupRow* was = chosen_backup();
  // The folder is copied because was points into backups_, which the next statement replaces.
  const std::string kept_folder = was != nullptr ? was->folder : std::string();
  backups_ = host_.core.backups();
  {
    // Without the blocker, filling the box would set off fill_restore_files while the list is
    // still incomplete. The blocker ends with this scope, and the refill is then called once by
    // hand.
    const QSignalBlocker block(backup_choice_);
    QStringList labels;
    int chosen = 0;
    for (std::size_t i = 0; i < backups_.size(); ++i) {
      labels << text_of(backups_[i].label);
      // Backups are matched by folder, not by position. With folders B, A and B chosen, a restore
      // that adds C in front gives C, B, A: the loop sets chosen to 1 and B stays selected. If the
      // folder is gone, chosen stays 0, the first backup.
      if (!kept_folder.empty() && backups_[i].folder == kept_folder) chosen = static_cast<int>(i);
    }
    set_choices(*backup_choice_, labels);
    if (!backups_.empty()) backup_choice_->setCurrentIndex(chosen);
  }
  fill_restore_files();
}

void RestorePage::fill_restore_files() {
  // Read before the box is refilled, since the old text is lost then. Files are matched by their
  // text, so the same file stays chosen when another backup is picked.
  const QString kept_file = file_choice_->currentText();
  {
    const QSignalBlocker block(file_choice_);
    QStringList files;
    if (const kiv::BackupRow* backup = chosen_backup())
      for (const kiv::BackupEntry& e : backup->entries) files << text_of(e.text);
    set_choices(*file_choice_, files);
    // findText gives -1 when this backup has no such file; the box then stays where set_choices
    // left it.
    const int again = file_choice_->findText(kept_file);
    if (again >= 0) file_choice_->setCurrentIndex(again);
  }
  fill_restore_tables();
}

void RestorePage::fill_restore_tables() {
  // While a job runs, the table box, description and button are left as they are, and the core is
  // not asked.
  if (host_.busy()) return;
  const QString kept_table = table_choice_->currentText();
  QStringList tables;
  // The button is turned on or off once, when the choices are known: turned
  // off for a moment while it has the focus (after a restore), it would hand
  // the focus on to the next control, which a screen reader reads.
  const bool ok = [&] {
    // Each way out of this lambda fills or empties the table box and returns whether the button
    // may be on, so setEnabled below runs just once.
    if (backups_.empty()) {
      set_choices(*table_choice_, {});
      description_->setText(
          QStringLiteral("<b>There are no backups to use yet.</b><br>Back up now, on the Backups "
                         "page, makes one. So does every change Dovrane Kiv makes to a saved file."));
      return false;
    }
    const kiv::BackupRow* backup = chosen_backup();
    const kiv::BackupEntry* entry = chosen_file();
    if (backup == nullptr || entry == nullptr) {
      set_choices(*table_choice_, {});
      return false;
    }

    // The core decides here: it names the tables, gives the words to show, and its ok alone turns
    // the button on, even if tables were listed.
    const kiv::RestoreOptions options = host_.core.restore_options(backup->folder, entry->file);
    for (const std::string& t : options.tables) tables << text_of(t);
    set_choices(*table_choice_, tables);
    const int again = table_choice_->findText(kept_table);
    if (again >= 0) table_choice_->setCurrentIndex(again);
    // The path is escaped because the label shows rich text; a character such as an ampersand in a
    // folder name would otherwise be read as markup.
    description_->setText(words_html(options.words) + QStringLiteral("<br>") + span_open(theme::kInkSoft, true) +
                          text_of(entry->file.path()).toHtmlEscaped() + QStringLiteral("</span>"));
    return options.ok;
  }();
  restore_button_->setEnabled(ok);
}

void RestorePage::restore_clicked() {
  if (host_.busy()) return;
  const kiv::BackupRow* backup = chosen_backup();
  const kiv::BackupEntry* entry = chosen_file();
  // Checked again at the click, because the request below needs a backup, a file and a table.
  if (backup == nullptr || entry == nullptr || table_choice_->currentIndex() < 0) return;

  // The request holds its own folder, file and table name, so the question and the job speak of
  // the same table even if the boxes are refilled in between.
  kiv::RestoreRequest request;
  request.copy = backup->folder;
  request.file = entry->file;
  request.table = table_choice_->currentText().toStdString();

  JobTexts texts;
  texts.title = QStringLiteral("Restore from a backup");
  texts.declined = QStringLiteral("<b>Nothing was put back.</b><br>You said no. Nothing was changed.");
  texts.working = QStringLiteral(
      "<b>Putting the table back...</b><br>The saved file is being backed up first. "
      "Please keep this window open.");
  texts.busy = QStringLiteral("Putting a saved table back. Please keep this window open.");

  // Both lambdas capture this function's locals by reference, so they must run before it returns.
  // The question has to be asked first, because starting the job gives the request away.
  run_confirmed_job(
      host_.job_window(), *outcome_, texts,
      [&]() -> std::optional<QString> {
        // An empty text means the core has no question to ask; nullopt then tells
        // run_confirmed_job that there is nothing to confirm.
        const std::string question = host_.core.restore_confirm_text(request);
        if (question.empty()) return std::nullopt;
        return text_of(question);
      },
      [&](JobDone done) {
        // The outcome's words go to done, which is moved into the callback because the job can
        // finish long after this lambda has returned.
        return kiv::start_restore(host_.jobs, host_.core, std::move(request), true,
                                  [done = std::move(done)](kiv::RestoreOutcome o) { done(o.words); });
      });
}

}  // namespace kivui
