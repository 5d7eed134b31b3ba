/*
 * Starts wxWidgets, then the player and the RTSP client library, runs the tests and releases them
 * in reverse order, with the test result as exit code.
 */
#include <gtest/gtest.h>
#include <wx/app.h>

#include <cstdio>
#include <cstdlib>

#include "player/ZqPlayer.h"
#include "rtspclient/ZqRtspClientLib.h"

// The test binary runs the wx application itself and GoogleTest inside it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // no display needed
  // Set before wxEntryStart, which uses an existing instance instead of creating its own.
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "no display (DISPLAY=%s)\n", display ? display : "unset");
    return 1;
  }
  if (!wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "the wx application did not start\n");
    return 1;
  }
  ZQ_PLAYER_Init();
  ZQ_RTSP_CLINET_LIB_InitLib();
  // Kept in a variable so the teardown below runs before the process returns it.
  int result = RUN_ALL_TESTS();
  ZQ_RTSP_CLINET_LIB_ReleaseLib();
  ZQ_PLAYER_ReleaseAll();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
