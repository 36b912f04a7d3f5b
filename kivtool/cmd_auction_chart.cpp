// kivtool auction-chart: the Auctions page's price, depth and profit charts
// rendered offscreen into a PNG, with the facts the chart derived.
#include <QApplication>
#include <QImage>
#include <QRegion>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>

#include "core/json.h"
#include "core/kiv_store.h"
#include "core/platform.h"
#include "kivtool/answer_files.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "market/auction_ledger.h"
#include "market/market_answers.h"
#include "market/page/depth_chart.h"
#include "market/page/pnl_chart.h"
#include "market/page/price_chart.h"
#include "market/portfolio.h"
#include "testsupport/qt/qt_app.h"
#include "theme/theme.h"

namespace {

// One text covers the three kinds of chart, so a mistake in one of them prints the forms of all
// three.
const char* const kUsage =
    "auction-chart price HISTORY.json OUT.png [--now T] [--range 0-3] [--overlays CMLSE] [--crosshair F] "
    "[--size WxH] [--repeat N] | auction-chart depth HISTORY.json OUT.png | auction-chart pnl DATA_DIR OUT.png "
    "[--window W] [--now T]";

// Rounds to three decimals, so 12.34567 prints as 12.346.
std::string fixed(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// The "itemId" of a history answer, read with its row arrays left out.
long long answer_item(const std::string& text) {
  // Each span is where a row array begins and where it ends in the text. A key that is absent adds
  // no span.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const char* key : {"hourly", "daily", "depth"})
    if (auto at = qv::find_top_array(text, key)) spans.emplace_back(*at, kivtool::array_end(text, *at));
  // The keys are looked up in a fixed order, which need not be their order in the text, so the
  // spans are put in text order before they are blanked.
  std::sort(spans.begin(), spans.end());
  // With the arrays blanked, the parser builds values for the small remainder and not for the
  // price rows. Text that does not parse, a top level that is not a table, and an itemId that is
  // missing or not a number all give 0.
  auto doc = qv::from_json(qv::blank_arrays(text, spans));
  if (!doc || !doc->is_table()) return 0;
  const qv::Value* id = doc->as_table().find("itemId");
  return id && id->is_number() ? static_cast<long long>(id->as_number()) : 0;
}

// A null result means the reason is already on stderr, so callers just return 1. The file is read
// once, and its text serves three times: for the answer id, for the item id and for the history
// itself.
std::shared_ptr<const qv::V2ItemHistory> read_history(const std::string& path) {
  std::string text, error;
  if (!kivtool::read_file(path, text)) {
    std::cerr << path << ": the file could not be read\n";
    return nullptr;
  }
  auto h = qv::v2_history_from_answer(text, kivtool::answer_id(text), answer_item(text), &error);
  if (!h) {
    std::cerr << path << ": " << error << "\n";
    return nullptr;
  }
  // The history is moved out of the optional, which spares a copy of its rows, and becomes const
  // once shared.
  return std::make_shared<const qv::V2ItemHistory>(std::move(*h));
}

// Qt needs a QApplication before the first widget exists and until the last one is gone. Callers
// therefore declare a GuiApp ahead of their chart, and reverse destruction order removes the chart
// first. The theme is applied in the constructor body because it needs the application made in the
// initializer list.
struct GuiApp {
  GuiApp() : app(kivtest::make_widgets_app("kivtool", kivtest::QtScreen::DisplayIfAny)) { kivui::theme::apply(*app); }
  std::unique_ptr<QApplication> app;
};

// Renders the widget straight into an image at the given size, without showing it. On failure it
// has already printed the reason, and the caller returns 1.
bool save(QWidget& w, const QSize& size, const std::string& out) {
  w.resize(size);
  QImage img(size, QImage::Format_ARGB32);
  // A new QImage holds uninitialised pixels, so it is cleared before the widget is drawn over it.
  img.fill(Qt::transparent);
  w.render(&img);
  if (!img.save(QString::fromStdString(out), "PNG")) {
    std::cerr << out << ": the image could not be written\n";
    return false;
  }
  return true;
}

// The mean over the frames, so 250 ms for 100 frames gives 2.5. The count must not be zero;
// price() calls the timing with at least 1.
double ms_since(std::chrono::steady_clock::time_point start, long long frames) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
         static_cast<double>(frames);
}

// Time per frame: while the mouse moves, the crosshair steps across the plot
// and the chart paints again only where the crosshair was and is, over the
// frame before (the crosshair at its set place, or the middle without one);
// then whole frames, rebuilt and painted over everything. The frames land in
// premultiplied pixels, as in a window's backing store: straight alpha (the
// PNG's) sends every drawing through Qt's generic span code and its thread
// pool, which no window pays.
void print_frame_times(kivui::auc::PriceChart& chart, const QSize& size, long long repeat) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  // A negative fraction means that no crosshair is set.
  const double from = chart.crosshair() >= 0 ? chart.crosshair() : 0.5;
  chart.set_crosshair_fraction(from);
  // This untimed full paint gives the first partial repaint a finished picture to draw over.
  chart.render(&img);
  auto start = std::chrono::steady_clock::now();
  for (long long i = 1; i <= repeat; ++i) {
    // The painted region has to be read before the crosshair moves. Together with the region at
    // the new place it covers both the old line to erase and the new one to draw.
    QRegion dirty = chart.painted_crosshair_region();
    // Steps of 0.004 repeat after 100 frames: from 0.5 the crosshair goes to 0.504, then on to
    // 0.896, and back to 0.5 at frame 100. The remainder wraps a late start round to the left, so
    // from 0.9 frame 30 lands at 0.02 and not at 1.02.
    chart.set_crosshair_fraction(std::fmod(from + 0.004 * static_cast<double>(i % 100), 1.0));
    dirty += chart.crosshair_region();
    // An empty region would paint everything; the region's bounding box lands at the offset given.
    if (!dirty.isEmpty()) chart.render(&img, dirty.boundingRect().topLeft(), dirty);
  }
  std::cout << "ms per frame " << fixed(ms_since(start, repeat)) << "\n";
  // The clock starts again so the second figure leaves out the partial frames.
  start = std::chrono::steady_clock::now();
  for (long long i = 0; i < repeat; ++i) {
    chart.rebuild();
    chart.render(&img);
  }
  std::cout << "ms per whole frame " << fixed(ms_since(start, repeat)) << "\n";
}

int price(const kivtool::Args& args) {
  // The kind of chart is still args[0], so the history is args[1], the picture args[2], and
  // options begin at index 3.
  if (args.size() < 3) return kivtool::usage_error(kUsage);
  double now = static_cast<double>(std::time(nullptr));
  long long range = 1, repeat = 0;
  std::string overlays = "CMLSE";
  double crosshair = -1;
  // A dash is accepted but matches no overlay, so the value "-" turns all five off.
  auto overlay_letters = [](const std::string& v, std::string& out) {
    if (v.find_first_not_of("CMLSE-") != std::string::npos) return false;
    out = v;
    return true;
  };
  kivtool::Options o;
  int width = 640, height = 420;
  // One chain, so the first bad option ends in the usage text. The size reader returns the width
  // through its argument and sets the height through the capture. A repeat below 1 is refused just
  // when the option was given, since the default of 0 stands for no timing.
  if (!kivtool::parse_options({args.begin() + 3, args.end()},
                              {"--now", "--range", "--overlays", "--crosshair", "--size", "--repeat"}, {}, o) ||
      !o.rest.empty() || !o.read("--now", now, kivtool::parse_finite) ||
      !o.read("--range", range, kivtool::parse_whole) || range < 0 || range > 3 ||
      !o.read("--overlays", overlays, overlay_letters) || !o.read("--crosshair", crosshair, kivtool::parse_finite) ||
      !o.read("--size", width,
              [&](const std::string& v, int& w) { return kivtool::parse_size(v, 1, 8192, w, height); }) ||
      !o.read("--repeat", repeat, kivtool::parse_whole) || (o.given("--repeat") && repeat < 1))
    return kivtool::usage_error(kUsage);
  const QSize size(width, height);
  auto history = read_history(args[1]);
  if (!history) return 1;
  // Started after the history is read, so a bad file fails before Qt starts, and before the chart,
  // which needs it.
  GuiApp gui;
  kivui::auc::PriceChart chart;
  chart.resize(size);
  auto on = [&](char c) { return overlays.find(c) != std::string::npos; };
  chart.set_range(static_cast<kiv::ChartRange>(range));
  chart.set_overlays(on('C'), on('M'), on('L'), on('S'), on('E'));
  chart.set_history(history, now);
  chart.set_crosshair_fraction(crosshair);
  if (!save(chart, size, args[2])) return 1;
  // The facts follow a successful save, so a run that cannot write its picture prints none of
  // them.
  std::cout << "window " << fixed(chart.window_start()) << ' ' << fixed(chart.window_end()) << "\n";
  std::cout << "axis " << fixed(chart.y_min()) << ' ' << fixed(chart.y_max()) << "\n";
  for (const auto& n : chart.legend_names()) std::cout << "legend " << n.toStdString() << "\n";
  for (const auto& l : chart.crosshair_lines()) std::cout << "crosshair " << l.toStdString() << "\n";
  if (chart.hourly().empty() && chart.daily().empty()) std::cout << "No prices in this range yet.\n";
  // Timing comes last because it moves the crosshair and rebuilds the chart, which could change
  // the facts printed above.
  if (repeat > 0) {
    print_frame_times(chart, size, repeat);
  }
  return 0;
}  // namespace

int depth(const kivtool::Args& args) {
  // This kind takes no options, so the count must match exactly.
  if (args.size() != 3) return kivtool::usage_error(kUsage);
  auto history = read_history(args[1]);
  if (!history) return 1;
  GuiApp gui;
  kivui::auc::DepthChart chart;
  chart.set_depth(history->depth);
  if (!save(chart, chart.sizeHint(), args[2])) return 1;
  std::cout << "tiers " << chart.tiers().size() << "\n";
  if (chart.tiers().empty()) std::cout << "No listings to show the depth of.\n";
  return 0;
}

int pnl(const kivtool::Args& args) {
  if (args.size() < 3) return kivtool::usage_error(kUsage);
  qv::PortfolioFilter filter;
  filter.window = qv::PnlWindow::AllTime;
  double now = static_cast<double>(std::time(nullptr));
  kivtool::Options o;
  long long n = 0;
  if (!kivtool::parse_options({args.begin() + 3, args.end()}, {"--window", "--now"}, {}, o) || !o.rest.empty() ||
      !o.read("--window", n, kivtool::parse_whole) || n < 0 || n > 3 || !o.read("--now", now, kivtool::parse_finite))
    return kivtool::usage_error(kUsage);
  // Without this test the default n of 0 would replace AllTime with the window numbered 0. The
  // range check above keeps the cast within 0 to 3.
  if (o.given("--window")) filter.window = static_cast<qv::PnlWindow>(n);
  auto fs = qv::make_real_file_system();
  // The store gets a plain pointer while fs keeps ownership, so fs is declared first and outlives
  // both the store and the ledger.
  qv::KivStore store(fs.get(), args[1]);
  qv::AuctionLedger ledger{&store, 20000};
  qv::StoreStatus status = qv::StoreStatus::ok;
  const auto chars = ledger.characters(&status);
  // A missing ledger is no error here: it goes on to an empty chart and the message for no days.
  // Other failures stop the command, since profit worked out from part of a ledger would look like
  // a real result.
  if (status != qv::StoreStatus::ok && status != qv::StoreStatus::missing) {
    std::cerr << "the auction ledger could not be read whole (status " << static_cast<int>(status) << ")\n";
    return 1;
  }
  const auto result = qv::compute_portfolio(chars, filter, now, qv::CostBasis::Fifo, 10);
  GuiApp gui;
  kivui::auc::PnlChart chart;
  chart.set_days(result.daily);
  if (!save(chart, chart.sizeHint(), args[2])) return 1;
  std::cout << "days " << chart.days().size() << "\n";
  // front() and back() need at least one day, hence the test. The tick width is a constant 506,
  // not measured from the chart.
  if (!chart.days().empty())
    for (const auto& t : kivui::auc::pnl_day_ticks(chart.days().front().day, chart.days().back().day, 640 - 134))
      std::cout << "tick " << t.label.toStdString() << "\n";
  else
    std::cout << "No sales or purchases in this time yet. Your ledger fills as Dovrane Suite records your auctions "
                 "in the game.\n";
  return 0;
}

int cmd_auction_chart(const kivtool::Args& args) {
  // The kind stays in args when they are passed on, which is why the handlers count it in their
  // size checks.
  if (args.empty()) return kivtool::usage_error(kUsage);
  if (args[0] == "price") return price(args);
  if (args[0] == "depth") return depth(args);
  if (args[0] == "pnl") return pnl(args);
  return kivtool::usage_error(kUsage);
}

}  // namespace

KIVTOOL_COMMAND("auction-chart", kUsage, "render an Auctions page chart offscreen into a PNG", cmd_auction_chart);
