#pragma once

#include <QByteArray>

#include <vector>

// The engine request behind a table walk. It reads the table in batches of up
// to B rows, sends a batch's values to the program in one message, and waits
// for one answer carrying, for each row of the batch, the values to write and
// which of them to assign. A second cursor over the same rows trails the
// reading one: for each row of the batch it steps on, checks that it stands on
// the row key (RDB$DB_KEY) the batch sent, and updates the row where it stands
// when the answer says so (so update triggers fire once per written row). One
// exchange per B rows instead of two per row is what keeps a walk close to the
// engine's own UPDATE, embedded and even more so through a server.
//
// What the request does, written as PSQL (B is the batch size, F1..Fk the
// fields read, W1.. the writable ones among them; value[s], key[s] stand for
// the parameters of slot s of a message, chosen by s):
//
//   DECLARE reading CURSOR FOR (SELECT F1, ..., Fk, RDB$DB_KEY FROM <table>);
//   DECLARE writing CURSOR FOR (SELECT * FROM <table>);   -- same rows, same order
//   OPEN reading;  OPEN writing;
//   WHILE (TRUE) DO BEGIN
//     n = 0;
//     WHILE (n < B) DO BEGIN                  -- fill the batch
//       FETCH reading INTO :value[n][1..k], :key[n];   -- with NULL indicators
//       IF (ROW_COUNT = 0) THEN LEAVE;
//       n = n + 1;
//     END
//     SEND batch (values, NULL indicators, n, keys);
//     IF (n = 0) THEN LEAVE;
//     RECEIVE answer;
//     j = 0;
//     WHILE (j < n) DO BEGIN
//       FETCH writing;                        -- must stand on the row of slot j
//       IF (ROW_COUNT = 0 OR writing.RDB$DB_KEY <> answer.key[j]) THEN
//         EXCEPTION bad_dbkey;                -- out of step or vanished
//       IF (answer.write[j] = 1) THEN
//         UPDATE <table> SET  -- only the flagged fields get a new value:
//           Wi = IIF(answer.assign[j][i] = 1, answer.value[j][i], Wi), ...
//         WHERE CURRENT OF writing;
//       j = j + 1;
//     END
//     IF (n < B) THEN LEAVE;
//   END
//   CLOSE reading;  CLOSE writing;
//
// The cursors see what the walk's own writes and their triggers change. So
// that a walk reads exactly the rows that existed when it started, each once,
// and never a row inserted while it runs, both cursors leave out the rows
// whose version is the walk's own transaction when that transaction had not
// touched the table before (see TableWalkBlr); they leave out the same rows,
// so they stay in step:
//
//   ... FROM <table> WHERE RDB$RECORD_VERSION <> :walk_transaction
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
