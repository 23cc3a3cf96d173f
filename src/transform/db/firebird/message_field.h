#pragma once

#include <firebird/Interface.h>

#include <cstring>

namespace obroty::firebird {

// Column types the engine converts to and from double precision (a type as
// the metadata gives it, its NULL bit cleared).
inline bool IsNumericType(unsigned type) {
    switch (type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return true;
        default:
            return false;
    }
}

// Where one field of a message buffer lives: its data and its NULL indicator.
struct MessageField {
    unsigned offset = 0;
    unsigned nullOffset = 0;
    unsigned length = 0;

    static MessageField Of(Firebird::ThrowStatusWrapper* status, Firebird::IMessageMetadata* format,
                           unsigned index) {
        return {format->getOffset(status, index), format->getNullOffset(status, index),
                format->getLength(status, index)};
    }

    bool isNull(const unsigned char* message) const {
        short indicator = 0;
        std::memcpy(&indicator, message + nullOffset, sizeof indicator);
        return indicator != 0;
    }

    void setNull(unsigned char* message, bool null) const {
        const short indicator = null ? -1 : 0;
        std::memcpy(message + nullOffset, &indicator, sizeof indicator);
    }

    double readDouble(const unsigned char* message) const {
        double value = 0;
        std::memcpy(&value, message + offset, sizeof value);
        return value;
    }

    void writeDouble(unsigned char* message, double value) const {
        std::memcpy(message + offset, &value, sizeof value);
    }
};

}  // namespace obroty::firebird
