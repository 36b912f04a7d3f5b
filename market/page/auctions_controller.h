// The driver of the "Auctions" page: the only owner of the auction desk and of
// the job runner on which every piece of auction work runs (syncs, item
// histories, the portfolio, store changes and the CSV export). It creates the
// page, hands it the callbacks through which every user action reaches the
// desk, keeps the latest snapshot and portfolio, plans the next refresh with
// the refresh cadence and makes the item icon cache.
//
// The runner runs one job at a time, so wishes are kept as flags and a task
// queue, and pump() starts the next job whenever the runner is free; every
// completion calls pump() again. Priority: queued tasks (oldest first), then
// one sync, then one item history, then the portfolio.
//
// Threads: the controller, its page, its timer and its icon cache live on the
// UI thread. The runner's worker runs only the job bodies; the desk is used
// only by that worker after construction (one job at a time, so no lock).
// Results come back as shared constant records through the posting function.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core_interface.h"
#include "core/job_runner.h"
#include "core/price_fetcher.h"
#include "market/auction_cadence.h"
#include "market/auction_desk.h"
#include "market/page/auctions_page.h"
#include "market/page/icon_cache.h"

class QTimer;

namespace kivui::auc {

class AuctionsController {
 public:
  // automatic: a first sync 1.5 s after construction and the cadence timer;
  // manual: neither.
  enum class Mode : unsigned char { Manual = 0, Automatic = 1 };

  struct Options {
    Mode mode = Mode::Manual;
    // Handed to the refresh cadence; below 0 or not a number draws a whole
    // offset from 20 to 90 s.
    double cadence_offset = -1;
    // Seconds since 1970; empty means the system time.
    std::function<double()> clock;
    // Chooses the CSV path of an export; empty means the save dialog.
    std::function<QString(const qv::PortfolioFilter&)> choose_export_path;
    // Handed to the icon cache (not owned); may be null.
    IconFetcher* icon_fetcher = nullptr;
  };

  // The references must outlive the controller. The page is made here with no
  // parent; whoever shows it (the main window's page stack) owns it.
  AuctionsController(kiv::ICore& core, qv::IPriceFetcher& fetcher, Options options);
  // Unregisters the icon cache, waits for a running job and drops every late
  // completion. The page is not deleted.
  ~AuctionsController();
  AuctionsController(const AuctionsController&) = delete;
  AuctionsController& operator=(const AuctionsController&) = delete;

  // The cadence offset for an Options value: the value when 0 or more, else a
  // whole number of seconds from 20 to 90 drawn from the process-wide random
  // generator, each equally likely.
  static double cadence_offset_for(double option);

  double now() const;
  // the core's auction inputs when core_free allows reading it now (or is
  // empty), else the ones read last.
  kiv::AuctionInputs inputs();
  // No job runs or waits.
  bool idle() const;
  // The page became current (or the saved files changed): a quiet sync, and
  // the portfolio again once the page has asked for it.
  void page_shown();
  void request_sync(bool visible);
  void refresh_now();
  void request_task(std::function<std::string()> task);
  // Starts at most one job.
  void pump();
  // Plans the next cadence tick after a visible sync.
  void schedule(const kiv::AuctionSnapshot& snap);
  // Asks for a path and queues the export of the held portfolio.
  void export_csv(const qv::PortfolioFilter& filter);

  AuctionsPage* page_widget() const { return page_.data(); }
  // The single-shot cadence timer (owned by the page) and its last planned
  // delay.
  QTimer* cadence_timer() const { return timer_; }
  int cadence_delay_ms() const { return delay_ms_; }
  double cadence_offset() const { return cadence_.offset(); }
  // Null when the data folder may not be used.
  IconCache* icon_cache() const { return icons_.get(); }
  // The desk the jobs work on; use it only while no job runs.
  kiv::AuctionDesk& auction_desk() { return desk_; }
  const std::shared_ptr<const kiv::AuctionSnapshot>& last_snapshot() const { return snapshot_; }
  const std::shared_ptr<const kiv::PortfolioData>& held_portfolio() const { return portfolio_; }
  // The tasks not yet started.
  std::size_t task_count() const { return tasks_.size(); }
  // A sync waits to start, and whether it is a visible one.
  bool sync_waiting() const { return sync_wanted_; }
  bool sync_waiting_visible() const { return sync_visible_; }
  // The item whose history is loading or waits to load; 0 for none.
  long long history_waiting() const { return history_item_; }
  // Whether the core may be read on the UI thread now; empty means always.
  void set_core_free(std::function<bool()> free) { core_free_ = std::move(free); }

 private:
  void tick();
  void icons_changed();
  void synced(const std::shared_ptr<const kiv::AuctionSnapshot>& snap, bool visible);
  void history_loaded(kiv::ItemHistory result);
  void portfolio_loaded(std::shared_ptr<const kiv::PortfolioData> data);
  // Queues a desk change; its failure shows as prefix + the store's message.
  void store_task(std::function<qv::StoreSaveResult(kiv::AuctionDesk&)> op, std::string prefix);
  AuctionsPage::Callbacks make_callbacks();

  // Members in this order; destruction runs in the reverse order.
  std::function<bool()> core_free_;  // whether the core may be read on the UI thread now
  kiv::ICore& core_;
  qv::IPriceFetcher& fetcher_;
  Options options_;
  kiv::AuctionDesk desk_;
  kiv::AuctionCadence cadence_;
  std::unique_ptr<IconCache> icons_;  // null when the data folder may not be used
  QPointer<AuctionsPage> page_;
  QTimer* timer_ = nullptr;  // single-shot cadence timer, owned by the page
  int delay_ms_ = 0;         // the last planned cadence delay
  kiv::AuctionInputs cached_inputs_;
  std::shared_ptr<const kiv::AuctionSnapshot> snapshot_;
  std::shared_ptr<const kiv::PortfolioData> portfolio_;
  bool sync_wanted_ = false;
  bool sync_visible_ = false;
  bool portfolio_wanted_ = false;
  bool portfolio_asked_ = false;
  long long history_item_ = 0;
  std::vector<std::function<std::string()>> tasks_;  // oldest first; each returns a text for the user
  // Lives on the UI thread; the runner's completions are queued on it, and
  // the controller's timer connections use it as their context, so nothing
  // queued or connected reaches a controller that is gone.
  QObject anchor_;
  kiv::JobRunner runner_;  // last: destroyed first
};

}  // namespace kivui::auc
