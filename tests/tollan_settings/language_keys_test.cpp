// The language files that ship beside the program against each other and
// against the keys the program looks up. Product code writes every key as a
// "NAME"_key literal (LangKey offers no other way), so its sources list them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "tests/common/temp_dir.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

struct Language {
  const char* registry_value;
  const char* code;
};
constexpr Language kLanguages[] = {{"English", "en-us"},
                                   {"Simplified Chinese", "zh-cn"},
                                   {"Traditional Chinese", "zh-tw"},
                                   {"Korean", "ko-ko"},
                                   {"Polish", "pl-pl"}};

using Texts = std::map<std::wstring, std::wstring>;

// Each shipped language as the program loads it (an entry without text is no entry).
std::map<std::string, Texts> ShippedTexts() {
  TempDir dir;
  setenv("ZQ_REGISTRY_FILE", dir.File("registry_store.xml").c_str(), 1);
  const std::string data = ZQ_SOURCE_DATA_DIR;
  std::map<std::string, Texts> out;
  for (const Language& l : kLanguages) {
    CLanguage probe(dir.File("absent.xml"), data + "/registry.xml");
    EXPECT_TRUE(zq::RegistrySetString(probe.GetRegistryKey(), "Language", l.registry_value));
    CLanguage lang(data + "/language.xml", data + "/registry.xml");
    EXPECT_EQ(zq::WideToUtf8(lang.GetLanguageCode()), l.code);
    out[l.code] = lang.Texts();
  }
  unsetenv("ZQ_REGISTRY_FILE");
  return out;
}

// Every "NAME"_key literal in the program's sources, with where it was first seen.
std::map<std::string, std::string> LookedUpKeys(std::vector<std::string>* escapes) {
  static const std::regex kKeyLiteral(R"re("((?:[^"\\\n]|\\.)*)"_key\b)re");
  std::map<std::string, std::string> keys;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ZQ_SOURCE_TOLLAN_DIR)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    const std::string where = entry.path().lexically_relative(ZQ_SOURCE_TOLLAN_DIR).string();
    if (where == "settings/lang_key.h") continue;  // the key type itself
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::sregex_iterator it(source.begin(), source.end(), kKeyLiteral), end; it != end; ++it)
      keys.emplace((*it)[1].str(), where);
    if (source.find("LangKey::Named") != std::string::npos) escapes->push_back(where);
  }
  return keys;
}

// The printf-style conversions and "%s" places of a text, in order ("%%" is none).
std::vector<std::wstring> Conversions(const std::wstring& text) {
  static const std::wregex kConversion(LR"(%[-+ #0]*[0-9]*(?:\.[0-9]+)?(?:hh|h|ll|l|z)?[diouxXsScfeEgGp])");
  std::vector<std::wstring> out;
  std::wstring rest;
  for (size_t i = 0; i < text.size(); ++i) {  // drop "%%" first
    if (text[i] == L'%' && i + 1 < text.size() && text[i + 1] == L'%') {
      ++i;
      rest += L' ';
    } else {
      rest += text[i];
    }
  }
  for (std::wsregex_iterator it(rest.begin(), rest.end(), kConversion), end; it != end; ++it) out.push_back(it->str());
  return out;
}

TEST(ShippedLanguageKeys, EveryLanguageHoldsTheSameKeys) {
  const std::map<std::string, Texts> languages = ShippedTexts();
  const Texts& english = languages.at("en-us");
  ASSERT_FALSE(english.empty());
  for (const auto& [code, texts] : languages) {
    for (const auto& [key, text] : english)
      EXPECT_TRUE(texts.count(key)) << code << " lacks " << zq::WideToUtf8(key);
    for (const auto& [key, text] : texts)
      EXPECT_TRUE(english.count(key)) << code << " has " << zq::WideToUtf8(key) << ", which English lacks";
  }
}

TEST(ShippedLanguageKeys, EveryKeyTheProgramLooksUpIsInEveryLanguage) {
  std::vector<std::string> escapes;
  const std::map<std::string, std::string> keys = LookedUpKeys(&escapes);
  EXPECT_TRUE(escapes.empty()) << "keys made from text at run time in " << ::testing::PrintToString(escapes);
  ASSERT_TRUE(keys.count("STARTSEARCH")) << "the source scan found " << keys.size() << " keys";
  for (const auto& [code, texts] : ShippedTexts()) {
    for (const auto& [key, where] : keys) {
      auto it = texts.find(zq::Utf8ToWideLenient(key));
      EXPECT_TRUE(it != texts.end() && !it->second.empty()) << code << " lacks " << key << " (used in " << where << ")";
    }
  }
}

// A translation with other placeholders than the English text loses an argument
// or, given to a printf-style call, reads one that is not there.
TEST(ShippedLanguageKeys, TranslationsKeepThePlaceholders) {
  const std::map<std::string, Texts> languages = ShippedTexts();
  for (const auto& [key, text] : languages.at("en-us")) {
    const std::vector<std::wstring> expected = Conversions(text);
    for (const auto& [code, texts] : languages) {
      auto it = texts.find(key);
      if (it == texts.end()) continue;  // told by EveryLanguageHoldsTheSameKeys
      EXPECT_EQ(Conversions(it->second), expected) << code << " " << zq::WideToUtf8(key) << ": "
                                                   << zq::WideToUtf8(it->second);
    }
  }
}

}  // namespace
}  // namespace tollan
