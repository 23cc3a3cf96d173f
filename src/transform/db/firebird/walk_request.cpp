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

// Contexts (streams) of the request: the reading loop, and for each of the two
// places that write a batch, the row found again by its key and its new values.
constexpr unsigned kReadContext = 0;

// Labels of the two write loops.
constexpr unsigned kFullBatchWriteLoop = 1;
constexpr unsigned kLastBatchWriteLoop = 2;

// Variables; the per-field and per-row ones follow.
constexpr unsigned kRows = 0;      // n: rows in the batch
constexpr unsigned kRow = 1;       // j: the row being written
constexpr unsigned kWriteKey = 2;  // key of that row
constexpr unsigned kWriting = 3;   // 1 while the row is still to be found and written
constexpr unsigned kFirstPerField = 4;

constexpr unsigned kMaxMessageLength = 65000;
constexpr unsigned kMaxBatch = 1024;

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
        variables();

        w_.assignLiteral(0, kRows);
        w_.byte(blr_for);
        w_.byte(blr_rse);
        w_.byte(1);
        w_.relation(table_, kReadContext);
        if (skipTransaction_ != 0) {
            // Rows this transaction wrote (inserted) since the walk began.
            w_.byte(blr_boolean);
            w_.byte(blr_neq);
            w_.byte(blr_record_version2);
            w_.byte(kReadContext);
            w_.byte(blr_literal);
            w_.byte(blr_int64);
            w_.byte(0);  // scale
            for (int i = 0; i < 8; ++i) {
                w_.byte(unsigned((quint64(skipTransaction_) >> (8 * i)) & 0xFF));
            }
        }
        w_.byte(blr_end);
        w_.byte(blr_begin);
        {
            // Row n of the batch.
            choose(kRows, [&](unsigned s) { takeRow(s); });
            add(kRows);
            w_.ifVariable(blr_eql, kRows, b_);
            w_.byte(blr_begin);
            sendBatch();
            receiveAnswer(kFullBatchWriteLoop, 1);
            w_.assignLiteral(0, kRows);
            w_.byte(blr_end);
            w_.byte(blr_end);  // no else
        }
        w_.byte(blr_end);  // loop body

        // The last batch: fewer than b rows, maybe none.
        sendBatch();
        w_.ifVariable(blr_gtr, kRows, 0);
        receiveAnswer(kLastBatchWriteLoop, 3);
        w_.byte(blr_end);  // no else

        w_.byte(blr_end);
        w_.byte(blr_eoc);
        return w_.take();
    }

private:
    unsigned value(unsigned field) const { return kFirstPerField + field; }
    unsigned assign(unsigned field) const { return kFirstPerField + k_ + field; }
    unsigned key(unsigned row) const { return kFirstPerField + 2 * k_ + row; }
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

    void variables() {
        for (const unsigned id : {kRows, kRow, kWriting}) {
            w_.declareVariable(id);
            w_.smallintType();
        }
        w_.declareVariable(kWriteKey);
        w_.keyType();
        for (unsigned f = 0; f < k_; ++f) {
            w_.declareVariable(value(f));
            w_.byte(blr_double);
            w_.declareVariable(assign(f));
            w_.smallintType();
        }
        for (unsigned s = 0; s < b_; ++s) {
            w_.declareVariable(key(s));
            w_.keyType();
        }
    }

    void add(unsigned variableId) {
        w_.byte(blr_assignment);
        w_.byte(blr_add);
        w_.variable(variableId);
        w_.smallintLiteral(1);
        w_.variable(variableId);
    }

    // One statement that runs body(s) for s = the variable's value: a binary
    // choice, as a message's parameters cannot be indexed.
    template <typename Body>
    void choose(unsigned variableId, Body&& body, unsigned low = 0, unsigned high = 0) {
        if (high == 0) {
            high = b_;
        }
        if (high - low == 1) {
            w_.byte(blr_begin);
            body(low);
            w_.byte(blr_end);
            return;
        }
        const unsigned middle = low + (high - low) / 2;
        w_.ifVariable(blr_lss, variableId, middle);
        choose(variableId, body, low, middle);
        choose(variableId, body, middle, high);
    }

    // The current row of the reading loop into slot s of the batch.
    void takeRow(unsigned s) {
        for (unsigned f = 0; f < k_; ++f) {
            w_.byte(blr_assignment);
            w_.field(kReadContext, fields_[f].name);
            w_.parameterWithNull(kBatchMessage, layout_.cell(s, f), batchNull(s, f));
        }
        w_.byte(blr_assignment);
        w_.byte(blr_dbkey);
        w_.byte(kReadContext);
        w_.variable(key(s));
        w_.byte(blr_assignment);
        w_.variable(key(s));
        w_.parameter(kBatchMessage, batchKey(s));
    }

    void sendBatch() {
        w_.byte(blr_send);
        w_.byte(kBatchMessage);
        w_.byte(blr_assignment);
        w_.variable(kRows);
        w_.parameter(kBatchMessage, batchCount());
    }

    // Slot s of the answer into the variables of the row to write.
    void takeAnswer(unsigned s) {
        w_.byte(blr_if);
        w_.byte(blr_neq);
        w_.parameter(kAnswerMessage, answerKey(s));
        w_.variable(key(s));
        w_.abortBadKey();
        w_.byte(blr_end);
        w_.byte(blr_assignment);
        w_.variable(key(s));
        w_.variable(kWriteKey);
        w_.byte(blr_assignment);
        w_.parameter(kAnswerMessage, answerWrite(s));
        w_.variable(kWriting);
        for (unsigned f = 0; f < k_; ++f) {
            if (fields_[f].writable) {
                w_.byte(blr_assignment);
                w_.parameter(kAnswerMessage, layout_.cell(s, f));
                w_.variable(value(f));
                w_.byte(blr_assignment);
                w_.parameter(kAnswerMessage, answerAssign(s, f));
                w_.variable(assign(f));
            }
        }
    }

    // Receives the answer and writes its flagged rows 0..n-1, each found again
    // by its key.
    void receiveAnswer(unsigned label, unsigned firstContext) {
        const unsigned rowContext = firstContext;
        const unsigned newContext = firstContext + 1;
        w_.byte(blr_receive);
        w_.byte(kAnswerMessage);
        w_.byte(blr_begin);
        w_.assignLiteral(0, kRow);
        w_.byte(blr_label);
        w_.byte(label);
        w_.byte(blr_loop);
        w_.byte(blr_begin);
        {
            w_.byte(blr_if);
            w_.byte(blr_geq);
            w_.variable(kRow);
            w_.variable(kRows);
            w_.byte(blr_leave);
            w_.byte(label);
            w_.byte(blr_end);

            choose(kRow, [&](unsigned s) { takeAnswer(s); });

            if (writes_) {
                w_.ifVariable(blr_eql, kWriting, 1);
                w_.byte(blr_begin);
                w_.byte(blr_for);
                w_.byte(blr_rse);
                w_.byte(1);
                w_.relation(table_, rowContext);
                w_.byte(blr_boolean);
                w_.byte(blr_eql);
                w_.byte(blr_dbkey);
                w_.byte(rowContext);
                w_.variable(kWriteKey);
                w_.byte(blr_end);
                w_.byte(blr_begin);
                w_.byte(blr_modify);
                w_.byte(rowContext);
                w_.byte(newContext);
                w_.byte(blr_begin);
                for (unsigned f = 0; f < k_; ++f) {
                    if (fields_[f].writable) {
                        w_.ifVariable(blr_eql, assign(f), 1);
                        w_.byte(blr_assignment);
                        w_.variable(value(f));
                        w_.field(newContext, fields_[f].name);
                        w_.byte(blr_end);  // no else
                    }
                }
                w_.byte(blr_end);
                w_.assignLiteral(0, kWriting);
                w_.byte(blr_end);  // for body
                // The row is gone: never write another one in its place.
                w_.ifVariable(blr_eql, kWriting, 1);
                w_.abortBadKey();
                w_.byte(blr_end);
                w_.byte(blr_end);
                w_.byte(blr_end);  // no else
            }
            add(kRow);
        }
        w_.byte(blr_end);  // loop body
        w_.byte(blr_end);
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
