// The listening socket: its file's mode, and that making it leaves the
// process's umask alone (children started meanwhile inherit it).
#include "app/listen_socket.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "service_fixture.h"

namespace brintel::app {
namespace {

// The process's umask as /proc shows it, read without changing it.
std::string UmaskNow() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The whole line is returned, label included, since callers only compare it with another
    // reading.
    if (line.rfind("Umask:", 0) == 0) return line;
  }
  return "";
}

// Includes "." and "..", as readdir reports them. A directory that cannot be opened gives an empty
// set, which differs from what the tests expect even of an empty directory.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

class ListenSocket : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeTempDir(); }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_;
};

TEST_F(ListenSocket, FileIsOwnerOnlyWhateverTheUmaskAndReplacesWhatWasThere) {
  // An ordinary bind under 0022 would give 0755 (0777 without the masked bits), and 0777 would
  // leave no permissions at all. The mode must come out as 0600 each time.
  for (mode_t mask : {0000, 0022, 0177, 0777}) {
    const std::string path = dir_ + "/s.sock";
    // A regular file already at the path would make a plain bind fail with "address in use".
    std::ofstream(path) << "stale";
    const mode_t old = umask(mask);
    Result<ListeningSocket> s = ListenUnix(path);
    // Restored before the first assertion, so a failure cannot leave the altered umask to later
    // tests.
    umask(old);
    ASSERT_TRUE(s.ok()) << s.error().message();
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "umask " << mask;
    EXPECT_EQ(st.st_ino, s->ino);
    int fd = testing::Dial(path);
    EXPECT_GE(fd, 0) << "umask " << mask;
    close(fd);
    // Nothing but the socket is left beside it.
    EXPECT_EQ(Entries(dir_), (std::set<std::string>{".", "..", "s.sock"}));
    // Closing a Unix socket does not unlink its file, so removal is a step of its own.
    close(s->fd);
    RemoveOwnSocket(path, *s);
    EXPECT_NE(lstat(path.c_str(), &st), 0);
  }
}

// The umask belongs to the whole process, so even a brief change and restore could show up in the
// other thread's readings.
TEST_F(ListenSocket, UmaskOfTheProcessNeverChanges) {
  const std::string before = UmaskNow();
  ASSERT_FALSE(before.empty());
  std::atomic<bool> done{false};
  std::atomic<int> changed{0}, reads{0};
  std::thread watcher([&] {
    while (!done) {
      if (UmaskNow() != before) changed++;
      reads++;
    }
  });
  for (int i = 0; i < 500; ++i) {
    const std::string path = dir_ + "/s" + std::to_string(i % 4) + ".sock";
    Result<ListeningSocket> s = ListenUnix(path);
    ASSERT_TRUE(s.ok()) << s.error().message();
    close(s->fd);
    RemoveOwnSocket(path, *s);
  }
  done = true;
  watcher.join();
  // Without at least one reading, a count of zero changes would prove nothing.
  EXPECT_GT(reads, 0);
  EXPECT_EQ(changed, 0) << "another thread saw the umask changed " << changed << " times";
}

TEST_F(ListenSocket, PathAsLongAsAnAddressHoldsAndLongerFails) {
  // sun_path holds 107 bytes and the final NUL.
  std::string path = dir_ + "/";
  // Pads the path to exactly 107 bytes: a prefix of 21 bytes, for example, gets 86 more.
  path += std::string(107 - path.size(), 'p');
  Result<ListeningSocket> s = ListenUnix(path);
  ASSERT_TRUE(s.ok()) << s.error().message();
  int fd = testing::Dial(path);
  EXPECT_GE(fd, 0);
  close(fd);
  close(s->fd);
  RemoveOwnSocket(path, *s);

  Result<ListeningSocket> too_long = ListenUnix(path + "p");
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().message(), "bind: invalid argument");
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{".", ".."}));
}

TEST_F(ListenSocket, RemovesOnlyItsOwnFile) {
  const std::string path = dir_ + "/s.sock";
  Result<ListeningSocket> first = ListenUnix(path);
  ASSERT_TRUE(first.ok());
  // Takes over the path while the first socket is still open. An open bound socket keeps its inode
  // in use, so the two files cannot share an inode number.
  Result<ListeningSocket> second = ListenUnix(path);
  ASSERT_TRUE(second.ok());
  RemoveOwnSocket(path, *first);
  int fd = testing::Dial(path);
  EXPECT_GE(fd, 0) << "the second socket's file was removed";
  close(fd);
  RemoveOwnSocket(path, *second);
  struct stat st;
  EXPECT_NE(lstat(path.c_str(), &st), 0);
  close(first->fd);
  close(second->fd);
}

}  // namespace
}  // namespace brintel::app
