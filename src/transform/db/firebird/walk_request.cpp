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

    void int64Type() {
        byte(blr_int64);
        byte(0);  // scale
    }

    void int64Literal(qint64 value) {
        byte(blr_literal);
        int64Type();
        for (int i = 0; i < 8; ++i) {
            byte(unsigned((quint64(value) >> (8 * i)) & 0xFF));
        }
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
// and the new values of an update. Every slot's update uses the same context
// number again (each update's values are parsed and used before the next
// slot's update begins), but the engine still gives each update a stream of
// its own, and on every update it goes through all the request's streams: a
// batch of B rows costs about B steps per written row, which is what bounds B.
constexpr unsigned kReadContext = 0;
constexpr unsigned kWriteContext = 1;
constexpr unsigned kNewContext = 2;
// A walk that sends its keys finds each row it writes by its key, slot j of a
// batch or group in a context of its own.
constexpr unsigned kFirstKeyContext = 3;

// Cursors.
constexpr unsigned kReadCursor = 0;
constexpr unsigned kWriteCursor = 1;

// Labels.
constexpr unsigned kBatchLoop = 0;
constexpr unsigned kGroupLoop = 1;
constexpr unsigned kFetches = 2;  // a nest of fetches, left once it has counted its rows

// Variables.
constexpr unsigned kRows = 0;     // n: rows in the batch
constexpr unsigned kWritten = 1;  // m: rows of the batch the writing cursor stood on
constexpr unsigned kBase = 2;     // slot of a group's first row
constexpr unsigned kInGroup = 3;  // rows of the group the writing cursor stood on
constexpr unsigned kFirstSlotVariable = 4;

constexpr unsigned kMaxMessageLength = 65000;

}  // namespace

unsigned MaxWalkBatch(unsigned fields, bool keys) {
    // The messages of a one-row batch with every field written: the larger
    // of the batch and the answer (which outgrows the batch for a few
    // fields), counting the batch's row count as if it came with every row.
    const WalkLayout oneRow{fields, 1, fields, keys};
    const unsigned perRow = std::max(oneRow.batchLength(), oneRow.answerLength());
    return std::max((kMaxMessageLength - 2) / perRow, 1u);
}

unsigned WalkBatchFor(unsigned wanted, unsigned fields, bool keys) {
    const unsigned batch = std::clamp(wanted, 1u, MaxWalkBatch(fields, keys));
    return batch > kWalkGroup ? batch / kWalkGroup * kWalkGroup : batch;
}

namespace {

// Builds the request; one object per request.
class WalkBuilder {
public:
    WalkBuilder(const QByteArray& table, const std::vector<WalkField>& fields, unsigned batch,
                qint64 skipTransaction, bool sendKeys)
        : table_(table),
          fields_(fields),
          k_(unsigned(fields.size())),
          b_(batch),
          skipTransaction_(skipTransaction),
          sendKeys_(sendKeys),
          grouped_(batch > kWalkGroup) {
        for (const WalkField& f : fields) {
            writtenIndex_.push_back(f.written ? written_++ : 0);
        }
        layout_ = WalkLayout{k_, b_, written_, sendKeys_};
        q_ = layout_.masks();
    }

    std::vector<unsigned char> build() {
        w_.byte(blr_version5);
        w_.byte(blr_begin);
        messages();
        variables();
        declareCursor(kReadCursor, kReadContext);
        if (writesByCursor()) {
            declareCursor(kWriteCursor, kWriteContext);
        }
        cursors(blr_cursor_open);

        w_.byte(blr_label);
        w_.byte(kBatchLoop);
        w_.byte(blr_loop);
        w_.byte(blr_begin);
        {
            w_.assignLiteral(0, kRows);
            readGroups();
            w_.byte(blr_send);
            w_.byte(kBatchMessage);
            w_.byte(blr_assignment);
            w_.variable(kRows);
            w_.parameter(kBatchMessage, batchCount());

            if (writes()) {
                w_.ifVariable(blr_eql, kRows, 0);
                leave(kBatchLoop);
                w_.byte(blr_end);  // no else

                w_.byte(blr_receive);
                w_.byte(kAnswerMessage);
                w_.byte(blr_begin);
                if (sendKeys_) {
                    if (grouped_) {
                        writeGroups();
                    } else {
                        writeRowsByKey(Slot::Answer(0));
                    }
                } else {
                    w_.assignLiteral(0, kWritten);
                    if (grouped_) {
                        writeGroups();
                    } else {
                        writeRows(Slot::Answer(0));
                    }
                    w_.byte(blr_if);
                    w_.byte(blr_neq);
                    w_.variable(kWritten);
                    w_.variable(kRows);
                    w_.abortBadKey();
                    w_.byte(blr_end);  // no else
                }
                w_.byte(blr_end);
            }

            w_.ifVariable(blr_lss, kRows, b_);
            leave(kBatchLoop);
            w_.byte(blr_end);  // no else
        }
        w_.byte(blr_end);  // loop body
        cursors(blr_cursor_close);

        w_.byte(blr_end);
        w_.byte(blr_eoc);
        return w_.take();
    }

private:
    // Where the writing half finds a row's key, write code, values and masks:
    // the messages' parameters of slot s, or the variables of a group's row j.
    struct Slot {
        unsigned index = 0;
        bool variables = false;
        static Slot Answer(unsigned s) { return {s, false}; }
        static Slot InGroup(unsigned j) { return {j, true}; }
        Slot next() const { return {index + 1, variables}; }
    };

    bool writes() const { return written_ > 0; }
    // The writing half steps a second cursor over the rows in step with the
    // reading one, unless the walk sends its keys: then rows that were added
    // while it runs may come between those it read, and it finds each row it
    // writes by its key instead.
    bool writesByCursor() const { return writes() && !sendKeys_; }

    // Parameter numbers (see the layout table in walk_request.h).
    unsigned batchNull(unsigned row, unsigned f) const { return b_ * k_ + layout_.cell(row, f); }
    unsigned batchCount() const { return 2 * b_ * k_; }
    unsigned batchSentKey(unsigned row) const { return 2 * b_ * k_ + 1 + row; }
    unsigned batchKey(unsigned row) const { return row; }  // in the keys' message
    unsigned answerValue(unsigned row, unsigned f) const {
        return row * written_ + writtenIndex_[f];
    }
    unsigned answerGiven(unsigned row, unsigned i) const { return b_ * written_ + row * q_ + i; }
    unsigned answerWrite(unsigned row) const { return b_ * (written_ + q_) + row; }

    // Variable numbers of a group's row j: key, write code, a value per
    // written field, the masks of the fields given.
    unsigned slotVariables() const { return 2 + written_ + q_; }
    unsigned keyVariable(unsigned j) const { return kFirstSlotVariable + j * slotVariables(); }
    unsigned writeVariable(unsigned j) const { return keyVariable(j) + 1; }
    unsigned valueVariable(unsigned j, unsigned f) const {
        return keyVariable(j) + 2 + writtenIndex_[f];
    }
    unsigned givenVariable(unsigned j, unsigned i) const {
        return keyVariable(j) + 2 + written_ + i;
    }

    // A row's operands, wherever the slot keeps them.
    void operand(Slot slot, unsigned variableId, unsigned message, unsigned parameter) {
        if (slot.variables) {
            w_.variable(variableId);
        } else {
            w_.parameter(message, parameter);
        }
    }
    void key(Slot slot) {
        operand(slot, keyVariable(slot.index), kKeyMessage, batchKey(slot.index));
    }
    void writeCode(Slot slot) {
        operand(slot, writeVariable(slot.index), kAnswerMessage, answerWrite(slot.index));
    }
    void value(Slot slot, unsigned f) {
        operand(slot, valueVariable(slot.index, f), kAnswerMessage, answerValue(slot.index, f));
    }
    void given(Slot slot, unsigned i) {
        operand(slot, givenVariable(slot.index, i), kAnswerMessage, answerGiven(slot.index, i));
    }

    void messages() {
        w_.byte(blr_message);
        w_.byte(kBatchMessage);
        w_.word(2 * b_ * k_ + 1 + (sendKeys_ ? b_ : 0));
        for (unsigned i = 0; i < b_ * k_; ++i) {
            w_.byte(blr_double);
        }
        for (unsigned i = 0; i < b_ * k_ + 1; ++i) {
            w_.smallintType();
        }
        for (unsigned i = 0; sendKeys_ && i < b_; ++i) {
            w_.keyType();
        }
        if (!writes()) {
            return;
        }
        // The batch's keys stay in the engine: the writing half checks them,
        // the program has no use for them.
        w_.byte(blr_message);
        w_.byte(kKeyMessage);
        w_.word(b_);
        for (unsigned i = 0; i < b_; ++i) {
            w_.keyType();
        }
        w_.byte(blr_message);
        w_.byte(kAnswerMessage);
        w_.word(b_ * (written_ + q_ + 1));
        for (unsigned i = 0; i < b_ * written_; ++i) {
            w_.byte(blr_double);
        }
        for (unsigned i = 0; i < b_ * q_; ++i) {
            w_.int64Type();
        }
        for (unsigned i = 0; i < b_; ++i) {
            w_.smallintType();
        }
    }

    void variables() {
        for (const unsigned id : {kRows, kWritten}) {
            w_.declareVariable(id);
            w_.smallintType();
        }
        if (!grouped_ || !writes()) {
            return;
        }
        for (const unsigned id : {kBase, kInGroup}) {
            w_.declareVariable(id);
            w_.smallintType();
        }
        for (unsigned j = 0; j < kWalkGroup; ++j) {
            w_.declareVariable(keyVariable(j));
            w_.keyType();
            w_.declareVariable(writeVariable(j));
            w_.smallintType();
            for (unsigned f = 0; f < k_; ++f) {
                if (fields_[f].written) {
                    w_.declareVariable(valueVariable(j, f));
                    w_.byte(blr_double);
                }
            }
            for (unsigned i = 0; i < q_; ++i) {
                w_.declareVariable(givenVariable(j, i));
                w_.int64Type();
            }
        }
    }

    void leave(unsigned label) {
        w_.byte(blr_leave);
        w_.byte(label);
    }

    void cursor(unsigned operation, unsigned number) {
        w_.byte(blr_cursor_stmt);
        w_.byte(operation);
        w_.word(number);
    }

    void cursors(unsigned operation) {
        cursor(operation, kReadCursor);
        if (writesByCursor()) {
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
            w_.int64Literal(skipTransaction_);
        }
        w_.byte(blr_end);
        w_.word(0);  // no column references
    }

    // The batch is read in groups of slots, one after the other; a group is
    // read only when every slot before it was filled (n = its first slot).
    void readGroups() {
        for (unsigned first = 0; first < b_; first += kWalkGroup) {
            const unsigned end = std::min(first + kWalkGroup, b_);
            if (first > 0) {
                w_.ifVariable(blr_eql, kRows, first);
            }
            w_.byte(blr_label);
            w_.byte(kFetches);
            readRow(first, end);
            if (first > 0) {
                w_.byte(blr_end);  // no else
            }
        }
    }

    // fetch the reading cursor into slot s; then the next slot of the group,
    // inside, so that the first fetch finding no row ends the batch. The rows
    // are counted once per nest: by the slot whose next fetch found no row,
    // or by the group's last slot, either of which then leaves the nest (the
    // slots outside it skip their count). The slot's values are copied by a
    // block of nothing but assignments, which the engine runs as one
    // statement instead of one per value.
    void readRow(unsigned s, unsigned end) {
        cursor(blr_cursor_fetch, kReadCursor);
        w_.byte(blr_begin);
        w_.byte(blr_begin);
        for (unsigned f = 0; f < k_; ++f) {
            w_.byte(blr_assignment);
            w_.field(kReadContext, fields_[f].name);
            w_.parameterWithNull(kBatchMessage, layout_.cell(s, f), batchNull(s, f));
        }
        if (writes()) {
            w_.byte(blr_assignment);
            w_.byte(blr_dbkey);
            w_.byte(kReadContext);
            w_.parameter(kKeyMessage, batchKey(s));
        }
        if (sendKeys_) {
            w_.byte(blr_assignment);
            w_.byte(blr_dbkey);
            w_.byte(kReadContext);
            w_.parameter(kBatchMessage, batchSentKey(s));
        }
        w_.byte(blr_end);
        if (s + 1 < end) {
            readRow(s + 1, end);
        }
        w_.assignLiteral(s + 1, kRows);
        leave(kFetches);
        w_.byte(blr_end);
    }

    // A batch of more than one group is written group by group by the same
    // statements: the group's rows are first copied from the messages into
    // variables, chosen by the group's first slot, and one group's worth of
    // updates then writes them. The engine goes through all of the request's
    // update statements on each update, so their number, not the batch's
    // length, is what a written row costs.
    //
    //   base = 0;
    //   WHILE (TRUE) DO BEGIN
    //     <copy slots base .. base+G-1 into the group's variables>
    //     c = 0;  <write rows 0 .. G-1 of the group>  m = m + c;
    //     base = base + G;
    //     IF (base >= n) THEN LEAVE;
    //   END
    void writeGroups() {
        w_.assignLiteral(0, kBase);
        w_.byte(blr_label);
        w_.byte(kGroupLoop);
        w_.byte(blr_loop);
        w_.byte(blr_begin);
        {
            loadGroup(0, (b_ + kWalkGroup - 1) / kWalkGroup);
            if (sendKeys_) {
                writeRowsByKey(Slot::InGroup(0));
            } else {
                w_.assignLiteral(0, kInGroup);
                writeRows(Slot::InGroup(0));

                w_.byte(blr_assignment);
                w_.byte(blr_add);
                w_.variable(kWritten);
                w_.variable(kInGroup);
                w_.variable(kWritten);
            }

            w_.byte(blr_assignment);
            w_.byte(blr_add);
            w_.variable(kBase);
            w_.smallintLiteral(kWalkGroup);
            w_.variable(kBase);

            w_.byte(blr_if);
            w_.byte(blr_geq);
            w_.variable(kBase);
            w_.variable(kRows);
            leave(kGroupLoop);
            w_.byte(blr_end);  // no else
        }
        w_.byte(blr_end);
    }

    // Copies the slots of group `base / G` into the group's variables, for
    // the groups [from, to): a binary search on base.
    void loadGroup(unsigned from, unsigned to) {
        if (to - from == 1) {
            w_.byte(blr_begin);
            const unsigned first = from * kWalkGroup;
            for (unsigned s = first; s < std::min(first + kWalkGroup, b_); ++s) {
                loadSlot(s, s - first);
            }
            w_.byte(blr_end);
            return;
        }
        const unsigned middle = (from + to) / 2;
        w_.ifVariable(blr_lss, kBase, middle * kWalkGroup);
        loadGroup(from, middle);
        loadGroup(middle, to);
    }

    void loadSlot(unsigned s, unsigned j) {
        const auto copy = [&](auto operand) {
            w_.byte(blr_assignment);
            operand(Slot::Answer(s));
            operand(Slot::InGroup(j));
        };
        copy([&](Slot slot) { key(slot); });
        copy([&](Slot slot) { writeCode(slot); });
        for (unsigned f = 0; f < k_; ++f) {
            if (fields_[f].written) {
                copy([&](Slot slot) { value(slot, f); });
            }
        }
        for (unsigned i = 0; i < q_; ++i) {
            copy([&](Slot slot) { given(slot, i); });
        }
    }

    // The nest of the writing cursor's fetches for a batch or a group, under
    // the label its counting slot leaves.
    void writeRows(Slot first) {
        w_.byte(blr_label);
        w_.byte(kFetches);
        writeRow(first);
    }

    // fetch the writing cursor, which must stand on the row's key; write the
    // row as the answer says; then the next row, inside. A fetch finding no
    // row (after the last row of the table) ends the batch or the group. The
    // rows are counted once, as in readRow.
    void writeRow(Slot slot) {
        cursor(blr_cursor_fetch, kWriteCursor);
        w_.byte(blr_begin);
        // if (key = the row's) then (if (write <> 0) update: every written
        // field when write = 2, else those given) else abort; one statement
        // where a check and then a write would be two
        w_.byte(blr_if);
        w_.byte(blr_eql);
        w_.byte(blr_dbkey);
        w_.byte(kWriteContext);
        key(slot);
        ifWrite(slot, blr_neq, kLeaveRow);
        modifyRow(slot, kWriteContext);
        w_.abortBadKey();
        if (slot.index + 1 < (slot.variables ? kWalkGroup : b_)) {
            writeRow(slot.next());
        }
        w_.assignLiteral(slot.index + 1, slot.variables ? kInGroup : kWritten);
        leave(kFetches);
        w_.byte(blr_end);
    }

    // The update of the row open in `context` with a slot's answer: every
    // written field assigned when the row sets them all, otherwise each one
    // its mask gives.
    void modifyRow(Slot slot, unsigned context) {
        w_.byte(blr_modify);
        w_.byte(context);
        w_.byte(kNewContext);
        ifWrite(slot, blr_eql, kAssignAll);
        assignments([&](unsigned f) { assignValue(slot, f); });
        assignments([&](unsigned f) {
            ifGiven(slot, writtenIndex_[f]);
            assignValue(slot, f);
            w_.byte(blr_end);  // no else
        });
        w_.byte(blr_end);  // no else
    }

    // The writing half of a walk that sends its keys, for a batch or a group:
    // each row with something to write (a slot beyond the batch's rows has
    // nothing) is found by its key and written as the answer says.
    //
    //   FOR SELECT FROM <table> WHERE RDB$DB_KEY = key[j] DO
    //     UPDATE ... (as in writeRow)
    void writeRowsByKey(Slot first) {
        const unsigned count = first.variables ? kWalkGroup : b_;
        w_.byte(blr_begin);
        for (unsigned j = 0; j < count; ++j) {
            const Slot slot{first.index + j, first.variables};
            const unsigned context = kFirstKeyContext + j;
            ifWrite(slot, blr_neq, kLeaveRow);
            w_.byte(blr_for);
            w_.byte(blr_rse);
            w_.byte(1);
            w_.relation(table_, context);
            w_.byte(blr_boolean);
            w_.byte(blr_eql);
            w_.byte(blr_dbkey);
            w_.byte(context);
            key(slot);
            w_.byte(blr_end);
            modifyRow(slot, context);
        }
        w_.byte(blr_end);
    }

    // if (bit g of the row's masks is set) then ... (the caller writes the
    // branches); with integer division, bit b of M is M / 2^b - 2 * (M / 2^(b+1)).
    void ifGiven(Slot slot, unsigned g) {
        const unsigned mask = g / WalkLayout::kBitsPerMask;
        const unsigned bit = g % WalkLayout::kBitsPerMask;
        w_.byte(blr_if);
        w_.byte(blr_eql);
        w_.byte(blr_subtract);
        w_.byte(blr_divide);
        given(slot, mask);
        w_.int64Literal(qint64(1) << bit);
        w_.byte(blr_multiply);
        w_.int64Literal(2);
        w_.byte(blr_divide);
        given(slot, mask);
        w_.int64Literal(qint64(1) << (bit + 1));
        w_.int64Literal(1);
    }

    // if (write code <op> literal) then ... (the caller writes the branches)
    void ifWrite(Slot slot, unsigned op, unsigned literal) {
        w_.byte(blr_if);
        w_.byte(op);
        writeCode(slot);
        w_.smallintLiteral(literal);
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

    void assignValue(Slot slot, unsigned f) {
        w_.byte(blr_assignment);
        value(slot, f);
        w_.field(kNewContext, fields_[f].name);
    }

    const QByteArray& table_;
    const std::vector<WalkField>& fields_;
    const unsigned k_;
    const unsigned b_;
    WalkLayout layout_;
    unsigned q_ = 0;  // masks per row
    const qint64 skipTransaction_;
    const bool sendKeys_;
    const bool grouped_;
    unsigned written_ = 0;
    std::vector<unsigned> writtenIndex_;  // a written field's place among the written ones
    BlrWriter w_;
};

}  // namespace

std::vector<unsigned char> TableWalkBlr(const QByteArray& table,
                                        const std::vector<WalkField>& fields, unsigned batch,
                                        qint64 skipTransaction, bool sendKeys) {
    if (batch < 1 || batch > MaxWalkBatch(unsigned(fields.size()), sendKeys) ||
        (batch > kWalkGroup && batch % kWalkGroup != 0)) {
        throw DatabaseError(QStringLiteral("Invalid batch size for a table walk: %1").arg(batch));
    }
    return WalkBuilder(table, fields, batch, skipTransaction, sendKeys).build();
}

}  // namespace obroty::firebird
