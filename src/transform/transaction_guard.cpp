#include "transform/transaction_guard.h"

namespace obroty {

TransactionGuard::~TransactionGuard() {
    if (released_) {
        return;
    }
    try {
        if (connection_.transaction().active()) {
            connection_.transaction().rollback();
        }
    } catch (...) {
        // The connection has let go of the transaction; nothing was committed.
    }
}

}  // namespace obroty
