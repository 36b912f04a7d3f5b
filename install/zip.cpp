#include "install/zip.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace qv {

namespace {

constexpr std::uint32_t kEndSig = 0x06054B50;
constexpr std::uint32_t kCentralSig = 0x02014B50;
constexpr std::uint32_t kLocalSig = 0x04034B50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;

const char kUnpacked[] = "unpacked";
const char kDestThere[] = "the folder to unpack into is already there";
const char kNotFound[] = "the zip file could not be found or read";
const char kNotRead[] = "the zip file could not be read";
const char kTooLarge[] = "the zip file is larger than expected";
const char kNotZip[] = "this is not a zip file";
const char kSplit[] = "split zip files are not supported";
const char kZip64[] = "this kind of zip file (zip64) is not supported";
const char kTooMany[] = "the zip file has more files than expected";
const char kListDamaged[] = "the zip file's list of files is damaged";
const char kPassword[] = "the zip file is password-protected";
const char kCompression[] = "the zip file uses a kind of compression that is not supported";
const char kFileTooLarge[] = "a file in the zip is larger than expected";
const char kTotalTooLarge[] = "the zip unpacks to more than expected";
const char kZipDamaged[] = "the zip file is damaged";
const char kDestNotMade[] = "the folder to unpack into could not be made";
const char kFolderNotMade[] = "a folder could not be made while unpacking";
const char kFileNotWritten[] = "a file could not be written while unpacking";

inline std::uint16_t rd16(std::string_view z, std::size_t at) {
  return std::uint16_t(std::uint8_t(z[at]) | std::uint8_t(z[at + 1]) << 8);
}
inline std::uint32_t rd32(std::string_view z, std::size_t at) {
  return std::uint32_t(rd16(z, at)) | std::uint32_t(rd16(z, at + 2)) << 16;
}

UnzipResult fail(UnzipCode code, std::string message) {
  UnzipResult r;
  r.code = code;
  r.message = std::move(message);
  return r;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

struct Entry {
  std::string name;  // without the trailing "/" of a folder
  bool folder = false;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t csize = 0;
  std::uint32_t usize = 0;
  std::uint32_t offset = 0;
};

// Hashes of every prefix of ASCII-lower-cased names, modulo 2^61 - 1 with a
// base chosen per call, so that the file-and-folder check costs one pass over
// each name whatever the names are.
class PrefixHasher {
 public:
  PrefixHasher() {
    auto seed = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    seed ^= reinterpret_cast<std::uintptr_t>(this);
    seed = seed * 0x9E3779B97F4A7C15ULL;
    base_ = 256 + (seed >> 4) % (kMod - 512);
  }
  std::uint64_t step(std::uint64_t h, char c) const {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') u = static_cast<unsigned char>(u - 'A' + 'a');
    return add(mul(h, base_), u + 1);
  }
  std::uint64_t whole(std::string_view s) const {
    std::uint64_t h = 0;
    for (char c : s) h = step(h, c);
    return h;
  }

 private:
  static constexpr std::uint64_t kMod = (1ULL << 61) - 1;
  static std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t s = a + b;
    return s >= kMod ? s - kMod : s;
  }
  static std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
    unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    std::uint64_t lo = std::uint64_t(p & kMod), hi = std::uint64_t(p >> 61);
    return add(lo, hi);
  }
  std::uint64_t base_;
};

bool equal_lowered(std::string_view a, std::string_view lowered) {
  if (a.size() != lowered.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != lowered[i]) return false;
  }
  return true;
}

std::string strip_trailing_slashes(const std::string& p) {
  std::size_t end = p.size();
  while (end > 1 && p[end - 1] == '/') --end;
  return p.substr(0, end);
}

// The entry's bytes: stored data as it lies in the zip, deflated data
// inflated into buf. Nothing when the data is damaged.
std::optional<std::string_view> entry_bytes(std::string_view data, const Entry& e, std::string& buf) {
  if (e.method == 0) {
    if (e.csize != e.usize) return std::nullopt;
    return data;
  }
  buf.resize(e.usize);
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return std::nullopt;
  char spare = 0;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = uInt(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(buf.empty() ? &spare : buf.data());
  zs.avail_out = uInt(buf.size());
  int rc = inflate(&zs, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && zs.total_out == e.usize && zs.avail_in == 0;
  inflateEnd(&zs);
  if (!ok) return std::nullopt;
  return std::string_view(buf);
}

// Files are written by a few threads at once without waiting for the disk,
// and then synced together (again by a few threads, so that the system
// joins their syncs): far less waiting than one sync after each file.
// Entries are still judged in list order: the failure reported is the one of
// the first failing entry (a sync included), exactly as when writing and
// syncing one file after the other.
constexpr unsigned kMaxWriters = 16;
constexpr std::size_t kFilesPerWriter = 32;
// Inflated bytes held at once by all writers (a larger single file is still
// taken, alone).
constexpr std::uint64_t kBytesInFlight = 64ULL << 20;

class Unzipper {
 public:
  Unzipper(const IFileSystem& fs, std::string_view zip, const std::string& dest, const UnzipOptions& o)
      : fs_(fs), z_(zip), dest_(strip_trailing_slashes(dest)), o_(o) {}

  UnzipResult run() {
    UnzipResult r = read_directory();
    if (r.code != UnzipCode::Ok) return r;
    r = write_all();
    if (r.code != UnzipCode::Ok) {
      // Only a folder this call made is removed, never one that was there.
      if (made_dest_) fs_.remove_all(dest_);
      r.files = 0;
      r.bytes = 0;
      r.top_names.clear();
    }
    return r;
  }

 private:
  UnzipResult read_directory();
  UnzipResult check_entry(std::size_t pos, std::size_t& next);
  UnzipResult check_file_folder_clash();
  UnzipResult write_all();
  bool make_folder(const std::string& path);
  // Writes one file entry; a failure result, or Ok.
  UnzipResult write_file(const Entry& e, bool parent_failed, std::string& buf);
  // runs holds where each folder's stretch of files begins, and files.size().
  void writer(const std::vector<std::size_t>& files, const std::vector<std::size_t>& runs,
              std::size_t parent_failed_at);
  // Writes file k of the list; false once an earlier one has failed.
  bool write_one(const std::vector<std::size_t>& files, std::size_t k, std::size_t parent_failed_at, std::string& buf);
  // Syncs the files before position `limit` (all written), in list order.
  void syncer(const std::vector<std::size_t>& files, std::size_t limit);
  // Runs work on `threads` threads (this one included) and waits for them.
  static void on_threads(unsigned threads, const std::function<void()>& work);
  void note_failure(std::size_t k, UnzipResult r);

  const IFileSystem& fs_;
  std::string_view z_;
  std::string dest_;
  const UnzipOptions& o_;

  std::uint64_t cd_offset_ = 0;
  std::uint64_t cd_end_ = 0;
  std::vector<Entry> entries_;
  std::set<std::string> top_names_;
  std::unordered_set<std::string> seen_lower_;
  std::uint64_t total_ = 0;
  std::set<std::string> folders_made_;
  bool made_dest_ = false;

  // Shared by the writers.
  std::atomic<std::size_t> next_file_{0};            // the next run of files to write, then the next file to sync
  std::atomic<std::size_t> first_failed_{SIZE_MAX};  // position in the files list
  std::vector<UnzipResult> failures_;                // one slot per file, each set by one writer
  std::atomic<std::uint64_t> in_flight_{0};
};

UnzipResult Unzipper::read_directory() {
  const std::size_t size = z_.size();
  if (size < kEndSize) return fail(UnzipCode::NotZip, kNotZip);

  // The end record: searched backwards; its comment must reach exactly to
  // the end of the file.
  std::size_t end_at = SIZE_MAX;
  const std::size_t lowest = size > 65557 ? size - 65557 : 0;
  for (std::size_t at = size - kEndSize;; --at) {
    if (rd32(z_, at) == kEndSig && at + kEndSize + rd16(z_, at + 20) == size) {
      end_at = at;
      break;
    }
    if (at == lowest) break;
  }
  if (end_at == SIZE_MAX) return fail(UnzipCode::NotZip, kNotZip);

  const std::uint16_t disk = rd16(z_, end_at + 4);
  const std::uint16_t cd_disk = rd16(z_, end_at + 6);
  const std::uint16_t on_disk = rd16(z_, end_at + 8);
  const std::uint16_t total = rd16(z_, end_at + 10);
  const std::uint32_t cd_size = rd32(z_, end_at + 12);
  const std::uint32_t cd_offset = rd32(z_, end_at + 16);
  if (disk != 0 || cd_disk != 0 || on_disk != total) return fail(UnzipCode::Unsupported, kSplit);
  if (total == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) return fail(UnzipCode::Unsupported, kZip64);
  if (total > o_.max_entries) return fail(UnzipCode::TooLarge, kTooMany);
  if (std::uint64_t(cd_offset) + cd_size > end_at) return fail(UnzipCode::NotZip, kListDamaged);
  cd_offset_ = cd_offset;
  cd_end_ = std::uint64_t(cd_offset) + cd_size;

  entries_.reserve(total);
  std::size_t pos = cd_offset;
  for (std::uint32_t i = 0; i < total; ++i) {
    std::size_t next = 0;
    UnzipResult r = check_entry(pos, next);
    if (r.code != UnzipCode::Ok) return r;
    pos = next;
  }
  return check_file_folder_clash();
}

UnzipResult Unzipper::check_entry(std::size_t pos, std::size_t& next) {
  if (pos + kCentralSize > cd_end_ || rd32(z_, pos) != kCentralSig) return fail(UnzipCode::NotZip, kListDamaged);
  const std::size_t name_len = rd16(z_, pos + 28), extra_len = rd16(z_, pos + 30), comment_len = rd16(z_, pos + 32);
  next = pos + kCentralSize + name_len + extra_len + comment_len;
  if (next > cd_end_) return fail(UnzipCode::NotZip, kListDamaged);

  const std::uint8_t host = std::uint8_t(rd16(z_, pos + 4) >> 8);
  const std::uint16_t flags = rd16(z_, pos + 8);
  Entry e;
  e.method = rd16(z_, pos + 10);
  e.crc = rd32(z_, pos + 16);
  e.csize = rd32(z_, pos + 20);
  e.usize = rd32(z_, pos + 24);
  const std::uint32_t external = rd32(z_, pos + 38);
  e.offset = rd32(z_, pos + 42);
  const std::string_view stored = z_.substr(pos + kCentralSize, name_len);

  if (flags & 1) return fail(UnzipCode::Unsupported, kPassword);
  if (e.csize == 0xFFFFFFFF || e.usize == 0xFFFFFFFF || e.offset == 0xFFFFFFFF)
    return fail(UnzipCode::Unsupported, kZip64);
  if (host == 3 && (external >> 28) == 0xA)
    return fail(UnzipCode::Refused, "the zip file holds a link ('" + std::string(stored) + "'); nothing was unpacked");

  e.name = std::string(stored);
  if (!e.name.empty() && e.name.back() == '/') {
    e.folder = true;
    e.name.pop_back();
  }

  const std::string not_allowed =
      "the zip file holds a name that is not allowed ('" + e.name + "'); nothing was unpacked";
  if (e.name.empty()) return fail(UnzipCode::Refused, not_allowed);
  std::size_t start = 0;
  std::string_view top;
  while (true) {
    std::size_t slash = e.name.find('/', start);
    std::string_view piece =
        std::string_view(e.name).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!valid_path_component(piece)) return fail(UnzipCode::Refused, not_allowed);
    if (start == 0) top = piece;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }

  if (top == "__MACOSX") return UnzipResult{};  // skipped: not counted, not written

  if (!o_.allowed_top.empty()) {
    const bool listed = std::find(o_.allowed_top.begin(), o_.allowed_top.end(), top) != o_.allowed_top.end();
    const bool top_level_file = !e.folder && top.size() == e.name.size();
    if (!listed || top_level_file)
      return fail(UnzipCode::OutsideTop, "'" + e.name + "' is not part of what was expected in this zip");
  }

  if (!seen_lower_.insert(ascii_lower(e.name)).second)
    return fail(UnzipCode::Refused, "the zip file holds '" + e.name + "' twice; nothing was unpacked");

  if (!e.folder) {
    if (e.method != 0 && e.method != 8) return fail(UnzipCode::Unsupported, kCompression);
    if (e.usize > o_.max_file_bytes) return fail(UnzipCode::TooLarge, kFileTooLarge);
    total_ += e.usize;
    if (total_ > o_.max_total_bytes) return fail(UnzipCode::TooLarge, kTotalTooLarge);
  }

  top_names_.insert(std::string(top));
  entries_.push_back(std::move(e));
  return UnzipResult{};
}

// No entry may pass through a folder that is a file entry (letter case not
// counted): "a" and "A/b" cannot both be made.
UnzipResult Unzipper::check_file_folder_clash() {
  PrefixHasher hasher;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> files;  // hash -> entry indices
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (!entries_[i].folder) files[hasher.whole(entries_[i].name)].push_back(i);
  if (files.empty()) return UnzipResult{};

  for (const Entry& e : entries_) {
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < e.name.size(); ++i) {
      if (e.name[i] == '/') {
        auto it = files.find(h);
        if (it != files.end()) {
          const std::string_view part = std::string_view(e.name).substr(0, i);
          for (std::size_t f : it->second) {
            if (equal_lowered(part, ascii_lower(entries_[f].name)))
              return fail(UnzipCode::Refused, "the zip file holds '" + std::string(part) +
                                                  "' as both a file and a folder; nothing was unpacked");
          }
        }
      }
      h = hasher.step(h, e.name[i]);
    }
  }
  return UnzipResult{};
}

bool Unzipper::make_folder(const std::string& path) {
  if (folders_made_.count(path)) return true;
  if (!fs_.make_dirs(path)) return false;
  folders_made_.insert(path);
  return true;
}

UnzipResult Unzipper::write_file(const Entry& e, bool parent_failed, std::string& buf) {
  const std::uint64_t local = e.offset;
  if (local + kLocalSize > cd_offset_ || rd32(z_, local) != kLocalSig) return fail(UnzipCode::NotZip, kZipDamaged);
  const std::uint64_t data_at = local + kLocalSize + rd16(z_, local + 26) + rd16(z_, local + 28);
  if (data_at + e.csize > cd_offset_) return fail(UnzipCode::NotZip, kZipDamaged);

  std::optional<std::string_view> bytes = entry_bytes(z_.substr(data_at, e.csize), e, buf);
  if (!bytes || crc32_z(0L, reinterpret_cast<const Bytef*>(bytes->data()), bytes->size()) != e.crc)
    return fail(UnzipCode::Damaged, "'" + e.name + "' in the zip is damaged");
  if (parent_failed || !fs_.write_unsynced(join_path(dest_, e.name), bytes->data(), bytes->size()))
    return fail(UnzipCode::WriteFailed, kFileNotWritten);
  return UnzipResult{};
}

// Takes the next run of one folder's files, in list order, until none are
// left or an earlier file has failed: one thread makes a folder's files
// (kFilesPerWriter at a time), so threads seldom queue for one folder.
void Unzipper::writer(const std::vector<std::size_t>& files, const std::vector<std::size_t>& runs,
                      std::size_t parent_failed_at) {
  std::string buf;
  for (std::size_t run; (run = next_file_.fetch_add(1)) + 1 < runs.size();) {
    for (std::size_t k = runs[run]; k < runs[run + 1]; ++k)
      if (!write_one(files, k, parent_failed_at, buf)) return;
  }
}

bool Unzipper::write_one(const std::vector<std::size_t>& files, std::size_t k, std::size_t parent_failed_at,
                         std::string& buf) {
  if (k > first_failed_.load()) return false;
  const Entry& e = entries_[files[k]];
  const std::uint64_t need = e.method == 0 ? 0 : e.usize;
  // Wait for room for the inflated bytes.
  for (std::uint64_t cur = in_flight_.load();;) {
    if (cur != 0 && cur + need > kBytesInFlight) {
      in_flight_.wait(cur);
      cur = in_flight_.load();
    } else if (in_flight_.compare_exchange_weak(cur, cur + need)) {
      break;
    }
  }
  UnzipResult r;
  try {
    r = write_file(e, files[k] == parent_failed_at, buf);
  } catch (...) {  // no memory for the inflated bytes
    r = fail(UnzipCode::WriteFailed, kFileNotWritten);
  }
  if (buf.capacity() > (1u << 20)) std::string().swap(buf);
  in_flight_.fetch_sub(need);
  in_flight_.notify_all();
  if (r.code != UnzipCode::Ok) note_failure(k, std::move(r));
  return true;
}

void Unzipper::note_failure(std::size_t k, UnzipResult r) {
  failures_[k] = std::move(r);
  std::size_t seen = first_failed_.load();
  while (k < seen && !first_failed_.compare_exchange_weak(seen, k)) {}
}

void Unzipper::syncer(const std::vector<std::size_t>& files, std::size_t limit) {
  for (std::size_t k; (k = next_file_.fetch_add(1)) < limit;) {
    if (k > first_failed_.load()) return;
    if (!fs_.sync_file(join_path(dest_, entries_[files[k]].name)))
      note_failure(k, fail(UnzipCode::WriteFailed, kFileNotWritten));
  }
}

void Unzipper::on_threads(unsigned threads, const std::function<void()>& work) {
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (...) {
      break;  // no more threads: the others do the work
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
}

UnzipResult Unzipper::write_all() {
  // The destination is made fresh: its parents as needed, itself only when
  // nothing (not even a link) is there.
  const std::size_t slash = dest_.rfind('/');
  if (slash != std::string::npos && slash > 0 && !fs_.make_dirs(dest_.substr(0, slash)))
    return fail(UnzipCode::WriteFailed, kDestNotMade);
  if (!fs_.make_dir_new(dest_)) return fail(UnzipCode::WriteFailed, kDestNotMade);
  made_dest_ = true;
  folders_made_.insert(dest_);

  // Folders first, in list order, up to the first that cannot be made; then
  // the files before that point (and a file whose own folder failed, whose
  // data is still judged first).
  std::vector<std::size_t> files;
  std::size_t stop = entries_.size();
  UnzipResult folder_failure;
  std::size_t parent_failed_at = SIZE_MAX;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    const std::string out = join_path(dest_, e.name);
    if (e.folder) {
      if (!make_folder(out)) {
        stop = i;
        folder_failure = fail(UnzipCode::WriteFailed, kFolderNotMade);
        break;
      }
      continue;
    }
    files.push_back(i);
    if (!make_folder(out.substr(0, out.rfind('/')))) {
      parent_failed_at = i;
      stop = i;
      folder_failure = fail(UnzipCode::WriteFailed, kFileNotWritten);
      break;
    }
  }

  failures_.assign(files.size(), UnzipResult{});
  // Stretches of files in one folder, in list order (a big folder's cut in
  // pieces of kFilesPerWriter, so that it still spreads over the threads).
  std::vector<std::size_t> runs;
  auto folder_of = [&](std::size_t k) {
    const std::string& name = entries_[files[k]].name;
    return std::string_view(name).substr(0, name.rfind('/') + 1);
  };
  for (std::size_t k = 0; k < files.size(); ++k)
    if (k == 0 || k - runs.back() >= kFilesPerWriter || folder_of(k) != folder_of(k - 1)) runs.push_back(k);
  runs.push_back(files.size());
  const unsigned threads = std::min<std::size_t>(
      {kMaxWriters, std::max(1u, 2 * std::thread::hardware_concurrency()), files.size() / kFilesPerWriter + 1});
  on_threads(threads, [this, &files, &runs, parent_failed_at] { writer(files, runs, parent_failed_at); });
  // Every file before the first failure was written; a failed sync among
  // them comes first in list order.
  const std::size_t limit = std::min(first_failed_.load(), files.size());
  // One sync of the whole file system where it is offered (far fewer waits
  // than one per file); else each file on its own, on the writers' threads.
  const IFileSystem::SyncAll all = limit > 0 ? fs_.sync_all_below(dest_) : IFileSystem::SyncAll::Synced;
  if (all == IFileSystem::SyncAll::Failed) note_failure(0, fail(UnzipCode::WriteFailed, kFileNotWritten));
  if (all == IFileSystem::SyncAll::NotOffered) {
    next_file_.store(0);
    on_threads(threads, [this, &files, limit] { syncer(files, limit); });
  }

  if (first_failed_.load() != SIZE_MAX) return failures_[first_failed_.load()];
  if (stop != entries_.size()) return folder_failure;

  UnzipResult r;
  r.code = UnzipCode::Ok;
  r.message = kUnpacked;
  r.files = files.size();
  for (std::size_t i : files) r.bytes += entries_[i].usize;
  r.top_names.assign(top_names_.begin(), top_names_.end());
  return r;
}

}  // namespace

const char* unzip_code_name(UnzipCode code) {
  switch (code) {
    case UnzipCode::Ok: return "ok";
    case UnzipCode::Unreadable: return "unreadable";
    case UnzipCode::NotZip: return "not-zip";
    case UnzipCode::Unsupported: return "unsupported";
    case UnzipCode::Refused: return "refused";
    case UnzipCode::OutsideTop: return "outside-top";
    case UnzipCode::TooLarge: return "too-large";
    case UnzipCode::Damaged: return "damaged";
    case UnzipCode::DestExists: return "dest-exists";
    case UnzipCode::WriteFailed: return "write-failed";
  }
  return "unknown";
}

UnzipResult unzip_bytes_to(const IFileSystem& fs, std::string_view zip, const std::string& dest,
                           const UnzipOptions& options) {
  if (dest.empty() || fs.exists(dest)) return fail(UnzipCode::DestExists, kDestThere);
  if (zip.size() > options.max_zip_bytes) return fail(UnzipCode::TooLarge, kTooLarge);
  return Unzipper(fs, zip, dest, options).run();
}

UnzipResult unzip_to(const IFileSystem& fs, const std::string& zip_path, const std::string& dest,
                     const UnzipOptions& options) {
  if (dest.empty() || fs.exists(dest)) return fail(UnzipCode::DestExists, kDestThere);
  auto st = fs.stat(zip_path);
  if (!st) return fail(UnzipCode::Unreadable, kNotFound);
  if (st->size > options.max_zip_bytes) return fail(UnzipCode::TooLarge, kTooLarge);
  // Read no more than the cap (plus one byte to see a file that grew).
  std::string zip;
  const std::size_t limit = options.max_zip_bytes >= SIZE_MAX ? SIZE_MAX - 1 : std::size_t(options.max_zip_bytes);
  if (!fs.read_limited(zip_path, zip, limit)) return fail(UnzipCode::Unreadable, kNotRead);
  if (zip.size() > options.max_zip_bytes) return fail(UnzipCode::TooLarge, kTooLarge);
  return Unzipper(fs, zip, dest, options).run();
}

}  // namespace qv
