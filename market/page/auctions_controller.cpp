/*
 * Drives the Auctions page from the UI thread: requests set flags or queue tasks, and pump() turns
 * them into one background job at a time on runner_. A job's completion comes back through the
 * event loop, updates the stored snapshot or portfolio and the page, then calls pump() again, so
 * the work chains until nothing is wanted. A visible sync that brings a snapshot also sets the
 * delay to the next one, which the timer uses in automatic mode. The page can go before the
 * controller, so page_ is tested before use.
 */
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

// The store's own message is appended directly to these prefixes, hence the trailing space.
const char kRegionFailed[] = "The region could not be saved: ";
const char kHouseShownFailed[] = "The auction house could not be shown: ";
const char kHouseSavedFailed[] = "The auction house could not be saved: ";
const char kHouseChangedFailed[] = "The auction house could not be changed: ";
const char kWatchlistFailed[] = "The watchlist could not be saved: ";

}  // namespace

// A negative or NaN option draws a random whole offset from 20 to 90.
double AuctionsController::cadence_offset_for(double option) {
  if (option >= 0) return option;  // false for NaN as well
  const std::uint64_t r = QRandomGenerator::global()->generate();
  // Scales 32 random bits to 0..70 without a modulo: r = 2^31 gives 35, so 55, and the largest r
  // gives 70, so 90. The product needs the 64-bit type of r.
  return static_cast<double>(20 + ((r * 71) >> 32));
}

AuctionsController::AuctionsController(kiv::ICore& core, qv::IPriceFetcher& fetcher, Options options)
    : core_(core),
      fetcher_(fetcher),
      options_(std::move(options)),
      desk_(*core_.env().fs, core_.env().data_dir),
      cadence_(cadence_offset_for(options_.cadence_offset)),
      // The posting function runs on the worker. It touches nothing of the
      // controller there: it queues the completion on the anchor, which lives
      // on the UI thread, and the guarded page pointer is tested inside the
      // queued closure, on the UI thread. A completion for a page that is gone
      // is dropped.
      runner_([this](std::function<void()> done) {
        QMetaObject::invokeMethod(
            &anchor_,
            [this, done = std::move(done)]() {
              if (page_) done();
            },
            Qt::QueuedConnection);
      }) {
  page_ = new AuctionsPage(make_callbacks(), nullptr);

  // Without an allowed data directory icons_ stays null, so its later uses test it first.
  const qv::KivStore store(core_.env().fs, core_.env().data_dir);
  if (store.data_dir_allowed()) {
    icons_ = std::make_unique<IconCache>(QString::fromStdString(core_.env().data_dir) + QStringLiteral("/icons"),
                                         options_.icon_fetcher, [this]() { return static_cast<long long>(now()); });
    icons_->on_change = [this]() { icons_changed(); };
    set_item_icons(icons_.get());
  }

  // As a child of the page the timer dies with it, so page_ must be tested before timer_ is used.
  timer_ = new QTimer(page_);
  timer_->setSingleShot(true);
  QObject::connect(timer_, &QTimer::timeout, &anchor_, [this]() { tick(); });

  // In another mode nothing starts by itself; syncs then come from explicit requests.
  if (options_.mode == Mode::Automatic) {
    QTimer::singleShot(1500, &anchor_, [this]() {
      if (!page_) return;
      sync_wanted_ = true;
      sync_visible_ = true;
      pump();
    });
  }
}

AuctionsController::~AuctionsController() {
  // Clears the shared icon pointer only while it still points at this cache, so that one installed
  // since by someone else stays in place.
  if (icons_ && item_icons() == icons_.get()) set_item_icons(nullptr);
  // The timer belongs to the page; its connection to this controller goes
  // with the anchor.
}

double AuctionsController::now() const {
  if (options_.clock) return options_.clock();
  return static_cast<double>(QDateTime::currentSecsSinceEpoch());
}

// While core_free_ says the core is not free, the last copy read is returned instead of reading
// the core.
kiv::AuctionInputs AuctionsController::inputs() {
  if (!core_free_ || core_free_()) cached_inputs_ = core_.auction_inputs();
  return cached_inputs_;
}

// A waiting timer does not count as work; only a running job or a stored request does.
bool AuctionsController::idle() const {
  return !runner_.busy() && tasks_.empty() && !sync_wanted_ && history_item_ == 0 && !portfolio_wanted_;
}

// Leaves sync_visible_ alone, so this sync is quiet unless a visible one is already waiting. The
// portfolio is reloaded only once it has been asked for.
void AuctionsController::page_shown() {
  if (portfolio_asked_) portfolio_wanted_ = true;
  sync_wanted_ = true;
  pump();
}

void AuctionsController::request_sync(bool visible) {
  sync_wanted_ = true;
  // Requests made while a job runs merge into one sync, which is visible if any of them was.
  sync_visible_ = sync_visible_ || visible;
  pump();
}

void AuctionsController::refresh_now() {
  if (portfolio_asked_) portfolio_wanted_ = true;
  sync_wanted_ = true;
  sync_visible_ = true;
  pump();
}

void AuctionsController::request_task(std::function<std::string()> task) {
  tasks_.push_back(std::move(task));
  pump();
}

// Starts at most one job, in the order tasks, sync, history, portfolio. When the runner is busy
// the requests simply stay stored, and the completion of the running job calls back here. A new
// kind of job must do the same, or the requests behind it wait for the next outside call.
void AuctionsController::pump() {
  if (runner_.busy()) return;

  // Tasks go before a sync so that a saved choice of region or house is in the store when the sync
  // reads it.
  if (!tasks_.empty()) {
    std::function<std::string()> task = std::move(tasks_.front());
    tasks_.erase(tasks_.begin());
    kiv::start_auction_task(runner_, std::move(task), [this](std::string text) {
      if (!text.empty() && page_) page_->set_status(text_of(text));
      pump();
    });
    return;
  }

  if (sync_wanted_) {
    const bool visible = sync_visible_;
    // The flags are cleared before the job starts, so a request arriving while it runs is kept and
    // leads to another sync.
    sync_wanted_ = false;
    sync_visible_ = false;
    if (visible && page_) page_->set_syncing(true);
    kiv::start_auction_sync(
        runner_, desk_, inputs(), &fetcher_, now(), visible,
        [this, visible](std::shared_ptr<const kiv::AuctionSnapshot> snap) { synced(snap, visible); });
    return;
  }

  // History needs a snapshot with a house; any wanted sync has already been run by this point and
  // may have supplied it.
  if (history_item_ != 0 && snapshot_ && !snapshot_->house_id.empty()) {
    const long long item = history_item_;
    history_item_ = 0;
    // The first summary's update time, or 0 when the snapshot has no summaries.
    const double newer_than =
        snapshot_->has_summary && !snapshot_->summaries.empty() ? snapshot_->summaries.front().updated : 0;
    kiv::start_auction_history(runner_, desk_, snapshot_->region, snapshot_->house_id, item, &fetcher_, now(),
                               newer_than, [this](kiv::ItemHistory result) { history_loaded(std::move(result)); });
    return;
  }

  // A history request that still has no house is dropped here; kept, it would stop idle() from
  // ever being true.
  history_item_ = 0;
  if (portfolio_wanted_) {
    portfolio_wanted_ = false;
    kiv::start_auction_portfolio(runner_, desk_, inputs(), [this](std::shared_ptr<const kiv::PortfolioData> data) {
      portfolio_loaded(std::move(data));
    });
  }
}

// The delay is worked out in both modes, in whole milliseconds (90.5 s becomes 90500), but the
// timer is armed only in automatic mode. Starting it again replaces a pending timeout.
void AuctionsController::schedule(const kiv::AuctionSnapshot& snap) {
  const double t = now();
  cadence_.after_sync(snap.answer, t);
  delay_ms_ = static_cast<int>(cadence_.delay_seconds(t) * 1000);
  if (options_.mode == Mode::Automatic && timer_ != nullptr && page_) timer_->start(delay_ms_);
}

void AuctionsController::tick() {
  sync_wanted_ = true;
  sync_visible_ = true;
  pump();
}

void AuctionsController::icons_changed() {
  if (!page_) return;
  // An item view paints on its viewport, so that is the widget to update; the item tile is
  // refilled separately.
  for (QAbstractItemView* view : page_->findChildren<QAbstractItemView*>()) view->viewport()->update();
  page_->fill_item_tile();
}

void AuctionsController::synced(const std::shared_ptr<const kiv::AuctionSnapshot>& snap, bool visible) {
  snapshot_ = snap;
  // The icon source is set before the page gets the snapshot, so icons asked for during the refill
  // use the new endpoint and region.
  if (icons_ && snapshot_) {
    icons_->set_source(snapshot_->prices.endpoint, snapshot_->region,
                       snapshot_->prices.ok && snapshot_->prices.enabled);
  }
  // A quiet sync leaves both the syncing mark and the running timer as they are.
  if (visible) {
    if (page_) page_->set_syncing(false);
    if (snapshot_) schedule(*snapshot_);
  }
  if (page_) page_->set_snapshot(snapshot_);
  pump();
}

void AuctionsController::history_loaded(kiv::ItemHistory result) {
  std::shared_ptr<const qv::V2ItemHistory> history;
  // The pointer stays null when the result carries no history; the page still gets the item id and
  // message.
  if (result.history) history = std::make_shared<const qv::V2ItemHistory>(std::move(*result.history));
  if (page_) page_->set_history(result.item_id, std::move(history), text_of(result.message));
  pump();
}

void AuctionsController::portfolio_loaded(std::shared_ptr<const kiv::PortfolioData> data) {
  // Kept here as well as passed to the page, since export_csv() writes from this copy.
  portfolio_ = std::move(data);
  if (page_) page_->set_portfolio(portfolio_, now());
  pump();
}

// Runs op on the desk as a queued task. Success returns an empty text, which leaves the page's
// status unchanged; a failure shows the prefix and the store's message.
void AuctionsController::store_task(std::function<qv::StoreSaveResult(kiv::AuctionDesk&)> op, std::string prefix) {
  request_task([this, op = std::move(op), prefix = std::move(prefix)]() -> std::string {
    const qv::StoreSaveResult r = op(desk_);
    if (r.status == qv::StoreStatus::ok) return {};
    return prefix + r.message;
  });
}

void AuctionsController::export_csv(const qv::PortfolioFilter& filter) {
  if (!portfolio_) return;
  QString path;
  if (options_.choose_export_path) {
    path = options_.choose_export_path(filter);
  } else {
    QWidget* parent = page_ ? page_->window() : nullptr;
    path = QFileDialog::getSaveFileName(parent, QStringLiteral("Export your auction ledger"),
                                        QDir::homePath() + QStringLiteral("/dovrane-auction-ledger.csv"),
                                        QStringLiteral("CSV files (*.csv)"));
  }
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  request_task(
      [this, data = portfolio_, filter, path = path.toStdString(), when = now(), in = inputs()]() -> std::string {
        return desk_.export_csv(data->characters, filter, when, path, in).message;
      });
}

// The store callbacks queue their task first and then ask for a sync, which therefore runs after
// the save.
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
    // The region and time are taken here, on the UI thread, so the task uses the values of the
    // moment of choice; without a snapshot the region is empty.
    std::string region = snapshot_ ? snapshot_->region : std::string();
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
    // There is one slot, so a newer item replaces one still waiting; 0 means none.
    history_item_ = item;
    pump();
  };
  cb.save_watchlist = [this](std::vector<qv::WatchItem> items) {
    store_task([items = std::move(items)](kiv::AuctionDesk& d) { return d.save_watchlist(items); }, kWatchlistFailed);
    request_sync(false);
  };
  cb.want_portfolio = [this]() {
    portfolio_wanted_ = true;
    // Stays set, so later refreshes and showings of the page reload the portfolio too.
    portfolio_asked_ = true;
    pump();
  };
  cb.export_csv = [this](qv::PortfolioFilter filter) { export_csv(filter); };
  return cb;
}

}  // namespace kivui::auc
