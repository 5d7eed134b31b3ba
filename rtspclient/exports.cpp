// Exported C interface of the library.
#include <string>

#include "rtspclient/ZqRtspClientLib.h"
#include "rtspclient/rtsp_object_list.h"

using rtsp::Registry;

namespace {

// A null ip becomes an empty host, because building a std::string from a null pointer is
// undefined.
std::string BaseUrl(const char* ip, int port) {
  return std::string("rtsp://") + (ip ? ip : "") + ":" + std::to_string(port);
}

}  // namespace

extern "C" {

int ZQ_RTSP_CLINET_LIB_InitLib(void) { return Registry().InitLib(); }

int ZQ_RTSP_CLINET_LIB_ReleaseLib(void) { return Registry().ReleaseLib(); }

int ZQ_RTSP_CLINET_LIB_SetStatusEventCallBack(RtspStatusEventCallBack cb, void* pUser) {
  return Registry().SetStatusEventCallBack(cb, pUser);
}

int ZQ_RTSP_CLINET_LIB_RealPlay(int nStream, const char* szIp, const char* szUser, const char* szPassword,
                                int nTransport, int nPort, RtspDataCallBack cb, void* pUserData) {
  // Tested before the stream number, so an uninitialised library reports RTSP_ERR_NOT_INIT even
  // when nStream is wrong as well.
  if (!Registry().initialised()) return RTSP_ERR_NOT_INIT;
  const char* path;
  if (nStream == 0)
    path = nTransport == RTSP_TRANSPORT_MULTICAST ? "/mcast1" : "/mpeg4";
  else if (nStream == 1)
    path = nTransport == RTSP_TRANSPORT_MULTICAST ? "/mcast2" : "/mpeg4cif";
  else
    return RTSP_ERR_BAD_STREAM;
  // The port is always written into the URL. User and password travel as separate arguments, not
  // inside it, and null pointers are passed on as they are.
  return Registry().RealPlayByUrl(BaseUrl(szIp, nPort) + path, szUser, szPassword, nTransport, cb, pUserData);
}

int ZQ_RTSP_CLINET_LIB_RealPlayByUrl(const char* szUrl, const char* szUser, const char* szPassword, int nTransport,
                                     RtspDataCallBack cb, void* pUserData) {
  // A null URL becomes an empty one, so the registry receives a valid string and decides the
  // result.
  return Registry().RealPlayByUrl(szUrl ? szUrl : "", szUser, szPassword, nTransport, cb, pUserData);
}

int ZQ_RTSP_CLINET_LIB_RealPlayBySimple(const char* szIp, const char* szUser, const char* szPassword,
                                        RtspDataCallBack cb, int nType, int nPort, int nTransport, void* pUserData,
                                        int /*nReserved*/) {
  static const char* const kPaths[] = {"/video1", "/video2", "/audio"};
  // The range test guards the table index; any other type, negative ones included, leaves a URL
  // that ends with the port.
  const char* path = nType >= 0 && nType <= 2 ? kPaths[nType] : "";
  return Registry().RealPlayByUrl(BaseUrl(szIp, nPort) + path, szUser, szPassword, nTransport, cb, pUserData);
}

// The registry's result goes back unchanged, as in the other plain forwards.
int ZQ_RTSP_CLINET_LIB_StopRealPlay(LONG lHandle) { return Registry().StopRealPlay(lHandle); }

int ZQ_RTSP_CLINET_LIB_StopAllRealPlay(void) { return Registry().StopAllRealPlay(); }

// No buffer size is passed along, so the callee cannot check that pOut is large enough.
int ZQ_RTSP_CLINET_LIB_GetVideoParam(LONG lHandle, void* pOut) { return Registry().GetVideoParam(lHandle, pOut); }

int ZQ_RTSP_CLINET_LIB_GetAudioParam(LONG lHandle, void* pOut) { return Registry().GetAudioParam(lHandle, pOut); }

}  // extern "C"
