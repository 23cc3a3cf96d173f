#include "transform/db/firebird/client_library.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "transform/db/database.h"

namespace obroty::firebird {
namespace {

using MasterEntry = Firebird::IMaster* (*)();

std::vector<std::string> LibraryNames() {
    const char* override = std::getenv("OBROTY_FBCLIENT");
    if (override != nullptr && *override != '\0') {
        return {override};
    }
    return {"libfbclient.so.2", "libfbclient.so"};
}

}  // namespace

Firebird::IMaster* LoadClientLibrary(const std::vector<std::string>& names) {
    // Why each name failed, as the dynamic loader says it; a name that exists
    // but cannot be loaded says more than one that is missing.
    QString reason;
    QString failedName = names.empty() ? QString() : QString::fromStdString(names.front());
    bool found = false;
    for (const std::string& name : names) {
        // Never closed: the library keeps threads and exit handlers of its own.
        void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* error = dlerror();
            const QString text = QString::fromLocal8Bit(error != nullptr ? error : "");
            // The library itself is missing, not one it needs.
            const bool missing =
                text.startsWith(QString::fromStdString(name) + QStringLiteral(": ")) &&
                text.contains(QString::fromLocal8Bit(std::strerror(ENOENT)));
            if (reason.isEmpty() || (!missing && !found)) {
                reason = text;
                failedName = QString::fromStdString(name);
                found = !missing;
            }
            continue;
        }
        auto entry = reinterpret_cast<MasterEntry>(dlsym(library, "fb_get_master_interface"));
        if (entry == nullptr) {
            throw DatabaseError(
                QStringLiteral("Biblioteka %1 nie jest biblioteką klienta Firebird 3 "
                               "ani nowszego (brak funkcji "
                               "fb_get_master_interface).")
                    .arg(QString::fromStdString(name)));
        }
        return entry();
    }
    if (found) {
        throw DatabaseError(QStringLiteral("Nie można wczytać biblioteki klienta Firebird %1:\n%2")
                                .arg(failedName, reason));
    }
    throw DatabaseError(QStringLiteral("Nie znaleziono biblioteki klienta Firebird %1. Zainstaluj "
                                       "klienta Firebird 3 (pakiet libfbclient2) albo podaj "
                                       "ścieżkę biblioteki w zmiennej OBROTY_FBCLIENT.\n%2")
                            .arg(failedName, reason));
}

Firebird::IMaster* Master() {
    static std::mutex mutex;
    static Firebird::IMaster* master = nullptr;
    std::lock_guard lock(mutex);
    if (master == nullptr) {
        master = LoadClientLibrary(LibraryNames());  // a failure is tried again next time
    }
    return master;
}

}  // namespace obroty::firebird
