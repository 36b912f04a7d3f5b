#include "market/page/auctions_controller.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QTimer>

#include <cmath>
#include <cstdint>
#include <utility>

#include "app/job_starters.h"
#include "core/kiv_store.h"
#include "market/auction_jobs.h"
#include "theme/page_helpers.h"

namespace kivui::auc {

namespace {

const char kRegionFailed[] = "The region could not be saved: ";
const char kHouseShownFailed[] = "The auction house could not be shown: ";
const char kHouseSavedFailed[] = "The auction house could not be saved: ";
const char kHouseChangedFailed[] = "The auction house could not be changed: ";
const char kWatchlistFailed[] = "The watchlist could not be saved: ";

}  // namespace

double AuctionsController::cadence_offset_for(double option) {
  if (option >= 0) return option;  // false for NaN as well
  const std::uint64_t r = QRandomGenerator::global()->generate();
  return static_cast<double>(20 + ((r * 71) >> 32));
}

AuctionsController::AuctionsController(kiv::Kiv& core_, qv::IPriceFetcher& fetcher_, Options options_)
    : core(core_),
      fetcher(fetcher_),
      options(std::move(options_)),
      desk(*core.env().fs, core.env().data_dir),
      cadence(cadence_offset_for(options.cadence_offset)),
      // The posting function runs on the worker. It touches nothing of the
      // controller there: it queues the completion on the anchor, which lives
      // on the UI thread, and the guarded page pointer is tested inside the
      // queued closure, on the UI thread. A completion for a page that is gone
      // is dropped.
      runner([this](std::function<void()> done) {
        QMetaObject::invokeMethod(
            &anchor,
            [this, done = std::move(done)]() {
              if (page) done();
            },
            Qt::QueuedConnection);
      }) {
  page = new AuctionsPage(make_callbacks(), nullptr);

  const qv::KivStore store(core.env().fs, core.env().data_dir);
  if (store.data_dir_allowed()) {
    icons = std::make_unique<IconCache>(QString::fromStdString(core.env().data_dir) + QStringLiteral("/icons"),
                                        options.icon_fetcher, [this]() { return static_cast<long long>(now()); });
    icons->on_change = [this]() { icons_changed(); };
    set_item_icons(icons.get());
  }

  timer = new QTimer(page);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, &anchor, [this]() { tick(); });

  if (options.mode == Mode::automatic) {
    QTimer::singleShot(1500, &anchor, [this]() {
      if (!page) return;
      sync_wanted = true;
      sync_visible = true;
      pump();
    });
  }
}

AuctionsController::~AuctionsController() {
  if (icons && item_icons() == icons.get()) set_item_icons(nullptr);
  // The timer belongs to the page; its connection to this controller goes
  // with the anchor.
}

double AuctionsController::now() const {
  if (options.clock) return options.clock();
  return static_cast<double>(QDateTime::currentSecsSinceEpoch());
}

kiv::AuctionInputs AuctionsController::inputs() {
  if (!core_free || core_free()) cached_inputs = core.auction_inputs();
  return cached_inputs;
}

bool AuctionsController::idle() const {
  return !runner.busy() && tasks.empty() && !sync_wanted && history_item == 0 && !portfolio_wanted;
}

void AuctionsController::page_shown() {
  if (portfolio_asked) portfolio_wanted = true;
  sync_wanted = true;
  pump();
}

void AuctionsController::request_sync(bool visible) {
  sync_wanted = true;
  sync_visible = sync_visible || visible;
  pump();
}

void AuctionsController::refresh_now() {
  if (portfolio_asked) portfolio_wanted = true;
  sync_wanted = true;
  sync_visible = true;
  pump();
}

void AuctionsController::request_task(std::function<std::string()> task) {
  tasks.push_back(std::move(task));
  pump();
}

void AuctionsController::pump() {
  if (runner.busy()) return;

  if (!tasks.empty()) {
    std::function<std::string()> task = std::move(tasks.front());
    tasks.erase(tasks.begin());
    kiv::start_auction_task(runner, std::move(task), [this](std::string text) {
      if (!text.empty() && page) page->set_status(text_of(text));
      pump();
    });
    return;
  }

  if (sync_wanted) {
    const bool visible = sync_visible;
    sync_wanted = false;
    sync_visible = false;
    if (visible && page) page->set_syncing(true);
    kiv::start_auction_sync(
        runner, desk, inputs(), &fetcher, now(), visible,
        [this, visible](std::shared_ptr<const kiv::AuctionSnapshot> snap) { synced(snap, visible); });
    return;
  }

  if (history_item != 0 && snapshot && !snapshot->house_id.empty()) {
    const long long item = history_item;
    history_item = 0;
    const double newer_than =
        snapshot->has_summary && !snapshot->summaries.empty() ? snapshot->summaries.front().updated : 0;
    kiv::start_auction_history(runner, desk, snapshot->region, snapshot->house_id, item, &fetcher, now(), newer_than,
                               [this](kiv::ItemHistory result) { history_loaded(std::move(result)); });
    return;
  }

  history_item = 0;
  if (portfolio_wanted) {
    portfolio_wanted = false;
    kiv::start_auction_portfolio(runner, desk, inputs(), [this](std::shared_ptr<const kiv::PortfolioData> data) {
      portfolio_loaded(std::move(data));
    });
  }
}

void AuctionsController::schedule(const kiv::AuctionSnapshot& snap) {
  const double t = now();
  cadence.after_sync(snap.answer, t);
  delay_ms = static_cast<int>(cadence.delay_seconds(t) * 1000);
  if (options.mode == Mode::automatic && timer != nullptr && page) timer->start(delay_ms);
}

void AuctionsController::tick() {
  sync_wanted = true;
  sync_visible = true;
  pump();
  if (on_tick) on_tick();
}

void AuctionsController::icons_changed() {
  if (!page) return;
  for (QAbstractItemView* view : page->findChildren<QAbstractItemView*>()) view->viewport()->update();
  page->fill_item_tile();
}

void AuctionsController::synced(const std::shared_ptr<const kiv::AuctionSnapshot>& snap, bool visible) {
  snapshot = snap;
  if (icons && snapshot) {
    icons->set_source(snapshot->prices.endpoint, snapshot->region, snapshot->prices.ok && snapshot->prices.enabled);
  }
  if (visible) {
    if (page) page->set_syncing(false);
    if (snapshot) schedule(*snapshot);
  }
  if (page) page->set_snapshot(snapshot);
  pump();
}

void AuctionsController::history_loaded(kiv::ItemHistory result) {
  std::shared_ptr<const qv::V2ItemHistory> history;
  if (result.history) history = std::make_shared<const qv::V2ItemHistory>(std::move(*result.history));
  if (page) page->set_history(result.item_id, std::move(history), text_of(result.message));
  pump();
}

void AuctionsController::portfolio_loaded(std::shared_ptr<const kiv::PortfolioData> data) {
  portfolio = std::move(data);
  if (page) page->set_portfolio(portfolio, now());
  pump();
}

void AuctionsController::store_task(std::function<qv::StoreSaveResult(kiv::AuctionDesk&)> op, std::string prefix) {
  request_task([this, op = std::move(op), prefix = std::move(prefix)]() -> std::string {
    const qv::StoreSaveResult r = op(desk);
    if (r.status == qv::StoreStatus::ok) return {};
    return prefix + r.message;
  });
}

void AuctionsController::export_csv(const qv::PortfolioFilter& filter) {
  if (!portfolio) return;
  QString path;
  if (options.choose_export_path) {
    path = options.choose_export_path(filter);
  } else {
    QWidget* parent = page ? page->window() : nullptr;
    path = QFileDialog::getSaveFileName(parent, QStringLiteral("Export your auction ledger"),
                                        QDir::homePath() + QStringLiteral("/dovrane-auction-ledger.csv"),
                                        QStringLiteral("CSV files (*.csv)"));
  }
  if (path.isEmpty()) return;
  request_task(
      [this, data = portfolio, filter, path = path.toStdString(), when = now(), in = inputs()]() -> std::string {
        return desk.export_csv(data->characters, filter, when, path, in).message;
      });
}

AuctionsPage::Callbacks AuctionsController::make_callbacks() {
  AuctionsPage::Callbacks cb;
  cb.refresh = [this]() { refresh_now(); };
  cb.choose_region = [this](std::string region) {
    store_task([region](kiv::AuctionDesk& d) { return d.choose_region(region); }, kRegionFailed);
    request_sync(true);
  };
  cb.view_house = [this](std::string house) {
    store_task([house](kiv::AuctionDesk& d) { return d.view_house(house); }, kHouseShownFailed);
    request_sync(true);
  };
  cb.choose_my_house = [this](std::string house) {
    store_task([house](kiv::AuctionDesk& d) { return d.choose_my_house(house); }, kHouseSavedFailed);
    request_sync(true);
  };
  cb.choose_house = [this](std::string house, std::string realm) {
    std::string region = snapshot ? snapshot->region : std::string();
    const double when = now();
    store_task([house, region, realm, when](kiv::AuctionDesk& d) { return d.choose_house(house, region, realm, when); },
               kHouseSavedFailed);
    request_sync(true);
  };
  cb.release_house = [this](std::string key) {
    store_task([key](kiv::AuctionDesk& d) { return d.release_house(key); }, kHouseChangedFailed);
    request_sync(true);
  };
  cb.want_history = [this](long long item) {
    history_item = item;
    pump();
  };
  cb.save_watchlist = [this](std::vector<qv::WatchItem> items) {
    store_task([items = std::move(items)](kiv::AuctionDesk& d) { return d.save_watchlist(items); }, kWatchlistFailed);
    request_sync(false);
  };
  cb.want_portfolio = [this]() {
    portfolio_wanted = true;
    portfolio_asked = true;
    pump();
  };
  cb.export_csv = [this](qv::PortfolioFilter filter) { export_csv(filter); };
  return cb;
}

}  // namespace kivui::auc
