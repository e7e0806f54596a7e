// Permissions bind an ordinary user only: root writes wherever it likes. Tests that rely on a
// refusal are run once more as an ordinary user (tests/app/as_ordinary_user.sh, which sets
// TOLVEK_AS_ORDINARY_USER).
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

// Call where a refusal that the test relies on did not happen: as root the test is skipped
// (a skip in a helper marks the test and returns from the helper alone, so the caller goes on
// to its next case or returns); as the ordinary user it is a failure.
inline void NoteUnenforcedPermissions() {
    if (std::getenv("TOLVEK_AS_ORDINARY_USER") != nullptr)
        ADD_FAILURE() << "an ordinary user may write where the permissions say no";
    else
        GTEST_SKIP() << "this user writes whatever the permissions say (root): checked as an ordinary user";
}
