// Tests of the database file: its two body forms, round trips and refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <thread>

#include "fake_host.h"
#include "storage/database_file.h"

// The test program is linked with fsync wrapped (see the tests' CMakeLists.txt), so a test can make folders
// answer as on file systems that cannot flush them.
namespace {
std::atomic<int> folder_flush_error{0};
}
extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
  struct stat info {};
  if (const int error = folder_flush_error.load(); error != 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = error;
    return -1;
  }
  return __real_fsync(fd);
}

namespace vexilor::storage {
namespace {

using testing::FileSizeLimit;
using testing::TempFolder;

Bytes file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

FolderResolver folder(const std::filesystem::path& path) {
  return [path] { return FolderResult{path, {}}; };
}

TEST(DatabaseBody, ParsesTheTwoFormsAndRefusesTheRest) {
  struct Case {
    const char* json;
    std::optional<Bytes> bytes;
  };
  const Case cases[] = {
      {"[0, 1, 255]", Bytes{0, 1, 255}},
      {"[]", Bytes{}},
      {" [ 7 ] ", Bytes{7}},
      {"[-0]", Bytes{0}},
      {"[256]", std::nullopt},
      {"[-1]", std::nullopt},
      {"[1.0]", std::nullopt},
      {"[2.5]", std::nullopt},
      {"[1e0]", std::nullopt},
      {"[\"1\"]", std::nullopt},
      {"[null]", std::nullopt},
      {"[true]", std::nullopt},
      {"[[1]]", std::nullopt},
      {"[{}]", std::nullopt},
      {"[1, 2, 300]", std::nullopt},
      {"[18446744073709551616]", std::nullopt},
      {"{\"0\": 1}", std::nullopt},
      {"\"AQI=\"", std::nullopt},
      {"null", std::nullopt},
      {"42", std::nullopt},
      {"[1, 2", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(database_bytes_from_body(Body::json(c.json)), c.bytes) << c.json;
  }
  EXPECT_EQ(database_bytes_from_body(Body::raw({9, 8})), (Bytes{9, 8}));
  EXPECT_EQ(database_bytes_from_body(Body::raw({})), Bytes{});
}

TEST(DatabaseFile, WriteReadRemoveRoundTrip) {
  TempFolder temp;
  const auto dir = temp.path() / "nested" / "app";  // missing parents are created by the write

  Answer first = db_read(folder(dir));
  ASSERT_EQ(first.kind, Answer::Kind::Bytes);
  EXPECT_TRUE(first.bytes.empty());

  EXPECT_EQ(db_write(folder(dir), Body::raw({42})).kind, Answer::Kind::Null);  // one byte is an image too
  EXPECT_EQ(file_bytes(dir / DB_FILE_NAME), Bytes{42});
  EXPECT_FALSE(std::filesystem::exists(dir / DB_TEMP_FILE_NAME));

  EXPECT_EQ(db_write(folder(dir), Body::json("[1,2,3]")).kind, Answer::Kind::Null);
  EXPECT_EQ(db_read(folder(dir)).bytes, (Bytes{1, 2, 3}));

  EXPECT_EQ(db_remove(folder(dir)).kind, Answer::Kind::Null);
  EXPECT_FALSE(std::filesystem::exists(dir / DB_FILE_NAME));
  EXPECT_TRUE(db_read(folder(dir)).bytes.empty());
  EXPECT_EQ(db_remove(folder(dir)).kind, Answer::Kind::Null);  // nothing left to remove is no error
}

TEST(DatabaseFile, RefusalsTouchNothing) {
  TempFolder temp;
  ASSERT_EQ(db_write(folder(temp.path()), Body::raw({5})).kind, Answer::Kind::Null);

  const std::pair<Body, const char*> refusals[] = {
      {Body::json("[]"), "db_write refuses an empty database"},
      {Body::raw({}), "db_write refuses an empty database"},
      {Body::json("[256]"), "db_write expects the database bytes"},
      {Body::json("[2.5]"), "db_write expects the database bytes"},
      {Body::json("[\"a\"]"), "db_write expects the database bytes"},
      {Body::json("{}"), "db_write expects the database bytes"},
      {Body{}, "db_write expects the database bytes"},
  };
  for (const auto& [body, message] : refusals) {
    EXPECT_EQ(db_write(folder(temp.path()), body).error, message);
  }
  EXPECT_EQ(file_bytes(temp.path() / DB_FILE_NAME), Bytes{5});
  EXPECT_FALSE(std::filesystem::exists(temp.path() / DB_TEMP_FILE_NAME));
}

TEST(DatabaseFile, ReportsResolverAndDiskErrors) {
  TempFolder temp;
  const FolderResolver broken = [] { return FolderResult{{}, "HOME is not set"}; };
  EXPECT_EQ(db_read(broken).error, "no app data folder: HOME is not set");
  EXPECT_EQ(db_write(broken, Body::raw({1})).error, "no app data folder: HOME is not set");
  EXPECT_EQ(db_remove(broken).error, "no app data folder: HOME is not set");
  // A broken body is refused before the folder is even resolved.
  EXPECT_EQ(db_write(broken, Body::json("[]")).error, "db_write refuses an empty database");

  std::ofstream(temp.path() / DB_FILE_NAME).close();
  EXPECT_EQ(db_read(folder(temp.path())).error, "cannot read vexilor.db: vexilor.db is empty");

  std::filesystem::remove(temp.path() / DB_FILE_NAME);
  std::filesystem::create_directory(temp.path() / DB_FILE_NAME);
  EXPECT_EQ(db_read(folder(temp.path())).error, "cannot read vexilor.db: Is a directory");
  EXPECT_EQ(db_remove(folder(temp.path())).error, "cannot remove vexilor.db: Is a directory");
}

TEST(DatabaseFile, AnImageTooLargeForThePageIsNeitherReadNorWritten) {
  TempFolder temp;
  ASSERT_EQ(db_write(folder(temp.path()), Body::raw({1})).kind, Answer::Kind::Null);
  // Something else put a huge file in the database's place: the page could never receive it whole.
  std::filesystem::resize_file(temp.path() / DB_FILE_NAME, MAX_DATABASE_BYTES + 1);
  EXPECT_EQ(db_read(folder(temp.path())).error, "cannot read vexilor.db: File too large");

  ASSERT_EQ(db_write(folder(temp.path()), Body::raw({2})).kind, Answer::Kind::Null);
  EXPECT_EQ(db_write(folder(temp.path()), Body::raw(Bytes(MAX_DATABASE_BYTES + 1))).error,
            "cannot write vexilor.db: File too large");
  EXPECT_EQ(db_read(folder(temp.path())).bytes, Bytes{2});
}

TEST(DatabaseFile, NamedPipesInPlaceOfTheFilesAreRefusedWithoutWaiting) {
  TempFolder temp;
  ASSERT_EQ(::mkfifo((temp.path() / DB_FILE_NAME).c_str(), 0600), 0);
  // Opening a pipe for reading would wait for a writer that never comes, holding a worker for good.
  EXPECT_EQ(db_read(folder(temp.path())).error, "cannot read vexilor.db: Invalid argument");

  // Opening one for writing would wait for a reader while holding the storage lock, and every later save with it:
  // a pipe left in the temporary file's place is cleared like any leftover, and the write lands.
  ASSERT_EQ(db_remove(folder(temp.path())).kind, Answer::Kind::Null);
  ASSERT_EQ(db_write(folder(temp.path()), Body::raw({1, 2})).kind, Answer::Kind::Null);
  ASSERT_EQ(::mkfifo((temp.path() / DB_TEMP_FILE_NAME).c_str(), 0600), 0);
  EXPECT_EQ(db_write(folder(temp.path()), Body::raw({3})).kind, Answer::Kind::Null);
  EXPECT_EQ(db_read(folder(temp.path())).bytes, Bytes{3});
  EXPECT_FALSE(std::filesystem::exists(temp.path() / DB_TEMP_FILE_NAME));
}

TEST(DatabaseFile, ADiskThatFillsDuringTheWriteKeepsThePreviousImageAndGetsItsRoomBack) {
  TempFolder temp;
  ASSERT_EQ(db_write(folder(temp.path()), Body::raw({1, 2})).kind, Answer::Kind::Null);

  // A disk that fills after 16 bytes. The half-written temporary file would keep the little room left taken
  // from every other program until the next save.
  const Answer failed = [&] {
    FileSizeLimit full_disk(16);
    return db_write(folder(temp.path()), Body::raw(Bytes(1000, 7)));
  }();

  EXPECT_EQ(failed.error, "cannot write vexilor.db: File too large");
  EXPECT_EQ(db_read(folder(temp.path())).bytes, (Bytes{1, 2}));
  EXPECT_FALSE(std::filesystem::exists(temp.path() / DB_TEMP_FILE_NAME));
}

TEST(DatabaseFile, DirectorySquattingOnTheTemporaryFileKeepsThePreviousImage) {
  TempFolder temp;
  ASSERT_EQ(db_write(folder(temp.path()), Body::raw({1, 2})).kind, Answer::Kind::Null);
  std::filesystem::create_directory(temp.path() / DB_TEMP_FILE_NAME);

  EXPECT_EQ(db_write(folder(temp.path()), Body::raw({3})).error, "cannot write vexilor.db: Is a directory");
  EXPECT_EQ(db_read(folder(temp.path())).bytes, (Bytes{1, 2}));
  // The removal deletes vexilor.db, then cannot delete the folder in the temporary file's place.
  EXPECT_EQ(db_remove(folder(temp.path())).error, "cannot remove vexilor.db: Is a directory");
  EXPECT_FALSE(std::filesystem::exists(temp.path() / DB_FILE_NAME));
  EXPECT_TRUE(std::filesystem::is_directory(temp.path() / DB_TEMP_FILE_NAME));
}

TEST(DatabaseFile, StaleTemporaryFileIsOverwrittenAndNeverRead) {
  TempFolder temp;
  ASSERT_EQ(db_write(folder(temp.path()), Body::raw({1})).kind, Answer::Kind::Null);
  std::ofstream(temp.path() / DB_TEMP_FILE_NAME) << "a crash left this half written";
  EXPECT_EQ(db_read(folder(temp.path())).bytes, Bytes{1});
  ASSERT_EQ(db_write(folder(temp.path()), Body::raw({2, 2})).kind, Answer::Kind::Null);
  EXPECT_EQ(db_read(folder(temp.path())).bytes, (Bytes{2, 2}));
  EXPECT_FALSE(std::filesystem::exists(temp.path() / DB_TEMP_FILE_NAME));
}

TEST(DatabaseFile, LinkInPlaceOfTheTemporaryFileDoesNotCarryTheImageElsewhere) {
  TempFolder temp;
  const auto dir = temp.path() / "app";
  ASSERT_EQ(db_write(folder(dir), Body::raw({1})).kind, Answer::Kind::Null);

  // A link left in the temporary file's place must not carry the image into the file it points at.
  const auto outside = temp.path() / "someone-elses-file";
  std::ofstream(outside) << "keep me";
  std::filesystem::create_symlink(outside, dir / DB_TEMP_FILE_NAME);
  ASSERT_EQ(db_write(folder(dir), Body::raw({2, 2})).kind, Answer::Kind::Null);
  EXPECT_EQ(file_bytes(outside), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / DB_FILE_NAME));
  EXPECT_EQ(db_read(folder(dir)).bytes, (Bytes{2, 2}));

  struct stat info {};
  ASSERT_EQ(::stat((dir / DB_FILE_NAME).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // the user's finances are the user's alone
}

TEST(DatabaseFile, ALinkToAPlaceThatIsNotThereIsNoFreshStart) {
  // A data folder (or the file itself) linked to a drive that is not mounted yet: answering "nothing stored"
  // would start an empty database, and its first save would land over the real one once the drive is back.
  TempFolder temp;
  const auto drive = temp.path() / "drive";
  const auto data = temp.path() / "data";
  std::filesystem::create_directories(data);
  struct Case {
    const char* name;
    std::filesystem::path folder;
  };
  std::filesystem::create_directory_symlink(drive / "vexilor", data / "linked-folder");
  std::filesystem::create_directory_symlink(drive, data / "linked-parent");
  std::filesystem::create_directories(data / "linked-file");
  std::filesystem::create_symlink(drive / "vexilor.db", data / "linked-file" / DB_FILE_NAME);
  const Case cases[] = {
      {"the folder", data / "linked-folder"},
      {"a folder above it", data / "linked-parent" / "app"},
      {"the file", data / "linked-file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db_read(folder(c.folder)).error, "cannot read vexilor.db: No such file or directory") << c.name;
  }

  // Once the drive is there, a link is only a way to the place: nothing stored there yet is a fresh start.
  std::filesystem::create_directories(drive / "vexilor");
  for (const auto& dir : {data / "linked-folder", data / "linked-parent" / "app"}) {
    const Answer answer = db_read(folder(dir));
    EXPECT_EQ(answer.kind, Answer::Kind::Bytes) << dir << answer.error;
    EXPECT_TRUE(answer.bytes.empty()) << dir;
  }
  std::ofstream(drive / "vexilor.db") << "image";
  EXPECT_EQ(db_read(folder(data / "linked-file")).bytes, (Bytes{'i', 'm', 'a', 'g', 'e'}));
}

TEST(DatabaseFile, AFolderTheFileSystemCannotFlushDoesNotTurnAStoredImageIntoAFailure) {
  // SMB shares and VirtualBox shared folders answer a folder's flush with EINVAL: the image is in place by then,
  // and a failure would tell the page it was not stored, its banner saying so for good while every retry stores
  // it again. A real write error after the rename still fails the write, so the page stores the image again.
  struct Case {
    int error;
    const char* answer;
  };
  const Case cases[] = {
      {EINVAL, ""},
      {EOPNOTSUPP, ""},
      {EIO, "cannot write vexilor.db: Input/output error"},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    ASSERT_EQ(db_write(folder(temp.path()), Body::raw({1})).kind, Answer::Kind::Null);
    folder_flush_error = c.error;
    const Answer answer = db_write(folder(temp.path()), Body::raw({2, 2}));
    folder_flush_error = 0;
    EXPECT_EQ(answer.error, c.answer) << c.error;
    EXPECT_EQ(db_read(folder(temp.path())).bytes, (Bytes{2, 2})) << c.error;
  }
}

TEST(DatabaseFile, ConcurrentWritesAndReadsAlwaysSeeAWholeImage) {
  TempFolder temp;
  // Each writer writes images of its own byte and length; a reader must only ever see one of them whole.
  constexpr int WRITERS = 4;
  constexpr int ROUNDS = 40;
  auto image = [](int writer) {
    return Bytes(static_cast<size_t>(20000 + writer * 7919), static_cast<uint8_t>(writer + 1));
  };
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < WRITERS; ++w) {
    threads.emplace_back([&, w] {
      for (int r = 0; r < ROUNDS; ++r) {
        if (db_write(folder(temp.path()), Body::raw(image(w))).failed()) ++failures;
      }
    });
  }
  std::thread reader([&] {
    while (!done) {
      const Answer answer = db_read(folder(temp.path()));
      if (answer.failed()) {
        ++failures;
        continue;
      }
      if (answer.bytes.empty()) continue;
      const int writer = answer.bytes[0] - 1;
      if (writer < 0 || writer >= WRITERS || answer.bytes != image(writer)) ++torn;
    }
  });
  for (auto& t : threads) t.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(failures, 0);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / DB_TEMP_FILE_NAME));
}

}  // namespace
}  // namespace vexilor::storage
