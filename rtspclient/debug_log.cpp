#include "rtspclient/debug_log.h"
