/*
 * Builds and reads back test project databases through the embedded Firebird engine. A ProjectSpec
 * of tables, column types and rows of Cells is turned into CREATE TABLE and INSERT statements,
 * with names quoted and values written as SQL literals. FixtureSession holds one attachment and
 * one transaction for each such job and turns engine errors into std::runtime_error carrying their
 * message. Reading asks for text columns as VARYING and numeric ones as DOUBLE, so rows come back
 * as Cells comparable with the spec. Each function that touches a file opens its own session and
 * commits and detaches through finish before returning.
 */
#include "project_fixture.h"

#include <firebird/Interface.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "transform/db/firebird/client_library.h"
#include "transform/db/firebird/holders.h"
#include "transform/db/firebird/message_field.h"
#include "transform/db/firebird/status.h"

namespace obroty::test {

using firebird::Ref;

namespace {

// Failures become exceptions, so a test sees an error carrying the message; [[noreturn]] lets
// callers such as columnIndex end without a return.
[[noreturn]] void Fail(const QString& what) {
    throw std::runtime_error(what.toStdString());
}

// Doubles each embedded double quote, so A"B becomes "A""B". Quoting also keeps the case of a name
// exactly as written.
QString Quoted(const QString& identifier) {
    QString quoted = identifier;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Null gives NULL, text is single-quoted with inner quotes doubled, and a number becomes an
// integer literal or a 17-digit exponent form.
QString Literal(const Cell& cell) {
    if (cell.isNull()) {
        return QStringLiteral("NULL");
    }
    if (const std::optional<QString> text = cell.text()) {
        QString escaped = *text;
        escaped.replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1Char('\'') + escaped + QLatin1Char('\'');
    }
    // Here the cell is neither null nor text, and number() is dereferenced as holding a value.
    const double number = *cell.number();
    if (!std::isfinite(number)) {
        Fail(QStringLiteral("A number that SQL cannot write: %1").arg(number));
    }
    // Below 1e15 in magnitude every whole double is an exact integer well inside qint64. For
    // example, 40.0 is written as 40, while 5412.35 falls through to the exponent form.
    if (number == std::trunc(number) && std::fabs(number) < 1e15) {
        return QString::number(qint64(number));  // an exact integer literal
    }
    // An exponent makes it a DOUBLE PRECISION literal: the same double arrives.
    return QString::asprintf("%.17e", number);
}

// One attachment of the embedded engine with one transaction, speaking UTF-8.
class FixtureSession {
public:
    enum class Mode { Create, Attach };

    // With forcedWrites, an attachment also turns the file's forced writes on or off.

    // Turns errors of the client library into test failures with their message.
    template <typename Body>
    decltype(auto) run(Body&& body) {
        // Returns whatever the body returns, so read can pass its rows back; Fail throws, so
        // control never falls off the end.
        try {
            return body();
        } catch (const Firebird::FbException& error) {
            Fail(firebird::StatusText(master_, error.getStatus()));
        }
    }

    // With fullPages, it makes the file's pages fill up without room kept for
    // the older versions of their rows.
    FixtureSession(const QString& path, Mode mode, std::optional<bool> forcedWrites = std::nullopt,
                   bool fullPages = false, const QByteArray& characterSet = "WIN1250")
        : master_(firebird::Master()), status_(master_) {
        // The parameter block always carries a UTF-8 file name, the SYSDBA user and a UTF8
        // connection character set; the database character set is added only on Create.
        run([&] {
            Firebird::ThrowStatusWrapper* st = status_.get();
            Ref<Firebird::IXpbBuilder> dpb(master_->getUtilInterface()->getXpbBuilder(
                st, Firebird::IXpbBuilder::DPB, nullptr, 0));
            dpb->insertTag(st, isc_dpb_utf8_filename);
            dpb->insertString(st, isc_dpb_user_name, "SYSDBA");
            dpb->insertString(st, isc_dpb_lc_ctype, "UTF8");
            if (mode == Mode::Create) {
                dpb->insertString(st, isc_dpb_set_db_charset, characterSet.constData());
                dpb->insertInt(st, isc_dpb_force_write, 0);  // test files need no flushing
            } else if (forcedWrites) {
                dpb->insertInt(st, isc_dpb_force_write, *forcedWrites ? 1 : 0);
            }
            if (fullPages) {
                dpb->insertInt(st, isc_dpb_no_reserve, 1);
            }
            Ref<Firebird::IProvider> provider(master_->getDispatcher());
            // The path goes in as UTF-8, matching isc_dpb_utf8_filename above.
            const QByteArray name = path.toUtf8();
            attachment_.reset(
                mode == Mode::Create
                    ? provider->createDatabase(st, name.constData(), dpb->getBufferLength(st),
                                               dpb->getBuffer(st))
                    : provider->attachDatabase(st, name.constData(), dpb->getBufferLength(st),
                                               dpb->getBuffer(st)));
            // One transaction with default parameters serves every statement of the session until
            // finish.
            transaction_.reset(attachment_->startTransaction(st, 0, nullptr));
        });
    }

    void execute(const QString& sql) {
        run([&] {
            const QByteArray text = sql.toUtf8();
            // Dialect 3 with no input or output messages, so only statements without parameters or
            // result rows fit here.
            attachment_->execute(status_.get(), transaction_.get(), unsigned(text.size()),
                                 text.constData(), SQL_DIALECT_V6, nullptr, nullptr, nullptr,
                                 nullptr);
        });
    }

    // Commits but keeps the transaction open, so the same session can go on working after its DDL.
    void commitRetaining() {
        run([&] { transaction_->commitRetaining(status_.get()); });
    }

    // Commit comes before detach. Each handle is marked consumed right after the call that ends
    // it.
    void finish() {
        run([&] {
            transaction_->commit(status_.get());
            transaction_.consumed();
            attachment_->detach(status_.get());
            attachment_.consumed();
        });
    }

    Rows read(const QString& sql) {
        return run([&] {
            Firebird::ThrowStatusWrapper* st = status_.get();
            const QByteArray text = sql.toUtf8();
            Ref<Firebird::IStatement> statement(attachment_->prepare(
                st, transaction_.get(), unsigned(text.size()), text.constData(), SQL_DIALECT_V6,
                Firebird::IStatement::PREPARE_PREFETCH_METADATA));
            Ref<Firebird::IMessageMetadata> described(statement->getOutputMetadata(st));
            Ref<Firebird::IMetadataBuilder> builder(described->getBuilder(st));
            const unsigned count = described->getCount(st);
            std::vector<bool> numeric(count);
            for (unsigned i = 0; i < count; ++i) {
                // Clearing the lowest bit drops the nullable flag; the +1 on the types set below
                // puts it back, so every column can still return NULL.
                const unsigned type = described->getType(st, i) & ~1u;
                if (type == SQL_TEXT || type == SQL_VARYING) {
                    // Text of either kind is read as VARYING, which the row loop reads as a 2-byte
                    // length and then UTF-8 bytes, matching the UTF8 connection.
                    builder->setType(st, i, SQL_VARYING + 1);
                } else if (firebird::IsNumericType(type)) {
                    numeric[i] = true;
                    // Numeric columns are read as plain doubles with scale 0, so the engine does
                    // the conversion and the fixture needs only one reader.
                    builder->setType(st, i, SQL_DOUBLE + 1);
                    builder->setSubType(st, i, 0);
                    builder->setLength(st, i, sizeof(double));
                    builder->setScale(st, i, 0);
                } else {
                    Fail(QStringLiteral("The fixture reads numbers and texts only: column %1")
                             .arg(QString::fromUtf8(described->getField(st, i))));
                }
            }
            // Offsets and the message length come from this rewritten metadata, not from the
            // described one.
            Ref<Firebird::IMessageMetadata> format(builder->getMetadata(st));
            std::vector<firebird::MessageField> fields;
            for (unsigned i = 0; i < count; ++i) {
                fields.push_back(firebird::MessageField::Of(st, format.get(), i));
            }
            std::vector<unsigned char> message(format->getMessageLength(st));
            Ref<Firebird::IResultSet> cursor(
                statement->openCursor(st, transaction_.get(), nullptr, nullptr, format.get(), 0));
            Rows rows;
            // Stops at the first result other than RESULT_OK, which is the end of the rows.
            while (cursor->fetchNext(st, message.data()) == Firebird::IStatus::RESULT_OK) {
                Row row;
                for (unsigned i = 0; i < count; ++i) {
                    const firebird::MessageField& field = fields[i];
                    if (field.isNull(message.data())) {
                        row.emplace_back();
                    } else if (numeric[i]) {
                        row.emplace_back(field.readDouble(message.data()));
                    } else {
                        quint16 length = 0;
                        // memcpy reads the length without assuming the offset is aligned.
                        std::memcpy(&length, message.data() + field.offset, sizeof length);
                        row.emplace_back(
                            QString::fromUtf8(reinterpret_cast<const char*>(message.data()) +
                                                  field.offset + sizeof length,
                                              length));
                    }
                }
                rows.push_back(std::move(row));
            }
            // The cursor is closed explicitly and then marked consumed.
            cursor->close(st);
            cursor.consumed();
            return rows;
        });
    }

private:
    Firebird::IMaster* master_;
    firebird::ThrowingStatus status_;
    Ref<Firebird::IAttachment> attachment_;
    Ref<Firebird::ITransaction> transaction_;
};

}  // namespace

// Gives nullopt for a null or text cell.
std::optional<double> Cell::number() const {
    if (const double* number = std::get_if<double>(&value)) {
        return *number;
    }
    return std::nullopt;
}

std::optional<QString> Cell::text() const {
    if (const QString* text = std::get_if<QString>(&value)) {
        return *text;
    }
    return std::nullopt;
}

// Lets gtest show Cells in failure messages; 17 significant digits tell apart doubles that differ
// only in their last bits.
void PrintTo(const Cell& cell, std::ostream* out) {
    if (cell.isNull()) {
        *out << "NULL";
    } else if (const std::optional<double> number = cell.number()) {
        *out << QString::number(*number, 'g', 17).toStdString();
    } else {
        *out << '\'' << cell.text()->toStdString() << '\'';
    }
}

// Linear search by exact, case-sensitive name. A missing column throws through Fail instead of
// returning -1.
int TableSpec::columnIndex(const QString& column) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name == column) {
            return int(i);
        }
    }
    Fail(QStringLiteral("Table %1 has no column %2").arg(name, column));
}

void TableSpec::setColumnType(const QString& column, const QString& type) {
    columns[columnIndex(column)].type = type;
}

// Removes the column and the value at the same index from each row, so the rows stay aligned with
// the columns.
void TableSpec::removeColumn(const QString& column) {
    const int index = columnIndex(column);
    columns.erase(columns.begin() + index);
    for (Row& row : rows) {
        row.erase(row.begin() + index);
    }
}

TableSpec& ProjectSpec::table(const QString& name) {
    for (TableSpec& t : tables) {
        if (t.name == name) {
            return t;
        }
    }
    Fail(QStringLiteral("The project has no table %1").arg(name));
}

void ProjectSpec::removeTable(const QString& name) {
    // Called only for its check, so removing an absent table throws; erase_if then drops every
    // table of that name.
    table(name);  // fails when absent
    std::erase_if(tables, [&](const TableSpec& t) { return t.name == name; });
}

QString StandardSiteName() {
    return QStringLiteral("Zakład Ćwiczebny „Łódź–Żółw” nr 1");
}

// In EMITORY, row 3 has NULLs in both symbol coordinates and large fractional values that take the
// exponent literal. PUNKTY has one row for each TYP from -1 to 10, plus a row whose TYP is NULL.
ProjectSpec StandardProject() {
    const QString dp = QStringLiteral("DOUBLE PRECISION");
    const QString id = QStringLiteral("INTEGER NOT NULL PRIMARY KEY");
    ProjectSpec project;
    project.tables.push_back({QStringLiteral("ZAKLAD"),
                              {{QStringLiteral("NAZWA"), QStringLiteral("VARCHAR(200)")}},
                              {{StandardSiteName()}}});
    project.tables.push_back({QStringLiteral("EMITORY"),
                              {{QStringLiteral("ID"), id},
                               {QStringLiteral("NAZWA"), QStringLiteral("VARCHAR(60)")},
                               {QStringLiteral("XE"), dp},
                               {QStringLiteral("YE"), dp},
                               {QStringLiteral("X_SYMBOLU"), dp},
                               {QStringLiteral("Y_SYMBOLU"), dp},
                               {QStringLiteral("WYSOKOSC"), dp}},
                              {{1, "Komin kotłowni", 5412.35, 2210.8, 5420.0, 2215.5, 40.0},
                               {2, "Wentylator ściany", -150.25, 0.0, -145.75, 4.5, 12.5},
                               {3, "Wylot spalin", 1000000.01, -2500000.99, Null, Null, 8.0}}});
    project.tables.push_back(
        {QStringLiteral("RYSUNKI"),
         {{QStringLiteral("ID"), id},
          {QStringLiteral("POZX"), dp},
          {QStringLiteral("POZY"), dp},
          {QStringLiteral("KAT_NAPISU"), dp},
          {QStringLiteral("TEKST"), QStringLiteral("VARCHAR(60)")}},
         {{1, 100.0, 200.0, 0.0, "Hala główna"}, {2, -33.33, 66.67, 350.5, "Magazyn"}}});
    TableSpec points{QStringLiteral("PUNKTY"),
                     {{QStringLiteral("ID"), id},
                      {QStringLiteral("TYP"), QStringLiteral("INTEGER")},
                      {QStringLiteral("X"), dp},
                      {QStringLiteral("Y"), dp},
                      {QStringLiteral("X_NAPISU"), dp},
                      {QStringLiteral("Y_NAPISU"), dp},
                      {QStringLiteral("OPIS"), QStringLiteral("VARCHAR(60)")}},
                     {}};
    for (int typ = -1; typ <= 10; ++typ) {
        // For typ -1 the ID is 1 and the base is 10, giving X 10.25, Y -10.75, X_NAPISU 11.5 and
        // Y_NAPISU -12. For typ 10 the ID is 12 and the base is 120.
        const double base = 10.0 * (typ + 2);
        points.rows.push_back({typ + 2, typ, base + 0.25, -base - 0.75, base + 1.5, -base - 2.0,
                               QStringLiteral("punkt typu %1").arg(typ)});
    }
    // ID 100 stays clear of IDs 1 to 12 from the loop.
    points.rows.push_back({100, Null, 7.5, 8.5, 9.5, 10.5, "bez typu"});
    project.tables.push_back(std::move(points));
    return project;
}

void SetForcedWrites(const QString& path, bool on) {
    // Nothing is executed; the session is committed and detached straight away.
    FixtureSession(path, FixtureSession::Mode::Attach, on).finish();
}

void SetFullPages(const QString& path) {
    FixtureSession(path, FixtureSession::Mode::Attach, std::nullopt, true).finish();
}

// All tables are created and committed first and then filled. Each row's width is checked against
// its column count before the INSERT is built.
void CreateProject(const QString& path, const ProjectSpec& project) {
    FixtureSession session(path, FixtureSession::Mode::Create, std::nullopt, false,
                           project.characterSet);
    for (const TableSpec& table : project.tables) {
        QStringList columns;
        for (const ColumnSpec& column : table.columns) {
            columns << Quoted(column.name) + QLatin1Char(' ') + column.type;
        }
        session.execute(QStringLiteral("CREATE TABLE %1 (%2)")
                            .arg(Quoted(table.name), columns.join(QStringLiteral(", "))));
    }
    session.commitRetaining();  // a table must be committed before rows go in
    for (const TableSpec& table : project.tables) {
        QStringList names;
        for (const ColumnSpec& column : table.columns) {
            names << Quoted(column.name);
        }
        for (const Row& row : table.rows) {
            if (row.size() != table.columns.size()) {
                Fail(QStringLiteral("A row of %1 has %2 values for %3 columns")
                         .arg(table.name)
                         .arg(row.size())
                         .arg(table.columns.size()));
            }
            QStringList values;
            for (const Cell& cell : row) {
                values << Literal(cell);
            }
            // Each row is its own INSERT with literal values, all in the one transaction that
            // finish commits.
            session.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(Quoted(table.name), names.join(QStringLiteral(", ")),
                                     values.join(QStringLiteral(", "))));
        }
    }
    session.finish();
}

void ExecuteSql(const QString& path, const QString& sql) {
    FixtureSession session(path, FixtureSession::Mode::Attach);
    session.execute(sql);
    session.finish();
}

// Inserts count rows in one EXECUTE BLOCK on the server, and a count of 0 inserts none. Each
// expression is pasted in as raw SQL and may use the loop variable I, which runs from 0 to
// count-1.
void AddGeneratedRows(const QString& path, const QString& table, int count,
                      const std::vector<std::pair<QString, QString>>& columnExpressions) {
    QStringList names;
    QStringList expressions;
    for (const auto& [column, expression] : columnExpressions) {
        names << Quoted(column);
        expressions << expression;
    }
    ExecuteSql(path, QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN "
                                    "WHILE (I < %1) DO BEGIN "
                                    "INSERT INTO %2 (%3) VALUES (%4); I = I + 1; "
                                    "END END")
                         .arg(count)
                         .arg(Quoted(table), names.join(QStringLiteral(", ")),
                              expressions.join(QStringLiteral(", "))));
}

Rows ReadRows(const QString& path, const QString& table, const QString& orderBy) {
    FixtureSession session(path, FixtureSession::Mode::Attach);
    // Without orderBy, rows come back in RDB$DB_KEY order; that pseudo-column is left unquoted.
    const QString order = orderBy.isEmpty() ? QStringLiteral("RDB$DB_KEY") : Quoted(orderBy);
    Rows rows =
        session.read(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(Quoted(table), order));
    session.finish();
    return rows;
}

// Reads the three tables a run produces, each ordered by ID so that comparisons do not depend on
// storage order.
RunTables ReadRunTables(const QString& path) {
    const QString id = QStringLiteral("ID");
    return {ReadRows(path, QStringLiteral("EMITORY"), id),
            ReadRows(path, QStringLiteral("RYSUNKI"), id),
            ReadRows(path, QStringLiteral("PUNKTY"), id)};
}

}  // namespace obroty::test
