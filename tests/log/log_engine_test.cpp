// The log engine under a small profile: switch-file keys, roll-over, line forms,
// counted start and stop, the run-time switches and bad input.
#include <gmock/gmock.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "log_support.h"
#include "platform/paths.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace logtest {
namespace {

// The limits are small enough to reach in a test: a message of 100 characters is cut to 64. 1000
// lines per file is more than any test here writes under this profile, so only the roll-over test,
// which lowers it to 3, gets a second file through the count. The build date and time are fixed so
// that the start line can be compared as plain text.
constexpr zqlog::Profile kProfile = {
    .log_id = "Test",
    .switch_files = {"c:\\test_dbg.cfg", "d:\\test_dbg.cfg", nullptr},
    .folder_keys = true,
    .program_folder = false,
    .start_mode = zqlog::StartMode::kCountedWithMessages,
    .message_size = 64,
    .lines_per_file = 1000,
    .flush_each_line = true,
    .stamp = zqlog::StampForm::kLibrary,
    .drive_rule = false,
    .switch_read_attempts = 2,
    .build_date = "Jun  7 2024",
    .build_time = "14:05:09",
    .monitor_port = 3000,
};

// Expected as this=0x1234 in the stamps below.
const void* const kObject = reinterpret_cast<const void*>(0x1234);

class LogEngineTest : public LogTest {
 protected:
  // The base SetUp must come first, as it sets the drive root and the fake time. A new logger for
  // each test means that no start count, open file or switch carries over from the test before.
  void SetUp() override {
    LogTest::SetUp();
    logger_ = std::make_unique<zqlog::Logger>(kProfile);
    logger_->SetTimeSourceForTest(FakeNow);
    logger_->SetMonitorPortForTest(monitor_.port());
  }

  // Starts the log with this switch-file text.
  void Start(const std::string& switch_text) {
    WriteDriveFile("c:\\test_dbg.cfg", switch_text);
    ASSERT_EQ(logger_->Init(), 0);
  }
  // Passes the text as an argument of "%s", so a percent sign in it is not read as a format. The
  // function, file and line given here come back in the showfileline form.
  int Log(const char* text) { return logger_->LogF("C::M", "src", 42, kObject, "%s", text); }
  std::string CFolder() const { return zq::MapWindowsPath("c:"); }
  std::string CFile(const std::string& name) const { return CFolder() + "/" + name; }

  // Declared before logger_ and therefore destroyed after it, so the receiving socket outlives the
  // logger that sends to it.
  Monitor monitor_;
  std::unique_ptr<zqlog::Logger> logger_;
};

TEST_F(LogEngineTest, NoSwitchFileKeepsBothSinksOff) {
  EXPECT_EQ(logger_->Init(), 0);
  EXPECT_EQ(Log("hello"), -1);
  EXPECT_FALSE(monitor_.Receive(100));
  EXPECT_THAT(AllFiles(), ::testing::IsEmpty());
  EXPECT_EQ(logger_->Release(), 0);
}

// The first name exists but is a folder, so the logger has to pass over it and read the file on
// d:.
TEST_F(LogEngineTest, SwitchFilesAreTriedInOrderSkippingFolders) {
  std::filesystem::create_directories(zq::MapWindowsPath("c:\\test_dbg.cfg"));
  WriteDriveFile("d:\\test_dbg.cfg", "file=1;");
  logger_->Init();
  EXPECT_TRUE(logger_->FileSinkOn());
}

TEST_F(LogEngineTest, KeyTable) {
  // A file in the place of a folder, which makes c:\blocker\sub impossible to create in the row
  // that asks for it.
  WriteDriveFile("c:\\blocker", "a file, not a folder");
  // Longer than either text value may be; the rows that use it expect the address to stay empty
  // and the folder to stay c:.
  const std::string long_text(300, 'x');
  struct Case {
    std::string text;
    bool file, network, show;
    std::string monitor, folder;
  } cases[] = {
      {"file=1;", true, false, false, "", "c:"},
      {"file=1", false, false, false, "", "c:"},           // no ";" after the key: absent
      {"network=1;file=1", false, true, false, "", "c:"},  // value stops at the first ";"
      {"file=0;file=1;", false, false, false, "", "c:"},   // the first occurrence counts
      {"myfile=1;", true, false, false, "", "c:"},         // also inside a longer word
      {"FILE=1;", false, false, false, "", "c:"},          // case-sensitive
      {"file=\n 12abc;", true, false, false, "", "c:"},    // read like atoi
      {"file=abc;", false, false, false, "", "c:"},
      {"file=99999999999999999999;", true, false, false, "", "c:"},
      {"network=1;monitor_ip=10.0.0.5;", false, true, false, "10.0.0.5", "c:"},
      {"monitor_ip=" + long_text + ";", false, false, false, "", "c:"},  // too long: ignored
      {"showfileline=2;", false, false, true, "", "c:"},
      {"debugfilepath=c:\\logs\\today;", false, false, false, "", "c:\\logs\\today"},
      {"debugfilepath=;", false, false, false, "", "c:"},
      {"debugfilepath=c:\\blocker\\sub;", false, false, false, "", "c:"},  // cannot be created
      {"debugfilepath=" + long_text + ";", false, false, false, "", "c:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    logger_->InitLoad();  // resets the state
    // Called directly, so the rows need no switch file. In "network=1;file=1" the network value
    // ends at its ";" and counts, while file has no ";" after it and is taken as absent.
    logger_->ParseConfig(c.text.c_str());
    EXPECT_EQ(logger_->FileSinkOn(), c.file);
    EXPECT_EQ(logger_->NetworkSinkOn(), c.network);
    EXPECT_EQ(logger_->ShowFileLine(), c.show);
    EXPECT_EQ(logger_->MonitorAddress(), c.monitor);
    EXPECT_EQ(logger_->Folder(), c.folder);
    // Holds for each row: a folder that is accepted gets created, and one that is refused falls
    // back to c:, which must exist as well.
    EXPECT_TRUE(zq::FolderExists(zq::MapWindowsPath(c.folder)));
  }
}

// Counts the "Test:" prefix, which each log line carries once. Counting "\n" instead would give
// one too many for the first file, because the build line holds an additional one.
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(LogEngineTest, RollsOverByLineCountThenByDay) {
  zqlog::Profile profile = kProfile;
  profile.lines_per_file = 3;
  // Replaces the fixture's logger, so the fake time has to be set again. The monitor port is left
  // alone because only the file sink is used.
  logger_ = std::make_unique<zqlog::Logger>(profile);
  logger_->SetTimeSourceForTest(FakeNow);
  Start("file=1;");  // the start line is the first line
  g_now.hour = 16;   // the start tag keeps the start's time
  // With the start line there are 11 lines to spread: 3 in file 0, then 4 in file 1 and 4 in file
  // 2.
  for (int i = 0; i < 10; ++i) Log("line");
  EXPECT_THAT(LogFiles(CFolder()),
              ElementsAre("Test_20240607_140509_0.log", "Test_20240607_140509_1.log", "Test_20240607_140509_2.log"));
  // The first file holds the limit, later ones one line more.
  EXPECT_EQ(CountOf(ReadFile(CFile("Test_20240607_140509_0.log")), "Test:"), 3u);
  EXPECT_EQ(CountOf(ReadFile(CFile("Test_20240607_140509_1.log")), "Test:"), 4u);
  EXPECT_EQ(CountOf(ReadFile(CFile("Test_20240607_140509_2.log")), "Test:"), 4u);

  // A new day starts numbering at 0 again. The name takes the new date but keeps 140509 from the
  // start, while the stamp inside the line shows the current hour, 16.
  g_now.day = 8;
  Log("next day");
  EXPECT_THAT(LogFiles(CFolder()), ::testing::Contains("Test_20240608_140509_0.log"));
  EXPECT_THAT(ReadFile(CFile("Test_20240608_140509_0.log")), HasSubstr("06-08 16:05:09"));
}

TEST_F(LogEngineTest, LineFormsAndCut) {
  Start("network=1;");
  // Takes the start line off the queue, so that each Receive below returns the line logged just
  // before it.
  ASSERT_TRUE(monitor_.Receive());  // start line
  const std::string stamp = "06-07 14:05:09,this=0x1234,Tid=0x[0-9A-F]+";

  Log("hello 5");
  EXPECT_THAT(*monitor_.Receive(), MatchesRegex("Test:" + stamp + ",hello 5\r\n"));
  logger_->LogF("C::M", "src", 42, nullptr, "plain");
  EXPECT_THAT(*monitor_.Receive(), MatchesRegex("Test:06-07 14:05:09,this=0x0,Tid=0x[0-9A-F]+,plain\r\n"));
  // The cut applies to the message alone: 64 characters are left, and the stamp and line end are
  // still whole.
  Log(std::string(100, 'a').c_str());  // cut to the message size
  EXPECT_THAT(*monitor_.Receive(), MatchesRegex("Test:" + stamp + "," + std::string(64, 'a') + "\r\n"));

  // Changes the line form while the log is running, without a new start. The message now comes
  // first and the stamp last.
  logger_->ParseConfig("network=1;showfileline=1;");
  Log("hello 5");
  EXPECT_THAT(*monitor_.Receive(), MatchesRegex("Test:hello 5-----------fun=C::M,file:src,line:42," + stamp + "\r\n"));
}

TEST_F(LogEngineTest, DatagramPerLineHoldsTheFileBytes) {
  Start("file=1;network=1;monitor_ip=127.0.0.1;");
  // The start line is written to both sinks too, so the comparison with the file has to begin with
  // it.
  std::string sent = *monitor_.Receive();
  for (const char* text : {"one", "two", "three"}) {
    EXPECT_EQ(Log(text), 0);
    std::optional<std::string> datagram = monitor_.Receive();
    ASSERT_TRUE(datagram);
    EXPECT_THAT(*datagram, HasSubstr(std::string(",") + text + "\r\n"));
    sent += *datagram;
  }
  // The datagrams joined in order must equal the file byte for byte, so neither sink may add, drop
  // or reformat anything.
  EXPECT_EQ(ReadFile(CFile("Test_20240607_140509_0.log")), sent);
}

// A line that cannot be sent returns -1 but still reaches the file. The second line shows that the
// failure does not switch the file sink off.
TEST_F(LogEngineTest, UnusableMonitorAddressFailsTheLineOnly) {
  Start("file=1;network=1;monitor_ip=not.an.ip;");
  EXPECT_EQ(Log("one"), -1);
  EXPECT_EQ(Log("two"), -1);
  EXPECT_THAT(ReadFile(CFile("Test_20240607_140509_0.log")), HasSubstr(",two\r\n"));
}

// The count runs 1, 2, 1, 0, and the log closes only on reaching 0.
TEST_F(LogEngineTest, CountedStartAndStop) {
  Start("file=1;");
  EXPECT_EQ(logger_->Init(), 0);
  EXPECT_EQ(logger_->StartCount(), 2);
  EXPECT_EQ(logger_->Release(), 0);
  EXPECT_EQ(Log("still on"), 0);  // the first release only counts
  EXPECT_EQ(logger_->Release(), 0);
  EXPECT_EQ(Log("off"), -1);
  EXPECT_FALSE(logger_->FileOpen());

  std::vector<std::string> lines = Lines(ReadFile(CFile("Test_20240607_140509_0.log")));
  // Two lines for the build text, one for the second start, one for "still on" and two for the
  // release text. The first release writes none.
  ASSERT_EQ(lines.size(), 6u);  // the build lines carry their own "\n" before the line end
  EXPECT_THAT(lines[0], HasSubstr(",Test Build Jun  7 2024 14:05:09\r\n"));
  EXPECT_THAT(lines[2], HasSubstr(",DebugInit() count=2!\r\n"));
  EXPECT_THAT(lines[3], HasSubstr(",still on\r\n"));
  EXPECT_THAT(lines[4], HasSubstr(",DebugRelease Test Jun  7 2024 14:05:09\n"));

  // An extra release leaves the count below zero; the next start is a full start again.
  EXPECT_EQ(logger_->Release(), 0);
  EXPECT_EQ(logger_->StartCount(), -1);
  EXPECT_EQ(logger_->Init(), 0);
  EXPECT_TRUE(logger_->FileSinkOn());
}

TEST_F(LogEngineTest, OverReleaseIsLoggedInGbk) {
  // No start runs in this test to create the folder, so it has to be made by hand.
  std::filesystem::create_directories(CFolder());
  logger_->SetLogToFile(1, "c:");
  logger_->Release();
  std::vector<std::string> files = LogFiles(CFolder());  // before any start the start tag is empty
  ASSERT_THAT(files, ElementsAre("Test_20240607__0.log"));
  // The literal is split after \xc3 because a hex escape takes in every hex digit that follows,
  // and the D of DebugRelease and DebugInit is one.
  EXPECT_THAT(ReadFile(CFile(files[0])), HasSubstr("DebugRelease() count=-1,\xb5\xf7\xd3\xc3"
                                                   "DebugRelease\xb1\xc8\xb5\xf7\xd3\xc3"
                                                   "DebugInit\xb6\xe0!\r\n"));
  EXPECT_TRUE(logger_->FileSinkOn());  // nothing is closed
}

// 255 characters is the longest path accepted. Null, empty and longer paths each have their own
// error code and leave the folder as it was.
TEST_F(LogEngineTest, SetLogPath) {
  Start("file=1;");
  const std::string longest(255, 'a');
  const std::string too_long(256, 'a');
  EXPECT_EQ(logger_->SetLogPath(nullptr), -1);
  EXPECT_EQ(logger_->SetLogPath(""), -2);
  EXPECT_EQ(logger_->SetLogPath(too_long.c_str()), -3);
  EXPECT_EQ(logger_->Folder(), "c:");
  EXPECT_EQ(logger_->SetLogPath(longest.c_str()), 0);
  EXPECT_EQ(logger_->Folder(), longest);
  EXPECT_EQ(Log("lost"), 0);  // the folder does not exist: the line is lost, the log carries on

  // Made beforehand because SetLogPath also accepts a folder that does not exist, and lines
  // written there would be lost.
  zq::CreateFolders(zq::MapWindowsPath("c:\\one"));
  zq::CreateFolders(zq::MapWindowsPath("c:\\two"));
  logger_->SetLogPath("c:\\one");
  Log("first");
  logger_->SetLogPath("c:\\one");  // same folder: the file stays open
  EXPECT_TRUE(logger_->FileOpen());
  logger_->SetLogPath("c:\\two");  // another folder: the next line opens a file there
  EXPECT_FALSE(logger_->FileOpen());
  Log("second");
  // The pattern allows a single "\n", at the end, so it also proves that each folder's file holds
  // just its own line.
  EXPECT_THAT(ReadFile(CFile("one/Test_20240607_140509_0.log")), MatchesRegex("[^\n]*,first\r\n"));
  EXPECT_THAT(ReadFile(CFile("two/Test_20240607_140509_0.log")), MatchesRegex("[^\n]*,second\r\n"));
}

// Flag 1 turns the file sink on, 2 the network sink and 3 both. Sinks that are on stay on: 1 then
// 2 gives both, and 3 then 1 still gives both. Only 0 turns them off. The value 4 is expected to
// turn on the file sink alone.
TEST_F(LogEngineTest, SetLogToFileFlags) {
  struct Case {
    unsigned long before;  // flags that set the sinks up first (0: both off)
    unsigned long flags;
    bool file, network;
  } cases[] = {
      {3, 0, false, false}, {0, 1, true, false}, {1, 2, true, true}, {0, 2, false, true},
      {0, 4, true, false},  {0, 3, true, true},  {2, 1, true, true}, {3, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " then " << c.flags);
    // Clears the sinks left by the row before. It does not touch the folder, so a row with flags 0
    // needs a before value that sets c: first.
    logger_->SetLogToFile(0, nullptr);
    if (c.before) logger_->SetLogToFile(c.before, "c:");
    logger_->SetLogToFile(c.flags, "c:\\x");
    EXPECT_EQ(logger_->FileSinkOn(), c.file);
    EXPECT_EQ(logger_->NetworkSinkOn(), c.network);
    EXPECT_EQ(logger_->Folder(), c.flags ? "c:\\x" : "c:");  // flags 0 leave the folder alone
  }
}

TEST_F(LogEngineTest, BadSwitchFileValuesNeverBreakTheLog) {
  const std::string huge(5000, 'x');
  // The 1 after file= follows 300 spaces. Leading spaces are normally skipped, but the value is
  // cut off before the digit and reads as 0. The network key at the very end must still be found
  // behind more than 10000 characters.
  Start("monitor_ip=" + huge + ";debugfilepath=" + huge + ";file=" + std::string(300, ' ') + "1;network=1;");
  EXPECT_FALSE(logger_->FileSinkOn());  // the number lies beyond what is read
  EXPECT_EQ(logger_->MonitorAddress(), "");
  EXPECT_EQ(logger_->Folder(), "c:");
  monitor_.Receive();  // start line
  EXPECT_EQ(Log("alive"), 0);
  EXPECT_THAT(*monitor_.Receive(), HasSubstr(",alive\r\n"));
}

// A logger that keeps lines from before its first start, room for a few of them.
class EarlyLinesTest : public LogEngineTest {
 protected:
  // The time source and port belong to the logger object, so both have to be set again on the one
  // that replaces the base fixture's logger.
  void SetUp() override {
    LogEngineTest::SetUp();
    zqlog::Profile profile = kProfile;
    profile.early_line_bytes = 300;
    logger_ = std::make_unique<zqlog::Logger>(profile);
    logger_->SetTimeSourceForTest(FakeNow);
    logger_->SetMonitorPortForTest(monitor_.port());
  }
};

TEST_F(EarlyLinesTest, WaitForTheStartAndFollowItsLine) {
  // The result is -1 even though the line is kept, since no sink has taken it yet.
  EXPECT_EQ(Log("read the settings"), -1);
  EXPECT_EQ(Log("grid out of range"), -1);
  Start("file=1;network=1;");
  EXPECT_EQ(Log("after"), 0);
  std::vector<std::string> lines = Lines(ReadFile(CFile("Test_20240607_140509_0.log")));
  ASSERT_EQ(lines.size(), 5u);  // the build line carries its own "\n" before the line end
  EXPECT_THAT(lines[0], HasSubstr(",Test Build "));
  EXPECT_THAT(lines[2], HasSubstr(",this=0x1234,Tid=0x"));  // as it was logged
  EXPECT_THAT(lines[2], HasSubstr(",read the settings\r\n"));
  EXPECT_THAT(lines[3], HasSubstr(",grid out of range\r\n"));
  EXPECT_THAT(lines[4], HasSubstr(",after\r\n"));
  // Four datagrams stand against five file lines, because the build line is one datagram with two
  // line ends. Both sinks get the start line first and then the early lines in the order logged.
  for (const char* text : {",Test Build ", ",read the settings\r\n", ",grid out of range\r\n", ",after\r\n"}) {
    std::optional<std::string> datagram = monitor_.Receive();
    ASSERT_TRUE(datagram) << text;
    EXPECT_THAT(*datagram, HasSubstr(text));
  }
}

TEST_F(EarlyLinesTest, GoWithAStartThatLeavesTheLogOff) {
  EXPECT_EQ(Log("before an idle start"), -1);
  // This start finds nothing to switch on, which drops the waiting line and ends the keeping:
  // "between" is not held for the later start either.
  ASSERT_EQ(logger_->Init(), 0);  // no switch file
  EXPECT_EQ(Log("between"), -1);
  // Brings the count back to 0, so that the next Start is a full one and reads the new switch
  // file.
  EXPECT_EQ(logger_->Release(), 0);
  Start("file=1;");
  std::string text = ReadFile(CFile("Test_20240607_140509_0.log"));
  EXPECT_THAT(text, HasSubstr(",Test Build "));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("before an idle start")));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("between")));
}

TEST_F(EarlyLinesTest, TheFirstAreKeptAndTheRestCounted) {
  constexpr int kLines = 10;
  for (int i = 0; i < kLines; ++i) logger_->LogF("C::M", "src", 42, kObject, "early %d", i);
  Start("file=1;");
  std::vector<std::string> lines = Lines(ReadFile(CFile("Test_20240607_140509_0.log")));
  // Two build lines, at least one early line and the count line. Checking this first keeps the
  // unsigned subtraction below from wrapping.
  ASSERT_GE(lines.size(), 4u);
  // How many lines fit is taken from the file, not assumed. With 7 lines in the file, 4 were kept
  // and the last line must report 6.
  const size_t kept = lines.size() - 3;  // the build line's two, the count
  ASSERT_GE(kept, 1u);
  ASSERT_LT(kept, static_cast<size_t>(kLines));
  for (size_t i = 0; i < kept; ++i) EXPECT_THAT(lines[2 + i], HasSubstr(",early " + std::to_string(i) + "\r\n"));
  EXPECT_THAT(lines.back(),
              HasSubstr("," + std::to_string(kLines - kept) + " lines from before the log started were not kept\r\n"));
}

// Reads the process's descriptor list in /proc. The iterator's own descriptor is included on each
// call, so it cancels out when two counts are compared.
size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(LogEngineTest, ThreadsShareOneSocketAndWriteWholeLines) {
  std::filesystem::create_directories(CFolder());
  logger_->SetLogToFile(3, "c:");  // both sinks on, no file and no socket yet
  // Taken after the monitor's socket was opened, so the difference measured later comes from the
  // logger.
  const size_t before = OpenDescriptors();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([this] {
      for (int i = 0; i < 50; ++i) Log("a line written whole");
    });
  for (std::thread& thread : threads) thread.join();
  // Had each thread opened a file or socket of its own, the difference would be greater than 2.
  EXPECT_EQ(OpenDescriptors(), before + 2);  // one file, one socket

  std::vector<std::string> files = LogFiles(CFolder());
  ASSERT_EQ(files.size(), 1u);
  std::vector<std::string> lines = Lines(ReadFile(CFile(files[0])));
  // 8 threads times 50 lines. No start ran, so there is no build line, and 400 stays below the
  // 1000 that would begin a second file.
  EXPECT_EQ(lines.size(), 400u);
  // Two lines mixed together would break the pattern, which wants one prefix, one text and one
  // line end.
  for (const std::string& line : lines) EXPECT_THAT(line, MatchesRegex("Test:[^\n]*,a line written whole\r\n"));
}

}  // namespace
}  // namespace logtest
