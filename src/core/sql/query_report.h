#pragma once

#include <string>
#include <string_view>

class TMyQuery;

// A script, a result set and a message line as fixed-width text: the script's lines, then the
// rows between "-" lines with padded columns (numbers right-aligned), then the message. Every line
// ends in a carriage return and line feed.
class TQueryReport {
public:
    // Large-object cells show their content (as FieldToSQL writes it) instead of a summary.
    bool ShowBlobs = false;
    // Runs of two or more blanks that end at a tab stop become one tab character.
    bool CompressSpaces = false;
    // Columns are separated by " | " instead of one blank.
    bool UseBars = false;
    // Distance between tab stops, in characters.
    int TabSize = 8;

    // `dataset` may be null or closed (no table then); its rows are read without moving its
    // current row. A message that is blank after trimming is left out.
    std::string Build(std::string_view script, const TMyQuery* dataset,
                      std::string_view message) const;

    // `line` with runs of blanks turned into tabs at every `tabSize`-th column (see
    // CompressSpaces). A single blank stays; a tab in the text moves the column to the next stop;
    // blanks at the end that do not reach a stop stay blanks. Columns count characters of UTF-8.
    static std::string CompressLine(std::string_view line, int tabSize);
};
