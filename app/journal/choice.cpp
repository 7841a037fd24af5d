#include "app/journal/choice.h"

#include <cstdio>
#include <filesystem>

#include "app/journal/host.h"
#include "app/journal/texts.h"
#include "app/outputfiles.h"
#include "framework/sysutils.h"
#include "platform/hosttext.h"

namespace app::journal {

namespace {

}  // namespace

bool IsPostgresUri(const std::string& name) {
  return name.rfind(texts::kPostgresPrefix, 0) == 0 ||
         name.rfind(texts::kPostgresPrefixShort, 0) == 0;
}

JournalChoice ChooseJournal(const Options& options, const std::string& environment) {
  using Kind = JournalChoice::Kind;
  if (options.noJournal) return {Kind::None, {}};
  if (!options.journal.empty()) return {Kind::Named, options.journal};
  if (options.simulate) return {Kind::None, {}};
  if (!environment.empty()) return {Kind::Named, environment};
  return {Kind::Default, DefaultJournalPath()};
}

std::string ShownJournal(const std::string& target) {
  if (!IsPostgresUri(target)) return ShownName(target);
  // postgresql://user:secret@host/db: the password stays out of messages and the log.
  std::string shown = target;
  const size_t start = shown.find("://") + 3;
  const size_t at = shown.find('@', start);
  const size_t colon = shown.find(':', start);
  if (at != std::string::npos && colon != std::string::npos && colon < at) {
    shown.replace(colon + 1, at - colon - 1, "***");
  }
  return fw::Utf8ToCp1252(shown);
}

std::unique_ptr<JournalStore> OpenJournal(const JournalChoice& choice,
                                          const std::function<void(const std::string&)>& warn) {
  if (choice.target.empty()) throw JournalError(texts::kNoHome);
  if (IsPostgresUri(choice.target)) return OpenPostgresJournal(choice.target);
  namespace fs = std::filesystem;
  const fs::path path = plat::FilePath(choice.target);
  if (choice.kind == JournalChoice::Kind::Default && path.has_parent_path()) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error && !fs::is_directory(path.parent_path())) {
      throw JournalError(fw::Format(texts::kCannotCreateFolder, ShownName(path.parent_path())) + ": " +
                         FileErrorCause(error.value()));
    }
  }
  std::string aside;
  std::unique_ptr<JournalStore> store = OpenSqliteJournal(Utf8FileName(choice.target), &aside);
  if (!aside.empty()) {
    warn(fw::Format(texts::kMovedAside, ShownJournal(choice.target), fw::Utf8ToCp1252(aside)));
  }
  return store;
}

}  // namespace app::journal
