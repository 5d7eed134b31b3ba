#include "tollan/debug_log.h"
