#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// How the BLOB editor shows a value.
enum class TBlobPage {
    Null,    // no value
    Picture, // the bytes read as an image
    Binary,  // a notice with the size instead of the content
    Text,    // the bytes as editable UTF-8 text
};

// The number of leading bytes that the binary test examines.
constexpr size_t kBinaryTestBytes = 32000;

// True when one of the first kBinaryTestBytes bytes is a control character other than line feed
// and carriage return: 0 to 9, 11, 12 or 14 to 31 (so a tab character counts as binary).
bool IsBinaryValue(std::string_view bytes);

// True when `bytes` is well-formed UTF-8: no stray continuation byte, no truncated or overlong
// sequence, no surrogate, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// The page for `value` (nullopt is NULL) when the bytes did (`readsAsPicture`) or did not read as
// an image. A value that is not valid UTF-8, or holds a NUL byte anywhere, gets the binary page: a
// text page could not give back its bytes unchanged.
TBlobPage BlobPageOf(const std::optional<std::string>& value, bool readsAsPicture);

// Line-end styles of a text value.
enum class TLineEnd { Lf, CrLf, Cr };

// The style of the first line end in `text`; `fallback` when the text has none.
TLineEnd FirstLineEnd(std::string_view text, TLineEnd fallback);
