#pragma once

#include <cstdint>
#include <string_view>

// major * 1000000 + minor * 1000 + patch of a version text: characters other than digits and "."
// are dropped, up to three "."-separated fields are read (runs of "." count as one, leading ones
// are skipped), a missing field counts 0. "5.0.45-community-nt" gives 5000045.
int64_t VersionNumber(std::string_view text);
