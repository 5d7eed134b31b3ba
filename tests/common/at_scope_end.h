// Runs a step when the scope ends, on every way out (a failed ASSERT
// included). Declared after the locals a player's callbacks use, it ends the
// player before they go.
#pragma once

#include <utility>

namespace zq_test {

template <class Step>
class AtScopeEnd {
 public:
  explicit AtScopeEnd(Step step) : step_(std::move(step)) {}
  ~AtScopeEnd() { step_(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  Step step_;
};

}  // namespace zq_test
