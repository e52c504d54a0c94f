// One side of bench/database/compare.sh: the layout of layout_fill.h added, then walked in file
// order, either by the layout database ("ours") or by SQLite in memory ("sqlite": one transaction,
// a table of (parent, name, size, time) with a unique index on (parent, name), folders as rows of
// their own, the walk an ordered query over the index). Prints "add SECONDS" and "order SECONDS".
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "layout_fill.h"
#include "model/database/database.h"
#include "model/database/fam_iterator.h"

using namespace layoutdb;
using namespace layoutdb::bench;

namespace {

// Wall and processor seconds: on a busy machine the processor's are the steadier figure.
struct Stamp {
  // Both clocks are read by the member initializers, so declaring a Stamp is what starts a
  // measurement.
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  std::clock_t cpu = std::clock();
};
struct Span {
  double wall, cpu;
};
// The end stamp is taken first, before any arithmetic. The tick difference becomes a double before
// the division, which would otherwise drop the fraction: 250,000 ticks at 1,000,000 a second give
// 0.25.
Span since(const Stamp& t0) {
  const Stamp now;
  return {std::chrono::duration<double>(now.wall - t0.wall).count(), double(now.cpu - t0.cpu) / CLOCKS_PER_SEC};
}
// Both sides print through here, so their output has the same form, and the file and byte totals
// show whether they walked the same layout.
void print(const Span& add, const Span& order, long long files, long long bytes) {
  std::printf("add %.4f\norder %.4f\nadd_cpu %.4f\norder_cpu %.4f\nfiles %lld bytes %lld\n", add.wall, order.wall,
              add.cpu, order.cpu, files, bytes);
}

int ours() {
  // Taken before the database exists, so creating it counts as part of the add, as opening SQLite
  // does on the other side.
  const Stamp t0;
  int result = 0;
  auto db = std::make_unique<Database>("BENCH", result, 1);
  fill(*db);
  const Span add = since(t0);
  // The preferences are set between the two measurements and count in neither. Goal 0 asks for
  // stored order.
  CVBTPrefs prefs;
  prefs.Goal = 0;
  db->SetVBTPrefsPtr(&prefs);
  const Stamp t1;
  long long files = 0, sum = 0;
  {
    FamIterator order(db.get(), 20, 0, 0);
    while (FNode* f = order.GetNext()) {
      sum += f->GetSize();
      ++files;
    }
  }
  const Span walk = since(t1);
  print(add, walk, files, sum);
  // The figures are printed even when the count is not 50 x 100 x 20 = 100,000; the exit status
  // then tells the caller.
  return files == kTopDirs * kSubDirs * kFilesPerDir ? 0 : 1;
}

// OK comes from open, exec and prepare, DONE from a finished insert or query, ROW from a query
// with more to give. Anything else ends the process, so callers need no error paths.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

int sqlite() {
  const Stamp t0;
  sqlite3* db = nullptr;
  check(sqlite3_open(":memory:", &db), db, "open");
  // BEGIN opens the transaction that COMMIT closes after the last insert; without it every insert
  // would be a transaction of its own.
  check(
      sqlite3_exec(db,
                   "CREATE TABLE files(id INTEGER PRIMARY KEY, parent INTEGER, name TEXT, size INTEGER, time INTEGER);"
                   "CREATE UNIQUE INDEX files_parent_name ON files(parent, name);"
                   "BEGIN;",
                   nullptr, nullptr, nullptr),
      db, "create");
  sqlite3_stmt* add = nullptr;
  check(sqlite3_prepare_v2(db, "INSERT INTO files(parent, name, size, time) VALUES(?, ?, ?, ?)", -1, &add, nullptr), db,
        "prepare");
  // Runs the one prepared statement again with new values and returns the new row's id, which
  // callers pass as the parent of the rows beneath it. SQLITE_TRANSIENT has SQLite copy the text,
  // and the reset is needed before the next bind.
  auto insert = [&](sqlite3_int64 parent, const std::string& n, sqlite3_int64 size, sqlite3_int64 time) {
    sqlite3_bind_int64(add, 1, parent);
    sqlite3_bind_text(add, 2, n.c_str(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(add, 3, size);
    sqlite3_bind_int64(add, 4, time);
    check(sqlite3_step(add), db, "insert");
    sqlite3_reset(add);
    return sqlite3_last_insert_rowid(db);
  };
  // Runs on across all folders as in fill(), so both sides get the same sizes and times.
  int serial = 0;
  for (int t = 0; t < kTopDirs; ++t) {
    // Parent 0 marks the top level, since row ids here start at 1. Folders have size 0 and files
    // at least 1,000, which lets the query below leave folders out.
    const sqlite3_int64 top = insert(0, name("TOP", t), 0, 0);
    for (int s = 0; s < kSubDirs; ++s) {
      const sqlite3_int64 sub = insert(top, name("SUB", s), 0, 0);
      for (int f = 0; f < kFilesPerDir; ++f, ++serial)
        insert(sub, name("FILE", f) + ".DAT", fileSize(serial), fileTime(serial));
    }
  }
  sqlite3_finalize(add);
  check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
  const Span added = since(t0);
  const Stamp t1;
  sqlite3_stmt* q = nullptr;
  // The order matches the unique index, so no separate sort is needed. Names compare as text:
  // FILE10.DAT comes before FILE2.DAT.
  check(sqlite3_prepare_v2(db, "SELECT parent, name, size, time FROM files WHERE size > 0 ORDER BY parent, name", -1,
                           &q, nullptr),
        db, "prepare");
  long long files = 0, sum = 0;
  int rc;
  // rc outlives the loop so that the check after it can tell the normal end from an error.
  while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
    sum += sqlite3_column_int64(q, 2);
    ++files;
  }
  check(rc, db, "query");
  // The statement must be finalized before the close, which SQLite refuses while one is open.
  sqlite3_finalize(q);
  const Span walk = since(t1);
  sqlite3_close(db);
  print(added, walk, files, sum);
  return files == kTopDirs * kSubDirs * kFilesPerDir ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "ours") == 0) return ours();
  if (argc == 2 && std::strcmp(argv[1], "sqlite") == 0) return sqlite();
  std::fprintf(stderr, "usage: database_compare ours|sqlite\n");
  return 2;
}
