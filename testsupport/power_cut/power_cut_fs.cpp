#include "testsupport/power_cut/power_cut_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "testsupport/power_cut/power_cut_calls.h"

namespace kivtest {

namespace fsys = std::filesystem;

namespace {

// Reads the open folder dirfd (whose path below the root is rel) into the
// tree, and closes it: plain calls, as a test reads thousands of trees.
void read_folder(int dirfd, const std::string& rel, Tree& tree) {
  DIR* d = ::fdopendir(dirfd);
  if (!d) {
    ::close(dirfd);
    return;
  }
  const int fd = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = rel.empty() ? std::string(name) : std::string(rel).append("/").append(name);
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      tree[path].dir = true;
      const int sub = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) read_folder(sub, path, tree);
    } else if (type == DT_REG) {
      const int file = ::openat(fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (file < 0) continue;
      std::string& bytes = tree[path].bytes;
      struct stat st;
      bytes.resize(::fstat(file, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0);
      std::size_t got = 0;
      for (;;) {
        if (got == bytes.size()) bytes.resize(got + 65536);
        const ssize_t n = ::read(file, bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (got == static_cast<std::size_t>(st.st_size)) break;
      }
      bytes.resize(got);
      ::close(file);
    }
  }
  ::closedir(d);
}

}  // namespace

Tree read_tree(const std::string& root) {
  Tree tree;
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) read_folder(fd, {}, tree);
  return tree;
}

void write_tree(const std::string& root, const Tree& tree) { write_tree(root, tree, read_tree(root)); }

void write_tree(const std::string& root, const Tree& tree, const Tree& now) {
  // Only what differs is changed: far fewer calls than writing it all anew.
  std::error_code ec;
  for (auto it = now.rbegin(); it != now.rend(); ++it) {
    const auto want = tree.find(it->first);
    if (want == tree.end() || want->second.dir != it->second.dir) fsys::remove_all(fsys::path(root) / it->first, ec);
  }
  // A folder comes before what is in it (the map's order).
  for (const auto& [rel, node] : tree) {
    const auto have = now.find(rel);
    if (have != now.end() && have->second == node) continue;
    const std::string p = root + "/" + rel;
    if (node.dir) {
      ::mkdir(p.c_str(), 0777);
      continue;
    }
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      fsys::create_directories(fsys::path(p).parent_path(), ec);
      fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd < 0) continue;
    for (std::size_t done = 0; done < node.bytes.size();) {
      const ssize_t n = ::write(fd, node.bytes.data() + done, node.bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
}

namespace {
// Every change of a name in a folder or of a file's bytes, and the folder's
// own removal or move.
constexpr uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                              IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
}  // namespace

TreeKeeper::TreeKeeper(std::string root) : root_(std::move(root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  read_all();
}

TreeKeeper::~TreeKeeper() {
  if (fd_ >= 0) ::close(fd_);
}

void TreeKeeper::watch_folders_in(const std::string& rel) {
  if (fd_ < 0) return;
  const auto add = [&](const std::string& folder) {
    const int wd = ::inotify_add_watch(fd_, (folder.empty() ? root_ : root_ + "/" + folder).c_str(), kWatched);
    // A folder watched before under another name (renamed since) keeps its watch.
    if (wd >= 0) folders_[wd] = folder;
  };
  if (rel.empty() || tree_.count(rel)) add(rel);
  const std::string prefix = rel.empty() ? std::string() : rel + "/";
  for (auto it = tree_.lower_bound(prefix); it != tree_.end() && it->first.starts_with(prefix); ++it)
    if (it->second.dir) add(it->first);
}

void TreeKeeper::read_all() {
  drain(false);
  folders_.clear();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  overflowed_ = false;
  dirty_.clear();
  tree_ = read_tree(root_);
  watch_folders_in("");
}

void TreeKeeper::read_again(const std::string& rel) {
  const std::string prefix = rel + "/";
  tree_.erase(rel);
  for (auto it = tree_.lower_bound(prefix); it != tree_.end() && it->first.starts_with(prefix);) it = tree_.erase(it);
  const std::string path = root_ + "/" + rel;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISREG(st.st_mode)) {
    const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) return;
    std::string& bytes = tree_[rel].bytes;
    char buf[65536];
    for (ssize_t n; (n = ::read(file, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
    ::close(file);
  } else if (S_ISDIR(st.st_mode)) {
    tree_[rel].dir = true;
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) read_folder(dir, rel, tree_);
    watch_folders_in(rel);
  }
}

void TreeKeeper::drain(bool keep) {
  if (fd_ < 0) {
    overflowed_ = overflowed_ || keep;
    return;
  }
  alignas(inotify_event) char buf[65536];
  for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
    for (char* at = buf; at < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(at);
      at += sizeof(inotify_event) + e->len;
      if (e->mask & IN_Q_OVERFLOW) overflowed_ = true;
      if (e->mask & IN_IGNORED) folders_.erase(e->wd);
      const auto folder = folders_.find(e->wd);
      if (!keep || folder == folders_.end()) continue;
      if (e->len > 0 && e->name[0]) {
        dirty_.insert(folder->second.empty() ? std::string(e->name) : folder->second + "/" + e->name);
      } else if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // Its parent's watch names it too; read again from the top to be sure.
        if (folder->second.empty()) overflowed_ = true;
        dirty_.insert(folder->second);
      }
    }
  }
}

const Tree& TreeKeeper::tree() {
  drain(true);
  if (overflowed_ || fd_ < 0) {
    read_all();
    return tree_;
  }
  // Each changed name once: one inside another is read with it.
  std::string last;
  for (const std::string& rel : dirty_) {
    if (rel.empty()) continue;
    if (!last.empty() && rel.starts_with(last) && rel.size() > last.size() && rel[last.size()] == '/') continue;
    read_again(rel);
    last = rel;
  }
  dirty_.clear();
  // The watches added above may have seen the reading itself (nothing changes).
  drain(false);
  return tree_;
}

void TreeKeeper::write(const Tree& want) {
  tree();
  write_tree(root_, want, tree_);
  std::vector<std::string> made;  // the folders the write made, each before those inside it
  for (const auto& [rel, node] : want)
    if (node.dir)
      if (const auto it = tree_.find(rel); it == tree_.end() || !it->second.dir) made.push_back(rel);
  tree_ = want;
  // What the write itself changed is known; what it made is watched from now on.
  drain(false);
  for (const std::string& rel : made) {
    const int wd = ::inotify_add_watch(fd_, (root_ + "/" + rel).c_str(), kWatched);
    if (wd >= 0) folders_[wd] = rel;
  }
}

PowerCutFs::PowerCutFs(std::string root) : root_(std::move(root)) {}

std::string PowerCutFs::below(const std::string& path) const {
  if (path.size() <= root_.size() + 1 || path.compare(0, root_.size(), root_) != 0 || path[root_.size()] != '/')
    return {};
  return path.substr(root_.size() + 1);
}

void PowerCutFs::note(FsChange change) const {
  if (change.path.empty() || (change.kind == FsChange::Kind::Rename && change.to.empty())) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  changes_.push_back(std::move(change));
}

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
  unnamed_[out.fd()] = {{}, std::string(static_cast<const char*>(data), size), watch.file_syncs() > 0};
  return true;
}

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
  const bool was = real_.exists(path);
  if (!real_.start_parts(path, out)) return false;
  if (was) note({FsChange::Kind::Remove, below(path)});
  note({FsChange::Kind::Create, below(path)});
  const std::lock_guard<std::mutex> lock(mutex_);
  parts_[out.fd()] = {below(path), {}, false};
  return true;
}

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
  const int fd = file.fd();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    held = parts_[fd];
    parts_.erase(fd);
  }
  const SyncWatch watch;
  const bool ok = real_.finish_parts(file);
  if (ok && watch.file_syncs() > 0) note({FsChange::Kind::SyncFile, held.path});
  return ok;
}

qv::IFileSystem::SyncAll PowerCutFs::sync_all_below(const std::string& folder) const {
  const SyncWatch watch;
  const SyncAll r = real_.sync_all_below(folder);
  if (r == SyncAll::Synced && watch.fs_syncs() > 0) note({FsChange::Kind::SyncAll, "."});
  return r;
}

bool PowerCutFs::sync_file(const std::string& path) const {
  const SyncWatch watch;
  const bool ok = real_.sync_file(path);
  if (ok && watch.file_syncs() > 0) note({FsChange::Kind::SyncFile, below(path)});
  return ok;
}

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
  for (std::string p = path; !p.empty() && p != "/" && !real_.is_dir(p); p = qv::parent_folder(p)) missing.push_back(p);
  const bool ok = real_.make_dirs(path);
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

std::string parent_of(const std::string& rel) {
  const std::size_t slash = rel.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : rel.substr(0, slash);
}

bool is_name_change(const FsChange& c) {
  return c.kind == FsChange::Kind::Create || c.kind == FsChange::Kind::MakeDir || c.kind == FsChange::Kind::Rename ||
         c.kind == FsChange::Kind::Remove;
}

// A file's bytes as the program left them, whether they are synced, and how
// many of the first ones are on the disk whatever happens to the rest. The
// bytes are shared with the change that wrote them, so that a replay is
// copied without copying any file.
struct FileObject {
  std::shared_ptr<const std::string> bytes = std::make_shared<const std::string>();
  bool pending = false;
  std::size_t durable = 0;
};

std::size_t common_prefix(const std::string& a, const std::string& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// The tree while the changes are replayed: each path's node, files by object.
struct Replay {
  std::map<std::string, int> files;  // path -> object
  std::set<std::string> dirs;
  std::vector<FileObject> objects;

  explicit Replay(const Tree& before) {
    for (const auto& [rel, node] : before) {
      if (node.dir) {
        dirs.insert(rel);
      } else {
        files[rel] = static_cast<int>(objects.size());
        objects.push_back({std::make_shared<const std::string>(node.bytes), false});
      }
    }
  }
  bool has_folder(const std::string& rel) const { return rel == "." || dirs.count(rel) > 0; }
  bool exists(const std::string& rel) const { return files.count(rel) > 0 || dirs.count(rel) > 0; }
  void drop(const std::string& rel) {
    const std::string prefix = rel + "/";
    files.erase(rel);
    dirs.erase(rel);
    for (auto it = files.lower_bound(prefix); it != files.end() && it->first.starts_with(prefix);) it = files.erase(it);
    for (auto it = dirs.lower_bound(prefix); it != dirs.end() && it->starts_with(prefix);) it = dirs.erase(it);
  }
  void move(const std::string& from, const std::string& to) {
    if (!exists(from) || !has_folder(parent_of(to))) return;
    const std::string prefix = from + "/";
    std::map<std::string, int> moved_files;
    std::set<std::string> moved_dirs;
    if (const auto it = files.find(from); it != files.end()) moved_files[to] = it->second;
    for (auto it = files.lower_bound(prefix); it != files.end() && it->first.starts_with(prefix); ++it)
      moved_files[to + it->first.substr(from.size())] = it->second;
    if (dirs.count(from)) moved_dirs.insert(to);
    for (auto it = dirs.lower_bound(prefix); it != dirs.end() && it->starts_with(prefix); ++it)
      moved_dirs.insert(to + it->substr(from.size()));
    drop(from);
    drop(to);
    files.insert(moved_files.begin(), moved_files.end());
    dirs.insert(moved_dirs.begin(), moved_dirs.end());
  }
  static void settle(FileObject& obj) {
    obj.pending = false;
    obj.durable = obj.bytes->size();
  }
  // bytes: the change's bytes, shared (for a Write).
  void apply(const FsChange& c, const std::shared_ptr<const std::string>& bytes) {
    switch (c.kind) {
      case FsChange::Kind::Write: {
        // The file was made by the Create noted before (or was there).
        const auto it = files.find(c.path);
        if (it == files.end()) return;
        FileObject& obj = objects[static_cast<std::size_t>(it->second)];
        const std::size_t kept = c.truncated ? 0 : common_prefix(*obj.bytes, c.bytes);
        obj.durable = obj.pending ? std::min(obj.durable, kept) : kept;
        obj.bytes = bytes;
        obj.pending = !c.synced;
        if (c.synced) obj.durable = obj.bytes->size();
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
          if (c.upto < obj.bytes->size())
            obj.durable = std::max(obj.durable, c.upto);
          else
            settle(obj);
        }
        return;
      case FsChange::Kind::SyncAll:
        for (FileObject& obj : objects) settle(obj);
        return;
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
      std::string bytes = *obj.bytes;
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
    const std::string folder = parent_of(c.kind == FsChange::Kind::Rename ? c.to : c.path);
    bool synced = false;
    for (std::size_t j = i + 1; j < point && !synced; ++j)
      synced = changes[j].kind == FsChange::Kind::SyncAll ||
               (changes[j].kind == FsChange::Kind::SyncDir && changes[j].path == folder);
    if (!synced) pending.push_back(i);
  }
  return pending;
}

// The folders whose entries a name change alters.
std::set<std::string> folders_of(const FsChange& c) {
  std::set<std::string> f{parent_of(c.path)};
  if (c.kind == FsChange::Kind::Rename) f.insert(parent_of(c.to));
  return f;
}

// Whether one path is the other or lies inside it.
bool same_or_inside(const std::string& a, const std::string& b) {
  const std::string& shorter = a.size() < b.size() ? a : b;
  const std::string& longer = a.size() < b.size() ? b : a;
  return longer.compare(0, shorter.size(), shorter) == 0 &&
         (longer.size() == shorter.size() || longer[shorter.size()] == '/');
}

// Whether a later name change needs an earlier one: it names (or lies in or
// around) a path the earlier one named, so it could not stand without it.
bool needs(const FsChange& later, const FsChange& earlier) {
  for (const std::string* a : {&later.path, &later.to})
    for (const std::string* b : {&earlier.path, &earlier.to})
      if (!a->empty() && !b->empty() && same_or_inside(*a, *b)) return true;
  return false;
}

// What a cut may undo of the pending name changes: the last n of them (n
// from 0 to all); each rename with the later changes of its folders while a
// later change in another folder stays (a journal keeps each folder's
// changes in order); and each rename with only the later changes that need
// it while the others stay, in its own folders too (no order is promised
// between changes of a folder until it is synced, and a file system that
// writes a synced file's name apart from its folder's other changes, as
// btrfs does, can keep a later change and lose an earlier one). Each set
// once, with its words.
std::vector<std::pair<std::set<std::size_t>, std::string>> undo_sets(const std::vector<FsChange>& changes,
                                                                     const std::vector<std::size_t>& pending) {
  std::vector<std::pair<std::set<std::size_t>, std::string>> sets;
  // Built by appending: GCC 12 warns (-Wrestrict) on a text before "+".
  std::string of = " of ";
  of += std::to_string(pending.size());
  of += " unsynced name changes undone";
  for (std::size_t undone = 0; undone <= pending.size(); ++undone)
    sets.push_back({std::set<std::size_t>(pending.end() - static_cast<std::ptrdiff_t>(undone), pending.end()),
                    std::to_string(undone).append(of)});
  for (std::size_t k = 0; k + 1 < pending.size(); ++k) {
    const FsChange& c = changes[pending[k]];
    if (c.kind != FsChange::Kind::Rename) continue;
    const std::set<std::string> mine = folders_of(c);
    std::set<std::size_t> by_folder{pending[k]}, by_need{pending[k]};
    bool other_folder_stays = false, one_stays = false;
    for (std::size_t l = k + 1; l < pending.size(); ++l) {
      const FsChange& later = changes[pending[l]];
      bool shared = false;
      for (const std::string& f : folders_of(later)) shared = shared || mine.count(f) > 0;
      if (shared)
        by_folder.insert(pending[l]);
      else
        other_folder_stays = true;
      bool needed = false;
      for (std::size_t u : by_need) needed = needed || needs(later, changes[u]);
      if (needed)
        by_need.insert(pending[l]);
      else
        one_stays = true;
    }
    const bool same = by_need == by_folder;
    if (other_folder_stays)
      sets.push_back(
          {std::move(by_folder),
           std::string("the rename of ").append(c.path).append(" undone while later ones in other folders stay")});
    if (one_stays && !same)
      sets.push_back(
          {std::move(by_need),
           std::string("the rename of ").append(c.path).append(" undone while later ones that do not need it stay")});
  }
  return sets;
}

}  // namespace

std::vector<PowerCutState> power_cut_states(const Tree& before, const std::vector<FsChange>& changes) {
  // A write that makes a file is a name change of its folder too: noted as a
  // Create just before it, so that it can be undone.
  std::vector<FsChange> all;
  std::vector<std::shared_ptr<const std::string>> bytes;  // each Write's bytes, shared by every replay
  {
    Replay r(before);
    for (const FsChange& c : changes) {
      if (c.kind == FsChange::Kind::Write && !r.exists(c.path)) {
        all.push_back({FsChange::Kind::Create, c.path});
        bytes.push_back(nullptr);
        r.apply(all.back(), nullptr);
      }
      all.push_back(c);
      bytes.push_back(c.kind == FsChange::Kind::Write ? std::make_shared<const std::string>(c.bytes) : nullptr);
      r.apply(c, bytes.back());
    }
  }
  // The replay of the first i changes, kept for the i where an undone set
  // begins: every set of a point replays the changes before its first
  // undone one alike. The first pending change never moves back, so the
  // replays before it are dropped but the last.
  std::map<std::size_t, Replay> prefixes;
  prefixes.emplace(0, Replay(before));
  auto prefix = [&](std::size_t n) {
    auto it = std::prev(prefixes.upper_bound(n));
    if (it->first == n) return it->second;
    Replay r = it->second;
    for (std::size_t i = it->first; i < n; ++i) r.apply(all[i], bytes[i]);
    prefixes.emplace(n, r);
    return r;
  };
  std::vector<PowerCutState> out;
  std::map<std::size_t, std::size_t> seen;  // the tree's hash -> its state
  const std::hash<std::string> hash;
  const std::hash<std::string_view> hash_bytes;
  // The hash of each shared file's bytes, kept with them (so that no other
  // bytes come to the same address).
  std::map<const std::string*, std::pair<std::shared_ptr<const std::string>, std::size_t>> whole_hashes;
  for (std::size_t point = 0; point <= all.size(); ++point) {
    const std::vector<std::size_t> pending = pending_name_changes(all, point);
    prefixes.erase(prefixes.begin(), std::prev(prefixes.upper_bound(pending.empty() ? point : pending.front())));
    for (const auto& [skip, undone_how] : undo_sets(all, pending)) {
      const std::size_t first = skip.empty() ? point : std::min(point, *skip.begin());
      Replay r = prefix(first);
      for (std::size_t i = first; i < point; ++i)
        if (!skip.count(i)) r.apply(all[i], bytes[i]);
      for (int cut = 0; cut < 4; ++cut) {
        // The tree's key first, from the replay; the tree only when new.
        bool any_pending = false;
        std::string key;
        for (const auto& d : r.dirs) key.append(d).append("/\n");
        for (const auto& [p, o] : r.files) {
          const FileObject& obj = r.objects[static_cast<std::size_t>(o)];
          const std::string& whole = *obj.bytes;
          std::size_t size = whole.size(), h = 0;
          if (obj.pending && whole.size() > obj.durable && cut > 0) {
            any_pending = true;
            if (cut == 3) {
              std::string zeros = whole;
              std::fill(zeros.begin() + static_cast<std::ptrdiff_t>(obj.durable), zeros.end(), '\0');
              h = hash_bytes(zeros);
            } else {
              size = cut == 1 ? obj.durable : obj.durable + (whole.size() - obj.durable) / 2;
              h = hash_bytes(std::string_view(whole).substr(0, size));
            }
          } else {
            any_pending = any_pending || (obj.pending && whole.size() > obj.durable);
            const auto [it, added] = whole_hashes.try_emplace(&whole);
            if (added) it->second = {obj.bytes, hash_bytes(whole)};
            h = it->second.second;
          }
          // A large file counts by its hash: far less to copy.
          key.append(p).append("\n").append(std::to_string(size)).append("\n").append(std::to_string(h)).append("\n");
        }
        if (cut > 0 && !any_pending) break;
        const bool after_all = point == all.size();
        if (const auto it = seen.find(hash(key)); it != seen.end()) {
          out[it->second].after_all = out[it->second].after_all || after_all;
          continue;
        }
        seen.emplace(hash(key), out.size());
        const char* const cuts[] = {"", ", unsynced bytes lost", ", unsynced bytes cut",
                                    ", unsynced bytes left as zeros"};
        bool unused = false;
        out.push_back({point, after_all, undone_how + cuts[cut], r.tree(cut, unused)});
      }
    }
  }
  return out;
}

std::size_t tree_hash(const Tree& tree) {
  const std::hash<std::string_view> hash;
  std::string key;
  for (const auto& [p, n] : tree) {
    key.append(p);
    if (n.dir)
      key.append("/\n");
    else
      key.append("\n")
          .append(std::to_string(n.bytes.size()))
          .append("\n")
          .append(std::to_string(hash(n.bytes)))
          .append("\n");
  }
  return hash(key);
}

Tree as_after_reboot(const Tree& tree) {
  const std::string ours = std::string(".kiv-new").append(std::to_string(::getpid())).append("-");
  const std::string gone = ".kiv-new999999999-";
  Tree out;
  for (const auto& [path, node] : tree) {
    std::string p = path;
    for (std::size_t at; (at = p.find(ours)) != std::string::npos;) p.replace(at, ours.size(), gone);
    out[p] = node;
  }
  return out;
}

bool leftover_name(const std::string& path) {
  for (const char* mark : {".making", ".removing", ".qv-new", ".qv-restore", ".kiv-new", ".kiv-carry", ".thandrel-new-",
                           ".thandrel-old-", ".thandrel-log-"})
    if (path.find(mark) != std::string::npos) return true;
  return false;
}

std::string power_cut_work_base() {
  const char* const shm = "/dev/shm";
  struct statfs kind;
  struct statvfs room;
  if (::statfs(shm, &kind) != 0 || kind.f_type != TMPFS_MAGIC || ::access(shm, W_OK | X_OK) != 0 ||
      ::statvfs(shm, &room) != 0)
    return {};
  // The largest test holds a few tens of MB at once.
  const unsigned long long free_bytes = static_cast<unsigned long long>(room.f_bavail) * room.f_frsize;
  return free_bytes >= (512ull << 20) ? std::string(shm) : std::string();
}

}  // namespace kivtest
