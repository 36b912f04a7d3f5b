// A year of auction ledger shared by the profit-and-loss benchmarks: 20
// characters of 10,000 rows each (2,000 items; half sold, four in ten bought,
// one in ten unsold), the same rows loaded into a sqlite3 database, and the
// per-item GROUP BY that sqlite3 answers beside our own sums.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "roster/ledger_types.h"

namespace kivbench {

struct BenchLedger {
  std::vector<qv::LedgerCharacter> chars;
  std::string db;  // the same rows as a sqlite3 database
};

// Makes the ledger (always the same rows) and its database in a fresh
// folder root.
inline BenchLedger make_bench_ledger(const std::string& root) {
  BenchLedger x;
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  std::uint32_t seed = 11;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  const std::string sql_path = root + "/rows.sql";
  std::ofstream sql(sql_path);
  sql << "PRAGMA journal_mode=OFF;\nCREATE TABLE r(kind INT, item INT, price INT, received INT, deposit INT);\n"
         "BEGIN;\n";
  for (int c = 0; c < 20; ++c) {
    qv::LedgerCharacter ch;
    ch.flavor = "_forever_";
    ch.account = "ACC";
    ch.realm = "Realm" + std::to_string(c % 4);
    ch.character = "Char" + std::to_string(c);
    ch.faction = c % 2 ? "Horde" : "Alliance";
    for (int i = 0; i < 10000; ++i) {
      const std::uint32_t r = next();
      qv::LedgerRow row;
      row.time = 1700000000 + static_cast<double>(r % (365 * 86400));
      row.item_id = 2000 + r % 2000;
      row.quantity = 1 + r % 20;
      row.price = r % 90000;
      row.item_name = "Item " + std::to_string(row.item_id);
      if (i % 10 < 5) {
        row.kind = qv::LedgerKind::Sold;
        row.received = r % 3 ? row.price * 95 / 100 : 0;
        row.counterparty = "Buyer" + std::to_string(r % 500);
        ch.sold.push_back(row);
      } else if (i % 10 < 9) {
        row.kind = qv::LedgerKind::Bought;
        row.counterparty = "Seller" + std::to_string(r % 500);
        ch.bought.push_back(row);
      } else {
        row.kind = qv::LedgerKind::Unsold;
        row.deposit = r % 300;
        row.reason = r % 2 ? "c" : "";
        ch.unsold.push_back(row);
      }
      sql << "INSERT INTO r VALUES(" << static_cast<int>(row.kind) << "," << row.item_id << "," << row.price << ","
          << row.received << "," << row.deposit << ");\n";
    }
    x.chars.push_back(std::move(ch));
  }
  sql << "COMMIT;\n";
  sql.close();
  x.db = root + "/rows.db";
  if (std::system(("sqlite3 '" + x.db + "' < '" + sql_path + "'").c_str()) != 0)
    std::fprintf(stderr, "sqlite3 failed\n");
  return x;
}

// One timed sqlite3 process answering revenue, spent and deposits per item.
inline void sqlite3_group_by(benchmark::State& state, const std::string& db) {
  timed_command(state, "sqlite3 group by",
                "sqlite3 '" + db +
                    "' 'SELECT item, SUM(CASE WHEN kind=0 AND received>0 THEN received ELSE 0 END), "
                    "SUM(CASE WHEN kind=1 THEN price ELSE 0 END), SUM(CASE WHEN kind=2 THEN deposit ELSE 0 "
                    "END) FROM r GROUP BY item;' > /dev/null");
}

}  // namespace kivbench
