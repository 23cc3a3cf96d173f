#pragma once

namespace obroty::test {

// Prepares the process for tests: offscreen Qt platform, a private lock folder
// for the embedded Firebird engine. Called by both test mains before Qt starts.
void PrepareTestEnvironment();

}  // namespace obroty::test
