/*
 * Turns the results of the suite check, the installer and the unzipper into a headline with
 * optional detail lines, and builds the one sentence that names what an install would do. Each
 * function switches on a state or code and works from its arguments alone, so they can be called
 * in any order. A state or code without a case gives an empty headline and no lines, except in the
 * action sentence, which falls back to a plain install.
 */
#include "app/install_texts.h"

namespace kiv {

namespace {

constexpr const char* kFix = "Install it again from the zip to put this right.";
constexpr const char* kNothing = "Nothing was changed.";
// Unpacking writes into a temporary folder, so this promise speaks of the game only.
constexpr const char* kNothingInGame = "Nothing was changed in your game.";

// The installation code's messages are lower case without a final full stop.
void add_message(Words& w, const std::string& message) {
  // An empty message adds no line, which keeps a lone "." off the page. The full stop is added
  // without looking at the text, so "disk full" becomes "disk full." and a message that already
  // ended in one would show two.
  if (!message.empty()) w.lines.push_back(message + ".");
}

}  // namespace

// The headline follows status.state alone; the other fields only add detail within a state. States
// 2 and 3 both end with kFix, so the advice comes after the list of what is wrong.
Words suite_words(const qv::SuiteStatus& status) {
  Words w;
  switch (status.state) {
    case 0:
      w.headline = "Dovrane Suite is not installed here.";
      if (!status.addons_found) w.lines.push_back("This game version has no AddOns folder yet. Installing makes one.");
      break;
    case 1: w.headline = "Dovrane Suite " + status.version + " is installed."; break;
    case 2:
      w.headline = "Dovrane Suite is only partly installed.";
      for (const auto& part : status.folders) {
        // This loop says nothing about Thandrel; the thandrel_has_code check below decides whether
        // its folder is mentioned.
        if (part.name == "Thandrel") continue;
        // A part gets at most one line: a missing one is not also called unreadable. An empty
        // version counts as unreadable even when toc_read is set, and a part with a version adds
        // nothing.
        if (!part.present)
          w.lines.push_back(part.name + " is missing.");
        else if (!part.toc_read || part.version.empty())
          w.lines.push_back(part.name + " is there, but its version could not be read.");
      }
      if (!status.damaged_file.empty())
        w.lines.push_back(status.damaged_file + " is a folder or cannot be read, so the game cannot load the plans.");
      if (status.thandrel_has_code)
        w.lines.push_back(
            "The old Thandrel add-on is still in the Thandrel folder. Installing puts the small "
            "stand-in there instead; your saved data is kept.");
      w.lines.push_back(kFix);
      break;
    case 3: {
      w.headline = "The parts of Dovrane Suite here are different versions.";
      std::string line;
      // Joins name and version pairs into one sentence, such as "DovraneSuite 0.9.0,
      // DovraneSuite_Plans 0.8.0." The comma is added only once line holds text, so none leads.
      // Unlike state 2, Thandrel is not skipped here.
      for (const auto& part : status.folders) {
        if (!line.empty()) line += ", ";
        line += part.name + " " + part.version;
      }
      w.lines.push_back(line + ".");
      w.lines.push_back(kFix);
      break;
    }
    case 4:
      // The version in brackets is left out when it is empty, so the headline never shows "()".
      w.headline = "The old Thandrel add-on" + (status.version.empty() ? std::string() : " (" + status.version + ")") +
                   " is installed here.";
      w.lines.push_back("Dovrane Suite replaces it. Your saved data is kept.");
      break;
    default: break;
  }
  return w;
}

// Words the step from what is installed to the planned version. It reads the same state numbers as
// suite_words, so a change to their meaning must be made in both.
std::string plan_action_words(const qv::SuiteStatus& status, std::string_view planned_view) {
  const std::string planned(planned_view);
  const std::string& installed = status.version;
  switch (status.state) {
    case 1: {
      // The sign gives the direction: with 0.8.0 installed and 0.9.0 planned a negative result
      // reads "Update 0.8.0 to 0.9.0.", and the reverse reads as going back to the older one.
      const int cmp = qv::compare_versions(installed, planned);
      if (cmp < 0) return "Update " + installed + " to " + planned + ".";
      if (cmp == 0) return "Install " + planned + " again (it is already installed).";
      return "Go back from " + installed + " to the older " + planned + ".";
    }
    // No installed version is named here, since the parts may disagree or lack one.
    case 2:
    case 3: return "Repair: install " + planned + " over the partly installed copy.";
    case 4:
      return "Replace the old Thandrel" + (installed.empty() ? std::string() : " " + installed) +
             " with Dovrane Suite " + planned + ". Your saved data is kept.";
    // State 0 lands here too, as nothing is there to update or replace.
    default: return "Install " + planned + ".";
  }
}

// Outcomes that stopped before changing the game close with kNothing. The two put-back outcomes
// leave it out, because files may have been changed and then returned, which their headlines say
// instead.
Words install_words(const qv::InstallResult& result, std::string_view version_view) {
  const std::string version(version_view);
  Words w;
  switch (result.code) {
    case qv::InstallCode::Installed:
      w.headline = "Dovrane Suite " + version + " is installed.";
      if (!result.backup_folder.empty())
        w.lines.push_back("A backup of what was there before is in " + result.backup_folder + ".");
      // These lines are appended as they come, without the full stop add_message would give, so
      // they must already be whole sentences.
      w.lines.insert(w.lines.end(), result.kept.begin(), result.kept.end());
      break;
    case qv::InstallCode::NoTargets:
      w.headline = "No game version was chosen.";
      w.lines.push_back(kNothing);
      break;
    case qv::InstallCode::PayloadIncomplete:
      w.headline = "The zip is not a complete Dovrane Suite " + version + ".";
      add_message(w, result.message);
      w.lines.push_back(kNothing);
      break;
    case qv::InstallCode::WowRunning:
      w.headline = "World of Warcraft is running. Close it, then install.";
      w.lines.push_back(kNothing);
      break;
    case qv::InstallCode::NotWritable:
      w.headline = "Dovrane Kiv is not allowed to write into the game folder.";
      w.lines.push_back(
          "Dovrane Kiv never raises its own rights. Check that your user account may change the "
          "World of Warcraft folder, then try again.");
      w.lines.push_back(kNothing);
      break;
    case qv::InstallCode::BackupFailed:
      w.headline = "The backup could not be made, so nothing was installed.";
      add_message(w, result.message);
      w.lines.push_back(kNothing);
      break;
    case qv::InstallCode::FailedPutBack:
      w.headline = "The install did not finish. Everything was put back as it was.";
      add_message(w, result.message);
      break;
    case qv::InstallCode::WowStartedPutBack:
      w.headline = "World of Warcraft started during the install. Everything was put back as it was.";
      w.lines.push_back("Close the game and try again.");
      break;
    case qv::InstallCode::RefusedFolder:
      w.headline = "Dovrane Kiv refused this folder.";
      w.lines.push_back(
          "It only installs into the Classic Era and WoW Forever folders directly inside the "
          "World of Warcraft folder.");
      w.lines.push_back(kNothing);
      break;
    case qv::InstallCode::NameTaken:
      w.headline = "Something in the game folder is in the way of the install.";
      add_message(w, result.message);
      w.lines.push_back(kNothing);
      break;
    case qv::InstallCode::InstallRunning:
      w.headline = "Another install into this World of Warcraft folder is running.";
      w.lines.push_back("Wait until it has finished, then try again.");
      w.lines.push_back(kNothing);
      break;
    default: break;
  }
  return w;
}

// Failures that break out of the switch share the closing line below it; a new failure code needs
// a case that breaks to get it.
Words unzip_words(const qv::UnzipResult& result) {
  Words w;
  switch (result.code) {
    // Returns at once, so a successful unpack does not get the closing line meant for failures.
    case qv::UnzipCode::Ok: w.headline = "The zip was unpacked."; return w;
    case qv::UnzipCode::Unreadable: w.headline = "The zip file could not be opened."; break;
    case qv::UnzipCode::NotZip: w.headline = "This file is not a zip file, or it is damaged."; break;
    case qv::UnzipCode::Unsupported:
      w.headline = "This kind of zip file is not supported.";
      add_message(w, result.message);
      break;
    case qv::UnzipCode::Refused:
      w.headline = "This zip holds something Dovrane Kiv will not unpack.";
      add_message(w, result.message);
      break;
    case qv::UnzipCode::OutsideTop:
      w.headline = "This is not the Dovrane Suite add-ons zip.";
      w.lines.push_back(
          "Choose the zip named like DovraneSuite-0.9.0.zip. It holds five folders: "
          "DovraneSuite, DovraneSuite_QuestData, DovraneSuite_RouteData, DovraneSuite_Plans and "
          "Thandrel.");
      break;
    case qv::UnzipCode::TooLarge: w.headline = "This zip is larger than a Dovrane Suite zip should be."; break;
    case qv::UnzipCode::Damaged: w.headline = "The zip file is damaged. Download it again."; break;
    case qv::UnzipCode::DestExists:
    case qv::UnzipCode::WriteFailed: w.headline = "The zip could not be unpacked into the temporary folder."; break;
    // An unlisted code leaves with empty Words rather than a promise under no headline.
    default: return w;
  }
  w.lines.push_back(kNothingInGame);
  return w;
}

Words install_declined_words(std::string_view game_root) {
  // Filled by position: the headline first, then the list of lines, so this depends on the member
  // order of Words.
  return Words{"Not installed in " + std::string(game_root) + ".", {"You said no. Nothing was changed."}};
}

}  // namespace kiv
