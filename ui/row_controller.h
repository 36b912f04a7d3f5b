// The main window's row switching, in one place: the navigation list and
// its titles, the stack with one page per row (in a scroll area where the
// row has one), which rows hide the chat panel, the pages built after the
// first paint (one at a time), and each row's own step when it is chosen.
//
// The window gives it what only the window knows through Hooks (how a row's
// page is made, its busy test, its own steps around a switch); the page's
// build operation registers the row's step with on_shown, beside the page
// it belongs to, so a row change calls the page without a forward through
// the window. UI thread only.
#pragma once

#include <array>
#include <functional>

class QListWidget;
class QStackedWidget;
class QWidget;

namespace kivui {

class RowController {
 public:
  // How many rows the navigation list has (MainWindow::kRowCount).
  static constexpr int kCount = 14;

  struct Hooks {
    // A new page without parent for the row.
    std::function<QWidget*(int row)> build;
    // A row change is ignored while this is true (the main runner is busy).
    std::function<bool()> busy;
    // After the pages left for later are built: their first fill.
    std::function<void()> rest_built;
    // The window's own steps around a switch: just before the row's page
    // shows, once it shows (before the row's own step), and after the row's
    // own step ran.
    std::function<void(int row)> before_show;
    std::function<void(int row)> page_shown;
    std::function<void(int row)> after_show;
  };

  // Makes the navigation list (object name "nav", its titles in row order)
  // and the empty page stack ("pages"), both without parent: the window
  // puts them in their places, then calls place_pages.
  explicit RowController(Hooks hooks);
  RowController(const RowController&) = delete;
  RowController& operator=(const RowController&) = delete;

  // The row's title in the navigation list; "" outside the rows.
  static const char* title(int row);
  // Whether the chat panel is hidden while the row shows.
  static bool hides_chat(int row);

  QListWidget* nav() const { return nav_; }
  QStackedWidget* stack() const { return stack_; }
  // The panel shown beside every row that does not hide it.
  void set_chat_panel(QWidget* chat) { chat_ = chat; }

  // Builds every row's page into the stack, or with first_only the first
  // row's alone and a stand-in for each other row.
  void place_pages(bool first_only);
  // The pages still to build (first_only), until the last is built.
  bool pending() const { return next_ < kCount; }
  // Builds the next page left for later, in row order; after the last,
  // calls hooks.rest_built. Nothing when none is left.
  void build_next();
  // Builds every page left for later, then calls hooks.rest_built; nothing
  // when none is left.
  void build_rest();

  // The row's own step each time it is chosen (replaces an earlier one).
  void on_shown(int row, std::function<void()> step);
  // The navigation list's current row changed to row: builds the pages left
  // for later when another row is chosen, then, unless the row is out of
  // range or the window is busy (the stack keeps its page), shows the row's
  // page, shows or hides the chat panel and runs the row's steps.
  void switch_to(int row);

 private:
  // Puts the row's page in its place in the stack, replacing the stand-in.
  void place(int row);

  Hooks hooks_;
  QListWidget* nav_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QWidget* chat_ = nullptr;
  int next_ = kCount;  // the next row to build; kCount when none is left
  std::array<std::function<void()>, kCount> shown_;
};

}  // namespace kivui
