#include "silvang/debug_log.h"
