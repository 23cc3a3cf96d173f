#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "project_fixture.h"
#include "transform/db/database.h"

using namespace obroty;
using namespace obroty::test;

namespace {

TEST(ReadOnlyTransactionTest, RefusesAWriteAndKeepsTheRow) {
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("projekt.tavrin"));
    Connection connection{{QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")}};
    CreateProject(project, StandardProject());
    connection.setDatabaseName(project);
    connection.attach();
    connection.transaction().startReadOnly();
    Table table(connection);
    table.setTableName(QStringLiteral("EMITORY"));
    table.open();
    table.first();
    table.edit();
    table.setDouble(table.fieldByName(QStringLiteral("XE")), 1);
    // Writes travel to the engine in batches: the refusal comes at the post or,
    // at the latest, when the walk hands its last batch over on closing.
    EXPECT_THROW(
        {
            table.post();
            table.close();
        },
        DatabaseError);
    connection.transaction().rollback();
    connection.detach();
    EXPECT_EQ(ReadRows(project, QStringLiteral("EMITORY"), QStringLiteral("ID"))[0][2],
              Cell(5412.35));
}

}  // namespace
