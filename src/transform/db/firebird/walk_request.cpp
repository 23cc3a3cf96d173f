#include "transform/db/firebird/walk_request.h"

#include <firebird/Interface.h>

#include <algorithm>

#include "transform/db/database.h"

namespace obroty::firebird {
namespace {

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

    void smallintLiteral(unsigned value) {
        byte(blr_literal);
        byte(blr_short);
        byte(0);  // scale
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

    void field(unsigned context, const QByteArray& name) {
        byte(blr_field);
        byte(context);
        this->name(name);
    }

    void smallints(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            byte(blr_short);
            byte(0);  // scale
        }
    }

    std::vector<unsigned char> take() { return std::move(blr_); }

private:
    std::vector<unsigned char> blr_;
};

constexpr unsigned kRowContext = 0;
constexpr unsigned kNewRowContext = 1;

}  // namespace

std::vector<unsigned char> TableWalkBlr(const QByteArray& table,
                                        const std::vector<WalkField>& fields) {
    const unsigned k = unsigned(fields.size());
    const bool writes =
        std::any_of(fields.begin(), fields.end(), [](const WalkField& f) { return f.writable; });
    BlrWriter w;
    w.byte(blr_version5);
    w.byte(blr_begin);

    // Message parameters: values 0..k-1, NULL indicators k..2k-1, flags from 2k.
    w.byte(blr_message);
    w.byte(kRowMessage);
    w.word(2 * k + 1);
    for (unsigned i = 0; i < k; ++i) {
        w.byte(blr_double);
    }
    w.smallints(k + 1);

    w.byte(blr_message);
    w.byte(kNextMessage);
    w.word(1);
    w.smallints(1);

    if (writes) {
        w.byte(blr_message);
        w.byte(kWriteMessage);
        w.word(3 * k);
        for (unsigned i = 0; i < k; ++i) {
            w.byte(blr_double);
        }
        w.smallints(2 * k);
    }

    w.byte(blr_for);
    w.byte(blr_rse);
    w.byte(1);  // one stream
    w.byte(blr_relation);
    w.name(table);
    w.byte(kRowContext);
    w.byte(blr_end);
    w.byte(blr_begin);
    {
        // Send the row.
        w.byte(blr_send);
        w.byte(kRowMessage);
        w.byte(blr_begin);
        w.byte(blr_assignment);
        w.smallintLiteral(1);
        w.parameter(kRowMessage, 2 * k);
        for (unsigned i = 0; i < k; ++i) {
            w.byte(blr_assignment);
            w.field(kRowContext, fields[i].name);
            w.parameterWithNull(kRowMessage, i, k + i);
        }
        w.byte(blr_end);

        // Wait for the answer.
        w.byte(blr_select);
        w.byte(blr_receive);
        w.byte(kNextMessage);
        w.byte(blr_begin);
        w.byte(blr_end);
        if (writes) {
            w.byte(blr_receive);
            w.byte(kWriteMessage);
            w.byte(blr_modify);
            w.byte(kRowContext);
            w.byte(kNewRowContext);
            w.byte(blr_begin);
            for (unsigned i = 0; i < k; ++i) {
                if (!fields[i].writable) {
                    continue;
                }
                w.byte(blr_if);
                w.byte(blr_eql);
                w.parameter(kWriteMessage, 2 * k + i);
                w.smallintLiteral(1);
                w.byte(blr_assignment);
                w.parameterWithNull(kWriteMessage, i, k + i);
                w.field(kNewRowContext, fields[i].name);
                w.byte(blr_end);  // no else
            }
            w.byte(blr_end);
        }
        w.byte(blr_end);  // select
    }
    w.byte(blr_end);  // loop body

    // The end of the rows.
    w.byte(blr_send);
    w.byte(kRowMessage);
    w.byte(blr_assignment);
    w.smallintLiteral(0);
    w.parameter(kRowMessage, 2 * k);

    w.byte(blr_end);
    w.byte(blr_eoc);
    return w.take();
}

}  // namespace obroty::firebird
