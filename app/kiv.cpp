#include "app/kiv.h"

#include <utility>

namespace kiv {

namespace {

std::string_view without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

bool same_root(std::string_view a, std::string_view b) {
  return without_trailing_slashes(a) == without_trailing_slashes(b);
}

Kiv::Kiv(Env e) : env(std::move(e)) {}

Kiv::~Kiv() = default;

const FoundFlavor* Kiv::find_flavor(const std::string& root, qv::Flavor flavor) const {
  for (const auto& install : overview.installs) {
    if (!same_root(install.root, root)) continue;
    for (const auto& f : install.flavors)
      if (f.flavor == flavor) return &f;
  }
  return nullptr;
}

bool Kiv::wow_running(const std::string& root) { return env.wow->running(root); }

}  // namespace kiv
