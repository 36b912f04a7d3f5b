// The "Your game" page: what the last scan found (every game root with its
// Classic Era and WoW Forever folders, the suite's state in each, and the
// accounts and characters with the add-on's saved data), the cards of the
// problem reports and auction prices, "Look again" and the choice of a game
// folder the usual search does not find.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "core/words.h"
#include "ui/page_host.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace kivui {

// Where the focus was when a pass disabled its button, and where Qt moved it
// then.
struct PassFocus {
  JobFocus before;
  QPointer<QWidget> moved_to;
};

class GamePage : public QWidget {
 public:
  explicit GamePage(PageHost host, QWidget* parent = nullptr);

  // Fills the headline and rebuilds the cards from the core's overview.
  void show_home();
  // The reports and prices cards show these words (set by the window's
  // show_reports / show_prices), and keep them to show again.
  void show_reports_words(const kiv::Words& words);
  void show_prices_words(const kiv::Words& words);
  // A pass of a card's button: while it runs the button is disabled, and
  // the card may say so in a soft line under its words ("Sending...").
  void reports_pass_begins();
  void prices_pass_begins(bool say_so);
  // The pass ended: the button works again and the card shows the pass's
  // words (not kept for show_*_words), then a soft line when after is not
  // empty.
  void reports_pass_ends(const kiv::Words& words, const QString& after);
  void prices_pass_ends(const kiv::Words& words);
  // The pass did not start: the button works again.
  void reports_pass_not_started();
  void prices_pass_not_started();
  // "Choose the World of Warcraft folder...".
  void choose_wow_folder();

  // The passes behind the cards' buttons: "Send waiting reports now" and
  // "Get prices now" (a forced pass). Set by the window; nothing when empty.
  std::function<void()> on_send_reports;
  std::function<void()> on_get_prices;
  // Asks for the game folder; empty = the folder dialog. Returns the chosen
  // folder, or an empty text when nothing was chosen.
  std::function<QString(QWidget* parent)> on_pick_folder;

  // The scroll area of the version cards (for the window's fit).
  QScrollArea* card_area() const { return card_area_; }

 private:
  QWidget* dialog_parent();
  QLabel* headline_ = nullptr;         // "pageLead"
  QLabel* counts_note_ = nullptr;      // "pageLead": what the headline's count counts
  QLabel* reports_label_ = nullptr;    // "reportsWords"
  QLabel* prices_label_ = nullptr;     // "pricesWords"
  QPushButton* look_again_ = nullptr;  // "homeAgain"
  QPushButton* choose_folder_ = nullptr;
  QPushButton* reports_button_ = nullptr;  // "Send waiting reports now"
  QPushButton* prices_button_ = nullptr;   // "Get prices now"
  QScrollArea* card_area_ = nullptr;
  PageHost host_;
  QString reports_shown_;
  QString prices_shown_;
  PassFocus reports_focus_;
  PassFocus prices_focus_;
};

// The first text of the prices card, before the first price pass.
QString first_prices_text();

}  // namespace kivui
