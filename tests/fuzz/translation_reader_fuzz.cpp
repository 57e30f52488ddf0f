// Feeds any bytes to the translation reader as "root.xml" and as a second translation: scanning,
// selecting and every lookup (references included) must survive. The first line of the input is
// also looked up as a key.
#include "core/shell/language.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// A plain array: it outlives the exit handler that removes the folder.
char g_folder[] = "/tmp/tessaly-translation-fuzz-XXXXXX";

std::string folder()
{
    static const bool created = [] {
        if (!::mkdtemp(g_folder))
            throw std::runtime_error("cannot create a temporary folder");
        std::atexit([] { std::filesystem::remove_all(g_folder); });
        return true;
    }();
    return created ? g_folder : "";
}

void writeFile(const std::string& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    writeFile(folder() + "/root.xml", bytes);
    writeFile(folder() + "/de.xml",
              "<root><meta id='vantorel_language' version='1.0.0' language='x'/>"
              "<group name='messages'><item name='ref' value='::messages.drop_connection'/>"
              "</group></root>");
    const std::string_view key = bytes.substr(0, bytes.find('\n'));

    TLanguageManager manager(folder());
    manager.ScanLanguages();
    for (const char* file : {"root.xml", "de.xml"}) {
        manager.SelectLanguage(file);
        for (std::string_view k :
             {key, std::string_view("messages.drop_connection"), std::string_view("messages.ref"),
              std::string_view(""), std::string_view("a.b.c.d")}) {
            manager.GetText(k);
            manager.GetHint(k);
            manager.ResolveText(std::string("::") + std::string(k));
        }
    }
    return 0;
}
