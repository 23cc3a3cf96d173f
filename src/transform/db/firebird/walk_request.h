#pragma once

#include <QByteArray>

#include <vector>

// The engine request behind a table walk. It reads the table in batches of up
// to B rows, sends a batch's values to the program in one message, and waits
// for one answer carrying, for each row of the batch, the values to write and
// which of them to assign. It then updates each flagged row individually (so
// update triggers fire once per written row), finding it again by its row key
// (RDB$DB_KEY), and reads the next batch. One exchange per B rows instead of
// two per row is what keeps a walk close to the engine's own UPDATE, embedded
// and even more so through a server.
//
// What the request does, written as PSQL (B is the batch size, F1..Fk the
// fields read, W1.. the writable ones among them; value[s], key[s] stand for
// the parameters of slot s of a message, chosen by s):
//
//   n = 0;
//   FOR SELECT F1, ..., Fk, RDB$DB_KEY FROM <table>    -- see below for a WHERE
//       INTO :value[n][1..k], :key[n] DO        -- NULL indicators with the values
//   BEGIN
//     n = n + 1;
//     IF (n = B) THEN BEGIN
//       SEND batch (values, NULL indicators, n, keys);
//       RECEIVE answer;  EXECUTE write_rows;  n = 0;
//     END
//   END
//   SEND batch (n rows, maybe none);
//   IF (n > 0) THEN BEGIN RECEIVE answer;  EXECUTE write_rows;  END
//
//   write_rows, under a savepoint of its own:
//     j = 0;
//     WHILE (j < n) DO BEGIN
//       IF (answer.key[j] <> key[j]) THEN EXCEPTION bad_dbkey;    -- out of step
//       IF (answer.write[j] = 1) THEN BEGIN
//         found = 0;
//         FOR SELECT FROM <table> t WHERE t.RDB$DB_KEY = :key[j] DO BEGIN
//           UPDATE <table> SET  -- only the flagged fields get a new value:
//             Wi = IIF(answer.assign[j][i] = 1, answer.value[j][i], Wi), ...
//           WHERE CURRENT OF t;
//           found = 1;
//         END
//         IF (found = 0) THEN EXCEPTION bad_dbkey;                 -- row vanished
//       END
//       j = j + 1;
//     END
//
// The engine's FOR loop does see what the walk's own writes and their
// triggers change (it hides such changes only within one run of the request,
// and every exchange is a new run). So that a walk reads exactly the rows that
// existed when it started, each once, and never a row inserted while it runs,
// the loop leaves out the rows whose version is the walk's own transaction
// when that transaction had not touched the table before (see TableWalkBlr):
//
//   FOR SELECT ... FROM <table> WHERE RDB$RECORD_VERSION <> :walk_transaction
//
// A row is read before it is written (the rows of a batch are written after
// the whole batch was read), so the walk's own writes never hide a row from it.

// Message layouts (k fields read, B rows per batch; all values DOUBLE
// PRECISION, all indicators and flags SMALLINT, keys CHAR(8) CHARACTER SET
// OCTETS; every field at its natural alignment, so no padding; s is the row's
// slot in the batch, f the field's place among those read):
//
//   batch, message 0, engine to program          answer, message 1, program to engine
//   param          what          offset          param          what          offset
//   s*k+f          value[s][f]   8*(s*k+f)       s*k+f          value[s][f]   8*(s*k+f)
//   B*k+s*k+f      null[s][f]    8Bk+2(s*k+f)    B*k+s*k+f      assign[s][f]  8Bk+2(s*k+f)
//   2Bk            n (rows)      10Bk            2Bk+s          write[s]      10Bk+2s
//   2Bk+1+s        key[s]        10Bk+2+8s       2Bk+B+s        key[s]        10Bk+2B+8s
//   length                       10Bk+2+8B       length                       10Bk+10B
//
// null[s][f] is -1 for a NULL value, 0 otherwise. assign[s][f] and write[s]
// are 1 to assign / to write the row, 0 to leave it; a slot at or beyond n is
// ignored. key[s] of the answer must repeat the key of the batch.

namespace obroty::firebird {

enum WalkMessage : unsigned {
    kBatchMessage = 0,   // engine to program: up to B rows
    kAnswerMessage = 1,  // program to engine: what to write of those rows
};

struct WalkLayout {
    unsigned fields = 0;  // k
    unsigned batch = 1;   // B

    static constexpr unsigned kKeyLength = 8;

    unsigned cell(unsigned row, unsigned field) const { return row * fields + field; }

    // Batch message.
    unsigned value(unsigned row, unsigned field) const { return 8 * cell(row, field); }
    unsigned null(unsigned row, unsigned field) const {
        return 8 * batch * fields + 2 * cell(row, field);
    }
    unsigned rowCount() const { return 10 * batch * fields; }
    unsigned key(unsigned row) const { return 10 * batch * fields + 2 + kKeyLength * row; }
    unsigned batchLength() const { return 10 * batch * fields + 2 + kKeyLength * batch; }

    // Answer message.
    unsigned answerValue(unsigned row, unsigned field) const { return 8 * cell(row, field); }
    unsigned assign(unsigned row, unsigned field) const {
        return 8 * batch * fields + 2 * cell(row, field);
    }
    unsigned write(unsigned row) const { return 10 * batch * fields + 2 * row; }
    unsigned answerKey(unsigned row) const {
        return 10 * batch * fields + 2 * batch + kKeyLength * row;
    }
    unsigned answerLength() const { return 10 * batch * fields + 10 * batch; }
};

struct WalkField {
    QByteArray name;  // exactly as stored, in UTF-8
    bool writable = true;
};

// The largest batch whose messages stay within the engine's message size.
unsigned MaxWalkBatch(unsigned fields);

// The request's program (BLR) for a table, the fields it reads (of which the
// writable ones may be written) and the batch size B (1 up to MaxWalkBatch).
// With skipTransaction, rows whose current version that transaction wrote
// (RDB$RECORD_VERSION) are not read: given the walk's own transaction when no
// row of the table had been changed by it before, these are exactly the rows
// inserted while the walk runs.
std::vector<unsigned char> TableWalkBlr(const QByteArray& table,
                                        const std::vector<WalkField>& fields, unsigned batch,
                                        qint64 skipTransaction = 0);

}  // namespace obroty::firebird
