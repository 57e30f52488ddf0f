/*
 * Draws progress on standard error by rewriting the current terminal line in place. The byte-count
 * and the text forms share one time stamp, so both count against the same redraw limit. Drawing
 * sets a flag, and clear() wipes the line only when it is set, so a caller that printed no bar
 * gets no escape codes.
 */
#pragma once

#include "core/shell/text_format.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// A one-line progress bar on standard error, redrawn at most ten times a second.
class TProgressBar {
public:
    explicit TProgressBar(bool enabled)
        : m_enabled(enabled)
    {}
    // A call within 100 ms of the last redraw is dropped, not queued.
    void update(uint64_t done, uint64_t total)
    {
        if (!m_enabled)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_last < std::chrono::milliseconds(100))
            return;
        m_last = now;
        draw(done, total);
    }
    void clear()
    {
        if (m_enabled && m_drawn)
            std::fprintf(stderr, "\r\033[K");
        m_drawn = false;
    }
    // Shows `text` after a bar for `percent` (0 to 100), at most ten times a second unless
    // `force`.
    void message(const std::string& text, double percent, bool force = false)
    {
        if (!m_enabled)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - m_last < std::chrono::milliseconds(100))
            return;
        m_last = now;
        constexpr int kWidth = 30;
        // The clamp keeps both precisions from 0 to 30; printf would take a negative one as absent
        // and print the whole string. 45 percent gives 13 filled cells (13.5 cut off) and 17 dots.
        const double share = std::clamp(percent / 100, 0.0, 1.0);
        const int filled = static_cast<int>(share * kWidth);
        std::fprintf(stderr, "\r\033[K[%.*s%.*s] %3d%% %.*s", filled,
                     "##############################", kWidth - filled,
                     "..............................", static_cast<int>(share * 100),
                     static_cast<int>(std::min<size_t>(text.size(), 60)), text.c_str());
        std::fflush(stderr);
        m_drawn = true;
    }
    // Neither checks nor moves the time limit, so a direct call always shows its state.
    void draw(uint64_t done, uint64_t total)
    {
        if (!m_enabled)
            return;
        constexpr int kWidth = 30;
        // Without a total there is no share to compute, and the division is avoided.
        if (total > 0) {
            const double share = std::min(1.0, static_cast<double>(done) / total);
            const int filled = static_cast<int>(share * kWidth);
            std::fprintf(stderr, "\r[%.*s%.*s] %3d%% %s / %s", filled,
                         "##############################", kWidth - filled,
                         "..............................", static_cast<int>(share * 100),
                         FormatByteSize(done).c_str(), FormatByteSize(total).c_str());
        } else {
            std::fprintf(stderr, "\r%s read", FormatByteSize(done).c_str());
        }
        std::fflush(stderr);
        m_drawn = true;
    }

private:
    bool m_enabled;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_last{};
};
