/*
 * Runs the path helpers over one table of DOS and slash-separated paths, then checks the length
 * limits and upper-casing on their own.
 */
#include "support/paths.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
  const char* path;
  const char* withBackslash;
  const char* justPath;
  const char* justFileName;
};

TEST(PathsTest, PiecesOfPaths) {
  const PathCase cases[] = {
      {"", "", "", ""},
      {"C:", "C:", "C:", ""},
      {"C:\\", "C:\\", "C:\\", ""},
      {"C:\\DIR", "C:\\DIR\\", "C:\\", "DIR"},
      {"C:\\DIR\\FILE.EXT", "C:\\DIR\\FILE.EXT\\", "C:\\DIR", "FILE.EXT"},
      {"C:\\FILE", "C:\\FILE\\", "C:\\", "FILE"},
      {"FILE.EXT", "FILE.EXT\\", "", "FILE.EXT"},
      {"C:FILE", "C:FILE\\", "C:", "FILE"},
      {"\\FILE", "\\FILE\\", "\\", "FILE"},
      {"DIR\\SUB\\", "DIR\\SUB\\", "DIR\\SUB", ""},
      // DOS takes '/' between directories too.
      {"/srv/files/A.ZIP", "/srv/files/A.ZIP\\", "/srv/files", "A.ZIP"},
      {"/A.ZIP", "/A.ZIP\\", "/", "A.ZIP"},
      {"C:/DIR/", "C:/DIR/", "C:/DIR", ""},
      {"C:/", "C:/", "C:/", ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(AddBackslash(c.path), c.withBackslash);
    EXPECT_EQ(JustPath(c.path), c.justPath);
    EXPECT_EQ(JustFileName(c.path), c.justFileName);
  }
}

TEST(PathsTest, FileNameIsCutTo64) {
  Str255 path = "C:\\";
  path += Str255(std::string(100, 'A'));
  EXPECT_EQ(JustFileName(path).Length(), MaxFileNameLength);
}

TEST(PathsTest, FullPathGetsNoBackslashBeyondCapacity) {
  Str255 path(std::string(255, 'A'));
  // A Str255 with 255 characters has no room left, so the append changes nothing.
  EXPECT_EQ(AddBackslash(path), path);
}

TEST(PathsTest, UpperCaseOfLettersOnly) {
  // Byte 84h stays as it is, while the r after it is raised.
  EXPECT_EQ(UpperCase(Str255("c:\\bbs\\z\x84r.txt")), "C:\\BBS\\Z\x84R.TXT");
}

}  // namespace
