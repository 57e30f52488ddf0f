// Feeds any bytes to the plan parsers: they never fail, and a text they cannot read gives one
// unknown node that holds the whole text.
#include "core/sql/explain_plan.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(const TExplainPlan& plan, std::string_view text)
{
    if (!plan.error.empty()
        && (plan.root.children.size() != 1 || !plan.root.children[0].unknown
            || plan.root.children[0].raw != text))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(parseJsonPlan(text), text);
    check(parseTreePlan(text), text);
    statementMayChangeData(text);
    return 0;
}
