// Feeds any bytes to the profile reader. A profile that reads is written again (password sealed)
// and must read back to the same values.
#include "core/connections/connections.h"
#include "core/connections/password_vault.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// A plain array: it outlives the exit handler that removes the folder.
char g_folder[] = "/tmp/tessaly-profile-fuzz-XXXXXX";

std::string keyFile()
{
    if (!::mkdtemp(g_folder))
        throw std::runtime_error("cannot create a temporary folder");
    std::atexit([] { std::filesystem::remove_all(g_folder); });
    return std::string(g_folder) + "/profile.key";
}

TPasswordVault& vault()
{
    static TPasswordVault instance(keyFile(), false);
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TConnectionRec rec;
    TPasswordForm form = TPasswordForm::None;
    if (!ParseProfile(bytes, vault(), rec, form))
        return 0;
    ProfileFileName(rec);
    TConnectParams params;
    std::string error;
    ConnectParamsOf(rec, params, error);

    const std::string text = FormatProfile(rec, vault().Seal(rec.Password));
    TConnectionRec again;
    if (!ParseProfile(text, vault(), again, form) || form == TPasswordForm::Unopened)
        std::abort();
    if (!(again == rec))
        std::abort();
    return 0;
}
