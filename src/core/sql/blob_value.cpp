/*
 * Chooses the editor page for a BLOB value and detects its line-end style. BlobPageOf tests in
 * order of precedence: missing value, image, binary content, then text. Its binary decision
 * combines a control-character test over a limited head with UTF-8 and NUL checks over the whole
 * value.
 */
#include "core/sql/blob_value.h"

#include <algorithm>

bool IsBinaryValue(std::string_view bytes)
{
    const std::string_view head = bytes.substr(0, std::min(bytes.size(), kBinaryTestBytes));
    return std::any_of(head.begin(), head.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 32 && b != '\n' && b != '\r';
    });
}

bool IsValidUtf8(std::string_view bytes)
{
    size_t i = 0;
    const size_t n = bytes.size();
    const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    // The lead byte fixes the length and, for four leads, a narrower second-byte range. E0 80 80
    // fails because 80 is below A0; E2 82 AC passes with length 3.
    while (i < n) {
        const unsigned char lead = at(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        // Checked before any continuation byte is read, so a cut-off sequence cannot index past
        // the end.
        if (i + length > n)
            return false;
        if (at(i + 1) < low || at(i + 1) > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if ((at(i + k) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

TBlobPage BlobPageOf(const std::optional<std::string>& value, bool readsAsPicture)
{
    if (!value)
        return TBlobPage::Null;
    // Asked before the binary test, which the control bytes of an image would often trigger.
    if (readsAsPicture)
        return TBlobPage::Picture;
    // A NUL byte past the tested head would end the text in the editor, so it makes the value
    // binary too.
    if (IsBinaryValue(*value) || !IsValidUtf8(*value) || value->find('\0') != std::string::npos)
        return TBlobPage::Binary;
    return TBlobPage::Text;
}

TLineEnd FirstLineEnd(std::string_view text, TLineEnd fallback)
{
    const size_t at = text.find_first_of("\r\n");
    if (at == std::string_view::npos)
        return fallback;
    if (text[at] == '\n')
        return TLineEnd::Lf;
    // A carriage return as the last byte counts as Cr.
    return at + 1 < text.size() && text[at + 1] == '\n' ? TLineEnd::CrLf : TLineEnd::Cr;
}
