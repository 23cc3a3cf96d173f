#include "transform/db/firebird/walk_request.h"

#include <firebird/Interface.h>

#include <algorithm>

#include "transform/db/database.h"

namespace obroty::firebird {
namespace {

// Writes BLR, the engine's byte code: one method per construct used here.
class BlrWriter {
public:
    void byte(unsigned value) { blr_.push_back(static_cast<unsigned char>(value)); }

    void word(unsigned value) {
        byte(value & 0xFF);
        byte((value >> 8) & 0xFF);
    }

    void name(const QByteArray& name) {
        if (name.isEmpty() || name.size() > 255) {
            throw DatabaseError(
                QStringLiteral("Invalid name for a table walk: %1").arg(QString::fromUtf8(name)));
        }
        byte(unsigned(name.size()));
        for (const char c : name) {
            byte(static_cast<unsigned char>(c));
        }
    }

    void smallintType() {
        byte(blr_short);
        byte(0);  // scale
    }

    void keyType() {
        byte(blr_text2);
        word(1);  // character set OCTETS
        word(WalkLayout::kKeyLength);
    }

    void smallintLiteral(unsigned value) {
        byte(blr_literal);
        smallintType();
        word(value);
    }

    void parameter(unsigned message, unsigned index) {
        byte(blr_parameter);
        byte(message);
        word(index);
    }

    void parameterWithNull(unsigned message, unsigned index, unsigned nullIndex) {
        byte(blr_parameter2);
        byte(message);
        word(index);
        word(nullIndex);
    }

    void variable(unsigned id) {
        byte(blr_variable);
        word(id);
    }

    void declareVariable(unsigned id) {
        byte(blr_dcl_variable);
        word(id);
    }

    void field(unsigned context, const QByteArray& name) {
        byte(blr_field);
        byte(context);
        this->name(name);
    }

    void relation(const QByteArray& table, unsigned context) {
        byte(blr_relation);
        name(table);
        byte(context);
    }

    void assignLiteral(unsigned value, unsigned variableId) {
        byte(blr_assignment);
        smallintLiteral(value);
        variable(variableId);
    }

    // if (variable <op> literal) then ... (the caller writes the branches)
    void ifVariable(unsigned op, unsigned variableId, unsigned literal) {
        byte(blr_if);
        byte(op);
        variable(variableId);
        smallintLiteral(literal);
    }

    // if (answer parameter <op> literal) then ... (the caller writes the branches)
    void ifAnswer(unsigned op, unsigned index, unsigned literal) {
        byte(blr_if);
        byte(op);
        parameter(kAnswerMessage, index);
        smallintLiteral(literal);
    }

    void abortBadKey() {
        byte(blr_abort);
        byte(blr_gds_code);
        name("bad_dbkey");
    }

    std::vector<unsigned char> take() { return std::move(blr_); }

private:
    std::vector<unsigned char> blr_;
};

// Contexts (streams) of the request: the reading cursor, the writing cursor,
// and the new values of an update. Every slot's update uses the same context
// number again (each update's values are parsed and used before the next
// slot's update begins), but the engine still gives each update a stream of
// its own, and on every update it goes through all the request's streams: a
// batch of B rows costs about B steps per written row, which is what bounds B.
constexpr unsigned kReadContext = 0;
constexpr unsigned kWriteContext = 1;
constexpr unsigned kNewContext = 2;

// Cursors.
constexpr unsigned kReadCursor = 0;
constexpr unsigned kWriteCursor = 1;

constexpr unsigned kBatchLoop = 0;

// Variables.
constexpr unsigned kRows = 0;     // n: rows in the batch
constexpr unsigned kWritten = 1;  // m: rows of the batch the writing cursor stood on

constexpr unsigned kMaxMessageLength = 65000;
// The fetches of a batch are nested as deep as the batch is long; the engine
// parses the request recursively.
constexpr unsigned kMaxBatch = 250;

}  // namespace

unsigned MaxWalkBatch(unsigned fields) {
    const unsigned perRow = 10 * fields + 2 + WalkLayout::kKeyLength;
    return std::clamp((kMaxMessageLength - 2) / perRow, 1u, kMaxBatch);
}

namespace {

// Builds the request; one object per request.
class WalkBuilder {
public:
    WalkBuilder(const QByteArray& table, const std::vector<WalkField>& fields, unsigned batch,
                qint64 skipTransaction)
        : table_(table),
          fields_(fields),
          k_(unsigned(fields.size())),
          b_(batch),
          layout_{k_, b_},
          skipTransaction_(skipTransaction) {
        writes_ =
            std::any_of(fields.begin(), fields.end(), [](const WalkField& f) { return f.written; });
    }

    std::vector<unsigned char> build() {
        w_.byte(blr_version5);
        w_.byte(blr_begin);
        messages();
        for (const unsigned id : {kRows, kWritten}) {
            w_.declareVariable(id);
            w_.smallintType();
        }
        declareCursor(kReadCursor, kReadContext);
        if (writes_) {
            declareCursor(kWriteCursor, kWriteContext);
        }
        cursors(blr_cursor_open);

        w_.byte(blr_label);
        w_.byte(kBatchLoop);
        w_.byte(blr_loop);
        w_.byte(blr_begin);
        {
            w_.assignLiteral(0, kRows);
            readRow(0);
            w_.byte(blr_send);
            w_.byte(kBatchMessage);
            w_.byte(blr_assignment);
            w_.variable(kRows);
            w_.parameter(kBatchMessage, batchCount());

            if (writes_) {
                w_.ifVariable(blr_eql, kRows, 0);
                leave();
                w_.byte(blr_end);  // no else

                w_.byte(blr_receive);
                w_.byte(kAnswerMessage);
                w_.byte(blr_begin);
                w_.assignLiteral(0, kWritten);
                writeRow(0);
                w_.byte(blr_if);
                w_.byte(blr_neq);
                w_.variable(kWritten);
                w_.variable(kRows);
                w_.abortBadKey();
                w_.byte(blr_end);  // no else
                w_.byte(blr_end);
            }

            w_.ifVariable(blr_lss, kRows, b_);
            leave();
            w_.byte(blr_end);  // no else
        }
        w_.byte(blr_end);  // loop body
        cursors(blr_cursor_close);

        w_.byte(blr_end);
        w_.byte(blr_eoc);
        return w_.take();
    }

private:
    // Parameter numbers (see the layout table in walk_request.h).
    unsigned batchNull(unsigned row, unsigned f) const { return b_ * k_ + layout_.cell(row, f); }
    unsigned batchCount() const { return 2 * b_ * k_; }
    unsigned batchKey(unsigned row) const { return 2 * b_ * k_ + 1 + row; }
    unsigned answerAssign(unsigned row, unsigned f) const { return b_ * k_ + layout_.cell(row, f); }
    unsigned answerWrite(unsigned row) const { return 2 * b_ * k_ + row; }

    void messages() {
        w_.byte(blr_message);
        w_.byte(kBatchMessage);
        w_.word(2 * b_ * k_ + 1 + b_);
        for (unsigned i = 0; i < b_ * k_; ++i) {
            w_.byte(blr_double);
        }
        for (unsigned i = 0; i < b_ * k_ + 1; ++i) {
            w_.smallintType();
        }
        for (unsigned i = 0; i < b_; ++i) {
            w_.keyType();
        }
        if (!writes_) {
            return;
        }
        w_.byte(blr_message);
        w_.byte(kAnswerMessage);
        w_.word(2 * b_ * k_ + b_);
        for (unsigned i = 0; i < b_ * k_; ++i) {
            w_.byte(blr_double);
        }
        for (unsigned i = 0; i < b_ * k_ + b_; ++i) {
            w_.smallintType();
        }
    }

    void leave() {
        w_.byte(blr_leave);
        w_.byte(kBatchLoop);
    }

    void cursor(unsigned operation, unsigned number) {
        w_.byte(blr_cursor_stmt);
        w_.byte(operation);
        w_.word(number);
    }

    void cursors(unsigned operation) {
        cursor(operation, kReadCursor);
        if (writes_) {
            cursor(operation, kWriteCursor);
        }
    }

    // Both cursors walk the same rows in the same order: the table in storage
    // order, less the rows of the walk's own transaction when asked.
    void declareCursor(unsigned number, unsigned context) {
        w_.byte(blr_dcl_cursor);
        w_.word(number);
        w_.byte(blr_rse);
        w_.byte(1);
        w_.relation(table_, context);
        if (skipTransaction_ != 0) {
            w_.byte(blr_boolean);
            w_.byte(blr_neq);
            w_.byte(blr_record_version2);
            w_.byte(context);
            w_.byte(blr_literal);
            w_.byte(blr_int64);
            w_.byte(0);  // scale
            for (int i = 0; i < 8; ++i) {
                w_.byte(unsigned((quint64(skipTransaction_) >> (8 * i)) & 0xFF));
            }
        }
        w_.byte(blr_end);
        w_.word(0);  // no column references
    }

    // fetch the reading cursor into slot s; n = s + 1; then the next slot,
    // inside, so that the first fetch finding no row ends the batch.
    void readRow(unsigned s) {
        cursor(blr_cursor_fetch, kReadCursor);
        w_.byte(blr_begin);
        for (unsigned f = 0; f < k_; ++f) {
            w_.byte(blr_assignment);
            w_.field(kReadContext, fields_[f].name);
            w_.parameterWithNull(kBatchMessage, layout_.cell(s, f), batchNull(s, f));
        }
        w_.byte(blr_assignment);
        w_.byte(blr_dbkey);
        w_.byte(kReadContext);
        w_.parameter(kBatchMessage, batchKey(s));
        w_.assignLiteral(s + 1, kRows);
        if (s + 1 < b_) {
            readRow(s + 1);
        }
        w_.byte(blr_end);
    }

    // fetch the writing cursor, which must stand on the row of slot s; m =
    // s + 1; write the row as the answer says; then the next slot, inside. A
    // fetch finding no row (after the last row of the table) ends the batch.
    void writeRow(unsigned s) {
        cursor(blr_cursor_fetch, kWriteCursor);
        w_.byte(blr_begin);
        w_.byte(blr_if);
        w_.byte(blr_neq);
        w_.byte(blr_dbkey);
        w_.byte(kWriteContext);
        w_.parameter(kBatchMessage, batchKey(s));
        w_.abortBadKey();
        w_.byte(blr_end);  // no else
        w_.assignLiteral(s + 1, kWritten);

        // if (write <> 0) update: every written field when write = 2, else
        // those flagged
        w_.ifAnswer(blr_neq, answerWrite(s), kLeaveRow);
        w_.byte(blr_modify);
        w_.byte(kWriteContext);
        w_.byte(kNewContext);
        w_.byte(blr_begin);
        w_.ifAnswer(blr_eql, answerWrite(s), kAssignAll);
        assignments([&](unsigned f) { assignValue(s, f); });
        assignments([&](unsigned f) {
            w_.ifAnswer(blr_eql, answerAssign(s, f), 1);
            assignValue(s, f);
            w_.byte(blr_end);  // no else
        });
        w_.byte(blr_end);
        w_.byte(blr_end);  // no else
        if (s + 1 < b_) {
            writeRow(s + 1);
        }
        w_.byte(blr_end);
    }

    // begin `assign` for each written field end
    template <typename Assign>
    void assignments(Assign assign) {
        w_.byte(blr_begin);
        for (unsigned f = 0; f < k_; ++f) {
            if (fields_[f].written) {
                assign(f);
            }
        }
        w_.byte(blr_end);
    }

    void assignValue(unsigned s, unsigned f) {
        w_.byte(blr_assignment);
        w_.parameter(kAnswerMessage, layout_.cell(s, f));
        w_.field(kNewContext, fields_[f].name);
    }

    const QByteArray& table_;
    const std::vector<WalkField>& fields_;
    const unsigned k_;
    const unsigned b_;
    const WalkLayout layout_;
    const qint64 skipTransaction_;
    bool writes_ = false;
    BlrWriter w_;
};

}  // namespace

std::vector<unsigned char> TableWalkBlr(const QByteArray& table,
                                        const std::vector<WalkField>& fields, unsigned batch,
                                        qint64 skipTransaction) {
    if (batch < 1 || batch > MaxWalkBatch(unsigned(fields.size()))) {
        throw DatabaseError(QStringLiteral("Invalid batch size for a table walk: %1").arg(batch));
    }
    return WalkBuilder(table, fields, batch, skipTransaction).build();
}

}  // namespace obroty::firebird
