#include "common/debug_util.h"
