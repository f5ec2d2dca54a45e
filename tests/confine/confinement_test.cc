// The confinement library: its policy text, and what Apply lets a process
// do, tried in forked children.
#include "confinement.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

TEST(PolicyText, RoundTripsAndRefusesWhatItDoesNotKnow) {
  confine::Policy p{{"/usr", "/lib"}, {"/data dir/with space"}, {"/tmp/w"}, true};
  const std::string text = confine::Encode(p);
  // Each path has a line of its own, marked x, r or w for its list, and a final n stands for
  // network access. A path runs to the end of its line, so spaces need no quoting.
  EXPECT_EQ(text, "x /usr\nx /lib\nr /data dir/with space\nw /tmp/w\nn\n");
  confine::Policy back;
  ASSERT_TRUE(confine::Decode(text, &back));
  EXPECT_EQ(back.exec, p.exec);
  EXPECT_EQ(back.read, p.read);
  EXPECT_EQ(back.write, p.write);
  EXPECT_TRUE(back.network);
  // `back` still holds the policy decoded above. Decoding empty text has to clear it, or old paths
  // and network access would carry over.
  ASSERT_TRUE(confine::Decode("", &back));
  EXPECT_FALSE(back.network);
  EXPECT_TRUE(back.exec.empty());
  // In order: a last line without its newline, an unknown letter, a missing path, a missing space,
  // and a stray space after n.
  for (const char* bad : {"x /usr", "q /usr\n", "x\n", "x/usr\n", "n \n"}) {
    EXPECT_FALSE(confine::Decode(bad, &back)) << bad;
  }
}

TEST(HandledRights, GrowWithTheAbi) {
  // (1ULL << 13) - 1 sets the low 13 bits, one for each file right of ABI 1. Later levels keep
  // those bits and add to them, reaching 16 at ABI 7.
  EXPECT_EQ(confine::HandledFs(1), (1ULL << 13) - 1);
  EXPECT_EQ(confine::HandledFs(2), (1ULL << 14) - 1);
  EXPECT_EQ(confine::HandledFs(4), (1ULL << 15) - 1);
  EXPECT_EQ(confine::HandledFs(7), (1ULL << 16) - 1);
  EXPECT_EQ(confine::Missing(0), "the kernel offers no Landlock");
  EXPECT_EQ(confine::Missing(3),
            "the kernel's Landlock ABI 3 lacks signal and abstract-socket scoping (ABI 6) and "
            "network rules (ABI 4)");
  EXPECT_EQ(confine::Missing(5),
            "the kernel's Landlock ABI 5 lacks signal and abstract-socket scoping (ABI 6)");
  // An empty answer means nothing is lacking, which the tests below use to decide whether to skip.
  EXPECT_EQ(confine::Missing(6), "");
  EXPECT_EQ(confine::Missing(7), "");
}

// Runs `body` in a child confined to `p`; the child's exit status is what
// body returns (100 when Apply failed).
int Confined(const confine::Policy& p, const std::function<int()>& body) {
  // Landlock restrictions cannot be lifted once applied, so they go on a child and the test
  // process stays free for the next case.
  const pid_t pid = fork();
  if (pid == 0) {
    // _exit leaves without running exit handlers or flushing the stdio buffers copied from the
    // parent, which would otherwise happen in both processes.
    if (!confine::Apply(p).empty()) _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit status keeps 8 bits, enough for the small errno values compared here. Death by a
  // signal gives -1, which no exit status can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 0 when `path` opens with `flags`, else errno.
int OpenErrno(const std::string& path, int flags) {
  // The mode matters only when O_CREAT makes a new file.
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

class Applied : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X's, so it needs a writable array and not a literal.
    char tmpl[] = "/tmp/confine-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* d : {"/r", "/w", "/out"}) fs::create_directories(root_ + d);
    std::ofstream(root_ + "/r/in.txt") << "in";
    std::ofstream(root_ + "/out/secret.txt") << "secret";
    // The lists are exec, read and write, followed by the network flag. /missing is never created,
    // so Apply has to cope with a path that does not exist. /out exists but is in no list.
    policy_ = {{}, {root_ + "/r", root_ + "/missing"}, {root_ + "/w"}, false};
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string root_;
  confine::Policy policy_;
};

TEST_F(Applied, FilesOnlyInTheTrees) {
  if (!confine::Missing(confine::Abi()).empty()) GTEST_SKIP() << "no Landlock ABI 6 here";
  // `want` is 0 or the errno from the child. The row with r/../out starts inside a readable tree
  // but ends outside it, so a comparison of path prefixes would give the wrong answer.
  const struct {
    std::string path;
    int flags;
    int want;
  } cases[] = {
      {root_ + "/r/in.txt", O_RDONLY, 0},
      {root_ + "/r/in.txt", O_WRONLY, EACCES},
      {root_ + "/r/new.txt", O_WRONLY | O_CREAT, EACCES},
      {root_ + "/w/new.txt", O_WRONLY | O_CREAT, 0},
      {root_ + "/out/secret.txt", O_RDONLY, EACCES},
      {root_ + "/r/../out/secret.txt", O_RDONLY, EACCES},
      {root_ + "/out", O_RDONLY | O_DIRECTORY, EACCES},
      {"/etc/passwd", O_RDONLY, EACCES},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Confined(policy_, [&] { return OpenErrno(c.path, c.flags); }), c.want) << c.path;
  }
}

TEST_F(Applied, NoSignalsOutNoTcpUnlessAllowed) {
  if (!confine::Missing(confine::Abi()).empty()) GTEST_SKIP() << "no Landlock ABI 6 here";
  const pid_t parent = getpid();
  // Signal 0 delivers nothing and only checks permission, so the test process is not disturbed
  // even if the call succeeds.
  EXPECT_EQ(Confined(policy_, [&] { return kill(parent, 0) == 0 ? 0 : errno; }), EPERM);
  // What it starts is inside: a signal to its own child goes through.
  EXPECT_EQ(Confined(policy_,
                     [] {
                       const pid_t child = fork();
                       if (child == 0) {
                         pause();
                         _exit(0);
                       }
                       // The result is taken before waitpid, which could change errno. The wait
                       // then reaps the child.
                       const int rc = kill(child, SIGKILL) == 0 ? 0 : errno;
                       waitpid(child, nullptr, 0);
                       return rc;
                     }),
            0);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  // The port was left at zero, so bind picked a free one. This call writes it into addr, which
  // connectOut reads by reference.
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  auto connectOut = [&addr] {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int rc =
        connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
    close(s);
    return rc;
  };
  // The listener never accepts, but its backlog lets a connection complete, so the outcome depends
  // on the policy alone.
  EXPECT_EQ(Confined(policy_, connectOut), EACCES);
  // A copy is changed because policy_ is used again below, still without network access.
  confine::Policy open_net = policy_;
  open_net.network = true;
  EXPECT_EQ(Confined(open_net, connectOut), 0);
  close(listener);

  // An abstract Unix socket made outside the confined process is out of
  // its reach; one it makes itself is not.
  auto abstractAddr = [](const std::string& name) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, name.data(), name.size());
    // The zero byte left at the start of sun_path makes the name abstract. The length counts that
    // byte and the name but not the rest of the array, since every counted byte is part of an
    // abstract name.
    return std::pair{a, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())};
  };
  const std::string name = "brintel-confine-test-" + std::to_string(getpid());
  const int outside = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto [addr_out, len_out] = abstractAddr(name);
  ASSERT_EQ(bind(outside, reinterpret_cast<sockaddr*>(&addr_out), len_out), 0);
  ASSERT_EQ(listen(outside, 4), 0);
  auto connectAbstract = [&abstractAddr](const std::string& to) {
    auto [a, alen] = abstractAddr(to);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int rc = connect(s, reinterpret_cast<const sockaddr*>(&a), alen) == 0 ? 0 : errno;
    close(s);
    return rc;
  };
  EXPECT_EQ(Confined(policy_, [&] { return connectAbstract(name); }), EPERM);
  EXPECT_EQ(
      Confined(policy_,
               [&] {
                 // The suffix is needed because `name` itself is already bound by the socket
                 // outside.
                 const std::string own = name + "-own";
                 auto [a, olen] = abstractAddr(own);
                 const int l = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                 if (bind(l, reinterpret_cast<sockaddr*>(&a), olen) != 0 || listen(l, 1) != 0) {
                   return 99;
                 }
                 return connectAbstract(own);
               }),
      0);
  close(outside);
}

}  // namespace
