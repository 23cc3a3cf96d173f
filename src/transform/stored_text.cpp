#include "transform/stored_text.h"

namespace obroty {
namespace {

QString QuotedIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The character set a column is stored in, in capitals; empty when unknown.
QString CharacterSetOf(Connection& connection, const QString& table, const QString& column) {
    Query query(connection);
    // Both names are catalogue names of the project, quoted as literals.
    QString quotedTable = table;
    quotedTable.replace(QLatin1Char('\''), QLatin1String("''"));
    QString quotedColumn = column;
    quotedColumn.replace(QLatin1Char('\''), QLatin1String("''"));
    query.setSql(QStringLiteral(
                     "SELECT TRIM(COALESCE(CS.RDB$CHARACTER_SET_NAME, "
                     "(SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE))) "
                     "FROM RDB$RELATION_FIELDS RF "
                     "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                     "LEFT JOIN RDB$CHARACTER_SETS CS "
                     "ON CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
                     "WHERE RF.RDB$RELATION_NAME = '%1' AND RF.RDB$FIELD_NAME = '%2'")
                     .arg(quotedTable, quotedColumn));
    query.open();
    const QString name = query.eof() ? QString() : query.text(0).trimmed().toUpper();
    query.close();
    return name;
}

// A decoder for a character set the program's connection cannot carry every
// character of; nothing for the sets it reads as they are (WIN1250, NONE:
// bytes taken for Windows-1250, ASCII) and for sets it does not know.
std::optional<QStringDecoder> DecoderBeyondWindows1250(const QString& characterSet) {
    if (characterSet.isEmpty() || characterSet == QLatin1String("WIN1250") ||
        characterSet == QLatin1String("NONE") || characterSet == QLatin1String("ASCII") ||
        characterSet == QLatin1String("OCTETS")) {
        return std::nullopt;
    }
    QByteArray name;
    if (characterSet == QLatin1String("UTF8") || characterSet == QLatin1String("UNICODE_FSS")) {
        name = "UTF-8";
    } else if (characterSet.startsWith(QLatin1String("WIN125"))) {
        name = "windows-" + characterSet.mid(3).toLatin1();
    } else if (characterSet.startsWith(QLatin1String("ISO8859_"))) {
        name = "ISO-8859-" + characterSet.mid(8).toLatin1();
    } else {
        return std::nullopt;
    }
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid()) {
        return std::nullopt;
    }
    return decoder;
}

}  // namespace

StoredTextColumn::StoredTextColumn(Connection& connection, const QString& table,
                                   const QString& column)
    : column_(column),
      decoder_(DecoderBeyondWindows1250(CharacterSetOf(connection, table, column))) {}

QString StoredTextColumn::selected() const {
    const QString quoted = QuotedIdentifier(column_);
    return decoder_ ? QStringLiteral("CAST(%1 AS VARCHAR(32765) CHARACTER SET OCTETS) AS %1")
                          .arg(quoted)
                    : quoted;
}

QString StoredTextColumn::decoded(const QString& fetched) {
    // Octets come back one character per byte.
    return decoder_ ? (*decoder_)(fetched.toLatin1()) : fetched;
}

}  // namespace obroty
