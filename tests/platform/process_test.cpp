/*
 * Starts real child processes and checks how they are started, watched and ended. StartProgram
 * gives back a pid without waiting for the program's work, so tests that need its output poll a
 * file with WaitForFile. EndProgram both ends and reaps the child. The desktop test puts a fake
 * xdg-open first in PATH, which stays changed for the rest of the process.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/paths.h"
#include "temp_dir.h"

namespace {

// Waits up to 5 s for a file to appear with content.
std::string WaitForFile(const std::string& path) {
  std::string text;
  for (int i = 0; i < 500; ++i) {
    // An empty file counts as not written yet, because a shell creates the output file before the
    // command fills it.
    if (zq::ReadWholeFile(path, &text) && !text.empty()) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return text;
}

TEST(Process, StartsInWorkingFolder) {
  TempDir dir;
  pid_t pid = zq::StartProgram({"sh", "-c", "pwd > out"}, dir.path());
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitForFile(dir.path() + "/out"), dir.path() + "\n");
  EXPECT_TRUE(zq::EndProgram(pid, 2000));  // reaps it, whether it has ended or not
}

TEST(Process, StartFailuresAreReported) {
  TempDir dir;
  EXPECT_EQ(zq::StartProgram({}, ""), -1);
  EXPECT_EQ(zq::StartProgram({"zq-no-such-program-here"}, ""), -1);
  EXPECT_EQ(zq::StartProgram({"true"}, dir.path() + "/missing"), -1);
}

TEST(Process, EndsByPid) {
  pid_t pid = zq::StartProgram({"sleep", "60"}, "");
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(zq::ProgramRunning(pid));
  // A grace longer than the test may run: only the program's end at TERM lets this return.
  EXPECT_TRUE(zq::EndProgram(pid, 3600000));
  EXPECT_FALSE(zq::ProgramRunning(pid));
  // Signal 0 only asks whether the pid exists, and a zombie would still answer 0.
  EXPECT_EQ(kill(pid, 0), -1);  // reaped, not a zombie
  EXPECT_FALSE(zq::EndProgram(0));
  EXPECT_FALSE(zq::EndProgram(-1));
}

TEST(Process, EndsAProgramThatIgnoresTerm) {
  TempDir dir;
  pid_t pid = zq::StartProgram({"sh", "-c", "trap '' TERM; echo ready > up; while :; do sleep 0.05; done"}, dir.path());
  ASSERT_GT(pid, 0);
  // The file is written after the trap is set, so TERM cannot arrive while it would still work.
  ASSERT_EQ(WaitForFile(dir.path() + "/up"), "ready\n");
  EXPECT_TRUE(zq::EndProgram(pid, 100));
  EXPECT_FALSE(zq::ProgramRunning(pid));
}

TEST(Process, OpenWithDesktopPassesOneArgumentUntouched) {
  TempDir dir;
  std::string fake = dir.path() + "/xdg-open";
  // Prints the argument count and then each argument with a bar behind it, so one whole argument
  // gives 1|url|.
  ASSERT_TRUE(zq::WriteFileAtomically(fake, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$0.args\"\n", 0755));
  std::string path = dir.path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  setenv("PATH", path.c_str(), 1);

  const std::string url = "http://10.0.0.2:80/vb.htm?p2puid=a b;$(touch x)`id`";
  ASSERT_TRUE(zq::OpenWithDesktop(url));
  EXPECT_EQ(WaitForFile(fake + ".args"), "1|" + url + "|");
  EXPECT_FALSE(zq::PathExists(dir.path() + "/x"));
  EXPECT_FALSE(zq::OpenWithDesktop(""));
  // A leading dash would make the text an option of xdg-open.
  EXPECT_FALSE(zq::OpenWithDesktop("--help"));
}

}  // namespace
