#include "test_environment.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace obroty::test {

void PrepareTestEnvironment() {
    setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
    // The embedded engine keeps its lock files in a shared folder; a per-user
    // folder keeps test runs of different users from tripping over each other.
    if (std::getenv("FIREBIRD_LOCK") == nullptr) {
        auto dir = std::filesystem::temp_directory_path() /
                   ("obroty-test-fblock-" + std::to_string(getuid()));
        std::filesystem::create_directories(dir);
        setenv("FIREBIRD_LOCK", dir.c_str(), 0);
    }
}

}  // namespace obroty::test
