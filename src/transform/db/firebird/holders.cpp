/*
 * Defines the Finish overloads that Ref calls when it lets go of an interface. Interfaces with a
 * polite ending run it through EndOrRelease; the others are only released or disposed.
 * EndOrRelease takes a fresh status from the master for each call, runs the ending, releases the
 * interface when the ending reports errors or throws, and disposes that status afterwards.
 */
#include "transform/db/firebird/holders.h"

#include "transform/db/firebird/client_library.h"

namespace obroty::firebird {
namespace {

// Runs the polite ending of an interface; releases it when that fails.
template <typename T, typename End>
void EndOrRelease(T* held, End end) noexcept {
    Firebird::IStatus* status = nullptr;
    try {
        status = Master()->getStatus();  // loaded already: something is held
        // CheckStatusWrapper records errors in the status instead of throwing, so the state is
        // tested below.
        Firebird::CheckStatusWrapper wrapper(status);
        end(&wrapper);
        if (wrapper.getState() & Firebird::IStatus::STATE_ERRORS) {
            // A successful ending releases the interface itself; a failed one does not, so it is
            // released here.
            held->release();
        }
    } catch (...) {
        held->release();
    }
    if (status != nullptr) {
        status->dispose();
    }
}

}  // namespace

void Finish(Firebird::IProvider* provider) noexcept {
    provider->release();
}

void Finish(Firebird::IAttachment* attachment) noexcept {
    EndOrRelease(attachment, [&](Firebird::CheckStatusWrapper* s) { attachment->detach(s); });
}

void Finish(Firebird::IService* service) noexcept {
    EndOrRelease(service, [&](Firebird::CheckStatusWrapper* s) { service->detach(s); });
}

void Finish(Firebird::ITransaction* transaction) noexcept {
    EndOrRelease(transaction, [&](Firebird::CheckStatusWrapper* s) { transaction->rollback(s); });
}

void Finish(Firebird::IStatement* statement) noexcept {
    EndOrRelease(statement, [&](Firebird::CheckStatusWrapper* s) { statement->free(s); });
}

void Finish(Firebird::IResultSet* cursor) noexcept {
    EndOrRelease(cursor, [&](Firebird::CheckStatusWrapper* s) { cursor->close(s); });
}

void Finish(Firebird::IRequest* request) noexcept {
    // Unwinding stops a walk half way; what it already wrote stays in the transaction.
    EndOrRelease(request, [&](Firebird::CheckStatusWrapper* s) {
        // When the unwind fails, free is skipped and the error state makes EndOrRelease release
        // the request instead.
        request->unwind(s, 0);
        if (!(s->getState() & Firebird::IStatus::STATE_ERRORS)) {
            request->free(s);
        }
    });
}

void Finish(Firebird::IBlob* blob) noexcept {
    EndOrRelease(blob, [&](Firebird::CheckStatusWrapper* s) { blob->close(s); });
}

void Finish(Firebird::IMessageMetadata* metadata) noexcept {
    metadata->release();
}

void Finish(Firebird::IMetadataBuilder* builder) noexcept {
    builder->release();
}

void Finish(Firebird::IXpbBuilder* builder) noexcept {
    builder->dispose();
}

}  // namespace obroty::firebird
