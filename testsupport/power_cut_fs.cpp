/*
 * Records the changes made through a wrapped file system and replays them in memory into the trees
 * a power cut could leave. Each recording method calls the real file system first and notes a
 * change only for what took effect there; a sync counts only if a SyncWatch, made before the call,
 * saw one. power_cut_states replays each prefix of that record through Replay, leaves out the name
 * changes that undo_sets picks, and renders unsynced bytes in up to four ways. The starting tree
 * must be the one that stood when recording began, since every replay starts from it. The record
 * and the held bytes of open files share one mutex.
 */
#include "testsupport/power_cut_fs.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>

#include "testsupport/power_cut_calls.h"

namespace kivtest {

namespace fsys = std::filesystem;

// Keys are paths relative to root with "/" between parts. An error ends the walk and what was read
// so far is returned, so a root that does not exist gives an empty tree.
Tree read_tree(const std::string& root) {
  Tree tree;
  std::error_code ec;
  for (auto it = fsys::recursive_directory_iterator(root, ec); !ec && it != fsys::recursive_directory_iterator();
       it.increment(ec)) {
    const fsys::path& p = it->path();
    const std::string rel = fsys::relative(p, root).generic_string();
    // This test comes first because is_directory and is_regular_file follow links: a link to a
    // file would otherwise be stored as a file of its own.
    if (it->is_symlink()) continue;
    if (it->is_directory()) {
      tree[rel].dir = true;
    } else if (it->is_regular_file()) {
      std::ifstream in(p, std::ios::binary);
      tree[rel].bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return tree;
}

// Works in two passes, removals before writes, so that a path turning from file to folder or back
// is free when its new kind is made.
void write_tree(const std::string& root, const Tree& tree) {
  // Only what differs is changed: far fewer calls than writing it all anew.
  const Tree now = read_tree(root);
  std::error_code ec;
  // Backwards through the sorted map, the entries in a folder come before the folder itself ("a/b"
  // sorts after "a"). Removing a path that is already gone is no error.
  for (auto it = now.rbegin(); it != now.rend(); ++it) {
    const auto want = tree.find(it->first);
    // A file whose bytes alone differ is left here; the second pass truncates and rewrites it.
    if (want == tree.end() || want->second.dir != it->second.dir) fsys::remove_all(fsys::path(root) / it->first, ec);
  }
  for (const auto& [rel, node] : tree) {
    const fsys::path p = fsys::path(root) / rel;
    const auto have = now.find(rel);
    if (node.dir) {
      fsys::create_directories(p, ec);
    } else if (have == now.end() || have->second != node) {
      // The tree may name a file without an entry for its folder, so the folder is made here too.
      fsys::create_directories(p.parent_path(), ec);
      std::ofstream(p, std::ios::binary | std::ios::trunc) << node.bytes;
    }
  }
}

PowerCutFs::PowerCutFs(std::string root) : root_(std::move(root)) {}

// Compares text only, so root_ must carry no trailing "/" and paths must spell the root the same
// way. With root "/tmp/r", "/tmp/r/a/b" gives "a/b", while "/tmp/rx/a" gives empty because the
// character after the root is "x". The root itself gives empty too.
std::string PowerCutFs::below(const std::string& path) const {
  if (path.size() <= root_.size() + 1 || path.compare(0, root_.size(), root_) != 0 || path[root_.size()] != '/')
    return {};
  return path.substr(root_.size() + 1);
}

// An empty path means outside the root, so such a change is dropped, and a rename is dropped when
// either end is outside. It locks mutex_, which is not recursive: a caller that already holds it
// would deadlock.
void PowerCutFs::note(FsChange change) const {
  if (change.path.empty() || (change.kind == FsChange::Kind::Rename && change.to.empty())) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  changes_.push_back(std::move(change));
}

// Whether the bytes count as synced comes from the watch, not from the `synced` argument, which
// only chooses the real call. `truncated` keeps its default of true, so a replay takes none of the
// earlier bytes as sure to stay.
bool PowerCutFs::write_with(const std::string& path, const void* data, std::size_t size, bool synced) const {
  const SyncWatch watch;
  const bool ok = synced ? real_.write(path, data, size) : real_.write_unsynced(path, data, size);
  if (ok)
    note({FsChange::Kind::Write,
          below(path),
          {},
          std::string(static_cast<const char*>(data), size),
          watch.file_syncs() > 0});
  return ok;
}

bool PowerCutFs::write(const std::string& path, const void* data, std::size_t size) const {
  return write_with(path, data, size, true);
}

bool PowerCutFs::write_unsynced(const std::string& path, const void* data, std::size_t size) const {
  return write_with(path, data, size, false);
}

bool PowerCutFs::write_unnamed(const std::string& folder, const void* data, std::size_t size, qv::FileHandle& out,
                               bool& same) const {
  const SyncWatch watch;
  if (!real_.write_unnamed(folder, data, size, out, same)) return false;
  const std::lock_guard<std::mutex> lock(mutex_);
  // There is no path to note yet, so the bytes wait under the descriptor number until link_unnamed
  // names them. An older entry with the same number is overwritten.
  unnamed_[out.fd()] = {{}, std::string(static_cast<const char*>(data), size), watch.file_syncs() > 0};
  return true;
}

// Copies the held entry and lets go of the lock before calling note, which takes the same mutex.
bool PowerCutFs::link_unnamed(const qv::FileHandle& file, const std::string& path) const {
  if (!real_.link_unnamed(file, path)) return false;
  Held held;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    held = unnamed_[file.fd()];
  }
  note({FsChange::Kind::Write, below(path), {}, std::move(held.bytes), held.synced});
  return true;
}

bool PowerCutFs::start_parts(const std::string& path, qv::FileHandle& out) const {
  // Must be asked before the real call, after which the path exists either way.
  const bool was = real_.exists(path);
  if (!real_.start_parts(path, out)) return false;
  // The removal has to come before the Create: Replay ignores a Create of a path that exists, and
  // the new file would then keep the old one's bytes and synced length.
  if (was) note({FsChange::Kind::Remove, below(path)});
  note({FsChange::Kind::Create, below(path)});
  const std::lock_guard<std::mutex> lock(mutex_);
  parts_[out.fd()] = {below(path), {}, false};
  return true;
}

// Each Write noted here carries all the bytes so far, not just the new part. Parts "ab" and "cd"
// in a row give one Write of "abcd"; with a sync between them a second Write of "abcd" is added,
// and as it is marked not truncated, the synced "ab" stays durable. It appends to changes_
// directly because note would lock the mutex again.
bool PowerCutFs::write_part(const qv::FileHandle& file, const void* data, std::size_t size) const {
  if (!real_.write_part(file, data, size)) return false;
  const std::lock_guard<std::mutex> lock(mutex_);
  Held& held = parts_[file.fd()];
  held.bytes.append(static_cast<const char*>(data), size);
  if (held.path.empty()) return true;
  // Noted under the same lock, so that a sync of parts on another thread
  // sees the writes in their order. Parts in a row make one change: a cut
  // between them leaves what a cut of the unsynced bytes leaves.
  if (!changes_.empty() && changes_.back().kind == FsChange::Kind::Write && changes_.back().path == held.path &&
      !changes_.back().synced)
    changes_.back().bytes = held.bytes;
  else
    changes_.push_back({FsChange::Kind::Write, held.path, {}, held.bytes, false, false});
  return true;
}

// The length is taken before the real sync, since another thread may write during it. With 100
// bytes held before and 50 more written meanwhile, only the first 100 are noted as synced, even if
// the Write of 150 stands earlier in the record.
bool PowerCutFs::sync_parts(const qv::FileHandle& file) const {
  Held before;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    before = parts_[file.fd()];
  }
  const SyncWatch watch;
  if (!real_.sync_parts(file)) return false;
  if (watch.file_syncs() > 0) {
    FsChange c{FsChange::Kind::SyncFile, before.path};
    c.upto = before.bytes.size();
    note(std::move(c));
  }
  return true;
}

bool PowerCutFs::finish_parts(qv::FileHandle& file) const {
  Held held;
  // The descriptor is read and its entry erased before the real call, which may change the handle.
  // Erased later, the entry could belong to another file that had been given the same number.
  const int fd = file.fd();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    held = parts_[fd];
    parts_.erase(fd);
  }
  const SyncWatch watch;
  const bool ok = real_.finish_parts(file);
  // Here `upto` keeps its default, so the sync covers the whole file.
  if (ok && watch.file_syncs() > 0) note({FsChange::Kind::SyncFile, held.path});
  return ok;
}

qv::IFileSystem::SyncAll PowerCutFs::sync_all_below(const std::string& folder) const {
  const SyncWatch watch;
  const SyncAll r = real_.sync_all_below(folder);
  // The path "." only keeps note from dropping the change; the replay does not look at the path of
  // a SyncAll.
  if (r == SyncAll::Synced && watch.fs_syncs() > 0) note({FsChange::Kind::SyncAll, "."});
  return r;
}

bool PowerCutFs::sync_file(const std::string& path) const {
  const SyncWatch watch;
  const bool ok = real_.sync_file(path);
  if (ok && watch.file_syncs() > 0) note({FsChange::Kind::SyncFile, below(path)});
  return ok;
}

// A folder's sync is seen in the same count as a file's. The root is noted as ".", the name
// parent_of gives for the folder of a top-level entry, so the two match in pending_name_changes.
bool PowerCutFs::sync_dir(const std::string& path) const {
  const SyncWatch watch;
  const bool ok = real_.sync_dir(path);
  // The root itself is a folder whose entries count too.
  if (ok && watch.file_syncs() > 0) note({FsChange::Kind::SyncDir, path == root_ ? std::string(".") : below(path)});
  return ok;
}

bool PowerCutFs::rename(const std::string& from, const std::string& to) const {
  const bool ok = real_.rename(from, to);
  if (ok) note({FsChange::Kind::Rename, below(from), below(to)});
  return ok;
}

bool PowerCutFs::rename_new(const std::string& from, const std::string& to) const {
  const bool ok = real_.rename_new(from, to);
  if (ok) note({FsChange::Kind::Rename, below(from), below(to)});
  return ok;
}

bool PowerCutFs::rename_over(const std::string& from, const std::string& to, qv::FileHandle& replaced) const {
  const bool ok = real_.rename_over(from, to, replaced);
  if (ok) note({FsChange::Kind::Rename, below(from), below(to)});
  return ok;
}

bool PowerCutFs::remove(const std::string& path) const {
  // A removal may succeed on a path that was not there; that changed nothing and must not be
  // noted.
  const bool was = real_.exists(path);
  const bool ok = real_.remove(path);
  if (ok && was) note({FsChange::Kind::Remove, below(path)});
  return ok;
}

bool PowerCutFs::remove_all(const std::string& path) const {
  const bool was = real_.exists(path);
  const bool ok = real_.remove_all(path);
  if (ok && was) note({FsChange::Kind::Remove, below(path)});
  return ok;
}

bool PowerCutFs::make_dirs(const std::string& path) const {
  std::vector<std::string> missing;  // deepest first
  // Collected before the real call, while it can still be seen which folders are new.
  for (std::string p = path; !p.empty() && p != "/" && !real_.is_dir(p); p = qv::parent_folder(p)) missing.push_back(p);
  const bool ok = real_.make_dirs(path);
  // Noted from the top down, because Replay refuses a folder whose parent is missing: with "a"
  // present, making "a/b/c" notes "a/b", then "a/b/c". Each is asked for again, so folders made
  // before a failure halfway are recorded too.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (real_.is_dir(*it)) note({FsChange::Kind::MakeDir, below(*it)});
  return ok;
}

bool PowerCutFs::create_new(const std::string& path) const {
  const bool ok = IFileSystem::create_new(path);
  if (ok) note({FsChange::Kind::Create, below(path)});
  return ok;
}

bool PowerCutFs::make_dir_new(const std::string& path) const {
  const bool ok = IFileSystem::make_dir_new(path);
  if (ok) note({FsChange::Kind::MakeDir, below(path)});
  return ok;
}

namespace {

// "a/b/c" gives "a/b", and "a" gives ".", which stands for the root.
std::string parent_of(const std::string& rel) {
  const std::size_t slash = rel.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : rel.substr(0, slash);
}

// These are the changes that last only once their folder is synced. A Write is not among them,
// which is why power_cut_states puts a Create before one that makes a file.
bool is_name_change(const FsChange& c) {
  return c.kind == FsChange::Kind::Create || c.kind == FsChange::Kind::MakeDir || c.kind == FsChange::Kind::Rename ||
         c.kind == FsChange::Kind::Remove;
}

// A file's bytes as the program left them, whether they are synced, and how
// many of the first ones are on the disk whatever happens to the rest.
struct FileObject {
  std::string bytes;
  bool pending = false;
  // Means something only while `pending` is set: a file from the starting tree has 0 here though
  // all its bytes are on the disk. It is never more than the size of `bytes`.
  std::size_t durable = 0;
};

std::size_t common_prefix(const std::string& a, const std::string& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// The tree while the changes are replayed: each path's node, files by object.
struct Replay {
  // A rename moves only the index, so bytes and sync state follow the file to its new name.
  // Objects are never erased, which keeps the indexes valid.
  std::map<std::string, int> files;  // path -> object
  std::set<std::string> dirs;
  std::vector<FileObject> objects;

  explicit Replay(const Tree& before) {
    for (const auto& [rel, node] : before) {
      if (node.dir) {
        dirs.insert(rel);
      } else {
        files[rel] = static_cast<int>(objects.size());
        objects.push_back({node.bytes, false});
      }
    }
  }
  bool has_folder(const std::string& rel) const { return rel == "." || dirs.count(rel) > 0; }
  bool exists(const std::string& rel) const { return files.count(rel) > 0 || dirs.count(rel) > 0; }
  // Removes the path and all below it. Names with one prefix stand together in a sorted container,
  // and the "/" in the prefix keeps a neighbour such as "ab" when "a" is dropped.
  void drop(const std::string& rel) {
    const std::string prefix = rel + "/";
    files.erase(rel);
    dirs.erase(rel);
    for (auto it = files.lower_bound(prefix); it != files.end() && it->first.starts_with(prefix);) it = files.erase(it);
    for (auto it = dirs.lower_bound(prefix); it != dirs.end() && it->starts_with(prefix);) it = dirs.erase(it);
  }
  void move(const std::string& from, const std::string& to) {
    // The source may be missing because the change that made it was undone, and so may the
    // target's folder; the rename then has no effect.
    if (!exists(from) || !has_folder(parent_of(to))) return;
    const std::string prefix = from + "/";
    std::map<std::string, int> moved_files;
    std::set<std::string> moved_dirs;
    for (const auto& [p, o] : files)
      if (p == from || p.starts_with(prefix)) moved_files[to + p.substr(from.size())] = o;
    for (const auto& d : dirs)
      if (d == from || d.starts_with(prefix)) moved_dirs.insert(to + d.substr(from.size()));
    // Both are dropped only after the new names are collected: `from` because it has moved, `to`
    // because a rename replaces what stood there.
    drop(from);
    drop(to);
    files.insert(moved_files.begin(), moved_files.end());
    dirs.insert(moved_dirs.begin(), moved_dirs.end());
  }
  static void settle(FileObject& obj) {
    obj.pending = false;
    obj.durable = obj.bytes.size();
  }
  void apply(const FsChange& c) {
    switch (c.kind) {
      case FsChange::Kind::Write: {
        // The file was made by the Create noted before (or was there).
        const auto it = files.find(c.path);
        // No object means that the Create of this file was undone, so its bytes have no name to
        // appear under.
        if (it == files.end()) return;
        FileObject& obj = objects[static_cast<std::size_t>(it->second)];
        const std::size_t kept = c.truncated ? 0 : common_prefix(obj.bytes, c.bytes);
        // Bytes stay sure only if they were durable before and are unchanged. Synced "abcd"
        // rewritten untruncated as "abXY" keeps 2; if only 1 byte had been durable in a pending
        // file, 1 would remain.
        obj.durable = obj.pending ? std::min(obj.durable, kept) : kept;
        obj.bytes = c.bytes;
        obj.pending = !c.synced;
        if (c.synced) obj.durable = obj.bytes.size();
        return;
      }
      case FsChange::Kind::Create:
        if (!exists(c.path) && has_folder(parent_of(c.path))) {
          files[c.path] = static_cast<int>(objects.size());
          objects.push_back({});
        }
        return;
      case FsChange::Kind::MakeDir:
        if (!exists(c.path) && has_folder(parent_of(c.path))) dirs.insert(c.path);
        return;
      case FsChange::Kind::Rename: move(c.path, c.to); return;
      case FsChange::Kind::Remove: drop(c.path); return;
      case FsChange::Kind::SyncFile:
        if (auto it = files.find(c.path); it != files.end()) {
          FileObject& obj = objects[static_cast<std::size_t>(it->second)];
          // A sync of parts may cover less than the file now holds; the rest stays pending. The
          // default npos is never below the size, so it settles the whole file.
          if (c.upto < obj.bytes.size())
            obj.durable = std::max(obj.durable, c.upto);
          else
            settle(obj);
        }
        return;
      case FsChange::Kind::SyncAll:
        for (FileObject& obj : objects) settle(obj);
        return;
      // Touches no bytes. Its effect on names is worked out beforehand by pending_name_changes.
      case FsChange::Kind::SyncDir: return;
    }
  }
  // cut: 0 bytes whole, 1 back to the durable ones, 2 cut halfway, 3 as long
  // as written with zeros for the unsynced bytes (for unsynced bytes).
  Tree tree(int cut, bool& any_pending) const {
    Tree t;
    for (const auto& d : dirs) t[d].dir = true;
    for (const auto& [p, o] : files) {
      const FileObject& obj = objects[static_cast<std::size_t>(o)];
      std::string bytes = obj.bytes;
      // With 4 of 10 bytes durable, cut 1 leaves 4, cut 2 leaves 4 + 6 / 2 = 7, and cut 3 leaves
      // 10 with the last 6 zeroed. any_pending is only ever set, so the caller must pass it in as
      // false.
      if (obj.pending && bytes.size() > obj.durable) {
        any_pending = true;
        if (cut == 1) bytes.resize(obj.durable);
        if (cut == 2) bytes.resize(obj.durable + (bytes.size() - obj.durable) / 2);
        if (cut == 3) std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(obj.durable), bytes.end(), '\0');
      }
      t[p].bytes = std::move(bytes);
    }
    return t;
  }
};

// The name changes before `point` that no later folder sync (before point)
// made durable, oldest first.
std::vector<std::size_t> pending_name_changes(const std::vector<FsChange>& changes, std::size_t point) {
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < point; ++i) {
    const FsChange& c = changes[i];
    if (!is_name_change(c)) continue;
    // For a rename from "a/x" to "b/y" this is "b": a sync of "a" alone leaves the rename pending.
    const std::string folder = parent_of(c.kind == FsChange::Kind::Rename ? c.to : c.path);
    bool synced = false;
    // Only syncs after the change and before the cut count; one at `point` or later has not
    // happened yet.
    for (std::size_t j = i + 1; j < point && !synced; ++j)
      synced = changes[j].kind == FsChange::Kind::SyncAll ||
               (changes[j].kind == FsChange::Kind::SyncDir && changes[j].path == folder);
    if (!synced) pending.push_back(i);
  }
  return pending;
}

// The folders whose entries a name change alters.
std::set<std::string> folders_of(const FsChange& c) {
  // Both ends of a rename count here, unlike in pending_name_changes, where only the target's
  // folder decides.
  std::set<std::string> f{parent_of(c.path)};
  if (c.kind == FsChange::Kind::Rename) f.insert(parent_of(c.to));
  return f;
}

// What a cut may undo of the pending name changes: the last n of them (n
// from 0 to all), and each rename with the later changes of its folders
// while a later change in another folder stays. Each set with its words.
std::vector<std::pair<std::set<std::size_t>, std::string>> undo_sets(const std::vector<FsChange>& changes,
                                                                     const std::vector<std::size_t>& pending) {
  std::vector<std::pair<std::set<std::size_t>, std::string>> sets;
  // Built by appending: GCC 12 warns (-Wrestrict) on a text before "+".
  std::string of = " of ";
  of += std::to_string(pending.size());
  of += " unsynced name changes undone";
  // With changes 2, 5 and 7 pending, this gives the sets {}, {7}, {5, 7} and {2, 5, 7}.
  for (std::size_t undone = 0; undone <= pending.size(); ++undone)
    sets.push_back({std::set<std::size_t>(pending.end() - static_cast<std::ptrdiff_t>(undone), pending.end()),
                    std::to_string(undone).append(of)});
  // The last pending change is left out, as nothing later could stay. If a rename within "a" is
  // followed by one within "b", the first is undone alone here, which no set of the last n gives.
  for (std::size_t k = 0; k + 1 < pending.size(); ++k) {
    const FsChange& c = changes[pending[k]];
    if (c.kind != FsChange::Kind::Rename) continue;
    const std::set<std::string> mine = folders_of(c);
    std::set<std::size_t> undo{pending[k]};
    bool one_stays = false;
    for (std::size_t l = k + 1; l < pending.size(); ++l) {
      bool shared = false;
      for (const std::string& f : folders_of(changes[pending[l]])) shared = shared || mine.count(f) > 0;
      if (shared)
        undo.insert(pending[l]);
      else
        one_stays = true;
    }
    // When every later change shares a folder, the set equals one of those made above and is not
    // added again.
    if (one_stays)
      sets.push_back(
          {std::move(undo),
           std::string("the rename of ").append(c.path).append(" undone while later ones in other folders stay")});
  }
  return sets;
}

}  // namespace

std::vector<PowerCutState> power_cut_states(const Tree& before, const std::vector<FsChange>& changes) {
  // A write that makes a file is a name change of its folder too: noted as a
  // Create just before it, so that it can be undone.
  std::vector<FsChange> all;
  {
    // Follows which paths exist, so that only the write that makes a file gets a Create. Both are
    // applied at once, and a second write to the same path then gets none. From here on, points
    // and the indexes in the undo sets count in `all`, not in `changes`.
    Replay r(before);
    for (const FsChange& c : changes) {
      if (c.kind == FsChange::Kind::Write && !r.exists(c.path)) {
        all.push_back({FsChange::Kind::Create, c.path});
        r.apply(all.back());
      }
      all.push_back(c);
      r.apply(c);
    }
  }
  std::vector<PowerCutState> out;
  std::map<std::size_t, std::size_t> seen;  // the tree's hash -> its state
  const std::hash<std::string> hash;
  const std::hash<std::string_view> hash_bytes;
  for (std::size_t point = 0; point <= all.size(); ++point) {
    const std::vector<std::size_t> pending = pending_name_changes(all, point);
    for (const auto& [skip, undone_how] : undo_sets(all, pending)) {
      // Each set is replayed from the start, because leaving out one change can make later ones
      // void, such as a write to a file whose Create was undone.
      Replay r(before);
      for (std::size_t i = 0; i < point; ++i)
        if (!skip.count(i)) r.apply(all[i]);
      for (int cut = 0; cut < 4; ++cut) {
        bool any_pending = false;
        Tree t = r.tree(cut, any_pending);
        // Without unsynced bytes the other cuts would give the same tree as cut 0.
        if (cut > 0 && !any_pending) break;
        // The key spells out the tree in path order. The "/" after a folder's name tells it from
        // an empty file of the same name.
        std::string key;
        for (const auto& [p, n] : t) {
          key += p;
          if (n.dir) {
            key += "/\n";
          } else {
            // A large file counts by its hash: far less to copy.
            key += '\n';
            key += std::to_string(n.bytes.size());
            key += '\n';
            key += std::to_string(hash_bytes(n.bytes));
            key += '\n';
          }
        }
        const bool after_all = point == all.size();
        // A tree found before is not added again, but it must still be marked if the last point
        // can leave it too.
        if (const auto it = seen.find(hash(key)); it != seen.end()) {
          out[it->second].after_all = out[it->second].after_all || after_all;
          continue;
        }
        seen.emplace(hash(key), out.size());
        // The order must match the cut numbers in Replay::tree.
        const char* const cuts[] = {"", ", unsynced bytes lost", ", unsynced bytes cut",
                                    ", unsynced bytes left as zeros"};
        out.push_back({point, after_all, undone_how + cuts[cut], std::move(t)});
      }
    }
  }
  return out;
}

// Must run in the process that made the names, since it looks for its own id. For process 42,
// "d/.kiv-new42-7" becomes "d/.kiv-new999999999-7"; the closing "-" keeps names of process 421
// untouched.
Tree as_after_reboot(const Tree& tree) {
  const std::string ours = std::string(".kiv-new").append(std::to_string(::getpid())).append("-");
  const std::string gone = ".kiv-new999999999-";
  Tree out;
  for (const auto& [path, node] : tree) {
    std::string p = path;
    // Repeats because several parts of one path may carry the id. It ends because the replacement
    // does not contain the text searched for.
    for (std::size_t at; (at = p.find(ours)) != std::string::npos;) p.replace(at, ours.size(), gone);
    out[p] = node;
  }
  return out;
}

// A mark counts anywhere in the path, so an ordinary file inside a leftover folder, such as
// "x.removing/b", is a leftover too.
bool leftover_name(const std::string& path) {
  for (const char* mark : {".making", ".removing", ".qv-new", ".qv-restore", ".kiv-new", ".kiv-carry", ".thandrel-new-",
                           ".thandrel-old-", ".thandrel-log-"})
    if (path.find(mark) != std::string::npos) return true;
  return false;
}

}  // namespace kivtest
