// The icon list reader on a list at the 8 MiB answer limit (about 110,000
// entries on the default image host) beside Debian's python3 json module on
// the same file in the same run:
//   /usr/bin/python3 -c 'import json,sys; json.load(open(sys.argv[1]))' FILE
// both in this process and as whole fresh processes (kivtool icon-list FILE,
// which reads the list without loading Qt, beside the same python3 command;
// target: at least 1.5 times as fast, a time ratio of at most 0.667).
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_compare.h"
#include "build_settings.h"
#include "compare_with.h"
#include "market/page/icon_list.h"

namespace {

QByteArray make_list() {
  QByteArray out = "{\"format\":2,\"region\":\"us\",\"updated\":1700000000,\"icons\":[";
  const QByteArray host = QByteArray("https://") + KIV_ICON_HOST + "/us/icons/56/";
  for (int i = 1;; ++i) {
    QByteArray entry = (i > 1 ? ",[" : "[") + QByteArray::number(i * 3) + ",\"" + host + "inv_item_" +
                       QByteArray::number(i) + ".jpg\"]";
    if (out.size() + entry.size() + 2 > kivui::auc::kIconListMaxBytes) break;
    out += entry;
  }
  return out + "]}";
}

struct Fixture {
  QByteArray list = make_list();
  std::string path = (std::filesystem::temp_directory_path() / "kiv-icon-bench.json").string();
  Fixture() {
    QFile f(QString::fromStdString(path));
    if (f.open(QIODevice::WriteOnly)) f.write(list);
    auto parsed = kivui::auc::icon_list_from_answer(list);
    std::printf("icon list: %lld bytes, %lld icons, %s\n", static_cast<long long>(list.size()),
                parsed ? static_cast<long long>(parsed->icons.size()) : -1LL, path.c_str());
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_IconListFromAnswer(benchmark::State& state) {
  const QByteArray& list = fixture().list;
  for (auto _ : state) {
    auto r = kivui::auc::icon_list_from_answer(list);
    if (!r) state.SkipWithError("the list was refused");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_IconListFromAnswer)->Unit(benchmark::kMillisecond);

void BM_ProcessKivtoolIconList(benchmark::State& state) {
  kivbench::timed_process(state, "kivtool icon-list", {KIV_KIVTOOL, "icon-list", fixture().path});
}
void BM_ProcessPythonJsonLoad(benchmark::State& state) {
  kivbench::timed_process(state, "python3 json.load",
                          {"/usr/bin/python3", "-c", "import json,sys; json.load(open(sys.argv[1]))", fixture().path});
}
BENCHMARK(BM_ProcessKivtoolIconList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_ProcessPythonJsonLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void print_figures() {
  Fixture& f = fixture();
  const double ours = kivbench::median_seconds([&] { kivui::auc::icon_list_from_answer(f.list); }, 5);
  const double python = kivbench::median_command_seconds(
      "/usr/bin/python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + f.path + "'", 5);
  kivbench::print_ratio("icon_list_from_answer, 8 MiB list", ours, "python3 json.load", python, 1.0);
  kivbench::ratios().push_back({"kivtool icon-list", "python3 json.load", "at most 0.667"});
  std::filesystem::remove(f.path);
}

}  // namespace

KIVBENCH_MAIN({.after = print_figures})
