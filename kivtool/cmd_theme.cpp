// theme-gallery: renders one page of the themed controls and headings to a
// PNG, so a person can look at the theme.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <iostream>
#include <memory>

#include "kivtool/kivtool.h"
#include "testsupport/qt/qt_app.h"
#include "theme/page_helpers.h"
#include "theme/theme.h"

namespace {

namespace kt = kivui::theme;

// Builds one window with a sample of the themed controls and saves it as a PNG. theme_gallery
// starts the application, applies the theme and loads the fonts, then build_gallery puts a
// navigation list beside a page with two cards of controls and a palette. The cards come from card
// and the texts from label, which set the object names that a style sheet can select by. Widgets
// are made without a parent and get one when their layout is attached, so the caller has to delete
// only the root. The application must be there before the first widget.
QLabel* label(const QString& text, const char* name = nullptr, Qt::TextFormat format = Qt::PlainText) {
  auto* l = new QLabel;
  l->setTextFormat(format);
  l->setText(text);
  l->setWordWrap(true);
  if (name != nullptr) l->setObjectName(QString::fromLatin1(name));
  return l;
}

// The frame comes back with a vertical layout that already holds the heading. Callers add their
// content through layout() and rely on its being a QVBoxLayout.
QFrame* card(const QString& title) {
  auto* frame = new QFrame;
  frame->setObjectName("card");
  auto* box = new QVBoxLayout(frame);
  box->setContentsMargins(14, 12, 14, 14);
  box->setSpacing(8);
  box->addWidget(label(kt::heading_html(title, 16), "cardTitle", Qt::RichText));
  return frame;
}

// Lays the theme's colours out as tiles, each written on in whichever of two inks reads better on
// it.
QWidget* swatches() {
  struct Swatch {
    const char* name;
    QColor color;
  };
  // The list is kept by hand: a new theme colour shows up in the gallery only once it has a row
  // here.
  const Swatch all[] = {
      {"bgDeep", kt::kBgDeep},
      {"panel", kt::kPanel},
      {"card", kt::kCard},
      {"cardFill", kt::kCardFill},
      {"button", kt::kButton},
      {"buttonHover", kt::kButtonHover},
      {"buttonDown", kt::kButtonDown},
      {"hairline", kt::kHairline},
      {"slotLine", kt::kSlotLine},
      {"gold", kt::kGold},
      {"goldBright", kt::kGoldBright},
      {"goldDark", kt::kGoldDark},
      {"heading", kt::kHeading},
      {"text", kt::kText},
      {"inkSoft", kt::kInkSoft},
      {"dim", kt::kDim},
      {"accent", kt::kAccent},
      {"accentDark", kt::kAccentDark},
      {"accentSteel", kt::kAccentSteel},
      {"highlight", kt::kHighlight},
      {"done", kt::kDone},
      {"warn", kt::kWarn},
      {"loss", kt::kLoss},
      {"rowSelected", kt::kRowSelected},
  };
  auto* w = new QWidget;
  auto* grid = new QGridLayout(w);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(6);
  int i = 0;
  for (const Swatch& s : all) {
    auto* tile = new QLabel(QString::fromLatin1(s.name));
    tile->setAlignment(Qt::AlignCenter);
    tile->setMinimumHeight(34);
    // Compares the contrast of the light text colour and of the deep background colour against the
    // tile and takes the higher; a tie goes to kText.
    const QColor ink = kt::contrast(s.color, kt::kText) >= kt::contrast(s.color, kt::kBgDeep) ? kt::kText : kt::kBgDeep;
    // The style is set on the tile itself because each one has its own background.
    tile->setStyleSheet(QString("background: %1; color: %2; border: 1px solid %3; border-radius: 6px; font-size: 11px;")
                            .arg(kt::css(s.color), kt::css(ink), kt::css(kt::kHairline)));
    // Six tiles to a row: hairline, at index 7, lands in row 1, column 1, and the 24 entries fill
    // four rows.
    grid->addWidget(tile, i / 6, i % 6);
    ++i;
  }
  return w;
}

// Left column: headings, labels, buttons and inputs.
QFrame* gallery_controls() {
  // The title mixes letters, digits and brackets, so the picture shows the heading style on all
  // three.
  auto* left = card("Level 60 (Classic Era)");
  // The cast holds because card always installs a QVBoxLayout. It is needed for addLayout and
  // addStretch, which plain QLayout does not have.
  auto* lbox = static_cast<QVBoxLayout*>(left->layout());
  lbox->addWidget(label("/home/player/Games/World of Warcraft/_classic_era_", "cardPath"));
  lbox->addWidget(label("Dovrane Suite 2.4.1 is installed and up to date.", "good"));
  lbox->addWidget(label("3 saved files changed since the last backup.", "attention"));
  lbox->addWidget(
      label("Body text in Lato Medium at 13 pixels: the quick brown fox jumps over the lazy dog 0123456789."));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(new QPushButton("Back up now"));
  auto* quiet = new QPushButton("Open folder");
  // Object names tell widgets of one class apart in a style sheet, so this button can look
  // different from the one before it.
  quiet->setObjectName("quiet");
  buttons->addWidget(quiet);
  auto* off = new QPushButton("Install");
  // Disabled controls are shown next to enabled ones because they are drawn in a state of their
  // own.
  off->setEnabled(false);
  buttons->addWidget(off);
  buttons->addStretch(1);
  lbox->addLayout(buttons);
  auto* edit = new QLineEdit("Thrallmar");
  lbox->addWidget(edit);
  auto* hint = new QLineEdit;
  hint->setPlaceholderText("Type a question");
  lbox->addWidget(hint);
  auto* combos = new QHBoxLayout;
  auto* combo = new QComboBox;
  combo->addItem("WoW Forever - Alliance - Stormwind leveling guide, 1 to 60");
  // Far narrower than the text needs, so the picture shows how a closed picker treats an entry
  // that does not fit.
  combo->setFixedWidth(220);
  combos->addWidget(combo);
  auto* combo2 = new QComboBox;
  combo2->addItem("Classic Era");
  combo2->setEnabled(false);
  combos->addWidget(combo2);
  combos->addStretch(1);
  lbox->addLayout(combos);
  auto* ticks = new QHBoxLayout;
  auto* t_off = new QCheckBox("Off");
  auto* t_on = new QCheckBox("On");
  t_on->setChecked(true);
  auto* t_part = new QCheckBox("Partly");
  t_part->setTristate(true);
  // The third state, neither on nor off, has its own mark, so it gets its own sample.
  t_part->setCheckState(Qt::PartiallyChecked);
  auto* t_dis = new QCheckBox("Disabled");
  t_dis->setChecked(true);
  t_dis->setEnabled(false);
  for (QCheckBox* t : {t_off, t_on, t_part, t_dis}) ticks->addWidget(t);
  ticks->addStretch(1);
  lbox->addLayout(ticks);
  auto* bar = new QProgressBar;
  bar->setRange(0, 100);
  bar->setValue(62);
  bar->setTextVisible(false);
  lbox->addWidget(bar);
  // Takes up the spare height, so the controls stay together at the top when the other card is
  // taller.
  lbox->addStretch(1);
  return left;
}

// Right column: the result box, a table and a text browser.
QFrame* gallery_results() {
  auto* right = card("Top 10 sessions");
  auto* rbox = static_cast<QVBoxLayout*>(right->layout());
  // The angle brackets and the ampersand are there on purpose: a rich-text label would take
  // <DovraneSuite> for a tag unless words_html escapes it.
  rbox->addWidget(label(kivui::words_html(kiv::Words{"Backup finished: 4 files copied",
                                                     {"Copied to Thandrel Backups/2024-05-01_20-15-00",
                                                      "Saved files <DovraneSuite> & friends are safe"}}),
                        "result", Qt::RichText));
  // Four rows and three columns have to agree with cells and with the bounds of the loops below.
  // The table owns the items it is given.
  auto* table = new QTableWidget(4, 3);
  table->setHorizontalHeaderLabels({"Character", "Game", "Played"});
  const char* cells[4][3] = {{"Aelwyn (Thrallmar)", "Classic Era", "3 h 12 min"},
                             {"Borrik", "WoW Forever", "1 h 40 min"},
                             {"Caelith (Mirage Raceway)", "Classic Era", "58 min"},
                             {"Durn", "WoW Forever", "12 min"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) table->setItem(r, c, new QTableWidgetItem(QString::fromLatin1(cells[r][c])));
  table->setAlternatingRowColors(true);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  // Comes after the cells are filled, since the widths are measured from their contents.
  table->resizeColumnsToContents();
  // One row is selected so that the selection colour can be seen against the alternating rows.
  table->selectRow(1);
  table->setMinimumHeight(170);
  rbox->addWidget(table);
  auto* browser = new QTextBrowser;
  // The speaker names take their colours from the theme's constants, so they follow a change of
  // the theme.
  browser->setHtml("<p>" +
                   QString("<span style='color:%1; font-size:11px;'>You</span><br>").arg(kt::css(kt::kInkSoft)) +
                   "I have about two hours tonight. What should my hunter do?</p><p>" +
                   QString("<span style='color:%1; font-size:11px;'>Dovrane</span><br>").arg(kt::css(kt::kAccent)) +
                   "This is where the answer will appear.</p>");
  browser->setMinimumHeight(110);
  rbox->addWidget(browser);
  return right;
}

// Returns a widget without a parent, which the caller owns; deleting it deletes everything built
// here.
QWidget* build_gallery() {
  auto* root = new QWidget;
  root->setObjectName("content");
  auto* outer = new QHBoxLayout(root);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* nav = new QListWidget;
  nav->setObjectName("nav");
  nav->setFixedWidth(196);
  for (const char* row : {"Your game", "Auctions", "Muster", "Send to game", "Saved data", "Install or update",
                          "Backups", "Settings", "About"})
    nav->addItem(QString::fromLatin1(row));
  // Rows count from 0, so 6 selects "Backups".
  nav->setCurrentRow(6);
  outer->addWidget(nav);

  auto* page = new QWidget;
  page->setObjectName("page");
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(28, 24, 28, 24);
  col->setSpacing(12);
  col->addWidget(label("Theme gallery", "pageTitle"));
  col->addWidget(
      label("Every common control in the look of Dovrane Kiv: buttons, inputs, pickers, tick boxes, "
            "tables, cards and the colours they are drawn in.",
            "pageLead"));

  auto* row = new QHBoxLayout;
  row->setSpacing(12);

  // The equal stretch of 1 shares the spare width evenly between the two cards.
  row->addWidget(gallery_controls(), 1);
  row->addWidget(gallery_results(), 1);
  col->addLayout(row);

  auto* colours = card("Palette");
  // No cast is needed here, because addWidget is part of plain QLayout.
  colours->layout()->addWidget(swatches());
  col->addWidget(colours);
  col->addStretch(1);
  outer->addWidget(page, 1);
  return root;
}

int theme_gallery(const kivtool::Args& args) {
  if (args.size() != 1) return kivtool::usage_error("theme-gallery OUT.png");
  // Declared before the gallery, so it is destroyed after it; widgets must not outlive the
  // application.
  std::unique_ptr<QApplication> app = kivtest::make_widgets_app("kivtool", kivtest::QtScreen::DisplayIfAny);
  kt::apply(*app);
  // A font that does not load is only reported. The picture is still drawn, with other fonts
  // standing in.
  if (!kt::load_fonts()) std::cerr << "kivtool: not every carried font could be loaded\n";

  std::unique_ptr<QWidget> gallery(build_gallery());
  gallery->resize(1180, 900);
  gallery->show();
  // Layout and painting wait in the event queue after show; running it once settles them before
  // the grab.
  QApplication::processEvents();
  const QImage image = gallery->grab().toImage();
  const QString out = QString::fromStdString(args[0]);
  if (!image.save(out, "PNG")) {
    std::cerr << "kivtool: could not write " << args[0] << "\n";
    return 1;
  }
  // The size printed is the image's own. On a screen with a pixel ratio of 2, a window 1180 wide
  // gives an image 2360 wide.
  std::cout << "wrote " << args[0] << " (" << image.width() << " x " << image.height() << ")\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("theme-gallery", "theme-gallery OUT.png",
                "render a page of the themed controls, headings and colours to a PNG", theme_gallery);
