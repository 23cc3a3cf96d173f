/*
 * Fills a ProjectSummary from one project. After the name check it re-attaches the connection,
 * reads the decoded site name from ZAKLAD and the emitter count as text, and then detaches.
 */
#include "transform/project_summary.h"

#include "settings/project_name.h"
#include "transform/db/database_name.h"
#include "transform/shown_text.h"
#include "transform/stored_text.h"

namespace obroty {

void ReadProjectSummary(Connection& connection, const QString& path, ProjectSummary& summary) {
    if (const auto refusal = ProjectNameRefusal(path)) {
        throw DatabaseError(*refusal);
    }
    connection.detach();
    connection.setDatabaseName(LocateDatabase(path).engineName);
    connection.attach();

    Query query(connection);
    StoredTextColumn siteName(connection, QStringLiteral("ZAKLAD"), QStringLiteral("NAZWA"));
    query.setSql(QStringLiteral("SELECT %1 FROM ZAKLAD").arg(siteName.selected()));
    query.open();
    // Only the current first row is read. The column is found by name, which the OCTETS cast keeps
    // through its alias.
    summary.siteName = ShownSafely(siteName.decoded(query.text(QStringLiteral("NAZWA"))));
    query.close();

    query.setSql(QStringLiteral("SELECT COUNT(*) FROM EMITORY"));
    query.open();
    summary.emitterCount = query.text(0);
    query.close();

    connection.detach();
}

}  // namespace obroty
