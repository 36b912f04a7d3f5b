/*
 * Exposes a talent tree to assistive tools through Qt's accessibility interfaces. A factory turns
 * a tree view into a list interface, which makes one item interface per talent id on first request
 * and looks it up again later. The items keep no copy of ranks or places: they ask the view and
 * its plan at each call, and their actions go back through the view's current tile and click
 * callback. In the other direction the view calls the tell functions, which find the item and send
 * Qt an event for it. The factory has to be installed before Qt is first asked for a view's
 * interface.
 */
#include "talents/page/talent_tree_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <map>
#include <vector>

#include "talents/page/talent_tree_view.h"

namespace kivui {

namespace {

// One talent of the tree. It holds the view and the talent's id and reads
// everything live, so it never shows a plan that is gone.
class TileAccessible : public QAccessibleInterface,
                       public QAccessibleValueInterface,
                       public QAccessibleActionInterface {
 public:
  TileAccessible(TalentTreeView* view, int talent) : view_(view), talent_(talent) {}

  // A valid tile implies that the view shows a tree, because reading_order() is empty otherwise.
  // The methods that test isValid() rely on this when they use plan() without a null check of
  // their own.
  bool isValid() const override { return view_ != nullptr && index() >= 0; }
  // A tile is painted by the view and has no QObject of its own, so events for it are addressed by
  // its registered interface.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ != nullptr ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessible::Role role() const override { return QAccessible::ListItem; }

  QString text(QAccessible::Text t) const override {
    const kiv::Talent* talent = find();
    if (talent == nullptr) return {};
    if (t == QAccessible::Name) return QString::fromStdString(talent->name);
    // Description and value give the same words, so a reader that asks for just one of them still
    // hears the ranks.
    if (t == QAccessible::Description || t == QAccessible::Value)
      return talent_rank_words(view_->plan()->rank(talent_), talent->max_rank);
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    // The view gives the tile in its own coordinates, while Qt expects screen coordinates here.
    // The size needs no mapping.
    const QRect tile = view_->tile_rect(talent_);
    return QRect(view_->mapToGlobal(tile.topLeft()), tile.size());
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.focusable = true;
    s.selectable = true;
    s.focused = view_->hasFocus() && view_->current() == talent_;
    s.selected = view_->current() == talent_;
    s.invisible = !view_->isVisible();
    const kiv::Talent* talent = find();
    // A tile counts as disabled just when it has no rank and cannot take one. A talent at 3 of 3
    // cannot be added to either, but stays enabled because its ranks can still be taken back.
    s.disabled = view_->plan()->rank(talent_) == 0 && talent != nullptr &&
                 view_->plan()->can_add(talent_).code != kiv::TalentVerdictCode::Allowed;
    return s;
  }

  // The class has several bases, so each cast must yield the address of the right base part.
  // Returning plain this as void* would give callers a pointer to the wrong one.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QVariant currentValue() const override { return isValid() ? view_->plan()->rank(talent_) : 0; }
  // Writing a value does nothing; ranks change through the increase and decrease actions, one
  // click at a time.
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override {
    const kiv::Talent* talent = find();
    return talent != nullptr ? talent->max_rank : 0;
  }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

  QStringList actionNames() const override { return {increaseAction(), decreaseAction(), setFocusAction()}; }
  void doAction(const QString& name) override {
    if (!isValid()) return;
    if (name == setFocusAction()) {
      view_->setFocus(Qt::OtherFocusReason);
      view_->set_current(talent_);
    } else if ((name == increaseAction() || name == decreaseAction()) && view_->on_click) {
      // The tile becomes current before the click, because ranks_changed() compares old and new
      // rank for the current tile alone and would otherwise stay silent about this one.
      view_->set_current(talent_);
      view_->on_click(talent_, name == decreaseAction());
    }
  }
  // These names must match what keyPressEvent() in the view acts on.
  QStringList keyBindingsForAction(const QString& name) const override {
    if (name == increaseAction()) return {QStringLiteral("Space")};
    if (name == decreaseAction()) return {QStringLiteral("Backspace")};
    return {};
  }

  // Gives the place in reading order, or -1 when the view is gone or now shows a tree without this
  // talent.
  int index() const {
    if (view_ == nullptr) return -1;
    const std::vector<int> order = view_->reading_order();
    const auto at = std::find(order.begin(), order.end(), talent_);
    return at == order.end() ? -1 : static_cast<int>(at - order.begin());
  }

 private:
  const kiv::Talent* find() const {
    if (view_ == nullptr || view_->plan() == nullptr || view_->plan()->talent_class() == nullptr) return nullptr;
    return view_->plan()->talent_class()->find(talent_);
  }

  // Becomes null by itself when the view is destroyed, which is what the null checks above test
  // for.
  QPointer<TalentTreeView> view_;
  int talent_;
};

// The tree: a list of its talents. The talents' interfaces are made on first
// ask and kept (under ids Qt gives them) while the view lives.
class TreeAccessible : public QAccessibleWidget {
 public:
  explicit TreeAccessible(TalentTreeView* view) : QAccessibleWidget(view, QAccessible::List) {}
  ~TreeAccessible() override {
    // Qt's registry owns the tile interfaces, so they are deleted by id here and not through a
    // pointer.
    for (const auto& [talent, id] : tiles_) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return static_cast<int>(view()->reading_order().size()); }
  QAccessibleInterface* child(int index) const override {
    const std::vector<int> order = view()->reading_order();
    if (index < 0 || index >= static_cast<int>(order.size())) return nullptr;
    return tile(order[static_cast<std::size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // A null pointer or an interface of another kind fails the cast and gives -1.
    const auto* t = dynamic_cast<const TileAccessible*>(child);
    return t != nullptr ? t->index() : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // Qt passes screen coordinates, so they are mapped into the view first. A point in a gap
    // between tiles gives talent 0 and no child.
    const int talent = view()->talent_at(view()->mapFromGlobal(QPoint(x, y)));
    return talent != 0 ? tile(talent) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    return view()->hasFocus() && view()->current() != 0 ? tile(view()->current()) : nullptr;
  }

  // Registers an interface once per talent id and returns the same one afterwards. Entries of a
  // tree no longer shown stay in the map; they report themselves invalid and work again when their
  // talent returns.
  QAccessibleInterface* tile(int talent) const {
    auto it = tiles_.find(talent);
    if (it == tiles_.end()) {
      QAccessibleInterface* made = new TileAccessible(view(), talent);
      it = tiles_.emplace(talent, QAccessible::registerAccessibleInterface(made)).first;
    }
    return QAccessible::accessibleInterface(it->second);
  }

 private:
  // The cast holds because the constructor accepts nothing but a TalentTreeView.
  TalentTreeView* view() const { return static_cast<TalentTreeView*>(widget()); }

  // Mutable because child() and the other const queries may have to create a tile.
  mutable std::map<int, QAccessible::Id> tiles_;
};

// Qt offers objects of other kinds too; null for those lets it go on to its other factories. The
// class name is ignored and the object's real type decides.
QAccessibleInterface* tree_factory(const QString&, QObject* object) {
  auto* view = dynamic_cast<TalentTreeView*>(object);
  return view != nullptr ? new TreeAccessible(view) : nullptr;
}

QAccessibleInterface* tile_of(TalentTreeView& view, int talent) {
  auto* tree = dynamic_cast<TreeAccessible*>(QAccessible::queryAccessibleInterface(&view));
  return tree != nullptr && talent != 0 ? tree->tile(talent) : nullptr;
}

}  // namespace

QString talent_rank_words(int rank, int max_rank) { return QStringLiteral("rank %1 of %2").arg(rank).arg(max_rank); }

void describe_talent_tree(TalentTreeView& view) {
  // The static initialiser runs once per process, so further trees do not install the factory
  // again.
  static const bool installed = [] {
    QAccessible::installFactory(tree_factory);
    return true;
  }();
  (void)installed;
  view.setAccessibleName(QStringLiteral("Talent tree"));
}

void tell_tile_focused(TalentTreeView& view, int talent) {
  // Without a listening tool no interfaces are created, and without the tree's focus a tile must
  // not claim it.
  if (!QAccessible::isActive() || !view.hasFocus()) return;
  if (QAccessibleInterface* tile = tile_of(view, talent)) {
    QAccessibleEvent focus(tile, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
  }
}

void tell_ranks_changed(TalentTreeView& view, int talent) {
  if (!QAccessible::isActive()) return;
  if (QAccessibleInterface* tile = tile_of(view, talent)) {
    // Sends the bare number as a value change, then a description change for the words "rank r of
    // max", since tools differ in which of the two they follow.
    QAccessibleValueChangeEvent value(tile, tile->valueInterface()->currentValue());
    QAccessible::updateAccessibility(&value);
    QAccessibleEvent words(tile, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&words);
  }
}

}  // namespace kivui
