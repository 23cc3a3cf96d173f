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

QByteArray QuotedIdentifier(const QByteArray& name) {
    QByteArray quoted = name;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

}  // namespace

// A walk over one table. The columns are learnt from a prepared SELECT; the
// rows come from an engine request (see walk_request.h) that sends them in
// batches and writes what the program posted when the batch is answered.
//
// The program answers a batch once: when the last row of the batch is posted
// or left, when the walk goes back to the first row, when the table closes and
// when the transaction commits. A failed write shows at that point and ends
// the walk; a write that failed where nobody could be told (a table destroyed
// with an answer pending) keeps the transaction from committing.
class Table::Impl final : public firebird::Dataset {
public:
    explicit Impl(Connection::Impl& connection) : Dataset(connection) {}

    ~Impl() {
        if (open_) {
            try {
                answerBatch();
            } catch (...) {
                if (connection_ != nullptr) {
                    connection_->markWriteLost();
                }
            }
        }
        closeIgnoringErrors();
    }

    void closeQuietly() noexcept override { releaseAll(); }

    void flush() override {
        if (open_) {
            answerBatch();
        }
    }

    void setTableName(const QString& name) {
        requireClosed(QStringLiteral("The table name of an open table cannot be changed"));
        tableName_ = name;
        fieldsToRead_.clear();
        fieldsToWrite_.reset();
        rowsToWalk_.reset();
    }

    void setRowsToWalk(std::shared_ptr<const TableRows> rows) {
        requireClosed(QStringLiteral("The rows walked by an open table cannot be changed"));
        rowsToWalk_ = std::move(rows);
    }

    void setFieldsToRead(const QStringList& names) {
        requireClosed(QStringLiteral("The fields read from an open table cannot be changed"));
        fieldsToRead_ = names;
    }

    void setFieldsToWrite(const QStringList& names) {
        requireClosed(QStringLiteral("The fields written to an open table cannot be changed"));
        fieldsToWrite_ = names;
    }

    void open() {
        if (!open_ && tableName_.isEmpty()) {
            throw DatabaseError(QStringLiteral("No table name is set"));
        }
        openWith([&] {
            connection_->translated([&] {
                describe();
                startWalk();
            });
        });
    }

    void close() {
        if (open_) {
            editing_ = false;  // unposted changes are dropped
            clearPending();
            answerBatch();  // posted ones are written
        }
        closeDataset();
    }

    void first() {
        requireOpen();
        post();
        if (atFirst_) {
            return;
        }
        answerBatch();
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
        atFirst_ = false;
        rowWritten_ = false;
        step();
        passOverRowsNotWalked();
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
        return !onRow_ || rowIsNull(f.slot);
    }

    double asDouble(int index) const {
        const Field& f = readField(index);
        if (editing_ && pendingSet_[index]) {
            return pending_[index];
        }
        if (!onRow_ || rowIsNull(f.slot)) {
            return 0;
        }
        double value = 0;
        std::memcpy(&value, batch_.data() + layout_.value(current_, f.slot), sizeof value);
        return value;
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
        if (rowWritten_) {
            throw DatabaseError(QStringLiteral("The current row of table %1 has already been "
                                               "written; move to the next row to edit again")
                                    .arg(tableName_));
        }
        editing_ = true;
    }

    void setDouble(int index, double value) {
        const Field& f = readField(index);
        if (!f.written) {
            throw DatabaseError(
                f.computed
                    ? QStringLiteral("Field '%1' of table %2 is read-only").arg(f.name, tableName_)
                    : QStringLiteral("Field '%1' of table %2 is not among the fields written")
                          .arg(f.name, tableName_));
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

    // Puts the fields set since edit into the batch's answer; nothing when
    // none was set. A row that set every written field is written whole,
    // which the engine does fastest; otherwise only the fields set are
    // given. The answer goes at once when this is the batch's last row.
    void post() {
        if (!editing_) {
            return;
        }
        editing_ = false;
        if (written_.empty()) {
            return;
        }
        unsigned char* answer = answer_.data();
        const bool whole = written_.size() == writtenFields_;
        for (const int index : written_) {
            const Field& f = fields_[index];
            const double value = pending_[index];
            std::memcpy(answer + layout_.answerValue(current_, f.writtenSlot), &value,
                        sizeof value);
            if (!whole) {
                // Only the fields set are given.
                const unsigned at = layout_.given(current_, f.writtenSlot);
                qint64 given = 0;
                std::memcpy(&given, answer + at, sizeof given);
                given |= firebird::WalkLayout::givenBit(f.writtenSlot);
                std::memcpy(answer + at, &given, sizeof given);
            }
            // The row now holds what was written.
            std::memcpy(batch_.data() + layout_.value(current_, f.slot), &value, sizeof value);
            const short notNull = 0;
            std::memcpy(batch_.data() + layout_.null(current_, f.slot), &notNull, sizeof notNull);
        }
        const short how = whole ? firebird::kAssignAll : firebird::kAssignGiven;
        std::memcpy(answer + layout_.write(current_), &how, sizeof how);
        clearPending();
        rowWritten_ = true;
        answerPending_ = true;
        if (current_ + 1 == rows_) {
            answerBatch(true);
        }
    }

private:
    struct Field {
        QString name;
        bool numeric = false;
        bool read = false;         // its value comes with each row
        bool computed = false;     // its value is an expression: never written
        bool written = false;      // a posted row may set it
        unsigned slot = 0;         // its place in the walk's messages
        unsigned writtenSlot = 0;  // its place among the fields the walk writes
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

    // On to the next row the request sent, whether walked or not.
    void step() {
        if (++current_ < rows_) {
            return;
        }
        answerBatch(true);
        if (rows_ < layout_.batch) {
            onRow_ = false;  // the request has ended with the last batch
            return;
        }
        walkStep([&] { receiveBatch(); });
    }

    // A row that is not among the rows to walk is left as it is (its write
    // code stays "leave"), unseen by the caller.
    void passOverRowsNotWalked() {
        if (!rowsToWalk_) {
            return;
        }
        while (onRow_ && !rowsToWalk_->contains(batch_.data() + layout_.key(current_))) {
            step();
        }
    }

    bool rowIsNull(unsigned slot) const {
        short indicator = 0;
        std::memcpy(&indicator, batch_.data() + layout_.null(current_, slot), sizeof indicator);
        return indicator != 0;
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
            f.numeric = firebird::IsNumericType(described->getType(st, i) & ~1u);
            f.read = f.numeric && (fieldsToRead_.isEmpty() ||
                                   fieldsToRead_.contains(f.name, Qt::CaseInsensitive));
            if (f.read) {
                f.slot = readCount++;
            }
        }
        const QStringList computed = readCount > 0 ? computedColumns() : QStringList();
        writtenFields_ = 0;
        for (Field& f : fields_) {
            if (f.read) {
                f.computed = computed.contains(f.name);
                f.written = !f.computed && (!fieldsToWrite_ ||
                                            fieldsToWrite_->contains(f.name, Qt::CaseInsensitive));
                if (f.written) {
                    f.writtenSlot = writtenFields_++;
                }
            }
        }
        const bool keys = rowsToWalk_ != nullptr;
        const unsigned batch = firebird::WalkBatchFor(connection_->walkBatch(), readCount, keys);
        layout_ = firebird::WalkLayout{readCount, batch, writtenFields_, keys};
        batch_.assign(layout_.batchLength(), 0);
        answer_.assign(layout_.answerLength(), 0);
        pending_.assign(fields_.size(), 0.0);
        pendingSet_.assign(fields_.size(), 0);
        written_.clear();
        written_.reserve(fields_.size());
    }

    // Columns whose value is an expression: the engine refuses any assignment
    // to them, even one that is never made.
    QStringList computedColumns() {
        return textsForTable(
            "SELECT CAST(TRIM(RF.RDB$FIELD_NAME) AS VARCHAR(252)) FROM RDB$RELATION_FIELDS RF "
            "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
            "WHERE RF.RDB$RELATION_NAME = CAST(? AS VARCHAR(252)) "
            "AND F.RDB$COMPUTED_BLR IS NOT NULL");
    }

    // The first column (a VARCHAR) of every row of a statement about the
    // table, whose one parameter is the table's name.
    QStringList textsForTable(const char* sql) {
        Firebird::ThrowStatusWrapper* st = connection_->status();
        const firebird::TextCodec& codec = connection_->codec();
        Ref<Firebird::IStatement> statement(connection_->attachment()->prepare(
            st, connection_->transaction(), 0, sql, SQL_DIALECT_V6,
            Firebird::IStatement::PREPARE_PREFETCH_METADATA));

        // The parameter is the table name as it is stored: the statement's own
        // description turned into a CHAR of exactly the name's length by the
        // metadata builder (as the query does for its columns), so no length
        // prefix is laid out by hand.
        const QByteArray table = codec.encode(tableName_);
        Ref<Firebird::IMessageMetadata> described(statement->getInputMetadata(st));
        Ref<Firebird::IMetadataBuilder> builder(described->getBuilder(st));
        builder->setType(st, 0, SQL_TEXT + 1);
        builder->setLength(st, 0, unsigned(std::max<qsizetype>(table.size(), 1)));
        Ref<Firebird::IMessageMetadata> inFormat(builder->getMetadata(st));
        const MessageField name = MessageField::Of(st, inFormat.get(), 0);
        std::vector<unsigned char> in(inFormat->getMessageLength(st), ' ');
        std::memcpy(in.data() + name.offset, table.constData(), std::size_t(table.size()));
        name.setNull(in.data(), false);

        Ref<Firebird::IMessageMetadata> outFormat(statement->getOutputMetadata(st));
        std::vector<unsigned char> out(outFormat->getMessageLength(st), 0);
        const MessageField column = MessageField::Of(st, outFormat.get(), 0);
        Ref<Firebird::IResultSet> cursor(statement->openCursor(
            st, connection_->transaction(), inFormat.get(), in.data(), outFormat.get(), 0));
        QStringList texts;
        while (cursor->fetchNext(st, out.data()) == Firebird::IStatus::RESULT_OK) {
            quint16 size = 0;
            std::memcpy(&size, out.data() + column.offset, sizeof size);
            texts.append(codec.decode(
                reinterpret_cast<const char*>(out.data() + column.offset + sizeof size), size));
        }
        return texts;
    }

    // The walk's own transaction, whose rows the walk leaves out, when no row
    // of the table can be of that transaction yet: the table has not been
    // changed since the attachment began (the engine counts inserts, updates
    // and deletes per table and attachment). Otherwise 0: nothing is left out.
    // Nothing needs leaving out either when the table has no active trigger
    // (constraints' own included): only a trigger fired by the walk's updates
    // could add a row while it runs, and testing every row costs time.
    qint64 transactionToLeaveOut() {
        Firebird::ThrowStatusWrapper* st = connection_->status();
        const QStringList triggers = textsForTable(
            "SELECT CAST(COUNT(*) AS VARCHAR(12)) FROM RDB$TRIGGERS "
            "WHERE RDB$RELATION_NAME = CAST(? AS VARCHAR(252)) "
            "AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0");
        if (triggers == QStringList{QStringLiteral("0")}) {
            return 0;
        }
        const QStringList ids = textsForTable(
            "SELECT CAST(RDB$RELATION_ID AS VARCHAR(12)) FROM RDB$RELATIONS "
            "WHERE RDB$RELATION_NAME = CAST(? AS VARCHAR(252))");
        if (ids.size() != 1) {
            return 0;
        }
        const unsigned relation = ids.front().toUInt();

        static const unsigned char counts[] = {isc_info_insert_count, isc_info_update_count,
                                               isc_info_delete_count};
        std::vector<unsigned char> info(64 * 1024);
        connection_->attachment()->getInfo(st, sizeof counts, counts, unsigned(info.size()),
                                           info.data());
        const auto word = [&](std::size_t at) { return unsigned(info[at] | (info[at + 1] << 8)); };
        for (std::size_t at = 0; at + 3 <= info.size() && info[at] != isc_info_end;) {
            const unsigned char item = info[at];
            const std::size_t length = word(at + 1);
            const std::size_t data = at + 3;
            if (item == isc_info_truncated || data + length > info.size() || length % 6 != 0) {
                return 0;  // cannot tell: leave nothing out
            }
            for (std::size_t entry = data; entry < data + length; entry += 6) {
                if (word(entry) == relation) {
                    return 0;
                }
            }
            at = data + length;
        }

        static const unsigned char id[] = {isc_info_tra_id};
        unsigned char answer[32] = {};
        connection_->transaction()->getInfo(st, sizeof id, id, sizeof answer, answer);
        if (answer[0] != isc_info_tra_id) {
            return 0;
        }
        const unsigned length = unsigned(answer[1] | (answer[2] << 8));
        quint64 number = 0;
        for (unsigned i = 0; i < length && i < 8; ++i) {
            number |= quint64(answer[3 + i]) << (8 * i);
        }
        return qint64(number);
    }

    void compileWalk() {
        std::vector<firebird::WalkField> walkFields(layout_.fields);
        for (const Field& f : fields_) {
            if (f.read) {
                // Names in BLR are in the metadata's UTF-8.
                walkFields[f.slot] = {f.name.toUtf8(), f.written};
            }
        }
        // A walk limited to given rows picks them by key: it leaves nothing
        // out by transaction, which would hide rows the transaction changed.
        const std::vector<unsigned char> blr =
            firebird::TableWalkBlr(tableName_.toUtf8(), walkFields, layout_.batch,
                                   rowsToWalk_ ? 0 : transactionToLeaveOut(), layout_.keys);
        request_.reset();
        request_.reset(connection_->attachment()->compileRequest(connection_->status(),
                                                                 unsigned(blr.size()), blr.data()));
    }

    void startWalk() {
        walkStep([&] {
            compileWalk();
            request_->start(connection_->status(), connection_->transaction(), 0);
            connection_->countExchange();
            receiveBatch();
        });
        passOverRowsNotWalked();
        atFirst_ = true;
    }

    void receiveBatch() {
        connection_->countExchange();
        request_->receive(connection_->status(), 0, firebird::kBatchMessage, layout_.batchLength(),
                          batch_.data());
        short rows = 0;
        std::memcpy(&rows, batch_.data() + layout_.rowCount(), sizeof rows);
        rows_ = unsigned(std::max<short>(rows, 0));
        current_ = 0;
        onRow_ = rows_ > 0;
        rowWritten_ = false;
        answerPending_ = false;
        // A walk that writes nothing is not answered: it goes on by itself.
        answerDue_ = onRow_ && writtenFields_ > 0;
        if (answerDue_) {
            // Nothing to write unless posted.
            const unsigned flags = layout_.given(0, 0);
            std::memset(answer_.data() + flags, 0, layout_.answerLength() - flags);
        }
    }

    // Sends the answer to the current batch, once, which writes what was
    // posted. Leaving the batch forward always answers (the request waits for
    // it to go on); otherwise only an answer with something to write is sent.
    void answerBatch(bool leavingForward = false) {
        if (!answerDue_ || (!answerPending_ && !leavingForward)) {
            return;
        }
        answerDue_ = false;
        answerPending_ = false;
        walkStep([&] {
            connection_->countExchange();
            request_->send(connection_->status(), 0, firebird::kAnswerMessage,
                           layout_.answerLength(), answer_.data());
        });
    }

    // A failed exchange leaves the request unwound: there is no row to go on from.
    template <typename Body>
    void walkStep(Body&& body) {
        try {
            connection_->translated(std::forward<Body>(body));
        } catch (...) {
            onRow_ = false;
            atFirst_ = false;
            answerDue_ = false;
            answerPending_ = false;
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
        rowWritten_ = false;
        answerDue_ = false;
        answerPending_ = false;
        rows_ = 0;
        current_ = 0;
    }

    using WalkLayout = firebird::WalkLayout;

    QString tableName_;
    QStringList fieldsToRead_;                     // empty: all
    std::optional<QStringList> fieldsToWrite_;     // none: all read
    std::shared_ptr<const TableRows> rowsToWalk_;  // none: every row
    bool onRow_ = false;
    bool atFirst_ = false;
    bool editing_ = false;
    bool rowWritten_ = false;     // the current row was posted
    bool answerDue_ = false;      // the engine waits for the answer to this batch
    bool answerPending_ = false;  // the answer holds rows to write
    unsigned rows_ = 0;           // rows in the batch
    unsigned current_ = 0;        // the current row's place in it
    Ref<Firebird::IRequest> request_;
    WalkLayout layout_;
    std::vector<Field> fields_;
    unsigned writtenFields_ = 0;
    std::vector<unsigned char> batch_;
    std::vector<unsigned char> answer_;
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

void Table::setFieldsToWrite(const QStringList& names) {
    impl_->setFieldsToWrite(names);
}

void Table::setRowsToWalk(std::shared_ptr<const TableRows> rows) {
    impl_->setRowsToWalk(std::move(rows));
}

void Table::open() {
    impl_->open();
}

bool TableRows::contains(const unsigned char* key) const {
    Key wanted;
    std::memcpy(wanted.data(), key, wanted.size());
    return std::binary_search(keys_.begin(), keys_.end(), wanted);
}

std::shared_ptr<const TableRows> TableRows::Read(Connection& connection, const QString& table) {
    Connection::Impl& impl = connection.impl();
    if (!impl.attached() || !impl.inTransaction()) {
        throw DatabaseError(QStringLiteral("The rows of table %1 are read in an active "
                                           "transaction only")
                                .arg(table));
    }
    auto rows = std::make_shared<TableRows>();
    impl.translated([&] {
        Firebird::ThrowStatusWrapper* st = impl.status();
        const QByteArray sql =
            "SELECT RDB$DB_KEY FROM " + QuotedIdentifier(impl.codec().encode(table));
        Ref<Firebird::IStatement> statement(impl.attachment()->prepare(
            st, impl.transaction(), unsigned(sql.size()), sql.constData(), SQL_DIALECT_V6, 0));
        Ref<Firebird::IMessageMetadata> format(statement->getOutputMetadata(st));
        const MessageField key = MessageField::Of(st, format.get(), 0);
        if (format->getLength(st, 0) != sizeof(Key)) {
            throw DatabaseError(QStringLiteral("Unexpected row key length in table %1").arg(table));
        }
        std::vector<unsigned char> row(format->getMessageLength(st), 0);
        Ref<Firebird::IResultSet> cursor(
            statement->openCursor(st, impl.transaction(), nullptr, nullptr, format.get(), 0));
        while (cursor->fetchNext(st, row.data()) == Firebird::IStatus::RESULT_OK) {
            Key k;
            std::memcpy(k.data(), row.data() + key.offset, k.size());
            rows->keys_.push_back(k);
        }
        cursor->close(st);
        cursor.consumed();
    });
    std::sort(rows->keys_.begin(), rows->keys_.end());
    return rows;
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
