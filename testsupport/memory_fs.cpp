/*
 * Keeps a file tree in memory as one map from absolute path to node and carries out file
 * operations on it. A path is first turned into a key by resolve, which follows links, and the
 * work is then done on keys alone. Public calls hold mu_, directly or through another public call,
 * while resolve, find, parent_is_dir and the helpers ending in _locked expect it to be held
 * already. A node is stored only after its parent directory was checked or made, and clock_ stamps
 * new and rewritten nodes.
 */
#include "testsupport/memory_fs.h"

#include <algorithm>
#include <cerrno>

namespace kivtest {

namespace {

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  // Empty pieces are dropped, so "//a/" gives just "a" and a path of slashes alone gives an empty
  // list, which resolve turns into the root.
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// Expects an absolute key. The root is its own parent, so ".." at the top stays there.
std::string parent_of(const std::string& key) {
  std::size_t slash = key.rfind('/');
  return slash == 0 ? "/" : key.substr(0, slash);
}

std::string child_of(const std::string& key, const std::string& name) {
  return key == "/" ? "/" + name : key + "/" + name;
}

bool is_below(const std::string& key, const std::string& root) {
  if (root == "/") return key != "/";
  // The slash after the prefix is checked so that "/ab" does not count as below "/a". A key is not
  // below itself either.
  return key.size() > root.size() && key.compare(0, root.size(), root) == 0 && key[root.size()] == '/';
}

}  // namespace

// The root node has to exist from the start, because parent_is_dir looks it up for entries at the
// top level.
MemoryFs::MemoryFs() { nodes_["/"] = Node{}; }

// Walks the path from the root, so a relative path is read as if it began with a slash. Missing
// components are no error: the result is the key where the entry would be, and callers use find to
// see whether it exists. With follow_last false a link at the end is returned itself, which is
// what renaming and removing need.
std::optional<std::string> MemoryFs::resolve(const std::string& path, bool follow_last) const {
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  std::vector<std::string> todo = split(path);
  std::reverse(todo.begin(), todo.end());  // a stack: next component last
  std::string cur = "/";
  int hops = 0;
  while (!todo.empty()) {
    std::string c = std::move(todo.back());
    todo.pop_back();
    if (c == ".") continue;
    if (c == "..") {
      cur = parent_of(cur);
      continue;
    }
    std::string next = child_of(cur, c);
    const Node* n = find(next);
    const bool last = todo.empty();
    if (n && n->kind == Kind::Link && (!last || follow_last)) {
      // Ends link cycles, which would otherwise keep refilling the stack for ever.
      if (++hops > 40) return std::nullopt;
      std::vector<std::string> target = split(n->data);
      // Pushed in reverse so that the target's first component is taken next. cur still is the
      // link's directory, which makes a relative target start there: for "/a/b/x" with "/a/b"
      // linking to "../c", the steps lead to "/", "/c" and "/c/x". An absolute target restarts at
      // the root.
      for (auto it = target.rbegin(); it != target.rend(); ++it) todo.push_back(*it);
      if (!n->data.empty() && n->data[0] == '/') cur.assign(1, '/');
      continue;
    }
    cur = next;
  }
  return cur;
}

const MemoryFs::Node* MemoryFs::find(const std::string& key) const {
  auto it = nodes_.find(key);
  return it == nodes_.end() ? nullptr : &it->second;
}

bool MemoryFs::parent_is_dir(const std::string& key) const {
  if (key == "/") return false;
  auto parent = resolve(parent_of(key), true);
  const Node* n = parent ? find(*parent) : nullptr;
  return n && n->kind == Kind::Dir;
}

void MemoryFs::add_file(const std::string& path, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  // Following the last link first makes the directories where the bytes will land, not beside the
  // link. write_locked fails without that parent.
  auto key = resolve(path, true);
  if (key) make_dirs_locked(parent_of(*key));
  write_locked(path, bytes);
}

void MemoryFs::add_dir(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  make_dirs_locked(path);
}

void MemoryFs::add_link(const std::string& path, const std::string& target) {
  std::lock_guard<std::mutex> lock(mu_);
  // The link itself is the entry to set, so an existing one is replaced and not followed. The
  // target is stored unchecked and may lead nowhere.
  auto key = resolve(path, false);
  if (!key || *key == "/") return;
  make_dirs_locked(parent_of(*key));
  nodes_[*key] = Node{Kind::Link, target, clock_++};
}

std::vector<std::string> MemoryFs::tree(const std::string& root) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  auto key = resolve(root, true);
  if (!key) return out;
  // Cuts the root and its slash off each key. The key "/" already ends in the slash, so it loses
  // one character, while "/a" loses three and "/a/b" becomes "b".
  const std::size_t skip = *key == "/" ? 1 : key->size() + 1;
  for (auto& [k, n] : nodes_) {
    if (!is_below(k, *key)) continue;
    std::string rel = k.substr(skip);
    if (n.kind == Kind::Dir) rel += "/";
    if (n.kind == Kind::Link) rel += "@";
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string> MemoryFs::file(const std::string& path) const {
  std::string out;
  // read takes the lock itself, so locking here as well would lock a non-recursive mutex twice.
  if (!read(path, out)) return std::nullopt;
  return out;
}

bool MemoryFs::is_dir(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto key = resolve(path, true);
  const Node* n = key ? find(*key) : nullptr;
  return n && n->kind == Kind::Dir;
}

bool MemoryFs::is_file(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto key = resolve(path, true);
  const Node* n = key ? find(*key) : nullptr;
  return n && n->kind == Kind::File;
}

bool MemoryFs::exists(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  // Does not follow a last link, so a link that leads nowhere exists here although is_file and
  // is_dir both say no.
  auto key = resolve(path, false);
  return key && find(*key);
}

std::optional<std::vector<std::string>> MemoryFs::list(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto key = resolve(path, true);
  const Node* n = key ? find(*key) : nullptr;
  if (!n || n->kind != Kind::Dir) return std::nullopt;
  std::vector<std::string> names;
  const std::size_t skip = *key == "/" ? 1 : key->size() + 1;
  for (auto it = nodes_.upper_bound(*key); it != nodes_.end() && (is_below(it->first, *key)); ++it) {
    std::string rel = it->first.substr(skip);
    if (rel.find('/') == std::string::npos) names.push_back(rel);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<qv::FileStat> MemoryFs::stat(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto key = resolve(path, true);
  const Node* n = key ? find(*key) : nullptr;
  if (!n || n->kind != Kind::File) return std::nullopt;
  // The time is the clock_ value of the last write and not real time; it only tells which write
  // came later. A rename keeps it.
  return qv::FileStat{n->data.size(), n->mtime};
}

bool MemoryFs::read(const std::string& path, std::string& out) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto key = resolve(path, true);
  const Node* n = key ? find(*key) : nullptr;
  if (!n || n->kind != Kind::File) return false;
  out = n->data;
  return true;
}

bool MemoryFs::read_limited(const std::string& path, std::string& out, std::size_t max) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto key = resolve(path, true);
  const Node* n = key ? find(*key) : nullptr;
  if (!n || n->kind != Kind::File) return false;
  // Returns up to one byte more than max, so the caller can tell that a file is too long: with max
  // 10, a file of 25 bytes gives 11. SIZE_MAX is handled apart because adding 1 would wrap to 0.
  std::size_t take = max == SIZE_MAX ? n->data.size() : std::min(n->data.size(), max + 1);
  out = n->data.substr(0, take);
  return true;
}

// Replaces the whole content and follows a link to its target. It makes no directories, so a
// missing parent gives false, as does a directory at the path.
bool MemoryFs::write_locked(const std::string& path, const std::string& bytes) const {
  auto key = resolve(path, true);
  if (!key || !parent_is_dir(*key)) return false;
  Node* n = const_cast<Node*>(find(*key));
  if (n && n->kind != Kind::File) return false;
  nodes_[*key] = Node{Kind::File, bytes, clock_++};
  return true;
}

bool MemoryFs::write(const std::string& path, const void* data, std::size_t size) const {
  std::lock_guard<std::mutex> lock(mu_);
  return write_locked(path, std::string(static_cast<const char*>(data), size));
}

bool MemoryFs::rename(const std::string& from, const std::string& to) const {
  std::lock_guard<std::mutex> lock(mu_);
  return rename_locked(from, to);
}

bool MemoryFs::rename_new(const std::string& from, const std::string& to) const {
  std::lock_guard<std::mutex> lock(mu_);
  // Check and rename happen under one lock, so no other thread can create the target in between. A
  // link at the target counts as existing, even one that leads nowhere. errno is set only for this
  // case.
  auto dst = resolve(to, false);
  if (dst && find(*dst)) {
    errno = EEXIST;
    return false;
  }
  return rename_locked(from, to);
}

bool MemoryFs::rename_locked(const std::string& from, const std::string& to) const {
  auto src = resolve(from, false);
  auto dst = resolve(to, false);
  if (!src || !dst || *src == "/" || !find(*src) || !parent_is_dir(*dst)) return false;
  // Renaming an entry to itself succeeds here, before the code below could erase it as its own
  // target.
  if (*src == *dst) return true;
  // A directory cannot move into itself, since its new parent would be among the moved entries.
  if (is_below(*dst, *src)) return false;
  const Node* target = find(*dst);
  const bool moving_dir = find(*src)->kind == Kind::Dir;
  if (target) {
    if (target->kind == Kind::Dir) {
      if (!moving_dir) return false;
      auto below = nodes_.upper_bound(*dst);
      if (below != nodes_.end() && is_below(below->first, *dst)) return false;  // not empty
    } else if (moving_dir) {
      return false;
    }
    nodes_.erase(*dst);
  }
  // A directory moves with everything below it, by giving each key the new prefix: from "/a" to
  // "/b", the key "/a/x" keeps its "/x" and becomes "/b/x". merge does not overwrite existing
  // keys, so the old target has to be erased before this.
  std::map<std::string, Node> moved;
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (it->first == *src || is_below(it->first, *src)) {
      moved[*dst + it->first.substr(src->size())] = std::move(it->second);
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
  nodes_.merge(moved);
  return true;
}

bool MemoryFs::remove(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto key = resolve(path, false);
  if (!key || *key == "/") return false;
  // A path that is already gone counts as removed, while the root and unresolvable paths give
  // false.
  if (!find(*key)) return true;
  auto below = nodes_.upper_bound(*key);
  if (below != nodes_.end() && is_below(below->first, *key)) return false;
  nodes_.erase(*key);
  return true;
}

bool MemoryFs::remove_all(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  // The last link is not followed, so only the link goes and its target stays.
  auto key = resolve(path, false);
  if (!key || *key == "/") return false;
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (it->first == *key || is_below(it->first, *key))
      it = nodes_.erase(it);
    else
      ++it;
  }
  return true;
}

bool MemoryFs::make_dirs_locked(const std::string& path) const {
  auto key = resolve(path, true);
  if (!key) return false;
  std::string cur = "/";
  // Starts at the top so that each directory has its parent before it is made. Existing
  // directories are passed over, so a repeated call succeeds, and a file in the way gives false.
  for (const std::string& c : split(*key)) {
    cur = child_of(cur, c);
    const Node* n = find(cur);
    if (!n) {
      nodes_[cur] = Node{Kind::Dir, "", clock_++};
    } else if (n->kind == Kind::Link) {
      auto through = resolve(cur, true);
      const Node* t = through ? find(*through) : nullptr;
      if (!t || t->kind != Kind::Dir) return false;
      cur = *through;
    } else if (n->kind != Kind::Dir) {
      return false;
    }
  }
  return true;
}

bool MemoryFs::make_dirs(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  return make_dirs_locked(path);
}

bool MemoryFs::create_new(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  // An unfollowed link at the path counts as taken, so nothing is created through it. Unlike
  // add_file this needs an existing parent.
  auto key = resolve(path, false);
  if (!key || find(*key) || !parent_is_dir(*key)) return false;
  nodes_[*key] = Node{Kind::File, "", clock_++};
  return true;
}

bool MemoryFs::make_dir_new(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto key = resolve(path, false);
  // Fails when the entry exists already, where make_dirs succeeds, so of several callers only one
  // gets true.
  if (!key || find(*key) || !parent_is_dir(*key)) return false;
  nodes_[*key] = Node{Kind::Dir, "", clock_++};
  return true;
}

// There is nothing to flush in memory, so it only reports whether the directory exists; is_dir
// does the locking.
bool MemoryFs::sync_dir(const std::string& path) const { return is_dir(path); }
}  // namespace kivtest
