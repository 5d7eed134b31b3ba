/*
 * Checks how the program picks its language and loads the texts for it. A value in the registry
 * store gives a language code, the index file maps that code to a text file, and lookups by key
 * read the table loaded from it. The tests point ZQ_REGISTRY_FILE at a temporary store first, then
 * write a value, then build a CLanguage, because a built one keeps its language. Menu commands,
 * the main window's labels and the shipped language files are checked on top of this.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/registry.h"
#include "platform/ui/controls.h"
#include "tests/common/temp_dir.h"
#include "tollan/base/resource_ids.h"
#include "tollan/settings/language.h"
#include "tollan/settings/save_param.h"

namespace tollan {
namespace {

// Takes one code point per wchar_t, as on Linux where it is 32 bits wide. U+1F600 takes the last
// branch and becomes F0 9F 98 80.
std::string Utf8(const std::wstring& w) {
  std::string out;
  for (wchar_t c : w) {
    uint32_t u = static_cast<uint32_t>(c);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (u >> 18));
      out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// Each test gets its own folder, and with it an empty registry store and its own copies of the
// language files. No registry.xml is written here, so the key name is the built-in one until a
// test adds that file.
class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZQ_REGISTRY_FILE", dir_.File("registry_store.xml").c_str(), 1);
    dir_.Write("language.xml",
               R"(<?xml version="1.0" encoding="utf-8"?><Lang><Resources lan="zh-cn" filename="cn.xml"/>)"
               R"(<Resources lan="en-us" filename="en.xml"/><Resources lan="en-us" filename="other.xml"/></Lang>)");
    dir_.Write("cn.xml", "<Lang><Resources><TITLE>设备工具</TITLE></Resources></Lang>");
    dir_.Write("en.xml",
               "<Lang><Resources><TEXT33>abc</TEXT33><TITLE><b>Device tool</b></TITLE><TEXT33>def</TEXT33>"
               "<EMPTY></EMPTY><IDS_STR_ZH_CN_MEDIA_ACAPTURE>Audio capture</IDS_STR_ZH_CN_MEDIA_ACAPTURE>"
               "<IDS_STR_ZH_CN_MEDIA_AENCODE>Audio encoding</IDS_STR_ZH_CN_MEDIA_AENCODE>"
               "<STARTSEARCH>Search</STARTSEARCH><START_TALK>Talk</START_TALK></Resources></Lang>");
  }
  void TearDown() override { unsetenv("ZQ_REGISTRY_FILE"); }

  // The registry key depends on registry.xml, so a throwaway CLanguage is asked for it. The probe
  // gets an absent index because no texts are needed.
  void SetRegistryValue(const std::string& value) {
    CLanguage probe(dir_.File("absent.xml"), dir_.File("registry.xml"));
    ASSERT_TRUE(zq::RegistrySetString(probe.GetRegistryKey(), "Language", value));
  }
  // Stands for a fresh program start: each call reads the files and the registry again, so it sees
  // whatever the test has written since the last one.
  CLanguage Make() { return CLanguage(dir_.File("language.xml"), dir_.File("registry.xml")); }

  TempDir dir_;
};

// The names are compared exactly, so a difference in case is enough to miss. No value at all means
// zh-cn, whereas a value that is not recognised means en-us.
TEST_F(LanguageTest, RegistryValueChoosesTheLanguageCode) {
  struct Case {
    const char* value;  // null: no value stored
    const wchar_t* code;
  } cases[] = {
      {nullptr, L"zh-cn"},
      {"Simplified Chinese", L"zh-cn"},
      {"Traditional Chinese", L"zh-tw"},
      {"Korean", L"ko-ko"},
      {"Polish", L"pl-pl"},
      {"English", L"en-us"},
      {"simplified chinese", L"en-us"},
      {"zh_cn", L"en-us"},
  };
  // The case without a value has to come first: the store is not cleared between rounds, so a
  // later one would still see the previous value.
  for (const Case& c : cases) {
    if (c.value) SetRegistryValue(c.value);
    EXPECT_EQ(Make().GetLanguageCode(), c.code) << (c.value ? c.value : "(none)");
  }
}

TEST_F(LanguageTest, LookupRules) {
  SetRegistryValue("English");
  CLanguage lang = Make();
  EXPECT_EQ(lang.GetText("TEXT33"_key), L"def");            // the later duplicate wins
  EXPECT_EQ(lang.GetText("TITLE"_key), L"Device tool");     // first text down the first-child chain
  EXPECT_EQ(lang.GetText("text33"_key), L"");               // keys are case-sensitive
  EXPECT_EQ(lang.GetText("NO_SUCH_KEY"_key), L"");
  EXPECT_EQ(lang.GetText(LangKey()), L"");
  EXPECT_EQ(lang.GetText("EMPTY"_key), L"");
  EXPECT_NE(lang.LanguageFilePath().find(L"en.xml"), std::wstring::npos);  // first matching index entry
}

TEST_F(LanguageTest, ChineseFileIsUtf8) {
  SetRegistryValue("Simplified Chinese");
  EXPECT_EQ(Make().GetText("TITLE"_key), L"设备工具");
}

// Goes through the ways a lookup can come up empty: language not in the index, no index, listed
// file gone, index cut off, and a name that leads to a folder. Each must give empty texts rather
// than an error, and a CLanguage must still be constructed.
TEST_F(LanguageTest, MissingFilesGiveEmptyTexts) {
  SetRegistryValue("Korean");  // the index lists no ko-ko file
  EXPECT_EQ(Make().GetText("TITLE"_key), L"");
  EXPECT_EQ(Make().TextCount(), 0u);
  CLanguage no_index(dir_.File("absent.xml"), dir_.File("registry.xml"));
  EXPECT_EQ(no_index.GetText("TITLE"_key), L"");
  dir_.Write("language.xml", "<Lang><Resources lan=\"zh-cn\" filename=\"gone.xml\"/></Lang>");
  SetRegistryValue("Simplified Chinese");
  EXPECT_EQ(Make().GetText("TITLE"_key), L"");
  dir_.Write("language.xml", "<Lang><Resources lan=\"zh-cn\"");
  EXPECT_EQ(Make().GetText("TITLE"_key), L"");
  // A file name that names a folder (TinyXML reads a folder as a file of huge size).
  for (const char* name : {"", ".", "sub/"}) {
    // Needed for the "sub/" round. In the later rounds the folder already exists and mkdir merely
    // fails, so its result is not looked at.
    mkdir(dir_.File("sub").c_str(), 0755);
    dir_.Write("language.xml", std::string("<Lang><Resources lan=\"zh-cn\" filename=\"") + name + "\"/></Lang>");
    EXPECT_EQ(Make().GetText("TITLE"_key), L"") << name;
  }
}

// A text of 5119 units is kept whole and one of 5120 is dropped whole, not shortened. The emoji
// text for B has only 2560 wchar_t elements, so a limit that counted elements instead of units
// would keep it, which the plain x texts could not reveal.
TEST_F(LanguageTest, TextLimitCountsUtf16Units) {
  // U+1F600 needs two UTF-16 units.
  std::wstring kept(2559, L'\U0001F600');
  kept += L'a';  // 5119 units
  std::wstring dropped(2560, L'\U0001F600');  // 5120 units
  std::wstring bmp_kept(5119, L'x');
  std::wstring bmp_dropped(5120, L'x');
  dir_.Write("en.xml", "<Lang><Resources><A>" + Utf8(kept) + "</A><B>" + Utf8(dropped) + "</B><C>" + Utf8(bmp_kept) +
                           "</C><D>" + Utf8(bmp_dropped) + "</D></Resources></Lang>");
  SetRegistryValue("English");
  CLanguage lang = Make();
  EXPECT_EQ(lang.GetText("A"_key), kept);
  EXPECT_EQ(lang.GetText("B"_key), L"");
  EXPECT_EQ(lang.GetText("C"_key), bmp_kept);
  EXPECT_EQ(lang.GetText("D"_key), L"");
}

// A Registry element without a name gives an empty name, not the default. The default comes back
// when the file is absent, when the root is not called root, or when a comment stands before the
// element, since only the first child counts.
TEST_F(LanguageTest, RegistryKeyNameFromRegistryXml) {
  struct Case {
    const char* xml;
    const wchar_t* name;
  } cases[] = {
      {nullptr, L"Tollan"},
      {"<root><Registry name=\"Acme Tool\"/></root>", L"Acme Tool"},
      {"<root><Registry/></root>", L""},
      {"<root><!-- c --><Registry name=\"X\"/></root>", L"Tollan"},
      {"<other><Registry name=\"X\"/></other>", L"Tollan"},
  };
  for (const Case& c : cases) {
    // The round without a file must run first, because each later round overwrites registry.xml
    // and none removes it.
    if (c.xml) dir_.Write("registry.xml", c.xml);
    EXPECT_EQ(Make().GetRegistryName(), c.name) << (c.xml ? c.xml : "(no file)");
  }
}

TEST_F(LanguageTest, LanguageCommandsPersistForTheNextStart) {
  // Built while nothing is stored, so it holds zh-cn for the whole test. That makes it possible to
  // tell the running table from what the next start would load.
  CLanguage lang = Make();
  struct Case {
    int command;
    const char* stored;
    const wchar_t* next_code;
  } cases[] = {
      {1953, "Korean", L"ko-ko"},
      {1951, "Traditional Chinese", L"zh-tw"},
      {1952, "zh_cn", L"en-us"},
      {1950, "Simplified Chinese", L"zh-cn"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(OnLanguageCommand(c.command, &lang));
    EXPECT_EQ(zq::RegistryGetString(lang.GetRegistryKey(), "Language").value_or(""), c.stored);
    EXPECT_EQ(Make().GetLanguageCode(), c.next_code);
    EXPECT_EQ(lang.GetLanguageCode(), L"zh-cn");  // the running table does not change
  }
  EXPECT_FALSE(OnLanguageCommand(1954, &lang));
  // Takes a language code, not a registry value; pl-pl has no command in the table above and is
  // stored this way.
  lang.SaveLanguage(L"pl-pl");
  EXPECT_EQ(Make().GetLanguageCode(), L"pl-pl");
}

TEST_F(LanguageTest, LanguageMenuOrder) {
  zq::ui::Menu menu = BuildLanguageMenu();
  ASSERT_EQ(menu.items.size(), 1u);
  EXPECT_EQ(menu.items[0].text, LangText("MENU_LANGUAGE"_key));
  std::vector<int> ids;
  for (const auto& item : menu.items[0].sub) ids.push_back(item.id);
  // The order is fixed on purpose of the check and is not numeric: by the commands test these are
  // en-us, zh-cn, zh-tw and ko-ko. Comparing whole vectors also catches an extra or missing entry.
  EXPECT_EQ(ids, (std::vector<int>{1952, 1950, 1951, 1953}));
}

TEST_F(LanguageTest, LocalizeMainControls) {
  SetRegistryValue("English");
  CLanguage lang = Make();
  zq::ui::MemoryHost dlg;
  for (int id : {IDC_EDIT_USER, IDC_EDIT_PASSWORD, IDC_BTN_SEARCH, ID_BATCH_SET_AUDIOCAPTURE, ID_BATCH_SET_AUDIOENCODE,
                 IDC_CHECK_FULLSWITCH}) {
    // A known old text in each control makes an untouched one show up as a failure.
    dlg.Add(id, zq::ui::Kind::Button).text = L"old";
  }
  TempDir settings_dir;
  CSaveParam settings(settings_dir.File("zq_cfg.xml"), L"/d", settings_dir.File("none.xml"));
  settings.m_strDefaultUser = L"root";
  settings.m_strDefaultPassword = L"secret";
  // Starts at a value that is neither TRUE nor FALSE, so the later comparison with FALSE also
  // proves that the callback ran.
  int talk_calls = -1;
  // User name and password come from the settings, the labels from the language table passed in.
  // The full switch label is expected as "def", the later of the two TEXT33 entries in en.xml.
  LocalizeMainControls(dlg, settings, [&](BOOL talking) { talk_calls = talking; }, &lang);
  EXPECT_EQ(dlg.GetItemText(IDC_EDIT_USER), L"root");
  EXPECT_EQ(dlg.GetItemText(IDC_EDIT_PASSWORD), L"secret");
  EXPECT_EQ(dlg.GetItemText(IDC_BTN_SEARCH), L"Search");
  EXPECT_EQ(dlg.GetItemText(ID_BATCH_SET_AUDIOCAPTURE), L"Audio capture");
  EXPECT_EQ(dlg.GetItemText(ID_BATCH_SET_AUDIOENCODE), L"Audio encoding");
  EXPECT_EQ(dlg.GetItemText(IDC_CHECK_FULLSWITCH), L"def");
  EXPECT_EQ(talk_calls, FALSE);
  EXPECT_FALSE(dlg.HasItem(IDC_BTN_EXPORT_EXCEL));  // absent controls are skipped
}

}  // namespace
}  // namespace tollan

namespace tollan {
namespace {

// The files that ship beside the program: every language holds the same keys,
// and the main window's keys are all there.
TEST(ShippedLanguageFiles, EveryLanguageHasEveryKey) {
  TempDir dir;
  // There is no fixture here, so the test redirects the registry itself; without this the language
  // values would be written to the store in normal use.
  setenv("ZQ_REGISTRY_FILE", dir.File("registry_store.xml").c_str(), 1);
  const std::string data = ZQ_SOURCE_DATA_DIR;
  const char* main_window_keys[] = {"TITLE", "NETCARD", "STARTSEARCH", "EXPORT_EXCEL", "CHECKALL", "AUDIO",
                                    "QR_TEXT", "TEXT33", "TEXT34", "BTNTEXT1", "IDS_STR_ZH_CN_MEDIA_ACAPTURE",
                                    "IDS_STR_ZH_CN_MEDIA_AENCODE", "START_TALK", "MENU_VIDEO_WND", "MSGTIP13",
                                    "MENU_SET_P2PID", "MSG_SD_FORMAT_CONFIRM"};
  size_t count = 0;
  for (const char* value : {"Simplified Chinese", "Traditional Chinese", "English", "Korean", "Polish"}) {
    // Uses the shipped registry.xml so that the value is stored under the same key that the next
    // CLanguage will read.
    CLanguage probe(dir.File("absent.xml"), data + "/registry.xml");
    ASSERT_TRUE(zq::RegistrySetString(probe.GetRegistryKey(), "Language", value));
    CLanguage lang(data + "/language.xml", data + "/registry.xml");
    EXPECT_GT(lang.TextCount(), 500u) << value;
    // The first language sets the count and the others must match it. The lower bound of 500 keeps
    // tables that failed to load from passing as equal.
    if (count == 0) count = lang.TextCount();
    EXPECT_EQ(lang.TextCount(), count) << value;
    // These keys come from an array at run time, so they cannot be written as "_key" literals and
    // go through LangKey::Named instead.
    for (const char* key : main_window_keys) EXPECT_NE(lang.GetText(LangKey::Named(key)), L"") << value << " " << key;
  }
  unsetenv("ZQ_REGISTRY_FILE");
}

}  // namespace
}  // namespace tollan
