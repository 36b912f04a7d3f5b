// The scan for the game and the overview it builds.
#include <utility>

#include "app/kiv.h"
#include "app/texts.h"

namespace kiv {

namespace {

std::string counted(int n, const char* one, const char* many) {
  return std::to_string(n) + (n == 1 ? one : many);
}

}  // namespace

std::string overview_headline(int versions, int characters, int attention) {
  if (versions == 0)
    return "World of Warcraft (Classic Era or WoW Forever) was not found on this computer. Use "
           "\"Choose the World of Warcraft folder\" to point Dovrane Kiv at it.";
  std::string h = "Found " + counted(versions, " game version", " game versions") + " and " +
                   counted(characters, " character", " characters") +
                   " with Dovrane Suite data.";
  if (attention == 1)
    h += " One install needs attention.";
  else if (attention >= 2)
    h += " " + std::to_string(attention) + " installs need attention.";
  return h;
}

void Kiv::refresh() {
  std::vector<qv::WowInstall> found = qv::find_wow_installs(env.finder);
  if (!custom_root.empty()) {
    qv::FinderOptions options = env.finder;
    options.root = custom_root;
    for (auto& install : qv::find_wow_installs(options)) {
      bool known = false;
      for (const auto& have : found)
        if (same_root(have.root, install.root)) known = true;
      if (!known) found.push_back(std::move(install));
    }
  }

  Overview next;
  int versions = 0, characters = 0, attention = 0;
  for (const auto& install : found) {
    FoundInstall fi;
    fi.root = install.root;
    for (const auto& wf : install.flavors) {
      FoundFlavor ff;
      ff.flavor = wf.flavor;
      ff.folder = wf.dir;
      ff.root = install.root;
      ff.title = flavor_title(wf.flavor);
      ++versions;
      characters += ff.character_count;
      if (ff.needs_attention) ++attention;
      fi.flavors.push_back(std::move(ff));
    }
    next.installs.push_back(std::move(fi));
  }
  next.headline = overview_headline(versions, characters, attention);
  overview = std::move(next);
}

CustomRootResult Kiv::use_custom_root(const std::string& path) {
  if (path.empty()) {
    custom_root.clear();
    refresh();
    return {true, "Dovrane Kiv looks in the usual places again."};
  }
  qv::FinderOptions options = env.finder;
  options.root = path;
  std::vector<qv::WowInstall> found = qv::find_wow_installs(options);
  if (found.empty())
    return {false,
            "No Classic Era or WoW Forever was found in that folder. Choose the folder named "
            "\"World of Warcraft\" (the one that holds _classic_era_ or _forever_)."};
  custom_root = found.front().root;
  refresh();
  return {true, "Using " + custom_root + "."};
}

}  // namespace kiv
