/*
 * Picks one game version's rows out of the ticket book and keeps them in a Lua file inside the
 * plans add-on folder. A write goes through a fixed order: build the text, parse it back, compare
 * it with the disk, take the folder's lock, prepare the folder, compare again, replace the file
 * and read it back. A step that ends the run returns at once with its own status or message.
 * Reading applies the same one-table test as writing.
 */
#include "reports/tickets_file.h"

#include <algorithm>

#include "core/lua_reader.h"
#include "install/plans_lock.h"
#include "plans/send_words.h"

namespace qv {

namespace {

constexpr std::size_t kTicketsReadLimit = 33554432;
constexpr char kTicketsName[] = "Tickets.lua";
constexpr char kTicketsTable[] = "DovraneSuiteTickets";

// A second global, another name or a value that is no table fails the test. The count is checked
// before index 0 is touched, so a file with no assignment is refused too.
bool holds_only_tickets_table(const ParseOutcome& parsed) {
  return parsed.file && parsed.file->assignments.size() == 1 && parsed.file->assignments[0].name == kTicketsTable &&
         parsed.file->assignments[0].value.is_table();
}

}  // namespace

std::vector<TicketEntry> tickets_for_flavor(const TicketBook& book, std::string_view flavor_word) {
  std::vector<TicketEntry> rows;
  for (const auto& [id, r] : book.tickets)
    if (r.flavor == flavor_word) rows.push_back(TicketEntry{id, r});
  // The map gives report id order; a stable sort by number keeps it for ties.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TicketEntry& a, const TicketEntry& b) { return a.record.number > b.record.number; });
  // The cut must follow the sort: with 501 rows it drops the last one, which has the lowest
  // number.
  if (rows.size() > kTicketsPerFile) rows.resize(kTicketsPerFile);
  return rows;
}

bool file_has_text(const IFileSystem& fs, const std::string& folder, const std::string& name, std::string_view text) {
  const std::string path = join_path(folder, name);
  if (!fs.is_file(path)) return false;
  std::string got;
  // A longer file cannot be equal, so the wanted size serves as the read cap.
  if (!fs.read_limited(path, got, text.size())) return false;
  return got == text;
}

TicketFileWrite write_tickets_file(const IFileSystem& fs, const WowFlavor& flavor,
                                   const std::vector<TicketEntry>& entries, std::string_view stamp) {
  TicketFileWrite out;
  const std::string text = tickets_file_text(entries, stamp);
  // Tested before the disk is touched, so a refusal here leaves the path empty and the old file as
  // it was.
  if (!holds_only_tickets_table(parse_saved_variables(text, ParseLimits{}))) {
    out.status = PlanSendStatus::Refused;
    out.message = "the tickets could not be written as plain data";
    return out;
  }
  // A first look that only reads and so needs no lock. It ends the call only when the add-on's
  // other files are in place as well; otherwise the full route below prepares them.
  if (plans_version_folder_ok(flavor)) {
    const std::string folder = plans_addon_folder(flavor);
    if (plans_tocs_in_place(fs, folder) && file_has_text(fs, folder, kTicketsName, text) &&
        fs.is_file(join_path(folder, "Plans.lua"))) {
      out.message = "already up to date";
      out.path = join_path(folder, kTicketsName);
      return out;
    }
  }
  // The plans folder's lock: never a write into a folder an install has
  // moved aside or is replacing.
  const PlansWriterLock lock(flavor);
  // Taken over before the refusal test, so a refused call still reports what was finished.
  out.recovered = lock.recovered();
  if (lock.refused()) {
    out.status = PlanSendStatus::NotWritten;
    out.message = lock.refusal();
    return out;
  }
  std::string folder, error;
  // Zero means ready. Any other result is cast straight to PlanSendStatus, so the two sets of
  // numbers must stay in step.
  const int prepared = prepare_plans_addon_folder(fs, flavor, true, false, &folder, &error, nullptr, {}, &out.swept);
  if (prepared != 0) {
    out.status = static_cast<PlanSendStatus>(prepared);
    out.message = error;
    return out;
  }
  out.path = join_path(folder, kTicketsName);
  // Compared again under the lock, since the first look may have failed only because another file
  // was absent.
  if (file_has_text(fs, folder, kTicketsName, text)) {
    out.message = "already up to date";
    return out;
  }
  ReplaceFailure failed = ReplaceFailure::None;
  if (!replace_file_durable(fs, out.path, text, &failed)) {
    // The new text is already in place here although written stays false, so callers must go by
    // the status.
    if (failed == ReplaceFailure::NotConfirmed) {
      out.status = PlanSendStatus::NotConfirmed;
      out.message =
          "the ticket file is in place but the disk did not confirm it; a power cut may bring back what was there";
      return out;
    }
    out.status = PlanSendStatus::NotWritten;
    out.message = "the ticket file could not be written; what was there is untouched";
    return out;
  }
  std::string back;
  if (!fs.read(out.path, back) || back != text) {
    out.status = PlanSendStatus::NotReadBack;
    out.message = "the ticket file is in place but did not read back the same";
    return out;
  }
  out.message = "written";
  out.written = true;
  // Looked up only after a real write; the "already up to date" returns leave suite_missing empty.
  if (suite_not_installed(fs, flavor)) out.suite_missing = kiv::file_suite_missing_words(flavor.flavor, "ticket");
  return out;
}

std::optional<Value> read_tickets_file(const IFileSystem& fs, const WowFlavor& flavor) {
  const std::string path = join_path(plans_addon_folder(flavor), kTicketsName);
  if (!fs.is_file(path)) return std::nullopt;
  std::string text;
  if (!fs.read_limited(path, text, kTicketsReadLimit) || text.size() > kTicketsReadLimit) return std::nullopt;
  ParseOutcome parsed = parse_saved_variables(text, ParseLimits{});
  if (!holds_only_tickets_table(parsed)) return std::nullopt;
  return parsed.file->assignments[0].value;
}

}  // namespace qv
