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
// fields read; W1.. the writable ones among them):
//
//   DECLARE rows CURSOR FOR (SELECT F1, ..., Fk, RDB$DB_KEY FROM <table>);
//   OPEN rows;
//   WHILE (TRUE) DO BEGIN
//     n = 0;
//     -- unrolled B times, for s = 0 .. B-1:
//     IF (n = s) THEN FETCH rows INTO :value[s][1..k], :key[s];   -- then n = s + 1
//     SEND batch (values, NULL indicators, n, keys);
//     IF (n = 0) THEN LEAVE;
//     RECEIVE answer;
//     j = 0;
//     WHILE (j < n) DO BEGIN
//       IF (answer.key[j] <> key[j]) THEN EXCEPTION bad_dbkey;    -- out of step
//       IF (answer.write[j] = 1) THEN BEGIN
//         found = 0;
//         FOR SELECT FROM <table> t WHERE t.RDB$DB_KEY = :key[j] DO BEGIN
//           UPDATE <table> SET  -- only the flagged fields keep a new value:
//             Wi = IIF(answer.assign[j][i] = 1, answer.value[j][i], Wi), ...
//           WHERE CURRENT OF t;
//           found = 1;
//         END
//         IF (found = 0) THEN EXCEPTION bad_dbkey;                 -- row vanished
//       END
//       j = j + 1;
//     END
//     IF (n < B) THEN LEAVE;
//   END
//   CLOSE rows;
//
// The cursor is opened once, before any row of the pass is written: the rows a
// pass moves are the rows it reads, each once.
//
// Message layouts (k fields read, B rows per batch; all values DOUBLE
// PRECISION, all indicators and flags SMALLINT, keys CHAR(8) CHARACTER SET
// OCTETS; every field at its natural alignment, so no padding):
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
std::vector<unsigned char> TableWalkBlr(const QByteArray& table,
                                        const std::vector<WalkField>& fields, unsigned batch);

}  // namespace obroty::firebird
