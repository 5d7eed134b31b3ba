/* A C program against ZqRtspClientLib's public header, linked with the shared library. */
#include <stdio.h>

#include "rtspclient/ZqRtspClientLib.h"

_Static_assert(sizeof(LONG) == 4, "handles are 32-bit");
/* Fails the build if C sees a record of another size, before any call could pass a mismatched one. */
_Static_assert(sizeof(STREAM_MEDIA_INFO) == 1360, "description record");

static int OnData(LONG handle, int kind, unsigned char* data, int size, RTSP_FRAME_INFO* info) {
  (void)handle, (void)kind, (void)data, (void)size, (void)info;
  return 0;
}

static int OnStatus(LONG handle, int event, int param, void* user) {
  (void)handle, (void)event, (void)param, (void)user;
  return 0;
}

int main(void) {
  /* Going through the typedef checks OnData's signature against the header. */
  RtspDataCallBack data = OnData;
  int failures = 0;
  /* Must come before InitLib: the expected refusal is for the missing initialisation, so no server
     has to listen at the URL. */
  failures += ZQ_RTSP_CLINET_LIB_RealPlayByUrl("rtsp://127.0.0.1/x", "", "", RTSP_TRANSPORT_TCP, data, 0) !=
              RTSP_ERR_NOT_INIT;
  failures += ZQ_RTSP_CLINET_LIB_InitLib() != 0;
  failures += ZQ_RTSP_CLINET_LIB_SetStatusEventCallBack(OnStatus, 0) != 0;
  /* No play has succeeded, so no handle was given out. */
  failures += ZQ_RTSP_CLINET_LIB_StopRealPlay(12345) != RTSP_ERR_BAD_HANDLE;
  failures += ZQ_RTSP_CLINET_LIB_ReleaseLib() != 0;
  if (failures) printf("%d calls gave unexpected results\n", failures);
  return failures != 0;
}
