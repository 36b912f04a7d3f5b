// kivtool prof-page: the Profession planner page built on a core scanned at a
// game folder, with choices applied through the page's public operations.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <iostream>
#include <memory>
#include <string>

#include "app/kiv.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/real_env.h"
#include "kivtool/root_option.h"
#include "professions/page/fit_table.h"
#include "professions/page/professions_page.h"
#include "testsupport/qt/qt_app.h"
#include "theme/theme.h"

namespace {

// Renders the Profession planner page off a real core and reports it twice, as text on standard
// output and as a PNG. The options are checked before the application, theme, core and page are
// built, in that order. The choices then go through the page's own methods, the page is resized to
// its full height, and the text is gathered by searching its child widgets. That search relies on
// object names, style sheets, label order and the first words of labels, so a change to any of
// these in the page can alter what is printed here.
int cmd_prof_page(const kivtool::Args& args) {
  const char* usage =
      "prof-page [--root DIR] [--game forever|era] [--character NAME] [--profession NAME] [--fastest] [--start N] "
      "[--goal N] [--width W] OUT.png";
  int start = 0, goal = 0, width = 1100;
  kivtool::Options o;
  if (!kivtool::parse_options(args, {"--root", "--game", "--character", "--profession", "--start", "--goal", "--width"},
                              {"--fastest"}, o) ||
      o.rest.size() != 1 || o.rest[0].empty() || !o.read("--start", start, kivtool::int_within(-1000000, 1000000)) ||
      !o.read("--goal", goal, kivtool::int_within(-1000000, 1000000)) ||
      !o.read("--width", width, kivtool::int_within(200, 1000000)))
    return kivtool::usage_error(usage);
  const std::string root = o.get("--root"), game = o.get("--game"), character = o.get("--character");
  const std::string profession = o.get("--profession"), out = o.rest[0];
  const bool fastest = o.has("--fastest"), has_character = o.given("--character");
  const bool has_start = o.given("--start"), has_goal = o.given("--goal");
  // Qt needs the application object before a widget is created, so this comes ahead of the page.
  const auto app = kivtest::make_widgets_app("kivtool", kivtest::QtScreen::DisplayIfAny);
  kivui::theme::apply(*app);
  kivui::theme::load_fonts();

  kivtool::RealEnv real;
  kiv::Kiv core(real.env());
  if (!kivtool::use_root(core, root)) return 1;
  kivui::prof::ProfessionsPage page(core);
  page.resize(width, 900);
  page.show();
  QApplication::processEvents();
  // A choice the page turns down sets the exit code but does not stop the run: the later choices
  // are still applied, the text printed and the picture written.
  int rc = 0;
  if (!game.empty() && !page.choose_game(game)) {
    std::cerr << "kivtool: no game " << game << "\n";
    rc = 1;
  }
  // An empty character name that was given is still passed on, while an empty game or profession
  // counts as not given.
  if (has_character && !page.choose_character(character)) {
    std::cerr << "kivtool: no character " << character << "\n";
    rc = 1;
  }
  if (!profession.empty() && !page.choose_profession(profession)) {
    std::cerr << "kivtool: no profession " << profession << "\n";
    rc = 1;
  }
  if (fastest) page.choose_strategy("fastest");
  if (has_start) page.set_start(start);
  if (has_goal) page.set_goal(goal);
  QApplication::processEvents();
  page.adjustSize();
  // adjustSize may change the width too, so the asked width is set again along with the height the
  // layout wants.
  page.resize(width, page.sizeHint().height());
  QApplication::processEvents();

  // The headline is recognised by its font size alone, and the last match wins. Without a match an
  // empty line is printed and the summary is left out.
  QLabel* headline = nullptr;
  for (QLabel* l : page.findChildren<QLabel*>())
    if (l->styleSheet().contains("font-size: 15px")) headline = l;
  std::cout << (headline ? headline->text().toStdString() : std::string()) << "\n";
  // The summary label follows the headline in the plan card.
  QWidget* card = headline ? headline->parentWidget() : nullptr;
  if (card) {
    const QList<QLabel*> labels = card->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    // Prints the label right after the headline among the card's direct children, if it is shown
    // and has text. With labels title, headline, summary the match is at i = 1 and labels[2] is
    // printed. The bound i + 1 keeps a headline in last place from reading past the end.
    for (int i = 0; i + 1 < labels.size(); ++i)
      if (labels[i] == headline && labels[i + 1]->isVisibleTo(&page) && !labels[i + 1]->text().isEmpty())
        std::cout << labels[i + 1]->text().toStdString() << "\n";
  }
  const std::string start_text = page.findChild<QWidget*>("profStart")->property("text").toString().toStdString();
  const std::string goal_text = page.findChild<QWidget*>("profGoal")->property("text").toString().toStdString();
  std::cout << "fields " << start_text << " " << goal_text << "\n";
  QWidget* content = page.findChild<QWidget*>("content");
  if (!content || !content->isVisibleTo(&page)) {
    std::cout << "content hidden\n";
  } else {
    std::cout << "steps " << page.steps_table()->rowCount() << " shopping ";
    if (page.shopping_table()->isVisibleTo(&page))
      std::cout << page.shopping_table()->rowCount() << "\n";
    else
      std::cout << "hidden\n";
  }
  QPushButton* send = page.findChild<QPushButton*>("profSend");
  QString hint;
  // The hint is looked for only beside the button and is told from other pageLead labels by its
  // first word. Other wording leaves it empty.
  if (send && send->parentWidget())
    for (QLabel* l : send->parentWidget()->findChildren<QLabel*>("pageLead"))
      if (l->text().startsWith("Send") || l->text().startsWith("Choose") || l->text().startsWith("Nothing"))
        hint = l->text();
  std::cout << "send " << (send && send->isEnabled() ? "enabled" : "disabled") << " " << hint.toStdString() << "\n";
  const QImage image = page.grab().toImage();
  if (!image.save(QString::fromStdString(out), "PNG")) {
    std::cerr << "kivtool: could not write " << out << "\n";
    return 1;
  }
  return rc;
}

}  // namespace

KIVTOOL_COMMAND("prof-page",
                "prof-page [--root DIR] [--game forever|era] [--character NAME] [--profession NAME] [--fastest] "
                "[--start N] [--goal N] [--width W] OUT.png",
                "render the Profession planner page with the given choices to a PNG and print what it shows",
                cmd_prof_page);
