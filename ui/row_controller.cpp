#include "ui/row_controller.h"

#include <QFrame>
#include <QListWidget>
#include <QStackedWidget>
#include <QString>

#include <cstddef>
#include <utility>

#include "theme/page_scroll_area.h"
#include "theme/table_accessible.h"

namespace kivui {

namespace {

enum class RowScroll {
  None,   // the page fills the page area; its own views scroll
  Page,   // the page sits in a resizable scroll area
  Least,  // the page fills the page area while it fits there, else scrolls
};

struct RowSpec {
  const char* title;
  RowScroll scroll;
  bool hides_chat;  // the page takes the whole width
};

// In the order of MainWindow::Row.
constexpr RowSpec kRows[RowController::kCount] = {
    {"Your game", RowScroll::Page, false},
    {"Auctions", RowScroll::None, true},
    {"Muster", RowScroll::Least, true},
    {"Talent planner", RowScroll::Page, true},
    {"Profession planner", RowScroll::Page, true},
    {"Send to game", RowScroll::Page, false},
    {"Saved data", RowScroll::Page, false},
    {"Install or update", RowScroll::Page, false},
    {"Backups", RowScroll::Page, false},
    {"Restore from a backup", RowScroll::Page, false},
    {"Sessions and deaths", RowScroll::Page, false},
    {"Getting started", RowScroll::Page, false},
    {"Settings", RowScroll::Page, false},
    {"About", RowScroll::Page, false},
};

bool in_range(int row) { return row >= 0 && row < RowController::kCount; }

}  // namespace

RowController::RowController(Hooks hooks) : hooks_(std::move(hooks)) {
  nav_ = new ListWidget;
  nav_->setObjectName(QStringLiteral("nav"));
  nav_->setAccessibleName(QStringLiteral("Pages"));
  nav_->setFixedWidth(196);
  for (const RowSpec& spec : kRows) nav_->addItem(QString::fromUtf8(spec.title));
  stack_ = new QStackedWidget;
  stack_->setObjectName(QStringLiteral("pages"));
}

const char* RowController::title(int row) { return in_range(row) ? kRows[row].title : ""; }

bool RowController::hides_chat(int row) { return in_range(row) && kRows[row].hides_chat; }

void RowController::place_pages(bool first_only) {
  // Set before the loop because a build hook may ask pending(): with first_only the first page is
  // built while next_ is 1, so it sees true and can fill itself at once.
  next_ = first_only ? 1 : kCount;
  for (int row = 0; row < kCount; ++row) {
    if (first_only && row != 0) {
      stack_->addWidget(new QWidget);  // a stand-in until the page is built
    } else {
      place(row);
    }
  }
}

void RowController::build_next() {
  if (!pending()) return;
  // next_ moves on before the page is built, so pending() is already false while row 13, the last,
  // is being built.
  place(next_++);
  if (!pending() && hooks_.rest_built) hooks_.rest_built();
}

void RowController::build_rest() {
  while (pending()) build_next();
}

void RowController::place(int row) {
  QWidget* stand_in = row < stack_->count() ? stack_->widget(row) : nullptr;
  if (kRows[row].scroll == RowScroll::Page) {
    auto* scroll = new theme::FocusScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    stack_->insertWidget(row, scroll);
    scroll->setWidget(hooks_.build(row));
    scroll->setWidgetResizable(true);
  } else if (kRows[row].scroll == RowScroll::Least) {
    auto* scroll = new theme::LeastPageScrollArea;
    stack_->insertWidget(row, scroll);
    scroll->set_page(hooks_.build(row));
  } else {
    stack_->insertWidget(row, hooks_.build(row));
  }
  if (stand_in != nullptr) {
    stack_->removeWidget(stand_in);
    delete stand_in;
  }
}

void RowController::on_shown(int row, std::function<void()> step) {
  if (in_range(row)) shown_[static_cast<std::size_t>(row)] = std::move(step);
}

void RowController::switch_to(int row) {
  // Comes before the busy test, so choosing another row builds the waiting pages even when the
  // switch itself is then refused.
  if (pending() && row != 0) build_rest();
  if (row < 0 || row >= stack_->count() || (hooks_.busy && hooks_.busy())) return;
  if (hooks_.before_show) hooks_.before_show(row);
  stack_->setCurrentIndex(row);
  if (chat_ != nullptr) chat_->setVisible(!hides_chat(row));
  if (hooks_.page_shown) hooks_.page_shown(row);
  // A row without a registered step has an empty function here, which must not be called.
  if (const auto& step = shown_[static_cast<std::size_t>(row)]) step();
  if (hooks_.after_show) hooks_.after_show(row);
}

}  // namespace kivui
