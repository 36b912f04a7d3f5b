// The words the user reads about the installation code's results: the state
// of the suite in one game version folder, the action one install target
// would take, the result of one install and why a zip could not be unpacked.
// No state, no file access; safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/words.h"
#include "install/addon_installer.h"
#include "install/suite_status.h"
#include "install/zip.h"

namespace kiv {

Words suite_words(const qv::SuiteStatus& status);
std::string plan_action_words(const qv::SuiteStatus& status, std::string_view planned);
Words install_words(const qv::InstallResult& result, std::string_view version);
Words unzip_words(const qv::UnzipResult& result);
// The user said no to installing into game_root.
Words install_declined_words(std::string_view game_root);

}  // namespace kiv
