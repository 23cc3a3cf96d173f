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
// and the new values of each modify statement (one per slot of the batch).
constexpr unsigned kReadContext = 0;
constexpr unsigned kWriteContext = 1;
constexpr unsigned kFirstNewContext = 2;

// Cursors.
constexpr unsigned kReadCursor = 0;
constexpr unsigned kWriteCursor = 1;

constexpr unsigned kBatchLoop = 0;

// Variables.
constexpr unsigned kRows = 0;   // n: rows in the batch
constexpr unsigned kFound = 1;  // the writing cursor found a row

constexpr unsigned kMaxMessageLength = 65000;
constexpr unsigned kMaxBatch = 250;  // a context per slot; a request has at most 255

}  // namespace

unsigned MaxWalkBatch(unsigned fields) {
    const unsigned perRow = std::max(10 * fields + 2 + WalkLayout::kKeyLength, 10 * fields + 10);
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
        writes_ = std::any_of(fields.begin(), fields.end(),
                              [](const WalkField& f) { return f.writable; });
    }

    std::vector<unsigned char> build() {
        w_.byte(blr_version5);
        w_.byte(blr_begin);
        messages();
        for (const unsigned id : {kRows, kFound}) {
            w_.declareVariable(id);
            w_.smallintType();
        }
        declareCursor(kReadCursor, kReadContext);
        declareCursor(kWriteCursor, kWriteContext);
        cursor(blr_cursor_open, kReadCursor);
        cursor(blr_cursor_open, kWriteCursor);

        w_.byte(blr_label);
        w_.byte(kBatchLoop);
        w_.byte(blr_loop);
        w_.byte(blr_begin);
        {
            w_.assignLiteral(0, kRows);
            for (unsigned s = 0; s < b_; ++s) {
                readRow(s);
            }
            w_.byte(blr_send);
            w_.byte(kBatchMessage);
            w_.byte(blr_assignment);
            w_.variable(kRows);
            w_.parameter(kBatchMessage, batchCount());

            w_.ifVariable(blr_eql, kRows, 0);
            leave();
            w_.byte(blr_end);  // no else

            w_.byte(blr_receive);
            w_.byte(kAnswerMessage);
            w_.byte(blr_begin);
            for (unsigned s = 0; s < b_; ++s) {
                writeRow(s);
            }
            w_.byte(blr_end);

            w_.ifVariable(blr_lss, kRows, b_);
            leave();
            w_.byte(blr_end);  // no else
        }
        w_.byte(blr_end);  // loop body
        cursor(blr_cursor_close, kReadCursor);
        cursor(blr_cursor_close, kWriteCursor);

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
    unsigned answerKey(unsigned row) const { return 2 * b_ * k_ + b_ + row; }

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
        w_.byte(blr_message);
        w_.byte(kAnswerMessage);
        w_.word(2 * b_ * k_ + 2 * b_);
        for (unsigned i = 0; i < b_ * k_; ++i) {
            w_.byte(blr_double);
        }
        for (unsigned i = 0; i < b_ * k_ + b_; ++i) {
            w_.smallintType();
        }
        for (unsigned i = 0; i < b_; ++i) {
            w_.keyType();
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

    // if (n = s) fetch the reading cursor into slot s; n = s + 1
    void readRow(unsigned s) {
        w_.ifVariable(blr_eql, kRows, s);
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
        w_.byte(blr_end);
        w_.byte(blr_end);  // no else
    }

    // if (n > s): fetch the writing cursor, which must stand on the row of
    // slot s; write the row when the answer says so.
    void writeRow(unsigned s) {
        w_.ifVariable(blr_gtr, kRows, s);
        w_.byte(blr_begin);
        w_.assignLiteral(0, kFound);
        cursor(blr_cursor_fetch, kWriteCursor);
        w_.byte(blr_begin);
        w_.byte(blr_if);
        w_.byte(blr_neq);
        w_.byte(blr_dbkey);
        w_.byte(kWriteContext);
        w_.parameter(kAnswerMessage, answerKey(s));
        w_.abortBadKey();
        w_.byte(blr_end);  // no else
        w_.assignLiteral(1, kFound);
        w_.byte(blr_end);
        w_.ifVariable(blr_eql, kFound, 0);
        w_.abortBadKey();
        w_.byte(blr_end);  // no else
        if (writes_) {
            w_.byte(blr_if);
            w_.byte(blr_eql);
            w_.parameter(kAnswerMessage, answerWrite(s));
            w_.smallintLiteral(1);
            w_.byte(blr_modify);
            w_.byte(kWriteContext);
            w_.byte(kFirstNewContext + s);
            w_.byte(blr_begin);
            for (unsigned f = 0; f < k_; ++f) {
                if (!fields_[f].writable) {
                    continue;
                }
                w_.byte(blr_if);
                w_.byte(blr_eql);
                w_.parameter(kAnswerMessage, answerAssign(s, f));
                w_.smallintLiteral(1);
                w_.byte(blr_assignment);
                w_.parameter(kAnswerMessage, layout_.cell(s, f));
                w_.field(kFirstNewContext + s, fields_[f].name);
                w_.byte(blr_end);  // no else
            }
            w_.byte(blr_end);
            w_.byte(blr_end);  // no else
        }
        w_.byte(blr_end);
        w_.byte(blr_end);  // no else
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
