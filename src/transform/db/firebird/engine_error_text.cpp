/*
 * Sorts a failed engine call into an EngineFailure kind and words it in Polish for the user.
 * ClassifyEngineFailure first asks BySystemError about the operating system's error numbers, then
 * walks the status codes in order through ByCode, and last treats a lone io-error/random pair as a
 * damaged file. EngineFailureText gives the reason for each kind, with none for Other, and
 * WithEngineText joins that reason with the engine's own words. The connection code stores the
 * kind and the engine text of a failed attach and builds its server message from them.
 */
#include "transform/db/firebird/engine_error_text.h"

#include <algorithm>
#include <cerrno>

namespace obroty::firebird {
namespace {

bool Has(const std::vector<int>& errors, int error) {
    return std::find(errors.begin(), errors.end(), error) != errors.end();
}

// The system's reason decides first: an I/O error of the engine says no more
// than that a file operation failed.
EngineFailure BySystemError(const std::vector<int>& errors) {
    // The checks run in a fixed order and the first group that matches wins: a list holding both
    // ENOSPC and EACCES gives NoSpace, and one holding EFBIG gives FileTooLarge whatever else it
    // holds.
    if (Has(errors, EFBIG)) {
        return EngineFailure::FileTooLarge;
    }
    if (Has(errors, ENOSPC) || Has(errors, EDQUOT)) {
        return EngineFailure::NoSpace;
    }
    if (Has(errors, EACCES) || Has(errors, EPERM) || Has(errors, EROFS)) {
        return EngineFailure::Permission;
    }
    // Both names are tested because the standard lets EAGAIN and EWOULDBLOCK be different numbers;
    // where they are equal, the second test adds nothing.
    if (Has(errors, EAGAIN) || Has(errors, EWOULDBLOCK)) {
        return EngineFailure::HeldElsewhere;
    }
    if (Has(errors, ENOENT)) {
        return EngineFailure::NoSuchFile;
    }
    // A directory given as the database name is reported as not a database rather than as a
    // missing file.
    if (Has(errors, EISDIR)) {
        return EngineFailure::NotADatabase;
    }
    return EngineFailure::Other;
}

// Maps one status code; any code not listed gives Other, which lets the caller move on to the next
// code.
EngineFailure ByCode(ISC_STATUS code) {
    switch (code) {
        case isc_bad_db_format:
        case isc_bad_checksum:
        case isc_wrong_ods:
        case isc_badodsver:
        case isc_db_corrupt:
            return EngineFailure::NotADatabase;
        case isc_already_opened:
            return EngineFailure::HeldElsewhere;
        case isc_lock_conflict:
        case isc_lock_timeout:
        case isc_deadlock:
        case isc_update_conflict:
            return EngineFailure::LockConflict;
        case isc_no_priv:
        case isc_read_only_database:
            return EngineFailure::Permission;
        case isc_login:
            return EngineFailure::WrongCredentials;
        case isc_network_error:
        case isc_net_connect_err:
        case isc_net_connect_listen_err:
        case isc_net_lookup_err:
        case isc_net_event_connect_err:
        case isc_connect_reject:
            return EngineFailure::Unreachable;
        default:
            return EngineFailure::Other;
    }
}

}  // namespace

EngineFailure ClassifyEngineFailure(const std::vector<ISC_STATUS>& codes,
                                    const std::vector<int>& systemErrors) {
    const EngineFailure bySystem = BySystemError(systemErrors);
    if (bySystem != EngineFailure::Other) {
        return bySystem;
    }
    // The first code in status order that has a known kind decides. For codes {isc_io_error,
    // isc_lock_timeout}, isc_io_error maps to Other and is passed over, so the result is
    // LockConflict.
    for (const ISC_STATUS code : codes) {
        const EngineFailure failure = ByCode(code);
        if (failure != EngineFailure::Other) {
            return failure;
        }
    }
    // An I/O error whose only further word is the engine's own finding about
    // the file (shorter than its header says, say): it is damaged. (Through a
    // server the system's reason arrives as text only, with other codes.)
    if (systemErrors.empty() && codes.size() == 2 && codes[0] == isc_io_error &&
        codes[1] == isc_random) {
        // Reached only when no system error and no single code matched, so a known code anywhere
        // in the list always takes precedence over this pattern.
        return EngineFailure::NotADatabase;
    }
    return EngineFailure::Other;
}

QString EngineFailureText(EngineFailure failure) {
    switch (failure) {
        case EngineFailure::NotADatabase:
            return QStringLiteral("Plik nie jest bazą danych Firebird albo jest uszkodzony.");
        case EngineFailure::NoSuchFile:
            return QStringLiteral("Nie ma takiego pliku bazy danych.");
        case EngineFailure::HeldElsewhere:
            return QStringLiteral(
                "Projekt jest otwarty przez inny program i nie można go teraz otworzyć. "
                "Zamknij ten program i spróbuj ponownie.");
        case EngineFailure::LockConflict:
            return QStringLiteral(
                "Projekt jest zablokowany przez inną transakcję (inny program zmienia te same "
                "dane i jeszcze ich nie zatwierdził). Nic nie zmieniono; spróbuj ponownie, gdy "
                "tamten program skończy.");
        case EngineFailure::NoSpace:
            return QStringLiteral("Brak miejsca na dysku.");
        case EngineFailure::FileTooLarge:
            return QStringLiteral(
                "Zapis do pliku przekroczyłby limit rozmiaru pliku tego procesu (ulimit -f).");
        case EngineFailure::Permission:
            return QStringLiteral(
                "Brak uprawnień: system lub serwer nie pozwala na ten odczyt lub zapis "
                "(np. plik tylko do odczytu).");
        case EngineFailure::WrongCredentials:
            return QStringLiteral(
                "Serwer odmówił zalogowania: zła nazwa użytkownika lub hasło "
                "(obroty.ini, sekcja [DATABASE], klucze USER i PASSWORD).");
        case EngineFailure::Unreachable:
            return QStringLiteral(
                "Nie można połączyć się z serwerem Firebird: serwer nie odpowiada albo jest "
                "nieosiągalny.");
        // Other has no Polish reason: the empty result makes WithEngineText fall back to the
        // engine's words alone.
        case EngineFailure::Other:
            break;
    }
    return {};
}

// With polish "A" and engine text "B" the result is "A\n\n(Firebird: B)". If either part is empty,
// the other is returned unchanged, and two empty parts give an empty text.
QString WithEngineText(const QString& polish, const QString& engineText) {
    if (polish.isEmpty()) {
        return engineText;
    }
    if (engineText.isEmpty()) {
        return polish;
    }
    return polish + QStringLiteral("\n\n(Firebird: ") + engineText + QLatin1Char(')');
}

}  // namespace obroty::firebird
