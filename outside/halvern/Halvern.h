/* Halvern: the device maker's remote-configuration pages, hosted in a window of
 * the caller. C interface; texts in the ANSI code page. CFG_XJ_Init (a login that
 * can take seconds) may run on any thread, as may CFG_XJ_UnInit of a handle whose
 * pages were never shown; the pages are shown and taken away on the UI thread. */
#pragma once
#include "platform/win32/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HALVERN_API __attribute__((visibility("default")))

/* Logs in to the device; a handle above 0, or 0 / below on failure (nothing to release).
 * host_window: the hosting window object (a wxWindow*). */
HALVERN_API int CFG_XJ_Init(const char* szIp, int nPort, const char* szUser, const char* szPassword,
                            const char* szLanguage, void* pHostWindow);
/* Shows the pages over a screen rectangle of the host; an all-zero rectangle takes them away. */
HALVERN_API void CFG_XJ_ShowModelessDlg(int nHandle, RECT rcScreen);
/* Ends the pages and the login. */
HALVERN_API void CFG_XJ_UnInit(int nHandle);

#ifdef __cplusplus
}
#endif
