// The "Muster" row of the main window: the roster page, built once. It reads
// the core on the UI thread at the start of each refresh and drops refreshes
// while the window is busy (the window disables its pages then).
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>

#include "roster/page/muster_page.h"
#include "ui/main_window.h"

namespace kivui {

namespace {

// In a page narrower than this (large text on a small screen) the search
// gives way to its narrow width before the game, realm and faction boxes
// beside it would cut their texts; wider, it keeps its own width.
constexpr int kNarrowPage = 720;
constexpr int kNarrowSearch = 240;

class SearchGivesWay : public QObject {
 public:
  SearchGivesWay(QWidget& page, QLineEdit& search) : QObject(&page), search_(&search), wide_(search.minimumWidth()) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && search_) {
      const int width = static_cast<QResizeEvent*>(event)->size().width();
      const int want = width < kNarrowPage ? std::min(kNarrowSearch, wide_) : wide_;
      if (search_->minimumWidth() != want) search_->setMinimumWidth(want);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QLineEdit> search_;
  int wide_;
};

}  // namespace

QWidget* MainWindow::build_muster_page() {
  mus::MusterPage::Options options;
  options.auto_refresh = mode_ == Mode::Window;
  auto* page = new mus::MusterPage(core_, options, nullptr);
  if (auto* search = page->findChild<QLineEdit*>(QStringLiteral("musSearch")))
    page->installEventFilter(new SearchGivesWay(*page, *search));
  return page;
}

}  // namespace kivui
