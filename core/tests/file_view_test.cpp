// A file mapped for reading through must hand back exactly what reading it
// would, and a file cut short under its mapping must not end the program.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform.h"
#include "testsupport/tempdir.h"

namespace {

std::string letters(std::size_t n) {
  std::string s(n, 'x');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(FileView, AgreesWithReadLimited) {
  kivtest::TempDir t;
  qv::RealFileSystem fs;
  const std::string big = letters(3 * 4096 + 1);
  struct Case {
    std::string path;
    std::size_t max;
  };
  const std::vector<Case> cases = {
      {t.write("empty", ""), 100},
      {t.write("small", "abc"), 100},
      {t.write("big", big), static_cast<std::size_t>(-1)},
      {t.sub("big"), big.size()},      // exactly at the limit
      {t.sub("big"), big.size() - 1},  // one byte over: max + 1 bytes tell so
      {t.sub("big"), 10},
      {t.sub("missing"), 100},
      {t.path(), 100},            // a folder
      {"/proc/self/status", 64},  // no size told: read, not mapped
      {"", 100},
  };
  for (const Case& c : cases) {
    std::string read;
    const bool read_ok = fs.read_limited(c.path, read, c.max);
    qv::FileView view;
    const bool view_ok = fs.view_limited(c.path, view, c.max);
    EXPECT_EQ(view_ok, read_ok) << c.path << " " << c.max;
    if (c.path.rfind("/proc/", 0) == 0) {
      EXPECT_FALSE(view.bytes().empty());
      continue;  // the process's own state changes between two reads
    }
    EXPECT_EQ(view.bytes(), read) << c.path << " " << c.max;
    EXPECT_FALSE(view.cut());
  }
}

TEST(FileView, MovedViewKeepsTheBytes) {
  kivtest::TempDir t;
  qv::RealFileSystem fs;
  const std::string text = letters(10000);
  qv::FileView a;
  ASSERT_TRUE(fs.view_limited(t.write("f", text), a, 1 << 20));
  qv::FileView b(std::move(a));
  EXPECT_EQ(b.bytes(), text);
  EXPECT_TRUE(a.bytes().empty());  // NOLINT: a moved-from view is empty
  qv::FileView c;
  c = std::move(b);
  EXPECT_EQ(c.bytes(), text);
  c.hold("held");
  EXPECT_EQ(c.bytes(), "held");
}

// Another program truncating the file while it is mapped: the pages past the
// new end read as zeros, the view says it was cut, and a later view of the
// shorter file is whole again.
TEST(FileView, FileCutShortReadsAsZeros) {
  kivtest::TempDir t;
  qv::RealFileSystem fs;
  const std::string path = t.write("f", letters(3 * 4096));
  qv::FileView view;
  ASSERT_TRUE(fs.view_limited(path, view, 1 << 20));
  ASSERT_EQ(view.bytes().size(), 3u * 4096);
  ASSERT_EQ(::truncate(path.c_str(), 100), 0);

  const std::string_view bytes = view.bytes();
  EXPECT_EQ(bytes[2 * 4096 + 5], '\0');
  EXPECT_EQ(bytes[4096], '\0');
  EXPECT_TRUE(view.cut());
  EXPECT_EQ(bytes.substr(0, 100), letters(100));

  qv::FileView again;
  ASSERT_TRUE(fs.view_limited(path, again, 1 << 20));
  EXPECT_EQ(again.bytes(), letters(100));
  EXPECT_FALSE(again.cut());
}

// Killed by the signal, or ended by the handler that was there before the
// guard (a sanitizer's report ends with an exit code).
bool ended_by_bus_error(int status) {
  return (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

// The guard answers only for the views it made: a bus error anywhere else
// ends the program as before.
TEST(FileViewDeathTest, OtherBusErrorsStayFatal) {
  kivtest::TempDir t;
  qv::RealFileSystem fs;
  const std::string path = t.write("f", letters(3 * 4096));
  qv::FileView view;
  ASSERT_TRUE(fs.view_limited(path, view, 1 << 20));  // the guard is in place

  EXPECT_EXIT(::raise(SIGBUS), ended_by_bus_error, "");
  EXPECT_EXIT(
      {
        const int fd = ::open(path.c_str(), O_RDONLY);
        auto* own = static_cast<volatile const char*>(::mmap(nullptr, 3 * 4096, PROT_READ, MAP_PRIVATE, fd, 0));
        if (::ftruncate(::open(path.c_str(), O_WRONLY), 10) != 0) ::_exit(0);  // not the fault looked for
        (void)own[2 * 4096];
        ::_exit(0);
      },
      ended_by_bus_error, "");
}

}  // namespace
