#include "core/saved_vars_folders.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "core/planted_faults.h"
#include "core/side_thread.h"

namespace qv {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_stamp(std::string_view s) {
  if (s.size() != 19) return false;
  for (std::size_t i = 0; i < 19; ++i) {
    char want = 0;
    if (i == 4 || i == 7 || i == 13 || i == 16) want = '-';
    if (i == 10) want = '_';
    if (want ? s[i] != want : !is_digit(s[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<StampedFolderName> parse_stamped_folder_name(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size() + 19 || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view stamp = name.substr(prefix.size(), 19);
  if (!is_stamp(stamp)) return std::nullopt;
  std::string_view rest = name.substr(prefix.size() + 19);
  StampedFolderName out;
  out.stamp = std::string(stamp);
  if (rest.empty()) return out;
  if (rest.size() < 2 || rest[0] != '_') return std::nullopt;
  std::uint64_t n = 0;
  for (char c : rest.substr(1)) {
    if (!is_digit(c) || n > 100000) return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  out.number = n;
  return out;
}

std::vector<std::string> list_stamped_folders(const IFileSystem& fs, const std::string& root, std::string_view prefix) {
  struct Item {
    StampedFolderName parsed;
    std::string name;
  };
  std::vector<Item> items;
  if (root.empty()) return {};
  auto names = fs.list(root);
  if (!names) return {};
  for (auto& n : *names) {
    auto parsed = parse_stamped_folder_name(n, prefix);
    if (!parsed || !fs.is_dir(join_path(root, n))) continue;
    items.push_back({std::move(*parsed), std::move(n)});
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.parsed.stamp != b.parsed.stamp) return a.parsed.stamp < b.parsed.stamp;
    if (a.parsed.number != b.parsed.number) return a.parsed.number < b.parsed.number;
    return a.name < b.name;
  });
  std::vector<std::string> out;
  out.reserve(items.size());
  for (auto& i : items) out.push_back(std::move(i.name));
  return out;
}

std::string next_stamped_folder_name(const std::vector<std::string>& existing, std::string_view prefix,
                                     const std::string& stamp) {
  std::uint64_t n = 0;
  for (const auto& name : existing) {
    auto parsed = parse_stamped_folder_name(name, prefix);
    if (parsed && parsed->stamp == stamp) n = std::max(n, parsed->number);
  }
  std::string name = std::string(prefix) + stamp;
  if (n > 0) {
    name += '_';
    name += std::to_string(n + 1);
  }
  return name;
}

std::string making_folder_name(const std::string& folder) { return folder + ".making"; }
std::string removing_folder_name(const std::string& folder) { return folder + ".removing"; }

bool make_dirs_durable(const IFileSystem& fs, const std::string& folder) {
  if (fs.is_dir(folder)) return true;
  // The folders to be made, deepest first; each is synced into its parent.
  std::vector<std::string> missing;
  for (std::string dir = folder; !dir.empty() && dir != "/" && dir != "." && !fs.is_dir(dir); dir = parent_folder(dir))
    missing.push_back(dir);
  if (!fs.make_dirs(folder)) return false;
  for (const std::string& dir : missing) fs.sync_dir(parent_folder(dir));
  return true;
}

// Syncs every folder, several at once: each sync waits for the disk, and
// syncs waiting together are met by one commit of the file system's journal
// rather than one each. Nothing can see the folders in between (they lie
// inside a folder still under its making name), so only that all are synced
// before the caller goes on counts, not in which order. The helpers are not
// waited for, only the syncs: on a busy machine a helper may start late, and
// finds nothing left to do. True when all were synced.
bool sync_dirs_together(const IFileSystem& fs, const std::vector<std::string>& folders) {
  struct Shared {
    const IFileSystem* fs;
    std::vector<std::string> folders;
    std::atomic<std::size_t> next{0};
    std::mutex m;
    std::condition_variable cv;
    std::size_t done = 0;
    bool ok = true;
  };
  auto shared = std::make_shared<Shared>();
  shared->fs = &fs;
  shared->folders = folders;
  // Only folders claimed below are synced, and the caller waits for every
  // one, so fs is not used once this returns.
  auto work = [](const std::shared_ptr<Shared>& s) {
    for (std::size_t i; (i = s->next.fetch_add(1)) < s->folders.size();) {
      const bool ok = s->fs->sync_dir(s->folders[i]);
      const std::lock_guard<std::mutex> lock(s->m);
      s->ok = s->ok && ok;
      if (++s->done == s->folders.size()) s->cv.notify_all();
    }
  };
  constexpr std::size_t kMostAtOnce = 8;
  for (std::size_t n = 1; n < std::min(folders.size(), kMostAtOnce); ++n) {
    if (!SideThread::let_go([work, shared] { work(shared); })) break;  // the calling thread syncs what is left
  }
  work(shared);
  std::unique_lock<std::mutex> lock(shared->m);
  shared->cv.wait(lock, [&] { return shared->done == shared->folders.size(); });
  return shared->ok;
}

bool show_made_folder(const IFileSystem& fs, const std::string& making, const std::vector<std::string>& files,
                      const std::string& folder) {
  std::set<std::string> folders{making};
  for (const auto& f : files) {
    for (std::string dir = parent_folder(f); dir.size() > making.size() && dir.starts_with(making + "/");
         dir = parent_folder(dir))
      folders.insert(dir);
  }
  if (!fault_planted(PlantedFault::ShownFolderInsideUnsynced) &&
      !sync_dirs_together(fs, std::vector<std::string>(folders.rbegin(), folders.rend())))
    return false;
  if (!fs.rename(making, folder)) return false;
  if (fs.sync_dir(parent_folder(folder))) return true;
  if (fs.rename(folder, making)) fs.sync_dir(parent_folder(folder));
  return false;
}

void remove_stamped_folder(const IFileSystem& fs, const std::string& root, const std::string& name) {
  const std::string folder = join_path(root, name);
  const std::string doomed = removing_folder_name(folder);
  fs.remove_all(doomed);  // left by an earlier run that stopped halfway
  if (fs.rename(folder, doomed))
    fs.remove_all(doomed);
  else
    fs.remove_all(folder);
  // Gone for good: a power cut brings back neither the folder nor a
  // ".removing" folder for the start-up sweep.
  fs.sync_dir(root);
}

}  // namespace qv
