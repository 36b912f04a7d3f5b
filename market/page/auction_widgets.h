// Inside the Auctions page: its small layout widgets (the heat-map cell, the
// splitter that reports resizes, the table that hands spare width to chosen
// columns, the width watcher), its style sheet and builder helpers, and the
// texts shared by its fills. Used by the page's own sources, its tests and
// kivtool; nothing else includes it.
#pragma once

#include <QFrame>
#include <QLayout>
#include <QSplitter>
#include <QString>
#include <QTableView>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "market/auction_desk.h"
#include "market/page/auction_models.h"

class QBoxLayout;
class QComboBox;
class QLabel;
class QModelIndex;
class QPushButton;

namespace kivui::auc {

class ElidedLabel;

// A heat-map cell: never shorter than 86 px.
class HeatFrame : public QFrame {
 public:
  using QFrame::QFrame;
  ~HeatFrame() override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
};

// A splitter that calls on_resize after each of its resizes.
class ResizeSplitter : public QSplitter {
 public:
  ResizeSplitter(Qt::Orientation orientation, std::function<void()> on_resize, QWidget* parent = nullptr);
  ~ResizeSplitter() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::function<void()> on_resize_;
};

// A table whose flexible columns share the width its other columns leave,
// by weight, each never below its base width.
class FlexTable : public QTableView {
 public:
  struct FlexColumn {
    int column = 0;
    int base = 0;
  };

  explicit FlexTable(QWidget* parent = nullptr);
  ~FlexTable() override;

  // Also hooks the model's reset, layout and row signals to a refit on the
  // next turn of the event loop.
  void setModel(QAbstractItemModel* model) override;
  // (column, base width) pairs; weights of another length become all 1.
  void set_flex_columns(std::vector<FlexColumn> columns, std::vector<int> weights);
  // One weight per flexible column, as set_flex_columns settled them.
  const std::vector<int>& weights() const { return weights_; }
  void fit();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Tells a move of the current cell only while the table has the focus.
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  std::vector<FlexColumn> flex_columns_;
  std::vector<int> weights_;
  bool fitting_ = false;
  bool header_hooked_ = false;
};

// An event filter that passes each resize's new width to on_width and lets
// every event through.
class WidthWatcher : public QObject {
 public:
  WidthWatcher(std::function<void(int)> on_width, QObject* parent = nullptr);
  ~WidthWatcher() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(int)> on_width_;
};

// The page's title row: the first part (the title) on the left, the others
// after it to the right, the last (the row's action) rightmost. Where its
// width does not hold every part at its smallest on one line, the last part
// stays beside the first and the parts between them take a line of their own
// under it, to the right; its height follows its width. Parts that are hidden
// take no room.
class TitleRow : public QLayout {
 public:
  TitleRow();
  ~TitleRow() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

  // Whether the given width (margins included) holds every part on one line.
  bool one_line_at(int width) const;

 private:
  struct Parts;
  Parts parts() const;
  int gap() const;

  std::vector<QLayoutItem*> items_;
};

// The page's own style rules, with @tokens@.
extern const char kAuctionTemplate[];
// The controls template and the page template, tokens filled in.
QString page_style_sheet();

// " · ", the separator between parts of one line.
extern const QString kDot;

// The market's item categories, in the order of the overview's heat map.
extern const char* const kCategories[9];

// A plain widget laid out by layout, with that object name.
QWidget* view_body(const char* name, QBoxLayout* layout);
// A plain-text label with that object name.
QLabel* plain_label(const QString& text, const char* name);
// A label that cuts text to fit, with that object name.
ElidedLabel* elided(const QString& text, const char* name);
// An "aucCard" frame around layout, with those margins and spacing.
QFrame* card(QBoxLayout* layout, int left, int top, int right, int bottom, int spacing);
// One key-figure tile added to row: its value and note labels.
std::pair<QLabel*, ElidedLabel*> add_kpi(QLayout* row, const QString& caption);
// A section heading ("aucSection"); digits in the semi font.
QLabel* section_label(const QString& text);
// A checkable "aucSeg" button with the pointing hand.
QPushButton* segment_button(const QString& text);
// A page table over model, set up the page's way.
FlexTable* make_flex_table(QAbstractItemModel* model, bool sortable);
// The trend column's spark cell and the item column's item cell, which
// becomes the only flexible column at item_width.
void setup_market_list(FlexTable* table, MarketModel* model, int item_width);

// Sets the object name and restyles the widget, only when it changes.
void set_style_name(QWidget* widget, const char* name);

// "h:mm AP" in local time, with "MMM d, " first when the day is not now's.
QString when_text(double moment, double now);
// "No Blizzard data yet", or "Blizzard data from ..." and the next refresh.
QString data_age_text(double updated, double next_refresh, double now);
// A disabled heading entry of the house picker.
void add_house_header(QComboBox* box, const QString& text);

// "–" without a value, else "N% under", "N% over" or "at average".
QString deal_text(double percent, bool valid);
// The item tile's colours as a style sheet.
QString tile_css(const QColor& background, const QColor& border);
// The quality name of a catalog quality (clamped to 0..5).
QString quality_name(int quality);

// The house with that id in the snapshot's houses answer, or null.
const qv::V2HouseInfo* find_house(const kiv::AuctionSnapshot& s, const std::string& id);

// The item id an index carries (role 258), 0 without one.
long long item_id_of(const QModelIndex& index);
// One P&L table row per portfolio line, named by the line, the snapshot's
// catalog or "Item N".
std::vector<PnlRow> pnl_rows(const kiv::AuctionSnapshot* snapshot, const std::vector<qv::PortfolioItem>& items);

}  // namespace kivui::auc
