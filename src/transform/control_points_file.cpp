/*
 * Reads and writes control-point lists as text. ParseControlPoints walks a text line by line:
 * WithoutComment strips the comment and picks the separator kind for that line, SplitFields cuts
 * the rest into fields, and each row of four or five fields becomes a ControlPoint once its
 * numbers pass ParseControlPointNumber and CoordinateRefusal. LoadControlPointsFile reads a file's
 * bytes in bounded pieces and lets DecodeControlPointsText choose the encoding. It rethrows parse
 * errors with the path in front, keeping whether they are limit errors. FormatControlPoints writes
 * semicolon-separated lines that the parser reads back, and SaveControlPointsFile hands them as
 * UTF-8 to WriteFileAtomically.
 */
#include "transform/control_points_file.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "numbers/plain_number.h"
#include "settings/file_operations.h"
#include "settings/line_breaks.h"
#include "transform/input_limits.h"

namespace obroty {
namespace {

// quoted tells a quoted empty field ("") from a missing one: only unquoted empty fields are
// dropped from the end of a line or refused.
struct Field {
    QString text;
    bool quoted = false;
};

// Chosen anew for each line, so one text may mix separator kinds.
enum class Separators {
    SemicolonOrTab,  // a comma is a decimal comma
    Blanks,          // a comma followed by a blank separates too
    Commas,
};

// Column names for messages, in the same order as the targets array in ParseControlPoints (x, y,
// X, Y).
const QString kColumnNames[] = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("X"),
                                QStringLiteral("Y")};

[[noreturn]] void LineError(int line, const QString& what) {
    throw ControlPointError(QStringLiteral("Wiersz %1: %2").arg(line).arg(what));
}

// The line without its comment, and which separators it uses.
QString WithoutComment(const QString& line, int number, Separators& separators) {
    // First pass: finds where an unquoted # starts the comment and whether any semicolon or tab
    // stands outside quotes; characters after the comment are never looked at.
    bool inQuotes = false;
    bool semicolonOrTab = false;
    qsizetype end = line.size();
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line[i];
        if (ch == QLatin1Char('"')) {
            inQuotes = !inQuotes;  // a doubled quote toggles twice
        } else if (!inQuotes && ch == QLatin1Char('#')) {
            end = i;
            break;
        } else if (!inQuotes && (ch == QLatin1Char(';') || ch == QLatin1Char('\t'))) {
            semicolonOrTab = true;
        }
    }
    // A quote left open at the end of the line (or before an unquoted #) is refused here, before
    // any splitting.
    if (inQuotes) {
        LineError(number, QStringLiteral("cudzysłów bez zamknięcia"));
    }
    // Blanks are sought only after trimming, so leading or trailing blanks alone never make a line
    // blank-separated.
    const QString content = line.left(end).trimmed();
    bool blanks = false;
    inQuotes = false;
    for (const QChar ch : content) {
        if (ch == QLatin1Char('"')) {
            inQuotes = !inQuotes;
        } else if (!inQuotes && ch == QLatin1Char(' ')) {
            blanks = true;
        }
    }
    // Semicolons or tabs win over blanks. For example "1;2,5" gives SemicolonOrTab, "120,00 45,50"
    // gives Blanks, and "E1,120.00,45.50" gives Commas.
    separators = semicolonOrTab ? Separators::SemicolonOrTab
                 : blanks       ? Separators::Blanks
                                : Separators::Commas;
    return content;
}

// Cuts a comment-free, trimmed line into fields under the separator kind WithoutComment chose,
// unquoting quoted fields.
std::vector<Field> SplitFields(const QString& text, int number, Separators separators) {
    std::vector<Field> fields;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // isBlank is false past the end, so the look-ahead at i + 1 on the last character stays in
    // range.
    auto isBlank = [&](qsizetype at) { return at < n && text[at] == QLatin1Char(' '); };
    auto skipBlanks = [&] {
        while (isBlank(i)) {
            ++i;
        }
    };
    // At a separator: consumes it and says so.
    auto takeSeparator = [&]() -> bool {
        if (i >= n) {
            return false;
        }
        const QChar ch = text[i];
        switch (separators) {
            case Separators::SemicolonOrTab:
                if (ch == QLatin1Char(';') || ch == QLatin1Char('\t')) {
                    ++i;
                    return true;
                }
                return false;
            case Separators::Commas:
                if (ch == QLatin1Char(',')) {
                    ++i;
                    return true;
                }
                return false;
            case Separators::Blanks:
                // A run of blanks with at most one comma in it is one separator: "1.5 2.5", "1.5,
                // 2.5" and "1.5 , 2.5" each give two fields. A comma with no blank after it, as in
                // "120,00", stays inside the field.
                if (ch == QLatin1Char(' ') || (ch == QLatin1Char(',') && isBlank(i + 1))) {
                    skipBlanks();
                    if (i < n && text[i] == QLatin1Char(',')) {
                        ++i;
                        skipBlanks();
                    }
                    return true;
                }
                return false;
        }
        return false;
    };
    for (;;) {
        if (separators != Separators::Blanks) {
            skipBlanks();
        }
        Field field;
        // Quoted field: a doubled quote stands for one, so "a""b" yields a"b; blanks, separators
        // and # inside are kept.
        if (i < n && text[i] == QLatin1Char('"')) {
            field.quoted = true;
            ++i;
            for (;;) {
                if (i >= n) {
                    LineError(number, QStringLiteral("cudzysłów bez zamknięcia"));
                }
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        field.text += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.text += text[i++];
            }
            if (separators != Separators::Blanks) {
                skipBlanks();
            }
            // After the closing quote, only blanks and then a separator or the line's end may
            // follow; anything else is reported with up to ten characters of it.
            if (i < n && !takeSeparator()) {
                LineError(number, QStringLiteral("po zamykającym cudzysłowie kolumny %1 stoi „%2”")
                                      .arg(fields.size() + 1)
                                      .arg(text.mid(i, 10)));
            }
            fields.push_back(field);
            if (i >= n) {
                break;
            }
            continue;
        }
        // Unquoted field: everything up to the next separator, trimmed afterwards.
        while (i < n && !takeSeparator()) {
            field.text += text[i++];
        }
        field.text = field.text.trimmed();
        fields.push_back(field);
        if (i >= n) {
            break;
        }
    }
    // A separator at the very end leaves an empty last field; so does a
    // spreadsheet's row of trailing separators.
    while (!fields.empty() && !fields.back().quoted && fields.back().text.isEmpty()) {
        fields.pop_back();
    }
    // An empty unquoted field elsewhere is refused: "1;;2" fails on column 2.
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (!fields[k].quoted && fields[k].text.isEmpty()) {
            LineError(number, QStringLiteral("kolumna %1 jest pusta").arg(k + 1));
        }
    }
    return fields;
}

// A name is written bare only when it holds no whitespace, semicolon, comma, # or quote and does
// not read as a number. Otherwise it is quoted with inner quotes doubled, so "12" is written as
// "\"12\"".
QString NeedsQuotes(const QString& name) {
    static const QRegularExpression plain(QStringLiteral(R"(^[^\s;,#"]+$)"));
    if (plain.match(name).hasMatch() && !ParseControlPointNumber(name)) {
        return name;
    }
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// QString::number uses a decimal point regardless of locale, and FloatingPointShortest gives the
// fewest digits that read back to the same double, e.g. 0.1 is written as 0.1.
QString NumberText(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

std::optional<double> ParseControlPointNumber(const QString& text) {
    // Text that PlainNumberWithPoint does not accept yields nothing; what it returns is converted
    // instead of the original text.
    const std::optional<QString> dotted = PlainNumberWithPoint(text);
    if (!dotted) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = dotted->toDouble(&ok);  // C locale, nearest double
    // A failed conversion and a non-finite result are both refused, so no infinity or NaN reaches
    // a coordinate.
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::vector<ControlPoint> ParseControlPoints(const QString& text) {
    std::vector<ControlPoint> points;
    QString unified = WithLineFeeds(text);
    // A byte-order mark left at the very start would otherwise become part of the first field.
    if (unified.startsWith(QChar(0xFEFF))) {
        unified.remove(0, 1);
    }
    bool seenContent = false;
    // Line by line, without a list of them all: a text may hold millions.
    int number = 0;
    // The bound is <= so that a last line without a line feed is still read. A text ending in a
    // line feed yields one more, empty, line, and an empty text yields one empty line; both are
    // skipped.
    for (qsizetype start = 0; start <= unified.size();) {
        qsizetype end = unified.indexOf(QLatin1Char('\n'), start);
        if (end < 0) {
            end = unified.size();
        }
        ++number;
        const qsizetype length = end - start;
        const qsizetype lineStart = start;
        // start moves on before the length check and the continues below, so each path advances to
        // the next line.
        start = end + 1;
        // The length is checked before the line is copied or scanned.
        if (length > kControlPointsLineMaxChars) {
            throw ControlPointsLimitError(QStringLiteral("Wiersz %1: dłuższy niż %2 znaków")
                                              .arg(number)
                                              .arg(kControlPointsLineMaxChars));
        }
        Separators separators;
        const QString content = WithoutComment(unified.mid(lineStart, length), number, separators);
        if (content.isEmpty()) {
            continue;
        }
        const std::vector<Field> fields = SplitFields(content, number, separators);
        if (fields.empty()) {
            continue;
        }
        // Only the first line with fields can be a header, and only when none of its fields is a
        // number: "x;y;X;Y" is skipped, while "P1;1;2;3;4" is data. A later line without numbers
        // is an error.
        const bool first = !seenContent;
        seenContent = true;
        if (first) {
            bool anyNumber = false;
            for (const Field& field : fields) {
                anyNumber = anyNumber || ParseControlPointNumber(field.text).has_value();
            }
            if (!anyNumber) {
                continue;  // the header
            }
        }
        if (fields.size() != 4 && fields.size() != 5) {
            LineError(number,
                      QStringLiteral("oczekiwano 4 kolumn (x y X Y) albo 5 (nazwa x y X Y), "
                                     "jest %1")
                          .arg(fields.size()));
        }
        ControlPoint point;
        // offset is 1 when a name leads the row, shifting the four numbers one column right.
        const std::size_t offset = fields.size() - 4;
        if (offset == 1) {
            point.name = fields[0].text;
        }
        double* const targets[] = {&point.x, &point.y, &point.X, &point.Y};
        for (std::size_t k = 0; k < 4; ++k) {
            const Field& field = fields[offset + k];
            const std::optional<double> value = ParseControlPointNumber(field.text);
            if (!value) {
                // Column numbers count the name column too, so in a five-field row x is column 2.
                LineError(number, QStringLiteral("kolumna %1 (%2): „%3” nie jest liczbą")
                                      .arg(offset + k + 1)
                                      .arg(kColumnNames[k], field.text));
            }
            // A refusal from CoordinateRefusal is thrown as a limit error rather than a plain one,
            // with the line number in front.
            if (const auto refusal =
                    CoordinateRefusal(QStringLiteral("kolumna %1 (%2): współrzędna")
                                          .arg(offset + k + 1)
                                          .arg(kColumnNames[k]),
                                      *value)) {
                throw ControlPointsLimitError(
                    QStringLiteral("Wiersz %1: %2").arg(number).arg(*refusal));
            }
            *targets[k] = *value;
        }
        // The count is checked before the push, so exactly kControlPointsMaxPairs pairs are
        // accepted and the row after them throws.
        if (points.size() == std::size_t(kControlPointsMaxPairs)) {
            throw ControlPointsLimitError(QStringLiteral("Wiersz %1: więcej niż %2 par punktów")
                                              .arg(number)
                                              .arg(kControlPointsMaxPairs));
        }
        points.push_back(point);
    }
    return points;
}

QString DecodeControlPointsText(const QByteArray& bytes) {
    // Only the first four bytes are examined for a byte-order mark; when one is found, that
    // encoding is used without any validity check.
    if (std::optional<QStringConverter::Encoding> bom =
            QStringConverter::encodingForData(bytes.left(4))) {
        QStringDecoder decoder(*bom);
        return decoder(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8(bytes);
    // hasError is checked after the whole array has been decoded, so one bad sequence anywhere
    // sends the text to the Windows-1250 decoder.
    if (!utf8.hasError()) {
        return text;
    }
    QStringDecoder windows1250("windows-1250");
    // Whether the windows-1250 decoder exists depends on Qt's build. Without it, Latin-1 maps each
    // byte to one character and cannot fail.
    if (windows1250.isValid()) {
        return windows1250(bytes);
    }
    return QString::fromLatin1(bytes);
}

std::vector<ControlPoint> LoadControlPointsFile(const QString& path) {
    // QFile::encodeName gives the name's bytes in the system's file-name encoding.
    return LoadControlPointsFile(path, QFile::encodeName(path));
}

std::vector<ControlPoint> LoadControlPointsFile(const QString& path, const QByteArray& localName) {
    // The file is opened with POSIX open so that a raw byte name works. O_CLOEXEC keeps the
    // descriptor from passing to child processes, and errno is read straight after the failed
    // call.
    const int descriptor = ::open(localName.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw ControlPointError(
            QStringLiteral("Nie można odczytać pliku %1: %2").arg(path, SystemErrorText(errno)));
    }
    QFile file;
    // With AutoCloseHandle, QFile closes the descriptor from here on; when this open fails, the
    // descriptor is closed by hand instead.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        throw ControlPointError(
            QStringLiteral("Nie można odczytać pliku %1: %2").arg(path, file.errorString()));
    }
    // In pieces and never past the limit: the file may be a device or a pipe
    // that never ends.
    QByteArray bytes;
    // A regular file's reported size lets an oversized file be refused without reading it; the
    // loop below still stops for sources whose size says nothing.
    const bool tooLarge = file.size() > kControlPointsFileMaxBytes;
    while (!tooLarge && bytes.size() <= kControlPointsFileMaxBytes) {
        constexpr qint64 kPiece = 1024 * 1024;
        const QByteArray piece =
            file.read(std::min<qint64>(kPiece, kControlPointsFileMaxBytes + 1 - bytes.size()));
        // An empty piece is either the end of the data or a read error; error() tells the two
        // apart.
        if (piece.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                throw ControlPointError(QStringLiteral("Nie można odczytać pliku %1: %2")
                                            .arg(path, file.errorString()));
            }
            break;
        }
        bytes += piece;
    }
    if (tooLarge || bytes.size() > kControlPointsFileMaxBytes) {
        throw ControlPointsLimitError(QStringLiteral("%1, plik punktów większy niż %2 MiB")
                                          .arg(path)
                                          .arg(kControlPointsFileMaxBytes / (1024 * 1024)));
    }
    try {
        return ParseControlPoints(DecodeControlPointsText(bytes));
    } catch (const ControlPointsLimitError& error) {
        throw ControlPointsLimitError(path + QStringLiteral(", ") + error.message());
    } catch (const ControlPointError& error) {
        throw ControlPointError(path + QStringLiteral(", ") + error.message());
    }
}

QString FormatControlPoints(const std::vector<ControlPoint>& points) {
    // Any one named point makes the name column appear on every row.
    bool named = false;
    for (const ControlPoint& point : points) {
        named = named || !point.name.isEmpty();
    }
    // The column line starts with #, so reading the file back treats it as a comment rather than a
    // header.
    QString text = named ? QStringLiteral("# nazwa;x;y;X;Y\n") : QStringLiteral("# x;y;X;Y\n");
    for (const ControlPoint& point : points) {
        QStringList fields;
        if (named) {
            // An empty name is written as "" so the row keeps five fields; a bare empty first
            // field would be refused as an empty column.
            fields << (point.name.isEmpty() ? QStringLiteral("\"\"") : NeedsQuotes(point.name));
        }
        fields << NumberText(point.x) << NumberText(point.y) << NumberText(point.X)
               << NumberText(point.Y);
        // Semicolons make the parser choose SemicolonOrTab, and the numbers' decimal points read
        // back unchanged under it.
        text += fields.join(QLatin1Char(';')) + QLatin1Char('\n');
    }
    return text;
}

void SaveControlPointsFile(const QString& path, const std::vector<ControlPoint>& points,
                           const NewFileOptions& options) {
    try {
        // Failures from the write surface as InOutError and are rethrown as ControlPointError with
        // the path.
        WriteFileAtomically(path, FormatControlPoints(points).toUtf8(), options);
    } catch (const InOutError& error) {
        throw ControlPointError(QStringLiteral("Nie można zapisać pliku %1: %2")
                                    .arg(path, QString::fromUtf8(error.what())));
    }
}

}  // namespace obroty
