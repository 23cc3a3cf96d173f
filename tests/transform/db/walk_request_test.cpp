// The engine request behind a table walk: its bytes for a small table are
// pinned (an unintended change of the request shows here first), and walks
// over tables whose row counts fall on and around batch boundaries read every
// row once and write exactly what was posted.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>

#include "project_fixture.h"
#include "transform/db/database.h"
#include "transform/db/firebird/walk_request.h"

namespace obroty {
namespace {

using firebird::TableWalkBlr;
using firebird::WalkField;
using firebird::WalkLayout;

QByteArray Hex(const std::vector<unsigned char>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex();
}

TEST(WalkRequestTest, BytesForASmallTableArePinned) {
    // Table T, V written, W only read, two rows per batch.
    const std::vector<unsigned char> blr =
        TableWalkBlr("T", {WalkField{"V", true}, WalkField{"W", false}}, 2);
    // Messages 0 and 1, variables n and found, two cursors over T, the batch
    // loop: two conditional fetches into the batch, send, receive, two
    // conditional fetches of the writing cursor with their key checks and the
    // modify of V (never W), then leave when the batch was not full.
    const std::string pinned =
        "050204000b001b1b1b1b070007000700070007000f010008000f0100080004010c001b1b1b1b070007000700"
        "0700070007000f010008000f0100080003000007000301000700a6000043014a015400ff0000a6010043014a"
        "015401ff0000a7000000a7000100110009020115070000001a0000082f1a00001507000000a7020000020117"
        "0001562900000004000117000157290001000500011600190009000115070001001a0000ffff082f1a000015"
        "07000100a7020000020117000156290002000600011700015729000300070001160019000a00011507000200"
        "1a0000ffff0e00011a000019000800082f1a000015070000001200ff0c010208311a00001507000000020115"
        "070000001a0100a7020100020830160119010a008000096261645f64626b6579ff0115070001001a0100ff08"
        "2f1a010015070000008000096261645f64626b6579ff082f1901080015070001000a010202082f1901040015"
        "07000100011901000017020156ffffffffff08311a00001507000100020115070000001a0100a70201000208"
        "30160119010b008000096261645f64626b6579ff0115070001001a0100ff082f1a0100150700000080000962"
        "61645f64626b6579ff082f1901090015070001000a010302082f190106001507000100011901020017030156"
        "ffffffffffff08331a000015070002001200ffffa7010000a7010100ff4c";
    EXPECT_EQ(Hex(blr).toStdString(), pinned);
    // Leaving out the rows of a transaction adds the condition to both cursors.
    const std::vector<unsigned char> skipping =
        TableWalkBlr("T", {WalkField{"V", true}, WalkField{"W", false}}, 2, 0x0102030405);
    EXPECT_EQ(skipping.size(), blr.size() + 2 * 15);
    EXPECT_NE(Hex(skipping).indexOf("0504030201000000"), -1);
}

TEST(WalkRequestTest, LayoutsAndLimits) {
    const WalkLayout layout{5, 250};
    EXPECT_EQ(layout.value(1, 2), 8u * 7);
    EXPECT_EQ(layout.null(0, 0), 8u * 1250);
    EXPECT_EQ(layout.rowCount(), 10u * 1250);
    EXPECT_EQ(layout.key(0), 10u * 1250 + 2);
    EXPECT_EQ(layout.batchLength(), 10u * 1250 + 2 + 8 * 250);
    EXPECT_EQ(layout.answerLength(), 10u * 1250 + 10 * 250);
    EXPECT_EQ(firebird::MaxWalkBatch(5), 250u);   // bounded by the request's contexts
    EXPECT_EQ(firebird::MaxWalkBatch(200), 32u);  // bounded by the message size
    EXPECT_THROW(TableWalkBlr("T", {WalkField{"V", true}}, 0), DatabaseError);
    EXPECT_THROW(TableWalkBlr("T", {WalkField{"V", true}}, 251), DatabaseError);
    EXPECT_THROW(TableWalkBlr("", {WalkField{"V", true}}, 1), DatabaseError);
}

// Row counts around the embedded batch (16 rows): each row read once, every
// third row written, the rest left as they were.
TEST(WalkRequestTest, RowCountsOnAndAroundBatchBoundaries) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const int rows : {0, 1, 15, 16, 17, 32, 33, 100}) {
        SCOPED_TRACE(rows);
        const QString file = dir.filePath(QStringLiteral("t%1.tavrin").arg(rows));
        test::ProjectSpec spec;
        spec.tables.push_back({QStringLiteral("T"),
                               {{QStringLiteral("ID"), QStringLiteral("INTEGER NOT NULL")},
                                {QStringLiteral("V"), QStringLiteral("DOUBLE PRECISION")}},
                               {}});
        test::CreateProject(file, spec);
        test::AddGeneratedRows(file, QStringLiteral("T"), rows,
                               {{QStringLiteral("ID"), QStringLiteral(":I")},
                                {QStringLiteral("V"), QStringLiteral(":I * 1.5")}});
        std::vector<int> expected;
        for (const test::Row& row :
             test::ReadRows(file, QStringLiteral("T"), QStringLiteral("ID"))) {
            expected.push_back(int(*row[0].number()));
        }
        ASSERT_EQ(int(expected.size()), rows);
        Connection connection({QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});
        connection.setDatabaseName(file);
        connection.attach();
        connection.transaction().start();
        Table table(connection);
        table.setTableName(QStringLiteral("T"));
        table.open();
        const int id = table.fieldByName(QStringLiteral("ID"));
        const int v = table.fieldByName(QStringLiteral("V"));
        std::vector<int> seen;
        for (table.first(); !table.eof(); table.next()) {
            seen.push_back(table.asInteger(id));
            EXPECT_EQ(table.asDouble(v), seen.back() * 1.5);
            if (seen.back() % 3 == 0) {
                table.edit();
                table.setDouble(v, -table.asDouble(v));
                table.post();
            }
        }
        table.close();
        connection.transaction().commit();
        connection.detach();

        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, expected);
        const test::Rows after = test::ReadRows(file, QStringLiteral("T"), QStringLiteral("ID"));
        ASSERT_EQ(int(after.size()), rows);
        for (const test::Row& row : after) {
            const int i = int(*row[0].number());
            EXPECT_EQ(row[1], test::Cell(i % 3 == 0 ? -i * 1.5 : i * 1.5)) << "row " << i;
        }
    }
}

}  // namespace
}  // namespace obroty
