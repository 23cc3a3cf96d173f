#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Access to a project database through the Firebird client library, shaped after
// the few operations the program needs: a connection, its one transaction, a
// query for the summary and a table walked row by row for the run.
//
// Every failing operation throws DatabaseError with the client library's (or
// this layer's) message text. Destructors never throw and release every
// interface they hold.

namespace obroty {

class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

struct ConnectionParameters {
    QString user;
    QString password;  // never logged or shown
    QString characterSet = QStringLiteral("WIN1250");
    // The port of a Firebird server on this machine that may hold a local
    // project open (0: the client library's configured port).
    int localServerPort = 0;
    // Seconds a server may take to accept the connection (0: the client
    // library's own limit).
    int connectTimeoutSeconds = 15;
    // Seconds a write waits for rows another transaction holds before it gives
    // up with a lock conflict (0: it gives up at once; negative: it waits for
    // as long as the other transaction lasts).
    int lockTimeoutSeconds = 30;
};

class Transaction;

// The connection. A plain local path attaches through the embedded engine; a
// name that Firebird reads as a server connection string is passed as it is.
class Connection {
public:
    explicit Connection(ConnectionParameters parameters);
    ~Connection();  // rolls back an active transaction (never commits it) and detaches
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Setting a different name while attached detaches first (see detach).
    void setDatabaseName(const QString& name);
    QString databaseName() const;

    void attach();  // no effect when attached
    // Closes open datasets and lets go of the attachment; no effect when
    // detached. Never commits: work is committed or rolled back by whoever
    // started it before the detach. A transaction still active here (other
    // than an automatically started one whose datasets have all closed) is
    // rolled back and, once detached, reported as a program fault by
    // throwing DatabaseError. The attachment is let go of either way.
    void detach();
    bool attached() const;

    Transaction& transaction();  // the default transaction

    // Messages exchanged by table walks on this connection since it was made
    // (each one round trip through a server), for measurements.
    quint64 walkExchanges() const;
    // Rows a table walk asks for per exchange; 0, the default, leaves it to
    // the connection kind (a few embedded, many through a server). For
    // measurements and tests.
    void setWalkBatch(unsigned rows);

    // True when a plain local path is attached through a Firebird server on
    // this machine (the client library's loopback route) because that server
    // held the file open, so the embedded engine could not open it.
    bool throughLocalServer() const;

    class Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// The connection's one transaction (server defaults). A dataset opened while it
// is inactive starts it automatically; when the last dataset of an
// automatically started transaction closes, it commits retaining.
class Transaction {
public:
    bool active() const;
    void start();
    // A snapshot that only reads: the engine refuses any write made in it.
    void startReadOnly();
    void commit();
    // When the rollback itself fails, the connection lets go of the
    // transaction and the attachment without committing (it is then detached)
    // and the error is thrown.
    void rollback();

    // Commits when active; when that commit fails, rolls back and rethrows the
    // commit's error. Then starts a new transaction.
    void restart();

private:
    friend class Connection;
    explicit Transaction(Connection::Impl& connection) : connection_(connection) {}
    Connection::Impl& connection_;
};

// A read-only statement with its current row (the summary queries).
class Query {
public:
    explicit Query(Connection& connection);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void close();
    void setSql(const QString& sql);  // only while closed
    void open();                      // runs the statement, positions on the first row
    bool eof() const;
    void next();  // the next row; eof() once there is none

    // Value of a column of the current row as text (empty for NULL or no row).
    QString text(int column) const;
    QString text(const QString& columnName) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// The rows a table holds at one moment of the connection's transaction, by
// their row keys (RDB$DB_KEY, which stays a row's own while the transaction
// lasts). A walk limited to them (Table::setRowsToWalk) meets no row added
// later, whoever adds it, and still every one of them that is left.
class TableRows {
public:
    using Key = std::array<unsigned char, 8>;

    // Reads the keys of every row of the table in the active transaction.
    static std::shared_ptr<const TableRows> Read(Connection& connection, const QString& table);

    qsizetype size() const { return qsizetype(keys_.size()); }
    bool contains(const unsigned char* key) const;

private:
    std::vector<Key> keys_;  // sorted
};

// One whole table, walked row by row in storage order; a posted row is updated
// in place by the engine request that walks the table.
class Table {
public:
    explicit Table(Connection& connection);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // All four only while closed. Naming a table forgets the fields to read
    // and to write.
    void setTableName(const QString& name);

    // Limits the values fetched with each row to these columns (case does not
    // matter; names the table lacks are ignored); empty means every numeric
    // column. Every column can still be found by name, but reading, testing or
    // setting a value that is not fetched is an error. Fetching less makes a
    // long walk over a wide table cheaper.
    void setFieldsToRead(const QStringList& names);

    // Limits the fields a posted row may set to these among those read (case
    // does not matter; other names are ignored); without it, every field read
    // that is not computed. Empty: the walk writes nothing, which spares the
    // engine the writing half of the walk. A row that sets all of them is
    // written fastest.
    void setFieldsToWrite(const QStringList& names);

    // Limits the walk to these rows (of this table, read in the same
    // transaction); the table is then as if it held no other row. Null, the
    // default: every row. Naming a table forgets it. Costs the row keys'
    // bytes in every exchange and a look-up per row.
    void setRowsToWalk(std::shared_ptr<const TableRows> rows);

    void open();  // all rows
    void close();

    void first();
    bool eof() const;
    void next();

    // Column index by name: fieldByName throws when there is no such column,
    // findField returns nothing.
    int fieldByName(const QString& name) const;
    std::optional<int> findField(const QString& name) const;

    // Numeric values of the current row. A NULL reads as 0.
    bool isNull(int field) const;
    double asDouble(int field) const;
    qint32 asInteger(int field) const;

    // Editing the current row: edit, set values, post (written in the current
    // transaction: later reads see it, a rollback undoes it; closing the table
    // keeps it). A row that has been written cannot be edited again before
    // moving on; moving on posts what is pending. A failed write ends the walk:
    // the table then stands at its end.
    void edit();
    void setDouble(int field, double value);
    void post();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace obroty
