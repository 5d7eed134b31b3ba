/*
 * Checks how a settings object fills itself from an XML file laid over defaults and writes itself
 * back. The file is read in the constructor, so a test writes zq_cfg.xml first, then builds the
 * object and looks at its public fields. Round trips call Save and build a second object from the
 * same path. Most tests pass the paths in through the fixture; the one on folder names builds the
 * object without arguments, so the environment picks the folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "tests/common/temp_dir.h"
#include "tollan/settings/save_param.h"

namespace tollan {
namespace {

class SaveParamTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Must stay below dir_: members are initialised in declaration order, and this initialiser
  // already writes into the folder.
  std::string defaults_ =
      dir_.Write("default_login.xml", R"(<root><DefaultUser username="admin" password="870913" /></root>)");
  // Each call builds a new object and so reads the file as it is at that moment; a call after Save
  // therefore checks what reached the disk.
  CSaveParam Make() { return CSaveParam(dir_.File("zq_cfg.xml"), L"/docs", defaults_); }
};

TEST_F(SaveParamTest, NoFileGivesDefaults) {
  CSaveParam p = Make();
  EXPECT_EQ(p.m_strDefaultUser, L"admin");
  // This password comes from default_login.xml; without that file it is empty, while the user name
  // is still admin.
  EXPECT_EQ(p.m_strDefaultPassword, L"870913");
  EXPECT_EQ(p.m_strDefaultFromIP, L"0.0.0.0");
  EXPECT_EQ(p.m_nFullSwitchStream, 1);
  EXPECT_EQ(p.m_nShowQR, 1);
  for (const std::wstring* folder : {&p.m_strUpgradePath, &p.m_strUpgradeFileName, &p.m_strUploadCfgFileName,
                                     &p.m_strMp3FilePath, &p.m_strAppFilePath}) {
    EXPECT_EQ(*folder, L"/docs");
  }
  EXPECT_EQ(p.m_nOpenAudio + p.m_nVideoRow + p.m_nVideoCol + p.m_nPlayMode, 0);
  EXPECT_EQ(p.m_rcVideoWindow.right, 0);
}

TEST_F(SaveParamTest, MissingFactoryLoginLeavesPasswordEmpty) {
  CSaveParam p(dir_.File("zq_cfg.xml"), L"/docs", dir_.File("absent.xml"));
  EXPECT_EQ(p.m_strDefaultUser, L"admin");
  EXPECT_EQ(p.m_strDefaultPassword, L"");
}

TEST_F(SaveParamTest, PartialFileKeepsOtherDefaults) {
  // The root is named config here and root in the other tests, so the reader must not depend on
  // its name. The unknown element must be passed over without stopping the read.
  dir_.Write("zq_cfg.xml",
             R"(<config><QR show="5"/><VideoWindow row="2" col="2" left="10" width="300"/>)"
             R"(<UpgradePath/><Unknown value="3"/><OpenAudio value="1x"/><PlayMode/></config>)");
  CSaveParam p = Make();
  // The field is a switch: 5 in the file is held as 1.
  EXPECT_EQ(p.m_nShowQR, 1);
  EXPECT_EQ(p.m_nVideoRow, 2);
  EXPECT_EQ(p.m_nVideoCol, 2);
  EXPECT_EQ(p.m_rcVideoWindow.left, 10);
  // The file stores a width, the field an edge: left 10 plus width 300 gives 310. The missing top
  // and height count as 0.
  EXPECT_EQ(p.m_rcVideoWindow.right, 310);
  EXPECT_EQ(p.m_rcVideoWindow.top, 0);
  EXPECT_EQ(p.m_rcVideoWindow.bottom, 0);
  EXPECT_EQ(p.m_strUpgradePath, L"");        // element without name empties it
  EXPECT_EQ(p.m_strUpgradeFileName, L"/docs");
  EXPECT_EQ(p.m_nOpenAudio, 1);              // leading digits count
  EXPECT_EQ(p.m_nPlayMode, 0);
  EXPECT_EQ(p.m_strDefaultPassword, L"870913");
}

TEST_F(SaveParamTest, ValuesAndLastOccurrence) {
  // Any number above zero turns QR on; -1 and text without digits turn it off. Of a repeated
  // element the last one wins, so 0 followed by 2 gives 1. A DefaultUser without a username
  // empties the name and does not fall back to admin.
  struct Case {
    const char* xml;
    int qr;
    std::wstring user;
  } cases[] = {
      {R"(<root><QR show="-1"/></root>)", 0, L"admin"},
      {R"(<root><QR show="abc"/></root>)", 0, L"admin"},
      {R"(<root><QR show="0"/><QR show="2"/></root>)", 1, L"admin"},
      {R"(<root><DefaultUser password="x"/></root>)", 1, L""},
      {R"(<root><DefaultUser username="a"/><DefaultUser username="b" password="p"/></root>)", 1, L"b"},
  };
  for (const Case& c : cases) {
    dir_.Write("zq_cfg.xml", c.xml);
    CSaveParam p = Make();
    EXPECT_EQ(p.m_nShowQR, c.qr) << c.xml;
    EXPECT_EQ(p.m_strDefaultUser, c.user) << c.xml;
  }
}

// A number out of the range its users accept takes its default; the values
// beside it are kept, and the next save writes what was used.
TEST_F(SaveParamTest, OutOfRangeNumbersTakeTheirDefaults) {
  struct Case {
    const char* element;
    int full_switch, audio, play_mode, rows, cols;
    RECT place;
  };
  const RECT kNone{0, 0, 0, 0};
  // Edges for kPlaceXml: 10 + 400 = 410 and 20 + 300 = 320.
  const RECT kPlace{10, 20, 410, 320};
  const char* const kPlaceXml = R"(left="10" top="20" width="400" height="300")";
  // Rows times columns may reach 64: 8 x 8 stays, while 65 x 1 and 8 x 9 (72) set both to 0. 46341
  // squared is 2147488281, just past a 32-bit int, and 65536 squared wraps to 0 there, so a check
  // on a 32-bit product would miss it. Grid and place are judged apart, but a place falls as a
  // whole: width 40000 also drops the good height of 300.
  const Case cases[] = {
      // the grid that overflowed rows x cols, one that takes all memory, and their neighbours
      {R"(<VideoWindow row="46341" col="46341" %s/>)", 1, 0, 0, 0, 0, kPlace},
      {R"(<VideoWindow row="65536" col="65536" %s/>)", 1, 0, 0, 0, 0, kPlace},
      {R"(<VideoWindow row="65" col="1" %s/>)", 1, 0, 0, 0, 0, kPlace},
      {R"(<VideoWindow row="8" col="9" %s/>)", 1, 0, 0, 0, 0, kPlace},
      {R"(<VideoWindow row="-2" col="-2" %s/>)", 1, 0, 0, 0, 0, kPlace},
      {R"(<VideoWindow row="99999999999" col="1" %s/>)", 1, 0, 0, 0, 0, kPlace},
      {R"(<VideoWindow row="8" col="8" %s/>)", 1, 0, 0, 8, 8, kPlace},
      {R"(<VideoWindow row="4" col="5" %s/>)", 1, 0, 0, 4, 5, kPlace},
      {R"(<VideoWindow row="0" col="7" %s/>)", 1, 0, 0, 0, 7, kPlace},
      // window places no screen has, and sums that would overflow
      {R"(<VideoWindow row="2" col="2" left="2147483647" top="0" width="2147483647" height="300"/>)", 1, 0, 0, 2, 2,
       kNone},
      {R"(<VideoWindow row="2" col="2" left="-2147483648" top="0" width="400" height="300"/>)", 1, 0, 0, 2, 2, kNone},
      {R"(<VideoWindow row="2" col="2" left="0" top="0" width="40000" height="300"/>)", 1, 0, 0, 2, 2, kNone},
      {R"(<VideoWindow row="2" col="2" left="0" top="-99999" width="400" height="300"/>)", 1, 0, 0, 2, 2, kNone},
      // switches
      {R"(<FullSwitchStream value="2"/><VideoWindow %s/>)", 1, 0, 0, 0, 0, kPlace},
      {R"(<FullSwitchStream value="0"/><VideoWindow %s/>)", 0, 0, 0, 0, 0, kPlace},
      {R"(<OpenAudio value="-1"/><VideoWindow %s/>)", 1, 0, 0, 0, 0, kPlace},
      {R"(<OpenAudio value="1"/><VideoWindow %s/>)", 1, 1, 0, 0, 0, kPlace},
      {R"(<PlayMode mode="2"/><VideoWindow %s/>)", 1, 0, 0, 0, 0, kPlace},
      {R"(<PlayMode mode="2147483647"/><VideoWindow %s/>)", 1, 0, 0, 0, 0, kPlace},
      {R"(<PlayMode mode="1"/><VideoWindow %s/>)", 1, 0, 1, 0, 0, kPlace},
  };
  for (const Case& c : cases) {
    std::string element = c.element;
    // Rows that spell out their own place have no %s and go in unchanged.
    if (size_t at = element.find("%s"); at != std::string::npos) element.replace(at, 2, kPlaceXml);
    SCOPED_TRACE(element);
    dir_.Write("zq_cfg.xml", std::string("<root>") + element + R"(<DefaultUser username="u" password="p"/></root>)");
    CSaveParam p = Make();
    EXPECT_EQ(p.m_nFullSwitchStream, c.full_switch);
    EXPECT_EQ(p.m_nOpenAudio, c.audio);
    EXPECT_EQ(p.m_nPlayMode, c.play_mode);
    EXPECT_EQ(p.m_nVideoRow, c.rows);
    EXPECT_EQ(p.m_nVideoCol, c.cols);
    EXPECT_EQ(p.m_rcVideoWindow.left, c.place.left);
    EXPECT_EQ(p.m_rcVideoWindow.top, c.place.top);
    EXPECT_EQ(p.m_rcVideoWindow.right, c.place.right);
    EXPECT_EQ(p.m_rcVideoWindow.bottom, c.place.bottom);
    EXPECT_EQ(p.m_strDefaultUser, L"u");  // the rest of the file still counts
    // A bad number does not make the file unreadable, so no copy is set aside.
    EXPECT_FALSE(zq::PathExists(dir_.File("zq_cfg.xml.bad")));
    p.Save();
    EXPECT_EQ(Make().ToXml(), p.ToXml());
  }
}

TEST_F(SaveParamTest, UnreadableFileIsKeptAsBadAndDefaultsAreWritten) {
  // Empty, cut off inside a tag, plain text, and a declaration with no root element.
  const char* const texts[] = {"", "<root><QR show=\"0\"", "not xml at all", "<?xml version=\"1.0\"?>"};
  // The folder is not cleared between rounds, so kept files pile up as .bad, .bad.2, .bad.3 and
  // .bad.4.
  for (size_t i = 0; i < std::size(texts); ++i) {
    dir_.Write("zq_cfg.xml", texts[i]);
    CSaveParam p = Make();
    EXPECT_EQ(p.m_nShowQR, 1) << texts[i];
    EXPECT_EQ(p.m_strDefaultUser, L"admin") << texts[i];
    // The user's file lies beside the new one, never over an earlier one kept.
    std::string kept = i == 0 ? "zq_cfg.xml.bad" : "zq_cfg.xml.bad." + std::to_string(i + 1);
    EXPECT_EQ(dir_.Read(kept), texts[i]);
    EXPECT_EQ(CSaveParam(dir_.File("zq_cfg.xml"), L"/docs", defaults_).ToXml(), p.ToXml()) << texts[i];
    // No Save was called: building the object has already written the defaults.
    EXPECT_NE(dir_.Read("zq_cfg.xml").find("<DefaultFromIP ip=\"0.0.0.0\""), std::string::npos);
  }
  // The first text was the empty one, so any later text moved over it would show here.
  EXPECT_EQ(dir_.Read("zq_cfg.xml.bad"), "");
}

TEST_F(SaveParamTest, SaveWritesAllElementsPrivatelyAndRoundTrips) {
  dir_.Write("zq_cfg.xml", R"(<root><OpenAudio value="1"/></root>)");
  CSaveParam p = Make();
  p.m_strMp3FilePath = L"/music/中文";
  p.m_nPlayMode = 1;
  // Saved as width 405 - 5 = 400 and height 306 - 6 = 300.
  p.m_rcVideoWindow = RECT{5, 6, 405, 306};
  p.m_strDefaultFromIP = L"192.168.1.160";
  // All five characters that XML escapes; unescaped, they would break the attribute or the file.
  p.m_strDefaultPassword = L"p&<\"'>";
  ASSERT_EQ(p.Save(), 0);

  std::string text = dir_.Read("zq_cfg.xml");
  size_t at = 0;
  for (const char* element : {"<root>", "<UpgradePath ", "<UpgradeFileName ", "<UploadCfgFileName ", "<Mp3FilePath ",
                              "<AppFilePath ", "<FullSwitchStream ", "<OpenAudio ", "<VideoWindow ", "<PlayMode ",
                              "<QR ", "<DefaultUser ", "<DefaultFromIP "}) {
    // Searching on from the last hit proves the order as well as the presence.
    size_t found = text.find(element, at);
    ASSERT_NE(found, std::string::npos) << element << " in order in " << text;
    at = found;
  }
  EXPECT_NE(text.find(R"(width="400" height="300")"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(dir_.File("zq_cfg.xml").c_str(), &st), 0);
  // Owner read and write only, since the file holds the password; the mask drops the file type
  // bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  CSaveParam q = Make();
  EXPECT_EQ(q.m_strMp3FilePath, L"/music/中文");
  EXPECT_EQ(q.m_nOpenAudio, 1);
  EXPECT_EQ(q.m_nPlayMode, 1);
  EXPECT_EQ(q.m_rcVideoWindow.right, 405);
  EXPECT_EQ(q.m_rcVideoWindow.bottom, 306);
  EXPECT_EQ(q.m_strDefaultFromIP, L"192.168.1.160");
  EXPECT_EQ(q.m_strDefaultPassword, L"p&<\"'>");
}

// The documents folder of a Chinese or Korean desktop: the defaults, the file
// and what is read back keep the names whole (the ANSI code page holds no Hangul).
TEST_F(SaveParamTest, FoldersNamedInAnyLanguageKeepTheirNames) {
  const std::string docs = dir_.path() + "/문서 文档";
  const char* old = std::getenv("XDG_DOCUMENTS_DIR");
  // Copied because setenv may invalidate the pointer from getenv; afterwards old only tells
  // whether the variable was set.
  const std::string kept = old ? old : "";
  setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
  const std::wstring wide = L"/문서 文档";
  const std::wstring root = zq::Utf8ToWideLenient(dir_.path());
  {
    // Takes its folder from XDG_DOCUMENTS_DIR, so the variable must be set before this line.
    CSaveParam p;
    for (const std::wstring* folder : {&p.m_strUpgradePath, &p.m_strUpgradeFileName, &p.m_strUploadCfgFileName,
                                       &p.m_strMp3FilePath, &p.m_strAppFilePath}) {
      EXPECT_EQ(*folder, root + wide);
    }
    p.m_strMp3FilePath = root + wide + L"/音乐 テスト.mp3";
    p.Save();
  }
  std::string text;
  ASSERT_TRUE(zq::ReadWholeFile(docs + "/zq_cfg.xml", &text));
  EXPECT_NE(text.find("name=\"" + docs + "/音乐 テスト.mp3\""), std::string::npos) << text;
  {
    CSaveParam q;
    EXPECT_EQ(q.m_strUpgradePath, root + wide);
    EXPECT_EQ(q.m_strMp3FilePath, root + wide + L"/音乐 テスト.mp3");
  }
  // The environment belongs to the whole process, so later tests would otherwise inherit this
  // folder.
  if (old) {
    setenv("XDG_DOCUMENTS_DIR", kept.c_str(), 1);
  } else {
    unsetenv("XDG_DOCUMENTS_DIR");
  }

  // A file an older build wrote holds the names in the ANSI code page: still read right.
  const struct {
    const char* stored;
    const wchar_t* read;
  } cases[] = {
      {"/music/\xD6\xD0\xCE\xC4", L"/music/中文"},          // CP936
      {"/music/\xE4\xB8\xAD\xE6\x96\x87", L"/music/中文"},  // UTF-8
      {"/docs/\xEB\xAC\xB8\xEC\x84\x9C", L"/docs/문서"},    // UTF-8, no CP936 form
  };
  for (const auto& c : cases) {
    // The XML names no encoding, so the reader has to tell from the bytes: D6 D0 cannot be UTF-8
    // and is read as CP936, while valid UTF-8 is taken as such.
    dir_.Write("zq_cfg.xml", std::string("<root><AppFilePath name=\"") + c.stored + "\"/></root>");
    EXPECT_EQ(Make().m_strAppFilePath, c.read) << c.stored;
  }
}

}  // namespace
}  // namespace tollan
