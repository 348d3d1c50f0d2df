// Tests of the wide-path file layer and the write-to-temporary-then-rename file writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "export/atomic_file.h"
#include "export/wide_file.h"
#include "export_test_util.h"

using export_test::FileSizeLimit;
using export_test::ReadBytes;
using export_test::TempDir;
using export_test::Wide;
using export_test::WriteText;

namespace {

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(WideToUtf8, EncodesEveryRangeAndRejectsInvalidText) {
  struct Case {
    std::wstring in;
    bool ok;
    std::string out;
  };
  // The cases sit on encoding boundaries: 0x7FF is the last two-byte value and 0x10FFFF the last
  // code point, while a lone surrogate or 0x110000 must be refused.
  const Case cases[] = {
      {L"plain/path.prt", true, "plain/path.prt"},
      {L"", true, ""},
      {std::wstring(1, wchar_t(0xFC)), true, "\xC3\xBC"},
      {std::wstring(1, wchar_t(0x7FF)), true, "\xDF\xBF"},
      {std::wstring(1, wchar_t(0x20AC)), true, "\xE2\x82\xAC"},
      {std::wstring(1, wchar_t(0xFFFD)), true, "\xEF\xBF\xBD"},
      {std::wstring(1, wchar_t(0x1F600)), true, "\xF0\x9F\x98\x80"},
      {std::wstring(1, wchar_t(0x10FFFF)), true, "\xF4\x8F\xBF\xBF"},
      {std::wstring(L"a") + wchar_t(0xD800) + L"b", false, ""},
      {std::wstring(1, wchar_t(0xDFFF)), false, ""},
      {std::wstring(1, wchar_t(0x110000)), false, ""},
  };
  for (const Case& c : cases) {
    // The output starts non-empty, so the expected "" for refused cases shows that a failure
    // clears it rather than leaving old text.
    std::string out = "stale";
    EXPECT_EQ(WideToUtf8(c.in.c_str(), out), c.ok) << "case " << AsText({c.out.begin(), c.out.end()});
    EXPECT_EQ(out, c.out);
  }
  std::string out;
  // A null pointer is refused without touching the output.
  EXPECT_FALSE(WideToUtf8(nullptr, out));
}

TEST(WideFile, NonAsciiPathsReachTheFileSystemAsUtf8) {
  TempDir dir;
  // The name mixes two-, three- and four-byte UTF-8 characters, so each encoding length must reach
  // the file system intact.
  const std::wstring wide = Wide(dir.Root()) + L"/W\u00FCrfel_\u2602_\U0001F32A.bin";
  FILE* f = OpenWideForWrite(wide.c_str(), false);
  ASSERT_NE(f, nullptr);
  std::fputs("abc", f);
  ASSERT_EQ(std::fclose(f), 0);
  // The same name spelled as UTF-8 bytes; reading "abc" through it shows the wide path was
  // converted rather than narrowed some other way.
  const std::string narrow = dir.Path("W\xC3\xBC" "rfel_\xE2\x98\x82_\xF0\x9F\x8C\xAA.bin");
  EXPECT_EQ(AsText(ReadBytes(narrow)), "abc");

  const std::wstring moved = Wide(dir.Root()) + L"/\u00E9t\u00E9.bin";
  EXPECT_TRUE(RenameWide(wide.c_str(), moved.c_str()));
  EXPECT_EQ(AsText(ReadBytes(dir.Path("\xC3\xA9t\xC3\xA9.bin"))), "abc");
  EXPECT_TRUE(RemoveWide(moved.c_str()));
  // Nothing is left after the remove, so the rename moved the file rather than copying it.
  EXPECT_TRUE(dir.Entries().empty());
}

// Paths built the Windows way (the impact file under LOCALAPPDATA) name the same files here.
TEST(WideFile, BackslashesSeparateFolders) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path("sub"));
  const std::wstring written = Wide(dir.Root()) + L"\\sub\\out.txt";
  const std::wstring moved = Wide(dir.Root()) + L"\\moved.txt";
  AtomicFileWriter w;
  ASSERT_TRUE(w.Open(written.c_str())) << w.Error();
  ASSERT_TRUE(w.Write("abc", 3));
  ASSERT_TRUE(w.Commit()) << w.Error();
  EXPECT_EQ(AsText(ReadBytes(dir.Path("sub/out.txt"))), "abc");
  EXPECT_TRUE(RenameWide(written.c_str(), moved.c_str()));
  EXPECT_TRUE(RemoveWide(moved.c_str()));
  // Only the folder remains, which shows the commit left no temporary file behind.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"sub"});
}

TEST(WideFile, ExclusiveOpenNeverTouchesAnExistingFile) {
  TempDir dir;
  WriteText(dir.Path("keep"), "old");
  // The second argument asks for an exclusive open, so an existing file yields null and keeps its
  // "old" contents.
  EXPECT_EQ(OpenWideForWrite(Wide(dir.Path("keep")).c_str(), true), nullptr);
  EXPECT_EQ(AsText(ReadBytes(dir.Path("keep"))), "old");
  // A lone high surrogate cannot become UTF-8, so even a non-exclusive open of this name fails.
  const std::wstring invalid = Wide(dir.Root()) + L"/" + wchar_t(0xD800);
  EXPECT_EQ(OpenWideForWrite(invalid.c_str(), false), nullptr);
  EXPECT_EQ(OpenWideForWrite(nullptr, false), nullptr);
  EXPECT_FALSE(RenameWide(nullptr, invalid.c_str()));
  EXPECT_FALSE(RemoveWide(invalid.c_str()));
}

TEST(AtomicFileWriter, CommitReplacesTheTargetAndLeavesNothingElse) {
  TempDir dir;
  WriteText(dir.Path("out.bin"), "previous contents");
  AtomicFileWriter w;
  ASSERT_TRUE(w.Open(Wide(dir.Path("out.bin")).c_str()));
  ASSERT_TRUE(w.Write("new ", 4));
  ASSERT_TRUE(w.Write("data", 4));
  // Until the commit the old file is intact and the new data sits beside it.
  EXPECT_EQ(AsText(ReadBytes(dir.Path("out.bin"))), "previous contents");
  // Two entries means the temporary file lives in the target's own folder, beside the untouched
  // target.
  EXPECT_EQ(dir.Entries().size(), 2u);
  ASSERT_TRUE(w.Commit());
  EXPECT_EQ(AsText(ReadBytes(dir.Path("out.bin"))), "new data");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.bin"});
}

TEST(AtomicFileWriter, DiscardAndDestructionRemoveTheTemporaryFile) {
  TempDir dir;
  WriteText(dir.Path("out.bin"), "keep me");
  {
    AtomicFileWriter w;
    ASSERT_TRUE(w.Open(Wide(dir.Path("out.bin")).c_str()));
    ASSERT_TRUE(w.Write("junk", 4));
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.bin"});
  AtomicFileWriter w;
  ASSERT_TRUE(w.Open(Wide(dir.Path("new.bin")).c_str()));
  w.Discard();
  // A discarded writer has nothing to commit, so new.bin never appears.
  EXPECT_FALSE(w.Commit());
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(AsText(ReadBytes(dir.Path("out.bin"))), "keep me");
}

TEST(AtomicFileWriter, TwoWritersOfOneTargetUseDistinctTemporaryFiles) {
  TempDir dir;
  const std::wstring target = Wide(dir.Path("same.bin"));
  AtomicFileWriter a, b;
  ASSERT_TRUE(a.Open(target.c_str()));
  ASSERT_TRUE(b.Open(target.c_str()));
  // Distinct temporaries let both writers hold data at once; the later commit wins, so the target
  // reads "second".
  EXPECT_NE(a.TempPath(), b.TempPath());
  ASSERT_TRUE(a.Write("first", 5));
  ASSERT_TRUE(b.Write("second", 6));
  ASSERT_TRUE(a.Commit());
  ASSERT_TRUE(b.Commit());
  EXPECT_EQ(AsText(ReadBytes(dir.Path("same.bin"))), "second");
  EXPECT_EQ(dir.Entries().size(), 1u);
}

TEST(AtomicFileWriter, PlacesThatCannotBeWrittenFailWithTheirName) {
  TempDir dir;
  WriteText(dir.Path("plainfile"), "x");
  // The three places are a missing folder, a path through a regular file, and an empty path.
  const std::string places[] = {dir.Path("missing/out.bin"), dir.Path("plainfile/out.bin"), ""};
  for (const std::string& place : places) {
    AtomicFileWriter w;
    EXPECT_FALSE(w.Open(Wide(place).c_str())) << place;
    EXPECT_FALSE(w.Error().empty());
    // The error message must name the place that failed.
    EXPECT_NE(w.Error().find(place), std::string::npos) << w.Error();
    // After a failed Open, Write and Commit both refuse as well.
    EXPECT_FALSE(w.Write("x", 1));
    EXPECT_FALSE(w.Commit());
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"plainfile"});
}

TEST(AtomicFileWriter, AFailedRenameRemovesTheTemporaryFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path("occupied"));
  WriteText(dir.Path("occupied/inside"), "x");
  AtomicFileWriter w;
  // The target is a non-empty folder, so the final rename over it fails and Commit must report
  // "cannot replace".
  ASSERT_TRUE(w.Open(Wide(dir.Path("occupied")).c_str()));
  ASSERT_TRUE(w.Write("data", 4));
  EXPECT_FALSE(w.Commit());
  EXPECT_NE(w.Error().find("cannot replace"), std::string::npos) << w.Error();
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"occupied"});
  EXPECT_EQ(AsText(ReadBytes(dir.Path("occupied/inside"))), "x");
}

// A write that fails part-way, in the stream's buffer flush at close or in a direct large write.
TEST(AtomicFileWriter, AWriteFailingPartWayKeepsTheOldFile) {
  TempDir dir;
  const std::string target = dir.Path("out.bin");
  const std::string old(5000, 'o');
  WriteText(target, old);
  const std::string payload(200000, 'n');
  // Limits run from nothing at all through one byte and just under a page to one byte short of the
  // 200000-byte payload, so the failure lands at different points.
  for (rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(4095), rlim_t(100000), rlim_t(199999)}) {
    AtomicFileWriter w;
    ASSERT_TRUE(w.Open(Wide(target).c_str()));
    bool ok;
    {
      FileSizeLimit cap(limit);
      ASSERT_TRUE(cap.ok());
      // The 100-byte write and the large remainder are separate, and && stops at the first failing
      // step. The cap is scoped so it is lifted before the checks below.
      ok = w.Write(payload.data(), 100) && w.Write(payload.data(), payload.size() - 100) && w.Commit();
    }
    EXPECT_FALSE(ok) << "limit " << limit;
    // Discard after the failure must still leave a non-empty error and remove the partial
    // temporary file.
    w.Discard();
    EXPECT_FALSE(w.Error().empty());
    EXPECT_EQ(AsText(ReadBytes(target)), old) << "limit " << limit;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.bin"}) << "limit " << limit;
  }
  // The same writes within the limit succeed.
  AtomicFileWriter w;
  ASSERT_TRUE(w.Open(Wide(target).c_str()));
  // A cap of exactly the payload size fits all 200000 bytes, so the same writes succeed.
  FileSizeLimit cap(payload.size());
  EXPECT_TRUE(w.Write(payload.data(), payload.size()) && w.Commit());
  EXPECT_EQ(ReadBytes(target).size(), payload.size());
}

}  // namespace
