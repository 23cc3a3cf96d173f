#include "transform/db/firebird/client_library.h"

#include <dlfcn.h>

#include <cstdlib>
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
    for (const std::string& name : names) {
        // Never closed: the library keeps threads and exit handlers of its own.
        void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            continue;
        }
        auto entry = reinterpret_cast<MasterEntry>(dlsym(library, "fb_get_master_interface"));
        if (entry == nullptr) {
            throw DatabaseError(QStringLiteral("The client library %1 has no interface "
                                               "fb_get_master_interface (Firebird 3 or newer "
                                               "is needed)")
                                    .arg(QString::fromStdString(name)));
        }
        return entry();
    }
    throw DatabaseError(
        QStringLiteral("InterBase library %1 not found in the path. Please "
                       "install InterBase to use this functionality")
            .arg(QString::fromStdString(names.empty() ? std::string() : names.front())));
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
