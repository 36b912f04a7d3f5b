// The Muster page's apply of a loaded roster of 360 characters (choosers,
// totals, list, detail of the first row) and its first paint after it,
// against a plain window holding one 9-column QTableWidget filled with the
// same 360 rows of plain text and painted; offscreen, in the same run, with
// the ratio printed. Both are built and painted once empty beforehand, as the
// page is when the window shows it before its first load arrives.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTableWidget>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/kiv.h"
#include "bench_compare.h"
#include "roster/muster_rows.h"
#include "roster/page/muster_page.h"
#include "testsupport/fixture_roster.h"
#include "testsupport/qt/qt_app.h"
#include "theme/theme.h"

// The records' "slots" member meets Qt's keyword macro; this file uses no Qt slots.
#undef slots

namespace {

double g_page = 0, g_plain = 0;

QApplication& app() {
  return *kivtest::widgets_app("muster_page_bench", kivtest::QtScreen::OffscreenUnlessSet, kivui::theme::apply);
}

std::shared_ptr<const kiv::MusterData> roster() {
  static std::shared_ptr<const kiv::MusterData> data = [] {
    auto d = std::make_shared<kiv::MusterData>();
    for (int g = 0; g < 2; ++g)
      for (int a = 0; a < 3; ++a) {
        kivtest::RosterSetup s;
        s.seed = 200 + g * 3 + a;
        s.characters = 60;
        s.guide_only = 0;
        const kivtest::RosterTables t = kivtest::roster_tables(s);
        for (auto& r : qv::characters_from_saved(&t.suite, &t.guide, g ? "_classic_era_" : "_forever_",
                                                 "ACCOUNT" + std::to_string(a)))
          d->characters.push_back(std::move(r));
      }
    d->folder_count = 2;
    for (const auto& c : d->characters)
      for (const auto* list : {&c.bags, &c.bank})
        for (const auto& bag : *list)
          for (const auto& slot : bag.slots) kiv::note_item(d->items, slot.item_id, slot.link, slot.quality);
    return std::shared_ptr<const kiv::MusterData>(d);
  }();
  return data;
}

void BM_MusterApplyAndPaint(benchmark::State& state) {
  app();
  kiv::Kiv core{kiv::Env{}};
  const auto data = roster();
  double total = 0;
  for (auto _ : state) {
    // The page is built and painted once before its load arrives, as the
    // window builds it at start and shows "Reading the saved files..." first.
    kivui::mus::MusterPage page(core, {});
    page.resize(1200, 800);
    {
      QImage before(page.size(), QImage::Format_ARGB32_Premultiplied);
      page.render(&before);
    }
    const auto start = std::chrono::steady_clock::now();
    page.apply(data);
    QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
    page.render(&image);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(image.bits());
  }
  if (state.iterations() > 0) g_page = total / static_cast<double>(state.iterations());
}

void BM_PlainTableAndPaint(benchmark::State& state) {
  app();
  const auto data = roster();
  const auto rows = kiv::muster_rows(*data, {}, 1760000000);
  double total = 0;
  for (auto _ : state) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* table = new QTableWidget(0, 9);
    layout->addWidget(table);
    window.resize(1200, 800);
    {
      QImage before(window.size(), QImage::Format_ARGB32_Premultiplied);
      window.render(&before);
    }
    const auto start = std::chrono::steady_clock::now();
    table->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      const auto& r = rows[static_cast<std::size_t>(i)];
      const std::string texts[9] = {r.name,    r.realm,     r.game,        r.class_text, r.level_text,
                                    r.faction, r.gold_text, r.played_text, r.seen_text};
      for (int c = 0; c < 9; ++c) table->setItem(i, c, new QTableWidgetItem(QString::fromStdString(texts[c])));
    }
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&image);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(image.bits());
  }
  if (state.iterations() > 0) g_plain = total / static_cast<double>(state.iterations());
}

BENCHMARK(BM_MusterApplyAndPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_PlainTableAndPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void print_figures() {
  if (g_page > 0 && g_plain > 0)
    std::printf("muster apply + paint %.2f ms, plain table + paint %.2f ms, page/plain %.2fx (target <= 2x)\n",
                g_page * 1e3, g_plain * 1e3, g_page / g_plain);
}

}  // namespace

KIVBENCH_MAIN({.after = print_figures})
