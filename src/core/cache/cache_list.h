#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

// The list shape every schema cache list shares: it owns its items (each with a public `Name`),
// keeps them in the order they were added, finds them by exact, case-sensitive name or by
// position, and carries the flag that says its contents were read from the server.
template <typename T> class TCacheList {
public:
    TCacheList() = default;
    TCacheList(const TCacheList&) = delete;
    TCacheList& operator=(const TCacheList&) = delete;

    size_t Count() const { return m_items.size(); }
    // The item at `index`; the index must be below Count().
    T* Items(size_t index) const { return m_items[index].get(); }

    // Position of the first item named exactly `name`, or -1.
    int IndexOf(std::string_view name) const
    {
        for (size_t i = 0; i < m_items.size(); ++i) {
            if (m_items[i]->Name == name)
                return static_cast<int>(i);
        }
        return -1;
    }
    // The first item named exactly `name`, or null.
    T* Find(std::string_view name) const
    {
        const int i = IndexOf(name);
        return i < 0 ? nullptr : m_items[static_cast<size_t>(i)].get();
    }
    // The item at `position`, or null when there is none.
    T* Find(size_t position) const
    {
        return position < m_items.size() ? m_items[position].get() : nullptr;
    }

    // Whether the contents were read from the server and are served from memory.
    bool Loaded() const { return m_loaded; }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

protected:
    ~TCacheList() = default;

    T* append(std::unique_ptr<T> item)
    {
        m_items.push_back(std::move(item));
        return m_items.back().get();
    }
    void clearItems() { m_items.clear(); }
    void eraseAt(size_t index)
    {
        if (index < m_items.size())
            m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    }

    std::vector<std::unique_ptr<T>> m_items;
    bool m_loaded = false;
};
