/*
 * Collects the characters of a list of game folders and derives an item table and a search index
 * from them. load_muster works in that order because the later steps read the finished character
 * list: note_item picks names and qualities out of the bag, bank and gear links, and index_muster
 * goes last. muster_fingerprint takes the same folder list but only lists and stats the files, so
 * comparing two of its strings costs no parsing.
 */
#include "roster/muster_data.h"

#include <limits>

namespace kiv {

std::vector<qv::WowFlavor> muster_folders(const Overview& overview) {
  std::vector<qv::WowFlavor> out;
  for (const FoundInstall& install : overview.installs)
    for (const FoundFlavor& f : install.flavors) out.push_back({f.flavor, f.folder});
  return out;
}

MusterData load_muster(qv::IFileSystem& fs, const std::vector<qv::WowFlavor>& folders) {
  MusterData data;
  data.folder_count = folders.size();
  for (const qv::WowFlavor& folder : folders) {
    std::vector<qv::CharacterRecord> records = qv::read_flavor_characters(fs, folder, &data.problems);
    data.characters.reserve(data.characters.size() + records.size());
    for (qv::CharacterRecord& r : records) data.characters.push_back(std::move(r));
  }
  for (const qv::CharacterRecord& c : data.characters) {
    for (const auto* list : {&c.bags, &c.bank})
      for (const qv::Bag& bag : *list)
        for (const qv::BagSlot& slot : bag.slots) note_item(data.items, slot.item_id, slot.link, slot.quality);
    // Gear is stored as slot and link only, so the id is cut out of the link and -1 leaves the
    // quality to the link's colour.
    for (const auto& [slot, link] : c.gear) note_item(data.items, qv::item_id_from_link(link), link, -1);
  }
  index_muster(data);
  return data;
}

void index_muster(MusterData& data) { data.search_index = qv::WhoHasIndex(data.characters); }

std::string muster_fingerprint(qv::IFileSystem& fs, const std::vector<qv::WowFlavor>& folders) {
  std::string out;
  for (const qv::WowFlavor& folder : folders) {
    out += folder.dir;
    out += '\n';
    for (const qv::SavedVarsFile& file : qv::list_saved_vars(fs, folder)) {
      if (file.kind != qv::SavedVarsKind::Account || file.old_name) continue;
      const std::string path = file.path();
      out += path;
      out += '|';
      if (const auto st = fs.stat(path)) {
        out += std::to_string(st->size);
        out += '|';
        out += std::to_string(st->mtime);
      } else {
        // A file that was listed but cannot be statted still leaves a mark, so its loss changes
        // the fingerprint.
        out += "gone";
      }
      out += '\n';
    }
  }
  return out;
}

void note_item(std::map<long long, MusterItem>& items, long long item_id, std::string_view link, int quality) {
  // These checks must come before items[item_id], which would otherwise insert a nameless entry.
  if (item_id <= 0 || link.empty()) return;
  std::string name = qv::item_name_from_link(link);
  if (name.empty()) return;
  MusterItem& item = items[item_id];
  if (item.name.empty()) item.name = std::move(name);
  if (item.quality < 0) item.quality = quality >= 0 ? quality : link_quality(link);
}

int link_quality(std::string_view link) {
  if (link.size() < 4) return -1;
  const std::size_t at = link.find("|cff");
  if (at == std::string_view::npos || link.size() - at - 4 < 6) return -1;
  std::string digits(link.substr(at + 4, 6));
  for (char& c : digits)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The position is the quality: "|cffA335EE" is lowered to "a335ee" and gives 4.
  static const char* const kColours[6] = {"9d9d9d", "ffffff", "1eff00", "0070dd", "a335ee", "ff8000"};
  for (int q = 0; q < 6; ++q)
    if (digits == kColours[q]) return q;
  return -1;
}

long long muster_add(long long a, long long b) {
  long long sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum overflows only when both numbers have the same sign, so the sign of b alone picks the
  // bound.
  return b > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
}

}  // namespace kiv
