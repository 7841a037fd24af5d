// The stores: what is written comes back, records are found by serial number, several
// processes share one journal, and the schema is created, brought forward or refused.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "framework/sysutils.h"

#include "app/journal/record.h"
#include "app/journal/schema.h"
#include "tests/app/journal/stores.h"

namespace {

using app::journal::JournalRecord;
using journaltest::Kind;

JournalRecord Begun(const std::string& runId, const std::string& serial) {
  JournalRecord r;
  r.runId = runId;
  r.started = "2026-12-07T10:00:00.000Z";
  r.host = "bench-3";
  r.user = "m\xC3\xBCller";  // UTF-8
  r.toolVersion = "7.1.0";
  r.platform = "linux-x86_64";
  r.port = "COM3";
  r.converterVid = "0403";
  r.converterPid = "6001";
  r.converterSerial = "A5XK3RJT";
  r.configPath = "/home/m/Quorix.lcd";
  r.configSha256 = std::string(64, 'a');
  r.configText = "4\n1, \"2\"\r\n3\n";
  r.serial = serial;
  r.serialBytes = "31323334353637";
  r.deviceType = 3;
  r.latencyFound = 16;
  r.latencySet = 1;
  return r;
}

JournalRecord Completed(JournalRecord r, int status, const std::string& failure = "") {
  r.ended = "2026-12-07T10:00:42.500Z";
  r.durationMs = 42500;
  r.operations = "operating_time,error_memory";
  r.exitStatus = status;
  r.exitName = app::journal::ExitStatusName(status);
  r.failure = failure;
  return r;
}

class Store : public journaltest::JournalTest {};

TEST_P(Store, gives_back_every_column_as_written_begun_in_progress_or_completed) {
  auto store = journaltest::Open(target_);
  JournalRecord begun = Begun("run-1", "1234567");
  const JournalRecord done = Completed(Begun("run-2", "7654321"), 1,
                                       "Daten\xC3\xBC"
                                       "bertragungsfehler!\n\nFalsches");
  store->Begin(begun);
  begun.operations = "operating_time,error_memory";
  store->Progress(begun);
  store->Begin(Begun("run-2", "7654321"));
  store->Update(done);
  const std::vector<JournalRecord> records = store->Records(0, "");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(ColumnValues(records[0]), ColumnValues(begun));
  EXPECT_FALSE(records[0].Completed());
  EXPECT_EQ(ColumnValues(records[1]), ColumnValues(done));
}

TEST_P(Store, lists_the_latest_records_oldest_first_and_by_serial_number) {
  auto store = journaltest::Open(target_);
  for (int i = 0; i < 6; ++i) store->Begin(Begun("run-" + std::to_string(i), i % 2 ? "B" : "A"));
  auto ids = [](const std::vector<JournalRecord>& records) {
    std::vector<std::string> result;
    for (const JournalRecord& r : records) result.push_back(r.runId);
    return result;
  };
  const struct {
    size_t limit;
    std::string serial;
    std::vector<std::string> ids;
  } rows[] = {
      {0, "", {"run-0", "run-1", "run-2", "run-3", "run-4", "run-5"}},
      {2, "", {"run-4", "run-5"}},
      {0, "B", {"run-1", "run-3", "run-5"}},
      {2, "A", {"run-2", "run-4"}},
      {0, "C", {}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ids(store->Records(row.limit, row.serial)), row.ids) << row.limit << row.serial;
  }
}

TEST_P(Store, last_written_is_the_latest_completed_write_of_that_serial_number) {
  auto store = journaltest::Open(target_);
  JournalRecord early = Begun("early", "1234567");
  early.started = "2026-12-01T08:00:00.000Z";
  store->Begin(early);
  store->Update(Completed(early, 0));
  JournalRecord failed = Begun("failed", "1234567");
  failed.started = "2026-12-02T08:00:00.000Z";
  store->Begin(failed);
  store->Update(Completed(failed, 1));
  JournalRecord killed = Begun("killed", "1234567");
  killed.started = "2026-12-03T08:00:00.000Z";
  store->Begin(killed);  // never completed
  JournalRecord other = Begun("other", "7777777");
  store->Begin(other);
  store->Update(Completed(other, 0));

  EXPECT_EQ(store->LastWritten("1234567"), "2026-12-01T08:00:00.000Z");
  EXPECT_EQ(store->LastWritten("0000000"), std::nullopt);
}

// Two tools on one bench (or two benches on one server) record at the same time; every record
// of both arrives whole.
TEST_P(Store, two_processes_writing_at_once_lose_nothing) {
  journaltest::Open(target_);  // the schema, as the first run on a bench creates it
  constexpr int kEach = 25;
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = fork();
    if (children[child] == 0) {
      try {
        auto store = journaltest::Open(target_);
        for (int i = 0; i < kEach; ++i) {
          const JournalRecord r = Begun(std::to_string(child) + "-" + std::to_string(i), "S");
          store->Begin(r);
          store->Update(Completed(r, 0));
        }
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const auto records = journaltest::Open(target_)->Records(0, "S");
  EXPECT_EQ(records.size(), 2u * kEach);
  for (const JournalRecord& r : records) EXPECT_TRUE(r.Completed()) << r.runId;
}

TEST_P(Store, an_older_schema_is_brought_forward_and_keeps_its_records) {
  journaltest::Open(target_)->Begin(Begun("kept", "1234567"));
  // The journal as the first schema left it: no index on the serial number, nor what came after.
  Sql("DROP INDEX runs_by_serial");
  Sql("DROP INDEX runs_by_started");
  Sql("ALTER TABLE runs DROP COLUMN config_sent");
  Sql("ALTER TABLE runs DROP COLUMN config_text_cut");
  Sql("UPDATE lcdwrite_schema SET version = 1");
  auto store = journaltest::Open(target_);
  EXPECT_EQ(Sql("SELECT max(version) FROM lcdwrite_schema"), "3");
  ASSERT_EQ(store->Records(0, "").size(), 1u);
  EXPECT_EQ(store->Records(0, "")[0].runId, "kept");
  const std::string indexQuery =
      GetParam() == Kind::Sqlite
          ? "SELECT count(*) FROM sqlite_master WHERE name = 'runs_by_serial'"
          : "SELECT count(*) FROM pg_indexes WHERE indexname = 'runs_by_serial'";
  EXPECT_EQ(Sql(indexQuery), "1");
}

TEST_P(Store, a_newer_schema_is_refused_and_left_as_it_is) {
  journaltest::Open(target_)->Begin(Begun("kept", "1234567"));
  Sql("UPDATE lcdwrite_schema SET version = 9");
  try {
    journaltest::Open(target_);
    ADD_FAILURE() << "opened a journal of a newer schema";
  } catch (const app::journal::JournalError& e) {
    EXPECT_STREQ(e.what(),
                 "es wurde von einer neueren lcdwrite-Version angelegt (Schema 9, bekannt bis 3)");
  }
  EXPECT_EQ(Sql("SELECT max(version) FROM lcdwrite_schema"), "9");
  EXPECT_EQ(Sql("SELECT count(*) FROM runs"), "1");
}

// A run that lost its store opens it again and writes its whole record again: every write is
// keyed by the run id, so repeating one, or a completion whose beginning never arrived, leaves
// one record with the latest values.
TEST_P(Store, writes_repeated_or_out_of_order_leave_one_record_with_the_latest_values) {
  auto store = journaltest::Open(target_);
  const JournalRecord begun = Begun("run-1", "1234567");
  const JournalRecord done = Completed(begun, 0);
  store->Begin(begun);
  store->Begin(begun);
  store->Progress(begun);
  store->Update(done);
  store->Update(done);
  journaltest::Open(target_)->Update(Completed(Begun("run-2", "7654321"), 1));  // never begun
  const auto records = store->Records(0, "");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(ColumnValues(records[0]), ColumnValues(done));
  EXPECT_EQ(records[1].runId, "run-2");
  EXPECT_EQ(records[1].exitStatus, 1);
}

// Texts are any bytes: Windows-1252 read as UTF-8 by mistake, NUL, backslashes and what looks
// like an escape. Both stores give back exactly what was written, and find a serial number
// that is no UTF-8.
TEST_P(Store, texts_that_are_no_utf8_or_hold_nul_come_back_byte_for_byte) {
  const std::string texts[] = {
      "M\xFC\x6cler \xE4\xF6\xDF",  // Windows-1252
      std::string("a\0b\0", 4),
      "C:\\Users\\m\\Quorix.lcd",
      "\\x41 \\\\x41 \\ \\\\ \\x4",
      "\xC3\xBC \xC3 \xED\xA0\x80 \xF4\x90\x80\x80 \x80",
      "\x1B[31m\ttab\r\n",
  };
  auto store = journaltest::Open(target_);
  int n = 0;
  for (const std::string& text : texts) {
    JournalRecord r = Completed(Begun("run-" + std::to_string(n++), text), 0, text);
    r.user = text;
    r.configPath = text;
    r.configText = text;
    r.configSent = text + text;
    r.configTextCut = true;
    store->Begin(r);
    const auto back = store->Records(0, text);
    ASSERT_EQ(back.size(), 1u) << fw::VisibleUtf8(text);
    EXPECT_EQ(ColumnValues(back[0]), ColumnValues(r)) << fw::VisibleUtf8(text);
    EXPECT_EQ(store->LastWritten(text), r.started) << fw::VisibleUtf8(text);
  }
}

// What a journal holds is input: a version or a number no program of ours wrote is refused
// with a message (never a crash, never taken as something else), and the journal is left as
// it is.
TEST_P(Store, a_schema_version_or_a_number_no_program_wrote_is_refused) {
  journaltest::Open(target_)->Begin(Begun("kept", "1234567"));
  const struct {
    const char* version;
    const char* message;
  } versions[] = {
      {"-1", "seine Schema-Version -1 ist ung\xFCltig (bekannt sind 1 bis 3)"},
      {"-1000000", "seine Schema-Version -1000000 ist ung\xFCltig (bekannt sind 1 bis 3)"},
      {"0", "seine Schema-Version 0 ist ung\xFCltig (bekannt sind 1 bis 3)"},
      {"99", "es wurde von einer neueren lcdwrite-Version angelegt (Schema 99, bekannt bis 3)"},
  };
  for (const auto& row : versions) {
    Sql(std::string("UPDATE lcdwrite_schema SET version = ") + row.version);
    for (auto access : {app::journal::JournalAccess::Write, app::journal::JournalAccess::Read}) {
      try {
        app::journal::OpenJournal({app::journal::JournalChoice::Kind::Named, target_},
                                  [](const std::string&) {}, access);
        ADD_FAILURE() << "opened a journal of schema version " << row.version;
      } catch (const app::journal::JournalError& e) {
        EXPECT_EQ(e.what(), std::string(row.message));
      }
    }
    EXPECT_EQ(Sql("SELECT max(version) FROM lcdwrite_schema"), row.version);
  }
  Sql("UPDATE lcdwrite_schema SET version = 3");
  EXPECT_EQ(Sql("SELECT count(*) FROM runs"), "1");

  const struct {
    const char* set;
    const char* message;
  } numbers[] = {
      {"exit_status = 99999999999",
       "die Spalte exit_status enth\xE4lt den ung\xFCltigen Wert \"99999999999\""},
      {"device_type = -9999999999",
       "die Spalte device_type enth\xE4lt den ung\xFCltigen Wert \"-9999999999\""},
  };
  for (const auto& row : numbers) {
    Sql(std::string("UPDATE runs SET ") + row.set);
    try {
      journaltest::Open(target_)->Records(0, "");
      ADD_FAILURE() << row.set;
    } catch (const app::journal::JournalError& e) {
      EXPECT_EQ(e.what(), std::string(row.message));
    }
    Sql("UPDATE runs SET exit_status = NULL, device_type = 3");
  }
}

// --history only reads: a journal of an older schema stays as it is (its missing columns read
// as empty), and where there is no journal yet, none is made.
TEST_P(Store, opened_for_reading_changes_and_creates_nothing) {
  using app::journal::JournalAccess;
  using app::journal::JournalChoice;
  auto read = [this] {
    return app::journal::OpenJournal({JournalChoice::Kind::Named, target_},
                                     [](const std::string&) {}, JournalAccess::Read);
  };
  if (GetParam() == Kind::Postgres) {
    EXPECT_TRUE(read()->Records(0, "").empty());
    EXPECT_EQ(Sql("SELECT to_regclass('runs') IS NULL"), "t");
  } else {
    EXPECT_THROW(read(), app::journal::JournalError);
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
  }
  journaltest::Open(target_)->Begin(Begun("kept", "1234567"));
  Sql("ALTER TABLE runs DROP COLUMN config_sent");
  Sql("UPDATE lcdwrite_schema SET version = 2");
  const auto records = read()->Records(0, "");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].configText, Begun("kept", "").configText);
  EXPECT_EQ(records[0].configSent, "");
  EXPECT_EQ(Sql("SELECT max(version) FROM lcdwrite_schema"), "2");
  EXPECT_THROW(read()->Begin(Begun("new", "1")), app::journal::JournalError);
  EXPECT_EQ(Sql("SELECT count(*) FROM runs"), "1");
}

// A journal kept by an older program: its texts were stored as they were, backslashes and all.
// Brought forward, they read back unchanged.
TEST_P(Store, texts_kept_by_schema_two_read_back_unchanged_after_the_migration) {
  journaltest::Open(target_);
  Sql("DROP INDEX runs_by_started");
  Sql("ALTER TABLE runs DROP COLUMN config_sent");
  Sql("ALTER TABLE runs DROP COLUMN config_text_cut");
  Sql("UPDATE lcdwrite_schema SET version = 2");
  Sql("INSERT INTO runs (run_id, started, config_path, serial, simulated) VALUES "
      "('old', '2026-01-01T00:00:00.000Z', 'C:\\Users\\x41\\Quorix.lcd', '1234567', 0)");
  const auto records = journaltest::Open(target_)->Records(0, "1234567");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].configPath, "C:\\Users\\x41\\Quorix.lcd");
  EXPECT_EQ(Sql("SELECT max(version) FROM lcdwrite_schema"), "3");
}

INSTANTIATE_TEST_SUITE_P(Sqlite, Store, ::testing::Values(Kind::Sqlite), journaltest::KindName);
INSTANTIATE_TEST_SUITE_P(Postgres, Store, ::testing::Values(Kind::Postgres), journaltest::KindName);

// ---- SQLite files ----

class SqliteFile : public journaltest::JournalTest {};

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Only the tool's own default journal is ever moved aside, and only when it is a SQLite file
// whose pages do not read: moved whole (never deleted), and a new journal begun in its place.
TEST_P(SqliteFile, the_default_one_damaged_is_moved_aside_and_a_new_one_begun) {
  {
    auto store = journaltest::Open(target_);
    store->Begin(Begun("old", "1234567"));
  }
  std::string damaged = Slurp(target_);
  ASSERT_GT(damaged.size(), 4096u);
  for (size_t i = 100; i < 4096; ++i) damaged[i] = char(i * 7);  // its schema page scrambled
  std::ofstream(target_, std::ios::binary | std::ios::trunc) << damaged;

  std::string aside;
  auto store = app::journal::OpenSqliteJournal(target_, {false, true}, &aside);
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(aside.rfind(target_ + ".damaged-", 0), 0u) << aside;
  EXPECT_EQ(Slurp(aside), damaged);
  EXPECT_TRUE(store->Records(0, "").empty());
  store->Begin(Begun("new", "1234567"));
  EXPECT_EQ(store->Records(0, "").size(), 1u);
}

TEST_P(SqliteFile, is_written_ahead) {
  journaltest::Open(target_);
  EXPECT_EQ(Sql("PRAGMA journal_mode"), "wal");
}

// A journal the user names is input, never the tool's to replace: anything that is no journal
// is refused (the run then ends with 64) and left exactly as it was, bytes and time stamp; no
// file is made beside it.
TEST_P(SqliteFile, named_that_is_no_journal_is_refused_and_left_as_it_is) {
  namespace fs = std::filesystem;
  const fs::path damagedFile = dir_ / "damaged.sqlite3";
  {
    auto store = journaltest::Open(damagedFile.string());
    store->Begin(Begun("old", "1234567"));
  }
  std::string damaged = Slurp(damagedFile);
  for (size_t i = 100; i < 4096 && i < damaged.size(); ++i) damaged[i] = char(i * 7);
  std::ofstream(damagedFile, std::ios::binary | std::ios::trunc) << damaged;
  std::ofstream(dir_ / "run.log") << "2026-12-07 lcdwrite, Prozess 1: Beginn des Laufs\n";
  std::ofstream(dir_ / "zeros", std::ios::binary) << std::string(8192, '\0');
  fs::create_directories(dir_ / "folder");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);

  const struct {
    std::string name;
    const char* cause;
  } rows[] = {
      {(dir_ / "run.log").string(), "die Datei ist keine Journal-Datei (SQLite)"},
      {(dir_ / "zeros").string(), "die Datei ist keine Journal-Datei (SQLite)"},
      {damagedFile.string(), nullptr},  // SQLite's own words for the damage
      {(dir_ / "folder").string(), "es ist ein Ordner"},
      {(dir_ / "fifo").string(), "es ist keine gew\xF6hnliche Datei"},
      {"/dev/null", "es ist keine gew\xF6hnliche Datei"},
      {":memory:", "der Name bezeichnet keine Datei (\":memory:\" und \"file:\"-URIs sind nicht "
                   "erlaubt)"},
      {"file:" + (dir_ / "j.sqlite3").string() + "?mode=memory",
       "der Name bezeichnet keine Datei (\":memory:\" und \"file:\"-URIs sind nicht erlaubt)"},
  };
  // Every name in the folder, with its content's hash and its time stamp.
  auto listing = [this] {
    std::map<std::string, std::pair<size_t, long long>> files;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const bool regular = entry.is_regular_file();
      files[entry.path().filename().string()] = {
          regular ? std::hash<std::string>()(Slurp(entry.path())) : 0,
          regular ? entry.last_write_time().time_since_epoch().count() : 0};
    }
    return files;
  };
  const auto before = listing();
  for (const auto& row : rows) {
    for (auto access : {app::journal::JournalAccess::Write, app::journal::JournalAccess::Read}) {
      try {
        app::journal::OpenJournal({app::journal::JournalChoice::Kind::Named, row.name},
                                  [](const std::string& line) { ADD_FAILURE() << line; }, access);
        ADD_FAILURE() << "opened " << row.name;
      } catch (const app::journal::JournalError& e) {
        if (row.cause != nullptr) {
          EXPECT_EQ(e.what(), std::string(row.cause)) << row.name;
        } else {
          EXPECT_EQ(std::string(e.what()).rfind("die Datei ist besch\xE4\x64igt (", 0), 0u)
              << e.what();
        }
      }
    }
  }
  EXPECT_EQ(listing(), before);
}

// The default journal that is no SQLite file at all is nobody's damaged journal: it is left
// alone too (the run goes on without a journal, with a warning).
TEST_P(SqliteFile, the_default_one_that_is_no_sqlite_file_is_left_alone) {
  std::ofstream(target_) << "notes\n";
  std::vector<std::string> warnings;
  EXPECT_THROW(app::journal::OpenJournal({app::journal::JournalChoice::Kind::Default, target_},
                                         [&](const std::string& w) { warnings.push_back(w); }),
               app::journal::JournalError);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(Slurp(target_), "notes\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

// Another program's write lock: a call waits a short while, then says "busy" (so the run can
// try again later) and the store stays usable.
TEST_P(SqliteFile, locked_by_another_program_says_busy_and_works_once_free) {
  auto store = journaltest::Open(target_);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(target_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_THROW(store->Begin(Begun("waiting", "1234567")), app::journal::JournalBusy);
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  store->Begin(Begun("waiting", "1234567"));
  EXPECT_EQ(store->Records(0, "").size(), 1u);
}

// A journal someone else owns, or on a medium the user may not write, can still be read; and
// writing there is refused with the real cause, not as a missing file. (Run by an unprivileged
// user: a child process gives up root's rights first.)
TEST_P(SqliteFile, read_only_file_in_a_read_only_folder_can_be_read) {
  journaltest::Open(target_)->Begin(Begun("kept", "1234567"));
  namespace fs = std::filesystem;
  fs::permissions(target_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(2);  // nobody
    }
    try {
      const auto records =
          app::journal::OpenJournal({app::journal::JournalChoice::Kind::Named, target_},
                                    [](const std::string&) {}, app::journal::JournalAccess::Read)
              ->Records(0, "");
      if (records.size() != 1) _exit(3);
    } catch (...) {
      _exit(4);
    }
    try {
      journaltest::Open((dir_ / "new.sqlite3").string());
      _exit(5);
    } catch (const app::journal::JournalError& e) {
      _exit(std::string(e.what()) == "keine Berechtigung" ? 0 : 6);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  fs::permissions(dir_, fs::perms::owner_all);
  // 3: not every record read, 4: not readable, 5: a journal made there, 6: another cause.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The copy of a journal file alone (without its -wal file) holds every record once the
// program closed it.
TEST_P(SqliteFile, a_copy_of_the_closed_file_alone_holds_every_record) {
  journaltest::Open(target_)->Begin(Begun("kept", "1234567"));
  const auto copy = dir_ / "copy.sqlite3";
  std::filesystem::copy_file(target_, copy);
  EXPECT_EQ(journaltest::Open(copy.string())->Records(0, "").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, SqliteFile, ::testing::Values(Kind::Sqlite),
                         journaltest::KindName);

// ---- PostgreSQL servers ----

class Server : public journaltest::JournalTest {
 protected:
  // A connection of its own to the test server, as another session would hold it.
  PGconn* Session(const std::string& uri) {
    PGconn* connection = PQconnectdb(uri.c_str());
    EXPECT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
    sessions_.push_back(connection);
    return connection;
  }
  static bool Exec(PGconn* connection, const std::string& sql) {
    PGresult* result = PQexec(connection, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK ||
                    PQresultStatus(result) == PGRES_TUPLES_OK;
    EXPECT_TRUE(ok) << sql << ": " << PQerrorMessage(connection);
    PQclear(result);
    return ok;
  }
  void TearDown() override {
    for (PGconn* connection : sessions_) PQfinish(connection);
    journaltest::JournalTest::TearDown();
  }
  std::vector<PGconn*> sessions_;
};

// The benches connect with a role that may only read and write the records: the tables were
// made by the administrator (--journal-setup), and a whole run and --history need no more.
TEST_P(Server, a_role_with_only_select_insert_and_update_writes_and_reads) {
  std::ostringstream out, err;
  ASSERT_EQ(app::journal::SetUpJournal(target_, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "Das Journal " + target_ +
                           " ist eingerichtet (Schema 3). Die Werkb\u00e4nke brauchen eine Rolle "
                           "mit diesen Rechten, zum Beispiel:\n" +
                           app::journal::GrantExample("lcdwrite_bench"));
  PGconn* admin = Session(target_);
  Exec(admin, "SET client_min_messages = warning; DROP ROLE IF EXISTS lcdwrite_bench");
  std::string grants = app::journal::GrantExample("lcdwrite_bench");
  grants.replace(grants.find("'...'"), 5, "'bank'");
  ASSERT_TRUE(Exec(admin, grants));
  std::string uri = target_;
  uri.replace(uri.find("://") + 3, uri.find('@') - uri.find("://") - 3, "lcdwrite_bench:bank");

  auto store = journaltest::Open(uri);
  const JournalRecord r = Begun("bench-run", "1234567");
  store->Begin(r);
  store->Progress(r);
  store->Update(Completed(r, 0));
  EXPECT_EQ(store->LastWritten("1234567"), r.started);
  EXPECT_EQ(app::journal::OpenJournal({app::journal::JournalChoice::Kind::Named, uri},
                                      [](const std::string&) {}, app::journal::JournalAccess::Read)
                ->Records(0, "")
                .size(),
            1u);
  // The role may not alter the tables: an old schema is left for the administrator.
  store.reset();
  Exec(admin, "UPDATE lcdwrite_schema SET version = 2");
  EXPECT_THROW(journaltest::Open(uri), app::journal::JournalError);
  Exec(admin, "UPDATE lcdwrite_schema SET version = 3");
  Exec(admin, "DROP OWNED BY lcdwrite_bench; DROP ROLE lcdwrite_bench");
}

// The script shipped for administrators makes the journal --journal-setup makes.
TEST_P(Server, the_setup_script_makes_a_journal_the_benches_use) {
  PGconn* admin = Session(target_);
  ASSERT_TRUE(Exec(admin, app::journal::SetupScript(app::journal::kPostgresDialect)));
  auto store = journaltest::Open(target_);
  store->Begin(Begun("run", "1"));
  EXPECT_EQ(Sql("SELECT max(version) FROM lcdwrite_schema"), "3");
}

// A server that does not answer in time (here: another session holds the table locked) makes a
// call fail instead of holding up the run; so does a lost connection, at once.
TEST_P(Server, a_locked_table_or_a_lost_connection_fails_the_call) {
  auto store = journaltest::Open(target_);
  PGconn* other = Session(target_);
  Exec(other, "BEGIN");
  Exec(other, "LOCK TABLE runs IN ACCESS EXCLUSIVE MODE");
  EXPECT_THROW(store->Begin(Begun("held", "1")), app::journal::JournalError);
  Exec(other, "ROLLBACK");
  store->Begin(Begun("free", "1"));

  Exec(other, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
              "application_name = 'lcdwrite' AND pid <> pg_backend_pid()");
  EXPECT_THROW(store->Begin(Begun("lost", "1")), app::journal::JournalError);
  EXPECT_THROW(store->Update(Begun("lost", "1")), app::journal::JournalError);
  journaltest::Open(target_)->Update(Begun("lost", "1"));  // opened again, written whole
  EXPECT_EQ(Sql("SELECT count(*) FROM runs"), "2");
}

INSTANTIATE_TEST_SUITE_P(Postgres, Server, ::testing::Values(Kind::Postgres),
                         journaltest::KindName);

// ---- What the journal shows and checks before it opens ----

TEST(SetupScript, is_the_one_shipped_for_administrators) {
  const char* source = std::getenv("LCDWRITE_SOURCE_DIR");
  if (source == nullptr) GTEST_SKIP() << "LCDWRITE_SOURCE_DIR not set";
  EXPECT_EQ(apptest::Read(std::string(source) + "/packaging/lcdwrite-journal.sql"),
            app::journal::SetupScript(app::journal::kPostgresDialect));
}

// A PostgreSQL target as messages, the log and the record show it: as libpq reads it, without
// any password, however it was written.
TEST(ShownJournal, leaves_out_every_password) {
  setenv("PGPASSWORD", "geheim", 1);
  const struct {
    const char* target;
    const char* shown;
  } rows[] = {
      {"postgresql://lcd:geheim@db.werk:5433/journal", "postgresql://lcd@db.werk:5433/journal"},
      {"postgresql://lcd@db.werk/journal?password=geheim&sslmode=require",
       "postgresql://lcd@db.werk/journal?sslmode=require"},
      {"postgres://db.werk/journal?user=lcd&password=ge%40heim", "postgres://lcd@db.werk/journal"},
      {"postgresql://lcd:p@ss@db.werk/journal", nullptr},
      {"postgresql://lcd:ge:heim@db.werk/journal", nullptr},
      {"postgresql:///journal?service=werkstatt", "postgresql:///journal?service=werkstatt"},
      {"postgresql://lcd:geheim@[::1/journal", "postgresql://..."},
      {"postgresql://%2Fvar%2Frun%2Fpostgresql/journal?sslpassword=geheim",
       "postgresql:///var/run/postgresql/journal"},
  };
  for (const auto& row : rows) {
    const std::string shown = app::journal::ShownJournal(row.target);
    EXPECT_EQ(shown.find("geheim"), std::string::npos) << row.target << " -> " << shown;
    EXPECT_EQ(shown.find("heim"), std::string::npos) << row.target << " -> " << shown;
    EXPECT_EQ(shown.find("ss@"), std::string::npos) << row.target << " -> " << shown;
    if (row.shown != nullptr) {
      EXPECT_EQ(shown, row.shown) << row.target;
    }
  }
  unsetenv("PGPASSWORD");
}

// The journal file follows the rule of the run's other output files: never Quorix.lcd, the
// scenario, the log or the report, compared by the file, not by its name.
TEST(JournalFile, that_is_another_file_of_the_run_is_refused) {
  namespace fs = std::filesystem;
  const fs::path dir = apptest::TestFolder("lcdwrite-journal-");
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  apptest::Write(dir / "Quorix.lcd", "4\n");
  apptest::Write(dir / "run.log", "");
  fs::create_symlink(dir / "run.log", dir / "link.log");
  const fs::path config = dir / "Quorix.lcd";
  using Kind = app::journal::JournalChoice::Kind;
  const struct {
    app::journal::JournalChoice choice;
    std::string log, report, scenario;
    std::string refusal;
  } rows[] = {
      {{Kind::Named, (dir / "Quorix.lcd").string()}, "", "", "",
       "Das Journal " + (dir / "Quorix.lcd").string() +
           " ist Quorix.lcd selbst; die Konfiguration w\xFCrde \xFC\x62\x65rschrieben."},
      {{Kind::Named, (dir / "sub" / ".." / "Quorix.lcd").string()}, "", "", "",
       "Das Journal " + (dir / "sub" / ".." / "Quorix.lcd").string() +
           " ist Quorix.lcd selbst; die Konfiguration w\xFCrde \xFC\x62\x65rschrieben."},
      {{Kind::Named, (dir / "link.log").string()}, (dir / "run.log").string(), "", "",
       "Das Journal und das Protokoll (--log) nennen dieselbe Datei " +
           (dir / "link.log").string() + "."},
      {{Kind::Named, (dir / "new.out").string()}, "", (dir / "new.out").string(), "",
       "Das Journal und der Bericht (--sim-report) nennen dieselbe Datei " +
           (dir / "new.out").string() + "."},
      {{Kind::Named, (dir / "run.log").string()}, "", "", (dir / "run.log").string(),
       "Das Journal " + (dir / "run.log").string() +
           " ist die Szenariodatei; sie w\xFCrde \xFC\x62\x65rschrieben."},
      {{Kind::Named, (dir / "j.sqlite3").string()}, (dir / "run.log").string(),
       (dir / "r.txt").string(), "", ""},
      {{Kind::Named, "postgresql://db.werk/journal"}, (dir / "run.log").string(), "", "", ""},
      {{Kind::None, ""}, (dir / "run.log").string(), "", "", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(app::journal::CheckJournalFile(row.choice, row.log, row.report, config,
                                             row.scenario),
              row.refusal)
        << row.choice.target;
  }
  EXPECT_FALSE(fs::exists(dir / "new.out"));
  EXPECT_FALSE(fs::exists(dir / "j.sqlite3"));
  fs::remove_all(dir);
}

}  // namespace
