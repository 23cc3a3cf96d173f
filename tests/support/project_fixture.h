#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <ostream>
#include <utility>
#include <variant>
#include <vector>

// Builds project files for tests: Firebird databases made with the embedded
// engine from a compact description, filled with rows, and read back.
// Failures throw std::runtime_error with the client library's message.

namespace obroty::test {

// One field value: NULL, a number or a text.
struct Cell {
    std::variant<std::monostate, double, QString> value;

    Cell() = default;  // NULL
    Cell(double number) : value(number) {}
    Cell(int number) : value(double(number)) {}
    Cell(const char* text) : value(QString::fromUtf8(text)) {}
    Cell(QString text) : value(std::move(text)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(value); }
    std::optional<double> number() const;
    std::optional<QString> text() const;

    friend bool operator==(const Cell&, const Cell&) = default;
};

inline const Cell Null{};

void PrintTo(const Cell& cell, std::ostream* out);

using Row = std::vector<Cell>;
using Rows = std::vector<Row>;

struct ColumnSpec {
    QString name;
    QString type;  // as in CREATE TABLE: "DOUBLE PRECISION", "NUMERIC(15,2)", "VARCHAR(60)"
};

struct TableSpec {
    QString name;
    std::vector<ColumnSpec> columns;
    Rows rows;  // values in column order

    int columnIndex(const QString& column) const;  // throws when absent
    void setColumnType(const QString& column, const QString& type);
    void removeColumn(const QString& column);  // with its values in every row
};

struct ProjectSpec {
    std::vector<TableSpec> tables;
    // The database's default character set, the one columns without their own take.
    QByteArray characterSet = "WIN1250";

    TableSpec& table(const QString& name);  // throws when absent
    void removeTable(const QString& name);
};

// A small complete project:
//   ZAKLAD(NAZWA VARCHAR(200)): one row, a site name with Polish letters;
//   EMITORY(ID, NAZWA, XE, YE, X_SYMBOLU, Y_SYMBOLU, WYSOKOSC): 3 rows;
//   RYSUNKI(ID, POZX, POZY, KAT_NAPISU, TEKST): 2 rows;
//   PUNKTY(ID, TYP, X, Y, X_NAPISU, Y_NAPISU, OPIS): one row for each TYP
//   from -1 to 10 and one with TYP NULL.
// ID is an INTEGER primary key, coordinates are DOUBLE PRECISION.
ProjectSpec StandardProject();

// The site name of StandardProject.
QString StandardSiteName();

// Creates the file (it must not exist). The database's default character set
// is project.characterSet: WIN1250 unless asked, like the program's connections.
void CreateProject(const QString& path, const ProjectSpec& project);

// Turns the file's forced writes (every page write reaching the disk before
// the engine goes on) on or off; created projects have them off.
void SetForcedWrites(const QString& path, bool on);

// Makes the rows written from now on fill their pages, keeping no room for
// their older versions: a later change of those rows must grow the file.
void SetFullPages(const QString& path);

// Runs one statement on the file and commits.
void ExecuteSql(const QString& path, const QString& sql);

// Adds count rows to table in one statement on the server side: each column
// gets its SQL expression, in which :I is the row number from 0.
//   AddGeneratedRows(path, "PUNKTY", 1000000,
//                    {{"ID", "1000 + :I"}, {"TYP", "MOD(:I, 11)"}, {"X", ":I * 0.25"}});
void AddGeneratedRows(const QString& path, const QString& table, int count,
                      const std::vector<std::pair<QString, QString>>& columnExpressions);

// Every row of table with every column (numbers as doubles, texts, NULLs),
// ordered by orderBy, or by RDB$DB_KEY when it is empty.
Rows ReadRows(const QString& path, const QString& table, const QString& orderBy = QString());

// Every row of the three tables a run moves, each ordered by ID.
struct RunTables {
    Rows emitters, drawings, points;
    friend bool operator==(const RunTables&, const RunTables&) = default;
};
RunTables ReadRunTables(const QString& path);

}  // namespace obroty::test
