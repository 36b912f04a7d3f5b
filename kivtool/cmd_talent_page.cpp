// kivtool subcommands of the talent planner's road into the game: send a plan
// into a game folder, and draw the Talent planner page to a PNG.
#include <QApplication>
#include <QLabel>

#include <iostream>
#include <optional>
#include <string>

#include "install/game_folders.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/real_env.h"
#include "kivtool/root_option.h"
#include "talents/page/talent_page.h"
#include "talents/talent_data.h"
#include "talents/talent_game_plan.h"
#include "testsupport/qt/qt_app.h"
#include "theme/theme.h"

namespace {

// Two commands take a talent plan into the game folder or onto a picture. The sending one checks
// its words, loads the carried tables or those of a file, finds the class, takes an install under
// the given root and hands a plan with its header to send_talent_plan. The drawing one starts a
// widgets application, builds the planner page, applies game, class, level and build in that
// order, and saves a grab of the page. Bad words end in a usage error, later failures in exit code
// 1. The clock class lets the caller fix the time that a sent plan carries.
class StampClock final : public qv::IClock {
 public:
  explicit StampClock(std::string stamp) : stamp_(std::move(stamp)) {}
  std::string now() const override { return stamp_; }

 private:
  std::string stamp_;
};

// The match is exact and minds case, so "Era" gives nullopt, which both commands here turn into a
// usage error.
std::optional<kiv::TalentGame> game_of(const std::string& word) {
  if (word == "era") return kiv::TalentGame::Era;
  if (word == "forever") return kiv::TalentGame::Forever;
  return std::nullopt;
}

// Appends to lines without clearing it first. Blank lines inside the text are kept but a final
// newline adds none: "a\n\nb\n" gives "a", "" and "b". False means the file could not be read; an
// empty file gives true and no lines.
bool lines_of_file(const std::string& path, std::vector<std::string>& lines) {
  std::string text;
  if (!kivtool::read_file(path, text)) return false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline ends at the text's end; start then becomes size + 1, which
    // stops the loop.
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return true;
}

int cmd_talent_send(const kivtool::Args& args) {
  const char* usage = "talent-send [--lines FILE] [--stamp STAMP] GAME_ROOT era|forever TOKEN NAME REALM TITLE ID...";
  kivtool::Options o;
  // Six words are the least: root, game, class token, name, realm and title. The IDs after them
  // may be absent, which gives a plan without points.
  if (!kivtool::parse_options(args, {.with_value = {"--lines", "--stamp"}, .front_only = true}, o) || o.rest.size() < 6)
    return kivtool::usage_error(usage);
  const std::vector<std::string>& words = o.rest;
  const std::optional<std::string> file = o.value_if("--lines"), stamp = o.value_if("--stamp");
  const auto game = game_of(words[1]);
  std::vector<int> points;
  // IDs keep the order they were typed in, and repeats stay, because the list is the order in
  // which points are spent.
  for (std::size_t k = 6; k < words.size(); ++k) {
    int id = 0;
    if (!kivtool::parse_int(words[k], id, 0, 999999999)) return kivtool::usage_error(usage);
    points.push_back(id);
  }
  if (!game) return kivtool::usage_error(usage);

  // Stands at function level because data, and later cls, may point into it until the plan is
  // built.
  kiv::TalentData own;
  const kiv::TalentData* data = &kiv::talent_data();
  if (file) {
    std::vector<std::string> lines;
    if (!lines_of_file(*file, lines)) {
      std::cerr << "kivtool: cannot read " << *file << "\n";
      return 1;
    }
    own = kiv::read_talent_data(lines);
    data = &own;
  }
  if (!data->ok) {
    std::cerr << data->error << "\n";
    return 1;
  }
  const kiv::TalentClass* cls = data->find(*game, words[2]);
  if (!cls) {
    std::cerr << "kivtool: no class " << words[2] << " in " << kiv::talent_game_word(*game) << "\n";
    return 1;
  }

  qv::FinderOptions where;
  where.root = words[0];
  qv::WowInstall install;
  // Only the first install found is used. When there is none, the default-constructed install goes
  // on to send_talent_plan, and its outcome decides the exit code.
  for (const qv::WowInstall& found : qv::find_wow_installs(where)) {
    install = found;
    break;
  }
  kivtool::RealEnv real;
  StampClock fixed(stamp.value_or(""));
  // The cast gives both branches the base type, so clock refers to one of two objects that live
  // until the return. The same clock stamps the header and serves the sending.
  const qv::IClock& clock = stamp ? static_cast<const qv::IClock&>(fixed) : *real.clock;

  kiv::TalentPlanHeader header;
  kiv::talent_plan_who(words[3], words[4], &header.character, &header.realm);
  header.title = words[5];
  header.stamp = clock.now();
  const qv::Plan plan = kiv::talent_plan(*cls, points, header);
  const kiv::PlanSendOutcome out = kiv::send_talent_plan(*real.fs, install, plan, clock);
  // The plan's id and the outcome's lines are printed for a failed sending too; only the exit code
  // differs.
  std::cout << kiv::talent_plan_id(header) << "\n" << out.headline << "\n";
  for (const std::string& line : out.lines) std::cout << line << "\n";
  return out.ok ? 0 : 1;
}

int cmd_talent_page(const kivtool::Args& args) {
  const char* usage = "talent-page [--root DIR] [--game era|forever] [--class TOKEN] [--level N] [--build ID] OUT.png";
  kivtool::Options o;
  int level = 0;
  if (!kivtool::parse_options(
          args, {.with_value = {"--root", "--game", "--class", "--level", "--build"}, .front_only = true}, o) ||
      o.rest.size() != 1 || !o.read("--level", level, kivtool::int_within(0, 999999999)))
    return kivtool::usage_error(usage);
  const std::string& out = o.rest[0];
  const std::optional<std::string> root = o.value_if("--root"), game_word = o.value_if("--game");
  const std::optional<std::string> token = o.value_if("--class"), build = o.value_if("--build");
  const std::optional<kiv::TalentGame> game = game_word ? game_of(*game_word) : std::nullopt;
  // A missing --game leaves game empty and is fine; a word that game_of does not know is an error,
  // so the two cases are told apart here.
  if (game_word && !game) return kivtool::usage_error(usage);

  // Qt needs the application object before any widget. Being declared before page, it is also
  // destroyed after it.
  const auto app = kivtest::make_widgets_app("kivtool", kivtest::QtScreen::DisplayIfAny);
  kivui::theme::apply(*app);

  kivtool::RealEnv real;
  kiv::Kiv core(real.env());
  if (!kivtool::use_root(core, root.value_or(""))) return 1;
  kivui::TalentPage page(core, nullptr);
  page.resize(1180, 760);
  page.show();
  page.page_shown();
  // The game goes first because the class is then chosen within it, and the message below names
  // page.game().
  if (game) page.set_game(*game);
  if (token && !page.set_class(*token)) {
    std::cerr << "kivtool: no class " << *token << " in " << kiv::talent_game_word(page.game()) << "\n";
    return 1;
  }
  // Asks whether the option was given, not for its value, since 0 is an accepted level and also
  // what level starts with.
  if (o.given("--level")) page.set_level(level);
  if (build && !page.load_build(*build)) {
    std::cerr << "kivtool: the build " << *build << " was not taken\n";
    return 1;
  }
  // Lets pending layout and paint events run, so that the grab shows the choices just made.
  QApplication::processEvents();
  if (!page.grab().save(QString::fromStdString(out), "PNG")) {
    std::cerr << "kivtool: could not write " << out << "\n";
    return 1;
  }
  // The label is found by its object name; if the page has none by that name, an empty line is
  // printed in its place.
  const QLabel* points = page.findChild<QLabel*>("talentPoints");
  std::cout << (points ? points->text().toStdString() : std::string()) << "\n" << page.message().toStdString() << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("talent-send",
                "talent-send [--lines FILE] [--stamp STAMP] GAME_ROOT era|forever TOKEN NAME REALM TITLE ID...",
                "sends a talent plan (its points in order) into the game folder's plans add-on", cmd_talent_send);
KIVTOOL_COMMAND("talent-page",
                "talent-page [--root DIR] [--game era|forever] [--class TOKEN] [--level N] [--build ID] OUT.png",
                "draws the Talent planner page with those choices to a PNG and prints its points and message",
                cmd_talent_page);
