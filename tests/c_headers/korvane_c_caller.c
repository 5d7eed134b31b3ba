/* A C program against Korvane's public header, linked with the shared library. */
#include <stdio.h>

#include "korvane/Korvane.h"

/* Passing this to IP_KVW_SetDecCallBack makes the C compiler check the header's callback type
   against a plain C function. */
static int OnPicture(LONG id, char* data, LONG length, FRAME_INFO* info, void* user, LONG reserved) {
  (void)id, (void)data, (void)length, (void)info, (void)user, (void)reserved;
  return 0;
}

static long OnStatus(long port, long event, char* text, void* user) {
  (void)port, (void)event, (void)text, (void)user;
  return 0;
}

int main(void) {
  const long port = 3;
  unsigned char header[44] = {'x'};
  int failures = 0;
  failures += IP_KVW_GetVersion() != KVW_VERSION;
  failures += IP_KVW_Init() != 0;
  /* Nothing has opened the port yet, so the call must fail; the same call is expected to succeed
     after OpenStream, which leaves the port behind even though it refuses this header of one 'x'
     and 43 zero bytes. */
  failures += IP_KVW_SetRecordStatus(port, true) != KVW_ERR_UNKNOWN_PORT;
  failures += IP_KVW_OpenStream(port, 0, header, sizeof header, 0, 0) != -999990; /* refused, the port exists */
  failures += IP_KVW_SetDecCallBack(port, OnPicture, 0) != 0;
  failures += IP_KVW_SetStatusEventCallBack(port, OnStatus, 0) != 0;
  failures += IP_KVW_SetRecordStatus(port, true) != 0;
  failures += IP_KVW_SetVoiceStatus(port, false) != 0;
  failures += IP_KVW_PlaySound(port) != 0;
  failures += IP_KVW_StopSound() != 0;
  failures += IP_KVW_DeleteStream(port) != 0;
  /* Only a negative answer counts as a failure here, unlike the exact matches above. */
  failures += IP_KVW_ReleaseAll() < 0;
  if (failures) printf("%d calls gave unexpected results\n", failures);
  return failures != 0;
}
