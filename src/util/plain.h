// The switch that runs the plain path of every speed shortcut, for tests and benchmarks.
#pragma once

/// Whether the environment variable XSD2CWMP_PLAIN is "1": every shortcut (a cache, a replay,
/// an own handler, an own allocator) then takes the plain path beside it, which gives the very
/// same bytes, only slower. Read at the first call. A switch for tests and benchmarks, not a
/// user option.
bool plain_paths();
/// For tests: makes plain_paths() answer `plain` from now on.
void set_plain_paths(bool plain);
