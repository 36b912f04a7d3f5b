// The application core's price pass: which game version folders and realms
// the price keeper gets, the "Auction prices" journal entry, the price card's
// words and the inputs of the auction pages.
#include <algorithm>
#include <utility>

#include "app/job_starters.h"
#include "app/kiv.h"
#include "app/report_texts.h"
#include "app/texts.h"
#include "plans/prices_text.h"
#include "prices/price_config.h"

namespace kiv {

namespace {

// The realms of a folder's characters, duplicates included.
std::vector<std::string> folder_realms(const FoundFlavor& flavor) {
  // A realm is taken from the character's name and realm together, and a character that yields
  // none is left out. Two characters on one realm give it twice; run_prices hands the list on like
  // that, while auction_inputs merges it with add_once.
  std::vector<std::string> out;
  for (const auto& account : flavor.accounts)
    for (const auto& c : account.characters) {
      std::string realm = qv::realm_of_character(c.name, c.realm);
      if (!realm.empty()) out.push_back(std::move(realm));
    }
  return out;
}

// A linear search, so the list keeps the order of first appearance, which the card's realm text
// relies on.
void add_once(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

// The bounds are set so that a plural never meets a count of one: 120 seconds gives "2 minutes
// ago", 3599 gives "59 minutes ago", 7200 gives "2 hours ago" and 86400 gives "1 day ago".
// Fractions are cut, not rounded. A negative age, from a data time later than now, also reads
// "just now".
std::string age_words(double age) {
  if (age < 120) return "just now";
  if (age < 3600) return std::to_string(static_cast<long long>(age / 60)) + " minutes ago";
  if (age < 7200) return "an hour ago";
  if (age < 86400) return std::to_string(static_cast<long long>(age / 3600)) + " hours ago";
  return count_words(static_cast<long long>(age / 86400), "day ago", "days ago");
}

}  // namespace

// Folds the passes into one set of totals, then picks one of three cards: no pass at all, passes
// without a kept auction house, or kept prices. The problems, notes and closing lines follow in
// each case.
Words prices_words(const std::vector<qv::PricePass>& passes, double now) {
  bool asked = false;
  bool reached = false;
  long long kept = 0;
  double data_time = 0;
  double latest_try = 0;
  std::vector<std::string> realms;
  std::vector<std::string> messages;
  std::vector<std::string> details;
  for (const auto& p : passes) {
    asked = asked || p.asked;
    reached = reached || p.reached;
    kept += p.houses;
    // The newest time of all the passes wins, so with several folders the card tells the age of
    // the freshest data, not of each folder's own.
    data_time = std::max(data_time, p.newest);
    latest_try = std::max(latest_try, p.last_try);
    // Folders can share realms, problems and notes; merging them here shows each text once on the
    // card.
    for (const auto& r : p.realms) add_once(realms, r);
    if (!p.problem.empty()) add_once(messages, p.problem);
    for (const auto& line : p.notes) add_once(details, line);
  }
  std::string realm_text;
  // At most four realms are named. With six, the text is the first four followed by " and 2 more
  // realms".
  for (std::size_t i = 0; i < realms.size() && i < 4; ++i) realm_text += (i ? ", " : "") + realms[i];
  if (realms.size() > 4)
    realm_text += " and " + count_words(static_cast<long long>(realms.size() - 4), "more realm", "more realms");

  // A pass's own note on how the price server answered (not at all, or with
  // a list that was not usable) says more than the general line, which would
  // otherwise stand beside it and say something else.
  const bool server_noted = std::any_of(details.begin(), details.end(),
                                        [](const std::string& d) { return d.rfind("The price server", 0) == 0; });
  Words w;
  if (passes.empty()) {
    w.headline = "Auction prices: no WoW Forever found on this computer.";
    w.lines.push_back("Free auction prices are for WoW Forever. Classic Era keeps Dovrane Suite's own auction scans.");
  } else if (kept <= 0) {
    w.headline = "No auction prices for WoW Forever yet.";
    // A problem told by a pass takes the place of these general lines; it is added further down
    // with the other messages.
    if (messages.empty()) {
      // Only a pass that asked knows how the server answered: the card shown
      // again without asking says when it last asked (in the tail), never
      // that the server could not be reached or had nothing.
      if (latest_try <= 0 && !asked)
        w.lines.push_back("Dovrane Kiv gets them shortly after it opens, then about once an hour while it is open.");
      else if (!asked || server_noted)
        ;
      else if (!reached)
        w.lines.push_back(
            "The price server could not be reached; Dovrane Kiv tries again in an hour. The game keeps "
            "using its own auction scans.");
      else if (!realm_text.empty())
        w.lines.push_back("The price server has no prices for " + realm_text +
                          " yet. The game keeps using its own auction scans.");
    }
  } else {
    const double age = data_time > 0 ? now - data_time : 0;
    w.headline = "Auction prices for WoW Forever: " + count_words(kept, "auction house", "auction houses") +
                 (realm_text.empty() ? std::string() : " (" + realm_text + ")") + ", fetched from the auction house " +
                 age_words(age) + ".";
    w.lines.push_back(
        "The game reads them at login or /reload and shows them in item tooltips. Free, and never older "
        "than 30 days.");
  }
  for (const auto& m : messages) w.lines.push_back(m);
  for (const auto& d : details) w.lines.push_back(d);
  // Left out when this job asked and still nothing is kept, because the lines above then already
  // tell how the asking went.
  if (latest_try > 0 && (kept > 0 || !asked)) w.lines.push_back("Last asked " + time_text(latest_try) + ".");
  w.lines.push_back(qv::kPriceCredit);
  w.lines.push_back(qv::kPriceDisclaimer);
  return w;
}

// The common path of update_prices and prices_status; the latter passes a null fetcher. The
// settings are read once, so every folder's pass works with the same ones. The folders come from
// overview_ as it stands, with no new search here.
PricesView Kiv::run_prices(qv::IPriceFetcher* fetcher, double now, bool force) {
  const qv::PriceConfigRead config = qv::load_price_config(store_);
  const qv::PriceKeeper keeper(*env_.fs, store_, *env_.clock);
  std::vector<qv::PricePass> passes;
  for (const auto& install : overview_.installs)
    for (const auto& flavor : install.flavors)
      if (flavor.flavor == qv::Flavor::Forever)
        passes.push_back(keeper.run(qv::WowFlavor{flavor.flavor, flavor.folder}, folder_realms(flavor), config, fetcher,
                                    now, force));
  PricesView v;
  int written = 0;
  int failed = 0;
  for (const auto& p : passes) {
    v.ok = v.ok && p.ok;
    v.houses_kept += p.houses;
    v.houses_downloaded += p.downloaded;
    v.asked = v.asked || p.asked;
    v.data_time = std::max(v.data_time, p.newest);
    for (const auto& r : p.realms) add_once(v.realms, r);
    written += p.files_written;
    failed += p.files_failed;
  }
  v.words = prices_words(passes, now);
  // A pass that neither wrote nor failed to write a file leaves the journal alone. The test does
  // not look at the fetcher, so a status look is journaled too when it touches a file.
  if (written > 0 || failed > 0) {
    const std::string title = v.houses_kept != 0 ? count_words(v.houses_kept, "auction house", "auction houses")
                                                 : std::string("no prices kept");
    std::string text;
    // Either sentence can stand alone; the blank between them is added only when the first one is
    // there.
    if (written >= 1)
      text = std::to_string(written) + " price file(s) written for WoW Forever (Interface/AddOns/DovraneSuite_Plans).";
    if (failed > 0)
      text += std::string(text.empty() ? "" : " ") + "A price file could not be written; it is tried again later.";
    add_journal("Auction prices", title, text);
  }
  return v;
}

PricesView Kiv::update_prices(qv::IPriceFetcher& fetcher, double now, bool force) {
  return run_prices(&fetcher, now, force);
}

PricesView Kiv::prices_status(double now) { return run_prices(nullptr, now, false); }

// The folders of every flavor are listed, but realms come from WoW Forever folders only, each once
// across all installs.
AuctionInputs Kiv::auction_inputs() const {
  AuctionInputs in;
  for (const auto& install : overview_.installs)
    for (const auto& flavor : install.flavors) {
      in.flavors.push_back(qv::WowFlavor{flavor.flavor, flavor.folder});
      if (flavor.flavor == qv::Flavor::Forever)
        for (const auto& r : folder_realms(flavor)) add_once(in.realms, r);
    }
  return in;
}

// The job holds core and fetcher by reference, so both must outlive it. The time and the force
// flag are copied, so the job works with the moment it was started, not the moment it runs.
bool start_prices(JobRunner& runner, Kiv& core, qv::IPriceFetcher& fetcher, double now, bool force,
                  std::function<void(PricesView)> callback) {
  return start_job<PricesView>(
      runner, [&core, &fetcher, now, force] { return core.update_prices(fetcher, now, force); }, std::move(callback));
}

}  // namespace kiv
