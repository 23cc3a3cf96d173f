#include "test_environment.h"

#include <unistd.h>

#include <QTemporaryDir>

#include "settings/system_code_page.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace obroty::test {

void PrepareTestEnvironment() {
    PreferUtf8Locale();
    setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
    // The embedded engine keeps its lock files in a shared folder; a per-user
    // folder keeps test runs of different users from tripping over each other.
    if (std::getenv("FIREBIRD_LOCK") == nullptr) {
        auto dir = std::filesystem::temp_directory_path() /
                   ("obroty-test-fblock-" + std::to_string(getuid()));
        std::filesystem::create_directories(dir);
        setenv("FIREBIRD_LOCK", dir.c_str(), 0);
    }
    // Nothing a test does may reach the real home: the program's per-user
    // folder, Qt's own dialog settings and the like land in a scratch home.
    static QTemporaryDir home;
    if (home.isValid()) {
        setenv("HOME", home.path().toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME",
               (home.path() + QStringLiteral("/.config")).toLocal8Bit().constData(), 1);
    }
}

}  // namespace obroty::test
