// Tests of the native commands and of the permission set that guards them.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "fake_host.h"
#include "storage/database_file.h"

namespace vexilor {
namespace {

using testing::call;
using testing::FakeHost;
using testing::FileSizeLimit;
using testing::TempFolder;

class Commands : public ::testing::Test {
 protected:
  // XDG_DATA_HOME points at this test's temporary folder before the app is built and before any
  // command runs, so database commands land below it (see db_folder).
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    app_ = testing::make_app(host_);
  }
  // The database folder is the data folder joined with the configured identifier, for example
  // <tmp>/vexilor-shell-XXXXXX/<identifier>.
  std::filesystem::path db_folder() const { return data_.path() / app_.context->config.identifier; }

  // Declared first, so it is built before, and removed after, everything that may write into it.
  TempFolder data_;
  FakeHost host_;
  // Declared after host_, so it is destroyed first and its host pointer never outlives the
  // FakeHost.
  App app_;
  // Built from the configuration of a second app on the same host, for window "main"; it grants
  // what that window's capability lists.
  PermissionSet permissions_{testing::make_app(host_).context->config, "main"};
};

TEST_F(Commands, DatabaseCommandsUseTheUsersDataFolder) {
  EXPECT_TRUE(call(app_, permissions_, "db_read").bytes.empty());
  EXPECT_EQ(call(app_, permissions_, "db_write", Body::raw({1, 2, 3})).kind, Answer::Kind::Null);
  EXPECT_TRUE(std::filesystem::exists(db_folder() / "vexilor.db"));
  const Answer read = call(app_, permissions_, "db_read");
  EXPECT_EQ(read.kind, Answer::Kind::Bytes);
  EXPECT_EQ(read.bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(call(app_, permissions_, "db_remove").kind, Answer::Kind::Null);
  EXPECT_FALSE(std::filesystem::exists(db_folder() / "vexilor.db"));
}

// Near misses, including a trailing space and the empty name, all fall to "unknown command: " plus
// the name. quitting staying false shows that neither "quit" nor "Quit_app" reaches quit_app.
TEST_F(Commands, NamesAreExactAndCaseSensitive) {
  for (const char* name : {"DB_READ", "db_Read", "db_rea", "db", "quit", "Quit_app", "", "event.listen "}) {
    EXPECT_EQ(call(app_, permissions_, name).error, std::string("unknown command: ") + name) << name;
  }
  EXPECT_FALSE(app_.close->quitting.load());
}

// The copied configuration keeps only event:allow-listen. Listening still answers Json, and every
// other facility is refused with "<name> not allowed by the permission set".
TEST_F(Commands, FacilitiesOutsideThePermissionSetAreRefused) {
  AppConfig config = app_.context->config;
  config.capabilities[0].permissions = {"event:allow-listen"};
  const PermissionSet narrow(config, "main");
  EXPECT_EQ(call(app_, narrow, "event.listen", Body::json(R"({"event":"vexilor://close-requested"})")).kind,
            Answer::Kind::Json);
  for (const char* name :
       {"event.unlisten", "dialog.open", "dialog.save", "fs.read_text_file", "fs.write_text_file", "opener.open_url"}) {
    EXPECT_EQ(call(app_, narrow, name).error, std::string(name) + " not allowed by the permission set");
  }
  // A window the capability does not name gets nothing; the program's own commands are not restricted.
  const PermissionSet other(app_.context->config, "other");
  EXPECT_EQ(call(app_, other, "event.listen", Body::json(R"({"event":"x"})")).error,
            "event.listen not allowed by the permission set");
  // db_read passes even for window "other", whose facilities are all refused.
  EXPECT_EQ(call(app_, other, "db_read").kind, Answer::Kind::Bytes);
}

// Two listens on the same event answer different JSON ids. unlisten takes such an id back as
// {"id":…}, and a listen without an event is refused as invalid arguments.
TEST_F(Commands, ListenersGetDistinctIds) {
  const auto args = Body::json(R"({"event":"vexilor://close-requested"})");
  const Answer first = call(app_, permissions_, "event.listen", args);
  const Answer second = call(app_, permissions_, "event.listen", args);
  ASSERT_EQ(first.kind, Answer::Kind::Json);
  EXPECT_NE(first.json, second.json);
  EXPECT_EQ(call(app_, permissions_, "event.unlisten", Body::json(R"({"id":)" + first.json.dump() + "}")).kind,
            Answer::Kind::Null);
  EXPECT_EQ(call(app_, permissions_, "event.listen", Body::json("{}")).error, "invalid arguments for event.listen");
}

// A grant is made by a dialog, is tied to one path and one direction (save → write, open → read),
// and lasts for one use.
TEST_F(Commands, TextFilesOnlyAtThePathJustPicked) {
  const auto picked = (data_.path() / "eksport.csv").string();
  const auto other = (data_.path() / "inny.csv").string();
  // The other file exists and has contents, so a refusal to read it comes from the missing grant,
  // not from a missing file.
  std::ofstream(other) << "secret";
  const auto write_args = [](const std::string& path) {
    return Body::json(nlohmann::json{{"path", path}, {"contents", "zażółć;1,5\n"}}.dump());
  };
  const auto read_args = [](const std::string& path) { return Body::json(nlohmann::json{{"path", path}}.dump()); };

  // Nothing picked yet: refused.
  EXPECT_EQ(call(app_, permissions_, "fs.write_text_file", write_args(picked)).error, NOT_PICKED_MESSAGE);

  // The fake dialog answers whatever dialog_answer holds, as if the user had picked it.
  host_.dialog_answer = picked;
  EXPECT_EQ(call(app_, permissions_, "dialog.save", Body::json(R"({"defaultPath":"eksport.csv"})")).json, picked);
  // Picked for writing does not open reading, nor writing elsewhere.
  EXPECT_EQ(call(app_, permissions_, "fs.read_text_file", read_args(picked)).error, NOT_PICKED_MESSAGE);
  EXPECT_EQ(call(app_, permissions_, "fs.write_text_file", write_args(other)).error, NOT_PICKED_MESSAGE);
  EXPECT_EQ(call(app_, permissions_, "fs.write_text_file", write_args(picked)).kind, Answer::Kind::Null);
  // Once used, the pick is spent.
  EXPECT_EQ(call(app_, permissions_, "fs.write_text_file", write_args(picked)).error, NOT_PICKED_MESSAGE);

  host_.dialog_answer = picked;
  EXPECT_EQ(
      call(app_, permissions_, "dialog.open", Body::json(R"({"filters":[{"name":"Pliki","extensions":["csv"]}]})"))
          .json,
      picked);
  EXPECT_EQ(call(app_, permissions_, "fs.read_text_file", read_args(other)).error, NOT_PICKED_MESSAGE);
  const Answer read = call(app_, permissions_, "fs.read_text_file", read_args(picked));
  EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), "zażółć;1,5\n");

  // A cancelled dialog answers null and grants nothing.
  host_.dialog_answer.reset();
  EXPECT_TRUE(call(app_, permissions_, "dialog.open").json.is_null());
  // After a cancelled dialog, even the empty path finds no grant.
  EXPECT_EQ(call(app_, permissions_, "fs.read_text_file", read_args("")).error, NOT_PICKED_MESSAGE);

  // A name written in a legacy encoding (here ISO-8859-2) cannot reach the page as text: refused.
  const auto legacy = (data_.path() / "ksi\xb1\xbfka.csv").string();
  std::ofstream(legacy) << "1;2";
  for (const char* name : {"dialog.open", "dialog.save"}) {
    host_.dialog_answer = legacy;
    EXPECT_EQ(call(app_, permissions_, name).error, NOT_UTF8_NAME_MESSAGE) << name;
  }
}

// Each case grants the path through dialog.open and then expects read_text_file to fail with the
// given sentence, word for word.
TEST_F(Commands, AFileThatCannotBeReadIsExplainedInThePagesLanguage) {
  // The import screens show this answer to the user as it is ("Nie udało się otworzyć pliku: …").
  const auto folder = data_.path() / "wyciagi";
  std::filesystem::create_directory(folder);
  const auto gone = data_.path() / "przeniesiony.csv";
  const auto fifo = data_.path() / "potok.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto huge = data_.path() / "ogromny.csv";
  std::ofstream(huge).close();
  // 256 MiB is 268,435,456 bytes; one more puts the file just past the read limit.
  std::filesystem::resize_file(huge, (std::uintmax_t{256} << 20) + 1);  // sparse: no disk space is used

  struct Case {
    std::filesystem::path picked;
    bool removed_after_pick;
    const char* answer;
  };
  for (const Case& c : {
           Case{gone, true, "Plik nie istnieje — mógł zostać przeniesiony lub usunięty"},
           Case{folder, false, "Wybrano folder, a nie plik"},
           Case{fifo, false, "To nie jest zwykły plik"},
           Case{huge, false, "Plik jest większy niż 256 MiB"},
       }) {
    // The file exists at pick time and is removed only afterwards, so the failure shows up at read
    // time.
    if (c.removed_after_pick) std::ofstream(c.picked) << "1;2";
    host_.dialog_answer = c.picked.string();
    ASSERT_EQ(call(app_, permissions_, "dialog.open").json, c.picked.string());
    if (c.removed_after_pick) std::filesystem::remove(c.picked);
    EXPECT_EQ(
        call(app_, permissions_, "fs.read_text_file", Body::json(nlohmann::json{{"path", c.picked}}.dump())).error,
        c.answer)
        << c.picked;
  }

  host_.dialog_answer = (data_.path() / "wyci\xb9g.csv").string();  // "wyciąg" in Windows-1250
  EXPECT_EQ(call(app_, permissions_, "dialog.open").error,
            "Nazwa pliku nie jest zapisana w UTF-8 — zmień ją i wybierz plik ponownie");
}

// A write that fails part way must leave the earlier file whole, leave no extra file in the
// folder, and the replaced file keeps its mode bits.
TEST_F(Commands, AnExportThatCannotBeWrittenWholeLeavesTheFileItWasToReplace) {
  const auto picked = data_.path() / "vexilor-klucz-odzyskiwania.txt";
  std::ofstream(picked) << "the only copy of the earlier key";
  ::chmod(picked.c_str(), 0640);
  // Each save picks the path again first, because a grant is spent by one write.
  const auto save = [&](const std::string& contents) {
    host_.dialog_answer = picked.string();
    call(app_, permissions_, "dialog.save");
    return call(app_, permissions_, "fs.write_text_file",
                Body::json(nlohmann::json{{"path", picked.string()}, {"contents", contents}}.dump()));
  };
  const auto content = [&] {
    std::ifstream in(picked);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto files_in_folder = [&] {
    return std::distance(std::filesystem::directory_iterator(data_.path()), std::filesystem::directory_iterator());
  };
  const auto before = files_in_folder();

  const Answer failed = [&] {
    // Scoped inside the lambda, so the 16-byte limit is lifted before content() reads and before
    // the later saves.
    FileSizeLimit full_disk(16);
    return save(std::string(1000, 'x'));
  }();
  EXPECT_EQ(failed.error, "File too large");
  EXPECT_EQ(content(), "the only copy of the earlier key");
  // An unchanged count shows that no leftover file, temporary or otherwise, stayed behind after
  // the failure.
  EXPECT_EQ(files_in_folder(), before);

  EXPECT_EQ(save("nowy klucz").kind, Answer::Kind::Null);
  EXPECT_EQ(content(), "nowy klucz");
  EXPECT_EQ(files_in_folder(), before);
  struct stat info {};
  ASSERT_EQ(::stat(picked.c_str(), &info), 0);
  // The replacement keeps the 0640 set earlier instead of taking new-file permissions.
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // A link the user picked stays a link: what it points at gets the content.
  const auto target = data_.path() / "cel.txt";
  std::ofstream(target) << "stary";
  std::filesystem::remove(picked);
  // picked becomes a link to target, so the next save must write through it.
  std::filesystem::create_symlink(target, picked);
  EXPECT_EQ(save("przez link").kind, Answer::Kind::Null);
  EXPECT_TRUE(std::filesystem::is_symlink(picked));
  EXPECT_EQ(content(), "przez link");
}

TEST_F(Commands, AnExportOntoAFullDiskWhereNoNewFileFitsLeavesTheEarlierFile) {
  // A disk with no room for one more file: the export must not fall back to overwriting the earlier one in
  // place, which frees its space and then runs out of room half way. A small file system of its own, in a
  // mount namespace of a child process, so nothing of it outlives the test.
  const auto disk = data_.path() / "disk";
  std::filesystem::create_directory(disk);
  const auto picked = disk / "transakcje.csv";
  const std::string earlier(20000, 'e');
  // The mount lives in the child's own mount namespace. The child ends with _exit, which runs no
  // destructors or atexit handlers inherited from the test process. Exit code 77 means the setup
  // itself failed.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Marking / recursively private keeps the tmpfs mount from propagating out of the child's
    // namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,nr_inodes=3") != 0) {
      ::_exit(77);
    }
    std::ofstream(picked) << earlier;
    // 20,000 + 30,000 bytes of a 65,536-byte disk leave 15,536 bytes. Even rewriting in place,
    // which frees 20,000, gives only 35,536 for the 40,000-byte export, so it would run out half
    // way.
    std::ofstream(disk / "filler") << std::string(30000, 'f');  // the last file the disk takes, and most of its room
    host_.dialog_answer = picked.string();
    call(app_, permissions_, "dialog.save");
    const Answer answer =
        call(app_, permissions_, "fs.write_text_file",
             Body::json(nlohmann::json{{"path", picked.string()}, {"contents", std::string(40000, 'n')}}.dump()));
    std::ifstream in(picked);
    const bool kept = std::string(std::istreambuf_iterator<char>(in), {}) == earlier;
    ::_exit(answer.error == "No space left on device" && kept ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Where unshare or mount is not permitted, the test is skipped rather than failed.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the earlier export was overwritten, or the failure was not reported";
}

TEST_F(Commands, ANewExportGetsThePermissionsAnyNewFileOfTheUserGets) {
  // An export is for other programs and people too: private only where the user's own setting says so.
  const mode_t old_mask = ::umask(0);
  for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
    ::umask(mask);
    // to_string prints the mask in decimal (022 → "18", 027 → "23"), giving each round its own new
    // file.
    const auto picked = data_.path() / ("eksport-" + std::to_string(mask) + ".csv");
    host_.dialog_answer = picked.string();
    call(app_, permissions_, "dialog.save");
    EXPECT_EQ(call(app_, permissions_, "fs.write_text_file",
                   Body::json(nlohmann::json{{"path", picked.string()}, {"contents", "a;b"}}.dump()))
                  .kind,
              Answer::Kind::Null);
    struct stat info {};
    ASSERT_EQ(::stat(picked.c_str(), &info), 0);
    // A new file gets 0666 minus the mask: 0666 & ~022 = 0644, 0666 & ~027 = 0640.
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask) << std::oct << mask;
  }
  ::umask(old_mask);
}

TEST_F(Commands, OpenerOpensOnlyInsideItsScope) {
  const auto open = [&](const std::string& url) {
    return call(app_, permissions_, "opener.open_url", Body::json(nlohmann::json{{"url", url}}.dump()));
  };
  EXPECT_EQ(open("https://docs.google.com/spreadsheets/d/abc/edit").kind, Answer::Kind::Null);
  EXPECT_EQ(open("https://example.com/").error, "url not allowed: https://example.com/");
  // Only the URL inside the scope reached the host; the refused one was never handed on.
  EXPECT_EQ(host_.opened, std::vector<std::string>{"https://docs.google.com/spreadsheets/d/abc/edit"});
}

}  // namespace
}  // namespace vexilor
