#include "korvane/debug_log.h"
