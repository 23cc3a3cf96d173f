#include "transform/project_summary.h"

#include <QStringDecoder>

#include <optional>

#include "settings/project_name.h"
#include "transform/db/database_name.h"
#include "transform/shown_text.h"

namespace obroty {
namespace {

// The character set the site name is stored in (the database's default when
// the column has none of its own), in capitals; empty when unknown.
QString SiteNameCharacterSet(Connection& connection) {
    Query query(connection);
    query.setSql(QStringLiteral(
        "SELECT TRIM(COALESCE(CS.RDB$CHARACTER_SET_NAME, "
        "(SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE))) "
        "FROM RDB$RELATION_FIELDS RF "
        "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
        "WHERE RF.RDB$RELATION_NAME = 'ZAKLAD' AND RF.RDB$FIELD_NAME = 'NAZWA'"));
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

void ReadProjectSummary(Connection& connection, const QString& path, ProjectSummary& summary) {
    if (const auto refusal = ProjectNameRefusal(path)) {
        throw DatabaseError(*refusal);
    }
    connection.detach();
    connection.setDatabaseName(LocateDatabase(path).engineName);
    connection.attach();

    Query query(connection);
    // A name in a character set wider than the connection's would not pass
    // through it: its bytes come as they are stored and are decoded here.
    std::optional<QStringDecoder> decoder =
        DecoderBeyondWindows1250(SiteNameCharacterSet(connection));
    query.close();
    query.setSql(decoder ? QStringLiteral("SELECT CAST(NAZWA AS VARCHAR(32765) CHARACTER SET "
                                          "OCTETS) AS NAZWA FROM ZAKLAD")
                         : QStringLiteral("SELECT NAZWA FROM ZAKLAD"));
    query.open();
    // Octets come back one character per byte.
    const QString name = query.text(QStringLiteral("NAZWA"));
    summary.siteName = ShownSafely(decoder ? (*decoder)(name.toLatin1()) : name);
    query.close();

    query.setSql(QStringLiteral("SELECT COUNT(*) FROM EMITORY"));
    query.open();
    summary.emitterCount = query.text(0);
    query.close();

    connection.detach();
}

}  // namespace obroty
