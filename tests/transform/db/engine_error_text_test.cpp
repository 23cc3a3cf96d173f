// The failures that cannot be made on a real file here (a full disk, a lock
// conflict, a refused permission) are told by the codes the engine gives for
// them; the system's reason decides over the engine's general I/O error.

#include <gtest/gtest.h>

#include <cerrno>

#include "transform/db/firebird/engine_error_text.h"

namespace obroty::firebird {
namespace {

TEST(EngineErrorText, EachFailureAUserMeetsHasItsPolishText) {
    struct Case {
        const char* what;
        std::vector<ISC_STATUS> codes;
        std::vector<int> system;
        const char* polish;  // part of the text
    };
    const Case cases[] = {
        {"full disk", {isc_io_error, isc_io_write_err}, {ENOSPC}, "Brak miejsca na dysku"},
        {"quota", {isc_io_error}, {EDQUOT}, "Brak miejsca na dysku"},
        {"file size limit", {isc_io_error}, {EFBIG}, "limit rozmiaru pliku"},
        {"no permission on the file", {isc_io_error, isc_io_open_err}, {EACCES}, "Brak uprawnień"},
        {"read-only file system", {isc_io_error}, {EROFS}, "Brak uprawnień"},
        {"no right to a table", {isc_no_priv}, {}, "Brak uprawnień"},
        {"read-only database", {isc_read_only_database}, {}, "Brak uprawnień"},
        {"file lock held", {isc_io_error}, {EWOULDBLOCK}, "otwarty przez inny program"},
        {"another engine", {isc_already_opened}, {}, "otwarty przez inny program"},
        {"lock wait ran out", {isc_lock_timeout, isc_update_conflict}, {}, "zablokowany"},
        {"update conflict", {isc_deadlock, isc_update_conflict}, {}, "zablokowany"},
        {"lock conflict", {isc_lock_conflict}, {}, "zablokowany"},
        {"wrong password", {isc_login}, {}, "odmówił zalogowania"},
        {"no server", {isc_network_error, isc_net_connect_err}, {ECONNREFUSED}, "nie odpowiada"},
        {"not a database", {isc_bad_db_format}, {}, "nie jest bazą danych"},
        {"short file", {isc_io_error, isc_random}, {}, "nie jest bazą danych"},
        {"no such file", {isc_io_error, isc_io_open_err}, {ENOENT}, "Nie ma takiego pliku"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = EngineFailureText(ClassifyEngineFailure(c.codes, c.system));
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.polish))) << text.toStdString();
    }
    // Anything else keeps the engine's words alone; so does a file a server
    // could not open, whose reason arrives as the server's text only.
    EXPECT_EQ(ClassifyEngineFailure({isc_random}, {}), EngineFailure::Other);
    EXPECT_EQ(ClassifyEngineFailure({isc_io_error, isc_io_open_err}, {}), EngineFailure::Other);
    EXPECT_EQ(WithEngineText(EngineFailureText(EngineFailure::Other), QStringLiteral("boom")),
              QStringLiteral("boom"));
    EXPECT_EQ(WithEngineText(QStringLiteral("Brak miejsca na dysku."), QStringLiteral("disk")),
              QStringLiteral("Brak miejsca na dysku.\n\n(Firebird: disk)"));
}

}  // namespace
}  // namespace obroty::firebird
