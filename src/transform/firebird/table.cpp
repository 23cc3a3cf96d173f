/*
 * Reads a Firebird table row by row through one forward cursor over SELECT RDB$DB_KEY, T.*, asking
 * the engine to deliver each numeric column as a nullable double, and writes changed fields back
 * with UPDATE … WHERE RDB$DB_KEY = ?. open describes the table, opens the cursor and fetches the
 * first row; next fetches onward, and first reopens the cursor unless no fetch has happened since
 * it was opened. Values set after edit wait in pending_ until post, which first and next also call
 * before they move. Prepared updates are cached per sorted set of written fields, and releaseAll
 * drops every statement at once.
 */
#include <firebird/Interface.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "transform/database.h"
#include "transform/firebird/connection_impl.h"
#include "transform/firebird/message_field.h"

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
    // Embedded quotes are doubled, so a"b becomes "a""b" and any name stays one delimited
    // identifier, matched exactly as written.
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

// Asks for a field as a nullable double, whatever its declared type.
void AsDouble(Firebird::ThrowStatusWrapper* st, Firebird::IMetadataBuilder* builder,
              unsigned index) {
    // Firebird type codes are even, and the code plus one is the nullable variant, so the message
    // carries a null flag beside the double.
    builder->setType(st, index, SQL_DOUBLE + 1);
    builder->setSubType(st, index, 0);
    builder->setLength(st, index, sizeof(double));
    builder->setScale(st, index, 0);
}

}  // namespace

class Table::Impl final : public firebird::Dataset {
public:
    explicit Impl(Connection::Impl& connection) : Dataset(connection) {}

    ~Impl() {
        try {
            close();
        } catch (...) {
            // A failing commit retaining cannot be reported from a destructor.
        }
    }

    // Unlike close, it does not call datasetClosed on the connection, and it cannot throw.
    void closeQuietly() noexcept override { releaseAll(); }

    void setTableName(const QString& name) {
        // describe has already built the SELECT and the quoted name from this name, so it stays
        // fixed while the table is open.
        if (open_) {
            throw DatabaseError(
                QStringLiteral("The table name of an open table cannot be changed"));
        }
        tableName_ = name;
    }

    void open() {
        if (open_) {
            return;
        }
        if (connection_ == nullptr) {
            throw DatabaseError(QStringLiteral("The connection of the table no longer exists"));
        }
        if (tableName_.isEmpty()) {
            throw DatabaseError(QStringLiteral("No table name is set"));
        }
        connection_->prepareDatasetOpen();
        try {
            // The order matters: the cursor needs the statement and format that describe makes,
            // and fetch needs the cursor.
            connection_->translated([&] {
                describe();
                openCursor();
                fetch();
            });
        } catch (...) {
            // Whatever was built before the failure is released and open_ stays false, so the next
            // open starts again from describe.
            releaseAll();
            throw;
        }
        open_ = true;
        // An empty table is open with eof true; atFirst_ lets first skip reopening when nothing
        // has been fetched since.
        atFirst_ = true;
        connection_->datasetOpened(this);
    }

    void close() {
        if (!open_) {
            return;
        }
        releaseAll();  // unposted changes are dropped
        connection_->datasetClosed(this);
    }

    void first() {
        requireOpen();
        // The pending edit is written before moving, while row_ still holds the key of the row it
        // belongs to.
        post();
        if (atFirst_) {
            return;
        }
        try {
            connection_->translated([&] {
                // A forward cursor cannot go back, so going to the first row means closing it and
                // opening a fresh one.
                cursor_->close(connection_->status());
                cursor_.consumed();
                openCursor();
                fetch();
            });
        } catch (...) {
            onRow_ = false;  // no cursor to go on with
            throw;
        }
        atFirst_ = true;
    }

    bool eof() const { return !onRow_; }

    void next() {
        requireOpen();
        post();
        if (!onRow_) {
            return;
        }
        connection_->translated([&] { fetch(); });
        // This is cleared even when the fetch reached the end, so a later first reopens the
        // cursor.
        atFirst_ = false;
    }

    std::optional<int> findField(const QString& name) const {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            // Names compare case-insensitively, and the first match wins.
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
        field(index);
        // A value set since edit reads as not null, even when the stored column is NULL.
        if (editing_ && pendingSet_[index]) {
            return false;
        }
        return !onRow_ || fields_[index].value.isNull(row_.data());
    }

    double asDouble(int index) const {
        const Field& f = field(index);
        if (!f.numeric) {
            throw DatabaseError(
                QStringLiteral("Field '%1' of table %2 is not numeric").arg(f.name, tableName_));
        }
        // A pending value is returned before the stored one. A NULL, or no current row, reads as
        // 0, so only isNull tells the two apart.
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
        // The range test is negated so that a NaN, for which every comparison is false, also
        // throws. 2147483647.6 rounds to 2147483648 and is refused.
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
        // This only sets the flag. post has left every pending flag cleared, so no earlier value
        // carries over.
        editing_ = true;
    }

    void setDouble(int index, double value) {
        // The field need not be numeric. The UPDATE still binds the value as a double, but post
        // then leaves the row buffer's copy of a non-numeric field unchanged.
        field(index);
        if (!editing_) {
            throw DatabaseError(QStringLiteral("Table %1 is not in edit mode").arg(tableName_));
        }
        pending_[index] = value;
        // A field set twice keeps one entry in written_ and the last value.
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
        if (!written_.empty()) {
            // Setting field 3 and then field 1 therefore reuses the statement prepared for 1 and
            // then 3.
            std::sort(written_.begin(), written_.end());  // the key of the statement cache
            connection_->translated([&] {
                Update& update = updateFor(written_);
                unsigned char* message = update.message.data();
                for (std::size_t k = 0; k < written_.size(); ++k) {
                    update.values[k].writeDouble(message, pending_[written_[k]]);
                    update.values[k].setNull(message, false);
                }
                // The current row's DB_KEY bytes are copied raw into the last parameter. edit
                // required a current row, and every move posts first, so row_ still holds that
                // row.
                std::memcpy(message + update.key.offset, row_.data() + key_.offset, key_.length);
                update.key.setNull(message, false);
                // This runs in the connection's transaction, and nothing is committed here. If it
                // throws, editing_, written_ and the pending values stay as they were.
                update.statement->execute(connection_->status(), connection_->transaction(),
                                          update.format.get(), message, nullptr, nullptr);
            });
            // The row now holds what was written.
            for (const int index : written_) {
                const Field& f = fields_[index];
                if (f.numeric) {
                    f.value.writeDouble(row_.data(), pending_[index]);
                    f.value.setNull(row_.data(), false);
                }
                pendingSet_[index] = 0;
            }
            written_.clear();
        }
        editing_ = false;
    }

private:
    struct Field {
        QString name;
        QByteArray quotedName;  // in the connection character set
        bool numeric = false;
        MessageField value;
    };

    // One prepared UPDATE for one set of written fields.
    struct Update {
        // The sorted field indices that this statement sets, and the key used to look it up in the
        // cache.
        std::vector<int> fields;
        Ref<Firebird::IStatement> statement;
        Ref<Firebird::IMessageMetadata> format;
        std::vector<MessageField> values;
        MessageField key;
        // A buffer of the input message's length, refilled on each post that reuses this
        // statement.
        std::vector<unsigned char> message;
    };

    void requireOpen() const {
        if (!open_) {
            throw DatabaseError(QStringLiteral("Table %1 is not open").arg(tableName_));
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

    void describe() {
        Firebird::ThrowStatusWrapper* st = connection_->status();
        const firebird::TextCodec& codec = connection_->codec();
        quotedTable_ = QuotedIdentifier(codec.encode(tableName_));
        // With the key first, output field 0 is RDB$DB_KEY and the table's columns follow from 1,
        // so fields_[i - 1] describes output field i.
        const QByteArray sql = "SELECT T.RDB$DB_KEY, T.* FROM " + quotedTable_ + " T";
        statement_.reset(connection_->attachment()->prepare(
            st, connection_->transaction(), unsigned(sql.size()), sql.constData(), SQL_DIALECT_V6,
            Firebird::IStatement::PREPARE_PREFETCH_METADATA));

        Ref<Firebird::IMessageMetadata> described(statement_->getOutputMetadata(st));
        Ref<Firebird::IMetadataBuilder> builder(described->getBuilder(st));
        const unsigned count = described->getCount(st);
        fields_.assign(count - 1, Field{});
        for (unsigned i = 1; i < count; ++i) {
            Field& f = fields_[i - 1];
            const char* name = described->getField(st, i);
            // quotedName is built from the raw bytes, so the UPDATE names the column exactly as
            // the engine reported it.
            const QByteArray nameBytes(name, qsizetype(std::strlen(name)));
            f.name = codec.decode(nameBytes.constData(), nameBytes.size());
            f.quotedName = QuotedIdentifier(nameBytes);
            // The low bit of a type code is the nullable flag, so it is masked off before the
            // check.
            f.numeric = IsNumeric(described->getType(st, i) & ~1u);
            if (f.numeric) {
                // Only numeric fields are rewritten as nullable doubles; the rest keep their
                // described type. Offsets are therefore taken from the builder's format, not from
                // the described one.
                AsDouble(st, builder.get(), i);
            }
        }
        format_.reset(builder->getMetadata(st));
        key_ = MessageField::Of(st, format_.get(), 0);
        for (unsigned i = 1; i < count; ++i) {
            fields_[i - 1].value = MessageField::Of(st, format_.get(), i);
        }
        // One buffer holds the current row, and each fetch overwrites it.
        row_.assign(format_->getMessageLength(st), 0);
        pending_.assign(fields_.size(), 0.0);
        pendingSet_.assign(fields_.size(), 0);
        written_.clear();
        written_.reserve(fields_.size());
    }

    void openCursor() {
        // format_ is passed as the output format, so the engine converts numeric columns to
        // doubles as it fetches.
        cursor_.reset(statement_->openCursor(connection_->status(), connection_->transaction(),
                                             nullptr, nullptr, format_.get(), 0));
    }

    void fetch() {
        // Any result other than RESULT_OK, such as the end of data, leaves no current row. Errors
        // throw through the status wrapper instead.
        onRow_ =
            cursor_->fetchNext(connection_->status(), row_.data()) == Firebird::IStatus::RESULT_OK;
    }

    Update& updateFor(const std::vector<int>& written) {
        for (Update& update : updates_) {
            if (update.fields == written) {
                return update;
            }
        }
        Firebird::ThrowStatusWrapper* st = connection_->status();
        QByteArray sql = "UPDATE " + quotedTable_ + " SET ";
        for (std::size_t k = 0; k < written.size(); ++k) {
            // For written {2, 5} with columns A and B this gives UPDATE "T" SET "A" = ?, "B" = ?
            // WHERE RDB$DB_KEY = ?.
            sql += (k == 0 ? "" : ", ") + fields_[written[k]].quotedName + " = ?";
        }
        sql += " WHERE RDB$DB_KEY = ?";

        Update update;
        update.fields = written;
        update.statement.reset(connection_->attachment()->prepare(
            st, connection_->transaction(), unsigned(sql.size()), sql.constData(), SQL_DIALECT_V6,
            Firebird::IStatement::PREPARE_PREFETCH_METADATA));
        Ref<Firebird::IMessageMetadata> described(update.statement->getInputMetadata(st));
        Ref<Firebird::IMetadataBuilder> builder(described->getBuilder(st));
        // Parameters 0 to n−1 become nullable doubles. The last parameter, the key, keeps its
        // described type.
        for (unsigned k = 0; k < written.size(); ++k) {
            AsDouble(st, builder.get(), k);
        }
        update.format.reset(builder->getMetadata(st));
        for (unsigned k = 0; k < written.size(); ++k) {
            update.values.push_back(MessageField::Of(st, update.format.get(), k));
        }
        update.key = MessageField::Of(st, update.format.get(), unsigned(written.size()));
        // post copies key_.length bytes into this parameter, so a different length is refused
        // before anything is written.
        if (update.key.length != key_.length) {
            throw DatabaseError(QStringLiteral("Unexpected row key of table %1").arg(tableName_));
        }
        update.message.assign(update.format->getMessageLength(st), 0);
        updates_.push_back(std::move(update));
        return updates_.back();
    }

    void releaseAll() noexcept {
        // The cursor is released before the statement it came from. Cached updates go too, so a
        // reopen prepares them again.
        cursor_.reset();
        updates_.clear();
        format_.reset();
        statement_.reset();
        fields_.clear();
        written_.clear();
        // pending_ and pendingSet_ are left as they are; describe reassigns both on the next open.
        open_ = false;
        onRow_ = false;
        editing_ = false;
    }

    QString tableName_;
    QByteArray quotedTable_;
    bool open_ = false;
    bool onRow_ = false;
    bool atFirst_ = false;
    bool editing_ = false;
    Ref<Firebird::IStatement> statement_;
    Ref<Firebird::IMessageMetadata> format_;
    Ref<Firebird::IResultSet> cursor_;
    MessageField key_;
    std::vector<Field> fields_;
    std::vector<unsigned char> row_;
    std::vector<double> pending_;
    std::vector<char> pendingSet_;
    std::vector<int> written_;
    std::vector<Update> updates_;
};

Table::Table(Connection& connection) : impl_(std::make_unique<Impl>(connection.impl())) {}

Table::~Table() = default;

void Table::setTableName(const QString& name) {
    impl_->setTableName(name);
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
