#pragma once

#include <string>
#include <vector>

namespace Firebird {
class IMaster;
}

// The Firebird client library is loaded at run time, on first use, so that a
// machine without it still starts and gets a clear message at the first attach.

namespace obroty::firebird {

// The master interface of the client library; loads the library on the first
// call. The library names tried are "libfbclient.so.2" and "libfbclient.so",
// or the one name in the environment variable OBROTY_FBCLIENT when it is set.
// Throws DatabaseError when no library can be loaded.
Firebird::IMaster* Master();

// Loads the first of names that loads and returns its master interface,
// without remembering it. Throws DatabaseError with the dynamic loader's
// reason: for the first name that exists but cannot be loaded, or else for the
// first name (not found).
Firebird::IMaster* LoadClientLibrary(const std::vector<std::string>& names);

}  // namespace obroty::firebird
