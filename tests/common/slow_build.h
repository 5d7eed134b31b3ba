// Whether the tests run in a build several times slower than the product's
// (under a sanitizer). A live player on a machine that cannot keep up does
// what it is built to do there: it drops late sound in whole frames and its
// pictures fall behind. Real-time bounds in the tests allow that in such a
// build; what is checked of order, repeats, whole frames and silence stays.
#pragma once

namespace zq_test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSlowBuild = true;
#else
inline constexpr bool kSlowBuild = false;
#endif

// Added to a real-time bound (ms) in a slow build.
inline constexpr long kSlowBuildSlackMs = kSlowBuild ? 1000 : 0;

}  // namespace zq_test
