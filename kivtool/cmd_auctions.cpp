// kivtool subcommands of the Auctions page's controller: the data age line,
// and the real controller with its page over a data folder (offscreen, or on
// the display under xvfb-run), with an export, a watchlist entry or a view
// switch, waited out, and what the page then shows.
#include <QApplication>
#include <QImage>
#include <QLabel>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "app/kiv.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/qt_net_setup.h"
#include "kivtool/real_env.h"
#include "kivtool/root_option.h"
#include "market/page/auction_widgets.h"
#include "market/page/auctions_controller.h"
#include "market/page/elided_label.h"
#include "testsupport/qt/qt_app.h"
#include "theme/theme.h"

namespace {

// Runs the Auctions page's own code from the command line. One command parses three numbers and
// prints the age text made from them. The other builds an application, a core over the data
// folder, a controller and its page, then carries out the export, the watch entry and the view
// switch in that order. After each step it waits for the controller to fall idle and gathers the
// results of those waits in one flag. The page's texts are printed before a failed export, a
// refused entry or an unfinished wait sets the exit code.
const char* const kAgeUsage = "auction-age UPDATED NEXT NOW";
const char* const kAuctionsUsage =
    "auctions DATA_DIR [--root DIR] [--export PATH] [--watch ITEM BUY SELL NOTE] [--view N] [--shot OUT.png]";

int cmd_age(const kivtool::Args& args) {
  double updated = 0, next = 0, now = 0;
  if (args.size() != 3 || !kivtool::parse_number(args[0], updated) || !kivtool::parse_number(args[1], next) ||
      !kivtool::parse_number(args[2], now))
    return kivtool::usage_error(kAgeUsage);
  std::cout << kivui::auc::data_age_text(updated, next, now).toStdString() << "\n";
  return 0;
}

// The price server is never reached: every address is refused.
class RefusingFetcher : public qv::IPriceFetcher {
 public:
  // Answers at once with an error and leaves the rest of the result at its defaults, so the
  // controller sees a failed request.
  qv::FetchResult get_conditional(const std::string&, std::size_t, const std::string&) override {
    qv::FetchResult r;
    r.error = "kivtool refuses every address";
    return r;
  }
};

// Queued events are handled after the wait, and since they may start new work, the controller is
// asked again at the end instead of trusting the wait's own result.
bool wait_idle(kivui::auc::AuctionsController& c) {
  kivtest::wait_until([&c] { return c.idle(); }, 120000, 20);
  QApplication::processEvents();
  return c.idle();
}

int cmd_auctions(const kivtool::Args& args) {
  // The folder has to come first, so an option in its place is turned down. This also makes sure
  // that args.begin() + 1 below is valid.
  if (args.empty() || args[0].rfind("--", 0) == 0) return kivtool::usage_error(kAuctionsUsage);
  const std::string data_dir = args[0];
  kivtool::Options o;
  // -1 means that no view was asked for; the accepted range starts at 0, which is a real view.
  int view = -1;
  if (!kivtool::parse_options(
          {args.begin() + 1, args.end()},
          {.with_value = {"--root", "--export", "--view", "--shot"}, .with_values = {{"--watch", 4}}}, o) ||
      !o.rest.empty() || !o.read("--view", view, kivtool::int_within(0, 5)))
    return kivtool::usage_error(kAuctionsUsage);
  const std::string root = o.get("--root"), export_path = o.get("--export"), shot = o.get("--shot");
  const bool has_export = o.given("--export");
  const std::vector<std::string>& watch = o.all("--watch");
  // The entries 0 to 3 are read below without a further check, relying on --watch being declared
  // with four values.
  const bool has_watch = !watch.empty();

  // The application object must exist before any widget and must outlive the page.
  const auto app = kivtest::make_widgets_app("kivtool", kivtest::QtScreen::DisplayIfAny);
  kivui::theme::apply(*app);

  kivtool::RealEnv real;
  kiv::Env env = real.env();
  env.data_dir = data_dir;
  kiv::Kiv core(std::move(env));
  if (!kivtool::use_root(core, root)) return 1;

  RefusingFetcher fetcher;
  kivui::auc::AuctionsController::Options options;
  options.mode = kivui::auc::AuctionsController::Mode::Manual;
  // Gives the path from the command line when the controller asks where to export. It holds
  // export_path by reference, so that string must outlive the controller.
  options.choose_export_path = [&export_path](const qv::PortfolioFilter&) {
    return QString::fromStdString(export_path);
  };
  auto controller = std::make_unique<kivui::auc::AuctionsController>(core, fetcher, std::move(options));
  std::unique_ptr<kivui::auc::AuctionsPage> page(controller->page_widget());
  page->resize(1280, 800);
  page->show();

  controller->page_shown();
  // Once false, ok stays false. The later lines put wait_idle before "&& ok", so the wait still
  // runs after an earlier one has timed out.
  bool ok = wait_idle(*controller);
  std::string failure;

  if (has_export) {
    // The portfolio view is opened and its work waited out first, as the export takes its filter
    // from the page.
    page->show_view(kivui::auc::AuctionsPage::View::Portfolio);
    ok = wait_idle(*controller) && ok;
    controller->export_csv(page->portfolio_filter());
    ok = wait_idle(*controller) && ok;
    const std::string said = page->status_text().toStdString();
    // A missing portfolio is named first, whatever the status says. Otherwise the status wording
    // decides: only a text that starts with "Exported " counts as success.
    if (!controller->held_portfolio())
      failure = "No portfolio could be loaded.";
    else if (said.rfind("Exported ", 0) != 0)
      failure = said;
  }
  std::string watch_line;
  if (has_watch) {
    if (page->add_watch(QString::fromStdString(watch[0]), QString::fromStdString(watch[1]),
                        QString::fromStdString(watch[2]), QString::fromStdString(watch[3]), true)) {
      watch_line = "saved";
    } else {
      watch_line = page->watch_message().toStdString();
      // The first failure is kept: after a failed export the watch message still appears on the
      // "watch:" line but does not replace the export's text.
      if (failure.empty()) failure = watch_line;
    }
    ok = wait_idle(*controller) && ok;
  }
  if (view >= 0) page->show_view(static_cast<kivui::auc::AuctionsPage::View>(view));
  ok = wait_idle(*controller) && ok;

  if (!shot.empty()) {
    // Taken after the last wait, so the picture shows the view switched to. If it cannot be
    // written, the command ends before any page text is printed.
    const QImage image = page->grab().toImage();
    if (!image.save(QString::fromStdString(shot), "PNG")) {
      std::cerr << "kivtool: could not write " << shot << "\n";
      return 1;
    }
  }

  std::cout << "icons: " << (controller->icon_cache() ? "on" : "off") << "\n";
  std::cout << "age: " << page->age_text().toStdString() << "\n";
  std::cout << "status: " << page->status_text().toStdString() << "\n";
  if (has_watch) std::cout << "watch: " << watch_line << "\n";
  std::cout << "view " << static_cast<int>(page->view()) << "\n";

  // The controller goes first, as in the window: its runner waits for a job.
  controller.reset();
  page.reset();
  // A wait that ran out is reported ahead of a failure text, so with both only the time-out
  // message is written.
  if (!ok) {
    std::cerr << "kivtool: the auctions controller did not finish its work within two minutes\n";
    return 1;
  }
  if (!failure.empty()) {
    std::cerr << failure << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("auction-age", kAgeUsage, "the Auctions page's data age line for three times (seconds since 1970)",
                cmd_age);
KIVTOOL_COMMAND("auctions", kAuctionsUsage,
                "the auctions controller and page over a data folder, offscreen, with an export, a watch entry or a "
                "view; prints what the page shows",
                cmd_auctions);
