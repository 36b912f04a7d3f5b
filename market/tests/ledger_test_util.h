// Helpers of the auction ledger tests: a ledger over a temporary data folder
// and readable dumps of what it holds.
#pragma once

#include <sys/stat.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/kiv_store.h"
#include "core/lua_writer.h"
#include "core/platform.h"
#include "market/auction_ledger.h"
#include "testsupport/tempdir.h"

namespace ledgertest {

// Every character, its rows and listings as text, in store order.
inline std::string dump(const qv::AuctionLedger& ledger) {
  qv::StoreStatus status = qv::StoreStatus::ok;
  std::string out;
  for (const auto& c : ledger.characters(&status)) {
    out += "char " + c.flavor + "|" + c.account + "|" + c.realm + "|" + c.character + "|" + c.faction + "|" +
           qv::lua_number_text(c.seen) + "\n";
    for (const auto& r : c.sold) out += " sold " + qv::encode_ledger_row(r) + "\n";
    for (const auto& r : c.bought) out += " bought " + qv::encode_ledger_row(r) + "\n";
    for (const auto& r : c.unsold) out += " unsold " + qv::encode_ledger_row(r) + "\n";
    for (const auto& l : c.listed) out += " listed " + qv::encode_ledger_listing(l) + "\n";
  }
  out += "status " + std::to_string(static_cast<int>(status)) + "\n";
  return out;
}

// The store's documents in a folder: every name but the hidden lock files.
inline std::vector<std::string> documents_in(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& name : kivtest::names_in(dir))
    if (name.rfind('.', 0) != 0) out.push_back(std::move(name));
  return out;
}

// Name -> (bytes, modification time in nanoseconds) of every document in a
// folder.
inline std::map<std::string, std::pair<std::string, long long>> files_of(const std::string& dir) {
  std::map<std::string, std::pair<std::string, long long>> out;
  for (const auto& name : documents_in(dir)) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    out[name] = {kivtest::TempDir::read(path),
                 static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return out;
}

// The lines of one kind of the first character.
inline std::vector<std::string> lines_of(const qv::AuctionLedger& ledger, qv::LedgerKind kind, std::size_t who = 0) {
  std::vector<std::string> out;
  auto chars = ledger.characters(nullptr);
  if (who >= chars.size()) return out;
  const auto& c = chars[who];
  const auto& rows = kind == qv::LedgerKind::Sold ? c.sold : kind == qv::LedgerKind::Bought ? c.bought : c.unsold;
  for (const auto& r : rows) out.push_back(qv::encode_ledger_row(r));
  return out;
}

}  // namespace ledgertest
