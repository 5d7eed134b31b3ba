// The diagnostic log engine. Each deliverable owns one Logger with its own
// profile and state (see <deliverable>/debug_log.h for the calls it offers).
#pragma once
