// Whole runs with a journal, on the simulated machine: what each kind of run leaves on record,
// the line about an earlier write of the same serial number, and the journal's failure rules.
#include <algorithm>
#include <cstdlib>

#include "app/journal/runjournal.h"
#include "app/journal/sha256.h"
#include "platform/sim/machine.h"
#include "simfront/simulation.h"
#include "tests/app/journal/stores.h"
#include "tests/app/wholerun.h"

namespace {

using app::journal::JournalRecord;
using apptest::Outcome;
using apptest::SampleConfig;
using journaltest::Kind;
using WholeRun = apptest::WholeRun;

class Journalled : public apptest::WholeRun, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    WholeRun::SetUp();
    target_ = journaltest::FreshJournal(GetParam(), dir_);
    if (target_.empty()) GTEST_SKIP() << "no PostgreSQL server (LCDWRITE_TEST_POSTGRES_URI)";
  }
  Outcome RunJournalled(const std::string& scenario) {
    app::Options options;
    options.journal = target_;
    return Run(scenario, SampleConfig(), false, options);
  }
  std::vector<JournalRecord> Records() { return journaltest::Open(target_)->Records(0, ""); }
  std::string target_;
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

INSTANTIATE_TEST_SUITE_P(Sqlite, Journalled, ::testing::Values(Kind::Sqlite),
                         journaltest::KindName);
INSTANTIATE_TEST_SUITE_P(Postgres, Journalled, ::testing::Values(Kind::Postgres),
                         journaltest::KindName);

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
       "Connection refused \\x09Is the server running on that host and accepting TCP/IP "
       "connections?.\n"},
      {"password kept out of the message",
       "postgresql://lcdwrite:secret@127.0.0.1:1/journal?connect_timeout=3",
       "lcdwrite: Das Journal postgresql://lcdwrite:***@127.0.0.1:1/journal?connect_timeout=3 "
       "kann nicht ge\u00f6ffnet werden: connection to server at \"127.0.0.1\", port 1 failed: "
       "Connection refused \\x09Is the server running on that host and accepting TCP/IP "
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
