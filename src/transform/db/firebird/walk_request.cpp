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

    void cursor(unsigned operation) {
        byte(blr_cursor_stmt);
        byte(operation);
        word(0);  // cursor number
    }

    std::vector<unsigned char> take() { return std::move(blr_); }

private:
    std::vector<unsigned char> blr_;
};

// Contexts (streams) of the request.
constexpr unsigned kReadContext = 0;   // the cursor that reads the batches
constexpr unsigned kWriteContext = 1;  // the row found again by its key
constexpr unsigned kNewContext = 2;    // its new values

// Labels.
constexpr unsigned kBatchLoop = 0;
constexpr unsigned kWriteLoop = 1;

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

std::vector<unsigned char> TableWalkBlr(const QByteArray& table,
                                        const std::vector<WalkField>& fields, unsigned batch) {
    const unsigned k = unsigned(fields.size());
    const unsigned b = batch;
    if (b < 1 || b > MaxWalkBatch(k)) {
        throw DatabaseError(QStringLiteral("Invalid batch size for a table walk: %1").arg(b));
    }
    const bool writes =
        std::any_of(fields.begin(), fields.end(), [](const WalkField& f) { return f.writable; });
    const WalkLayout layout{k, b};
    const auto value = [&](unsigned field) { return kFirstPerField + field; };
    const auto assign = [&](unsigned field) { return kFirstPerField + k + field; };
    const auto key = [&](unsigned row) { return kFirstPerField + 2 * k + row; };

    BlrWriter w;
    w.byte(blr_version5);
    w.byte(blr_begin);

    // Messages (see the layout table in walk_request.h).
    w.byte(blr_message);
    w.byte(kBatchMessage);
    w.word(2 * b * k + 1 + b);
    for (unsigned i = 0; i < b * k; ++i) {
        w.byte(blr_double);
    }
    for (unsigned i = 0; i < b * k + 1; ++i) {
        w.smallintType();
    }
    for (unsigned i = 0; i < b; ++i) {
        w.keyType();
    }
    w.byte(blr_message);
    w.byte(kAnswerMessage);
    w.word(2 * b * k + 2 * b);
    for (unsigned i = 0; i < b * k; ++i) {
        w.byte(blr_double);
    }
    for (unsigned i = 0; i < b * k + b; ++i) {
        w.smallintType();
    }
    for (unsigned i = 0; i < b; ++i) {
        w.keyType();
    }

    // Variables.
    for (const unsigned id : {kRows, kRow, kWriting}) {
        w.declareVariable(id);
        w.smallintType();
    }
    w.declareVariable(kWriteKey);
    w.keyType();
    for (unsigned f = 0; f < k; ++f) {
        w.declareVariable(value(f));
        w.byte(blr_double);
        w.declareVariable(assign(f));
        w.smallintType();
    }
    for (unsigned s = 0; s < b; ++s) {
        w.declareVariable(key(s));
        w.keyType();
    }

    // The reading cursor.
    w.byte(blr_dcl_cursor);
    w.word(0);
    w.byte(blr_rse);
    w.byte(1);
    w.relation(table, kReadContext);
    w.byte(blr_end);
    w.word(0);  // no column references
    w.cursor(blr_cursor_open);

    w.byte(blr_label);
    w.byte(kBatchLoop);
    w.byte(blr_loop);
    w.byte(blr_begin);
    {
        // Read up to b rows.
        w.assignLiteral(0, kRows);
        for (unsigned s = 0; s < b; ++s) {
            w.ifVariable(blr_eql, kRows, s);
            w.cursor(blr_cursor_fetch);
            w.byte(blr_begin);
            for (unsigned f = 0; f < k; ++f) {
                w.byte(blr_assignment);
                w.field(kReadContext, fields[f].name);
                w.parameterWithNull(kBatchMessage, layout.cell(s, f), b * k + layout.cell(s, f));
            }
            w.byte(blr_assignment);
            w.byte(blr_dbkey);
            w.byte(kReadContext);
            w.variable(key(s));
            w.byte(blr_assignment);
            w.variable(key(s));
            w.parameter(kBatchMessage, 2 * b * k + 1 + s);
            w.assignLiteral(s + 1, kRows);
            w.byte(blr_end);
            w.byte(blr_end);  // no else
        }

        // Send them.
        w.byte(blr_send);
        w.byte(kBatchMessage);
        w.byte(blr_assignment);
        w.variable(kRows);
        w.parameter(kBatchMessage, 2 * b * k);

        w.ifVariable(blr_eql, kRows, 0);
        w.byte(blr_leave);
        w.byte(kBatchLoop);
        w.byte(blr_end);

        // Write what the answer flags, row by row.
        w.byte(blr_receive);
        w.byte(kAnswerMessage);
        w.byte(blr_begin);
        w.assignLiteral(0, kRow);
        w.byte(blr_label);
        w.byte(kWriteLoop);
        w.byte(blr_loop);
        w.byte(blr_begin);
        {
            w.byte(blr_if);
            w.byte(blr_geq);
            w.variable(kRow);
            w.variable(kRows);
            w.byte(blr_leave);
            w.byte(kWriteLoop);
            w.byte(blr_end);

            // Take row j's part of the answer: a binary choice on j, as a
            // message's parameters cannot be indexed.
            const auto takeRow = [&](auto&& self, unsigned low, unsigned high) -> void {
                if (high - low == 1) {
                    const unsigned s = low;
                    w.byte(blr_begin);
                    w.byte(blr_if);
                    w.byte(blr_neq);
                    w.parameter(kAnswerMessage, 2 * b * k + b + s);
                    w.variable(key(s));
                    w.abortBadKey();
                    w.byte(blr_end);
                    w.byte(blr_assignment);
                    w.variable(key(s));
                    w.variable(kWriteKey);
                    w.byte(blr_assignment);
                    w.parameter(kAnswerMessage, 2 * b * k + s);
                    w.variable(kWriting);
                    for (unsigned f = 0; f < k; ++f) {
                        if (!fields[f].writable) {
                            continue;
                        }
                        w.byte(blr_assignment);
                        w.parameter(kAnswerMessage, layout.cell(s, f));
                        w.variable(value(f));
                        w.byte(blr_assignment);
                        w.parameter(kAnswerMessage, b * k + layout.cell(s, f));
                        w.variable(assign(f));
                    }
                    w.byte(blr_end);
                    return;
                }
                const unsigned middle = low + (high - low) / 2;
                w.ifVariable(blr_lss, kRow, middle);
                self(self, low, middle);
                self(self, middle, high);
            };
            takeRow(takeRow, 0, b);

            if (writes) {
                w.ifVariable(blr_eql, kWriting, 1);
                w.byte(blr_begin);
                w.byte(blr_for);
                w.byte(blr_rse);
                w.byte(1);
                w.relation(table, kWriteContext);
                w.byte(blr_boolean);
                w.byte(blr_eql);
                w.byte(blr_dbkey);
                w.byte(kWriteContext);
                w.variable(kWriteKey);
                w.byte(blr_end);
                w.byte(blr_begin);
                w.byte(blr_modify);
                w.byte(kWriteContext);
                w.byte(kNewContext);
                w.byte(blr_begin);
                for (unsigned f = 0; f < k; ++f) {
                    if (!fields[f].writable) {
                        continue;
                    }
                    w.ifVariable(blr_eql, assign(f), 1);
                    w.byte(blr_assignment);
                    w.variable(value(f));
                    w.field(kNewContext, fields[f].name);
                    w.byte(blr_end);  // no else
                }
                w.byte(blr_end);
                w.assignLiteral(0, kWriting);
                w.byte(blr_end);  // for body
                w.ifVariable(blr_eql, kWriting, 1);
                w.abortBadKey();
                w.byte(blr_end);
                w.byte(blr_end);
                w.byte(blr_end);  // no else
            }
            w.byte(blr_assignment);
            w.byte(blr_add);
            w.variable(kRow);
            w.smallintLiteral(1);
            w.variable(kRow);
        }
        w.byte(blr_end);  // write loop body
        w.byte(blr_end);  // receive

        w.ifVariable(blr_lss, kRows, b);
        w.byte(blr_leave);
        w.byte(kBatchLoop);
        w.byte(blr_end);
    }
    w.byte(blr_end);  // batch loop body
    w.cursor(blr_cursor_close);

    w.byte(blr_end);
    w.byte(blr_eoc);
    return w.take();
}

}  // namespace obroty::firebird
