#pragma once

#include <Qsci/qscilexercustom.h>

// The MySQL colouring of the SQL editor: comments grey, conditional comments (/*! ... */) violet,
// keywords, data types and numbers dark blue, function names magenta, strings green; nothing
// bold. Tokens come from the core lexer, so the editor colours text the way the script splitter
// reads it.
class TSqlHighlighter : public QsciLexerCustom {
    Q_OBJECT
public:
    enum TStyle {
        kDefault,
        kComment,
        kConditional,
        kKeyword,
        kDataType,
        kFunction,
        kNumber,
        kString,
        kQuotedName,
        kStyleCount
    };

    explicit TSqlHighlighter(QObject* parent = nullptr);

    const char* language() const override { return "MySQL"; }
    QString description(int style) const override;
    QColor defaultColor(int style) const override;
    QFont defaultFont(int style) const override;
    void styleText(int start, int end) override;

    // The style of a word, by the word lists: kKeyword, kDataType, kFunction (only when
    // `beforeParenthesis`: a name such as "left" is a keyword elsewhere) or kDefault.
    static TStyle WordStyle(QByteArrayView word, bool beforeParenthesis);

    // The editor font (monospace).
    static QFont EditorFont();
};
