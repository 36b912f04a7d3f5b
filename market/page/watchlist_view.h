// The Auctions page's "Watchlist & Alerts" view: the watched items with
// their quotes, the form that adds or edits an entry, the triggered alerts
// and the note on which of the two price sources is newer. Every change to
// the list leaves through the save callback as the whole list; the next
// snapshot brings the list back as stored. UI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "market/auction_desk.h"
#include "market/watchlist.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kivui::auc {

class FlexTable;
class WatchModel;

class WatchlistView : public QWidget {
 public:
  struct Callbacks {
    // The whole list after a change; may be empty.
    std::function<void(std::vector<qv::WatchItem>)> save_watchlist;
    // The item selected on the page (0 for none): a new entry starts with its name. May be empty.
    std::function<long long()> selected_item;
  };

  explicit WatchlistView(Callbacks callbacks, QWidget* parent = nullptr);
  ~WatchlistView() override;
  WatchlistView(const WatchlistView&) = delete;
  WatchlistView& operator=(const WatchlistView&) = delete;

  // A new snapshot (may be null): its watchlist becomes the list shown; refills.
  void set_snapshot(std::shared_ptr<const kiv::AuctionSnapshot> snap);
  // Replaces the list shown without a new snapshot; refills.
  void set_items(std::vector<qv::WatchItem> items);
  void fill();

  // The item id a typed text names (a number, or a catalog name), else 0.
  long long resolve_item(const QString& text) const;
  // Opens the form for the entry at row, or for a new entry when out of range.
  void open_editor(int row);
  void save_editor();
  bool add_watch(const QString& item, const QString& buy, const QString& sell, const QString& note, bool enabled);
  bool remove_watch(int row);

  const std::vector<qv::WatchItem>& items() const { return items_; }
  // The row the form edits; -1 for a new entry.
  int editor_row() const { return editor_row_; }
  // The form's message (why the last save was refused); empty when none.
  QString editor_message() const;
  // The texts of the triggered alerts shown, in order.
  QStringList alert_texts() const;
  // The live-scan badge's text and style name ("aucBadgeLive", "aucBadgeApi").
  QString badge_text() const;
  QString badge_style() const;
  // The note under the badge on the two price sources.
  QString source_note() const;

 private:
  void build_editor();
  QVBoxLayout* build_side();
  void connect_controls();
  Callbacks callbacks_;
  std::shared_ptr<const kiv::AuctionSnapshot> snapshot_;
  std::vector<qv::WatchItem> items_;
  int editor_row_ = -1;

  QPushButton* add_button_ = nullptr;
  QPushButton* edit_button_ = nullptr;
  QPushButton* remove_button_ = nullptr;
  WatchModel* watch_model_ = nullptr;
  FlexTable* watch_table_ = nullptr;
  QFrame* editor_ = nullptr;
  QFrame* alerts_card_ = nullptr;
  // Narrower than this, the side cards go under the list.
  static constexpr int kSideBySideWidth = 760;
  QLineEdit* editor_item_ = nullptr;
  QLineEdit* editor_buy_ = nullptr;
  QLineEdit* editor_sell_ = nullptr;
  QLineEdit* editor_note_ = nullptr;
  QCheckBox* editor_alerts_ = nullptr;
  QLabel* editor_status_ = nullptr;
  QPushButton* editor_save_ = nullptr;
  QPushButton* editor_cancel_ = nullptr;
  QVBoxLayout* alerts_layout_ = nullptr;
  std::vector<QWidget*> alert_labels_;
  QLabel* live_badge_ = nullptr;
  QLabel* live_note_ = nullptr;
};

}  // namespace kivui::auc
