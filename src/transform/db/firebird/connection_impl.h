#pragma once

#include <firebird/Interface.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "transform/db/database.h"
#include "transform/db/firebird/engine_error_text.h"
#include "transform/db/firebird/holders.h"
#include "transform/db/firebird/status.h"
#include "transform/db/firebird/text_codec.h"

namespace obroty {
namespace firebird {

// For tests: when set, it runs at the start of every rollback and may throw to
// make that rollback fail.
std::function<void()>& RollbackFault();

// A query or table of a connection: registered with the connection for its
// whole life, so that the connection can close it when the transaction ends and
// let go of it when the connection itself is destroyed.
class Dataset {
public:
    // The transaction ends or the connection closes: give back the cursor and
    // the statements and count as closed (open_ false), without ending the
    // transaction.
    virtual void closeQuietly() noexcept = 0;
    // The transaction is about to commit: hand the engine what is still held
    // back (a table's unanswered batch). May fail.
    virtual void flush() {}
    // The connection is being destroyed; it must not be used any more.
    void forgetConnection() noexcept;

protected:
    explicit Dataset(Connection::Impl& connection);
    ~Dataset();
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    // Opening, the same for every dataset: no effect when open; otherwise the
    // transaction is started when none is active and `ready` acquires what the
    // dataset reads from. When that fails, closeQuietly gives it all back.
    void openWith(const std::function<void()>& ready);
    // No effect when closed; the last dataset of an automatically started
    // transaction commits retaining, which may fail.
    void closeDataset();
    // For destructors, which cannot report a failing commit retaining.
    void closeIgnoringErrors() noexcept;

    Connection::Impl* connection_;  // null once the connection is gone
    bool open_ = false;
};

}  // namespace firebird

// The attachment, its one transaction and the datasets open on it.
class Connection::Impl {
public:
    explicit Impl(ConnectionParameters parameters);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void setDatabaseName(const QString& name);
    const QString& databaseName() const { return name_; }
    const ConnectionParameters& parameters() const { return parameters_; }
    // The user name as messages about a server name it (never the password).
    QString shownUser() const {
        return parameters_.user.isEmpty() ? QStringLiteral("(domyślny)") : parameters_.user;
    }

    void attach();
    void detach();
    bool attached() const { return bool(attachment_); }

    bool inTransaction() const { return bool(transaction_); }
    // A dataset could not hand a write to the engine and could not say so: the
    // transaction may only be rolled back.
    void markWriteLost() noexcept { writeLost_ = true; }

    // Rows per exchange of a table walk: a few embedded, where an exchange is
    // a call; many through a server, where it is a round trip.
    unsigned walkBatch() const {
        return walkBatch_ != 0 ? walkBatch_ : remote_ ? kRemoteWalkBatch : kEmbeddedWalkBatch;
    }
    void setWalkBatch(unsigned rows) { walkBatch_ = rows; }
    bool remote() const { return remote_; }
    bool throughLocalServer() const { return loopback_; }
    void countExchange() { ++exchanges_; }
    quint64 exchanges() const { return exchanges_; }

    static constexpr unsigned kEmbeddedWalkBatch = 16;
    static constexpr unsigned kRemoteWalkBatch = 1024;
    void startTransaction(bool readOnly = false);
    void commit();
    // A failed rollback abandons the connection (below) before it throws.
    void rollback();
    void restartTransaction();
    // Lets go of the transaction and the attachment without committing
    // anything: the holders end them as far as the engine still allows.
    void abandon() noexcept;

    // For datasets: requires an attachment and starts the transaction when
    // none is active (such a transaction commits retaining when the last
    // dataset closes).
    void prepareDatasetOpen();
    void datasetOpened(firebird::Dataset* dataset);
    void datasetClosed(firebird::Dataset* dataset);

    // Every dataset made on this connection, open or not, until it is destroyed.
    void datasetCreated(firebird::Dataset* dataset) { datasets_.push_back(dataset); }
    void datasetDestroyed(firebird::Dataset* dataset);

    Firebird::IMaster* master() const { return master_; }
    Firebird::ThrowStatusWrapper* status() { return status_->get(); }
    Firebird::IAttachment* attachment() const { return attachment_.get(); }
    Firebird::ITransaction* transaction() const { return transaction_.get(); }
    const firebird::TextCodec& codec() const { return *codec_; }

    // Runs body; an error of the client library leaves it as DatabaseError,
    // which names the user in use when a login or permission was refused.
    template <typename Body>
    decltype(auto) translated(Body&& body) {
        try {
            return std::forward<Body>(body)();
        } catch (const Firebird::FbException& error) {
            throw DatabaseError(errorText(error.getStatus()));
        }
    }
    QString errorText(const Firebird::IStatus* status) const;

    std::unique_ptr<Transaction> facade;  // made by Connection, which may construct it

private:
    // Commit or rollback: closes the datasets, then ends the transaction.
    void endTransaction(const std::function<void(Firebird::ITransaction*)>& end);
    void attachThroughProvider();
    void attachThroughLocalServer(const DatabaseError& embeddedError);
    QString ServerErrorText(const DatabaseError& error) const;
    void requireAttached() const;
    void requireTransaction() const;
    void closeDatasets() noexcept;
    void flushDatasets();

    ConnectionParameters parameters_;
    QString name_;
    Firebird::IMaster* master_ = nullptr;
    std::unique_ptr<firebird::ThrowingStatus> status_;
    std::optional<firebird::TextCodec> codec_;
    firebird::Ref<Firebird::IAttachment> attachment_;
    firebird::Ref<Firebird::ITransaction> transaction_;
    bool startedAutomatically_ = false;
    bool writeLost_ = false;
    bool remote_ = false;
    bool loopback_ = false;           // a local path through a server on this machine
    bool heldByLocalServer_ = false;  // the last attach found the file open in a server
    quint64 exchanges_ = 0;
    unsigned walkBatch_ = 0;  // 0: by the connection kind
    // Why the last attach failed and the engine's words for it, for a message
    // naming the server and the user.
    firebird::EngineFailure lastFailure_ = firebird::EngineFailure::Other;
    QString lastEngineText_;
    bool lastOpenFailed_ = false;  // the engine could not open the file
    std::vector<firebird::Dataset*> datasets_;
    std::vector<firebird::Dataset*> openDatasets_;
};

}  // namespace obroty
