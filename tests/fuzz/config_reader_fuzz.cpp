// Feeds any bytes to the configuration reader: reads and writes of every kind must survive, and
// a document that was read is written back in a form that reads back to the same text.
#include "core/shell/config.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TConfig config;
    const bool loaded = config.LoadText(bytes, "/nonexistent/client.xml");
    for (const char* key : {"fullscreen", "language", "active_panel", "sql.left_panel.width",
                            "sql.left_panel.bottom_panel.files.folder", "", ".", "a..b"}) {
        config.ReadString(key, "default");
        config.ReadInt(key, 1);
        config.ReadBool(key, true);
    }
    config.WriteString("language", bytes.substr(0, 64));
    config.WriteInt("sql.left_panel.width", -1);
    config.WriteBool("fullscreen", true);

    const std::string text = config.Text();
    if (loaded) {
        TConfig again;
        if (!again.LoadText(text, "/nonexistent/client.xml") || again.Text() != text)
            std::abort();
        if (again.ReadString("language", "d") != config.ReadString("language", "d"))
            std::abort();
    }
    return 0;
}
