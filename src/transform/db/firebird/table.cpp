#include <firebird/Interface.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "transform/db/database.h"
#include "transform/db/firebird/connection_impl.h"
#include "transform/db/firebird/message_field.h"
#include "transform/db/firebird/walk_request.h"

namespace obroty {

using firebird::MessageField;
using firebird::Ref;

namespace {

// Types the engine converts to and from double precision.
bool IsNumeric(unsigned type) {
    switch (type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return true;
        default:
            return false;
    }
}

QByteArray QuotedIdentifier(const QByteArray& name) {
    QByteArray quoted = name;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

}  // namespace

// A walk over one table. The columns are learnt from a prepared SELECT; the
// rows come from an engine request (see walk_request.h) that sends the numeric
// fields to read and applies posted values to the row it holds.
class Table::Impl final : public firebird::Dataset {
public:
    explicit Impl(Connection::Impl& connection) : Dataset(connection) {}

    ~Impl() { closeIgnoringErrors(); }

    void closeQuietly() noexcept override { releaseAll(); }

    void setTableName(const QString& name) {
        requireClosed(QStringLiteral("The table name of an open table cannot be changed"));
        tableName_ = name;
        fieldsToRead_.clear();
    }

    void setFieldsToRead(const QStringList& names) {
        requireClosed(QStringLiteral("The fields read from an open table cannot be changed"));
        fieldsToRead_ = names;
    }

    void open() {
        if (!open_ && tableName_.isEmpty()) {
            throw DatabaseError(QStringLiteral("No table name is set"));
        }
        openWith([&] {
            connection_->translated([&] {
                describe();
                compileWalk();
                startWalk();
            });
        });
    }

    void close() { closeDataset(); }  // unposted changes are dropped

    void first() {
        requireOpen();
        post();
        if (atFirst_) {
            return;
        }
        walkStep([&] { request_->unwind(connection_->status(), 0); });
        startWalk();
    }

    bool eof() const { return !onRow_; }

    void next() {
        requireOpen();
        post();
        if (!onRow_) {
            return;
        }
        walkStep([&] {
            if (!answered_) {
                const short unused = 0;
                request_->send(connection_->status(), 0, firebird::kNextMessage,
                               firebird::WalkLayout::nextLength(),
                               reinterpret_cast<const unsigned char*>(&unused));
            }
            receiveRow();
        });
        atFirst_ = false;
    }

    std::optional<int> findField(const QString& name) const {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0) {
                return int(i);
            }
        }
        return std::nullopt;
    }

    int fieldByName(const QString& name) const {
        if (const std::optional<int> index = findField(name)) {
            return *index;
        }
        throw DatabaseError(
            QStringLiteral("Field '%1' not found in table %2").arg(name, tableName_));
    }

    bool isNull(int index) const {
        const Field& f = readField(index);
        if (editing_ && pendingSet_[index]) {
            return false;
        }
        return !onRow_ || f.value.isNull(row_.data());
    }

    double asDouble(int index) const {
        const Field& f = readField(index);
        if (editing_ && pendingSet_[index]) {
            return pending_[index];
        }
        if (!onRow_ || f.value.isNull(row_.data())) {
            return 0;
        }
        return f.value.readDouble(row_.data());
    }

    qint32 asInteger(int index) const {
        // Nearest integer, halves to even (the default rounding mode).
        const double rounded = std::nearbyint(asDouble(index));
        if (!(rounded >= std::numeric_limits<qint32>::min() &&
              rounded <= std::numeric_limits<qint32>::max())) {
            throw DatabaseError(QStringLiteral("Value of field '%1' of table %2 is not a "
                                               "32-bit integer")
                                    .arg(fields_[index].name, tableName_));
        }
        return qint32(rounded);
    }

    void edit() {
        requireOpen();
        if (!onRow_) {
            throw DatabaseError(
                QStringLiteral("Table %1 has no current row to edit").arg(tableName_));
        }
        if (answered_) {
            throw DatabaseError(QStringLiteral("The current row of table %1 has already been "
                                               "written; move to the next row to edit again")
                                    .arg(tableName_));
        }
        editing_ = true;
    }

    void setDouble(int index, double value) {
        const Field& f = readField(index);
        if (!f.writable) {
            throw DatabaseError(
                QStringLiteral("Field '%1' of table %2 is read-only").arg(f.name, tableName_));
        }
        if (!editing_) {
            throw DatabaseError(QStringLiteral("Table %1 is not in edit mode").arg(tableName_));
        }
        pending_[index] = value;
        if (!pendingSet_[index]) {
            pendingSet_[index] = 1;
            written_.push_back(index);
        }
    }

    // Writes the fields set since edit; nothing when none was set.
    void post() {
        if (!editing_) {
            return;
        }
        editing_ = false;
        if (written_.empty()) {
            return;
        }
        unsigned char* message = write_.data();
        std::memset(message + layout_.writeFlag(0), 0, 2 * layout_.fields);
        for (const int index : written_) {
            const Field& f = fields_[index];
            f.value.writeDouble(message, pending_[index]);
            f.value.setNull(message, false);
            const short assign = 1;
            std::memcpy(message + layout_.writeFlag(f.slot), &assign, sizeof assign);
        }
        clearPending();
        walkStep([&] {
            request_->send(connection_->status(), 0, firebird::kWriteMessage, layout_.writeLength(),
                           message);
        });
        answered_ = true;
        // The row now holds what was written.
        for (unsigned slot = 0; slot < layout_.fields; ++slot) {
            short assigned = 0;
            std::memcpy(&assigned, message + layout_.writeFlag(slot), sizeof assigned);
            if (assigned != 0) {
                std::memcpy(row_.data() + layout_.value(slot), message + layout_.value(slot),
                            sizeof(double));
                std::memcpy(row_.data() + layout_.null(slot), message + layout_.null(slot),
                            sizeof(short));
            }
        }
    }

private:
    struct Field {
        QString name;
        bool numeric = false;
        bool read = false;  // its value comes with each row
        bool writable = false;
        unsigned slot = 0;  // its place in the walk's messages
        MessageField value;
    };

    void requireOpen() const {
        if (!open_) {
            throw DatabaseError(QStringLiteral("Table %1 is not open").arg(tableName_));
        }
    }

    void requireClosed(const QString& message) const {
        if (open_) {
            throw DatabaseError(message);
        }
    }

    const Field& field(int index) const {
        requireOpen();
        if (index < 0 || index >= int(fields_.size())) {
            throw DatabaseError(QStringLiteral("Field %1 out of range (table %2 has %3)")
                                    .arg(index)
                                    .arg(tableName_)
                                    .arg(fields_.size()));
        }
        return fields_[index];
    }

    // A field whose value comes with each row. Called for every value of every
    // row: the common case is one test (a closed table has no fields).
    const Field& readField(int index) const {
        if (std::size_t(index) < fields_.size() && fields_[index].read) {
            return fields_[index];
        }
        refuseField(index);
    }

    [[noreturn]] void refuseField(int index) const {
        const Field& f = field(index);
        if (!f.numeric) {
            throw DatabaseError(
                QStringLiteral("Field '%1' of table %2 is not numeric").arg(f.name, tableName_));
        }
        throw DatabaseError(QStringLiteral("Field '%1' of table %2 is not among the fields read")
                                .arg(f.name, tableName_));
    }

    // Learns the columns of the table (and that it exists) from a prepared,
    // never executed, SELECT of all of them.
    void describe() {
        Firebird::ThrowStatusWrapper* st = connection_->status();
        const firebird::TextCodec& codec = connection_->codec();
        const QByteArray sql = "SELECT * FROM " + QuotedIdentifier(codec.encode(tableName_));
        Ref<Firebird::IStatement> statement(connection_->attachment()->prepare(
            st, connection_->transaction(), unsigned(sql.size()), sql.constData(), SQL_DIALECT_V6,
            Firebird::IStatement::PREPARE_PREFETCH_METADATA));
        Ref<Firebird::IMessageMetadata> described(statement->getOutputMetadata(st));
        const unsigned count = described->getCount(st);
        fields_.assign(count, Field{});
        unsigned readCount = 0;
        for (unsigned i = 0; i < count; ++i) {
            Field& f = fields_[i];
            const char* name = described->getField(st, i);
            f.name = codec.decode(name, qsizetype(std::strlen(name)));
            f.numeric = IsNumeric(described->getType(st, i) & ~1u);
            f.read = f.numeric && (fieldsToRead_.isEmpty() ||
                                   fieldsToRead_.contains(f.name, Qt::CaseInsensitive));
            if (f.read) {
                f.slot = readCount++;
            }
        }
        const QStringList computed = readCount > 0 ? computedColumns() : QStringList();
        layout_ = firebird::WalkLayout{readCount};
        for (Field& f : fields_) {
            if (f.read) {
                f.value = {layout_.value(f.slot), layout_.null(f.slot), unsigned(sizeof(double))};
                f.writable = !computed.contains(f.name);
            }
        }
        row_.assign(layout_.rowLength(), 0);
        write_.assign(layout_.writeLength(), 0);
        pending_.assign(fields_.size(), 0.0);
        pendingSet_.assign(fields_.size(), 0);
        written_.clear();
        written_.reserve(fields_.size());
    }

    // Columns whose value is an expression: the engine refuses any assignment
    // to them, even one that is never made.
    QStringList computedColumns() {
        Firebird::ThrowStatusWrapper* st = connection_->status();
        const firebird::TextCodec& codec = connection_->codec();
        static const char sql[] =
            "SELECT CAST(TRIM(RF.RDB$FIELD_NAME) AS VARCHAR(252)) FROM RDB$RELATION_FIELDS RF "
            "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
            "WHERE RF.RDB$RELATION_NAME = CAST(? AS VARCHAR(252)) "
            "AND F.RDB$COMPUTED_BLR IS NOT NULL";
        Ref<Firebird::IStatement> statement(connection_->attachment()->prepare(
            st, connection_->transaction(), 0, sql, SQL_DIALECT_V6,
            Firebird::IStatement::PREPARE_PREFETCH_METADATA));
        Ref<Firebird::IMessageMetadata> inFormat(statement->getInputMetadata(st));
        Ref<Firebird::IMessageMetadata> outFormat(statement->getOutputMetadata(st));
        std::vector<unsigned char> in(inFormat->getMessageLength(st), 0);
        std::vector<unsigned char> out(outFormat->getMessageLength(st), 0);

        const QByteArray table = codec.encode(tableName_);
        const MessageField name = MessageField::Of(st, inFormat.get(), 0);
        if (unsigned(table.size()) > name.length) {
            throw DatabaseError(QStringLiteral("Table name too long: %1").arg(tableName_));
        }
        const quint16 length = quint16(table.size());
        std::memcpy(in.data() + name.offset, &length, sizeof length);
        std::memcpy(in.data() + name.offset + sizeof length, table.constData(), length);
        name.setNull(in.data(), false);

        const MessageField column = MessageField::Of(st, outFormat.get(), 0);
        Ref<Firebird::IResultSet> cursor(statement->openCursor(
            st, connection_->transaction(), inFormat.get(), in.data(), outFormat.get(), 0));
        QStringList names;
        while (cursor->fetchNext(st, out.data()) == Firebird::IStatus::RESULT_OK) {
            quint16 size = 0;
            std::memcpy(&size, out.data() + column.offset, sizeof size);
            names.append(codec.decode(
                reinterpret_cast<const char*>(out.data() + column.offset + sizeof size), size));
        }
        return names;
    }

    void compileWalk() {
        std::vector<firebird::WalkField> walkFields;
        for (const Field& f : fields_) {
            if (f.read) {
                // Names in BLR are in the metadata's UTF-8.
                walkFields.push_back({f.name.toUtf8(), f.writable});
            }
        }
        const std::vector<unsigned char> blr =
            firebird::TableWalkBlr(tableName_.toUtf8(), walkFields);
        request_.reset(connection_->attachment()->compileRequest(connection_->status(),
                                                                 unsigned(blr.size()), blr.data()));
    }

    void startWalk() {
        walkStep([&] {
            request_->start(connection_->status(), connection_->transaction(), 0);
            receiveRow();
        });
        atFirst_ = true;
    }

    void receiveRow() {
        request_->receive(connection_->status(), 0, firebird::kRowMessage, layout_.rowLength(),
                          row_.data());
        short more = 0;
        std::memcpy(&more, row_.data() + layout_.rowFlag(), sizeof more);
        onRow_ = more != 0;
        answered_ = false;
    }

    // A failed exchange leaves the request unwound: there is no row to go on from.
    template <typename Body>
    void walkStep(Body&& body) {
        try {
            connection_->translated(std::forward<Body>(body));
        } catch (...) {
            onRow_ = false;
            atFirst_ = false;
            throw;
        }
    }

    void clearPending() {
        for (const int index : written_) {
            pendingSet_[index] = 0;
        }
        written_.clear();
    }

    void releaseAll() noexcept {
        request_.reset();
        fields_.clear();
        written_.clear();
        open_ = false;
        onRow_ = false;
        atFirst_ = false;
        editing_ = false;
        answered_ = false;
    }

    QString tableName_;
    QStringList fieldsToRead_;  // empty: all
    bool onRow_ = false;
    bool atFirst_ = false;
    bool editing_ = false;
    bool answered_ = false;  // the current row was written: the request has moved on
    Ref<Firebird::IRequest> request_;
    firebird::WalkLayout layout_;
    std::vector<Field> fields_;
    std::vector<unsigned char> row_;
    std::vector<unsigned char> write_;
    std::vector<double> pending_;
    std::vector<char> pendingSet_;
    std::vector<int> written_;
};

Table::Table(Connection& connection) : impl_(std::make_unique<Impl>(connection.impl())) {}

Table::~Table() = default;

void Table::setTableName(const QString& name) {
    impl_->setTableName(name);
}

void Table::setFieldsToRead(const QStringList& names) {
    impl_->setFieldsToRead(names);
}

void Table::open() {
    impl_->open();
}

void Table::close() {
    impl_->close();
}

void Table::first() {
    impl_->first();
}

bool Table::eof() const {
    return impl_->eof();
}

void Table::next() {
    impl_->next();
}

int Table::fieldByName(const QString& name) const {
    return impl_->fieldByName(name);
}

std::optional<int> Table::findField(const QString& name) const {
    return impl_->findField(name);
}

bool Table::isNull(int field) const {
    return impl_->isNull(field);
}

double Table::asDouble(int field) const {
    return impl_->asDouble(field);
}

qint32 Table::asInteger(int field) const {
    return impl_->asInteger(field);
}

void Table::edit() {
    impl_->edit();
}

void Table::setDouble(int field, double value) {
    impl_->setDouble(field, value);
}

void Table::post() {
    impl_->post();
}

}  // namespace obroty
