/*
 * Small text and file helpers that share no state: trimming, strict integer parsing, quote-aware
 * splitting, decoding by byte-order mark, line splitting, angle and coordinate texts, version
 * texts, ASCII lower-casing, error texts and one-line escaping. Only SameNameWithExtension looks
 * at the file system.
 */
#include "core/Helpers.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

// Cuts every code point up to 0x20 (controls and space) from both ends, rather than Unicode
// whitespace; text made only of such characters gives an empty string.
QString TrimLowChars(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

std::optional<qint32> ParseInt32(const QString& text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    QString digits = text;
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.startsWith(u'-');
        digits.remove(0, 1);
    }
    int base = 10;
    // The hex prefix comes after the sign, so "-0x10" gives -16.
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits.remove(0, 2);
    }
    // A second sign, as in "+-5" or "0x-5", or a bare sign or prefix, is refused.
    if (digits.isEmpty() || digits.startsWith(u'+') || digits.startsWith(u'-'))
        return std::nullopt;
    bool ok = false;
    // Parsed as 64 bits so a magnitude past the 32-bit range is caught below instead of wrapping;
    // text past 64 bits already fails here.
    const qint64 magnitude = digits.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    const qint64 value = negative ? -magnitude : magnitude;
    // "2147483648" fails here, while "-2147483648" fits.
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<qint32>(value);
}

namespace {
bool IsQuote(char16_t c) { return c == u'\'' || c == u'"'; }
bool IsLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
} // namespace

int SplitStr(const QString& text, std::span<QString> out, QChar separator)
{
    // Only characters of the first 256 code points can act as separators or quotes.
    const bool separatorActive = separator.unicode() <= 0xFF;
    const qsizetype n = text.size();
    int found = 0;
    qsizetype i = 0;
    // Pieces end at the separator or a line break; runs of breaks are skipped and empty pieces
    // dropped, so "a||b" gives two pieces.
    while (i < n) {
        while (i < n && IsLineBreak(text[i].unicode()))
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        char16_t openQuote = 0;
        for (; i < n; ++i) {
            const char16_t c = text[i].unicode();
            // Inside quotes nothing ends the piece, line breaks included, until the same quote
            // character closes it; the quotes stay in the piece, and an unclosed quote runs to the
            // end.
            if (openQuote) {
                if (c == openQuote)
                    openQuote = 0;
                continue;
            }
            if ((separatorActive && c == separator.unicode()) || IsLineBreak(c))
                break;
            if (IsQuote(c))
                openQuote = c;
        }
        if (i > start) {
            // Pieces past out's size are counted but not stored, so a return above out.size()
            // shows the text held more.
            if (static_cast<size_t>(found) < out.size())
                out[found] = text.mid(start, i - start);
            ++found;
        }
        ++i; // the character that ended the piece belongs to no piece
    }
    return found;
}

QString DecodeTextFile(const QByteArray& bytes)
{
    // A byte-order mark picks UTF-16 of either byte order or UTF-8 and is dropped; text without
    // one is read as UTF-8.
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE).decode(QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE).decode(QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(QByteArrayView(bytes).sliced(3));
    return QString::fromUtf8(bytes);
}

QStringList SplitLines(const QString& text, qsizetype maxLines)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n && (maxLines < 0 || lines.size() < maxLines)) {
        qsizetype end = start;
        while (end < n && !IsLineBreak(text[end].unicode()))
            ++end;
        lines << text.mid(start, end - start);
        // "\r\n" counts as one break, and a break at the very end adds no empty line: "a\n" gives
        // one line, "a\n\nb" gives three.
        start = end + 1;
        if (end + 1 < n && text[end] == u'\r' && text[end + 1] == u'\n')
            ++start;
    }
    return lines;
}

namespace {
// Decimal text of a value already truncated toward zero; "-0" prints as "0".
QString WholeNumberText(double truncated)
{
    // -0.0 compares equal to 0.0, so a part of a small negative angle such as -0.5 degrees prints
    // "0", not "-0".
    if (truncated == 0.0)
        return QStringLiteral("0");
    return QString::number(truncated, 'f', 0);
}
} // namespace

TGpsinf DegToDms(double degrees)
{
    if (!std::isfinite(degrees))
        return {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    // Each part is truncated toward zero, so a negative angle gives negative parts: -12.5 gives
    // "-12", "-30", "0".
    const double wholeDegrees = std::trunc(degrees);
    const double minutes = (degrees - wholeDegrees) * 60.0;
    const double wholeMinutes = std::trunc(minutes);
    const double seconds = std::trunc((minutes - wholeMinutes) * 60.0);
    return {WholeNumberText(wholeDegrees), WholeNumberText(wholeMinutes), WholeNumberText(seconds)};
}

QString GetAppVersion()
{
#ifdef ORVEK_VERSION_TEXT
    const QString compiled = QStringLiteral(ORVEK_VERSION_TEXT);
#else
    const QString compiled;
#endif
    // Always four numbers, however many parts the build named.
    int parts[4] = {0, 0, 0, 0};
    const QStringList pieces = compiled.split(u'.');
    for (int i = 0; i < 4 && i < pieces.size(); ++i)
        parts[i] = pieces[i].toInt();
    return QString::asprintf("%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
}

qint32 VersionToInt(const QString& version)
{
    QString digits = version;
    digits.remove(u'.');
    const auto value = ParseInt32(TrimLowChars(digits));
    if (!value)
        throw ConversionError("'" + version.toStdString() + "' is not a valid integer value");
    return *value;
}

QString LowerAsciiLetters(const QString& text)
{
    QString lowered = text;
    // Only A-Z change, so the result does not depend on the locale and other letters stay as they
    // are.
    for (QChar& c : lowered)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return lowered;
}

QString CoordinateText(double degrees)
{
    char text[400];
    // Fixed notation with four decimals; if to_chars fails the length is 0 and the result is
    // empty.
    const auto written = std::to_chars(text, text + sizeof text, degrees, std::chars_format::fixed, 4);
    const qsizetype length = written.ec == std::errc() ? written.ptr - text : 0;
    // A tiny negative value rounds to "-0.0000", which is shown as "0.0000".
    if (length == 7 && std::memcmp(text, "-0.0000", 7) == 0)
        return QStringLiteral("0.0000");
    return QString::fromLatin1(text, length);
}

QString SystemErrorText(int error)
{
    static const std::pair<int, const char*> kTexts[] = {
        {ENOENT, "文件不存在"},          {EACCES, "没有权限"},           {EPERM, "没有权限"},
        {ENOSPC, "磁盘空间不足"},        {EDQUOT, "超出磁盘配额"},       {EROFS, "磁盘是只读的"},
        {EEXIST, "已有同名文件"},        {EIO, "读写出错（介质可能损坏）"}, {ENAMETOOLONG, "文件名太长"},
        {EISDIR, "这是一个文件夹"},      {ENOTDIR, "路径中有一项不是文件夹"}, {EMFILE, "打开的文件太多"},
        {EFBIG, "文件太大"},             {ENODEV, "设备已移除"},         {ENXIO, "设备已移除"},
        {ELOOP, "路径经过符号链接，可能指向别处"},
    };
    // Numbers not in the fixed table get the C library's text, decoded from the local 8-bit
    // encoding.
    for (const auto& [number, text] : kTexts)
        if (number == error)
            return QString::fromUtf8(text);
    return QString::fromLocal8Bit(std::strerror(error));
}

QString SameNameWithExtension(const QString& path, const QString& upperExtension)
{
    const QFileInfo file(path);
    const QString stem = file.path() + u'/' + file.completeBaseName();
    for (const QString& extension : {upperExtension, upperExtension.toLower()})
        if (QFileInfo::exists(stem + extension))
            return stem + extension;
    // Any other mix of cases: look at the folder's files once.
    QString pattern = file.completeBaseName() + u'.';
    // The extension's leading dot is skipped and each letter becomes a bracket of both cases, so
    // ".DNG" gives "stem.[Dd][Nn][Gg]"; the first match listed is returned.
    for (const QChar c : QStringView(upperExtension).mid(1))
        pattern += c.isLetter() ? QStringLiteral("[%1%2]").arg(c, c.toLower()) : QString(c);
    const QStringList others = QDir(file.path()).entryList({pattern}, QDir::Files | QDir::CaseSensitive);
    return others.isEmpty() ? QString() : file.path() + u'/' + others.front();
}

QString OneLineField(const QString& text)
{
    const auto plain = [](QChar c) { return c.unicode() >= 0x20 && c.unicode() != 0x7f && c != u'\\'; };
    if (std::all_of(text.cbegin(), text.cend(), plain))
        return text;
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            escaped += QStringLiteral("\\\\");
            break;
        case u'\t':
            escaped += QStringLiteral("\\t");
            break;
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        case u'\r':
            escaped += QStringLiteral("\\r");
            break;
        // Backslash is doubled so an escape in the output cannot be confused with input text;
        // other controls and DEL become "\x" with two hex digits, 0x1B as "\x1b".
        default:
            if (plain(c))
                escaped += c;
            else
                escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}
