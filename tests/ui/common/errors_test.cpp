/*
 * Checks the text that ExceptionKindPath builds for a caught exception: the classes below
 * std::exception down to the type thrown, joined by dots.
 */
#include "ui/common/errors.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <system_error>

namespace {

// A type from outside the standard library: its name is expected with its namespace, while the
// standard ones appear without std::.
struct TOwnError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct KindCase {
    // Throws from inside a function, so that each case can raise a different static type.
    std::function<void()> raise;
    std::string path;
};

class ExceptionKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(ExceptionKindTest, NamesTheChainBelowTheBaseKind)
{
    try {
        GetParam().raise();
        FAIL() << "nothing was raised";
    } catch (const std::exception& e) {
        // The reference keeps the type that was thrown; a copy into std::exception would lose it.
        EXPECT_EQ(ExceptionKindPath(e), GetParam().path);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExceptionKindTest,
    testing::Values(
        KindCase{[] { throw std::runtime_error("x"); }, "runtime_error"},
        KindCase{[] { throw std::invalid_argument("x"); }, "logic_error.invalid_argument"},
        KindCase{[] { throw std::system_error(std::make_error_code(std::errc::io_error)); },
                 "runtime_error.system_error"},
        KindCase{[] {
                     throw std::filesystem::filesystem_error(
                         "x", std::make_error_code(std::errc::io_error));
                 },
                 "runtime_error.system_error.filesystem_error"},
        KindCase{[] { throw TOwnError("x"); }, "runtime_error.(anonymous namespace)::TOwnError"}));

} // namespace
