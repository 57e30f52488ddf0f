#pragma once

#include <cstdint>
#include <string_view>

// major * 1000000 + minor * 1000 + patch of a version text: the first run of digits and "." is
// read (what comes before its first digit is skipped, what follows it is a suffix), up to three
// "."-separated fields (runs of "." count as one), a missing field counts 0.
// "5.0.45-community-nt" gives 5000045, "10.11.6-MariaDB-0+deb12u1" gives 10011006.
int64_t VersionNumber(std::string_view text);
