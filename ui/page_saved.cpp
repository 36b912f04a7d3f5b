/*
 * Shows the saved files found in the core's overview as a tree and the contents of the selected
 * one as names and values. show_saved_files rebuilds the file tree together with files_; each file
 * item carries an index into that list, so the two must be emptied and filled together. Selecting
 * an item runs open_selected_saved_file, which follows the index, has the core open the file and
 * fills the value tree. arrange puts the two halves side by side or one above the other, and runs
 * after each rebuild, resize and show.
 */
#include "ui/page_saved.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

#include "theme/page_helpers.h"
#include "theme/theme.h"
#include "ui/page_fit.h"
#include "ui/page_labels.h"

namespace kivui {

namespace {

// Two wordings because the list moves: choose_text picks the one that fits the splitter's present
// direction.
constexpr char kChooseFile[] = "Choose a saved file on the left.";
constexpr char kChooseFileAbove[] = "Choose a saved file above.";

QString kind_text(const qv::SavedVarsFile& file) {
  return file.old_name ? QStringLiteral("Old Thandrel data") : QStringLiteral("Dovrane Suite data");
}

}  // namespace

// The index is taken before the append, so it is the place the copy is about to get: with three
// files stored the item keeps 3 and the copy becomes files_[3]. An index stays right when the
// vector grows and moves its elements, where a pointer would not. The new item belongs to parent.
QTreeWidgetItem* add_saved_file_item(std::vector<qv::SavedVarsFile>& files_, QTreeWidgetItem* parent,
                                     const qv::SavedVarsFile& file, const QString& text) {
  auto* item = new QTreeWidgetItem(parent, QStringList{text});
  item->setToolTip(0, text);
  item->setData(0, kSavedFileRole, static_cast<int>(files_.size()));
  files_.push_back(file);
  return item;
}

// Calls itself for each child, so the items nest just as the nodes do. The recursion is as deep as
// the saved table is.
void add_value_items(QTreeWidgetItem* parent, const kiv::ValueNode& node) {
  auto* item = new QTreeWidgetItem(parent, QStringList{text_of(node.label), text_of(node.text)});
  // Names and values cut short show whole in the tooltip.
  item->setToolTip(0, item->text(0));
  // Both tooltips are read back from the item, so they match what the columns hold.
  item->setToolTip(1, item->text(1));
  for (const kiv::ValueNode& child : node.children) add_value_items(item, child);
}

SavedPage::SavedPage(PageHost page_host, QWidget* parent) : QWidget(parent), host_(std::move(page_host)) {
  QVBoxLayout* layout = page_frame(
      *this, QStringLiteral("Saved data"),
      QStringLiteral("Pick a file to see what the game last saved. Dovrane Kiv only reads here; it changes nothing."));

  auto* split = new QSplitter(Qt::Horizontal);
  split->setChildrenCollapsible(false);
  split_ = split;

  file_tree_ = new QTreeWidget;
  file_tree_->setColumnCount(1);
  file_tree_->setHeaderLabels({QStringLiteral("Saved files")});
  file_tree_->setAccessibleName(QStringLiteral("Saved files"));
  split->addWidget(file_tree_);

  auto* right = new QWidget;
  right->setObjectName(QStringLiteral("content"));
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(12, 0, 0, 0);
  // Starts with the side-by-side wording, which matches the splitter's first direction; arrange
  // changes both together.
  description_ = rich_label(QString::fromUtf8(kChooseFile), "result");
  right_layout->addWidget(description_);
  value_tree_ = new QTreeWidget;
  value_tree_->setColumnCount(2);
  value_tree_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
  value_tree_->setAccessibleName(QStringLiteral("What the saved file holds"));
  value_tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  cap_first_column(*value_tree_, 280);
  right_layout->addWidget(value_tree_, 1);
  split->addWidget(right);

  // Stretch factors apply to widgets already in the splitter, so both halves are added first. The
  // shares of 1 and 2 match the thirds used in arrange.
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 2);
  layout->addWidget(split, 1);

  // Listens to the current item rather than to clicks, so moving through the tree with the arrow
  // keys opens files too.
  connect(file_tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem*, QTreeWidgetItem*) { open_selected_saved_file(); });
}

void SavedPage::show_saved_files() {
  // Emptying the tree can itself report a change of current item; open_selected_saved_file then
  // finds no item and returns. The old indexes disappear together with the list they point into.
  file_tree_->clear();
  files_.clear();
  value_tree_->clear();
  description_->setText(choose_text());

  for (const kiv::FoundInstall& install : host_.core.overview().installs) {
    for (const kiv::FoundFlavor& f : install.flavors) {
      auto* version = new QTreeWidgetItem(file_tree_, QStringList{text_of(f.title)});
      version->setToolTip(0, version->text(0));
      for (const kiv::FoundAccount& account : f.accounts) {
        auto* acc = new QTreeWidgetItem(version, QStringList{QStringLiteral("Account ") + text_of(account.name)});
        acc->setToolTip(0, acc->text(0));
        // Files of the whole account come before the characters. The version, account and
        // character items get no kSavedFileRole data, which is how they are told apart from files.
        for (const qv::SavedVarsFile& file : account.files)
          add_saved_file_item(files_, acc, file, QStringLiteral("Shared by all characters: ") + kind_text(file));
        for (const kiv::FoundCharacter& c : account.characters) {
          auto* ch = new QTreeWidgetItem(acc, QStringList{text_of(c.label)});
          ch->setToolTip(0, ch->text(0));
          for (const qv::SavedVarsFile& file : c.files) add_saved_file_item(files_, ch, file, kind_text(file));
        }
      }
    }
  }
  file_tree_->expandAll();
  // The names just added may need a different width, so the direction is worked out again.
  arrange();
}

QString SavedPage::choose_text() const {
  return QString::fromUtf8(split_->orientation() == Qt::Horizontal ? kChooseFile : kChooseFileAbove);
}

void SavedPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange();
}

void SavedPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Tried again on showing, because an earlier call does nothing while the splitter has no width
  // from its layout.
  arrange();
}

void SavedPage::arrange() {
  const int room = split_->width();
  // Not before the layout has given the splitter its width.
  if (room <= 0 || !split_->testAttribute(Qt::WA_Resized)) return;
  // The width the longest visible name needs, plus the frame on both sides and room for a scroll
  // bar. The cast is needed because sizeHintForColumn is public in QAbstractItemView but protected
  // in QTreeView.
  const int needed = static_cast<const QAbstractItemView*>(file_tree_)->sizeHintForColumn(0) +
                     2 * file_tree_->frameWidth() + file_tree_->verticalScrollBar()->sizeHint().width();
  // The list gets a third of the width when side by side. If it needs 250, a room of 750 keeps it
  // on the left, while 749 moves it above the values.
  const Qt::Orientation want = needed * 3 <= room ? Qt::Horizontal : Qt::Vertical;
  if (want == split_->orientation()) return;
  // Must be read before the direction changes, because choose_text depends on it. It is true while
  // the label still asks for a file, and false once a file's own words are there, which must not
  // be overwritten.
  const bool asking = description_->text() == choose_text();
  split_->setOrientation(want);
  // The values keep their gap from the list on the side the list is.
  if (QLayout* right = split_->widget(1)->layout())
    right->setContentsMargins(want == Qt::Horizontal ? 12 : 0, want == Qt::Horizontal ? 0 : 12, 0, 0);
  const int length = want == Qt::Horizontal ? room : split_->height();
  // The second part is the remainder, so nothing is lost to rounding: 700 splits into 233 and 467.
  split_->setSizes({length / 3, length - length / 3});
  if (asking) description_->setText(choose_text());
}

void SavedPage::open_selected_saved_file() {
  if (host_.busy()) return;
  QTreeWidgetItem* item = file_tree_->currentItem();
  if (item == nullptr) return;
  const QVariant data = item->data(0, kSavedFileRole);
  // Data is missing on version, account and character items; for them the values on the right stay
  // as they were.
  if (!data.isValid()) return;
  const int index = data.toInt();
  if (index < 0 || static_cast<std::size_t>(index) >= files_.size()) return;

  // Reading and showing the file happens on this thread, so the wait cursor covers both. Override
  // cursors stack, so this one must be matched by the restore at the end.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const kiv::SavedDataView view = host_.core.open_saved_data(files_[static_cast<std::size_t>(index)]);

  value_tree_->clear();
  for (const kiv::SavedTableView& table : view.tables) {
    auto* top = new QTreeWidgetItem(value_tree_, QStringList{text_of(table.name), text_of(table.root.text)});
    top->setToolTip(0, top->text(0));
    top->setToolTip(1, top->text(1));
    // The root's own text stands in the table's row, so its children are hung directly under that
    // row. Tables start open, deeper levels closed.
    for (const kiv::ValueNode& child : table.root.children) add_value_items(top, child);
    top->setExpanded(true);
  }

  QString html = words_html(view.words);
  if (!view.path.empty())
    html += QStringLiteral("<br>") + span_open(theme::kInkSoft, true) + text_of(view.path).toHtmlEscaped() +
            QStringLiteral("</span>");
  // Replaces the request to choose a file, after which arrange leaves this label alone.
  description_->setText(html);
  QApplication::restoreOverrideCursor();
}

}  // namespace kivui
