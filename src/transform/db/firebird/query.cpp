/*
 * Implements Query for Firebird. open prepares the statement and rewrites its output metadata so
 * that every column arrives as a VARCHAR, a 64-bit integer, a double or a blob id. It then opens a
 * cursor with that format and fetches the first row into one byte buffer. text converts a column
 * of that buffer to a QString by its ColumnKind, while blobs are read whole at each fetch into
 * blobTexts_. Field offsets come from the rebuilt format, so columns_, row_ and format_ belong
 * together. The public Query methods forward to Impl.
 */
#include <firebird/Interface.h>

#include <cstring>
#include <vector>

#include "transform/db/database.h"
#include "transform/db/firebird/connection_impl.h"
#include "transform/db/firebird/message_field.h"

namespace obroty {

using firebird::Ref;

namespace {

// Decides both the type openCursor asks of the engine and how text turns the column's bytes into a
// string.
enum class ColumnKind {
    Text,      // CHAR, VARCHAR: bytes in the connection character set
    Integer,   // SMALLINT, INTEGER, BIGINT, NUMERIC, DECIMAL: a scaled 64-bit integer
    Floating,  // FLOAT, DOUBLE PRECISION
    Blob,      // read whole when the row is fetched
    Other,     // dates, times, booleans: the engine writes them as text
};

struct QueryColumn {
    QString name;
    ColumnKind kind = ColumnKind::Other;
    firebird::MessageField field;
    int scale = 0;
    bool binary = false;  // OCTETS text or a blob that is not text
};

// Compared with getCharSet to mark OCTETS text as binary.
constexpr unsigned kOctets = 1;
// Byte length of the VARCHAR that dates, times and booleans are converted into.
constexpr unsigned kOtherAsTextLength = 64;

// A positive scale appends zeros; a negative one places a decimal point. Examples: 12345 with
// scale -2 gives 123.45; -5 with scale -3 is padded to 0005, giving -0.005; 7 with scale 2 gives
// 700.
QString ScaledIntegerText(qint64 value, int scale) {
    if (scale >= 0) {
        QString text = QString::number(value);
        return scale == 0 ? text : text + QString(scale, QLatin1Char('0'));
    }
    const bool negative = value < 0;
    // Digits of the magnitude; unsigned so that the smallest value negates too.
    const quint64 magnitude = negative ? 0 - quint64(value) : quint64(value);
    QString digits = QString::number(magnitude);
    const int decimals = -scale;
    if (digits.size() <= decimals) {
        // Pads so that at least one digit stays before the point.
        digits = QString(decimals + 1 - digits.size(), QLatin1Char('0')) + digits;
    }
    digits.insert(digits.size() - decimals, QLatin1Char('.'));
    return negative ? QLatin1Char('-') + digits : digits;
}

}  // namespace

class Query::Impl final : public firebird::Dataset {
public:
    explicit Impl(Connection::Impl& connection) : Dataset(connection) {}

    ~Impl() { closeIgnoringErrors(); }

    void closeQuietly() noexcept override { releaseAll(); }

    void close() { closeDataset(); }

    void setSql(const QString& sql) {
        // sql_ is read only by openCursor, so a change while open would leave the cursor running
        // the old statement.
        if (open_) {
            throw DatabaseError(QStringLiteral("The statement of an open query cannot be changed"));
        }
        sql_ = sql;
    }

    // After open the first row is already fetched, so eof can be asked at once.
    void open() {
        openWith([&] {
            connection_->translated([&] { openCursor(); });
            fetchRow();
        });
    }

    // Also true before any open, since hasRow_ starts false.
    bool eof() const { return !hasRow_; }

    void next() {
        if (!open_) {
            throw DatabaseError(QStringLiteral("The query is not open"));
        }
        // Once past the end, further calls fetch nothing.
        if (hasRow_) {
            fetchRow();
        }
    }

    QString text(int column) const {
        if (!open_) {
            throw DatabaseError(QStringLiteral("The query is not open"));
        }
        if (column < 0 || column >= int(columns_.size())) {
            throw DatabaseError(QStringLiteral("Column %1 out of range (the query has %2)")
                                    .arg(column)
                                    .arg(columns_.size()));
        }
        const QueryColumn& c = columns_[column];
        // A NULL column and a position past the last row both read as a null QString.
        if (!hasRow_ || c.field.isNull(row_.data())) {
            return QString();
        }
        const unsigned char* data = row_.data() + c.field.offset;
        switch (c.kind) {
            case ColumnKind::Text:
            // openCursor rewrote both kinds to VARCHAR, so they share the length-prefixed layout.
            case ColumnKind::Other: {
                // A VARCHAR: its length word, then its bytes.
                quint16 length = 0;
                std::memcpy(&length, data, sizeof length);
                return decodeText(c, reinterpret_cast<const char*>(data) + sizeof length, length);
            }
            case ColumnKind::Integer: {
                qint64 value = 0;
                std::memcpy(&value, data, sizeof value);
                return ScaledIntegerText(value, c.scale);
            }
            case ColumnKind::Floating: {
                double value = 0;
                std::memcpy(&value, data, sizeof value);
                // Fifteen significant digits, so 0.1 prints as 0.1 rather than with its binary
                // tail.
                return QString::number(value, 'g', 15);
            }
            case ColumnKind::Blob:
                // The buffer holds only the blob's id; its contents were read at fetch time.
                return blobTexts_[column];
        }
        return QString();
    }

    QString text(const QString& columnName) const {
        if (!open_) {
            throw DatabaseError(QStringLiteral("The query is not open"));
        }
        // Linear, case-insensitive search; among duplicate aliases the first wins.
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (columns_[i].name.compare(columnName, Qt::CaseInsensitive) == 0) {
                return text(int(i));
            }
        }
        throw DatabaseError(QStringLiteral("Field '%1' not found").arg(columnName));
    }

private:
    QString decodeText(const QueryColumn& column, const char* bytes, qsizetype length) const {
        if (column.binary) {
            // Latin-1 maps each byte to one character, so every byte value survives.
            return QString::fromLatin1(bytes, length);
        }
        return connection_->codec().decode(bytes, length);
    }

    void openCursor() {
        Firebird::ThrowStatusWrapper* st = connection_->status();
        const QByteArray sql = connection_->codec().encode(sql_);
        statement_.reset(connection_->attachment()->prepare(
            st, connection_->transaction(), unsigned(sql.size()), sql.constData(), SQL_DIALECT_V6,
            Firebird::IStatement::PREPARE_PREFETCH_METADATA));
        // Statements without a cursor, such as INSERT or DDL, are refused before any metadata is
        // built.
        if ((statement_->getFlags(st) & Firebird::IStatement::FLAG_HAS_CURSOR) == 0) {
            throw DatabaseError(QStringLiteral("The statement returns no rows: %1").arg(sql_));
        }
        Ref<Firebird::IMessageMetadata> described(statement_->getOutputMetadata(st));
        // The builder starts from the described format, so only the changes made below differ from
        // the engine's own layout.
        Ref<Firebird::IMetadataBuilder> builder(described->getBuilder(st));
        const unsigned count = described->getCount(st);
        columns_.assign(count, QueryColumn{});
        for (unsigned i = 0; i < count; ++i) {
            QueryColumn& c = columns_[i];
            const char* alias = described->getAlias(st, i);
            c.name = connection_->codec().decode(alias, qsizetype(std::strlen(alias)));
            c.scale = described->getScale(st, i);
            // The low bit of a type marks it nullable; it is masked off here, and every setType
            // adds 1 back so that each field keeps a NULL indicator.
            switch (described->getType(st, i) & ~1u) {
                case SQL_TEXT:
                case SQL_VARYING:
                    c.kind = ColumnKind::Text;
                    c.binary = described->getCharSet(st, i) == kOctets;
                    // Always as VARCHAR, so that one decoding serves both.
                    builder->setType(st, i, SQL_VARYING + 1);
                    break;
                case SQL_SHORT:
                case SQL_LONG:
                case SQL_INT64:
                    c.kind = ColumnKind::Integer;
                    // SMALLINT and INTEGER are widened to 64 bits and keep their scale, which
                    // ScaledIntegerText applies later.
                    builder->setType(st, i, SQL_INT64 + 1);
                    builder->setLength(st, i, sizeof(qint64));
                    break;
                case SQL_FLOAT:
                case SQL_DOUBLE:
                case SQL_D_FLOAT:
                    c.kind = ColumnKind::Floating;
                    builder->setType(st, i, SQL_DOUBLE + 1);
                    builder->setLength(st, i, sizeof(double));
                    builder->setScale(st, i, 0);
                    break;
                // Blob fields are left as the engine describes them: an ISC_QUAD id that readBlob
                // opens.
                case SQL_BLOB:
                    c.kind = ColumnKind::Blob;
                    c.binary = described->getSubType(st, i) != isc_blob_text;
                    break;
                default:
                    c.kind = ColumnKind::Other;
                    c.binary = true;  // plain ASCII from the engine
                    builder->setType(st, i, SQL_VARYING + 1);
                    builder->setLength(st, i, kOtherAsTextLength);
                    // Character set 0 (NONE) together with binary: the engine's text passes as
                    // plain bytes read through Latin-1.
                    builder->setCharSet(st, i, 0);
                    builder->setScale(st, i, 0);
                    break;
            }
        }
        format_.reset(builder->getMetadata(st));
        for (unsigned i = 0; i < count; ++i) {
            // Offsets come from the rebuilt format, not the described one, because the changed
            // types change the layout.
            columns_[i].field = firebird::MessageField::Of(st, format_.get(), i);
        }
        // One zeroed buffer of the full message length receives every fetched row.
        row_.assign(format_->getMessageLength(st), 0);
        cursor_.reset(statement_->openCursor(st, connection_->transaction(), nullptr, nullptr,
                                             format_.get(), 0));
    }

    void fetchRow() {
        connection_->translated([&] {
            Firebird::ThrowStatusWrapper* st = connection_->status();
            // Any result other than RESULT_OK, the end of the data included, ends the rows.
            hasRow_ = cursor_->fetchNext(st, row_.data()) == Firebird::IStatus::RESULT_OK;
            // Cleared at every fetch so that a blob of an earlier row never shows through.
            blobTexts_.assign(columns_.size(), QString());
            if (!hasRow_) {
                return;
            }
            for (std::size_t i = 0; i < columns_.size(); ++i) {
                const QueryColumn& c = columns_[i];
                if (c.kind == ColumnKind::Blob && !c.field.isNull(row_.data())) {
                    // Blobs are read while the cursor is still on this row, because the next fetch
                    // overwrites the buffer holding their ids.
                    blobTexts_[i] = readBlob(c);
                }
            }
        });
    }

    QString readBlob(const QueryColumn& column) {
        Firebird::ThrowStatusWrapper* st = connection_->status();
        ISC_QUAD id;
        std::memcpy(&id, row_.data() + column.field.offset, sizeof id);
        Ref<Firebird::IBlob> blob(
            connection_->attachment()->openBlob(st, connection_->transaction(), &id, 0, nullptr));
        QByteArray bytes;
        char segment[16384];
        for (;;) {
            unsigned length = 0;
            // Segments of up to 16 KB are appended until NO_DATA, so a longer segment is gathered
            // over several calls.
            const int result = blob->getSegment(st, sizeof segment, segment, &length);
            if (result == Firebird::IStatus::RESULT_NO_DATA) {
                break;
            }
            bytes.append(segment, length);
        }
        blob->close(st);
        // A successful close has released the blob, so the Ref must not finish it again.
        blob.consumed();
        return decodeText(column, bytes.constData(), bytes.size());
    }

    void releaseAll() noexcept {
        // The cursor goes first, then the format and the statement.
        cursor_.reset();
        format_.reset();
        statement_.reset();
        hasRow_ = false;
        open_ = false;
    }

    QString sql_;
    bool hasRow_ = false;
    Ref<Firebird::IStatement> statement_;
    Ref<Firebird::IMessageMetadata> format_;
    Ref<Firebird::IResultSet> cursor_;
    std::vector<QueryColumn> columns_;
    std::vector<unsigned char> row_;
    std::vector<QString> blobTexts_;
};

Query::Query(Connection& connection) : impl_(std::make_unique<Impl>(connection.impl())) {}

Query::~Query() = default;

void Query::close() {
    impl_->close();
}

void Query::setSql(const QString& sql) {
    impl_->setSql(sql);
}

void Query::open() {
    impl_->open();
}

bool Query::eof() const {
    return impl_->eof();
}

void Query::next() {
    impl_->next();
}

QString Query::text(int column) const {
    return impl_->text(column);
}

QString Query::text(const QString& columnName) const {
    return impl_->text(columnName);
}

}  // namespace obroty
