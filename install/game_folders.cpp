/*
 * Turns the typed options into the C library's root search, then checks each root on the real disk
 * and keeps those holding at least one version folder, in the order the library listed them.
 */
#include "install/game_folders.h"

#include <cstdlib>
#include <memory>

#include "core/platform.h"
#include "install/qvc/qv.h"

namespace qv {

namespace {

// The C list, released on every path.
struct ListGuard {
  qv_list list{};
  ~ListGuard() { qv_list_free(&list); }
};

// An empty option becomes null. The pointer borrows from the string, so the string must outlive
// the call that receives it.
const char* or_null(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

}  // namespace

std::vector<WowInstall> find_wow_installs(const FinderOptions& options) {
  qv_search_dirs dirs{or_null(options.applications_dir), or_null(options.volumes_dir), or_null(options.home_dir)};
  ListGuard roots;
  qv_find_roots(&dirs, or_null(options.root), &roots.list);

  std::vector<WowInstall> out;
  for (int i = 0; i < roots.list.count; i++) {
    char* norm = qv_norm_slashes(roots.list.items[i]);
    // A root that cannot be normalised is left out; the search goes on with the next.
    if (!norm) continue;
    WowInstall install;
    install.root = norm;
    std::free(norm);
    for (Flavor f : {Flavor::ClassicEra, Flavor::Forever}) {
      std::string dir = join_path(install.root, flavor_dir_name(f));
      if (make_real_file_system()->is_dir(dir)) install.flavors.push_back({f, dir});
    }
    if (!install.flavors.empty()) out.push_back(std::move(install));
  }
  return out;
}

}  // namespace qv
