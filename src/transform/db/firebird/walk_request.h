#pragma once

#include <QByteArray>

#include <vector>

// The engine request behind a table walk. It reads the table in batches of up
// to B rows, sends a batch's values to the program in one message, and waits
// for one answer carrying, for each row of the batch, the values to write and
// how to write them. A second cursor over the same rows trails the reading
// one: for each row of the batch it steps on, checks that it stands on the row
// key (RDB$DB_KEY) the batch sent, and updates the row where it stands when
// the answer says so (so update triggers fire once per written row). One
// exchange per B rows instead of two per row is what keeps a walk close to the
// engine's own UPDATE, embedded and even more so through a server.
//
// The engine interprets the request statement by statement, and what a walk
// costs beyond the engine's own UPDATE is mostly the statements run per row.
// So the fetches of a batch are nested (a fetch that finds no row ends the
// batch without a test per row); the rows are counted once per batch, by the
// slot whose next fetch found no row or by the last slot, which then leaves
// the nest; a slot's values are copied by a block of assignments only, which
// the engine runs as one statement; and a row that sets every written field
// (the usual case) is written by plain assignments; only a row that sets some
// of them tests a flag per field.
//
// What the request does, written as PSQL (B is the batch size, F1..Fk the
// fields read, W1.. the written ones among them; value[s], key[s] stand for
// the parameters of slot s of a message, chosen by s):
//
//   DECLARE reading CURSOR FOR (SELECT F1, ..., Fk, RDB$DB_KEY FROM <table>);
//   DECLARE writing CURSOR FOR (SELECT * FROM <table>);   -- same rows, same order
//   OPEN reading;  OPEN writing;
//   WHILE (TRUE) DO BEGIN
//     n = 0;
//     reads: BEGIN
//       FETCH reading INTO :value[0][1..k], :key[0];     -- with NULL indicators
//       IF (ROW_COUNT = 1) THEN BEGIN
//         FETCH reading INTO :value[1][1..k], :key[1];
//         IF (ROW_COUNT = 1) THEN BEGIN
//           ...                                          -- up to slot B-1, whose
//         END                                            -- block is n = B; LEAVE reads;
//         n = 1;  LEAVE reads;                           -- slot 1 found no row
//       END
//     END                                                -- slot 0 found none: n = 0
//     SEND batch (values, NULL indicators, n);           -- keys stay in the engine
//     IF (n = 0) THEN LEAVE;
//     RECEIVE answer;
//     m = 0;
//     writes: BEGIN
//       FETCH writing;                                   -- slot 0
//       IF (ROW_COUNT = 1) THEN BEGIN
//         IF (writing.RDB$DB_KEY = key[0]) THEN
//           IF (answer.write[0] <> 0) THEN
//             UPDATE <table> SET        -- write = 2: every written field
//               W1 = answer.value[0][1], ...
//             WHERE CURRENT OF writing; -- write = 1: only those given,
//                                       -- Wi = IIF(<Wi given>, answer.value[0][i], Wi)
//         ELSE
//           EXCEPTION bad_dbkey;                         -- out of step
//         FETCH writing;                                 -- slot 1, and so on
//         ...
//         m = 1;  LEAVE writes;                          -- slot 1 found no row
//       END
//     END
//     IF (m <> n) THEN EXCEPTION bad_dbkey;              -- rows vanished
//     IF (n < B) THEN LEAVE;
//   END
//   CLOSE reading;  CLOSE writing;
//
// A walk that writes no field has neither the writing cursor nor the answer:
// the request goes straight on to the next batch.
//
// The engine goes through all of a request's update statements on every
// update, so a batch with an update statement per row costs more per row the
// longer it is. A batch longer than a group of G rows (kWalkGroup; through a
// server, where long batches save round trips) is therefore read in groups of
// G nested fetches, one group after the other, and written group by group by
// one set of G fetches and updates: the group's keys, write codes, values and
// flags are first copied from the messages into variables, the group being
// chosen by a binary search on its first slot:
//
//     m = 0;  base = 0;
//     WHILE (TRUE) DO BEGIN
//       <copy slots base .. base+G-1 into key[j], write[j], value[j][..], given[j][..]>
//       c = 0;
//       <FETCH writing and write, G rows nested as above, from the
//        variables, counting c once>
//       m = m + c;  base = base + G;
//       IF (base >= n) THEN LEAVE;
//     END
//     IF (m <> n) THEN EXCEPTION bad_dbkey;
//
// Such a batch is a whole number of groups, so that a group never runs into
// the next batch's rows.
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
//
// That filter hides as well every row the transaction changed before the walk
// or changes ahead of it (a trigger's update). A walk limited to the rows a
// table held at an earlier moment (Table::setRowsToWalk) filters nothing:
// the batch carries each row's key, the program passes over the rows not
// among those, and the writing half has no second cursor (rows added between
// those read would put it out of step) but finds each row to write by its key:
//
//   FOR SELECT FROM <table> WHERE RDB$DB_KEY = key[s] DO UPDATE ...

// Message layouts (k fields read, w of them written, B rows per batch, q =
// ceil(w / 62) masks per row; values DOUBLE PRECISION, indicators and codes
// SMALLINT, masks BIGINT, keys CHAR(8) CHARACTER SET OCTETS; every field at its
// natural alignment, so no padding; s is the row's slot in the batch, f the
// field's place among those read, g its place among those written):
//
//   batch, message 0, engine to program          answer, message 1, program to engine
//   param          what          offset          param          what          offset
//   s*k+f          value[s][f]   8*(s*k+f)       s*w+g          value[s][g]   8*(s*w+g)
//   B*k+s*k+f      null[s][f]    8Bk+2(s*k+f)    B*w+s*q+i      given[s][i]   8Bw+8(s*q+i)
//   2Bk            n (rows)      10Bk            B*w+B*q+s      write[s]      8Bw+8Bq+2s
//   2Bk+1+s        key[s] *)     10Bk+2+8s
//   length                       10Bk+2 (+8B *)  length                       8Bw+8Bq+2B
//
// *) only in a walk asked to send its keys (a walk limited to the rows a
// table held earlier, which the program picks by key; see TableWalkBlr).
//
// The rows' keys go to a third message, key[s] its parameter s, which is never
// sent: the engine keeps them for the writing half's checks. A walk that
// writes nothing has neither the answer nor the keys.
//
// null[s][f] is -1 for a NULL value, 0 otherwise. write[s] is 0 to leave the
// row, 2 to assign every written field, 1 to assign those given: field g is
// given when bit g % 62 of given[s][g / 62] is set. Values not assigned are
// ignored. A slot at or beyond n is ignored. Only what the walk may write
// goes back, and in as few fields as that takes: through a server, every
// field of a message is encoded and decoded on its own, which costs more
// than the bytes it carries.

namespace obroty::firebird {

enum WalkMessage : unsigned {
    kBatchMessage = 0,   // engine to program: up to B rows
    kAnswerMessage = 1,  // program to engine: what to write of those rows
    kKeyMessage = 2,     // never sent: the batch's row keys, kept for the writing half
};

enum WalkWrite : short {
    kLeaveRow = 0,
    kAssignGiven = 1,
    kAssignAll = 2,
};

struct WalkLayout {
    unsigned fields = 0;   // k
    unsigned batch = 1;    // B
    unsigned written = 0;  // w
    bool keys = false;     // the batch carries the rows' keys

    static constexpr unsigned kKeyLength = 8;
    static constexpr unsigned kBitsPerMask = 62;

    unsigned cell(unsigned row, unsigned field) const { return row * fields + field; }
    unsigned masks() const { return (written + kBitsPerMask - 1) / kBitsPerMask; }  // q

    // Batch message.
    unsigned value(unsigned row, unsigned field) const { return 8 * cell(row, field); }
    unsigned null(unsigned row, unsigned field) const {
        return 8 * batch * fields + 2 * cell(row, field);
    }
    unsigned rowCount() const { return 10 * batch * fields; }
    unsigned key(unsigned row) const { return 10 * batch * fields + 2 + kKeyLength * row; }
    unsigned batchLength() const {
        return 10 * batch * fields + 2 + (keys ? kKeyLength * batch : 0);
    }

    // Answer message; g is the field's place among those written.
    unsigned answerValue(unsigned row, unsigned g) const { return 8 * (row * written + g); }
    unsigned given(unsigned row, unsigned g) const {
        return 8 * batch * written + 8 * (row * masks() + g / kBitsPerMask);
    }
    static qint64 givenBit(unsigned g) { return qint64(1) << (g % kBitsPerMask); }
    unsigned write(unsigned row) const { return 8 * batch * (written + masks()) + 2 * row; }
    unsigned answerLength() const { return 8 * batch * (written + masks()) + 2 * batch; }
};

struct WalkField {
    QByteArray name;       // exactly as stored, in UTF-8
    bool written = false;  // the walk may assign it
};

// Rows written by one set of update statements. A batch of up to G rows has
// statements of its own for each row; a longer one, a whole number of groups,
// is written group by group through variables (see writeGroups).
constexpr unsigned kWalkGroup = 16;

// The largest batch whose messages stay within the engine's message size.
unsigned MaxWalkBatch(unsigned fields, bool keys = false);

// The batch to use when about `wanted` rows per exchange are wanted: within
// the message size, and a whole number of groups when longer than one.
unsigned WalkBatchFor(unsigned wanted, unsigned fields, bool keys = false);

// The request's program (BLR) for a table, the fields it reads (of which the
// written ones may be assigned) and the batch size B (1 up to G, or a
// multiple of G up to MaxWalkBatch).
// With skipTransaction, rows whose current version that transaction wrote
// (RDB$RECORD_VERSION) are not read: given the walk's own transaction when no
// row of the table had been changed by it before, these are exactly the rows
// inserted while the walk runs.
// With sendKeys, every row's key (RDB$DB_KEY) comes with the batch, so that
// the program can pass over the rows it does not walk (which it then leaves
// unwritten).
std::vector<unsigned char> TableWalkBlr(const QByteArray& table,
                                        const std::vector<WalkField>& fields, unsigned batch,
                                        qint64 skipTransaction = 0, bool sendKeys = false);

}  // namespace obroty::firebird
