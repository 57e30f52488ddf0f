/*
 * Colours SQL in a QScintilla editor. The editor calls styleText with a byte range that needs
 * colour; styleText widens the range backwards to a line that starts outside a multi-line token,
 * reads the text, has lexSql cut it into tokens and gives the tokens their styles in text order.
 * Words go through WordStyle, which looks them up in three lists built on first use. The styles
 * stored in the editor also serve as memory between calls: the next call reads them to find where
 * it may start, so a token that can span lines needs a style of its own even where it looks like
 * plain text.
 */
#include "ui/common/sql_highlighter.h"

#include "core/sql/sql_lexer.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QSet>
#include <Qsci/qsciscintilla.h>

namespace {

// Splits a blank-separated list into a set. Adjacent string literals are joined without a
// separator, so each line of the lists below except the last has to end in a blank, or two words
// would merge into one. A doubled blank does no harm, since empty pieces are dropped.
QSet<QByteArray> wordSet(const char* words)
{
    QSet<QByteArray> set;
    for (const QByteArray& word : QByteArray(words).split(' ')) {
        if (!word.isEmpty())
            set.insert(word);
    }
    return set;
}

const QSet<QByteArray>& sqlKeywords()
{
    // Built on the first call and kept for the rest of the run, because WordStyle may ask for it
    // on each word of the text. The entries are in lower case to match the form that WordStyle
    // looks up.
    static const QSet<QByteArray> set = wordSet(
        "accessible action add after against aggregate algorithm all alter analyze and any as asc "
        "ascii auto_increment avg_row_length before begin between both by call cascade cascaded "
        "case change character charset check checksum close collate collation column columns "
        "comment commit committed compact compressed concurrent condition constraint contains "
        "continue convert create cross current_date current_time current_timestamp current_user "
        "cursor data database databases day_hour day_microsecond day_minute day_second deallocate "
        "declare default definer delay_key_write delayed delete desc describe deterministic "
        "distinct distinctrow div do drop dual dumpfile duplicate dynamic each else elseif "
        "enclosed end engine engines escape escaped event events exists exit explain extended "
        "false fetch fields first fixed flush for force foreign from full fulltext function "
        "global grant grants group handler having high_priority hour_microsecond hour_minute "
        "hour_second identified if ignore in index indexes infile inner inout insensitive insert "
        "insert_method interval into invoker is isolation iterate join key keys kill language "
        "last leading leave left level like limit lines load local lock logs loop low_priority "
        "master match max_rows merge min_rows minute_microsecond minute_second mod modifies "
        "modify natural no not null no_write_to_binlog offset on open optimize option optionally "
        "or order out outer outfile over partition partitions password prepare primary "
        "privileges procedure process processlist purge quick range read reads real recursive "
        "references regexp release rename repair repeat repeatable replace require restrict "
        "return returns revoke right rlike rollback routine row row_format rows savepoint schema "
        "schemas second_microsecond security select separator serializable session set share "
        "show shutdown signal soundex spatial specific sql sql_big_result sql_buffer_result "
        "sql_cache sql_calc_found_rows sql_no_cache sql_small_result sqlexception sqlstate "
        "sqlwarning start starting status straight_join table tables temporary temptable "
        "terminated then to trailing transaction trigger triggers true truncate uncommitted "
        "undefined undo union unique unlock unsigned until update usage use user using "
        "utc_date utc_time utc_timestamp value values variables view warnings when where while "
        "window with work write xor year_month zerofill");
    return set;
}

// A word that is in sqlKeywords as well would not get kDataType, since WordStyle asks that list
// first.
const QSet<QByteArray>& dataTypes()
{
    static const QSet<QByteArray> set = wordSet(
        "bigint binary bit blob bool boolean char date datetime dec decimal double enum float "
        "float4 float8 geometry geometrycollection int int1 int2 int3 int4 int8 integer json "
        "linestring long longblob longtext mediumblob mediumint mediumtext middleint "
        "multilinestring multipoint multipolygon national nchar numeric nvarchar point polygon "
        "precision serial smallint text time timestamp tinyblob tinyint tinytext uuid inet4 "
        "inet6 varbinary varchar varcharacter varying year");
    return set;
}

// These names count only before a parenthesis, so the list may share words with the other two:
// insert, left and if are keywords as well, char and date are data types as well.
const QSet<QByteArray>& functions()
{
    static const QSet<QByteArray> set = wordSet(
        "abs acos adddate addtime aes_decrypt aes_encrypt ascii asin atan atan2 avg benchmark "
        "bin bit_and bit_count bit_length bit_or bit_xor cast ceil ceiling char char_length "
        "character_length charset coalesce coercibility collation compress concat concat_ws "
        "connection_id conv convert convert_tz cos cot count crc32 curdate current_date "
        "current_time current_timestamp current_user curtime database date date_add date_format "
        "date_sub datediff day dayname dayofmonth dayofweek dayofyear decode default degrees "
        "des_decrypt des_encrypt elt encode encrypt exp export_set extract field find_in_set "
        "floor format found_rows from_days from_unixtime get_format get_lock greatest "
        "group_concat hex hour if ifnull inet_aton inet_ntoa insert instr interval is_free_lock "
        "is_used_lock isnull json_arrayagg json_extract json_object json_objectagg json_value "
        "last_day last_insert_id lcase least left length ln load_file localtime localtimestamp "
        "locate log log10 log2 lower lpad ltrim make_set makedate maketime master_pos_wait max "
        "md5 microsecond mid min minute mod month monthname now nullif oct octet_length "
        "old_password ord period_add period_diff pi position pow power quarter quote radians "
        "rand release_lock repeat replace reverse right round row_count rpad rtrim schema "
        "sec_to_time second session_user sha sha1 sha2 sign sin sleep soundex space sqrt std "
        "stddev stddev_pop stddev_samp str_to_date strcmp subdate substr substring "
        "substring_index subtime sum sysdate system_user tan time time_format time_to_sec "
        "timediff timestamp timestampadd timestampdiff to_days trim truncate ucase uncompress "
        "uncompressed_length unhex unix_timestamp upper user utc_date utc_time utc_timestamp "
        "uuid uuid_short values var_pop var_samp variance version week weekday weekofyear year "
        "yearweek");
    return set;
}

} // namespace

TSqlHighlighter::TSqlHighlighter(QObject* parent)
    : QsciLexerCustom(parent)
{
    setDefaultFont(EditorFont());
    // Goes through the styles by number from 0, so kStyleCount has to stay the last enumerator and
    // the values have to stay without gaps.
    for (int style = 0; style < kStyleCount; ++style) {
        setColor(defaultColor(style), style);
        setFont(EditorFont(), style);
    }
}

QFont TSqlHighlighter::EditorFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setBold(false);
    return font;
}

// QScintilla takes an empty description to mean that the style number is not in use, so a new
// TStyle needs a case here to be shown with its own colour and font.
QString TSqlHighlighter::description(int style) const
{
    switch (style) {
    case kDefault:
        return QStringLiteral("Default");
    case kComment:
        return QStringLiteral("Comment");
    case kConditional:
        return QStringLiteral("Conditional comment");
    case kKeyword:
        return QStringLiteral("Keyword");
    case kDataType:
        return QStringLiteral("Data type");
    case kFunction:
        return QStringLiteral("Function");
    case kNumber:
        return QStringLiteral("Number");
    case kString:
        return QStringLiteral("String");
    case kQuotedName:
        return QStringLiteral("Quoted name");
    default:
        return {};
    }
}

QColor TSqlHighlighter::defaultColor(int style) const
{
    switch (style) {
    case kComment:
        return QColor(188, 188, 188);
    case kConditional:
        return QColor(130, 0, 179);
    case kKeyword:
    case kDataType:
    case kNumber:
        return QColor(0, 0, 187);
    case kFunction:
        return QColor(166, 0, 166);
    case kString:
        return QColor(0, 128, 0);
    // Plain text and quoted names are both black; kQuotedName remains a separate style because
    // styleText looks for it when it searches for a starting line.
    default:
        return QColor(Qt::black);
    }
}

QFont TSqlHighlighter::defaultFont(int) const
{
    return EditorFont();
}

TSqlHighlighter::TStyle TSqlHighlighter::WordStyle(QByteArrayView word, bool beforeParenthesis)
{
    const QByteArray lower = word.toByteArray().toLower();
    // The order decides words that are in several lists. "CHAR(65)" is a function, while "CHAR"
    // without a parenthesis passes the first two tests and becomes a data type. "INT(11)" is not
    // in the function list, so it is a data type in spite of its parenthesis.
    if (beforeParenthesis && functions().contains(lower))
        return kFunction;
    if (sqlKeywords().contains(lower))
        return kKeyword;
    if (dataTypes().contains(lower))
        return kDataType;
    return kDefault;
}

void TSqlHighlighter::styleText(int start, int end)
{
    // editor() is null while the lexer is not attached to an editor.
    QsciScintilla* ed = editor();
    if (!ed || end <= start)
        return;
    // Start at a line that begins outside any comment, string or conditional comment, so that
    // a token spanning lines is read from its beginning.
    auto styleAt = [ed](long pos) {
        return static_cast<int>(ed->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos));
    };
    while (start > 0) {
        const int before = styleAt(start - 1);
        if (before != kComment && before != kConditional && before != kString &&
            before != kQuotedName)
            break;
        const long line = ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, start - 1);
        start = static_cast<int>(ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line));
    }
    // SCI_GETTEXTRANGE writes a terminating zero after the text, so the buffer is one byte longer
    // than the range: for 100 to 140 it holds 41 bytes and is then cut to 40, which keeps the zero
    // away from the lexer.
    QByteArray text(end - start + 1, '\0');
    ed->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, static_cast<long>(start),
                      static_cast<long>(end), text.data());
    text.truncate(end - start);

    const std::vector<TSqlToken> tokens = lexSql(std::string_view(text.constData(), text.size()));
    // From here the styling position moves forward by the length given to each setStyling call.
    // The tokens therefore have to follow one another without gaps, blanks included, or the later
    // colours would shift.
    startStyling(start);
    // May begin as false because the search above left start outside a conditional comment.
    bool conditional = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const TSqlToken& token = tokens[i];
        const QByteArrayView value(text.constData() + token.offset,
                                   static_cast<qsizetype>(token.length));
        int style = kDefault;
        switch (token.kind) {
        case TSqlTokenKind::Comment:
            style = kComment;
            break;
        case TSqlTokenKind::Conditional:
            conditional = true;
            style = kConditional;
            break;
        case TSqlTokenKind::Number:
            style = kNumber;
            break;
        case TSqlTokenKind::String:
            style = kString;
            break;
        case TSqlTokenKind::QuotedName:
            style = kQuotedName;
            break;
        case TSqlTokenKind::Word: {
            // Looks past blanks for the parenthesis, so "COUNT (" is treated like "COUNT(". In
            // "LEFT JOIN" the next token is a word, so LEFT stays a keyword. A comment in between
            // is not skipped.
            size_t next = i + 1;
            while (next < tokens.size() && tokens[next].kind == TSqlTokenKind::Blank)
                ++next;
            const bool paren = next < tokens.size() && tokens[next].kind == TSqlTokenKind::Symbol &&
                               text.at(static_cast<qsizetype>(tokens[next].offset)) == '(';
            style = WordStyle(value, paren);
            break;
        }
        case TSqlTokenKind::Symbol:
            // The closing mark ends the state but still belongs to the comment, so it takes its
            // colour here; the test after the switch no longer applies to it.
            if (conditional && value == QByteArrayView("*/")) {
                conditional = false;
                style = kConditional;
            }
            break;
        case TSqlTokenKind::Blank:
            break;
        }
        if (conditional)
            style = kConditional;
        setStyling(static_cast<int>(token.length), style);
    }
}
