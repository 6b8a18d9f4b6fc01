// A source that ends before its stated duration, or whose data is damaged,
// still converts as far as it goes, but the run says so.
#include "tests/faults/FaultsTesting.h"

namespace {

class IncompleteSourceTest : public TranscodeTest {};

TEST_F(IncompleteSourceTest, AnEarlyEndOrDamagedDataIsNoted) {
  struct Case {
    const char* fixture;
    const char* note;  // start of IncompleteSource; empty: a clean run
  } cases[] = {
      {"avi_mpeg4_mp3.avi", ""},
      {"tone.wav", ""},
      {"truncated.avi", "Input #0 is incomplete: its data ends at "},
      {"corrupted.avi", "Input #0 is incomplete: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    TestSession run;
    run.Input(testsupport::Fixture(c.fixture));
    run.Output(folder.File("out.flv"), {{"ar", "22050"}});
    EXPECT_EQ(run.Run(), "");
    EXPECT_TRUE(run.session.CompletedNormally);
    EXPECT_EQ(run.session.IncompleteSource.rfind(c.note, 0), 0u) << run.session.IncompleteSource;
    EXPECT_EQ(run.session.IncompleteSource.empty(), std::string(c.note).empty())
        << run.session.IncompleteSource;
    if (*c.note) EXPECT_TRUE(run.Logged(run.session.IncompleteSource));
  }
}

}  // namespace
