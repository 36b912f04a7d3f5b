// The session and death archive as the "Sessions and deaths" page shows it,
// and the look at the saved files that feeds it.
#include "app/archive_ops.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "app/kiv.h"
#include "app/texts.h"

namespace kiv {

namespace {

// Shown as an extra line on the page when the work itself is done but its journal entry could not
// be written.
constexpr char kNoJournal[] = "(Dovrane Kiv could not add this to its own journal.)";

// printf's "%.<precision>f" in the C locale, whatever locale the program runs in.
std::string fixed(double v, int precision) {
  // The largest double has 309 digits before the point. With a sign, the point and the 6 decimals
  // that are the most asked for here, that is 317 characters, so 400 is enough. A higher precision
  // needs a new look at this size.
  char buf[400];
  // A number that does not fit gives an error code and no terminator is written, so the text is
  // built from the end pointer, or is empty on failure.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// Takes the result of find() as it is: a missing field (null), another type, an infinity or a NaN
// all give false. Callers may use as_number() only after this said yes.
bool finite_number(const qv::Value* v) { return v && v->is_number() && std::isfinite(v->as_number()); }

bool nonempty_string(const qv::Value* v) { return v && v->is_string() && !v->as_string().empty(); }

bool is_true(const qv::Value* v) { return v && v->is_bool() && v->as_bool(); }

// Declared ahead because the two summaries below fall back to it, while its definition comes after
// them.
std::string fields_text(const qv::Table* t);

// A flavor that is not one of the two known folder names is shown unchanged, so a new one still
// gives a readable row.
std::string game_text(const std::string& flavor) {
  if (flavor == "_forever_") return "WoW Forever";
  if (flavor == "_classic_era_") return "Classic Era";
  return flavor;
}

std::string since_text(std::string stamp) {
  // The length is tested first, so the three positions exist. Only the separators are checked, not
  // the digits: "2024-05-01_12-30-45" becomes "2024-05-01 12:30:45", and text of another form is
  // returned as it came.
  if (stamp.size() >= 19 && stamp[10] == '_' && stamp[13] == '-' && stamp[16] == '-') {
    stamp[10] = ' ';
    stamp[13] = ':';
    stamp[16] = ':';
  }
  return stamp;
}

// Builds the sentence from whichever fields are usable; level 23, zone "Westfall" and sub
// "Moonbrook" give "Died at level 23 in Westfall (Moonbrook)." With neither level nor zone there
// is no sentence to build, and the record's plain fields are listed instead. The subzone is only
// looked at when there is a zone.
std::string death_what(const qv::Table& t) {
  const qv::Value* level = t.find("level");
  const qv::Value* zone = t.find("zone");
  const bool has_level = finite_number(level), has_zone = nonempty_string(zone);
  if (!has_level && !has_zone) return fields_text(&t);
  std::string what = "Died";
  if (has_level) what += " at level " + fixed(level->as_number(), 0);
  if (has_zone) {
    what += " in " + std::string(zone->as_string());
    const qv::Value* sub = t.find("sub");
    if (nonempty_string(sub)) what += " (" + std::string(sub->as_string()) + ")";
  }
  if (is_true(t.find("inst"))) what += ", inside a dungeon";
  what += ".";
  if (is_true(t.find("hc"))) what += " Hardcore.";
  return what;
}

// Joins two independent parts: the time played, then the counts. Either may be missing, and the
// space between them is added only when both are there.
std::string session_what(const qv::Table& t) {
  const qv::Value* start = t.find("start");
  const qv::Value* at = t.find("at");
  const qv::Value* xp = t.find("xp");
  const qv::Value* levels = t.find("levels");
  const qv::Value* runs = t.find("runs");
  const qv::Value* deaths = t.find("deaths");
  // "start" is not in this test, because without "at" it gives no length and there would be
  // nothing to say about the session.
  if (!finite_number(at) && !finite_number(xp) && !finite_number(levels) && !finite_number(runs) &&
      !finite_number(deaths))
    return fields_text(&t);
  std::string played;
  // A start later than the end leaves the time played out instead of showing a negative one.
  if (finite_number(start) && finite_number(at) && start->as_number() <= at->as_number()) {
    // Times are in seconds and part minutes are dropped. Start 1000 and at 8500 give 7500 s, 125
    // minutes, so "Played 2 h 5 min."; below 60 minutes the hours are left out.
    const double minutes = std::floor((at->as_number() - start->as_number()) / 60);
    played = "Played ";
    if (minutes >= 60) played += fixed(std::floor(minutes / 60), 0) + " h ";
    played += fixed(std::fmod(minutes, 60), 0) + " min.";
  }
  std::string items;
  if (finite_number(xp)) append_item(items, fixed(xp->as_number(), 0) + " XP");
  if (finite_number(levels)) append_item(items, count_text(levels->as_number(), "level gained", "levels gained"));
  if (finite_number(runs)) append_item(items, count_text(runs->as_number(), "dungeon run", "dungeon runs"));
  if (finite_number(deaths)) append_item(items, count_text(deaths->as_number(), "death", "deaths"));
  std::string what = played;
  if (!items.empty()) {
    if (!played.empty()) what += " ";
    what += items + ".";
  }
  return what;
}

// Up to 8 plain fields of a record, in stored order.
std::string fields_text(const qv::Table* t) {
  std::string out;
  int written = 0;
  if (t) {
    for (const auto& e : t->entries()) {
      // Nested tables and fields without a text key are skipped before the count, so they do not
      // use up one of the 8 places.
      if (!e.key.is_string() || e.value.is_table()) continue;
      // Tested before the next field is written, so the dots appear only when a ninth plain field
      // exists; a record with exactly 8 ends without them.
      if (written == 8) {
        out += ", ...";
        break;
      }
      if (written > 0) out += ", ";
      out += std::string(e.key.as_string()) + " ";
      const qv::Value& v = e.value;
      if (v.is_bool()) {
        out += v.as_bool() ? "yes" : "no";
      } else if (v.is_number()) {
        const double n = v.as_number();
        // Whole numbers lose their decimals (42 gives "42"), others get six (1.5 gives
        // "1.500000"). Infinities and NaN take the second way, as the finite test comes first.
        out += std::isfinite(n) && n == std::floor(n) ? fixed(n, 0) : fixed(n, 6);
      } else if (v.is_string()) {
        out += v.as_string().substr(0, 60);
      }
      ++written;
    }
  }
  // A null table and a table without plain fields end in the same text.
  return written == 0 ? std::string("(no details saved)") : out;
}

}  // namespace

std::string count_text(double n, const char* one, const char* many) {
  return fixed(n, 0) + " " + (n == 1 ? one : many);
}

void append_item(std::string& list, const std::string& item) {
  if (!list.empty()) list += ", ";
  list += item;
}

std::string record_fields_text(const qv::Value& record) { return fields_text(record.table_or_null()); }

// Fills the columns that come from the entry itself first, then those that need the record to be a
// table. When it is not one, "what" and "when" stay empty and the row is still returned.
ArchiveRow archive_row(const qv::ArchiveEntry& entry, double* time) {
  ArchiveRow row;
  row.game = game_text(entry.flavor);
  row.who = entry.character.empty() ? std::string("Whole account") : character_label(entry.character, entry.realm);
  row.since = since_text(entry.first_seen);
  double t = 0;
  if (entry.record.is_table()) {
    const qv::Table& record = entry.record.as_table();
    // Deaths carry their time in "t", sessions in "start". The same value is used for the shown
    // time and for sorting.
    const qv::Value* stamp = record.find(entry.kind == qv::ArchiveKind::Deaths ? "t" : "start");
    if (finite_number(stamp)) t = stamp->as_number();
    row.what = entry.kind == qv::ArchiveKind::Deaths ? death_what(record) : session_what(record);
    row.when = time_text(t);
  }
  // A row that shows no time also sorts as having none, so the order on the page agrees with the
  // text the player sees.
  if (time) *time = row.when.empty() ? 0 : t;
  return row;
}

bool archive_rows(const qv::SessionArchive& archive, qv::ArchiveKind kind, std::vector<ArchiveRow>& rows) {
  qv::StoreStatus status = qv::StoreStatus::ok;
  const std::vector<qv::ArchiveEntry> entries = archive.entries(kind, &status);
  // The status is compared by number, so the order of the enumerators matters: one inserted among
  // the first would change which results count as unreadable. Leaving here keeps the caller's rows
  // untouched.
  if (static_cast<int>(status) >= 2) return false;
  std::vector<std::pair<double, ArchiveRow>> timed;
  timed.reserve(entries.size());
  for (const qv::ArchiveEntry& e : entries) {
    double t = 0;
    // The row is made in a statement of its own because the call fills t. As arguments of one
    // emplace_back call, t could be read before it was set.
    ArchiveRow row = archive_row(e, &t);
    timed.emplace_back(t, std::move(row));
  }
  // Sorts by the number, not by the shown text. Stable, so entries with equal times keep the
  // archive's order; that includes those with time 0, which come after every row with a later
  // time.
  std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& [t, row] : timed) rows.push_back(std::move(row));
  return true;
}

// Chooses the headline by the import's status, then adds the lines that hold for every status: the
// files passed over, if there were some, and the closing line.
Words archive_check_words(const qv::PollResult& poll) {
  const qv::ArchiveImportResult& im = poll.import;
  Words w;
  switch (im.status) {
    case qv::ArchiveImportStatus::Ok:
      // An update alone also counts as news: 0 deaths, 0 sessions and 2 updates give "Added 0
      // deaths and 0 sessions to the archive." and a second line for the 2 records.
      if (im.deaths_added + im.sessions_added + im.updated > 0) {
        w.headline = "Added " + count_text(im.deaths_added, "death", "deaths") + " and " +
                     count_text(im.sessions_added, "session", "sessions") + " to the archive.";
        if (im.updated >= 1)
          w.lines.push_back(count_text(im.updated, "record that went on was", "records that went on were") +
                            " brought up to date. The earlier copy is kept too.");
      } else if (poll.files_changed > 0) {
        w.headline = "Looked at the saved files. Nothing new to archive.";
      } else {
        w.headline = "Nothing new since the last look.";
      }
      break;
    case qv::ArchiveImportStatus::NotOurFile:
      w.headline = "A file that is not one of Dovrane Suite's saved files was passed over. Nothing was added.";
      break;
    case qv::ArchiveImportStatus::NotLoaded:
      w.headline = "Dovrane Kiv's own archive file could not be read, so nothing was added.";
      w.lines.push_back("The archive file was left alone.");
      break;
    case qv::ArchiveImportStatus::NotSaved:
      w.headline = "The archive could not be saved. What was archived before is still there.";
      break;
    default: break;
  }
  // Stands after the switch because files can be passed over whatever the import's status is.
  if (!im.problems.empty())
    w.lines.push_back(count_text(static_cast<double>(im.problems.size()), "saved file was", "saved files were") +
                      " passed over because the game was writing there or the file is not plain saved data. "
                      "Dovrane Kiv tries again at the next look.");
  w.lines.push_back("Your game's files were only read.");
  return w;
}

// Polls the watcher for the versions of the last scan, copies the counts out for the caller and
// lets archive_check_words() make the text. Without a data folder it returns before the poll, so
// ok stays false and the counts stay 0.
ArchiveCheck Kiv::check_archive() {
  ArchiveCheck out;
  if (env_.data_dir.empty()) {
    out.words.headline = "Dovrane Kiv's own folder could not be found, so the archive cannot be kept.";
    return out;
  }
  // Taken from the scan as it stands; no refresh is done here, so a version installed since then
  // is seen only after the next scan.
  std::vector<qv::WowFlavor> flavors;
  for (const FoundInstall& install : overview_.installs)
    for (const FoundFlavor& f : install.flavors) flavors.push_back(qv::WowFlavor{f.flavor, f.folder});
  const qv::PollResult poll = watcher_.poll(flavors);
  const qv::ArchiveImportResult& im = poll.import;
  out.ok = im.status == qv::ArchiveImportStatus::Ok;
  out.files_changed = poll.files_changed;
  out.deaths_added = im.deaths_added;
  out.sessions_added = im.sessions_added;
  out.updated = im.updated;
  out.words = archive_check_words(poll);
  // Only a look that changed the archive is journaled, so repeated looks with nothing new do not
  // fill the journal.
  if (out.ok && im.deaths_added + im.sessions_added + im.updated > 0) {
    const std::string text = std::to_string(im.deaths_added) + " death(s) and " + std::to_string(im.sessions_added) +
                             " session(s) added, " + std::to_string(im.updated) + " brought up to date, from " +
                             std::to_string(im.files_read) + " saved file(s)";
    // A failed journal entry adds a line but leaves ok as it is, since the import itself went
    // through.
    if (!add_journal("import", "ok", text)) out.words.lines.push_back(kNoJournal);
  }
  return out;
}

ArchiveView Kiv::archive() {
  ArchiveView view;
  if (env_.data_dir.empty()) {
    view.words.headline = "Dovrane Kiv's own folder could not be found, so there is no archive to show.";
    return view;
  }
  const bool deaths_ok = archive_rows(session_archive_, qv::ArchiveKind::Deaths, view.deaths);
  const bool sessions_ok = archive_rows(session_archive_, qv::ArchiveKind::Sessions, view.sessions);
  view.ok = deaths_ok && sessions_ok;
  if (!view.ok) {
    // One kind may have been read before the other failed. Its rows are dropped too, so the page
    // does not show half an archive under the words that it could not be read.
    view.deaths.clear();
    view.sessions.clear();
    view.words = Words{"Dovrane Kiv's own archive could not be read.",
                       {"The archive file was left alone. Nothing in the game was changed."}};
    return view;
  }
  if (view.deaths.empty() && view.sessions.empty()) {
    view.words.headline = "Nothing is archived yet.";
    view.words.lines.push_back(
        "Dovrane Suite saves your Death Log and your Session Summary when you log out. Dovrane Kiv copies "
        "them here while its window is open.");
  } else {
    view.words.headline =
        std::to_string(view.deaths.size()) + (view.deaths.size() == 1 ? " death and " : " deaths and ") +
        std::to_string(view.sessions.size()) + (view.sessions.size() == 1 ? " session are" : " sessions are") +
        " kept in Dovrane Kiv's archive.";
  }
  view.words.lines.push_back("This is Dovrane Kiv's own copy. It only grows, and the game's files are only read.");
  return view;
}

}  // namespace kiv
