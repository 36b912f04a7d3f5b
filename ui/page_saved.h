// The "Saved data" page: every saved file of the add-on by game version,
// account and character on the left; the chosen file's tables as a tree of
// names and values on the right, under the core's words about the file.
// Where the page is too narrow for the file list's names beside the values,
// the list sits above them. Reads only.
#pragma once

#include <QWidget>

#include <vector>

#include "app/value_view.h"
#include "core/saved_vars.h"
#include "ui/page_host.h"

class QLabel;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace kivui {

// The item data role under which a file item keeps its index into the
// page's saved-file list.
inline constexpr int kSavedFileRole = Qt::UserRole + 1;

// Adds one file item with the text under parent; it points at the copy of
// file appended to files.
QTreeWidgetItem* add_saved_file_item(std::vector<qv::SavedVarsFile>& files, QTreeWidgetItem* parent,
                                     const qv::SavedVarsFile& file, const QString& text);
// Adds one value node under parent and, below it, its children.
void add_value_items(QTreeWidgetItem* parent, const kiv::ValueNode& node);

class SavedPage : public QWidget {
 public:
  explicit SavedPage(PageHost host, QWidget* parent = nullptr);

  // Rebuilds the file tree and resets the right side.
  void show_saved_files();
  // Opens the file of the file tree's current item (nothing for a version,
  // account or character item).
  void open_selected_saved_file();

  // The page's parts and data, to read.
  QTreeWidget* file_tree() const { return file_tree_; }
  const std::vector<qv::SavedVarsFile>& files() const { return files_; }
  QLabel* description() const { return description_; }
  QTreeWidget* value_tree() const { return value_tree_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QTreeWidget* file_tree_ = nullptr;
  std::vector<qv::SavedVarsFile> files_;  // one per file item, in the order the items were made
  QLabel* description_ = nullptr;         // "result"
  QTreeWidget* value_tree_ = nullptr;
  // Side by side when the file list's names fit its third of the width,
  // else one above the other.
  void arrange();
  QString choose_text() const;

  PageHost host_;
  QSplitter* split_ = nullptr;
};

}  // namespace kivui
