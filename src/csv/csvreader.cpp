#include "csv/csvreader.h"

#include <QStringDecoder>

namespace Csv {
namespace {

const QByteArray Utf8Mark = QByteArrayLiteral("\xEF\xBB\xBF");
const QByteArray Utf16LEMark = QByteArrayLiteral("\xFF\xFE");
const QByteArray Utf16BEMark = QByteArrayLiteral("\xFE\xFF");
constexpr char16_t ByteOrderMark = 0xFEFF;

const QString SaveAsUtf8 = QStringLiteral("збережіть аркуш як «Текст CSV» у кодуванні UTF-8");

// Where a place in the text is: its line and its character in the line, from 1.
ReadError errorAt(const QString &text, qsizetype at, const QString &message)
{
    const qsizetype lineStart = text.lastIndexOf(u'\n', at - 1 < 0 ? 0 : at - 1);
    const bool firstLine = at == 0 || lineStart < 0;
    return ReadError{int(text.left(at).count(u'\n')) + 1, int(firstLine ? at + 1 : at - lineStart), message};
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 (RFC 3629: no overlong forms,
// no surrogates, nothing past U+10FFFF).
int utf8SequenceAt(const QByteArray &bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return i < bytes.size() ? uchar(bytes.at(i)) : 0; };
    const uchar lead = byte(at);
    if (lead < 0x80)
        return 1;
    int length = 0;
    uchar low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

// The first byte that is not part of UTF-8 text, or -1.
qsizetype firstNotUtf8(const QByteArray &bytes)
{
    for (qsizetype at = 0; at < bytes.size();) {
        const int length = utf8SequenceAt(bytes, at);
        if (length == 0)
            return at;
        at += length;
    }
    return -1;
}

ReadError notUtf8(const QByteArray &bytes, qsizetype bad, const QString &what)
{
    const qsizetype lineStart = bytes.lastIndexOf('\n', bad) + 1;
    const int column = int(QString::fromUtf8(bytes.mid(lineStart, bad - lineStart)).size()) + 1;
    return ReadError{int(bytes.left(bad).count('\n')) + 1, column,
                     what.arg(QStringLiteral("%1").arg(uchar(bytes.at(bad)), 2, 16, QLatin1Char('0')).toUpper())};
}

// The letters of Ukrainian and Russian text.
bool isCyrillicLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0410 && u <= 0x044F) || u == 0x0401 || u == 0x0451 || u == 0x0404 || u == 0x0454 || u == 0x0406
        || u == 0x0456 || u == 0x0407 || u == 0x0457 || u == 0x0490 || u == 0x0491;
}

// The signs a typed list holds besides letters: quotes, dashes, apostrophes, №, a
// non-breaking space.
bool isTypographic(QChar c)
{
    static const QString signs = QStringLiteral("\u00A0\u00AB\u00BB\u02BC\u2013\u2014\u2018\u2019\u201C\u201D\u201E\u2026\u2116");
    return signs.contains(c);
}

// Whether a word (a run of letters) is written as words are: Cyrillic letters not mixed
// with Latin ones, no capital after a small letter.
bool isPlainWord(QStringView word)
{
    bool cyrillic = false, latin = false, small = false;
    for (const QChar c : word) {
        cyrillic = cyrillic || isCyrillicLetter(c);
        latin = latin || c.unicode() < 0x80;
        if (c.isUpper() && small)
            return false;
        small = small || c.isLower();
    }
    return !(cyrillic && latin);
}

// Whether a text read in a single-byte code page is Cyrillic text as a whole: past ASCII
// only Cyrillic letters and the usual signs, its words plain, and at least one word of
// Cyrillic letters. A file in another encoding read so gives stray signs (UTF-8 in cp1251:
// "Р°") or words of mixed case (KOI8-U in cp1251: "рЕФТЕОЛП").
bool readsAsCyrillicText(const QString &text)
{
    bool cyrillicWord = false;
    qsizetype wordStart = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const QChar c = i < text.size() ? text.at(i) : QChar(u' ');
        if (c.unicode() >= 0x80 && !isCyrillicLetter(c) && !isTypographic(c))
            return false;
        if (c.isLetter()) {
            if (wordStart < 0)
                wordStart = i;
            continue;
        }
        if (wordStart >= 0) {
            const QStringView word = QStringView(text).mid(wordStart, i - wordStart);
            if (!isPlainWord(word))
                return false;
            cyrillicWord = cyrillicWord || (word.size() > 1 && isCyrillicLetter(word.front()));
            wordStart = -1;
        }
    }
    return cyrillicWord;
}

// Whether UTF-8 text holds only what a list is typed in: Latin and Cyrillic letters and
// the usual signs. "Лі;Сі" saved in cp1251 is valid UTF-8 too, but reads as "˳;ѳ".
bool readsAsTypedText(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 && !(u >= 0xA0 && u <= 0x17F) && !isCyrillicLetter(c) && !(u >= 0x2010 && u <= 0x206F)
            && !isTypographic(c) && u != 0x20AC)
            return false;
    }
    return true;
}

QString decodedIn(const char *name, const QByteArray &bytes)
{
    QStringDecoder decoder(name);
    if (!decoder.isValid())
        throw ReadError{1, 0, QStringLiteral("перетворювача з кодування %1 у цій збірці Qt немає; %2")
                                  .arg(QString::fromLatin1(name), SaveAsUtf8)};
    return decoder.decode(bytes);
}

QString strictUtf8(const QByteArray &bytes, const QString &what)
{
    const qsizetype bad = firstNotUtf8(bytes);
    if (bad >= 0)
        throw notUtf8(bytes, bad, what);
    return QString::fromUtf8(bytes);
}

QString utf16(const QByteArray &bytes, QStringDecoder::Encoding order)
{
    if (bytes.size() % 2 != 0)
        throw ReadError{int(bytes.count('\n')) + 1, 0,
                        QStringLiteral("файл UTF-16 обривається посеред знака (непарна кількість байтів); "
                                       "збережіть аркуш ще раз")};
    QStringDecoder decoder(order, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    const qsizetype bad = text.indexOf(QChar(QChar::ReplacementCharacter));
    if (decoder.hasError() && bad >= 0)
        throw errorAt(text, bad, QStringLiteral("тут у файлі UTF-16 непарний сурогатний знак; збережіть аркуш ще раз"));
    return text;
}

QString nulRefusal()
{
    return QStringLiteral("у файлі є нульовий байт, тож це не текст CSV (можливо, книга електронної таблиці або "
                          "UTF-16 без мітки порядку байтів: збережіть аркуш як «Текст CSV» або вкажіть --encoding utf-16)");
}

// The file as the user named its encoding.
QString decodedAsChosen(const QByteArray &bytes, Choice choice, Encoding *encoding)
{
    const bool utf8Mark = bytes.startsWith(Utf8Mark);
    const bool utf16Mark = bytes.startsWith(Utf16LEMark) || bytes.startsWith(Utf16BEMark);
    if (choice == Choice::Utf16) {
        *encoding = bytes.startsWith(Utf16BEMark) ? Encoding::Utf16BE : Encoding::Utf16LE;
        // Without a mark the order a Windows spreadsheet writes, little-endian.
        return utf16(utf16Mark ? bytes.mid(2) : bytes,
                     *encoding == Encoding::Utf16BE ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE);
    }
    if ((utf8Mark && choice != Choice::Utf8) || utf16Mark)
        throw ReadError{1, 1, QStringLiteral("файл починається міткою порядку байтів %1, а вказано інше кодування; "
                                             "приберіть --encoding або вкажіть --encoding %2")
                                  .arg(utf8Mark ? QStringLiteral("UTF-8") : QStringLiteral("UTF-16"),
                                       utf8Mark ? QStringLiteral("utf-8") : QStringLiteral("utf-16"))};
    if (bytes.contains('\0'))
        throw ReadError{int(bytes.left(bytes.indexOf('\0')).count('\n')) + 1, 0, nulRefusal()};
    if (choice == Choice::Utf8) {
        *encoding = utf8Mark ? Encoding::Utf8WithMark : Encoding::Utf8;
        return strictUtf8(bytes.mid(utf8Mark ? Utf8Mark.size() : 0),
                          QStringLiteral("байт 0x%1 не є частиною тексту UTF-8, а вказано --encoding utf-8"));
    }
    *encoding = choice == Choice::Cp1251 ? Encoding::Cp1251 : Encoding::Koi8u;
    return decodedIn(choice == Choice::Cp1251 ? "windows-1251" : "KOI8-U", bytes);
}

// The file's encoding told from its bytes: a mark says it; else UTF-8 that reads as typed
// text; else a single-byte code page only when the whole file reads as Cyrillic text in
// exactly one of them, and it is cp1251. Never one byte deciding for the whole file.
QString decodedAsGuessed(const QByteArray &bytes, Encoding *encoding)
{
    if (bytes.startsWith(Utf16LEMark) || bytes.startsWith(Utf16BEMark))
        return decodedAsChosen(bytes, Choice::Utf16, encoding);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        throw ReadError{int(bytes.left(nul).count('\n')) + 1, 0, nulRefusal()};
    if (bytes.startsWith(Utf8Mark)) {
        *encoding = Encoding::Utf8WithMark;
        return strictUtf8(bytes.mid(Utf8Mark.size()),
                          QStringLiteral("файл починається міткою UTF-8, але байт 0x%1 не є частиною тексту UTF-8; "
                                         "виправте цей рядок або збережіть аркуш ще раз"));
    }
    const qsizetype bad = firstNotUtf8(bytes);
    if (bad < 0 && readsAsTypedText(QString::fromUtf8(bytes))) {
        *encoding = Encoding::Utf8;
        return QString::fromUtf8(bytes);
    }
    const QString cp1251 = decodedIn("windows-1251", bytes);
    const bool inCp1251 = readsAsCyrillicText(cp1251);
    const bool inKoi8u = readsAsCyrillicText(decodedIn("KOI8-U", bytes));
    if (inCp1251 && !inKoi8u) {
        *encoding = Encoding::Cp1251;
        return cp1251;
    }
    if (bad < 0) { // UTF-8 of signs rarely typed, but UTF-8 all the same
        *encoding = Encoding::Utf8;
        return QString::fromUtf8(bytes);
    }
    const QString advice = inKoi8u && !inCp1251
        ? QStringLiteral("схоже на KOI8-U: вкажіть --encoding koi8-u")
        : inKoi8u ? QStringLiteral("файл однаково читається і як cp1251, і як KOI8-U: вкажіть --encoding cp1251 "
                                   "або --encoding koi8-u")
                  : QStringLiteral("якщо файл в іншому кодуванні, вкажіть його: --encoding cp1251, koi8-u або utf-16");
    throw notUtf8(bytes, bad, QStringLiteral("байт 0x%1 не є частиною тексту UTF-8, а весь файл не читається як "
                                             "кириличний текст cp1251; ") + advice + QStringLiteral(", або ") + SaveAsUtf8);
}

// A mark inside the text: two files joined, the second with its own mark.
void refuseInnerMark(const QString &text)
{
    const qsizetype mark = text.indexOf(QChar(ByteOrderMark));
    if (mark >= 0)
        throw errorAt(text, mark, QStringLiteral("мітка порядку байтів посеред файлу: схоже, тут починається другий файл, "
                                                 "дописаний до першого; видаліть мітку й другий рядок заголовка"));
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        throw errorAt(text, nul, nulRefusal());
}

// cp1251 has no apostrophe ʼ; a spreadsheet saving such a sheet in it writes '?' instead.
void refuseLostLetters(const QString &text)
{
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        if (text.at(i) == u'?' && text.at(i - 1).isLetter() && text.at(i + 1).isLetter()) {
            const auto inWord = [&](qsizetype at) { return text.at(at).isLetter() || text.at(at) == u'?'; };
            qsizetype start = i, end = i;
            while (start > 0 && inWord(start - 1))
                --start;
            while (end < text.size() && inWord(end))
                ++end;
            const QString word = text.mid(start, end - start);
            throw errorAt(text, i, QStringLiteral("знак «?» між літерами («%1»): у кодуванні cp1251 немає апострофа ʼ, "
                                                  "і електронна таблиця, зберігаючи аркуш у ньому, ставить замість "
                                                  "нього «?»; %2 і імпортуйте знову")
                                       .arg(word, SaveAsUtf8));
        }
    }
}

// Whichever of ',', ';' and tab the header line uses most often outside quotes; ';' when
// it has none (one column: the separator never matters then).
QChar separatorOf(const QString &text)
{
    int commas = 0;
    int semicolons = 0;
    int tabs = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r'))
            break;
        else if (!quoted && c == u',')
            ++commas;
        else if (!quoted && c == u';')
            ++semicolons;
        else if (!quoted && c == u'\t')
            ++tabs;
    }
    if (tabs > commas && tabs > semicolons)
        return QLatin1Char('\t');
    return commas > semicolons ? QLatin1Char(',') : QLatin1Char(';');
}

// Walks the text one record at a time, counting lines as it goes.
class Parser
{
public:
    // The text is held by reference and must outlive the parser.
    Parser(const QString &text, QChar separator) : m_text(text), m_separator(separator) {}

    bool atEnd() const { return m_pos >= m_text.size(); }

    Record next()
    {
        Record record;
        record.line = m_line;
        for (;;) {
            // field() stops in front of a separator or line break and leaves it for the code
            // below. After a separator the loop always reads another field, so "a;" gives two
            // fields, the second empty.
            record.fields << field();
            if (atEnd())
                return record;
            const QChar c = m_text.at(m_pos++);
            if (c == m_separator)
                continue;
            // CR LF is taken as one line end, so the line counter moves once. A CR alone ends the
            // record too.
            if (c == u'\r' && !atEnd() && m_text.at(m_pos) == u'\n')
                ++m_pos;
            ++m_line;
            return record;
        }
    }

private:
    bool endsField(QChar c) const { return c == m_separator || c == u'\r' || c == u'\n'; }

    QString field()
    {
        // A quote opens a quoted field only as its first character; in ab"c it is kept as plain
        // text.
        if (!atEnd() && m_text.at(m_pos) == u'"')
            return quotedField();
        const qsizetype start = m_pos;
        while (!atEnd() && !endsField(m_text.at(m_pos)))
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

    QString quotedField()
    {
        const int opened = m_line;
        ++m_pos;
        QString value;
        for (;;) {
            if (atEnd())
                throw ReadError{opened, 0, QStringLiteral("лапки, відкриті в цьому рядку, ніде не закрито")};
            const QChar c = m_text.at(m_pos++);
            if (c == u'"' && !atEnd() && m_text.at(m_pos) == u'"') {
                value += c; // a quote inside is written twice
                ++m_pos;
            } else if (c == u'"') {
                break;
            } else {
                if (c == u'\n')
                    ++m_line;
                value += c;
            }
        }
        if (!atEnd() && !endsField(m_text.at(m_pos)))
            throw ReadError{m_line, 0, QStringLiteral("після лапок, що закривають значення «%1», стоїть «%2», а не роздільник")
                                        .arg(value, m_text.at(m_pos))};
        return value;
    }

    const QString &m_text;
    QChar m_separator;
    qsizetype m_pos = 0;
    int m_line = 1;
};

// Quoted empty fields count as empty as well, but a field of spaces does not, so a line with just
// a space is kept as a record.
bool isBlank(const Record &record)
{
    for (const QString &field : record.fields) {
        if (!field.isEmpty())
            return false;
    }
    return true;
}

} // namespace

QStringList choiceWords()
{
    return {QStringLiteral("utf-8"), QStringLiteral("cp1251"), QStringLiteral("koi8-u"), QStringLiteral("utf-16")};
}

bool choiceNamed(const QString &word, Choice *choice)
{
    static const Choice choices[] = {Choice::Utf8, Choice::Cp1251, Choice::Koi8u, Choice::Utf16};
    const qsizetype at = choiceWords().indexOf(word.toLower());
    if (at < 0)
        return false;
    *choice = choices[at];
    return true;
}

QString decode(const QByteArray &bytes, Choice choice, Encoding *encoding)
{
    const QString text = choice == Choice::Guess ? decodedAsGuessed(bytes, encoding) : decodedAsChosen(bytes, choice, encoding);
    refuseInnerMark(text);
    if (*encoding == Encoding::Cp1251)
        refuseLostLetters(text);
    return text;
}

Table read(const QByteArray &bytes, Choice choice)
{
    Table table;
    const QString text = decode(bytes, choice, &table.encoding);
    table.separator = separatorOf(text);
    Parser parser(text, table.separator);
    while (!parser.atEnd()) {
        Record record = parser.next();
        if (!isBlank(record))
            table.records << std::move(record);
    }
    return table;
}

QString encodingName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return QStringLiteral("UTF-8");
    case Encoding::Utf8WithMark:
        return QStringLiteral("UTF-8 з міткою порядку байтів");
    case Encoding::Cp1251:
        return QStringLiteral("cp1251");
    case Encoding::Koi8u:
        return QStringLiteral("KOI8-U");
    case Encoding::Utf16LE:
        return QStringLiteral("UTF-16 LE");
    case Encoding::Utf16BE:
        return QStringLiteral("UTF-16 BE");
    }
    return QString();
}

QString separatorName(QChar separator)
{
    return separator == u'\t' ? QStringLiteral("табуляція") : QStringLiteral("«%1»").arg(separator);
}

} // namespace Csv
