// Item icons: check a picture, run the icon cache on a data folder with
// answers from a folder, and lend icon-list the full JSON reader.
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/kiv_store.h"
#include "core/platform.h"
#include "kivtool/args.h"
#include "kivtool/icon_list_full.h"
#include "kivtool/kivtool.h"
#include "market/page/icon_cache.h"
#include "market/page/icon_list.h"
#include "prices/price_config.h"
#include "testsupport/qt/qt_app.h"

namespace {

// Checks item pictures and runs the item icon cache without the program's window. One command puts
// a file through the decoder that the cache module offers and prints its format and size. The
// other builds a cache over the icons folder, feeds it through a fetcher that reads a folder of
// answers, and turns the event loop until no work is left. Both set up the GUI application before
// the first QPixmap, which needs one. The full list reader is stored in its shared slot while
// static objects are set up, ready for the icon-list command.
bool gui_app() { return kivtest::gui_app("kivtool", kivtest::QtScreen::OffscreenUnlessSet) != nullptr; }

// When the file cannot be opened, out is left as it was. The fetcher below relies on this: without
// a tag file its tag stays empty.
bool slurp(const std::string& path, QByteArray& out) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return false;
  out = f.readAll();
  return true;
}

// The facts hold their own copy of the region, so they do not depend on the answer's memory once
// this returns. An empty result means the answer was refused.
std::optional<kivtool::IconListFacts> full_icon_list(std::string_view answer) {
  const auto list = kivui::auc::icon_list_from_answer(QByteArray(answer.data(), static_cast<qsizetype>(answer.size())));
  if (!list) return std::nullopt;
  return kivtool::IconListFacts{list->region.toStdString(), list->updated,
                                static_cast<std::size_t>(list->icons.size())};
}

// Exists for its side effect: the comma expression stores the reader, then yields true. The slot
// is a static inside a function, so it is ready whichever file's static objects are set up first.
const bool kFullReaderSet = (kivtool::full_icon_list_reader() = full_icon_list, true);

int icon_image(const kivtool::Args& args) {
  if (args.size() != 1) return kivtool::usage_error("icon-image FILE");
  QByteArray bytes;
  if (!slurp(args[0], bytes)) {
    std::cerr << "kivtool: cannot read " << args[0] << "\n";
    return 1;
  }
  if (!gui_app()) return 1;
  const QPixmap pix = kivui::auc::icon_from_bytes(bytes);
  if (pix.isNull()) {
    std::cout << "refused\n";
    return 1;
  }
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // A buffer has no file name to hint at the format, so the content decides. Whatever is not png
  // is printed as jpeg, which relies on icon_from_bytes having refused other kinds.
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format().toLower();
  std::cout << (format == "png" ? "png" : "jpeg") << " " << pix.width() << "x" << pix.height() << "\n";
  return 0;
}

// Answers from a folder, later on the event loop: the list (list.json with
// the tag in list.etag, 304 when the request carries it), pictures by file
// name, 404 for anything else.
class FolderFetcher : public kivui::auc::IconFetcher {
 public:
  explicit FolderFetcher(QString dir) : dir_(std::move(dir)) {}

  // Requests for the list and for pictures so far, and answers not yet given.
  int list_requests() const { return list_requests_; }
  int picture_requests() const { return picture_requests_; }
  int pending() const { return pending_; }

  void get(const QUrl& address, long long max_bytes, const QByteArray& etag,
           std::function<void(kivui::auc::IconReply)> done) override {
    // The 404 stands unless a branch below replaces it, so a missing file and an empty or dotted
    // name end the same way.
    kivui::auc::IconReply reply{404, {}, {}};
    const QString path = address.path();
    // Takes what follows the last slash, in lower case: "/a/b/Sword.PNG" looks for "sword.png". On
    // a case-sensitive file system the picture files therefore need lower case names.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toLower();
    QByteArray body;
    if (path.endsWith("/icons")) {
      ++list_requests_;
      QByteArray tag;
      slurp((dir_ + "/list.etag").toStdString(), tag);
      tag = tag.trimmed();
      // An empty tag must not match. Without a tag file, a request that carries no tag would
      // otherwise get a 304 and no list.
      if (!tag.isEmpty() && tag == etag) {
        reply = {304, {}, tag};
      } else if (slurp((dir_ + "/list.json").toStdString(), body)) {
        // Keeps one byte more than the limit, so the receiver can tell an oversized answer from a
        // whole one: with a limit of 100, a file of 250 bytes gives 101.
        reply = {200, body.left(max_bytes + 1), tag};
      }
    } else {
      ++picture_requests_;
      if (!name.isEmpty() && !name.startsWith('.') && slurp((dir_ + "/" + name).toStdString(), body))
        reply = {200, body.left(max_bytes + 1), {}};
    }
    ++pending_;
    // The zero timer puts the answer off to the event loop, so done is not called inside get. The
    // count drops before done runs, as done may call get again. The timer holds this, so the
    // fetcher must live until the answers are given.
    QTimer::singleShot(0, [this, reply, done = std::move(done)] {
      --pending_;
      done(reply);
    });
  }

 private:
  QString dir_;
  int list_requests_ = 0, picture_requests_ = 0, pending_ = 0;
};

constexpr const char* kCacheUsage = "icon-cache DATA_DIR REGION [--answers DIR | --offline] [--now T] ITEM...";

int icon_cache(const kivtool::Args& args) {
  if (args.size() < 2) return kivtool::usage_error(kCacheUsage);
  const std::string data = args[0], region = args[1];
  long long now = static_cast<long long>(std::time(nullptr));
  kivtool::Options o;
  if (!kivtool::parse_options({args.begin() + 2, args.end()}, {"--answers", "--now"}, {"--offline"}, o) ||
      !o.read("--now", now, kivtool::parse_whole))
    return kivtool::usage_error(kCacheUsage);
  const std::string answers = o.get("--answers");
  const bool offline = o.has("--offline");
  std::vector<long long> items;
  for (const std::string& word : o.rest) {
    long long id = 0;
    if (!kivtool::parse_whole(word, id)) return kivtool::usage_error(kCacheUsage);
    items.push_back(id);
  }
  // Exactly one of --answers and --offline is required, along with at least one item.
  if (items.empty() || (offline && !answers.empty()) || (!offline && answers.empty()))
    return kivtool::usage_error(kCacheUsage);
  if (!gui_app()) return 1;

  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), data);
  if (!store.data_dir_allowed()) {
    std::cerr << "that data folder is not allowed\n";
    return 1;
  }
  const qv::PriceConfigRead config = qv::load_price_config(store);
  const QString folder = QString::fromStdString(qv::join_path(data, "icons"));
  // Listed before and after the cache is made, so the difference is what its construction removed:
  // 7 entries before and 5 after print "swept 2". Hidden entries count too.
  const auto before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

  FolderFetcher fetcher(QString::fromStdString(answers));
  // Offline, the cache gets no fetcher at all. Its clock returns the same moment throughout the
  // run. The fetcher is declared first and so is destroyed after the cache.
  kivui::auc::IconCache cache(folder, offline ? nullptr : &fetcher, [now] { return now; });
  const auto after = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  const long long swept = before.size() - after.size();

  cache.set_source(config.endpoint, region, config.ok && config.enabled);
  // Covers both the cache's own pending work and the answers the fetcher still owes; with one left
  // out, the loop below could stop between two steps.
  auto busy = [&] {
    const kivui::auc::IconCache::State& s = cache.state();
    return s.list_asking || s.in_flight > 0 || s.pump_posted || s.notify_posted || fetcher.pending() > 0;
  };
  // Ask, let the cache work, ask again until nothing changes.
  for (int round = 0; round < 100; ++round) {
    // Asking is what gives the cache work. A round that leaves nothing busy ends the loop early,
    // and otherwise the events are run before asking again.
    for (long long id : items) cache.icon(id);
    if (!busy()) break;
    while (busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  for (long long id : items) {
    const QPixmap p = cache.icon(id);
    if (p.isNull())
      std::cout << id << " none\n";
    else
      std::cout << id << " loaded " << p.width() << "x" << p.height() << "\n";
  }
  std::cout << "list requests " << fetcher.list_requests() << "\npicture requests " << fetcher.picture_requests()
            << "\nswept " << swept << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("icon-image", "icon-image FILE", "check an item picture as the icon cache does: format and size",
                icon_image);
KIVTOOL_COMMAND("icon-cache", kCacheUsage,
                "run the item icon cache on DATA_DIR/icons with answers from DIR and print what each item shows",
                icon_cache);
