#pragma once

#include <QByteArray>

#include <vector>

// The engine request behind a table walk. It scans the table and, for every
// row, sends the values of the fields read, then waits for the program's
// answer: either "next row" or "write these values", which it applies to the
// row it is standing on. An update made that way needs no second lookup of the
// row, so a walk that rewrites most rows costs little more than one UPDATE of
// the whole table.

namespace obroty::firebird {

enum WalkMessage : unsigned {
    kRowMessage = 0,    // engine to program: one row, or the end
    kNextMessage = 1,   // program to engine: leave the row as it is
    kWriteMessage = 2,  // program to engine: assign the flagged fields
};

// Where things sit in the three messages, for a walk reading `fields` fields,
// all as DOUBLE PRECISION with SMALLINT NULL indicators and flags. The doubles
// come first, so no alignment padding is needed.
struct WalkLayout {
    unsigned fields = 0;

    unsigned value(unsigned field) const { return 8 * field; }
    unsigned null(unsigned field) const { return 8 * fields + 2 * field; }

    // Row message: values, NULL indicators, then 1 for a row or 0 for the end.
    unsigned rowFlag() const { return 10 * fields; }
    unsigned rowLength() const { return 10 * fields + 2; }

    // Next-row message: one unused SMALLINT.
    static constexpr unsigned nextLength() { return 2; }

    // Write message: values, NULL indicators, then 1 for each field to assign.
    unsigned writeFlag(unsigned field) const { return 10 * fields + 2 * field; }
    unsigned writeLength() const { return 12 * fields; }
};

struct WalkField {
    QByteArray name;  // exactly as stored, in UTF-8
    bool writable = true;
};

// The request's program (BLR) for a table and the fields it reads, of which
// the writable ones may be written. With nothing writable there is no write
// message.
std::vector<unsigned char> TableWalkBlr(const QByteArray& table,
                                        const std::vector<WalkField>& fields);

}  // namespace obroty::firebird
