// Whole runs with a journal, on the simulated machine: what each kind of run leaves on record,
// the line about an earlier write of the same serial number, and the journal's failure rules.
#include <algorithm>
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/configfile.h"
#include "app/journal/runjournal.h"
#include "app/journal/sha256.h"
#include "app/runstop.h"
#include "framework/sysutils.h"
#include "platform/sim/machine.h"
#include "simfront/simulation.h"
#include "tests/app/journal/stores.h"
#include "tests/app/wholerun.h"
#include "tests/support/forwarding_api.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using app::journal::JournalRecord;
using apptest::Outcome;
using apptest::SampleConfig;
using journaltest::Kind;
using WholeRun = apptest::WholeRun;

// Another program holding the journal's write lock: a SQLite connection in an exclusive
// transaction, or a PostgreSQL session holding the table "runs" in ACCESS EXCLUSIVE mode. Every
// write of the tool (and PostgreSQL's reads of the table) waits while it is held.
class WriteLock {
 public:
  ~WriteLock() { Release(); }
  void Take(Kind kind, const std::string& target) {
    Release();
    if (kind == Kind::Sqlite) {
      sqlite3_open(target.c_str(), &sqlite_);
      ASSERT_EQ(sqlite3_exec(sqlite_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
      return;
    }
    postgres_ = PQconnectdb(target.c_str());
    PGresult* result = PQexec(postgres_, "BEGIN; LOCK TABLE runs IN ACCESS EXCLUSIVE MODE");
    const bool taken = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    ASSERT_TRUE(taken) << PQerrorMessage(postgres_);
  }
  void Release() {
    if (sqlite_ != nullptr) {
      sqlite3_exec(sqlite_, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(sqlite_);
      sqlite_ = nullptr;
    }
    if (postgres_ != nullptr) {
      PQfinish(postgres_);
      postgres_ = nullptr;
    }
  }

 private:
  sqlite3* sqlite_ = nullptr;
  PGconn* postgres_ = nullptr;
};

// The journal's waits for these runs: a hung journal is given up after a short while (the
// write itself never waits for it; only the run's end does).
app::journal::RunJournal::Waits ShortWaits() {
  app::journal::RunJournal::Waits waits;
  waits.begin = std::chrono::milliseconds(5000);
  waits.completion = std::chrono::milliseconds(400);
  waits.lateStop = std::chrono::milliseconds(2000);
  waits.pacing.first = std::chrono::milliseconds(5);
  waits.pacing.longest = std::chrono::milliseconds(50);
  return waits;
}

class Journalled : public apptest::WholeRun, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    WholeRun::SetUp();
    app::journal::RunJournal::OverrideWaits(&waits_);
    target_ = journaltest::FreshJournal(GetParam(), dir_);
    if (target_.empty()) GTEST_SKIP() << "no PostgreSQL server (LCDWRITE_TEST_POSTGRES_URI)";
  }
  void TearDown() override {
    lock_.Release();
    app::journal::RunJournal::OverrideWaits(nullptr);
    WholeRun::TearDown();
  }
  Outcome RunJournalled(const std::string& scenario) {
    app::Options options;
    options.journal = target_;
    return Run(scenario, SampleConfig(), false, options);
  }
  std::vector<JournalRecord> Records() { return journaltest::Open(target_)->Records(0, ""); }
  std::string target_;
  app::journal::RunJournal::Waits waits_ = ShortWaits();
  WriteLock lock_;
};

struct RecordRow {
  const char* name;
  std::string scenario;
  int status;
  std::string exitName;
  std::string operations;
  std::string failure;  // UTF-8
};

TEST_P(Journalled, each_run_that_reaches_the_board_leaves_one_completed_record) {
  const RecordRow rows[] = {
      {"healthy", "", 0, "geschrieben",
       "operating_time,error_memory,serial,device_type,configuration", ""},
      {"failing_board", "board.version = 3\n", 1, "Platinenfehler",
       "operating_time,error_memory,serial,device_type",
       "Daten\u00fcbertragungsfehler!\n\nFalsches Kontrollzeichen empfangen.\nFirmware in "
       "LCD-Platine vermutlich nicht kompatibel."},
      {"reset_not_answered", "board.dsr = off\n", 1, "Platinenfehler", "",
       "Keine R\u00fcckmeldung vom \"Reset\"-Befehl \"ein\" erhalten!\n\n        "
       "Daten\u00fcbertragung abgebrochen!"},
      {"port_error", "unplug_after_bytes = 20\n", 4, "Portfehler",
       "operating_time,error_memory,serial", "ComPortError:  COM3 !"},
  };
  size_t count = 0;
  for (const RecordRow& row : rows) {
    const Outcome o = RunJournalled(row.scenario);
    ASSERT_EQ(o.status, row.status) << row.name;
    const std::vector<JournalRecord> records = Records();
    ASSERT_EQ(records.size(), ++count) << row.name;
    const JournalRecord& r = records.back();
    EXPECT_EQ(r.exitStatus, row.status) << row.name;
    EXPECT_EQ(r.exitName, row.exitName) << row.name;
    EXPECT_EQ(r.operations, row.operations) << row.name;
    EXPECT_EQ(r.failure, row.failure) << row.name;
    EXPECT_FALSE(r.ended.empty()) << row.name;
    EXPECT_GE(r.ended, r.started) << row.name;
    // What was sent, from where, through which converter.
    EXPECT_EQ(r.serial, "1234567");
    EXPECT_EQ(r.serialBytes, "31323334353637");
    EXPECT_EQ(r.deviceType, 3);
    EXPECT_EQ(r.configSha256, app::journal::Sha256Hex(SampleConfig()));
    EXPECT_EQ(r.configText, SampleConfig());
    EXPECT_EQ(r.configPath, (dir_ / "Quorix.lcd").string());
    EXPECT_EQ(r.port, "COM3");
    EXPECT_EQ(r.converterVid + ":" + r.converterPid + ":" + r.converterSerial,
              "0403:6001:A5XK3RJT");
    EXPECT_TRUE(r.simulated);
    EXPECT_EQ(r.scenario, (dir_ / "test.scenario").string());
  }
}

TEST_P(Journalled, runs_that_never_reach_the_board_leave_nothing) {
  EXPECT_EQ(RunJournalled("devices = C: COM1 COM3\n").status, 3);
  EXPECT_EQ(Run("", "4\n1 2 x\n", false,
                [this] {
                  app::Options o;
                  o.journal = target_;
                  return o;
                }())
                .status,
            2);
  EXPECT_TRUE(Records().empty());
}

// Said on the console and in the port's log before the write; the dialogs stay exactly as they
// were.
TEST_P(Journalled, an_earlier_write_of_the_same_serial_number_is_named_before_the_write) {
  const Outcome first = RunJournalled("");
  app::Options logged;
  logged.journal = target_;
  logged.logFile = (dir_ / "port.log").string();
  const Outcome second = Run("", SampleConfig(), false, logged);
  const std::string line = "Seriennummer 1234567 wurde zuletzt am " +
                           Records()[0].started.substr(0, 10) + " " +
                           Records()[0].started.substr(11, 8) + " UTC geschrieben.";
  auto has = [&line](const Outcome& o) {
    return std::find(o.notes.begin(), o.notes.end(), line) != o.notes.end();
  };
  EXPECT_FALSE(has(first));
  EXPECT_TRUE(has(second));
  EXPECT_NE(apptest::Read(dir_ / "port.log").find(" " + line + "\n"), std::string::npos);
  EXPECT_EQ(second.Texts(), first.Texts());
  EXPECT_EQ(second.status, 0);
}

// A serial number with a control character (an escape sequence in Quorix.lcd) is shown with it
// made visible in the line about its earlier write, on the console and in the log.
TEST_P(Journalled, the_earlier_write_line_shows_control_characters_visibly) {
  std::string config = SampleConfig();
  const size_t serial = config.find("\n1234\n567\n");
  ASSERT_NE(serial, std::string::npos);
  config.replace(serial, 6, "\n12\x1b[\n");
  app::Options options;
  options.journal = target_;
  options.logFile = (dir_ / "port.log").string();
  ASSERT_EQ(Run("", config, false, options).status, 0);
  const Outcome second = Run("", config, false, options);
  ASSERT_EQ(second.status, 0);
  const std::string prefix = "Seriennummer 12\\x1b[567 wurde zuletzt am ";
  EXPECT_TRUE(std::any_of(second.notes.begin(), second.notes.end(),
                          [&prefix](const std::string& n) { return n.rfind(prefix, 0) == 0; }));
  const std::string log = apptest::Read(dir_ / "port.log");
  EXPECT_NE(log.find(" " + prefix), std::string::npos);
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

// The journal gone in the middle of a write (its table dropped, as a full disk or a lost server
// would fail it): one warning, and the write ends as it would have without a journal.
TEST_P(Journalled, that_fails_during_the_write_costs_one_warning_and_changes_nothing_else) {
  app::Options options;
  options.journal = target_;
  app::RunHooks hooks;
  hooks.onStart = [this](app::SimulatedTarget* target, app::TMainForm&) {
    sim::Machine* machine = simfront::MachineOf(target);
    // Inside the first reset pause: the record has been begun (the write starts at 3 s).
    machine->Schedule(int64_t(5000) * 1000000,
                      [this] { Sql(GetParam(), target_, "DROP TABLE runs"); });
  };
  const Outcome o = Run("", SampleConfig(), false, options, hooks);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.Texts(), std::vector<std::string>{"Information: Schreiben erfolgreich beendet!"});
  const std::string warning =
      "lcdwrite: Warnung: Das Journal " +
      (GetParam() == Kind::Sqlite ? target_ : std::string("postgresql://lcdwrite@"));
  EXPECT_EQ(o.err.rfind(warning, 0), 0u) << o.err;
  EXPECT_NE(o.err.find(" kann nicht weiter geschrieben werden ("), std::string::npos) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_NE(o.report.find("\"completed\": [\"operating_time\", \"error_memory\", \"serial\", "
                          "\"device_type\", \"configuration\"]"),
            std::string::npos);
}


// ---- What was written is what is recorded ----

// The record names the file the run loaded, wherever the command line put it, and fingerprints
// exactly the bytes the run read: a different Quorix.lcd in the current folder is no part of
// it, and a zero byte in the notes after the device type keeps the text and the SHA-256 whole.
TEST_P(Journalled, the_record_holds_the_file_that_was_loaded_and_its_exact_bytes) {
  const std::string inFolder = SampleConfig() + "\n# aus dem Ordner 4711\n";
  const std::string named = SampleConfig() + "\n# benannte Datei\n";
  const struct {
    const char* name;
    std::string place;  // the command line's file or folder ("" for none)
    std::string cwdConfig;
    std::string loaded;
    std::filesystem::path path;
  } rows[] = {
      {"folder argument", "werk/4711", SampleConfig(), inFolder, dir_ / "werk/4711/Quorix.lcd"},
      {"file argument", "andere.lcd", SampleConfig(), named, dir_ / "andere.lcd"},
  };
  std::filesystem::create_directories(dir_ / "werk/4711");
  apptest::Write(dir_ / "werk/4711/Quorix.lcd", inFolder);
  apptest::Write(dir_ / "andere.lcd", named);
  size_t count = 0;
  for (const auto& row : rows) {
    app::Options options;
    options.journal = target_;
    options.configPlace = row.place;
    ASSERT_EQ(Run("", row.cwdConfig, false, options).status, 0) << row.name;
    const std::vector<JournalRecord> records = Records();
    ASSERT_EQ(records.size(), ++count) << row.name;
    const JournalRecord& r = records.back();
    EXPECT_EQ(r.configPath, row.path.string()) << row.name;
    EXPECT_EQ(r.configSha256, app::journal::Sha256Hex(row.loaded)) << row.name;
    EXPECT_EQ(r.configText, fw::Cp1252ToUtf8(row.loaded)) << row.name;
    EXPECT_EQ(r.configText.size(), fw::Cp1252ToUtf8(row.loaded).size()) << row.name;
  }
}

// The file is read once, by the load: a change after it (before the write begins, at 2.5 s)
// reaches neither the board nor the record.
TEST_P(Journalled, a_file_changed_after_loading_changes_nothing_in_the_record) {
  app::Options options;
  options.journal = target_;
  app::RunHooks hooks;
  hooks.onStart = [this](app::SimulatedTarget* target, app::TMainForm&) {
    simfront::MachineOf(target)->Schedule(2500 * sim::kNsPerMs, [this] {
      apptest::Write(dir_ / "Quorix.lcd", "4\nganz etwas anderes\n");
    });
  };
  ASSERT_EQ(Run("", SampleConfig(), false, options, hooks).status, 0);
  const std::vector<JournalRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].configSha256, app::journal::Sha256Hex(SampleConfig()));
  EXPECT_EQ(records[0].configText, SampleConfig());
}

// ---- The board never waits for the journal ----

// The machine's platform with a serial API that notes every call that reaches the board or
// looks at it, with the machine's time: two runs with the same trace are the same write, byte
// for byte and poll for poll.
class TracingPlatform : public plat::Platform {
 public:
  explicit TracingPlatform(plat::Platform& inner) : inner_(inner), serial_(inner.serial(), *this) {}
  plat::KernelApi& kernel() override { return inner_.kernel(); }
  plat::SerialApi& serial() override { return serial_; }
  plat::SystemApi& system() override { return inner_.system(); }
  std::vector<std::string> Trace() {
    std::lock_guard<std::mutex> lock(mutex_);
    return trace_;
  }

 private:
  void Note(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    trace_.push_back(std::to_string(inner_.kernel().NowMicroseconds()) + " " + what);
  }
  class Serial : public testsupport::ForwardingSerial {
   public:
    Serial(plat::SerialApi& inner, TracingPlatform& owner)
        : testsupport::ForwardingSerial(inner), owner_(owner) {}
    BOOL WriteFile(HANDLE device, const void* buffer, DWORD length, DWORD* transferred,
                   OVERLAPPED* overlapped) override {
      owner_.Note("write " + std::string(static_cast<const char*>(buffer), length));
      return ForwardingSerial::WriteFile(device, buffer, length, transferred, overlapped);
    }
    BOOL EscapeCommFunction(HANDLE device, DWORD function) override {
      owner_.Note("escape " + std::to_string(function));
      return ForwardingSerial::EscapeCommFunction(device, function);
    }
    BOOL GetCommModemStatus(HANDLE device, DWORD* status) override {
      const BOOL result = ForwardingSerial::GetCommModemStatus(device, status);
      owner_.Note("modem " + std::to_string(result ? *status : 0xFFFFFFFFu));
      return result;
    }
    BOOL ClearCommError(HANDLE device, DWORD* errors, COMSTAT* stat) override {
      const BOOL result = ForwardingSerial::ClearCommError(device, errors, stat);
      owner_.Note("poll " + std::to_string(result && stat != nullptr ? stat->cbInQue : 0));
      return result;
    }

   private:
    TracingPlatform& owner_;
  };

  plat::Platform& inner_;
  Serial serial_;
  std::mutex mutex_;
  std::vector<std::string> trace_;
};

struct TracedRun {
  Outcome outcome;
  std::vector<std::string> trace;
};

// Another program takes the journal's lock inside the first reset pause (5 s; the record has
// been begun) and holds it past the run's end: every write of the journal hangs. The write is
// the very same as with a free journal; the run's end waits for the completion a bounded while
// and says so in one warning.
TEST_P(Journalled, a_hung_journal_changes_nothing_in_the_write) {
  auto run = [this](bool hang) {
    std::unique_ptr<TracingPlatform> platform;
    app::RunHooks hooks;
    hooks.platform = [&platform](plat::Platform& machine) -> plat::Platform& {
      platform = std::make_unique<TracingPlatform>(machine);
      return *platform;
    };
    hooks.onStart = [this, hang](app::SimulatedTarget* target, app::TMainForm&) {
      if (!hang) return;
      simfront::MachineOf(target)->Schedule(5000 * sim::kNsPerMs,
                                            [this] { lock_.Take(GetParam(), target_); });
    };
    app::Options options;
    options.journal = target_;
    TracedRun traced{Run("", SampleConfig(), false, options, hooks), {}};
    traced.trace = platform->Trace();
    return traced;
  };
  const TracedRun free = run(false);
  const TracedRun hung = run(true);
  ASSERT_GT(free.trace.size(), 100u);
  EXPECT_TRUE(hung.trace == free.trace) << "the write changed while the journal hung";
  EXPECT_EQ(hung.outcome.status, 0);
  EXPECT_EQ(hung.outcome.Texts(), free.outcome.Texts());
  EXPECT_EQ(hung.outcome.report, free.outcome.report);
  EXPECT_EQ(free.outcome.err, "");
  const std::string shown =
      GetParam() == Kind::Sqlite ? target_ : app::journal::ShownJournal(target_);
  EXPECT_EQ(hung.outcome.err, "lcdwrite: Warnung: Das Journal " + shown +
                                  " kann nicht weiter geschrieben werden (keine Antwort "
                                  "innerhalb von 1 s).\n");
  lock_.Release();
  const std::vector<JournalRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].Completed());
  EXPECT_FALSE(records[1].Completed()) << "its completion was given up";
}

// Ctrl+C and SIGTERM while the journal hangs: the run ends as it would without one - the
// usual line first, the port closed, the request's status.
TEST_P(Journalled, a_stop_while_the_journal_hangs_ends_the_run_as_without_one) {
  const struct {
    const char* name;
    std::int64_t atMs;
    int status;
    const char* board;
  } rows[] = {
      {"interrupted in the second operation", 12000, 130, "\"operating_time\""},
      {"terminated in the configuration", 36000, 143,
       "\"operating_time\", \"error_memory\", \"serial\", \"device_type\""},
  };
  for (const auto& row : rows) {
    app::RunHooks hooks;
    hooks.onStart = [this, &row](app::SimulatedTarget* target, app::TMainForm&) {
      sim::Machine* machine = simfront::MachineOf(target);
      machine->Schedule(5000 * sim::kNsPerMs, [this] { lock_.Take(GetParam(), target_); });
      const int status = row.status;
      machine->Schedule(row.atMs * sim::kNsPerMs,
                        [status] { app::RunStop::Instance().Request(status); });
    };
    app::Options options;
    options.journal = target_;
    options.logFile = (dir_ / "run.log").string();
    const Outcome o = Run("", SampleConfig(), false, options, hooks);
    lock_.Release();
    EXPECT_EQ(o.status, row.status) << row.name;
    const std::string stopLine =
        "Abgebrochen: Die Platine wurde nicht vollst\u00e4ndig beschrieben!\n";
    EXPECT_EQ(o.err.rfind(stopLine, 0), 0u)
        << row.name << ": " << o.err;
    EXPECT_NE(o.report.find(std::string("\"completed\": [") + row.board + "]"), std::string::npos)
        << row.name;
    const std::string lastLine = apptest::LastLine(apptest::ReadLog(dir_ / "run.log"));
    EXPECT_NE(lastLine.find(" Close \\\\.\\COM3"), std::string::npos) << row.name << lastLine;
    std::filesystem::remove(dir_ / "run.log");
  }
}

// A journal the user named that does not take the record's beginning in time (another program
// takes its write lock before the write): the write is refused before the first reset.
TEST_P(Journalled, a_named_journal_that_does_not_begin_in_time_refuses_the_write) {
  waits_.begin = std::chrono::milliseconds(300);
  app::journal::RunJournal::OverrideWaits(&waits_);
  app::RunHooks hooks;
  hooks.onStart = [this](app::SimulatedTarget* target, app::TMainForm&) {
    // After the journal was opened, before the write begins at 3 s.
    simfront::MachineOf(target)->Schedule(1000 * sim::kNsPerMs,
                                          [this] { lock_.Take(GetParam(), target_); });
  };
  app::Options options;
  options.journal = target_;
  const Outcome o = Run("", SampleConfig(), false, options, hooks);
  EXPECT_EQ(o.status, 64);
  const std::string shown =
      GetParam() == Kind::Sqlite ? target_ : app::journal::ShownJournal(target_);
  EXPECT_EQ(o.err, "lcdwrite: Das Journal " + shown +
                       " nimmt keinen Eintrag an (keine Antwort innerhalb von 1 s); die Platine "
                       "wird nicht beschrieben.\n");
  EXPECT_TRUE(apptest::Untouched(o.report)) << o.report;
  EXPECT_TRUE(o.dialogs.empty());
}

// Ctrl+C while the write waits for a named journal's beginning (another program holds its lock
// from 1 s on; the wait would last a minute): the run ends at once, the board untouched.
TEST_P(Journalled, a_stop_while_the_write_waits_for_the_beginning_ends_the_run_at_once) {
  waits_.begin = std::chrono::milliseconds(60000);
  app::journal::RunJournal::OverrideWaits(&waits_);
  std::atomic<bool> locked{false};
  app::RunHooks hooks;
  hooks.onStart = [this, &locked](app::SimulatedTarget* target, app::TMainForm&) {
    simfront::MachineOf(target)->Schedule(1000 * sim::kNsPerMs, [this, &locked] {
      lock_.Take(GetParam(), target_);
      locked = true;
    });
  };
  // The request comes from another thread, as a signal's does; whenever it comes after the
  // lock, the run ends the same way.
  std::thread requester([&locked] {
    while (!locked) std::this_thread::yield();
    app::RunStop::Instance().Request(130);
  });
  app::Options options;
  options.journal = target_;
  const Outcome o = Run("", SampleConfig(), false, options, hooks);
  requester.join();
  EXPECT_EQ(o.status, 130);
  EXPECT_EQ(o.err, "Abgebrochen: Die Platine wurde nicht beschrieben.\n");
  EXPECT_TRUE(apptest::Untouched(o.report)) << o.report;
}

// ---- A journal that recovers ----

struct Upset {
  const char* name;
  Kind kind;
  std::function<void()> before;  // before the run
  // Scheduled at these machine times (ms) during the write; the argument is the step's index.
  std::vector<std::int64_t> atMs;
  std::function<void(size_t step)> during;
  std::function<void()> after;
};

// What a shared server or a busy file does to a journal in the middle of a write: each leaves
// one completed record with every operation, and not a word on the console.
TEST_P(Journalled, a_lost_connection_or_a_busy_file_still_leaves_a_complete_record) {
  const Kind kind = GetParam();
  auto sql = [this, kind](const std::string& statement) {
    return journaltest::Sql(kind, target_, statement);
  };
  const std::string others =
      "FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid() "
      "AND backend_type = 'client backend'";
  // Waits (for real: the server's own clock decides) until the tool's session is gone.
  auto sessionsGone = [sql, others] {
    for (int i = 0; i < 500 && sql("SELECT count(*) " + others).value_or("0") != "0"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  const Upset upsets[] = {
      {"busy file released", Kind::Sqlite, nullptr, {5000, 20000},
       [this](size_t step) {
         if (step == 0) lock_.Take(Kind::Sqlite, target_);
         if (step == 1) lock_.Release();
       },
       nullptr},
      {"server connection terminated twice", Kind::Postgres, nullptr, {5000, 20000},
       [sql, others](size_t) { sql("SELECT count(pg_terminate_backend(pid)) " + others); },
       nullptr},
      {"idle session time-out",
       Kind::Postgres,
       [sql] { sql("ALTER ROLE CURRENT_USER SET idle_session_timeout = '100ms'"); },
       {5000},
       [sessionsGone](size_t) { sessionsGone(); },
       [sql] { sql("ALTER ROLE CURRENT_USER RESET idle_session_timeout"); }},
  };
  size_t count = 0;
  for (const Upset& upset : upsets) {
    if (upset.kind != kind) continue;
    if (upset.before) upset.before();
    app::RunHooks hooks;
    hooks.onStart = [&upset](app::SimulatedTarget* target, app::TMainForm&) {
      for (size_t step = 0; step < upset.atMs.size(); ++step) {
        simfront::MachineOf(target)->Schedule(upset.atMs[step] * sim::kNsPerMs,
                                              [&upset, step] { upset.during(step); });
      }
    };
    app::Options options;
    options.journal = target_;
    waits_.completion = std::chrono::milliseconds(10000);
    app::journal::RunJournal::OverrideWaits(&waits_);
    const Outcome o = Run("", SampleConfig(), false, options, hooks);
    if (upset.after) upset.after();
    EXPECT_EQ(o.status, 0) << upset.name;
    EXPECT_EQ(o.err, "") << upset.name;
    const std::vector<JournalRecord> records = Records();
    ASSERT_EQ(records.size(), ++count) << upset.name;
    const JournalRecord& r = records.back();
    EXPECT_EQ(r.exitStatus, 0) << upset.name;
    EXPECT_EQ(r.operations, "operating_time,error_memory,serial,device_type,configuration")
        << upset.name;
    EXPECT_FALSE(r.ended.empty()) << upset.name;
  }
}

// A stop request after a successful write ends the process at once with its status; the
// record says that status too, not the write's 0.
TEST_P(Journalled, a_stop_right_after_a_successful_write_is_the_records_status) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from its start, in a folder of its own: it is told the
  // parent's journal.
  setenv("LCDWRITE_TEST_PARENT_JOURNAL", target_.c_str(), 0);
  app::RunHooks hooks;
  hooks.onEnd = [](app::SimulatedTarget*) { app::RunStop::Instance().Request(143); };
  EXPECT_EXIT(
      {
        app::Options options;
        options.journal = std::getenv("LCDWRITE_TEST_PARENT_JOURNAL");
        Run("", SampleConfig(), false, options, hooks);
        std::exit(0);
      },
      ::testing::ExitedWithCode(143), "");
  unsetenv("LCDWRITE_TEST_PARENT_JOURNAL");
  const std::vector<JournalRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].exitStatus, 143);
  EXPECT_EQ(records[0].exitName, "beendet");
  EXPECT_EQ(records[0].operations, "operating_time,error_memory,serial,device_type,configuration");
}

// The record's end is the write's: a window's final dialog, which waits for its user, comes
// after it (the dialog lets a millisecond of the real clock pass, the record's resolution).
TEST_P(Journalled, the_record_ends_with_the_write_not_with_the_dialog_after_it) {
  app::Options options;
  options.journal = target_;
  std::string dialogShown;
  onDialog = [&dialogShown](const ui::RecordedDialog&) {
    dialogShown = app::journal::UtcNow();
    while (app::journal::UtcNow() == dialogShown) std::this_thread::yield();
  };
  ASSERT_EQ(Run("", SampleConfig(), true, options).status, 0);
  const std::vector<JournalRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  ASSERT_FALSE(dialogShown.empty());
  EXPECT_LE(records[0].ended, dialogShown);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, Journalled, ::testing::Values(Kind::Sqlite),
                         journaltest::KindName);
INSTANTIATE_TEST_SUITE_P(Postgres, Journalled, ::testing::Values(Kind::Postgres),
                         journaltest::KindName);


// ---- The record of what was loaded and sent ----

TEST(DescribeWrite, keeps_the_files_bytes_and_the_configuration_as_sent) {
  protocol::ConfigRecord config;
  ASSERT_EQ(app::ParseConfigText(SampleConfig(), config).result, app::ConfigLoadResult::Loaded);
  std::snprintf(config.portName, sizeof config.portName, "COM3");
  const struct {
    const char* name;
    std::string kept;
    bool cut;
    std::string text;  // UTF-8
  } rows[] = {
      {"plain", "4 1 2", false, "4 1 2"},
      {"zero byte and Windows-1252", std::string("a\0b\x80\xE4", 5), false,
       std::string("a\0b\u20ac\u00e4", 8)},
      {"cut", std::string(10, 'x'), true, std::string(10, 'x')},
  };
  for (const auto& row : rows) {
    app::journal::WriteStart start;
    start.configPath = "/werk/Quorix.lcd";
    start.configSha256 = "ab";
    start.configKept = row.kept;
    start.configCut = row.cut;
    start.config = config;
    start.converterInstance = "A5XK3RJTA";
    JournalRecord r;
    app::journal::DescribeWrite(start, r);
    EXPECT_EQ(r.configText, row.text) << row.name;
    EXPECT_EQ(r.configTextCut, row.cut) << row.name;
    EXPECT_EQ(r.configPath, "/werk/Quorix.lcd") << row.name;
    EXPECT_EQ(r.converterSerial, "A5XK3RJT") << row.name;
    EXPECT_EQ(r.port, "COM3") << row.name;
  }
  std::string parameters;
  for (int i = 0; i < 120; ++i) parameters += " " + std::to_string(config.parameters[i]);
  EXPECT_EQ(app::journal::ConfigurationSent(config),
            "serial 31323334353637\ndevice_type 3\nparameters" + parameters + "\n");
}

// ---- Opening, before any port ----

TEST_F(WholeRun, a_named_journal_that_cannot_be_opened_refuses_the_run_before_the_port) {
  const struct {
    const char* name;
    std::string journal;
    std::string err;
  } rows[] = {
      {"server not reachable", "postgresql://lcdwrite@127.0.0.1:1/journal?connect_timeout=3",
       "lcdwrite: Das Journal postgresql://lcdwrite@127.0.0.1:1/journal?connect_timeout=3 kann "
       "nicht ge\u00f6ffnet werden: connection to server at \"127.0.0.1\", port 1 failed: "
       "Connection refused Is the server running on that host and accepting TCP/IP "
       "connections?.\n"},
      {"password kept out of the message",
       "postgresql://lcdwrite:secret@127.0.0.1:1/journal?connect_timeout=3",
       "lcdwrite: Das Journal postgresql://lcdwrite@127.0.0.1:1/journal?connect_timeout=3 "
       "kann nicht ge\u00f6ffnet werden: connection to server at \"127.0.0.1\", port 1 failed: "
       "Connection refused Is the server running on that host and accepting TCP/IP "
       "connections?.\n"},
      {"folder missing", "missing/journal.sqlite3",
       "lcdwrite: Das Journal missing/journal.sqlite3 kann nicht ge\u00f6ffnet werden: Datei oder "
       "Ordner nicht vorhanden.\n"},
  };
  for (const auto& row : rows) {
    app::Options options;
    options.journal = row.journal;
    const Outcome o = Run("", SampleConfig(), false, options);
    EXPECT_EQ(o.status, 64) << row.name;
    EXPECT_EQ(o.err, row.err) << row.name;
    EXPECT_TRUE(o.dialogs.empty()) << row.name;
    EXPECT_EQ(o.report, "") << row.name << ": the simulated machine was never built";
  }
}

// The default journal that does not take the record's beginning in time (another program holds
// its lock): one warning, and the write goes on without it.
TEST(DefaultJournal, that_does_not_begin_in_time_is_one_warning) {
  const auto dir = std::filesystem::temp_directory_path() / "lcdwrite-journal-default-slow";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "lcdwrite");
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string previous = saved != nullptr ? saved : "";
  setenv("XDG_DATA_HOME", dir.string().c_str(), 1);
  const std::string path = (dir / "lcdwrite" / "journal.sqlite3").string();
  journaltest::Open(path);
  WriteLock lock;
  lock.Take(Kind::Sqlite, path);
  app::journal::RunJournal::Waits waits = ShortWaits();
  waits.begin = std::chrono::milliseconds(300);
  app::journal::RunJournal::OverrideWaits(&waits);
  std::vector<std::string> warnings;
  auto opening = app::journal::RunJournal::Open(
      app::Options{}, "", [&warnings](const std::string& line) { warnings.push_back(line); });
  ASSERT_NE(opening.journal, nullptr);
  app::journal::WriteStart start;
  ASSERT_EQ(app::ParseConfigText(SampleConfig(), start.config).result,
            app::ConfigLoadResult::Loaded);
  const auto announcement = opening.journal->WriteStarting(start, {});
  EXPECT_EQ(announcement.refusal, "");
  EXPECT_EQ(warnings, std::vector<std::string>{"Warnung: Das Journal " + path +
                                               " ist nicht verf\xFC" "gbar (keine Antwort "
                                               "innerhalb von 1 s); die Platine wird ohne "
                                               "Journal beschrieben."});
  opening.journal->OperationStored("operating_time");
  opening.journal->Complete(0, "");
  EXPECT_EQ(warnings.size(), 1u) << "nothing more of a journal dropped";
  lock.Release();
  app::journal::RunJournal::OverrideWaits(nullptr);
  if (saved != nullptr) {
    setenv("XDG_DATA_HOME", previous.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  std::filesystem::remove_all(dir);
}

// The default journal (real runs only): where it is, opened only for a record (a run that
// never reaches a board leaves nothing behind), and its failure costs one warning.
TEST(DefaultJournal, is_used_by_real_runs_and_a_failure_is_one_warning) {
  const auto dir = std::filesystem::temp_directory_path() / "lcdwrite-journal-default";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string previous = saved != nullptr ? saved : "";
  struct Row {
    const char* name;
    std::string dataHome;
    bool simulate;
    std::string environment;
    bool opened;
    std::vector<std::string> warnings;
    std::string created;  // the file that exists afterwards ("" for none)
  } rows[] = {
      {"real run", (dir / "data").string(), false, "", true, {}, "data/lcdwrite/journal.sqlite3"},
      {"simulated run", (dir / "sim").string(), true, "", false, {}, ""},
      {"named by the variable",
       (dir / "data").string(),
       false,
       (dir / "v.sqlite3").string(),
       true,
       {},
       "v.sqlite3"},
      {"folder cannot be made",
       (dir / "blocker" / "x").string(),
       false,
       "",
       false,
       {"Warnung: Das Journal " +
        (dir / "blocker" / "x" / "lcdwrite" / "journal.sqlite3").string() +
        " ist nicht verf\xFC"
        "gbar (der Ordner " +
        (dir / "blocker" / "x" / "lcdwrite").string() +
        " kann nicht angelegt werden: Datei oder Ordner nicht vorhanden); die Platine wird ohne "
        "Journal beschrieben."},
       ""},
  };
  std::ofstream(dir / "blocker") << "a file where a folder would be";
  for (const Row& row : rows) {
    setenv("XDG_DATA_HOME", row.dataHome.c_str(), 1);
    app::Options options;
    options.simulate = row.simulate;
    std::vector<std::string> warnings;
    auto opening = app::journal::RunJournal::Open(
        options, row.environment,
        [&warnings](const std::string& line) { warnings.push_back(line); });
    EXPECT_EQ(opening.refusal, "") << row.name;
    EXPECT_TRUE(warnings.empty()) << row.name << ": nothing is opened before the write";
    if (row.environment.empty() && !row.created.empty()) {
      EXPECT_FALSE(std::filesystem::exists(dir / row.created)) << row.name;
    }
    EXPECT_EQ(opening.journal != nullptr && opening.journal->Ready(), row.opened) << row.name;
    EXPECT_EQ(warnings, row.warnings) << row.name;
    if (!row.created.empty()) {
      EXPECT_TRUE(std::filesystem::exists(dir / row.created)) << row.name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "sim"));
  if (saved != nullptr) {
    setenv("XDG_DATA_HOME", previous.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
