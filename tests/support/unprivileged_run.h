#pragma once

namespace obroty::test {

// Tests of what a user without privileges is refused cannot run as root, whom
// the system refuses nothing. As root, this runs the current test again in a
// fresh process of this program as the user nobody (uid and gid 65534, with a
// scratch home and temporary folder of its own), reports that run's failures
// as this test's and returns true: the test then returns at once. As anyone
// else it returns false and the test goes on in this process.
//
//     if (RanAsUnprivilegedUser()) {
//         return;
//     }
bool RanAsUnprivilegedUser();

}  // namespace obroty::test
