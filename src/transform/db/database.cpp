/*
 * Connection and Transaction forward each call to Connection::Impl. The constructor builds the
 * Impl first, then the Transaction facade that refers to it and is owned by the Impl, so
 * transaction() returns the same object for as long as the connection lives.
 */
#include "transform/db/database.h"

#include "transform/db/firebird/connection_impl.h"

namespace obroty {

DatabaseError::DatabaseError(const QString& message) : std::runtime_error(message.toStdString()) {}

Connection::Connection(ConnectionParameters parameters)
    : impl_(std::make_unique<Impl>(std::move(parameters))) {
    // The facade can only be made once the Impl exists, because Transaction keeps a reference to
    // it.
    impl_->facade.reset(new Transaction(*impl_));
}

Connection::~Connection() = default;

void Connection::setDatabaseName(const QString& name) {
    impl_->setDatabaseName(name);
}

QString Connection::databaseName() const {
    return impl_->databaseName();
}

void Connection::attach() {
    impl_->attach();
}

void Connection::detach() {
    impl_->detach();
}

bool Connection::attached() const {
    return impl_->attached();
}

bool Connection::throughLocalServer() const {
    return impl_->throughLocalServer();
}

quint64 Connection::walkExchanges() const {
    return impl_->exchanges();
}

void Connection::setWalkBatch(unsigned rows) {
    impl_->setWalkBatch(rows);
}

Transaction& Connection::transaction() {
    return *impl_->facade;
}

bool Transaction::active() const {
    return connection_.inTransaction();
}

void Transaction::start() {
    connection_.startTransaction();
}

void Transaction::startReadOnly() {
    // The true argument to startTransaction asks for the read-only snapshot.
    connection_.startTransaction(true);
}

void Transaction::commit() {
    connection_.commit();
}

void Transaction::rollback() {
    connection_.rollback();
}

void Transaction::restart() {
    connection_.restartTransaction();
}

}  // namespace obroty
