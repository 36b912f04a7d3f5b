// One talent tree of the plan: tiles on a grid of four columns with their
// initials and rank badges, arrows from required talents, clicks to add or
// take back a rank, and hovering reported to the page. By keyboard the tiles
// are visited in reading order (Tab or the arrows); Space or Enter adds a
// rank and Backspace or Delete takes one back, as the mouse buttons do.
// Reads the page's plan through a pointer and never changes it.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "talents/talent_plan.h"

namespace kivui {

// The text on a tile: the first three letters of a one-word name, else the
// first letter or digit of each word that is not "of", "the", "and", "to" or
// "a", upper-cased, at most three; "?" when nothing is found.
QString talent_initials(const std::string& name);

class TalentTreeView : public QWidget {
 public:
  struct Grid {
    int tile = 0;
    int pitch_x = 0;
    int pitch_y = 0;
    int left = 0;
    int top = 0;
  };

  explicit TalentTreeView(QWidget* parent = nullptr);
  ~TalentTreeView() override;

  std::function<void(int talent, bool remove)> on_click;
  std::function<void(int talent)> on_hover;

  // Shows tree index `tree` of the plan (null for none); forgets the hover.
  void show_tree(const kiv::TalentPlan* plan, int tree);
  // The plan's ranks changed: the tree is drawn again, its description
  // counts its points anew, and the keyboard's talent tells its rank.
  void ranks_changed();
  const kiv::TalentPlan* plan() const { return plan_; }
  int rows() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  Grid grid() const;
  // A null rectangle for a talent not in the shown tree.
  QRect tile_rect(int talent) const;
  // The talent whose tile holds the point; 0 for none.
  int talent_at(const QPoint& point) const;
  // The shown tree's talents in reading order: row by row, left to right.
  std::vector<int> reading_order() const;
  // The tile that keyboard keys act on (0 for none); marked while the view
  // has focus.
  int current() const { return current_; }
  void set_current(int talent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  bool tree_shown() const;
  // Tells assistive tools the tree's name and the points it holds.
  void tell_assistive_tools();
  // The tile of the row above or below nearest in column; 0 for none.
  int tile_beside(int talent, int rows_down) const;

  const kiv::TalentPlan* plan_ = nullptr;
  int tree_ = 0;
  int hovered_ = 0;
  int current_ = 0;
  // Each talent's rank as assistive tools were last told it.
  std::map<int, int> told_ranks_;
  bool entering_ = false;  // in focusInEvent, which tells of the tile itself
};

}  // namespace kivui
