#include "transform/db/firebird/connection_impl.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>

#include "transform/db/database_name.h"
#include "transform/db/firebird/client_library.h"
#include "transform/db/firebird/engine_error_text.h"
#include "transform/db/firebird/header_check.h"
#include "transform/db/firebird/refusal_text.h"

namespace obroty {

using firebird::Ref;

namespace {

// The engine refused the file because another engine instance (a Firebird
// server of this machine) has it open.
bool HeldByAnotherEngine(const Firebird::IStatus* status) {
    const std::vector<ISC_STATUS> codes = firebird::ErrorCodes(status);
    return std::find(codes.begin(), codes.end(), isc_already_opened) != codes.end();
}

}  // namespace

Connection::Impl::Impl(ConnectionParameters parameters) : parameters_(std::move(parameters)) {}

Connection::Impl::~Impl() {
    closeDatasets();
    for (firebird::Dataset* dataset : datasets_) {
        dataset->forgetConnection();
    }
    // An active transaction is rolled back, never committed: whatever left it
    // open did not finish its work.
    transaction_.reset();
    attachment_.reset();
}

void Connection::Impl::setDatabaseName(const QString& name) {
    if (attached() && name != name_) {
        try {
            detach();
        } catch (...) {
            name_ = name;  // detached all the same
            throw;
        }
    }
    name_ = name;
}

void Connection::Impl::attach() {
    if (attached()) {
        return;
    }
    // A damaged header can keep the engine's attach waiting for ever: such a
    // file is refused before the engine sees it.
    firebird::CheckHeaderOf(name_);
    master_ = firebird::Master();
    if (!status_) {
        status_ = std::make_unique<firebird::ThrowingStatus>(master_);
    }
    codec_ = firebird::TextCodec::ForCharacterSet(parameters_.characterSet);
    remote_ = IsServerName(name_);
    loopback_ = false;
    if (remote_ && IsLoopbackHost(HostOf(ServerOf(name_)))) {
        // A server waits for ever on such a file as well, and the client
        // cannot end that wait (the connect time limit covers the connection
        // only); a file of this machine can be refused before it is sent.
        const QString path = name_.mid(ServerOf(name_).size() + 1);
        if (QFileInfo(path).isAbsolute()) {
            firebird::CheckHeaderOf(path);
        }
    }
    if (!remote_ && name_.contains(QLatin1Char(':'))) {
        // The engine reads every name with a colon as host:path and refuses it;
        // no local name may ever reach a server instead.
        throw DatabaseError(QStringLiteral("Silnik Firebird nie otwiera plików lokalnych, których "
                                           "ścieżka zawiera dwukropek (czyta ją jako nazwę "
                                           "serwera): %1. Zmień nazwę pliku lub folderu.")
                                .arg(name_));
    }
    try {
        attachThroughProvider();
    } catch (const DatabaseError& error) {
        if (!remote_) {
            if (heldByLocalServer_) {
                attachThroughLocalServer(error);
                return;
            }
            throw;
        }
        throw DatabaseError(ServerErrorText(error));
    }
}

// Another engine holds the file open (a Firebird server of this machine, or
// another program with the engine inside): the same path goes to a server of
// this machine over the client library's loopback route, which says so on
// standard error (the status line shows the project's name as before). Only a
// server that answered is said to be there.
void Connection::Impl::attachThroughLocalServer(const DatabaseError& embeddedError) {
    remote_ = true;
    loopback_ = true;
    try {
        attachThroughProvider();
    } catch (const DatabaseError& error) {
        remote_ = false;
        loopback_ = false;
        const QString port = parameters_.localServerPort > 0
                                 ? QString::number(parameters_.localServerPort)
                                 : QStringLiteral("domyślny");
        if (lastFailure_ == firebird::EngineFailure::Unreachable) {
            throw DatabaseError(embeddedError.message() +
                                QStringLiteral("\n\nŻaden serwer Firebird na tym komputerze nie "
                                               "odpowiedział (port %1), więc projektu nie można "
                                               "otworzyć także przez serwer.")
                                    .arg(port));
        }
        throw DatabaseError(embeddedError.message() +
                            QStringLiteral("\n\nSerwer Firebird na tym komputerze (port %1) "
                                           "odpowiedział, ale nie otworzył projektu:\n")
                                .arg(port) +
                            error.message());
    }
    std::fprintf(stderr, "%s\n",
                 QStringLiteral("Projekt %1 jest otwarty przez serwer Firebird na tym komputerze: "
                                "praca idzie przez ten serwer.")
                     .arg(name_)
                     .toLocal8Bit()
                     .constData());
}

// The server and the user come first; what the engine said follows the
// Polish reason.
QString Connection::Impl::ServerErrorText(const DatabaseError& error) const {
    using firebird::EngineFailure;
    const QString server = ServerOf(name_);
    const QString user = shownUser();
    const QString path = name_.mid(server.size() + 1);
    const QString reason = firebird::EngineFailureText(lastFailure_);
    QString lead;
    switch (lastFailure_) {
        case EngineFailure::Unreachable:
            lead = QStringLiteral("Serwer Firebird %1 jest nieosiągalny (użytkownik %2).")
                       .arg(server, user);
            break;
        case EngineFailure::WrongCredentials:
            lead = QStringLiteral(
                       "Serwer Firebird %1 odmówił zalogowania użytkownika %2 "
                       "(złe hasło lub brak takiego użytkownika).")
                       .arg(server, user);
            break;
        case EngineFailure::Other:
            if (!lastOpenFailed_) {
                return QStringLiteral("Błąd serwera Firebird %1 (użytkownik %2).\n")
                           .arg(server, user) +
                       error.message();
            }
            // The system's reason stays on the server (in its English text).
            lead = QStringLiteral(
                       "Serwer Firebird %1 nie może otworzyć bazy %2 (użytkownik %3): "
                       "nie ma jej albo jest niedostępna.")
                       .arg(server, path, user);
            break;
        default:
            lead = QStringLiteral("Serwer Firebird %1 nie może otworzyć bazy %2 (użytkownik %3): ")
                       .arg(server, path, user) +
                   reason;
            break;
    }
    return firebird::WithEngineText(lead, lastEngineText_);
}

void Connection::Impl::attachThroughProvider() {
    lastFailure_ = firebird::EngineFailure::Other;
    lastEngineText_.clear();
    lastOpenFailed_ = false;
    heldByLocalServer_ = false;
    translated([&] {
        Firebird::ThrowStatusWrapper* st = status();
        Ref<Firebird::IXpbBuilder> dpb(
            master_->getUtilInterface()->getXpbBuilder(st, Firebird::IXpbBuilder::DPB, nullptr, 0));
        // Every text of the parameter block, the file name too, is UTF-8.
        dpb->insertTag(st, isc_dpb_utf8_filename);
        if (!parameters_.user.isEmpty()) {
            dpb->insertString(st, isc_dpb_user_name, parameters_.user.toUtf8().constData());
        }
        if (!parameters_.password.isEmpty()) {
            dpb->insertString(st, isc_dpb_password, parameters_.password.toUtf8().constData());
        }
        if (parameters_.connectTimeoutSeconds > 0) {
            dpb->insertInt(st, isc_dpb_connect_timeout, parameters_.connectTimeoutSeconds);
        }
        dpb->insertString(st, isc_dpb_lc_ctype, parameters_.characterSet.toUtf8().constData());
        // One provider only, so that no name is ever tried the other way: a
        // local name opens in the embedded engine, a server name goes to the
        // server, and a local path that a server of this machine holds open
        // goes to that server by the loopback provider (to the given port, if
        // any). Through a server, the largest network buffers the client
        // allows: a walk's batches (up to a few tens of kB) then cross in one
        // go instead of stalling on the default 8 kB socket buffers.
        QByteArray config = loopback_ ? "Providers = Loopback\nTcpRemoteBufferSize = 32767"
                            : remote_ ? "Providers = Remote\nTcpRemoteBufferSize = 32767"
                                      : "Providers = Engine12";
        if (loopback_ && parameters_.localServerPort > 0) {
            config += "\nRemoteServicePort = " + QByteArray::number(parameters_.localServerPort);
        }
        dpb->insertString(st, isc_dpb_config, config.constData());

        Ref<Firebird::IProvider> provider(master_->getDispatcher());
        try {
            attachment_.reset(provider->attachDatabase(
                st, name_.toUtf8().constData(), dpb->getBufferLength(st), dpb->getBuffer(st)));
        } catch (const Firebird::FbException& error) {
            const Firebird::IStatus* failed = error.getStatus();
            lastFailure_ = firebird::ClassifyEngineFailure(firebird::ErrorCodes(failed),
                                                           firebird::SystemErrors(failed));
            lastEngineText_ = firebird::EngineText(master_, failed);
            const std::vector<ISC_STATUS> codes = firebird::ErrorCodes(failed);
            lastOpenFailed_ = std::any_of(codes.begin(), codes.end(), [](ISC_STATUS code) {
                return code == isc_io_error || code == isc_io_open_err || code == isc_unavailable;
            });
            heldByLocalServer_ = !remote_ && HeldByAnotherEngine(error.getStatus());
            throw;
        }
    });
}

void Connection::Impl::detach() {
    if (!attached()) {
        return;
    }
    // Whoever started work commits or rolls it back before detaching. Only an
    // automatically started transaction whose datasets have all closed is
    // done: closing the last one committed what they did (retaining).
    const bool unfinished =
        inTransaction() && !(startedAutomatically_ && openDatasets_.empty() && !writeLost_);
    std::optional<DatabaseError> rollbackError;
    if (inTransaction()) {
        try {
            rollback();  // closes the datasets; a failure abandons the connection
        } catch (const DatabaseError& error) {
            rollbackError = error;
        }
    }
    closeDatasets();
    if (attached()) {
        try {
            translated([&] {
                attachment_->detach(status());
                attachment_.consumed();
            });
        } catch (const DatabaseError&) {
            // A connection that cannot even be closed is of no further use.
            Firebird::IAttachment* dropped = attachment_.get();
            attachment_.consumed();
            dropped->release();
            if (!unfinished && !rollbackError) {
                throw;
            }
        }
    }
    if (unfinished) {
        throw DatabaseError(
            QStringLiteral("Błąd programu: połączenie z bazą %1 zamknięto przy otwartej "
                           "transakcji. Jej zmiany zostały wycofane, nic nie zapisano.")
                .arg(name_));
    }
    if (rollbackError) {
        throw *rollbackError;
    }
}

QString Connection::Impl::errorText(const Firebird::IStatus* status) const {
    return firebird::ErrorTextFor(master_, status, parameters_.user);
}

void Connection::Impl::requireAttached() const {
    if (!attached()) {
        throw DatabaseError(QStringLiteral("The database is not attached"));
    }
}

void Connection::Impl::requireTransaction() const {
    if (!inTransaction()) {
        throw DatabaseError(QStringLiteral("The transaction is not active"));
    }
}

void Connection::Impl::startTransaction(bool readOnly) {
    requireAttached();
    if (inTransaction()) {
        throw DatabaseError(QStringLiteral("The transaction is already active"));
    }
    translated([&] {
        Firebird::ThrowStatusWrapper* st = status();
        Ref<Firebird::IXpbBuilder> tpb(
            master_->getUtilInterface()->getXpbBuilder(st, Firebird::IXpbBuilder::TPB, nullptr, 0));
        tpb->insertTag(st, isc_tpb_concurrency);
        tpb->insertTag(st, readOnly ? isc_tpb_read : isc_tpb_write);
        // A write that meets rows another transaction holds waits for it, but
        // only so long: then it fails with a lock conflict instead of hanging
        // silently until the other side ends.
        const int lockTimeout = parameters_.lockTimeoutSeconds;
        tpb->insertTag(st, readOnly || lockTimeout != 0 ? isc_tpb_wait : isc_tpb_nowait);
        if (!readOnly && lockTimeout > 0) {
            tpb->insertInt(st, isc_tpb_lock_timeout, lockTimeout);
        }
        transaction_.reset(
            attachment_->startTransaction(st, tpb->getBufferLength(st), tpb->getBuffer(st)));
    });
    startedAutomatically_ = false;
    writeLost_ = false;
}

void Connection::Impl::commit() {
    requireTransaction();
    flushDatasets();  // what tables hold back goes to the engine first
    endTransaction([this](Firebird::ITransaction* transaction) { transaction->commit(status()); });
}

void Connection::Impl::rollback() {
    try {
        endTransaction([this](Firebird::ITransaction* transaction) {
            if (firebird::RollbackFault()) {
                firebird::RollbackFault()();
            }
            transaction->rollback(status());
        });
    } catch (...) {
        // A transaction that cannot be rolled back must not be left for a later
        // detach or restart to commit: the connection lets go of it.
        if (inTransaction()) {
            abandon();
        }
        throw;
    }
}

void Connection::Impl::endTransaction(const std::function<void(Firebird::ITransaction*)>& end) {
    requireTransaction();
    closeDatasets();
    translated([&] {
        end(transaction_.get());
        // Ended: the interface is released by the engine, not by us.
        transaction_.consumed();
    });
}

void Connection::Impl::abandon() noexcept {
    closeDatasets();
    // Each holder ends what it holds as far as the engine still lets it and
    // otherwise releases it; the engine rolls back the transaction of an
    // attachment that goes away.
    transaction_.reset();
    attachment_.reset();
}

void Connection::Impl::restartTransaction() {
    if (inTransaction()) {
        try {
            commit();
        } catch (const DatabaseError&) {
            try {
                rollback();
            } catch (const DatabaseError&) {
                // The commit's error is the one the caller needs to see.
            }
            throw;
        }
    }
    startTransaction();
}

void Connection::Impl::prepareDatasetOpen() {
    requireAttached();
    if (!inTransaction()) {
        startTransaction();
        startedAutomatically_ = true;
    }
}

void Connection::Impl::datasetOpened(firebird::Dataset* dataset) {
    openDatasets_.push_back(dataset);
}

void Connection::Impl::flushDatasets() {
    if (writeLost_) {
        throw DatabaseError(
            QStringLiteral("A write of this transaction was lost; it cannot be "
                           "committed"));
    }
    // A copy: a failing flush may close its dataset.
    const std::vector<firebird::Dataset*> open = openDatasets_;
    for (firebird::Dataset* dataset : open) {
        dataset->flush();
    }
}

void Connection::Impl::datasetClosed(firebird::Dataset* dataset) {
    std::erase(openDatasets_, dataset);
    if (openDatasets_.empty() && inTransaction() && startedAutomatically_) {
        if (writeLost_) {
            throw DatabaseError(
                QStringLiteral("A write of this transaction was lost; it "
                               "cannot be committed"));
        }
        translated([&] { transaction_->commitRetaining(status()); });
    }
}

namespace firebird {

std::function<void()>& RollbackFault() {
    static std::function<void()> fault;
    return fault;
}

Dataset::Dataset(Connection::Impl& connection) : connection_(&connection) {
    connection.datasetCreated(this);
}

Dataset::~Dataset() {
    if (connection_ != nullptr) {
        connection_->datasetDestroyed(this);
    }
}

void Dataset::openWith(const std::function<void()>& ready) {
    if (open_) {
        return;
    }
    if (connection_ == nullptr) {
        throw DatabaseError(QStringLiteral("The connection of the dataset no longer exists"));
    }
    connection_->prepareDatasetOpen();
    try {
        ready();
    } catch (...) {
        closeQuietly();
        throw;
    }
    open_ = true;
    connection_->datasetOpened(this);
}

void Dataset::closeDataset() {
    if (!open_) {
        return;
    }
    closeQuietly();
    connection_->datasetClosed(this);
}

void Dataset::closeIgnoringErrors() noexcept {
    try {
        closeDataset();
    } catch (...) {
        // Nobody is left to tell.
    }
}

void Dataset::forgetConnection() noexcept {
    closeQuietly();
    connection_ = nullptr;
}

}  // namespace firebird

void Connection::Impl::datasetDestroyed(firebird::Dataset* dataset) {
    std::erase(datasets_, dataset);
    std::erase(openDatasets_, dataset);
}

void Connection::Impl::closeDatasets() noexcept {
    for (firebird::Dataset* dataset : openDatasets_) {
        dataset->closeQuietly();
    }
    openDatasets_.clear();
}

}  // namespace obroty
