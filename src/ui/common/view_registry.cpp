/*
 * Keeps the views in the order of registration and finds them by comparing ids one after another;
 * Register checks before it adds, so a refused view leaves the list unchanged.
 */
#include "ui/common/view_registry.h"

#include <stdexcept>

void TViewRegistry::Register(TViewSpec spec)
{
    if (spec.id.empty())
        throw std::invalid_argument("A view needs an id.");
    if (IndexOf(spec.id) >= 0)
        throw std::invalid_argument("The view \"" + spec.id + "\" is registered already.");
    m_views.push_back(std::move(spec));
}

int TViewRegistry::IndexOf(std::string_view id) const
{
    for (size_t i = 0; i < m_views.size(); ++i) {
        if (m_views[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}
