/* A C program against ZqPlayer's public header, linked with the shared library. */
#include <stdio.h>

#include "player/ZqPlayer.h"

/* Checked while compiling: a C compiler that lays these types out differently stops the build. A
   plain long, for one, is 8 bytes on 64-bit Linux. */
_Static_assert(sizeof(LONG) == 4, "ids are 32-bit");
_Static_assert(sizeof(PLAYER_FRAME_INFO) == 16, "frame record");
_Static_assert(sizeof(FRAME_INFO) == 40, "picture record");

static int OnPicture(LONG id, char* data, LONG length, FRAME_INFO* info, void* user, LONG reserved) {
  (void)id, (void)data, (void)length, (void)info, (void)user, (void)reserved;
  return 0;
}

int main(void) {
  DecCallBack fn = OnPicture;
  int failures = 0;
  /* Runs before Init on purpose, to see the not-initialised error. */
  failures += ZQ_PLAYER_CreatePlayer(1) != PLAYER_ERR_NOT_INIT;
  failures += ZQ_PLAYER_Init() != 0;
  /* No player was created, so 777 cannot be a valid id. */
  failures += ZQ_PLAYER_SetDecCallBack(777, fn, 0) != PLAYER_ERR_BAD_ID;
  failures += ZQ_PLAYER_CreatePlayer(0) != PLAYER_ERR_FAILED; /* no such window */
  failures += ZQ_PLAYER_ReleaseAll() != 0;
  if (failures) printf("%d calls gave unexpected results\n", failures);
  return failures != 0;
}
