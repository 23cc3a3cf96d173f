// The engine request behind a table walk: its bytes for a small table are
// pinned (an unintended change of the request shows here first), and walks
// over tables whose row counts fall on and around batch boundaries read every
// row once and write exactly what was posted.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include "project_fixture.h"
#include "transform/db/database.h"
#include "transform/db/firebird/walk_request.h"

namespace obroty {
namespace {

using firebird::TableWalkBlr;
using firebird::WalkField;
using firebird::WalkLayout;

// A connection to the file with its transaction started.
std::unique_ptr<Connection> AttachedInATransaction(const QString& file) {
    auto connection = std::make_unique<Connection>(
        ConnectionParameters{QStringLiteral("SYSDBA"), QStringLiteral("plumbevan")});
    connection->setDatabaseName(file);
    connection->attach();
    connection->transaction().start();
    return connection;
}

QByteArray Hex(const std::vector<unsigned char>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex();
}

TEST(WalkRequestTest, BytesForASmallTableArePinned) {
    // Table T, V written, W only read, two rows per batch.
    const std::vector<unsigned char> blr =
        TableWalkBlr("T", {WalkField{"V", true}, WalkField{"W", false}}, 2);
    // Messages 0, 1 (the answer carrying V only, and a mask per row) and 2
    // (the keys, kept in the engine), variables n and m, two cursors over T,
    // the batch loop: two nested fetches into the batch, each copying its row
    // by a block of assignments only, counted once where the nest ends; send,
    // receive, two nested fetches of the writing cursor, each updating V (never
    // W), whole or when its bit is given, if it stands on its row's key and
    // failing otherwise, counted the same way; the check that the writing
    // cursor stood on every row, then leave when the batch was not full.
    const std::string pinned =
        "0502040009001b1b1b1b07000700070007000700040202000f010008000f01000800040106001b1b1000100007"
        "00070003000007000301000700a6000043014a015400ff0000a6010043014a015401ff0000a7000000a7000100"
        "110009020115070000001a00001102a70200000202011700015629000000040001170001572900010005000116"
        "0019020000ffa702000002020117000156290002000600011700015729000300070001160019020100ff011507"
        "0002001a00001202ff0115070001001a00001202ff0e00011a000019000800082f1a000015070000001200ff0c"
        "01020115070000001a01001102a702010002082f16011902000008301901040015070000000a0102082f190104"
        "00150700020002011901000017020156ff02082f23251901020015100001000000000000002415100002000000"
        "00000000251901020015100002000000000000001510000100000000000000011901000017020156ffffff8000"
        "096261645f64626b6579a702010002082f16011902010008301901050015070000000a0102082f190105001507"
        "00020002011901010017020156ff02082f23251901030015100001000000000000002415100002000000000000"
        "00251901030015100002000000000000001510000100000000000000011901010017020156ffffff8000096261"
        "645f64626b65790115070002001a01001202ff0115070001001a01001202ff08301a01001a0000800009626164"
        "5f64626b6579ffff08331a000015070002001200ffffa7010000a7010100ff4c";
    EXPECT_EQ(Hex(blr).toStdString(), pinned);
    // Leaving out the rows of a transaction adds the condition to both cursors.
    const std::vector<unsigned char> skipping =
        TableWalkBlr("T", {WalkField{"V", true}, WalkField{"W", false}}, 2, 0x0102030405);
    EXPECT_EQ(skipping.size(), blr.size() + 2 * 15);
    EXPECT_NE(Hex(skipping).indexOf("0504030201000000"), -1);
    // A walk that writes nothing has no answer, no writing cursor and no key check.
    const std::vector<unsigned char> reading =
        TableWalkBlr("T", {WalkField{"V", false}, WalkField{"W", false}}, 2);
    EXPECT_EQ(Hex(reading).indexOf(QByteArray("bad_dbkey").toHex()), -1);
    EXPECT_LT(reading.size(), blr.size() / 2);
    // A walk that sends its keys finds the rows it writes by key: no writing
    // cursor to stay in step, so no key check.
    const std::vector<unsigned char> keyed =
        TableWalkBlr("T", {WalkField{"V", true}, WalkField{"W", false}}, 2, 0, true);
    EXPECT_EQ(Hex(keyed).indexOf(QByteArray("bad_dbkey").toHex()), -1);
    EXPECT_NE(keyed, blr);
}

TEST(WalkRequestTest, LayoutsAndLimits) {
    const WalkLayout layout{5, 250, 4};
    EXPECT_EQ(layout.value(1, 2), 8u * 7);
    EXPECT_EQ(layout.null(0, 0), 8u * 1250);
    EXPECT_EQ(layout.rowCount(), 10u * 1250);
    EXPECT_EQ(layout.batchLength(), 10u * 1250 + 2);  // the keys stay in the engine
    const WalkLayout keyed{5, 250, 4, true};
    EXPECT_EQ(keyed.key(0), 10u * 1250 + 2);
    EXPECT_EQ(keyed.key(3), 10u * 1250 + 2 + 24);
    EXPECT_EQ(keyed.batchLength(), 10u * 1250 + 2 + 8 * 250);
    // The answer holds the written fields only, and one mask of those given per row.
    EXPECT_EQ(layout.answerValue(1, 2), 8u * 6);
    EXPECT_EQ(layout.given(1, 3), 8u * 1000 + 8);
    EXPECT_EQ(layout.write(1), 8u * 1250 + 2);
    EXPECT_EQ(layout.answerLength(), 8u * 1250 + 2 * 250);
    // Past 62 written fields, a second mask.
    const WalkLayout wide{70, 2, 63};
    EXPECT_EQ(wide.masks(), 2u);
    EXPECT_EQ(wide.given(1, 62), 8u * 126 + 8 * 3);
    EXPECT_EQ(WalkLayout::givenBit(62), 1);
    EXPECT_EQ(WalkLayout::givenBit(61), qint64(1) << 61);
    // Bounded by the message size; longer than a group, a whole number of groups.
    EXPECT_EQ(firebird::MaxWalkBatch(5), 1249u);
    EXPECT_EQ(firebird::MaxWalkBatch(200), 32u);
    EXPECT_EQ(firebird::MaxWalkBatch(1), 3611u);  // the answer, value and mask, is the larger
    EXPECT_EQ(firebird::WalkBatchFor(1024, 5), 1024u);
    EXPECT_EQ(firebird::WalkBatchFor(5000, 5), 1248u);
    EXPECT_EQ(firebird::WalkBatchFor(40, 5), 32u);
    EXPECT_EQ(firebird::WalkBatchFor(10, 5), 10u);
    EXPECT_EQ(firebird::WalkBatchFor(0, 5), 1u);
    EXPECT_EQ(firebird::WalkBatchFor(1024, 200), 32u);
    EXPECT_THROW(TableWalkBlr("T", {WalkField{"V", true}}, 0), DatabaseError);
    EXPECT_THROW(TableWalkBlr("T", {WalkField{"V", true}}, 6496), DatabaseError);
    EXPECT_THROW(TableWalkBlr("T", {WalkField{"V", true}}, 40), DatabaseError);
    EXPECT_THROW(TableWalkBlr("", {WalkField{"V", true}}, 1), DatabaseError);
}

// Row counts around the embedded batch (16 rows) and around the groups of a
// batch of three groups (48 rows, written group by group as through a
// server), each walked three ways: writing V and W (a row setting both is
// written whole, one setting only V gives V alone), writing every column (so
// every row gives only what it set, ID never being set), and writing nothing. Each row is read
// once; what was set is written and nothing else (a NULL stays NULL); a walk that writes nothing
// takes one exchange per batch and refuses values.
TEST(WalkRequestTest, RowCountsOnAndAroundBatchBoundaries) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    enum class Writes { VAndW, Default, Nothing };
    for (const int batch : {16, 48})
        for (const int rows : {0, 1, 15, 16, 17, 32, 33, 47, 48, 49, 100}) {
            for (const Writes writes : {Writes::VAndW, Writes::Default, Writes::Nothing}) {
                SCOPED_TRACE(testing::Message()
                             << rows << " rows, writes " << int(writes) << ", batch " << batch);
                const QString file = dir.filePath(
                    QStringLiteral("t%1-%2-%3.tavrin").arg(rows).arg(int(writes)).arg(batch));
                test::ProjectSpec spec;
                spec.tables.push_back({QStringLiteral("T"),
                                       {{QStringLiteral("ID"), QStringLiteral("INTEGER NOT NULL")},
                                        {QStringLiteral("V"), QStringLiteral("DOUBLE PRECISION")},
                                        {QStringLiteral("W"), QStringLiteral("DOUBLE PRECISION")}},
                                       {}});
                test::CreateProject(file, spec);
                test::AddGeneratedRows(
                    file, QStringLiteral("T"), rows,
                    {{QStringLiteral("ID"), QStringLiteral(":I")},
                     {QStringLiteral("V"), QStringLiteral(":I * 1.5")},
                     {QStringLiteral("W"), QStringLiteral("IIF(MOD(:I, 5) = 0, NULL, :I * 2.5)")}});
                const test::Rows before =
                    test::ReadRows(file, QStringLiteral("T"), QStringLiteral("ID"));
                ASSERT_EQ(int(before.size()), rows);

                const std::unique_ptr<Connection> attached = AttachedInATransaction(file);
                Connection& connection = *attached;
                connection.setWalkBatch(unsigned(batch));
                Table table(connection);
                table.setTableName(QStringLiteral("T"));
                if (writes == Writes::VAndW) {
                    table.setFieldsToWrite({QStringLiteral("v"), QStringLiteral("W")});
                } else if (writes == Writes::Nothing) {
                    table.setFieldsToWrite({});
                }
                const quint64 exchangesBefore = connection.walkExchanges();
                table.open();
                const int id = table.fieldByName(QStringLiteral("ID"));
                const int v = table.fieldByName(QStringLiteral("V"));
                const int w = table.fieldByName(QStringLiteral("W"));
                std::vector<int> seen;
                for (table.first(); !table.eof(); table.next()) {
                    const int i = table.asInteger(id);
                    seen.push_back(i);
                    EXPECT_EQ(table.asDouble(v), i * 1.5);
                    if (writes == Writes::Nothing) {
                        if (i == 0) {
                            table.edit();
                            EXPECT_THROW(table.setDouble(v, 1), DatabaseError);
                            table.post();
                        }
                        continue;
                    }
                    if (i % 3 == 0) {
                        table.edit();
                        table.setDouble(v, -table.asDouble(v));
                        table.setDouble(w, i);
                        table.post();
                    } else if (i % 3 == 1) {
                        table.edit();
                        table.setDouble(v, -table.asDouble(v));
                        table.post();
                    }
                }
                if (writes == Writes::Nothing) {
                    // Starting the request, then one exchange per batch: every
                    // full one and the last, short or empty.
                    EXPECT_EQ(connection.walkExchanges() - exchangesBefore,
                              quint64(2 + rows / batch));
                }
                table.close();
                connection.transaction().commit();
                connection.detach();

                std::vector<int> expected;
                for (const test::Row& row : before) {
                    expected.push_back(int(*row[0].number()));
                }
                std::sort(seen.begin(), seen.end());
                EXPECT_EQ(seen, expected);
                const test::Rows after =
                    test::ReadRows(file, QStringLiteral("T"), QStringLiteral("ID"));
                ASSERT_EQ(after.size(), before.size());
                for (std::size_t r = 0; r < after.size(); ++r) {
                    const int i = int(*before[r][0].number());
                    test::Row wanted = before[r];
                    if (writes != Writes::Nothing && i % 3 != 2) {
                        wanted[1] = test::Cell(-i * 1.5);
                        if (i % 3 == 0) {
                            wanted[2] = test::Cell(double(i));
                        }
                    }
                    EXPECT_EQ(after[r], wanted) << "row " << i;
                }
            }
        }
}

// A table of 64 written columns, whose rows set only some of them (the first
// and the last, in the second mask of the answer, or every column): what was
// set is written, the rest stays, with a batch of one group and of three.
TEST(WalkRequestTest, RowsSettingSomeOfManyColumnsWriteExactlyThose) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kColumns = 64;
    for (const unsigned batch : {16u, 48u}) {
        SCOPED_TRACE(testing::Message() << "batch " << batch);
        const QString file = dir.filePath(QStringLiteral("wide%1.tavrin").arg(batch));
        test::ProjectSpec spec;
        test::TableSpec table{
            QStringLiteral("T"), {{QStringLiteral("ID"), QStringLiteral("INTEGER NOT NULL")}}, {}};
        std::vector<std::pair<QString, QString>> generated{
            {QStringLiteral("ID"), QStringLiteral(":I")}};
        for (int c = 0; c < kColumns; ++c) {
            const QString name = QStringLiteral("C%1").arg(c);
            table.columns.push_back({name, QStringLiteral("DOUBLE PRECISION")});
            generated.push_back({name, QStringLiteral(":I * 100 + %1").arg(c)});
        }
        spec.tables.push_back(table);
        test::CreateProject(file, spec);
        test::AddGeneratedRows(file, QStringLiteral("T"), 50, generated);
        const test::Rows before = test::ReadRows(file, QStringLiteral("T"), QStringLiteral("ID"));

        const std::unique_ptr<Connection> attached = AttachedInATransaction(file);
        Connection& connection = *attached;
        connection.setWalkBatch(batch);
        Table walk(connection);
        walk.setTableName(QStringLiteral("T"));
        QStringList written;
        for (int c = 0; c < kColumns; ++c) {
            written << QStringLiteral("C%1").arg(c);
        }
        walk.setFieldsToWrite(written);
        walk.open();
        const int id = walk.fieldByName(QStringLiteral("ID"));
        std::vector<int> columns;
        for (const QString& name : written) {
            columns.push_back(walk.fieldByName(name));
        }
        for (walk.first(); !walk.eof(); walk.next()) {
            const int i = walk.asInteger(id);
            walk.edit();
            if (i % 2 == 0) {
                walk.setDouble(columns.front(), -1);
                walk.setDouble(columns.back(), -2);
            } else {
                for (int c = 0; c < kColumns; ++c) {
                    walk.setDouble(columns[std::size_t(c)], -c);
                }
            }
            walk.post();
        }
        walk.close();
        connection.transaction().commit();
        connection.detach();

        const test::Rows after = test::ReadRows(file, QStringLiteral("T"), QStringLiteral("ID"));
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t r = 0; r < after.size(); ++r) {
            test::Row wanted = before[r];
            const int i = int(*wanted[0].number());
            for (int c = 0; c < kColumns; ++c) {
                if (i % 2 != 0) {
                    wanted[std::size_t(1 + c)] = test::Cell(double(-c));
                }
            }
            if (i % 2 == 0) {
                wanted[1] = test::Cell(-1.0);
                wanted[kColumns] = test::Cell(-2.0);
            }
            EXPECT_EQ(after[r], wanted) << "row " << i;
        }
    }
}

// A row deleted by a trigger after the walk read it and before the writing
// cursor reached it, in the middle of a batch, at the start of a batch's
// second group, or at the end of the table:
// the walk stops with an error instead of writing the wrong row or skipping
// quietly, and a rollback leaves every row as it was.
TEST(WalkRequestTest, ARowDeletedWhileItsBatchIsWrittenStopsTheWalk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        int updated;  // the row whose update deletes
        int deleted;
        unsigned batch;
    };
    for (const Case c :
         {Case{0, 5, 16}, Case{32, 39, 16}, Case{0, 20, 48}, Case{0, 16, 48}, Case{32, 39, 48}}) {
        SCOPED_TRACE(testing::Message() << "deleting " << c.deleted << ", batch " << c.batch);
        const QString file =
            dir.filePath(QStringLiteral("d%1-%2.tavrin").arg(c.deleted).arg(c.batch));
        test::ProjectSpec spec;
        spec.tables.push_back({QStringLiteral("T"),
                               {{QStringLiteral("ID"), QStringLiteral("INTEGER NOT NULL")},
                                {QStringLiteral("V"), QStringLiteral("DOUBLE PRECISION")}},
                               {}});
        test::CreateProject(file, spec);
        test::AddGeneratedRows(file, QStringLiteral("T"), 40,
                               {{QStringLiteral("ID"), QStringLiteral(":I")},
                                {QStringLiteral("V"), QStringLiteral(":I * 1.5")}});
        test::ExecuteSql(file, QStringLiteral("CREATE TRIGGER T_DELETES FOR T AFTER UPDATE AS "
                                              "BEGIN IF (OLD.ID = %1) THEN DELETE FROM T WHERE "
                                              "ID = %2; END")
                                   .arg(c.updated)
                                   .arg(c.deleted));
        const test::Rows before = test::ReadRows(file, QStringLiteral("T"), QStringLiteral("ID"));

        const std::unique_ptr<Connection> attached = AttachedInATransaction(file);
        Connection& connection = *attached;
        connection.setWalkBatch(c.batch);
        Table table(connection);
        table.setTableName(QStringLiteral("T"));
        table.setFieldsToWrite({QStringLiteral("V")});
        table.open();
        const int v = table.fieldByName(QStringLiteral("V"));
        bool stopped = false;
        try {
            for (table.first(); !table.eof(); table.next()) {
                table.edit();
                table.setDouble(v, -table.asDouble(v));
                table.post();
            }
        } catch (const DatabaseError&) {
            stopped = true;
        }
        EXPECT_TRUE(stopped);
        EXPECT_TRUE(table.eof());
        table.close();
        connection.transaction().rollback();
        connection.detach();
        EXPECT_EQ(test::ReadRows(file, QStringLiteral("T"), QStringLiteral("ID")), before);
    }
}

}  // namespace
}  // namespace obroty
