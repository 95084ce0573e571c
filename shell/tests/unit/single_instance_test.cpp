// Tests of the single instance and of the data folder's location.
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "fake_host.h"
#include "platform/system.h"

namespace vexilor::platform {
namespace {

// A second launch runs on its own thread and blocks until the first has answered, so this thread runs the
// first one's main loop meanwhile. True when the second launch ended by handing over.
bool ended_by_hand_over(std::future<bool>& second) {
  while (second.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return second.get();
}

TEST(SingleInstance, ASecondLaunchHandsOverAndGetsNoGuard) {
  testing::TempFolder runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", runtime.path().c_str(), 1);
  std::vector<std::string> handed_args;
  std::string handed_cwd;
  int hand_overs = 0;
  auto first = claim_single_instance("test.vexilor.single", {"vexilor"}, [&](auto args, auto cwd) {
    handed_args = std::move(args);
    handed_cwd = std::move(cwd);
    ++hand_overs;
  });
  ASSERT_TRUE(first);

  // The second launch blocks until the first has answered, so it runs beside the first one's main loop.
  auto second = std::async(std::launch::async, [] {
    return claim_single_instance("test.vexilor.single", {"vexilor", "--ignored", "plik.csv"},
                                 [](auto, auto) { FAIL() << "the second instance must not listen"; }) == nullptr;
  });
  EXPECT_TRUE(ended_by_hand_over(second));
  EXPECT_EQ(hand_overs, 1);
  EXPECT_EQ(handed_args, (std::vector<std::string>{"vexilor", "--ignored", "plik.csv"}));
  EXPECT_EQ(handed_cwd, std::filesystem::current_path().string());

  // Once the first instance is gone, the next launch runs.
  first.reset();
  auto third = claim_single_instance("test.vexilor.single", {}, [](auto, auto) {});
  EXPECT_TRUE(third);
}

TEST(SingleInstance, ALaunchWithVeryLongArgumentsStillBringsTheWindowForward) {
  testing::TempFolder runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", runtime.path().c_str(), 1);
  int hand_overs = 0;
  auto first = claim_single_instance("test.vexilor.long", {"vexilor"}, [&](auto, auto) { ++hand_overs; });
  ASSERT_TRUE(first);
  // The arguments are discarded anyway; far more of them than one message holds must not cost the focus.
  const std::vector<std::string> args(200, std::string(1000, 'a'));
  auto second = std::async(std::launch::async, [&] {
    return claim_single_instance("test.vexilor.long", args, [](auto, auto) {}) == nullptr;
  });
  EXPECT_TRUE(ended_by_hand_over(second));
  EXPECT_EQ(hand_overs, 1);
}

TEST(SingleInstance, ALaunchWithBytesThatAreNotTextStillHandsOver) {
  testing::TempFolder runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", runtime.path().c_str(), 1);
  // A file name in a legacy encoding (Latin-2 "zażółć.csv"), as an argument and as the working folder.
  const std::string latin2 = "za\xbf\xf3\xb3\xe6.csv";
  const auto folder = runtime.path() / latin2;
  std::filesystem::create_directory(folder);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  int hand_overs = 0;
  std::vector<std::string> handed_args;
  auto first = claim_single_instance("test.vexilor.bytes", {"vexilor"}, [&](auto args, auto) {
    handed_args = std::move(args);
    ++hand_overs;
  });
  ASSERT_TRUE(first);
  auto second = std::async(std::launch::async, [&] {
    return claim_single_instance("test.vexilor.bytes", {"vexilor", latin2}, [](auto, auto) {}) == nullptr;
  });
  EXPECT_TRUE(ended_by_hand_over(second));
  std::filesystem::current_path(previous);
  EXPECT_EQ(hand_overs, 1);
  EXPECT_EQ(handed_args.size(), 2U);
}

TEST(SingleInstance, AnUnusableRuntimeFolderStillAllowsOnlyOneInstance) {
  testing::TempFolder home;
  std::ofstream(home.path() / "plik") << "a file where a folder should be";
  // As after "su", where the runtime folder named is another user's: the lock must live somewhere else, or
  // two windows would each save their own image over the other's.
  ::setenv("XDG_RUNTIME_DIR", (home.path() / "plik" / "run").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  auto first = claim_single_instance("test.vexilor.fallback", {"vexilor"}, [](auto, auto) {});
  ASSERT_TRUE(first);
  auto second = std::async(std::launch::async, [] {
    return claim_single_instance("test.vexilor.fallback", {"vexilor"}, [](auto, auto) {}) == nullptr;
  });
  EXPECT_TRUE(ended_by_hand_over(second));
}

TEST(SingleInstance, LaunchesWithDifferentRuntimeFoldersStillRunOneAtATimeOnTheSameData) {
  // One launch with XDG_RUNTIME_DIR and one without it (which falls back to the cache folder), or two computers
  // sharing the home folder over the network: each has a runtime folder of its own, but the data is the same,
  // and two windows would each save their own image over the other's.
  testing::TempFolder home;
  ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home.path() / "run-a").c_str(), 1);
  auto first = claim_single_instance("test.vexilor.data", {"vexilor"}, [](auto, auto) {});
  ASSERT_TRUE(first);
  ::setenv("XDG_RUNTIME_DIR", (home.path() / "run-b").c_str(), 1);
  EXPECT_FALSE(claim_single_instance("test.vexilor.data", {"vexilor"}, [](auto, auto) {}));

  // Another user's data (another data folder) is no reason to stop, and once the first is gone the next one runs.
  ::setenv("XDG_DATA_HOME", (home.path() / "other-data").c_str(), 1);
  EXPECT_TRUE(claim_single_instance("test.vexilor.data", {"vexilor"}, [](auto, auto) {}));
  ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  first.reset();
  EXPECT_TRUE(claim_single_instance("test.vexilor.data", {"vexilor"}, [](auto, auto) {}));
}

TEST(SingleInstance, FocusWithoutAMainWindowDoesNothing) {
  testing::FakeHost host;
  App app = testing::make_app(host);
  focus_main_window(app, {"x"}, "/");  // no window yet: nothing to bring forward, and no crash
  app.host = nullptr;
  focus_main_window(app, {}, "");
}

TEST(DataFolder, FollowsTheXdgBaseDirectories) {
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(app_data_folder("app.id").folder, "/data/home/app.id");
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  ::setenv("HOME", "/home/ola", 1);
  EXPECT_EQ(app_data_folder("app.id").folder, "/home/ola/.local/share/app.id");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  const auto missing = app_data_folder("app.id");
  EXPECT_TRUE(missing.folder.empty());
  EXPECT_EQ(missing.error, "neither XDG_DATA_HOME nor HOME is an absolute path");
}

}  // namespace
}  // namespace vexilor::platform
