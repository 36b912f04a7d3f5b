// Style-sheet templates. Tokens between two at-signs are expanded by
// kivui::theme::fill; check boxes and the combo box frame and arrow are drawn
// by the theme's style, not here.
#include "theme/theme.h"

namespace kivui {

// Holds the text of the program's shared style sheet, with colours, sizes and fonts left as
// tokens. page_style joins three parts, the controls here, the window parts below and the page's
// own rules, and has fill expand them together. Their order matters, because Qt lets the later of
// two equally specific rules win: QWidget's font must come before the button's, hover before
// pressed, and the quiet buttons' states before the focus rule, or a focused button under the
// mouse would lose its accent border. An object name outweighs a state, so the quiet buttons
// repeat each state's border.
const char kControlsTemplate[] =
    "QWidget { color: @text@; @font.body@ font-size: @px.text@px; }\n"
    "QLabel { background: transparent; }\n"
    "QPushButton { background: @button@; color: @text@; border: @line@px solid @goldDark@; "
    "border-radius: @r.control@px; padding: @sp.s@px @sp.l@px; @font.semi@ }\n"
    "QPushButton:hover { background: @buttonHover@; border: @line@px solid @gold@; }\n"
    "QPushButton:pressed { background: @buttonDown@; border: @line@px solid @goldDark@; }\n"
    "QPushButton:disabled { background: @disabledFill@; color: @dim@; border: @line@px solid @hairline@; }\n"
    "QPushButton#quiet, QPushButton#aucQuiet { border: @line@px solid @hairline@; }\n"
    "QPushButton#quiet:hover, QPushButton#aucQuiet:hover { border: @line@px solid @goldDark@; }\n"
    "QPushButton#quiet:pressed, QPushButton#aucQuiet:pressed { border: @line@px solid @goldDark@; }\n"
    "QPushButton#quiet:disabled, QPushButton#aucQuiet:disabled { border: @line@px solid @hairline@; }\n"
    // Keyboard focus: buttons, trees, tables and text boxes take an accent
    // border (the picker's and the tick box's are drawn by the theme's style).
    "QPushButton:focus, QPushButton#quiet:focus, QPushButton#aucQuiet:focus { border: @line@px solid @accent@; }\n"
    "QLineEdit, QPlainTextEdit { background: @card@; color: @text@; border: @line@px solid @hairline@; "
    "border-radius: @r.control@px; padding: @sp.xs@px @sp.sm@px; selection-background-color: @accentDark@; "
    "selection-color: @onAccent@; }\n"
    "QLineEdit:focus, QPlainTextEdit:focus { border: @line@px solid @accentDark@; }\n"
    "QLineEdit:disabled, QComboBox:disabled { color: @dim@; }\n"
    "QComboBox QAbstractItemView { background: @button@; color: @text@; border: @line@px solid @slotLine@; "
    "outline: none; selection-background-color: @buttonHover@; selection-color: @heading@; }\n"
    "QCheckBox { color: @text@; spacing: @sp.sm@px; }\n"
    "QCheckBox:disabled { color: @dim@; }\n"
    "QTreeView, QTableView, QTextBrowser { background: @cardFill@; alternate-background-color: @card@; "
    "color: @text@; border: @line@px solid @hairline@; border-radius: @r.card@px; gridline-color: @hairline@; "
    "padding: 0; outline: none; selection-background-color: @rowSelected@; selection-color: @text@; }\n"
    "QTextBrowser { padding: @sp.xs@px; }\n"
    "QTreeView:focus, QTableView:focus, QTextBrowser:focus { border: @line@px solid @accentDark@; }\n"
    // A part of a page read by keys (a card, a table, a text) shows the
    // focus line too.
    "QFrame[kivReadingStop=\"true\"]:focus, QFrame#card[kivReadingStop=\"true\"]:focus, "
    "QFrame#aucCard[kivReadingStop=\"true\"]:focus { border: @line@px solid @accent@; }\n"
    "QTreeView::item { padding: 2px 0; }\n"
    "QTableView::item { padding: 2px 7px; border: none; }\n"
    "QHeaderView { background: transparent; }\n"
    "QHeaderView::section { background: @buttonDown@; color: @inkSoft@; border: none; "
    "border-bottom: @line@px solid @hairline@; padding: @sp.s@px 7px; @font.label@ font-size: @px.small@px; }\n"
    "QTableCornerButton::section { background: @buttonDown@; border: none; }\n"
    "QScrollArea { border: none; background: transparent; }\n"
    "QScrollBar:vertical { background: transparent; width: @scroll.w@px; margin: 0; }\n"
    "QScrollBar::handle:vertical { background: @scrollThumb@; border-radius: @scroll.r@px; min-height: 24px; "
    "margin: 0 @scroll.side@px; }\n"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: @scrollTrack@; "
    "margin: 0 @scroll.side@px; }\n"
    "QScrollBar:horizontal { background: transparent; height: @scroll.w@px; margin: 0; }\n"
    "QScrollBar::handle:horizontal { background: @scrollThumb@; border-radius: @scroll.r@px; min-width: 24px; "
    "margin: @scroll.side@px 0; }\n"
    "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: @scrollTrack@; "
    "margin: @scroll.side@px 0; }\n"
    "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
    "QToolTip { background: @button@; color: @tipBody@; border: @line@px solid @slotLine@; "
    "padding: @sp.xs@px @sp.s@px; }\n";

// A name after # must equal the widget's objectName exactly; a mismatch gives no error, only an
// unstyled widget. The transparent border of a navigation row keeps room for the coloured one, so
// a row does not shift when it is picked. The focus rule follows the selected one, so a row that
// is both shows the accent border. The narrow rules win through their extra property test and
// change only padding and margin; Qt does not restyle a shown widget when such a property changes,
// so whoever sets it must have the style applied again.
const char kWindowTemplate[] =
    "QMainWindow, QDialog, QWidget#page, QWidget#content { background: @window@; }\n"
    "QListWidget#nav { background: @sidebar@; color: @inkSoft@; border: none; outline: none; "
    "padding: @pad@px @sp.sm@px; @font.semi@ font-size: 14px; }\n"
    "QListWidget#nav::item { color: @inkSoft@; padding: @sp.sm@px @pad@px; border: @line@px solid transparent; "
    "border-radius: @r.control@px; margin: 2px 0; }\n"
    "QListWidget#nav::item:hover:!selected { background: @tabFillHover@; color: @text@; "
    "border: @line@px solid @slotLine@; }\n"
    "QListWidget#nav::item:selected { background: @button@; color: @heading@; border: @line@px solid @goldDark@; }\n"
    "QListWidget#nav::item:focus { border: @line@px solid @accent@; }\n"
    // A narrow window (large fonts make a screen narrow) keeps the titles
    // whole and every row in view with less room around them.
    "QListWidget#nav[narrow=\"true\"] { padding: @sp.s@px @sp.xs@px; }\n"
    "QListWidget#nav[narrow=\"true\"]::item { padding: @sp.xs@px @sp.s@px; margin: 1px 0; }\n"
    "QLabel#pageTitle { @font.head@ font-size: @px.title@px; color: @heading@; }\n"
    "QLabel#pageLead { color: @inkSoft@; }\n"
    "QLabel#cardTitle { @font.head@ font-size: @px.heading@px; color: @heading@; }\n"
    "QLabel#cardPath { color: @inkSoft@; font-size: @px.small@px; }\n"
    "QLabel#good { color: @done@; @font.semi@ }\n"
    "QLabel#attention { color: @warn@; @font.semi@ }\n"
    "QLabel#result { background: @cardFill@; border: @line@px solid @hairline@; border-radius: @r.card@px; "
    "padding: @pad@px; }\n"
    "QFrame#card { background: @cardFill@; border: @line@px solid @hairline@; border-radius: @r.card@px; }\n"
    "QSplitter::handle { background: @hairline@; width: @line@px; }\n"
    "QStatusBar { background: @sidebar@; color: @inkSoft@; }\n"
    "QStatusBar QLabel { color: @inkSoft@; @font.semi@ padding: @sp.xs@px @pad@px; }\n"
    "QProgressBar { background: @slotBottom@; border: none; border-radius: @r.bar@px; max-height: @sp.m@px; "
    "min-width: 160px; }\n"
    "QProgressBar::chunk { background: @accentDark@; border-radius: @r.bar@px; }\n"
    "QWidget#chat { background: @sidebar@; }\n"
    "QLabel#chatTitle { @font.head@ font-size: @px.heading@px; color: @heading@; }\n"
    "QLabel#chatSub { color: @inkSoft@; font-size: @px.small@px; }\n"
    "QLabel#chatNotice { color: @inkSoft@; font-size: @px.note@px; }\n";

namespace theme {

// Puts page_template last, so a page can override a shared rule with one that is equally specific,
// but a shared rule that names an object still beats a page rule that names only a type. An empty
// template gives just the shared rules. The page's text may use the same tokens. A font token
// expands to whole declarations with their own semicolons, so none follows it, while a size token
// gives a bare number and needs its px written after it.
QString page_style(const QString& page_template) {
  // One pass over the joined text treats the page's rules like the shared ones, and it also
  // enlarges font sizes written as plain numbers, such as the navigation's 14px. Text that has
  // been through fill must therefore not be passed in again: at 144 dpi a 13px size becomes 20px,
  // and a second pass would make it 30px.
  return fill(QString::fromUtf8(kControlsTemplate) + QString::fromUtf8(kWindowTemplate) + page_template);
}

}  // namespace theme

}  // namespace kivui
