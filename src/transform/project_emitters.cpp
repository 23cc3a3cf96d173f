/*
 * Reads each emitter's position and a label to recognise it by. The project name is checked and
 * located, and the connection is re-attached to it. The first text column of EMITORY is then found
 * through the catalogue, and one query reads XE, YE and that column. StoredTextColumn decides how
 * the label column is selected and decoded. A scope guard detaches the connection whatever is
 * thrown after the attach.
 */
#include "transform/project_emitters.h"

#include <QScopeGuard>

#include <optional>

#include "settings/project_name.h"
#include "transform/db/database_name.h"
#include "transform/shown_text.h"
#include "transform/stored_text.h"

namespace obroty {
namespace {

// The first CHAR or VARCHAR column of EMITORY in column order, if any.
QString FirstTextColumn(Connection& connection) {
    Query query(connection);
    query.setSql(
        QStringLiteral("SELECT TRIM(RF.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS RF "
                       "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                       "WHERE RF.RDB$RELATION_NAME = 'EMITORY' AND F.RDB$FIELD_TYPE IN (14, 37) "
                       "ORDER BY RF.RDB$FIELD_POSITION"));
    query.open();
    // When there is no such column, the name is empty, which keeps the label out of both the query
    // and the result.
    const QString name = query.eof() ? QString() : query.text(0);
    query.close();
    return name;
}

}  // namespace

std::vector<ProjectEmitter> ReadProjectEmitters(Connection& connection, const QString& path) {
    if (const auto refusal = ProjectNameRefusal(path)) {
        throw DatabaseError(*refusal);
    }
    const DatabaseLocation location = LocateDatabase(path);
    if (!location.found) {
        throw DatabaseError(QStringLiteral("Nie znaleziono pliku projektu: ") + path);
    }
    connection.detach();
    connection.setDatabaseName(location.engineName);
    connection.attach();
    // The guard is set up only after attach succeeds, so a failed attach leaves nothing for it to
    // undo.
    const auto detach = qScopeGuard([&connection] {
        try {
            connection.detach();
        } catch (const std::exception&) {
            // Nothing was written; the failure that brought us here is the one to report.
        }
    });

    const QString labelColumn = FirstTextColumn(connection);
    std::optional<StoredTextColumn> label;
    if (!labelColumn.isEmpty()) {
        label.emplace(connection, QStringLiteral("EMITORY"), labelColumn);
    }
    std::vector<ProjectEmitter> emitters;
    {
        Query query(connection);
        QString sql = QStringLiteral("SELECT XE, YE");
        if (label) {
            sql += QStringLiteral(", ") + label->selected();
        }
        query.setSql(sql + QStringLiteral(" FROM EMITORY"));
        query.open();
        for (; !query.eof(); query.next()) {
            // Numbers arrive as text with 15 significant digits: exact for the
            // positions a project stores (rounded to 0.01).
            const QString x = query.text(0);
            const QString y = query.text(1);
            // A NULL XE or YE arrives as empty text, and such a row is skipped rather than read as
            // 0.
            if (x.isEmpty() || y.isEmpty()) {
                continue;
            }
            ProjectEmitter emitter;
            emitter.x = x.toDouble();
            emitter.y = y.toDouble();
            if (label) {
                // The label is decoded from its stored character set, trimmed of padding and
                // flattened to one line.
                emitter.label = ShownOnOneLine(label->decoded(query.text(2)).trimmed());
            }
            emitters.push_back(emitter);
        }
        query.close();
    }
    connection.detach();
    return emitters;
}

}  // namespace obroty
