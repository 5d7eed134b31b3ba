// A key of the language table. Product code writes every key as a literal
// "NAME"_key, so the keys it looks up can be read from its sources and checked
// against the language files; there is no way to make a key from other text
// but LangKey::Named, which is for tests.
#pragma once
#include <cstddef>
#include <cstring>

namespace tollan {

class LangKey {
 public:
  constexpr LangKey() = default;  // no key: an empty text
  // A key from text that is no literal (tests' tables of keys and names).
  static constexpr LangKey Named(const char* name) { return LangKey(name); }

  constexpr const char* name() const { return name_; }
  constexpr bool empty() const { return name_ == nullptr || name_[0] == '\0'; }
  bool operator==(const LangKey& other) const {
    return empty() ? other.empty() : !other.empty() && std::strcmp(name_, other.name_) == 0;
  }

  friend constexpr LangKey operator""_key(const char* name, std::size_t);

 private:
  constexpr explicit LangKey(const char* name) : name_(name) {}
  const char* name_ = nullptr;
};

constexpr LangKey operator""_key(const char* name, std::size_t) { return LangKey(name); }

}  // namespace tollan
