/*
 * Checks the Windows-to-Unix path mapping, the folder lookups, the whole-file and temporary-file
 * helpers, and the registry kept in an XML file. Environment variables are the main input: a test
 * sets them before the call it checks, and they belong to the whole process, so a value left set
 * is still there for later tests. Files are made in a TempDir of the test's own, and results are
 * read back through ReadWholeFile, stat or PathExists rather than taken from a return value alone.
 * The Registry fixture points ZQ_REGISTRY_FILE into its own TempDir, so each registry test starts
 * without a file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/paths.h"
#include "platform/registry.h"
#include "temp_dir.h"

namespace {

TEST(Paths, DriveRootComesFromEnvironment) {
  // ZQ_DRIVE_ROOT is used as it stands, while XDG_DATA_HOME gains /zq/drives and HOME gains
  // /.local/share/zq/drives. The first two are removed again before the next source is checked, so
  // a leftover value cannot answer for it.
  setenv("ZQ_DRIVE_ROOT", "/r", 1);
  EXPECT_EQ(zq::DriveRoot(), "/r");
  unsetenv("ZQ_DRIVE_ROOT");
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(zq::DriveRoot(), "/data/zq/drives");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(zq::DriveRoot(), "/home/u/.local/share/zq/drives");
}

// A drive letter is lowered and becomes a folder under the root, and the rest is cleaned piece by
// piece: in c:\a\.\b\..\c the dot is dropped and ".." takes back b, which leaves /c/a/c. Doubled
// separators become one, but a trailing one stays. In 1:\x the digit is no drive letter, so only
// the separator changes.
TEST(Paths, MapWindowsPathTable) {
  setenv("ZQ_DRIVE_ROOT", "/root/drives", 1);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\xj_dbg.cfg", "/root/drives/c/xj_dbg.cfg"},
      {"c:\\player_dbg.cfg", "/root/drives/c/player_dbg.cfg"},
      {"c:", "/root/drives/c"},
      {"E:\\logs\\2024\\a.log", "/root/drives/e/logs/2024/a.log"},
      {"d:/mixed\\seps", "/root/drives/d/mixed/seps"},
      {"c:\\logs\\", "/root/drives/c/logs/"},
      {"c:\\\\a\\\\b", "/root/drives/c/a/b"},
      {"c:\\..\\..\\etc\\passwd", "/root/drives/c/etc/passwd"},  // ".." stops at the drive root
      {"c:\\a\\.\\b\\..\\c", "/root/drives/c/a/c"},
      {"record\\day\\x.mp4", "record/day/x.mp4"},  // no drive letter: separators only
      {"/already/unix", "/already/unix"},
      {"1:\\x", "1:/x"},
      {"", ""},
  };
  // The rows share one check, so the input is printed to tell which of them failed.
  for (const Case& c : cases) EXPECT_EQ(zq::MapWindowsPath(c.in), c.out) << c.in;
}

TEST(Paths, ProgramFolderHoldsThisTest) {
  std::string exe = zq::ProgramPath();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(zq::PathExists(exe));
  // The folder is compared with the parent of ProgramPath, so the two must agree wherever the test
  // is built.
  EXPECT_EQ(zq::ProgramFolder(), std::filesystem::path(exe).parent_path().string());
}

TEST(Paths, PrivateTempFolderIsOwnerOnlyAndStable) {
  std::string t = zq::PrivateTempFolder();
  ASSERT_FALSE(t.empty());
  // A second call must find the folder the first one made, not make another.
  EXPECT_EQ(t, zq::PrivateTempFolder());
  struct stat st;
  ASSERT_EQ(stat(t.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // st_mode also carries the file type, which the mask removes; 0700 leaves nothing for group and
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Paths, DocumentsFolderIsFoundAndCreated) {
  TempDir dir;
  setenv("HOME", dir.path().c_str(), 1);
  // This folder does not exist yet, so the first lookup finds no user-dirs.dirs and falls back to
  // Documents under HOME.
  setenv("XDG_CONFIG_HOME", (dir.path() + "/cfg").c_str(), 1);
  unsetenv("XDG_DOCUMENTS_DIR");
  EXPECT_EQ(zq::DocumentsFolder(), dir.path() + "/Documents");
  // The desktop's user-dirs.dirs may name a translated folder.
  ASSERT_TRUE(zq::CreateFolders(dir.path() + "/cfg"));
  // The commented line and the desktop line must both be passed over. $HOME inside the value is
  // replaced, and the non-ASCII name has to come through byte for byte.
  ASSERT_TRUE(zq::WriteFileAtomically(dir.path() + "/cfg/user-dirs.dirs",
                                      "# XDG_DOCUMENTS_DIR=\"$HOME/Commented\"\n"
                                      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                      "XDG_DOCUMENTS_DIR=\"$HOME/\xE6\x96\x87\xE6\xA1\xA3\"\n"));
  EXPECT_EQ(zq::DocumentsFolder(), dir.path() + "/\xE6\x96\x87\xE6\xA1\xA3");
  std::string docs = dir.path() + "/my docs";
  // user-dirs.dirs is still in place here, so this also shows that the variable wins over the
  // file.
  setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
  EXPECT_EQ(zq::DocumentsFolder(), docs);
  // The test never made this folder, so its presence means that DocumentsFolder did.
  EXPECT_TRUE(zq::FolderExists(docs));
}

TEST(Paths, CreateFoldersMakesEveryLevel) {
  TempDir dir;
  std::string deep = dir.path() + "/a/b/c";
  EXPECT_TRUE(zq::CreateFolders(deep));
  EXPECT_TRUE(zq::FolderExists(deep));
  EXPECT_TRUE(zq::CreateFolders(deep));  // already there
  ASSERT_TRUE(zq::WriteFileAtomically(dir.path() + "/file", "x"));
  // A plain file stands where a parent folder is needed, so no level below it can be made.
  EXPECT_FALSE(zq::CreateFolders(dir.path() + "/file/sub"));
  EXPECT_FALSE(zq::FolderExists(dir.path() + "/file"));
}

TEST(Paths, AtomicWriteReplacesWholeFileWithMode) {
  TempDir dir;
  std::string f = dir.path() + "/secret.xml";
  // This text has 21 bytes and the next one 10, so writing over the old content in place would
  // leave a tail behind.
  ASSERT_TRUE(zq::WriteFileAtomically(f, "first version, longer", 0644));
  // The length is given because a string built from the bare literal would end at the zero byte,
  // after 6 of the 10 bytes.
  ASSERT_TRUE(zq::WriteFileAtomically(f, std::string("second\0bin", 10), 0600));
  std::string back;
  ASSERT_TRUE(zq::ReadWholeFile(f, &back));
  EXPECT_EQ(back, std::string("second\0bin", 10));
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  // The mode is the one of the second write; the 0644 of the replaced file is not carried over.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  // A folder that does not exist fails cleanly.
  EXPECT_FALSE(zq::WriteFileAtomically(dir.path() + "/missing/x", "y"));
  EXPECT_FALSE(zq::ReadWholeFile(dir.path() + "/missing/x", &back));
}

// A temporary file committed as new takes a free name only: an existing file,
// or a link at that name, stays as it was and the temporary file is gone.
TEST(Paths, CommitAsNewNeverTakesAnExistingName) {
  TempDir dir;
  const std::string fresh = dir.path() + "/fresh.jpg", taken = dir.path() + "/taken.jpg";
  const std::string target = dir.path() + "/target", link = dir.path() + "/link.jpg";
  ASSERT_TRUE(zq::WriteFileAtomically(taken, "old"));
  ASSERT_TRUE(zq::WriteFileAtomically(target, "kept"));
  // The link leads to an existing file, so both writing through it and replacing it would be
  // visible.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  for (const std::string& name : {taken, link}) {
    // Each name needs a new temporary file, since a refused commit removes the one it was given.
    const std::string temp = zq::CreateTempFileBeside(name);
    ASSERT_FALSE(temp.empty());
    EXPECT_FALSE(zq::CommitTempFileAsNew(temp, name));
    // errno is checked before PathExists, whose own system calls could change it.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(zq::PathExists(temp));
  }
  std::string back;
  ASSERT_TRUE(zq::ReadWholeFile(taken, &back));
  EXPECT_EQ(back, "old");
  ASSERT_TRUE(zq::ReadWholeFile(target, &back));
  EXPECT_EQ(back, "kept");
  const std::string temp = zq::CreateTempFileBeside(fresh);
  // The mode given at the commit is the one the finished file has.
  ASSERT_TRUE(zq::CommitTempFileAsNew(temp, fresh, 0640));
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A file opened beneath a folder: made or emptied when it is a plain file
// there; a link at its name or at a folder on the way, "..", or a pipe are
// refused and what they lead to stays as it was.
TEST(Paths, OpenFileBeneathFollowsNoLink) {
  // The second scratch folder lies outside the first, so that a link can lead out of the folder
  // being tested.
  TempDir dir, outside;
  const std::string folder = dir.path() + "/数据 data", target = outside.path() + "/target";
  ASSERT_TRUE(zq::CreateFolders(folder + "/sub"));
  ASSERT_TRUE(zq::WriteFileAtomically(target, "kept"));
  ASSERT_TRUE(zq::WriteFileAtomically(folder + "/old.avi", "old"));
  ASSERT_EQ(symlink(target.c_str(), (folder + "/link.avi").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (folder + "/away").c_str()), 0);
  // This link stays inside the folder and is refused all the same: being a link is enough,
  // wherever it leads.
  ASSERT_EQ(symlink((folder + "/old.avi").c_str(), (folder + "/inside.avi").c_str()), 0);
  // Nobody reads this pipe, so a plain blocking open for writing would wait here without end
  // instead of failing.
  ASSERT_EQ(mkfifo((folder + "/pipe.avi").c_str(), 0600), 0);
  struct Case {
    const char* relative;
    bool opens;
  };
  const Case cases[] = {{"new.avi", true},
                        {"old.avi", true},
                        {"sub/new.avi", true},
                        {"./sub/x.avi", true},
                        {"sub/录像 一.avi", true},
                        {"link.avi", false},
                        {"away/target", false},
                        {"away/new.avi", false},
                        {"inside.avi", false},
                        {"../数据 data/y.avi", false},
                        {"pipe.avi", false},
                        {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    std::FILE* f = zq::OpenFileBeneath(folder, c.relative);
    EXPECT_EQ(f != nullptr, c.opens);
    if (!f) continue;
    EXPECT_GE(std::fputs("new", f), 0);
    // Closing flushes the buffered text; the read below would otherwise find the file still empty.
    std::fclose(f);
    std::string back;
    ASSERT_TRUE(zq::ReadWholeFile(folder + "/" + c.relative, &back));
    // old.avi held "old" before, so a file opened for appending would give "oldnew" here.
    EXPECT_EQ(back, "new");
  }
  std::string back;
  ASSERT_TRUE(zq::ReadWholeFile(target, &back));
  EXPECT_EQ(back, "kept");
  // away leads to this folder, so following it for away/new.avi would have made the file here.
  EXPECT_FALSE(zq::PathExists(outside.path() + "/new.avi"));
  EXPECT_FALSE(zq::PathExists(dir.path() + "/y.avi"));
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cfg folder is not made here, so the first value set has to create it along with the
    // file.
    file_ = dir_.path() + "/cfg/registry.xml";
    setenv("ZQ_REGISTRY_FILE", file_.c_str(), 1);
  }
  TempDir dir_;
  std::string file_;
};

const char kKey[] = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tollan";

TEST_F(Registry, SetGetDeleteRoundTrip) {
  // A missing value tests as false, and a found one compares as text.
  EXPECT_FALSE(zq::RegistryGetString(kKey, "Language"));
  ASSERT_TRUE(zq::RegistrySetString(kKey, "Language", "English"));
  struct stat st;
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(zq::RegistryGetString(kKey, "Language"), "English");
  // Keys and value names compare without regard to case; trailing separators do not matter.
  std::string other_case = "hkey_local_machine\\SOFTWARE\\microsoft\\windows\\currentversion\\uninstall\\tollan\\";
  EXPECT_EQ(zq::RegistryGetString(other_case, "LANGUAGE"), "English");

  // The value goes in under one spelling of the key and is read back under the other, so both must
  // name one entry. Its leading and doubled spaces, line break and characters that XML reserves
  // must all survive the file.
  ASSERT_TRUE(zq::RegistrySetString(other_case, "language", "  two  spaces <&\"'>\nline"));
  EXPECT_EQ(zq::RegistryGetString(kKey, "Language"), "  two  spaces <&\"'>\nline");
  ASSERT_TRUE(zq::RegistrySetString(kKey, "Empty", ""));
  EXPECT_EQ(zq::RegistryGetString(kKey, "Empty"), "");
  // The same value name under another key; the deletion below must leave it alone.
  ASSERT_TRUE(zq::RegistrySetString("HKEY_CURRENT_USER\\Other", "Language", "Chinese"));

  EXPECT_TRUE(zq::RegistryDeleteValue(kKey, "Language"));
  EXPECT_FALSE(zq::RegistryGetString(kKey, "Language"));
  // Nothing is left to delete, which is reported as false.
  EXPECT_FALSE(zq::RegistryDeleteValue(kKey, "Language"));
  EXPECT_EQ(zq::RegistryGetString(kKey, "Empty"), "");
  EXPECT_EQ(zq::RegistryGetString("HKEY_CURRENT_USER\\Other", "Language"), "Chinese");
}

TEST_F(Registry, BrokenFileIsKeptAsBadAndTheRegistryStartsEmpty) {
  ASSERT_TRUE(zq::CreateFolders(dir_.path() + "/cfg"));
  // The text stops inside an attribute, so it cannot be parsed.
  ASSERT_TRUE(zq::WriteFileAtomically(file_, "<Registry><Key path=", 0600));
  // The read itself finds the damage and moves the file to .bad, so file_ is gone before anything
  // new is written.
  EXPECT_FALSE(zq::RegistryGetString(kKey, "Language"));
  std::string text;
  ASSERT_TRUE(zq::ReadWholeFile(file_ + ".bad", &text));
  EXPECT_EQ(text, "<Registry><Key path=");
  EXPECT_FALSE(zq::PathExists(file_));
  ASSERT_TRUE(zq::RegistrySetString(kKey, "Language", "English"));
  EXPECT_EQ(zq::RegistryGetString(kKey, "Language"), "English");
  // A second broken file does not replace the first one kept.
  ASSERT_TRUE(zq::WriteFileAtomically(file_, "<Other/>", 0600));
  // <Other/> is well-formed but has another root, which counts as broken too. This one call moves
  // it aside and then stores the value in a new file.
  EXPECT_TRUE(zq::RegistrySetString(kKey, "Language", "Korean"));
  ASSERT_TRUE(zq::ReadWholeFile(file_ + ".bad.2", &text));
  EXPECT_EQ(text, "<Other/>");
  ASSERT_TRUE(zq::ReadWholeFile(file_ + ".bad", &text));
  EXPECT_EQ(text, "<Registry><Key path=");
  EXPECT_EQ(zq::RegistryGetString(kKey, "Language"), "Korean");
}

}  // namespace
