#include "ui/window_fit.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitterHandle>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTableView>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <vector>

#include "market/page/auctions_controller.h"
#include "market/page/auctions_page.h"
#include "roster/page/muster_page.h"
#include "theme/theme.h"
#include "ui/main_window.h"
#include "ui/page_fit.h"

namespace kivui {

namespace {

// Rows of a view looked at for shortened cells; enough for every page.
constexpr int kCellsLooked = 600;
// Siblings may share a frame's line or two where a style draws them so.
constexpr int kOverlapAllowed = 2;

bool row_data_in(MainWindow& window, int row) {
  if (window.jobs().busy()) return false;
  if (row == MainWindow::kRowAuctions && window.auctions_loading()) return false;
  if (row == MainWindow::kRowMuster) {
    // The page itself, or the page inside the row's scroll area.
    QWidget* page = window.pages().widget(row);
    if (auto* scroll = qobject_cast<QScrollArea*>(page)) page = scroll->widget();
    if (auto* muster = dynamic_cast<mus::MusterPage*>(page)) return muster->loaded() && !muster->loading();
  }
  return true;
}

void run_events_for(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
}

// Where every shown widget of the window lies and how far each scroll bar
// reaches, folded into one number.
std::size_t layout_print(const QWidget& window) {
  std::size_t print = 0;
  const auto mix = [&print](int v) { print = print * 1000003u ^ static_cast<std::size_t>(static_cast<unsigned>(v)); };
  for (const QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    const QRect g = w->geometry();
    mix(g.x());
    mix(g.y());
    mix(g.width());
    mix(g.height());
    if (auto* bar = qobject_cast<const QScrollBar*>(w)) {
      mix(bar->maximum());
      mix(bar->value());
    }
  }
  return print;
}

// Runs events until the window's layout has come to rest: a change of size
// reaches a page over several turns of the event loop (a scroll bar shown,
// the view narrower, wrapped text taller), and a slow machine may not have
// taken them all in a given time. At rest is three turns in a row with no
// widget moved.
void settle(QWidget& window, int timeout_ms = 10000) {
  QElapsedTimer t;
  t.start();
  std::size_t last = layout_print(window);
  for (int still = 0; still < 3 && t.elapsed() < timeout_ms;) {
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    const std::size_t now = layout_print(window);
    still = now == last ? still + 1 : 0;
    last = now;
  }
}

// "objectName", else "Class 'text'" (or the class alone).
QString name_of(const QWidget& w) {
  if (!w.objectName().isEmpty()) return w.objectName();
  QString text;
  if (auto* label = qobject_cast<const QLabel*>(&w))
    text = label->text();
  else if (auto* button = qobject_cast<const QAbstractButton*>(&w))
    text = button->text();
  else if (auto* choice = qobject_cast<const QComboBox*>(&w))
    text = choice->currentText();
  text = text.simplified();
  if (text.size() > 40) text = text.left(39) + QChar(0x2026);
  const QString cls = QString::fromUtf8(w.metaObject()->className());
  return text.isEmpty() ? cls : cls + QStringLiteral(" '") + text + QLatin1Char('\'');
}

// A bare layout holder: named by nothing but its class, so the controls in it
// name the cut instead.
bool plain_holder(const QWidget& w) {
  return w.objectName().isEmpty() &&
         (qstrcmp(w.metaObject()->className(), "QWidget") == 0 || qstrcmp(w.metaObject()->className(), "QFrame") == 0);
}

QRect rect_in(const QWidget& w, const QWidget& page) { return QRect(w.mapTo(&page, QPoint(0, 0)), w.size()); }

bool has_tip(const QWidget& w) { return !w.toolTip().isEmpty(); }

int text_width(const QFontMetrics& fm, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, fm.horizontalAdvance(line));
  return widest;
}

bool label_elided(const QLabel& label) {
  const QString text = label.text();
  if (text.isEmpty() || has_tip(label)) return false;
  if (text.contains(QChar(0x2026))) return true;  // shortened by the page itself
  const QRect room = label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(), -label.margin());
  if (room.width() <= 0 || room.height() <= 0) return false;
  const bool rich =
      label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
  if (label.wordWrap()) return label.heightForWidth(label.width()) > label.height() + 1;
  int needed = 0;
  if (rich) {
    QTextDocument doc;
    doc.setDefaultFont(label.font());
    doc.setDocumentMargin(0);
    doc.setHtml(text);
    needed = static_cast<int>(doc.idealWidth());
  } else {
    needed = text_width(label.fontMetrics(), text);
  }
  return needed > room.width() + 1;
}

// A short name: a few words and no sentence, which a reader takes in at a
// glance ("Saved file", "Level by level").
constexpr int kShortNameWords = 3;
constexpr int kShortNameChars = 24;

bool short_name(const QString& text) {
  const QString t = text.simplified();
  if (t.isEmpty() || t.size() > kShortNameChars) return false;
  if (t.count(QLatin1Char(' ')) + 1 > kShortNameWords) return false;
  return !(t.endsWith(QLatin1Char('.')) || t.endsWith(QLatin1Char('!')) || t.endsWith(QLatin1Char('?')));
}

// A wrapped label laid out as the label lays it out (at word boundaries, or
// anywhere in a word that does not fit): whether a line starts inside a word,
// or a short name takes more than one line.
bool label_broken(const QLabel& label) {
  const QString text = label.text();
  if (!label.wordWrap() || text.isEmpty()) return false;
  const int room = label.contentsRect().width() - 2 * label.margin() - std::max(0, label.indent());
  if (room <= 0 || label.height() <= 0) return false;
  const bool rich =
      label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
  QTextDocument doc;
  doc.setDefaultFont(label.font());
  doc.setDocumentMargin(0);
  QTextOption option = doc.defaultTextOption();
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  doc.setDefaultTextOption(option);
  if (rich)
    doc.setHtml(text);
  else
    doc.setPlainText(text);
  doc.setTextWidth(room);
  doc.size();  // lays the text out
  int lines = 0;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    if (layout == nullptr) continue;
    const QString t = block.text();
    for (int i = 0; i < layout->lineCount(); ++i, ++lines) {
      const int start = layout->lineAt(i).textStart();
      if (i == 0 || start <= 0 || start >= t.size()) continue;
      if (t.at(start - 1).isLetterOrNumber() && t.at(start).isLetterOrNumber()) return true;
    }
  }
  return lines > 1 && short_name(doc.toPlainText());
}

bool button_elided(const QAbstractButton& button) {
  const QString text = QString(button.text()).remove(QLatin1Char('&'));
  if (text.isEmpty() || has_tip(button)) return false;
  if (button.hasHeightForWidth()) return button.heightForWidth(button.width()) > button.height() + 1;
  QStyleOptionButton opt;
  opt.initFrom(&button);
  opt.text = text;
  QStyle::SubElement part = QStyle::SE_PushButtonContents;
  if (qobject_cast<const QCheckBox*>(&button))
    part = QStyle::SE_CheckBoxContents;
  else if (qobject_cast<const QRadioButton*>(&button))
    part = QStyle::SE_RadioButtonContents;
  else if (!qobject_cast<const QPushButton*>(&button))
    return false;
  const QRect room = button.style()->subElementRect(part, &opt, &button);
  int needed = text_width(button.fontMetrics(), text);
  if (!button.icon().isNull()) needed += button.iconSize().width() + 4;
  return needed > room.width() + 1;
}

bool choice_elided(const QComboBox& choice) {
  if (choice.isEditable() || choice.currentText().isEmpty() || has_tip(choice)) return false;
  // The pickers that may shrink give their whole text on asking.
  if (choice.findChild<QObject*>(QString::fromUtf8(kWholeTextTipName), Qt::FindDirectChildrenOnly)) return false;
  QStyleOptionComboBox opt;
  opt.initFrom(&choice);
  opt.currentText = choice.currentText();
  const QRect room = choice.style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, &choice);
  int needed = choice.fontMetrics().horizontalAdvance(choice.currentText());
  if (!choice.itemIcon(choice.currentIndex()).isNull()) needed += choice.iconSize().width() + 4;
  return needed > room.width() + 1;
}

// The header sections of a list, tree or table shortened without a tooltip
// (into elided), and its cells whose text the cell does not hold whole (into
// cut); each named once per column.
void view_elided(const QAbstractItemView& view, QStringList& out, QStringList& cut) {
  const QAbstractItemModel* model = view.model();
  if (model == nullptr) return;
  const QString view_name = name_of(view);
  const auto* tree = qobject_cast<const QTreeView*>(&view);
  const auto* table = qobject_cast<const QTableView*>(&view);
  const QHeaderView* header = tree ? tree->header() : table ? table->horizontalHeader() : nullptr;
  const int columns = model->columnCount();
  auto column_shown = [&](int c) {
    return header == nullptr || (!header->isSectionHidden(c) && header->sectionSize(c) > 0);
  };
  if (header != nullptr && !header->isHidden()) {
    const QFontMetrics fm = header->fontMetrics();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < columns; ++c) {
      if (!column_shown(c)) continue;
      const QString text = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
      if (text.isEmpty() || !model->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty()) continue;
      int needed = text_width(fm, text) + 2 * margin;
      if (header->isSortIndicatorShown() && header->sortIndicatorSection() == c)
        needed += header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + margin;
      if (needed > header->sectionSize(c) + 1)
        out << view_name + QStringLiteral(" header '") + text + QLatin1Char('\'');
    }
  }
  std::vector<bool> named(static_cast<std::size_t>(std::max(columns, 1)), false);
  int looked = 0;
  // Depth first over the rows the view shows (a tree's expanded ones).
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    const int rows = model->rowCount(parent);
    for (int r = 0; r < rows && looked < kCellsLooked; ++r, ++looked) {
      for (int c = 0; c < columns; ++c) {
        if (named[static_cast<std::size_t>(c)] || !column_shown(c)) continue;
        const QModelIndex index = model->index(r, c, parent);
        const QString text = index.data(Qt::DisplayRole).toString();
        // A tooltip does not count here: the text is read in its cell, also
        // by keyboard, or it is cut.
        if (text.isEmpty()) continue;
        const QRect cell = view.visualRect(index);
        if (cell.width() <= 0) continue;
        const int needed = view.sizeHintForIndex(index).width();
        if (needed <= cell.width()) continue;
        // A table that wraps its texts shortens only what its row cannot
        // hold.
        if (table && table->wordWrap()) {
          const QSize wrapped = wrapped_cell_size(view, index, cell.width());
          if (wrapped.height() <= cell.height() && wrapped.width() <= cell.width()) continue;
        }
        named[static_cast<std::size_t>(c)] = true;
        const QString head = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        cut << view_name + QStringLiteral(" column ") +
                   (head.isEmpty() ? QString::number(c) : QLatin1Char('\'') + head + QLatin1Char('\'')) +
                   QStringLiteral(" '") + text.simplified().left(40) + QLatin1Char('\'');
      }
      if (tree && tree->isExpanded(model->index(r, 0, parent))) walk(model->index(r, 0, parent));
    }
  };
  walk(QModelIndex());
}

void check_elided(const QWidget& w, QStringList& out, QStringList& cut, QStringList& broken) {
  if (auto* label = qobject_cast<const QLabel*>(&w)) {
    if (label_elided(*label)) out << name_of(w);
    if (label_broken(*label)) broken << name_of(w);
  } else if (auto* button = qobject_cast<const QAbstractButton*>(&w)) {
    if (button_elided(*button)) out << name_of(w);
  } else if (auto* choice = qobject_cast<const QComboBox*>(&w)) {
    if (choice_elided(*choice)) out << name_of(w);
  } else if (auto* view = qobject_cast<const QAbstractItemView*>(&w)) {
    view_elided(*view, out, cut);
  }
}

// A card of a page (a frame its page names a card) or a list, table or
// tree: a part read as a whole.
bool card_or_view(const QWidget& w) {
  if (qobject_cast<const QAbstractItemView*>(&w)) return true;
  return qobject_cast<const QFrame*>(&w) != nullptr && !qobject_cast<const QAbstractScrollArea*>(&w) &&
         !qobject_cast<const QLabel*>(&w) && w.objectName().contains(QLatin1String("card"), Qt::CaseInsensitive);
}

struct Walk {
  const QWidget& page;
  RowFit& fit;

  // A box of text or cards with a scroll bar of its own inside a page that
  // scrolls: its lower part is cut off in a small window, with one scroll
  // bar inside another to reach it. Lists, tables, trees and boxes to type
  // into scroll as they do.
  bool box_scrolls_in_page(const QAbstractScrollArea& area) const {
    if (&area == &page || qobject_cast<const QAbstractItemView*>(&area)) return false;
    if (auto* text = qobject_cast<const QTextEdit*>(&area); text != nullptr && !text->isReadOnly()) return false;
    if (auto* text = qobject_cast<const QPlainTextEdit*>(&area); text != nullptr && !text->isReadOnly()) return false;
    bool in_scrolling_page = false;
    for (const QWidget* up = area.parentWidget(); up != nullptr; up = up->parentWidget()) {
      if (qobject_cast<const QScrollArea*>(up)) in_scrolling_page = true;
      if (up == &page) break;
    }
    return in_scrolling_page && area.verticalScrollBar()->maximum() > 0;
  }

  // Looks at w's children, of which whatever lies outside `seen` (the part of
  // the page area w's ancestors leave in view, in page coordinates) is cut.
  void children(const QWidget& w, const QRect& seen) {
    std::vector<const QWidget*> shown;
    for (QObject* o : w.children()) {
      auto* child = qobject_cast<QWidget*>(o);
      if (child == nullptr || child->isWindow() || !child->isVisibleTo(&page)) continue;
      if (child->width() <= 0 || child->height() <= 0) continue;
      shown.push_back(child);
      widget(*child, seen);
    }
    // Siblings are painted in the order of the children, a later one over an
    // earlier one: an overlap of more than a frame's line hides a part. A
    // splitter's handle reaches over its neighbours unseen, to be easier to
    // take hold of.
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (qobject_cast<const QSplitterHandle*>(shown[i])) continue;
      for (std::size_t j = i + 1; j < shown.size(); ++j) {
        if (qobject_cast<const QSplitterHandle*>(shown[j])) continue;
        const QRect both = shown[i]->geometry() & shown[j]->geometry();
        if (both.width() > kOverlapAllowed && both.height() > kOverlapAllowed) {
          fit.covered << name_of(*shown[i]);
          break;
        }
      }
    }
  }

  void widget(const QWidget& w, const QRect& seen) {
    const QRect at = rect_in(w, page);
    if (!seen.contains(at) && !plain_holder(w)) fit.cut << name_of(w);
    check_elided(w, fit.elided, fit.cut, fit.broken);
    auto* area = qobject_cast<const QAbstractScrollArea*>(&w);
    if (area == nullptr) {
      children(w, seen & at);
      return;
    }
    if (box_scrolls_in_page(*area)) fit.cut << name_of(w);
    // Inside a scroll area only a scrolled widget's own content is looked at
    // (a list's or a table's parts are its own).
    auto* scroll = qobject_cast<const QScrollArea*>(area);
    QWidget* content = scroll ? scroll->widget() : nullptr;
    if (content == nullptr || !content->isVisibleTo(&page)) return;
    const QWidget* port = area->viewport();
    const auto reaches = [&](const QScrollBar* bar, int extent, int room) {
      return extent <= room || (bar->isVisibleTo(&page) && bar->maximum() >= extent - room);
    };
    if (!reaches(area->horizontalScrollBar(), content->width(), port->width()) ||
        !reaches(area->verticalScrollBar(), content->height(), port->height())) {
      fit.cut << name_of(*content);
    }
    check_elided(*content, fit.elided, fit.cut, fit.broken);
    // A card or a view that only a sideways scroll bar of the area brings
    // into view is cut: a page is read downwards.
    const QScrollBar* sideways = area->horizontalScrollBar();
    if (sideways->isVisibleTo(&page) && sideways->maximum() > 0) {
      for (const QWidget* part : content->findChildren<QWidget*>()) {
        if (!part->isVisibleTo(&page) || !card_or_view(*part)) continue;
        const int left = part->mapTo(content, QPoint(0, 0)).x();
        if (left + part->width() > port->width()) fit.cut << name_of(*part);
      }
    }
    // What lies in the content can be scrolled into view.
    children(*content, rect_in(*content, page));
  }
};

// The parts of the page the window cuts off at its right edge (the page is
// wider than the room the window gives it) where no scroll bar reaches them:
// each part past the edge none of whose own parts is, named with how far it
// reaches past.
void past_right_edge(const QWidget& page, const QWidget& window, QStringList& cut) {
  const int edge = window.width();
  std::function<bool(const QWidget&)> look = [&](const QWidget& w) {
    const int right = w.mapTo(&window, QPoint(w.width(), 0)).x();
    bool inner = false;
    // What scrolls inside a view or a scroll area is reached by its bar.
    if (!qobject_cast<const QAbstractScrollArea*>(&w)) {
      for (QObject* o : w.children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (child != nullptr && !child->isWindow() && child->isVisibleTo(&page) && child->width() > 0 &&
            child->height() > 0)
          inner = look(*child) || inner;
      }
    }
    if (right <= edge + kOverlapAllowed) return inner;
    if (!inner) cut << name_of(w) + QStringLiteral(" past the window's right edge by %1").arg(right - edge);
    return true;
  };
  look(page);
}

}  // namespace

bool show_row_settled(MainWindow& window, int row, int timeout_ms) {
  window.show_page(row);
  QElapsedTimer waited;
  waited.start();
  bool in = false;
  while (!(in = row_data_in(window, row)) && waited.elapsed() < timeout_ms)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  // The pages fill their views from completions queued on the window and lay
  // them out in later passes.
  run_events_for(120);
  settle(window);
  return in && row_data_in(window, row);
}

RowFit check_shown_page(MainWindow& window) {
  RowFit fit;
  QWidget* page = window.pages().currentWidget();
  if (page == nullptr) return fit;
  settle(window);
  Walk walk{*page, fit};
  // The Auctions page is looked at in each of its views, the one shown last.
  if (auto* auctions = dynamic_cast<auc::AuctionsPage*>(page)) {
    const auc::AuctionsPage::View shown = auctions->view();
    for (int v = 0; v <= static_cast<int>(auc::AuctionsPage::View::Portfolio); ++v) {
      if (v == static_cast<int>(shown)) continue;
      auctions->show_view(static_cast<auc::AuctionsPage::View>(v));
      run_events_for(60);
      settle(window);
      walk.widget(*page, page->rect());
    }
    auctions->show_view(shown);
    run_events_for(60);
    settle(window);
  }
  walk.widget(*page, page->rect());
  past_right_edge(*page, window, fit.cut);
  // The navigation beside every page holds each row's title whole in the
  // room it shows.
  if (const auto* nav = window.findChild<const QAbstractItemView*>(QStringLiteral("nav"))) {
    for (int r = 0; r < nav->model()->rowCount(); ++r) {
      const QModelIndex index = nav->model()->index(r, 0);
      if (nav->sizeHintForIndex(index).width() > nav->viewport()->width())
        fit.cut << QStringLiteral("nav '") + index.data().toString() + QLatin1Char('\'');
    }
  }
  fit.cut.removeDuplicates();
  fit.elided.removeDuplicates();
  fit.covered.removeDuplicates();
  fit.broken.removeDuplicates();
  return fit;
}

QString fit_line(int row, const RowFit& fit) {
  QString line = QStringLiteral("row %1 %2").arg(row).arg(QString::fromUtf8(MainWindow::row_title(row)));
  if (fit.ok()) return line + QStringLiteral(" ok");
  if (!fit.cut.isEmpty()) line += QStringLiteral(" cut ") + fit.cut.join(QStringLiteral(", "));
  if (!fit.elided.isEmpty()) line += QStringLiteral(" elided ") + fit.elided.join(QStringLiteral(", "));
  if (!fit.covered.isEmpty()) line += QStringLiteral(" covered ") + fit.covered.join(QStringLiteral(", "));
  if (!fit.broken.isEmpty()) line += QStringLiteral(" broken ") + fit.broken.join(QStringLiteral(", "));
  return line;
}

namespace {

// A control Tab should stop at: visible, enabled, taking focus by Tab and
// not handing it on to another.
bool tab_stop(const QWidget& w, const QWidget& page) {
  return w.isVisibleTo(&page) && w.isEnabled() && (w.focusPolicy() & Qt::TabFocus) && w.focusProxy() == nullptr &&
         w.width() > 0 && w.height() > 0;
}

// Whether the control is seen: its part inside every widget around it is
// the whole control or, for one larger than the room it is shown in, all of
// that room.
bool seen(const QWidget& w) {
  const QWidget* top = w.window();
  const QRect whole(w.mapTo(top, QPoint(0, 0)), w.size());
  QRect room = top->rect();
  for (const QWidget* up = w.parentWidget(); up != nullptr && up != top; up = up->parentWidget())
    room &= QRect(up->mapTo(top, QPoint(0, 0)), up->size());
  const QRect shown = whole & room;
  // A control that fits is seen whole; one larger than the room fills it,
  // but for the margin a page keeps above the start it scrolled to.
  constexpr int kSlack = 1, kMargin = 16;
  const auto enough = [](int shown_part, int whole_part, int room_part) {
    return whole_part <= room_part ? shown_part + kSlack >= whole_part : shown_part + kMargin >= room_part;
  };
  return enough(shown.width(), whole.width(), room.width()) && enough(shown.height(), whole.height(), room.height());
}

void press_tab(QWidget& at) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QApplication::sendEvent(&at, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
  QApplication::sendEvent(&at, &release);
  QApplication::processEvents();
  settle(*at.window(), 3000);
}

}  // namespace

TabWalk walk_tabs(MainWindow& window, int max_presses) {
  TabWalk walk;
  QWidget* page = window.pages().currentWidget();
  auto* nav = window.findChild<QListWidget*>(QStringLiteral("nav"));
  if (page == nullptr || nav == nullptr) return walk;
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  nav->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  settle(window);
  std::vector<QPointer<QWidget>> reached;
  QWidget* last = nullptr;
  for (walk.presses = 1; walk.presses <= max_presses; ++walk.presses) {
    QWidget* from = QApplication::focusWidget();
    press_tab(from != nullptr ? *from : static_cast<QWidget&>(*nav));
    QWidget* at = QApplication::focusWidget();
    if (at == nullptr || !at->isVisible()) {
      walk.lost = true;
      return walk;
    }
    if (at == nav) {
      walk.back = true;
      break;
    }
    if (!seen(*at)) walk.unseen << name_of(*at);
    reached.emplace_back(at);
    last = at;
  }
  if (!walk.back) {
    walk.trap = last != nullptr ? name_of(*last) : QString();
    return walk;
  }
  // A control counts as reached when it or a part of it had the focus.
  auto was_reached = [&](const QWidget* w) {
    return std::any_of(reached.begin(), reached.end(), [w](const QPointer<QWidget>& r) {
      return r != nullptr && (r == w || w->isAncestorOf(r) || r->focusProxy() == w);
    });
  };
  QList<QWidget*> all = page->findChildren<QWidget*>();
  all.prepend(page);
  for (QWidget* w : all) {
    if (!tab_stop(*w, *page) || was_reached(w)) continue;
    // The parts of a control that took the focus itself (a picker's edit
    // line) go with it.
    bool inside_reached = false;
    for (QWidget* up = w->parentWidget(); up != nullptr && up != page; up = up->parentWidget())
      if (tab_stop(*up, *page) && was_reached(up)) inside_reached = true;
    if (!inside_reached) walk.unreached << name_of(*w);
  }
  walk.unreached.removeDuplicates();
  walk.unseen.removeDuplicates();
  return walk;
}

QString tab_line(int row, const TabWalk& walk) {
  QString line = QStringLiteral("row %1 %2").arg(row).arg(QString::fromUtf8(MainWindow::row_title(row)));
  if (walk.lost) return line + QStringLiteral(" lost");
  if (!walk.back) return line + QStringLiteral(" trap ") + walk.trap;
  if (walk.ok()) return line + QStringLiteral(" ok");
  if (!walk.unreached.isEmpty()) line += QStringLiteral(" unreached ") + walk.unreached.join(QStringLiteral(", "));
  if (!walk.unseen.isEmpty()) line += QStringLiteral(" unseen ") + walk.unseen.join(QStringLiteral(", "));
  return line;
}

namespace {

void add_text(QStringList& out, const QString& text) {
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const QString t = line.trimmed();
    if (!t.isEmpty()) out << t;
  }
}

void view_texts(const QAbstractItemView& view, QStringList& out) {
  const QAbstractItemModel* model = view.model();
  if (model == nullptr) return;
  const auto* tree = qobject_cast<const QTreeView*>(&view);
  const auto* table = qobject_cast<const QTableView*>(&view);
  const QHeaderView* header = tree ? tree->header() : table ? table->horizontalHeader() : nullptr;
  const int columns = model->columnCount();
  auto column_shown = [&](int c) { return header == nullptr || !header->isSectionHidden(c); };
  if (header != nullptr && header->isVisibleTo(&view))
    for (int c = 0; c < columns; ++c)
      if (column_shown(c)) add_text(out, model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int r = 0; r < model->rowCount(parent); ++r) {
      if (table && table->isRowHidden(r)) continue;
      if (tree && tree->isRowHidden(r, parent)) continue;
      for (int c = 0; c < columns; ++c)
        if (column_shown(c)) add_text(out, model->index(r, c, parent).data(Qt::DisplayRole).toString());
      if (tree && tree->isExpanded(model->index(r, 0, parent))) walk(model->index(r, 0, parent));
    }
  };
  walk(QModelIndex());
}

void widget_texts(const QWidget& w, const QWidget& page, QStringList& out) {
  if (auto* label = qobject_cast<const QLabel*>(&w)) {
    QString text = label->text();
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
      QTextDocument doc;
      doc.setHtml(text);
      text = doc.toPlainText();
    }
    add_text(out, text);
  } else if (auto* button = qobject_cast<const QAbstractButton*>(&w)) {
    add_text(out, QString(button->text()).remove(QLatin1Char('&')));
  } else if (auto* choice = qobject_cast<const QComboBox*>(&w)) {
    for (int i = 0; i < choice->count(); ++i) add_text(out, choice->itemText(i));
    return;  // its list and edit line are its own
  } else if (auto* tabs = qobject_cast<const QTabBar*>(&w)) {
    for (int i = 0; i < tabs->count(); ++i) add_text(out, QString(tabs->tabText(i)).remove(QLatin1Char('&')));
  } else if (auto* box = qobject_cast<const QGroupBox*>(&w)) {
    add_text(out, box->title());
  } else if (auto* edit = qobject_cast<const QLineEdit*>(&w)) {
    add_text(out, edit->text());
  } else if (auto* plain = qobject_cast<const QPlainTextEdit*>(&w)) {
    add_text(out, plain->toPlainText());
    return;
  } else if (auto* rich = qobject_cast<const QTextEdit*>(&w)) {
    add_text(out, rich->toPlainText());
    return;
  } else if (auto* view = qobject_cast<const QAbstractItemView*>(&w)) {
    view_texts(*view, out);
    return;  // its header and editors are its own
  }
  // Panels that a picker on the same page switches between are all in
  // reach: each is listed as it shows when chosen. They are a stack's pages,
  // or widgets the page marks with the property kPickedPanel.
  const QStackedLayout* stack = qobject_cast<const QStackedLayout*>(w.layout());
  if (auto* stacked = qobject_cast<const QStackedWidget*>(&w))
    stack = qobject_cast<const QStackedLayout*>(stacked->layout());
  if (stack != nullptr) {
    for (int i = 0; i < stack->count(); ++i) {
      QWidget* panel = stack->widget(i);
      if (panel != nullptr) widget_texts(*panel, *panel, out);
    }
    return;
  }
  for (QObject* o : w.children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (child == nullptr || child->isWindow()) continue;
    if (child->property(theme::kPickedPanel).toBool())
      widget_texts(*child, *child, out);
    else if (child->isVisibleTo(&page))
      widget_texts(*child, page, out);
  }
}

}  // namespace

QStringList page_texts(MainWindow& window) {
  QStringList out;
  QWidget* page = window.pages().currentWidget();
  if (page != nullptr) widget_texts(*page, *page, out);
  return out;
}

}  // namespace kivui
