#include "transform/db/firebird/connection_impl.h"

#include <algorithm>
#include <cstdio>

#include "transform/db/database_name.h"
#include "transform/db/firebird/client_library.h"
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

Connection::Impl::AttachError ClassifyAttachError(const Firebird::IStatus* status) {
    using Kind = Connection::Impl::AttachError;
    for (const ISC_STATUS code : firebird::ErrorCodes(status)) {
        switch (code) {
            case isc_network_error:
            case isc_net_connect_err:
            case isc_net_connect_listen_err:
            case isc_net_lookup_err:
            case isc_net_event_connect_err:
            case isc_connect_reject:
                return Kind::Unreachable;
            case isc_login:
            case isc_no_priv:
                return Kind::Login;
            case isc_io_error:
            case isc_bad_db_format:
            case isc_io_open_err:
            case isc_unavailable:
                return Kind::NoDatabase;
            default:
                break;
        }
    }
    return Kind::Other;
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

// A Firebird server of this machine holds the file open: the same path goes
// to that server over the client library's loopback route, which says so on
// standard error (the status line shows the project's name as before).
void Connection::Impl::attachThroughLocalServer(const DatabaseError& embeddedError) {
    remote_ = true;
    loopback_ = true;
    try {
        attachThroughProvider();
    } catch (const DatabaseError& error) {
        remote_ = false;
        loopback_ = false;
        throw DatabaseError(embeddedError.message() +
                            QStringLiteral("\nPlik jest otwarty przez serwer Firebird na tym "
                                           "komputerze, a połączenie przez ten serwer się nie "
                                           "udało:\n") +
                            error.message());
    }
    std::fprintf(stderr, "%s\n",
                 QStringLiteral("Projekt %1 jest otwarty przez serwer Firebird na tym komputerze: "
                                "praca idzie przez ten serwer.")
                     .arg(name_)
                     .toLocal8Bit()
                     .constData());
}

QString Connection::Impl::ServerErrorText(const DatabaseError& error) const {
    const QString server = ServerOf(name_);
    const QString user = shownUser();
    QString text;
    switch (lastErrorKind_) {
        case AttachError::Unreachable:
            text = QStringLiteral("Serwer Firebird %1 jest nieosiągalny (użytkownik %2).");
            break;
        case AttachError::Login:
            text = QStringLiteral(
                "Serwer Firebird %1 odmówił zalogowania użytkownika %2 "
                "(złe hasło lub brak takiego użytkownika).");
            break;
        case AttachError::NoDatabase:
            text = QStringLiteral(
                "Serwer Firebird %1 nie może otworzyć bazy %3 "
                "(użytkownik %2): nie ma jej albo jest niedostępna.");
            break;
        case AttachError::Other:
            text = QStringLiteral("Błąd serwera Firebird %1 (użytkownik %2).");
            break;
    }
    const QString path = name_.mid(server.size() + 1);
    return text.arg(server, user, path) + QLatin1Char('\n') + error.message();
}

void Connection::Impl::attachThroughProvider() {
    lastErrorKind_ = AttachError::Other;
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
            lastErrorKind_ = ClassifyAttachError(error.getStatus());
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
        if (!readOnly) {
            // No parameters: the server's defaults apply.
            transaction_.reset(attachment_->startTransaction(status(), 0, nullptr));
            return;
        }
        Firebird::ThrowStatusWrapper* st = status();
        Ref<Firebird::IXpbBuilder> tpb(
            master_->getUtilInterface()->getXpbBuilder(st, Firebird::IXpbBuilder::TPB, nullptr, 0));
        tpb->insertTag(st, isc_tpb_concurrency);
        tpb->insertTag(st, isc_tpb_read);
        tpb->insertTag(st, isc_tpb_wait);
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
