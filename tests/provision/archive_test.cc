/*
 * Packs small archives from lists of entries and checks which ones assertSafeArchive refuses, what
 * extractTarGz leaves on disk, and how installFile and copyFile place a single file. Refusals are
 * matched by their wording and by the absence of the target directory, since the check has to
 * finish before anything is unpacked. Everything lives under the fixture's temporary directory,
 * except for one source file in /dev/shm that forces a copy between file systems. Tests that
 * change PATH or the umask restore them before they assert.
 */
#include "provision/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "testing/archives.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace brintel::provision {
namespace {

using testing::File;
using testing::Hardlink;
using testing::Special;
using testing::Symlink;
using testing::TarEntry;

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // The counter gives each archive its own name (a0.tar.gz, a1.tar.gz), so one test can build
  // several without overwriting. EXPECT is used because ASSERT cannot return from a function that
  // yields a value.
  std::string archive(const std::vector<TarEntry>& entries) {
    std::string path = dir_ / ("a" + std::to_string(count_++) + ".tar.gz");
    EXPECT_TRUE(testing::MakeTarGz(path, entries));
    return path;
  }

  testing::TempDir dir_;
  int count_ = 0;
};

// Only ".." as a whole path component is refused, so "a..b" and "x/..y" pass while "a/../../b"
// does not. Leading white space is dropped before the check: " /abs" is reported as "/abs". The
// setuid and setgid bits are refused on regular files; a setgid directory and a sticky file pass.
TEST_F(ArchiveTest, ChecksMemberNamesAndLinks) {
  // The longest name that still passes. The last row adds one character, making 1048576, and fails
  // on the length of the listing line.
  const std::string longName(1'048'575, 'n');
  struct {
    const char* what;
    std::vector<TarEntry> entries;
    std::string error;  // empty: safe
  } cases[] = {
      {"plain members", {File("./duckdb"), File("bin/tool")}, ""},
      {"dots inside names", {File("a..b"), File("x/..y"), File("...")}, ""},
      {"white space only", {File("   "), File("ok")}, ""},
      {"absolute",
       {File("ok"), File("/etc/passwd")},
       "unsafe absolute path \"/etc/passwd\" in archive"},
      {"absolute after white space", {File(" /abs")}, "unsafe absolute path \"/abs\" in archive"},
      {"traversal", {File("a/../../b")}, "unsafe traversal path \"a/../../b\" in archive"},
      {"parent itself", {File("..")}, "unsafe traversal path \"..\" in archive"},
      {"first offender decides",
       {File("../a"), File("/b")},
       "unsafe traversal path \"../a\" in archive"},
      {"safe links",
       {File("bin/tool"), Symlink("duckdb", "bin/tool"), Hardlink("copy", "bin/tool")},
       ""},
      {"symlink to an absolute path",
       {Symlink("evil", "/etc"), File("evil/passwd")},
       "unsafe link evil -> /etc"},
      {"symlink upwards", {Symlink("up", "x/../../outside")}, "unsafe link up -> x/../../outside"},
      // GNU tar's plain listing would show these targets as "etc/passwd" and "x".
      {"hard link to an absolute path",
       {Hardlink("hl", "/etc/passwd")},
       "unsafe link hl link to /etc/passwd"},
      {"hard link upwards", {Hardlink("hl", "../../x")}, "unsafe link hl link to ../../x"},
      {"character device",
       {File("ok"), Special(TarEntry::kCharDevice, "dev/null")},
       "unsafe device node \"dev/null\" in archive"},
      {"block device",
       {Special(TarEntry::kBlockDevice, "sda")},
       "unsafe device node \"sda\" in archive"},
      {"fifo", {Special(TarEntry::kFifo, "pipe")}, "unsafe fifo \"pipe\" in archive"},
      {"setuid file",
       {File("bin/tool"), Special(TarEntry::kFile, "bin/su", 04755)},
       "unsafe setuid/setgid file \"bin/su\" in archive"},
      {"setgid file",
       {Special(TarEntry::kFile, "bin/sg", 02711)},
       "unsafe setuid/setgid file \"bin/sg\" in archive"},
      {"setgid directory and sticky file",
       {testing::Dir("shared", 02775), Special(TarEntry::kFile, "shared/t", 01644)},
       ""},
      {"longest name", {File(longName)}, ""},
      {"name too long", {File(longName + "n")}, "archive listing: line longer than 1048575 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Error err = assertSafeArchive(archive(c.entries));
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err.message();
    } else if (c.error.starts_with("unsafe link ")) {
      // The whole verbose listing line is quoted; its columns are tar's.
      EXPECT_EQ(err.message().rfind("unsafe link \"", 0), 0u) << err.message();
      // The prefix "unsafe link " is 12 characters long, so substr(12) leaves the name and target,
      // such as "evil -> /etc". The message must end with that text, a closing quote and " in
      // archive"; the columns in between are not compared.
      EXPECT_TRUE(err.message().ends_with(c.error.substr(12) + "\" in archive")) << err.message();
    } else {
      EXPECT_EQ(err.message(), c.error);
    }
  }
}

TEST_F(ArchiveTest, ExtractsOnlySafeArchives) {
  // Neither "app" nor "root" exists yet, so extraction has to create the whole chain of
  // directories.
  std::string target = dir_ / "app/root";
  Error err =
      extractTarGz(archive({File("bin/duckdb", "engine"), File("README", "hello")}), target);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(testing::ReadFile(target + "/bin/duckdb"), "engine");
  EXPECT_EQ(testing::ReadFile(target + "/README"), "hello");

  // Refused before anything is created or unpacked.
  std::string other = dir_ / "other";
  err = extractTarGz(archive({File("fine"), File("../escape")}), other);
  EXPECT_EQ(err.message(), "unsafe traversal path \"../escape\" in archive");
  EXPECT_FALSE(testing::Exists(other));
  EXPECT_FALSE(testing::Exists(dir_ / "escape"));

  // Each name looks harmless by itself, but unpacking in order would write lib/x through the link
  // and into /tmp. Refusing the link stops this before the directory is made.
  err = extractTarGz(archive({Symlink("lib", "/tmp"), File("lib/x")}), other);
  EXPECT_EQ(err.message().rfind("unsafe link ", 0), 0u) << err.message();
  EXPECT_FALSE(testing::Exists(other));
}

TEST_F(ArchiveTest, UnpackingKeepsTheAppRootAndOwnersOurs) {
  std::string root = dir_ / "root";
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  // mkdir's mode is reduced by the umask, so chmod makes sure that the root really has 0755, the
  // mode that the "." members are compared with.
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  // A "." member that would change the app root's mode is refused before
  // anything is unpacked; one with the same mode is harmless.
  Error err = extractTarGz(archive({testing::Dir(".", 0777), File("x")}), root);
  // tar lists a directory with a trailing slash, which is why the member "." is quoted as "./".
  EXPECT_EQ(err.message(), "unsafe member \"./\" in archive: it would change the app root's mode");
  EXPECT_FALSE(testing::Exists(root + "/x"));
  EXPECT_EQ(testing::Mode(root), 0755);

  // The file is recorded as belonging to uid 4321. tar run by root restores recorded owners by
  // default, so under root this catches an extraction that fails to turn that off.
  err = extractTarGz(archive({testing::Dir(".", 0755), Special(TarEntry::kFile, "mine", 0755, 4321),
                              testing::Dir("sub", 0700)}),
                     root);
  ASSERT_FALSE(err) << err.message();
  struct stat st;
  ASSERT_EQ(stat((root + "/mine").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, getuid()) << "the archive's owner was kept";
  EXPECT_EQ(testing::Mode(root), 0755);
}

TEST_F(ArchiveTest, ExtractFailures) {
  std::string good = archive({File("bin/tool")});

  // mkdir of an empty path fails with ENOENT, and the message shows the empty name as nothing
  // between "mkdir" and the colon.
  Error err = extractTarGz(good, "");
  EXPECT_EQ(err.message(), "mkdir : no such file or directory");

  testing::WriteFile(dir_ / "garbage.tar.gz", "not an archive");
  // The listing already fails, so the target directory must not have been created.
  err = extractTarGz(dir_ / "garbage.tar.gz", dir_ / "out");
  EXPECT_EQ(err.message(), "tar -tzf (list): exit status 2");
  EXPECT_FALSE(testing::Exists(dir_ / "out"));

  // A file where the archive wants a directory makes tar itself fail.
  ASSERT_EQ(mkdir((dir_ / "clash").c_str(), 0755), 0);
  ASSERT_TRUE(testing::WriteFile(dir_ / "clash/bin", "in the way"));
  // The archive passes the check, so this failure comes from the unpacking step, and tar's own
  // error output follows the exit status. Only the start is compared because the rest is tar's
  // wording.
  err = extractTarGz(good, dir_ / "clash");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("tar -xzf: exit status 2: tar: bin", 0), 0u) << err.message();
}

TEST_F(ArchiveTest, MissingTarFailsTheListing) {
  std::string good = archive({File("bin/tool")});
  const char* old = std::getenv("PATH");
  // Copied at once, since setenv may invalidate the pointer from getenv.
  std::string saved = old != nullptr ? old : "";
  // The temporary directory holds no program named tar, so the lookup fails. Both calls run before
  // PATH is restored, and the assertions come after that, so a failure cannot leave the altered
  // PATH behind.
  setenv("PATH", dir_.path().c_str(), 1);
  Error check = assertSafeArchive(good);
  Error extract = extractTarGz(good, dir_ / "out");
  setenv("PATH", saved.c_str(), 1);
  const std::string want = "tar -tzf (list): exec: \"tar\": executable file not found in $PATH";
  EXPECT_EQ(check.message(), want);
  EXPECT_EQ(extract.message(), want);
  EXPECT_FALSE(testing::Exists(dir_ / "out"));
}

TEST_F(ArchiveTest, InstallFileSetsModeByRole) {
  struct {
    std::string role;
    int mode;
  } cases[] = {{"data", 0644}, {"", 0755}, {"binary", 0755}, {"Data", 0755}};
  // Only the exact role "data" gives 0644; the empty role and "Data" with a capital both fall
  // under 0755. The source starts at 0600, so neither result can be a mode that was merely carried
  // over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    // The added "x" keeps the directory name non-empty for the empty role, giving app/x/bin/tool.
    // None of these parents exist beforehand.
    std::string src = dir_ / "download", dest = dir_ / ("app/" + c.role + "x/bin/tool");
    ASSERT_TRUE(testing::WriteFile(src, "bytes", 0600));
    Error err = installFile(src, dest, c.role);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(testing::ReadFile(dest), "bytes");
    EXPECT_EQ(testing::Mode(dest), c.mode);
    EXPECT_FALSE(testing::Exists(src));  // renamed
  }
}

TEST_F(ArchiveTest, InstallFileFailures) {
  std::string src = dir_ / "download";
  ASSERT_TRUE(testing::WriteFile(src, "bytes", 0600));
  ASSERT_EQ(mkdir((dir_ / "taken").c_str(), 0755), 0);
  ASSERT_TRUE(testing::WriteFile(dir_ / "plain", "x"));
  struct {
    // Each row stops at a different step. A directory at the destination defeats the rename, and
    // the error then comes from opening it for the copy. A plain file among the parents fails the
    // mkdir, and an absent source fails the chmod.
    std::string src, dest, message;
  } cases[] = {
      {src, dir_ / "taken",
       "stage: install \"" + dir_ / "taken" + "\": open " + dir_ / "taken" + ": is a directory"},
      {src, dir_ / "plain/bin/tool",
       "stage: mkdir for \"" + dir_ / "plain/bin/tool" + "\": mkdir " + dir_ / "plain" +
           ": not a directory"},
      {dir_ / "absent", dir_ / "bin/tool",
       "stage: chmod \"" + dir_ / "bin/tool" + "\": chmod " + dir_ / "absent" +
           ": no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest);
    EXPECT_EQ(installFile(c.src, c.dest, "").message(), c.message);
  }
  EXPECT_TRUE(testing::Exists(src));  // left for its owner after a failed copy
}

TEST_F(ArchiveTest, InstallFileCopiesAcrossFileSystems) {
  struct stat here, shm;
  // rename cannot move a file between file systems, so differing device numbers are what force the
  // copy. Without them the test would only repeat the rename case.
  if (stat(dir_.path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  }
  // The pid in the name keeps test programs running at the same time from sharing the file.
  std::string src = "/dev/shm/brintel-archive-test-" + std::to_string(getpid());
  ASSERT_TRUE(testing::WriteFile(src, "bytes", 0600));
  mode_t mask = umask(027);
  std::string dest = dir_ / "bin/tool";
  Error err = installFile(src, dest, "");
  // The umask belongs to the whole process, so it goes back before any assertion can leave the
  // test.
  umask(mask);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(testing::ReadFile(dest), "bytes");
  EXPECT_EQ(testing::Mode(dest), 0750);  // 0755 less the umask
  EXPECT_TRUE(testing::Exists(src));     // the copy leaves src to its owner
  // The file lies outside the fixture's directory, so its removal does not cover it.
  std::remove(src.c_str());
}

TEST_F(ArchiveTest, CopyFileKeepsAnExistingTargetsMode) {
  std::string src = dir_ / "src", dest = dir_ / "dest";
  ASSERT_TRUE(testing::WriteFile(src, "new bytes"));
  // The old content is longer than the new, so a copy that did not truncate would leave its tail
  // behind.
  ASSERT_TRUE(testing::WriteFile(dest, "old and longer bytes", 0600));
  // The mode argument counts only when the target is created, so the existing file stays at 0600
  // although 0755 is passed.
  ASSERT_FALSE(copyFile(src, dest, 0755));
  EXPECT_EQ(testing::ReadFile(dest), "new bytes");
  EXPECT_EQ(testing::Mode(dest), 0600);
  EXPECT_EQ(copyFile(dir_ / "none", dest, 0755).message(),
            "open " + dir_ / "none" + ": no such file or directory");
}

}  // namespace
}  // namespace brintel::provision
