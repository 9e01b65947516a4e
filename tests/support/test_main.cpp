// The test programs' main: GoogleTest's own, except that a run whose every
// test was skipped ends with SkippedExit, which ctest (SKIP_RETURN_CODE)
// reports as skipped where exit code 0 would read as passed. A run with only
// some skipped passes, and GoogleTest's output lists the skipped ones.
#include <gtest/gtest.h>

namespace {
constexpr int SkippedExit = 77;
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int code = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (code == 0 && run.test_to_run_count() > 0 &&
        run.skipped_test_count() == run.test_to_run_count())
        return SkippedExit;
    return code;
}
