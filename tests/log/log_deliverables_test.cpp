// Each deliverable's own log: its switch file, line form, start and end lines,
// counting, folder and roll-over constants.
#include <gmock/gmock.h>

#include <filesystem>

#include "korvane/debug_log.h"
#include "log_support.h"
#include "platform/paths.h"
#include "player/debug_log.h"
#include "rtspclient/debug_log.h"
#include "silvang/debug_log.h"
#include "tollan/base/debug_log.h"

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace logtest {
namespace {

// Only the address matters: it has to come out as 0xbeef in the object field of the expected
// lines.
const void* const kObject = reinterpret_cast<const void*>(0xbeef);

// One row per library, so that the tests below can run the same steps on each. A nullptr in start,
// repeat or end makes the network test skip that datagram; line is needed in every row.
struct Deliverable {
  const char* name;
  zqlog::Logger& (*logger)();
  int (*init)();
  int (*release)();
  int (*log)(const char* text);  // logs text from object kObject
  const char* switch_file;
  const char* start;   // datagram of the start line; nullptr when none
  const char* repeat;  // datagram of a second start; nullptr when none
  const char* line;    // datagram of log("hello")
  const char* end;     // datagram of the end line; nullptr when none
  // True when starts and stops are counted: after two calls of init the first release must leave
  // the log on, and the second turns it off.
  bool counted;
};

// Stamp of the lines a library writes itself, on start and stop, which carry no object and so show
// this=0x0. The thread id changes from run to run and is matched by its form only. Silvang's row
// spells out its own stamp because its fields are p= and T=.
#define LIB_STAMP "06-07 14:05:09,this=0x0,Tid=0x[0-9A-F]+"
// Starts with a space and allows a day padded with a space, as in " Build Jun  7 2024 14:05:09".
#define BUILD " Build [A-Z][a-z][a-z] [ 0-9][0-9] [0-9]{4} [0-9:]{8}"

// The patterns must cover whole datagrams, line ends included. Start lines of the counted
// libraries end in two "\r\n" because the build text brings one of its own, and their end lines in
// "\n\r\n" for the same reason. Tollan adds no line end to hello: its "\n" comes from the format
// in the lambda. ZqPlayer and Silvang name the same switch file.
const Deliverable kDeliverables[] = {
    {"Tollan", tollan::DebugLogger, tollan::DebugInit, tollan::DebugRelease,
     [](const char* text) { return tollan::DebugLog("%s\n", text); }, "c:\\xj_dbg.cfg",
     "Tollan: 2024-06-07 14:05:09: [0-9a-f]{8}:" BUILD "\n", nullptr,
     "Tollan: 2024-06-07 14:05:09: [0-9a-f]{8}: hello\n", nullptr, false},
    {"ZqPlayer", zqplayer::DebugLogger, zqplayer::DebugInit, zqplayer::DebugRelease,
     [](const char* text) { return zqplayer::DebugLog("F", "s", 1, nullptr, kObject, "%s", text); },
     "c:\\player_dbg.cfg", nullptr, nullptr, "ZqPlayer:06-07 14:05:09,this=0xbeef,Tid=0x[0-9A-F]+,hello\r\n", nullptr,
     true},
    {"Korvane", korvane::DebugLogger, korvane::DebugInit, korvane::DebugRelease,
     [](const char* text) { return korvane::DebugLog("F", "s", 1, nullptr, kObject, "%s", text); },
     "d:\\player_dbg.cfg", "Korvane:" LIB_STAMP ",Korvane" BUILD "\r\n\r\n",
     "Korvane:" LIB_STAMP ",DebugInit\\(\\) count=2!\r\n",
     "Korvane:06-07 14:05:09,this=0xbeef,Tid=0x[0-9A-F]+,hello\r\n",
     "Korvane:" LIB_STAMP ",DebugRelease Korvane [A-Z][a-z][a-z] [ 0-9][0-9] [0-9]{4} [0-9:]{8}\n\r\n", true},
    {"ZqRtspClientLib", rtsp::DebugLogger, rtsp::DebugInit, rtsp::DebugRelease,
     [](const char* text) { return rtsp::DebugLog("F", "s", 1, nullptr, kObject, "%s", text); }, "e:\\player_dbg.cfg",
     "ZqRtspClientLib:" LIB_STAMP ",ZqRtspClientLib" BUILD "\r\n\r\n",
     "ZqRtspClientLib:" LIB_STAMP ",DebugInit\\(\\) count=2!\r\n",
     "ZqRtspClientLib:06-07 14:05:09,this=0xbeef,Tid=0x[0-9A-F]+,hello\r\n",
     "ZqRtspClientLib:" LIB_STAMP ",DebugRelease ZqRtspClientLib [^\r]*\n\r\n", true},
    {"Silvang", silvang::DebugLogger, silvang::DebugInit, silvang::DebugRelease,
     [](const char* text) { return silvang::DebugLog("F", "s", 1, nullptr, kObject, "%s", text); },
     "c:\\player_dbg.cfg", "Silvang:06-07 14:05:09,p=0x0,T=0x[0-9A-F]+,Silvang" BUILD "\r\n\r\n",
     "Silvang:06-07 14:05:09,p=0x0,T=0x[0-9A-F]+,DebugInit\\(\\) count=2!\r\n",
     "Silvang:06-07 14:05:09,p=0xbeef,T=0x[0-9A-F]+,hello\r\n",
     "Silvang:06-07 14:05:09,p=0x0,T=0x[0-9A-F]+,DebugRelease Silvang [^\r]*\n\r\n", true},
};

class LogDeliverableTest : public LogTest {
 protected:
  // Has to run before init in each test, because every fixture object binds a new monitor on a
  // port the system picks, and the start line already goes to that port.
  void Prepare(const Deliverable& d) {
    d.logger().SetTimeSourceForTest(FakeNow);
    d.logger().SetMonitorPortForTest(monitor_.port());
  }
  // A failed ASSERT here leaves only this helper, not the test that called it. It still keeps an
  // empty optional from being dereferenced.
  void ExpectDatagram(const char* regex) {
    std::optional<std::string> datagram = monitor_.Receive();
    ASSERT_TRUE(datagram) << "expected " << regex;
    EXPECT_THAT(*datagram, MatchesRegex(regex));
  }
  Monitor monitor_;
};

// A start without a switch file succeeds with 0, yet logging returns -1.
TEST_F(LogDeliverableTest, NoSwitchFileWritesNothing) {
  for (const Deliverable& d : kDeliverables) {
    SCOPED_TRACE(d.name);
    Prepare(d);
    EXPECT_EQ(d.init(), 0);
    EXPECT_EQ(d.log("hello"), -1);
    EXPECT_EQ(d.release(), 0);
  }
  // One wait after the loop covers all rows, since a datagram from any of them would still be
  // queued in the monitor.
  EXPECT_FALSE(monitor_.Receive(100));
  EXPECT_THAT(AllFiles(), ::testing::IsEmpty());
}

TEST_F(LogDeliverableTest, LinesStartAndEndOverTheNetwork) {
  for (const Deliverable& d : kDeliverables) {
    SCOPED_TRACE(d.name);
    WriteDriveFile(d.switch_file, "network=1;");
    Prepare(d);
    d.init();
    if (d.start) ExpectDatagram(d.start);
    EXPECT_EQ(d.log("hello"), 0);
    ExpectDatagram(d.line);

    if (d.counted) {
      // The count goes from 1 to 2 here and back to 1 with the release below. That release must
      // send nothing, or the next datagram read would not be the hello line.
      d.init();
      if (d.repeat) ExpectDatagram(d.repeat);
      d.release();
      EXPECT_EQ(d.log("hello"), 0);  // still started
      ExpectDatagram(d.line);
    }
    d.release();
    if (d.end) ExpectDatagram(d.end);
    EXPECT_EQ(d.log("hello"), -1);
    EXPECT_FALSE(monitor_.Receive(50));
    // Takes the file away before the next row, so that each library finds only the switch file its
    // own row names.
    std::filesystem::remove(zq::MapWindowsPath(d.switch_file));
  }
}

TEST_F(LogDeliverableTest, TollanWritesBesideTheProgramAndIsNotCounted) {
  g_now.year = 2031;  // a name no other run uses
  // Both debugfilepath and showfileline must have no effect here: the log lands in the program
  // folder and its lines keep their plain form.
  WriteDriveFile("c:\\xj_dbg.cfg", "file=1;debugfilepath=c:\\elsewhere;showfileline=1;");
  tollan::DebugLogger().SetTimeSourceForTest(FakeNow);
  tollan::DebugInit();
  tollan::DebugInit();  // not counted: a second start starts afresh
  tollan::DebugLog("%s\n", "hello");
  tollan::DebugRelease();  // one end is enough
  EXPECT_EQ(tollan::DebugLog("late\n"), -1);

  const std::string file = zq::ProgramFolder() + "/Tollan_20310607_140509_0.log";
  std::string text = ReadFile(file);
  // Removed before the first assertion, because a failed ASSERT returns at once and TearDown
  // clears only the temporary drive root, not the program folder.
  std::filesystem::remove(file);
  std::vector<std::string> lines = Lines(text);
  // Two build lines, one for each start, and hello; the late line is absent.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], MatchesRegex("Tollan: 2031-06-07 14:05:09: [0-9a-f]{8}: Build [^\r]*\n"));
  EXPECT_THAT(lines[2], MatchesRegex("Tollan: 2031-06-07 14:05:09: [0-9a-f]{8}: hello\n"));
  EXPECT_FALSE(zq::PathExists(zq::MapWindowsPath("c:\\elsewhere")));
}

TEST_F(LogDeliverableTest, PlayerRollsOverAfter20000LinesOnABareDrive) {
  WriteDriveFile("c:\\player_dbg.cfg", "file=1;debugfilepath=d:;");
  zqplayer::DebugLogger().SetTimeSourceForTest(FakeNow);
  zqplayer::DebugInit();
  EXPECT_EQ(zqplayer::DebugLogger().Folder(), "d:");
  for (int i = 0; i < 20001; ++i) zqplayer::DebugLog("F", "s", 1, nullptr, nullptr, "line %d", i);
  zqplayer::DebugRelease();
  const std::string folder = zq::MapWindowsPath("d:");
  EXPECT_THAT(LogFiles(folder),
              ::testing::ElementsAre("ZqPlayer_20240607_140509_0.log", "ZqPlayer_20240607_140509_1.log"));
  EXPECT_EQ(Lines(ReadFile(folder + "/ZqPlayer_20240607_140509_0.log")).size(), 20000u);
  EXPECT_THAT(ReadFile(folder + "/ZqPlayer_20240607_140509_1.log"), HasSubstr(",line 20000\r\n"));
}

TEST_F(LogDeliverableTest, PathExistsWithAndWithoutTheDriveRule) {
  WriteDriveFile("c:\\dir\\file.txt", "x");
  struct Case {
    const char* path;
    // With any_kind 0 only a folder counts, so file.txt gives 0; with 1 the same file gives 1. A
    // drive that is not there gives 0 from both libraries.
    int any_kind, expected;
  } cases[] = {
      {"c:\\dir", 0, 1}, {"c:\\dir\\file.txt", 0, 0}, {"c:\\dir\\file.txt", 1, 1}, {"c:\\none", 1, 0},
      {"q:", 0, 0},      {"q:\\dir", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(zqplayer::DebugPathExists(c.path, c.any_kind), c.expected);
    EXPECT_EQ(korvane::DebugPathExists(c.path, c.any_kind), c.expected);
  }
}

}  // namespace
}  // namespace logtest
