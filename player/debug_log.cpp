#include "player/debug_log.h"
