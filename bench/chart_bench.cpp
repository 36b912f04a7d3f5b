// The Auctions page's price chart at 1280 x 420 over a history at the
// records' limits (4,096 hourly and 128 daily rows), range 30 days, crosshair
// on: one rebuild plus one paint, against plain QPainter calls drawing the same
// polylines, rectangles and texts into a QImage of the same size; offscreen, in
// the same run, with the ratio printed (target: at most 3). Then kivtool
// auction-chart price as a whole process on a history answer at the same
// limits (and 128 depth tiers), range 3, 1280 x 420, crosshair at 0.5, 50
// frames of each kind: the time per frame while the crosshair moves (only
// its old and new places painted again over the cached frame; target: at
// most 4 ms), and the time per whole frame, rebuilt and painted over
// everything, against one 60 Hz frame (target: at most 16.7 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "market/money_text.h"
#include "market/page/price_chart.h"
#include "testsupport/qt/qt_app.h"
#include "theme/theme.h"

namespace {

// Measures the chart in two ways. In process, Fixture sets up a PriceChart on a fixed history, and
// its rebuild and render are timed against a painter that draws geometry taken beforehand from an
// identical chart. Out of process, history_file writes an answer for kivtool, whose frame times
// are parsed from its output. Both ways leave their best times in best_ms(), which print_figures
// and then print_ratios read after the runs.
constexpr double kNow = 20000.0 * 86400;
constexpr int kW = 1280, kH = 420;

QApplication& app() {
  return *kivtest::widgets_app("chart_bench", kivtest::QtScreen::OffscreenUnlessSet, kivui::theme::apply);
}

// The rows are built once and shared by the fixtures. Times count back from kNow, so the last
// hourly row starts an hour before it and the last daily row a day before it.
std::shared_ptr<const qv::V2ItemHistory> history() {
  static auto h = [] {
    auto out = std::make_shared<qv::V2ItemHistory>();
    for (int i = 0; i < 4096; ++i) {
      const double t = kNow - (4096 - i) * 3600.0;
      // A sawtooth from 0 to 899 that climbs 37 a row and wraps: i = 24 gives 888, i = 25 gives
      // 925 % 900 = 25.
      const long long wave = (i * 37) % 900;
      out->hourly.push_back({t, 9000 + wave, 10000 + wave, 100 + i % 50, 10, i % 9});
    }
    for (int i = 0; i < 128; ++i) {
      const double t = kNow - (128 - i) * 86400.0;
      // Every third day, from the first, swaps 9500 and 10500, so rising and falling days are both
      // present.
      const bool up = i % 3 != 0;
      out->daily.push_back({t, up ? 9500 : 10500, 11200, 8800, up ? 10500 : 9500, 10000, 400 + i, 40 + i % 7});
    }
    return std::shared_ptr<const qv::V2ItemHistory>(out);
  }();
  return h;
}

struct Fixture {
  Fixture() {
    chart.setFont(kivui::theme::font(kivui::theme::Role::Body, 11));
    chart.resize(kW, kH);
    chart.set_range(kiv::ChartRange::Month);
    chart.set_history(history(), kNow);
    chart.set_crosshair_fraction(0.6);
  }
  // Members are initialised in the order they are declared, so this must stay above chart: a
  // widget cannot be built without a QApplication.
  bool ready = (app(), true);  // the application before the widget
  kivui::auc::PriceChart chart;
};

void BM_PriceChartRebuildAndPaint(benchmark::State& state) {
  Fixture f;
  QImage img(kW, kH, QImage::Format_ARGB32_Premultiplied);
  kivbench::timed(state, "price chart", [&] {
    // Called explicitly so that each iteration pays for a rebuild as well as a paint; render then
    // draws into the image without the chart being shown.
    f.chart.rebuild();
    f.chart.render(&img);
    benchmark::DoNotOptimize(img.bits());
  });
}

// The same shapes as the chart draws, computed beforehand, painted with plain calls.
void BM_PlainPainter(benchmark::State& state) {
  // The chart serves here only as a source of coordinates, texts and font; everything up to the
  // timer stays out of the measured time.
  Fixture f;
  const auto& c = f.chart;
  const auto [P, V] = c.areas();
  // Turns a price into a pixel row. Rows grow downwards, so y_min lands on the bottom edge and
  // y_max on the top: with a top of 0, a height of 100 and limits of 9000 and 11000, a price of
  // 10500 gives 100 - 0.75 * 100 = 25. The two limits must differ, or this divides by zero.
  auto y = [&](double v) { return P.y() + P.height() - (v - c.y_min()) / (c.y_max() - c.y_min()) * P.height(); };
  QPolygonF market, lowest, sma, ema;
  for (const auto& r : c.hourly()) {
    market << QPointF(c.x_of(r.time, P), y(static_cast<double>(r.market)));
    lowest << QPointF(c.x_of(r.time, P), y(static_cast<double>(r.lowest)));
  }
  for (const auto& p : c.sma_points()) sma << QPointF(c.x_of(p.time, P), y(p.value));
  for (const auto& p : c.ema_points()) ema << QPointF(c.x_of(p.time, P), y(p.value));
  std::vector<QRectF> bodies, bars;
  std::vector<QLineF> wicks;
  for (const auto& d : c.daily()) {
    // Half a day (43200 s) past the row's time puts the candle in the middle of its day.
    const double x = c.x_of(d.time + 43200, P);
    // The body spans 9500 to 10500, the two prices history() gives each day in one order or the
    // other. The higher price has the smaller y, so the height comes out positive, and the two
    // wicks stop at the body's edges.
    bodies.emplace_back(x - 10, y(10500), 20, y(9500) - y(10500));
    wicks.emplace_back(x, y(static_cast<double>(d.high)), x, y(10500));
    wicks.emplace_back(x, y(9500), x, y(static_cast<double>(d.low)));
  }
  for (const auto& b : c.bars()) {
    // Each bar gives two rectangles, one over its whole time slot and a 6-pixel one inside it.
    bars.emplace_back(c.x_of(b.start, V), V.y() + 10, c.x_of(b.end, V) - c.x_of(b.start, V), V.height() - 10);
    bars.emplace_back(c.x_of(b.start, V) + 4, V.y() + 30, 6, V.height() - 30);
  }
  // The peaks in the fixed labels follow from history(): 100 + i % 50 reaches 149 and i % 9
  // reaches 8.
  const QStringList texts = c.crosshair_lines() + c.legend_names() +
                            QStringList{"1.2g",
                                        "1.1g",
                                        "1.0g",
                                        "90s",
                                        "Sep 1",
                                        "Sep 5",
                                        "Sep 9",
                                        "Sep 13",
                                        "Sep 17",
                                        "Sep 21",
                                        "Sep 25",
                                        "Listed Supply (peak 149)",
                                        "Est. Turnover (peak 8)"};
  QFont font = f.chart.font();
  font.setPixelSize(11);
  QImage img(kW, kH, QImage::Format_ARGB32_Premultiplied);
  namespace th = kivui::theme;
  kivbench::timed(state, "plain painter", [&] {
    // Opened and ended inside the timed body, so the painter's own set-up is counted in each
    // iteration.
    QPainter p(&img);
    p.setFont(font);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(th::kHairline, 1));
    p.setBrush(th::kCardFill);
    p.drawRoundedRect(QRectF(0.5, 0.5, kW - 1, kH - 1), 8, 8);
    // Smoothing is off for the grid, frames and bars and on again for candles and curves. It
    // changes what a stroke costs, so moving these switches shifts the ratio.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(th::kChartGrid, 1));
    for (int i = 0; i < 6; ++i) p.drawLine(QPointF(P.x(), P.y() + i * 40.5), QPointF(P.right(), P.y() + i * 40.5));
    for (int i = 0; i < 8; ++i) p.drawLine(QPointF(P.x() + i * 150.5, P.y()), QPointF(P.x() + i * 150.5, V.bottom()));
    p.setPen(QPen(th::kChartAxis, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(P);
    p.drawRect(V);
    p.setPen(Qt::NoPen);
    p.setBrush(th::kChartSupply);
    for (const auto& r : bars) p.drawRect(r);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(th::kUp, 1.2));
    for (const auto& l : wicks) p.drawLine(l);
    p.setBrush(th::kCardFill);
    for (const auto& r : bodies) p.drawRect(r);
    p.setBrush(Qt::NoBrush);
    for (const auto* line : {&lowest, &market, &sma, &ema}) {
      // Built anew for each line in each iteration, so turning the ready points into a path is
      // part of the measured work.
      QPainterPath path;
      path.addPolygon(*line);
      p.setPen(QPen(th::kChartMarket, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
      p.drawPath(path);
    }
    p.setPen(QPen(th::kSlotLine, 1));
    p.setBrush(th::kChartTipFill);
    p.drawRoundedRect(QRectF(P.x() + 300, P.y() + 8, 220, 130), 8, 8);
    p.setPen(th::kChartText);
    // Eight texts to a row: i = 9 goes to x = 20 + 1 * 150 = 170 and y = 10 + 1 * 100 = 110.
    for (qsizetype i = 0; i < texts.size(); ++i)
      p.drawText(QRectF(20 + (i % 8) * 150, 10 + (i / 8) * 100, 148, 16), Qt::AlignLeft | Qt::AlignVCenter, texts[i]);
    p.end();
    benchmark::DoNotOptimize(img.bits());
  });
}

// A history answer at the records' limits, its newest hour the current one.
std::string history_file() {
  // Integer division drops the started hour: 7300 / 3600 * 3600 = 7200. The last hourly row is
  // stamped one hour before this, and the last daily row one day before day0, the UTC midnight.
  const long long now = static_cast<long long>(std::time(nullptr)) / 3600 * 3600;
  const long long day0 = now / 86400 * 86400;
  std::string text =
      "{\"format\":2,\"id\":\"12-horde\",\"itemId\":5,\"updated\":" + std::to_string(now) + ",\"hourly\":[";
  for (int i = 0; i < 4096; ++i) {
    const long long wave = (i * 37) % 900;
    text += (i ? ",[" : "[") + std::to_string(now - (4096 - i) * 3600LL) + "," + std::to_string(9000 + wave) + "," +
            std::to_string(10000 + wave) + "," + std::to_string(100 + i % 50) + ",10," + std::to_string(i % 9) + "]";
  }
  text += "],\"daily\":[";
  for (int i = 0; i < 128; ++i) {
    const bool up = i % 3 != 0;
    text += (i ? ",[" : "[") + std::to_string(day0 - (128 - i) * 86400LL) + (up ? ",9500" : ",10500") + ",11200,8800" +
            (up ? ",10500" : ",9500") + ",10000," + std::to_string(400 + i) + "," + std::to_string(40 + i % 7) + "]";
  }
  text += "],\"depth\":[";
  for (int i = 0; i < 128; ++i)
    text += (i ? ",[" : "[") + std::to_string(9000 + i * 50) + "," + std::to_string(1 + i % 17) + "," +
            std::to_string(1 + i % 5) + "]";
  text += "]}";
  const std::string path = (std::filesystem::temp_directory_path() / "kiv-chart-bench.json").string();
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the path is handed to another process.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// kivtool's own times per frame over 50 frames of each kind, best of three processes.
void BM_ProcessKivtoolChartFrames(benchmark::State& state) {
  const std::string h = history_file();
  const std::string png = (std::filesystem::temp_directory_path() / "kiv-chart-bench.png").string();
  const std::string command = std::string("'") + KIV_KIVTOOL + "' auction-chart price '" + h + "' '" + png +
                              "' --range 3 --crosshair 0.5 --size 1280x420 --repeat 50 2>/dev/null";
  for (auto _ : state) {
    // Negative means not read: if either figure is still below zero after the process ends, the
    // run is reported as failed.
    double ms = -1, whole = -1;
    if (std::FILE* out = ::popen(command.c_str(), "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, out)) {
        // Each line is tried against both patterns, and one that does not fit leaves its number
        // alone: "ms per whole frame" stops matching the first pattern at "whole".
        std::sscanf(line, "ms per frame %lf", &ms);
        std::sscanf(line, "ms per whole frame %lf", &whole);
      }
      // A non-zero exit discards the figures even when they were printed.
      if (::pclose(out) != 0) ms = -1;
    }
    if (ms < 0 || whole < 0) {
      state.SkipWithError("kivtool auction-chart failed");
      // Leaves only the loop, so the two temporary files are still removed below.
      break;
    }
    // Google Benchmark takes seconds, hence the division. It is given the moving-crosshair figure
    // alone; the whole-frame one goes just to best_ms().
    state.SetIterationTime(ms / 1000);
    kivbench::note_ms("kivtool chart frame", ms);
    kivbench::note_ms("kivtool whole chart frame", whole);
  }
  std::filesystem::remove(h);
  std::filesystem::remove(png);
}

BENCHMARK(BM_PriceChartRebuildAndPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_PlainPainter)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_ProcessKivtoolChartFrames)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Runs during static initialisation, ahead of main; this works because ratios() creates its list
// on the first call. The names must equal the labels of the two timed runs.
const bool kRatio = (kivbench::ratios().push_back({"price chart", "plain painter", "at most 3"}), true);

void print_figures() {
  const auto& best = kivbench::best_ms();
  // Looked up with find so that a benchmark left out by a filter drops its line; operator[] would
  // add an entry of 0 ms.
  const auto frame = best.find("kivtool chart frame");
  if (frame != best.end())
    std::printf(
        "kivtool auction-chart price, 50 frames with the crosshair moving: %.2f ms per frame (target: at most 4)\n",
        frame->second);
  const auto whole = best.find("kivtool whole chart frame");
  if (whole != best.end())
    std::printf(
        "kivtool auction-chart price, 50 whole frames: %.2f ms per frame / one 60 Hz frame 16.67 ms = %.3f "
        "(target: at most 1)\n",
        whole->second, whole->second / (1000.0 / 60));
}

}  // namespace

// No start step is given: the application is made when a Fixture is built, so running the kivtool
// benchmark alone does without one.
KIVBENCH_MAIN({.after = print_figures})
