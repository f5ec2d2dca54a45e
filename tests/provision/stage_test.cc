/*
 * Runs StageAssets on a temporary app root, with an install.json written by the test and assets
 * served by a local HTTP server. A run picks the assets for linux/amd64, sorts them, downloads
 * each into .staged, checks its digest, puts it in place, leaves a marker named after the digest,
 * runs its install step and returns the command's path. Request counts, files and markers show how
 * far a run got. Later tests cancel a run from another thread, hold the lock on the app root or
 * leave the root empty.
 */
#include "provision/stage.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <thread>
#include <vector>

#include "provision/install_spec.h"
#include "testing/archives.h"
#include "testing/files.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"

namespace brintel::provision {
namespace {

// An install step that records its arguments in the file named by its
// first argument, and fails with status 3 when asked to.
const std::string kRecorder =
    "#!/bin/sh\n"
    "log=\"$1\"; shift\n"
    "echo \"$0 $*\" >> \"$log\"\n"
    "if [ \"$1\" = fail ]; then echo '  step went wrong  '; exit 3; fi\n";

// Each test gets a new fixture object, so request counts start at zero and no marker or file is
// left from another test. A fatal failure in SetUp keeps the test body from running.
class StageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(app_.path().empty());
    ASSERT_FALSE(files_.path().empty());
    ASSERT_NE(server_.port(), 0);
    server_.ServeDirectory(files_.path());
  }

  // Publishes bytes at /name and returns their digest.
  std::string publish(const std::string& name, const std::string& bytes) {
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(testing::WriteFile(files_ / name, bytes));
    return testing::Sha256Hex(bytes);
  }
  std::string publishTarGz(const std::string& name, const std::vector<testing::TarEntry>& entries) {
    EXPECT_TRUE(testing::MakeTarGz(files_ / name, entries));
    // The digest is taken from the file on disk, since the compressed bytes are known only once
    // the archive is written.
    return testing::Sha256Hex(testing::ReadFile(files_ / name));
  }

  // One asset object of install.json.
  std::string asset(const std::string& name, const std::string& sha, const std::string& execPath,
                    const std::string& extra = "") {
    // The arguments go into the JSON without escaping, and extra goes in just before the closing
    // brace, so it has to begin with a comma, as in ,"order":1.
    return R"({"os":"linux","arch":"amd64","url":")" + server_.URL("/" + name) + R"(","sha256":")" +
           sha + R"(","exec_path":")" + execPath + "\"" + extra + "}";
  }
  void writeInstall(const std::string& command, const std::vector<std::string>& assets) {
    std::string list;
    for (const auto& a : assets) list += (list.empty() ? "" : ",") + a;
    // A failure here leaves only this helper; the calling test goes on. An empty command still
    // writes the key, with an empty string as its value.
    ASSERT_TRUE(testing::WriteFile(
        app_ / "install.json", R"({"schema":1,"app":"duckdb","version":"1","command":")" + command +
                                   R"(","assets":[)" + list + "]}"));
  }
  Result<std::string> stage() { return StageAssets(app_.path()); }

  // Members are destroyed in reverse order, so the server goes before the folder it serves.
  testing::TempDir app_, files_;
  testing::HttpServer server_;
};

TEST_F(StageTest, WithoutInstallJsonTheCommandIsLeftToPath) {
  Result<std::string> got = stage();
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, "");
  // A missing folder counts as a missing install.json: the result is ok and empty, not an error.
  got = StageAssets(app_ / "no/such/dir");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, "");
}

TEST_F(StageTest, DescriptionsThatSelectNothingOrCannotBeRead) {
  const std::string none = "stage: no asset for linux/amd64; available: none";
  // Keys match in any letter case, so "OS" and "ARCH" set the third asset's platform. Values must
  // match exactly: "Linux" is not linux. The list of what is available is sorted and has no
  // repeats, so linux/arm64, darwin/arm64, linux/arm64 becomes two names.
  struct {
    std::string json, message;  // message empty: only the prefix of a parse error is checked
  } cases[] = {
      {"{}", none},
      {"null", none},
      {R"({"assets":[]})", none},
      {R"({"assets":null,"command":null})", none},
      {R"({"assets":[{"os":"linux","arch":"arm64"},{"os":"darwin","arch":"arm64"},)"
       R"({"OS":"linux","ARCH":"arm64"}]})",
       "stage: no asset for linux/amd64; available: darwin/arm64, linux/arm64"},
      {R"({"assets":[{"os":"Linux","arch":"amd64"}]})",
       "stage: no asset for linux/amd64; available: Linux/amd64"},
      {"{not json", ""},
      {R"({"assets":{}})", ""},
      {R"({"command":5})", ""},
      {R"({"assets":[{"order":"1"}]})", ""},
      {R"({"assets":[{"args":"--init"}]})", ""},
      {"[]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    ASSERT_TRUE(testing::WriteFile(app_ / "install.json", c.json));
    Result<std::string> got = stage();
    ASSERT_FALSE(got.ok()) << *got;
    if (c.message.empty()) {
      // rfind with position 0 can match only at the start, which makes this a prefix test. The
      // rest of the text is the parser's own wording.
      EXPECT_EQ(got.error().message().rfind("stage: parse install.json: ", 0), 0u)
          << got.error().message();
    } else {
      EXPECT_EQ(got.error().message(), c.message);
    }
  }

  unlink((app_ / "install.json").c_str());
  // The file from the last row had to go first, because mkdir fails on a name that exists.
  ASSERT_EQ(mkdir((app_ / "install.json").c_str(), 0755), 0);
  EXPECT_EQ(stage().error().message(),
            "stage: read install.json: read " + app_ / "install.json" + ": is a directory");
  ASSERT_TRUE(testing::WriteFile(app_ / "plain", "a file"));
  // Only an absent file or folder means there is nothing to stage. An app root that is itself a
  // plain file gives a different error from open, and that one is reported.
  EXPECT_EQ(StageAssets(app_ / "plain").error().message(),
            "stage: read install.json: open " + app_ / "plain/install.json" + ": not a directory");
}

TEST_F(StageTest, StagesInOrderAndFindsTheCommand) {
  std::string a = publish("a", "first"), b = publish("b", "second"), c = publish("c", "third");
  // b and c both have order 1 and keep their order in the file; a has 2 and comes last, though it
  // is listed first. The key "Order" works like "order", and an unknown key such as "ignored" does
  // no harm.
  writeInstall("duckdb", {asset("a", a, "lib/a.dat", R"(,"order":2,"role":"data")"),
                          asset("b", b, "bin/duckdb", R"(,"order":1)"),
                          asset("c", c, "bin/c", R"(,"Order":1,"ignored":true)")});
  Result<std::string> got = stage();
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, app_ / "bin/duckdb");
  EXPECT_EQ(server_.Requests(), (std::vector<std::string>{"/b", "/c", "/a"}));
  EXPECT_EQ(testing::ReadFile(app_ / "bin/duckdb"), "second");
  // The role "data" makes a file without execute permission; an asset with no role is made
  // executable.
  EXPECT_EQ(testing::Mode(app_ / "lib/a.dat"), 0644);
  EXPECT_EQ(testing::Mode(app_ / "bin/c"), 0755);
  for (const auto& sha : {a, b, c}) {
    EXPECT_TRUE(testing::Exists(app_ / (".staged/" + sha))) << sha;
    EXPECT_EQ(testing::ReadFile(app_ / (".staged/" + sha)), "");
  }
}

TEST_F(StageTest, CommandMatchesNameOrPath) {
  std::string sha = publish("tool", "bytes");
  // "duckdb" matches the last part of bin/duckdb and "bin/duckdb" the whole path. "bin" is only
  // the folder, so it finds nothing, which gives an empty result and no error.
  struct {
    std::string command, want;
  } cases[] = {{"duckdb", "bin/duckdb"}, {"bin/duckdb", "bin/duckdb"}, {"other", ""}, {"bin", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    writeInstall(c.command, {asset("tool", sha, "bin/duckdb")});
    Result<std::string> got = stage();
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, c.want.empty() ? "" : app_ / c.want);
  }
}

TEST_F(StageTest, SecondStartUpDownloadsNothingButRerunsInstallSteps) {
  std::string setup = publish("setup", kRecorder), data = publish("data", "payload");
  const std::string log = app_ / "steps.log";
  writeInstall("setup",
               {asset("setup", setup, "bin/setup", R"(,"args":[")" + log + R"(","--init"])"),
                asset("data", data, "share/data")});
  // The first run downloads both files. The second finds marker and file in place and skips the
  // downloads, but still runs the step.
  for (int run = 1; run <= 2; run++) {
    Result<std::string> got = stage();
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, app_ / "bin/setup");
  }
  EXPECT_EQ(server_.Count("/setup"), 1);
  EXPECT_EQ(server_.Count("/data"), 1);
  // The recorder shifts the log path away before it writes, so a line holds the script's own path
  // and the one argument left.
  std::string once = app_ / "bin/setup" + " --init\n";
  EXPECT_EQ(testing::ReadFile(log), once + once);

  // A deleted file is fetched again, even with its marker in place.
  unlink((app_ / "share/data").c_str());
  ASSERT_TRUE(stage().ok());
  EXPECT_EQ(server_.Count("/data"), 2);
}

TEST_F(StageTest, InstallStepFailure) {
  std::string setup = publish("setup", kRecorder);
  const std::string log = app_ / "steps.log";
  writeInstall("", {asset("setup", setup, "setup", R"(,"args":[")" + log + R"(","fail","x"])")});
  Result<std::string> got = stage();
  ASSERT_FALSE(got.ok());
  // The error shows the command with its arguments, then the exit status, then what the step
  // printed, with the spaces around "step went wrong" trimmed off.
  EXPECT_EQ(got.error().message(), "stage: install step for \"setup\" failed: " + app_ / "setup" +
                                       " " + log + " fail x: exit status 3: step went wrong");
  // The marker comes before the step: the next start-up only reruns it.
  EXPECT_TRUE(testing::Exists(app_ / (".staged/" + setup)));
  ASSERT_FALSE(stage().ok());
  EXPECT_EQ(server_.Count("/setup"), 1);
}

TEST_F(StageTest, ArchiveAssets) {
  std::string good = publishTarGz("good.tar.gz", {testing::File("bin/duckdb", "engine"),
                                                  testing::File("share/README", "hello")});
  std::string lacking = publishTarGz("lacking.tar.gz", {testing::File("bin/other")});
  // The harmless entry comes before the bad one. An unpacker that checked each name only as it
  // reached it would leave bin/first behind.
  std::string traversal = publishTarGz(
      "traversal.tar.gz", {testing::File("bin/first"), testing::File("../../outside")});
  std::string absolute =
      publishTarGz("absolute.tar.gz", {testing::File("bin/first"), testing::File("/abs")});
  const std::string unpack = R"(,"unpack":"tar.gz")";

  writeInstall("duckdb", {asset("good.tar.gz", good, "bin/duckdb", unpack)});
  Result<std::string> got = stage();
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, app_ / "bin/duckdb");
  // The whole archive is unpacked into the app root, not just the file that exec_path names.
  EXPECT_EQ(testing::ReadFile(app_ / "share/README"), "hello");

  struct {
    std::string name, sha, message;
  } failures[] = {
      {"lacking.tar.gz", lacking,
       "stage: exec_path \"bin/tool\" missing after staging " + server_.URL("/lacking.tar.gz") +
           ": stat " + app_ / "bin/tool" + ": no such file or directory"},
      {"traversal.tar.gz", traversal,
       "stage: extract \"bin/tool\": unsafe traversal path \"../../outside\" in archive"},
      {"absolute.tar.gz", absolute,
       "stage: extract \"bin/tool\": unsafe absolute path \"/abs\" in archive"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    writeInstall("", {asset(f.name, f.sha, "bin/tool", unpack)});
    got = stage();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), f.message);
    // A failed asset must leave no marker, since a marker together with the file would make later
    // start-ups skip the download.
    EXPECT_FALSE(testing::Exists(app_ / (".staged/" + f.sha)));
  }
  EXPECT_FALSE(testing::Exists(app_ / "bin/first"));  // refused before unpacking
}

TEST_F(StageTest, RefusesUpFrontOnlyWhatIsUnsafe) {
  std::string sha = publish("tool", "bytes");
  std::string upper = sha;
  // toupper is undefined for negative values, hence the cast to unsigned char first. The digest is
  // compared letter for letter, so the upper-case form of the right one is refused.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string outside = " must be a path inside the app root";
  const std::string mismatch = "stage: sha256 mismatch for " + server_.URL("/tool") + ": want ";
  const std::string refusing = ", got " + sha + " (refusing to install tampered or wrong artifact)";
  // In bin/../../duckdb the first ".." cancels bin and the second leaves the root. A leading slash
  // is accepted, but /../duckdb is still refused rather than reduced to /duckdb. The paths and the
  // "../../etc/x" digest are refused with 0 requests; a digest that is merely wrong costs 1.
  struct {
    std::string execPath, sha, message;  // message empty: staged
    int requests;
  } cases[] = {
      // Joined under the app root, as path joining does.
      {"/bin/duckdb", sha, "", 1},
      {"../duckdb", sha, "stage: exec_path \"../duckdb\"" + outside, 0},
      {"bin/../../duckdb", sha, "stage: exec_path \"bin/../../duckdb\"" + outside, 0},
      {"/../duckdb", sha, "stage: exec_path \"/../duckdb\"" + outside, 0},
      {"bin/duckdb", "../../etc/x",
       "stage: sha256 \"../../etc/x\" for \"bin/duckdb\" is not hexadecimal", 0},
      // Only the download's digest check can tell these are wrong.
      {"bin/duckdb", upper, mismatch + upper + refusing, 1},
      {"bin/duckdb", "", mismatch + refusing, 1},
      {"bin/duckdb", "abc", mismatch + "abc" + refusing, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.execPath + " " + c.sha);
    // The server counts over the whole test, so a row's own requests are the difference.
    const int before = server_.Count("/tool");
    writeInstall("duckdb", {asset("tool", c.sha, c.execPath)});
    Result<std::string> got = stage();
    EXPECT_EQ(server_.Count("/tool") - before, c.requests);
    if (c.message.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, app_ / "bin/duckdb");
      EXPECT_EQ(testing::ReadFile(app_ / "bin/duckdb"), "bytes");
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), c.message);
    }
  }
}

TEST_F(StageTest, EachAssetIsCheckedWhenItsTurnComes) {
  std::string a = publish("a", "first"), b = publish("b", "second");
  writeInstall("duckdb", {asset("a", a, "bin/a", R"(,"order":1)"),
                          asset("b", b, "../escape", R"(,"order":2)")});
  // If the whole list were checked before any work, the bad path of b would stop the run with a
  // neither downloaded nor marked.
  Result<std::string> got = stage();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "stage: exec_path \"../escape\" must be a path inside the app root");
  EXPECT_TRUE(testing::Exists(app_ / (".staged/" + a)));  // the first one is staged
  EXPECT_EQ(testing::ReadFile(app_ / "bin/a"), "first");
  EXPECT_EQ(server_.Requests(), std::vector<std::string>{"/a"});
}

// Names in app_/.staged that are temporary downloads.
std::vector<std::string> tempDownloads(const std::string& staging) {
  std::vector<std::string> out;
  // A folder that cannot be opened gives an empty list, the same as one with no temporary files.
  if (DIR* d = opendir(staging.c_str())) {
    while (dirent* e = readdir(d)) {
      // The name is copied into a string because a later readdir may overwrite the entry.
      if (std::string_view(e->d_name).starts_with("vantle-asset-")) out.push_back(e->d_name);
    }
    closedir(d);
  }
  return out;
}

TEST_F(StageTest, DownloadsGoToTheStagingFolderAndLeftoversAreRemoved) {
  // The folder and the old temporary file are made by hand, as a run killed during a download
  // would leave them.
  ASSERT_EQ(mkdir((app_ / ".staged").c_str(), 0755), 0);
  ASSERT_TRUE(testing::WriteFile(app_ / ".staged/vantle-asset-12345", "killed mid-way"));
  std::string sha = publish("tool", "bytes");
  // A download that never ends: watch where its temporary file is made.
  server_.Handle("/slow", [](auto&, auto& ex) {
    ex.SendHead(200, {}, 10);
    ex.Send("part");
    ex.WaitForStop();
  });
  // Both assets carry the same digest, so the marker left by the first also fits the second.
  // bin/slow does not exist, though, so it is still fetched.
  writeInstall("duckdb", {asset("tool", sha, "bin/duckdb"), asset("slow", sha, "bin/slow")});
  Context stop = Context::Background().WithCancel();
  // The result needs a value before the thread sets it; "not run" in a failure would show that the
  // thread never did.
  Result<std::string> got = Error::New("not run");
  std::thread staging([&] { got = StageAssets(app_.path(), stop); });
  std::vector<std::string> during;
  // Waits up to about 5 seconds. The folder is read only after /slow was requested: by then the
  // first asset is finished, and its temporary file cannot be mistaken for the slow one.
  for (int i = 0; i < 500 && during.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (server_.Count("/slow") > 0) during = tempDownloads(app_ / ".staged");
  }
  stop.Cancel();
  // The join comes before the assertions: a fatal one returns from the test, and destroying a
  // thread that is still joinable ends the process. It also makes got fit to read.
  staging.join();
  ASSERT_EQ(during.size(), 1u) << "the download's temporary file is in the staging folder";
  EXPECT_NE(during[0], "vantle-asset-12345") << "the leftover was removed first";
  EXPECT_TRUE(tempDownloads(app_ / ".staged").empty());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "stage: interrupted: stage: download " + server_.URL("/slow") + ": context canceled");
  EXPECT_TRUE(testing::Exists(app_ / (".staged/" + sha)));  // the marker stays
}

TEST_F(StageTest, StopDuringAnInstallStepKillsIt) {
  const std::string pidFile = app_ / "step.pid";
  // $$ is the shell's process ID, and exec lets sleep take over that same process, so the number
  // in the file is that of the running step.
  std::string step = publish("step", "#!/bin/sh\necho $$ > \"$1\"\nexec sleep 30\n");
  writeInstall("", {asset("step", step, "bin/step", R"(,"args":[")" + pidFile + R"("])")});
  Context stop = Context::Background().WithCancel();
  Result<std::string> got = Error::New("not run");
  std::thread staging([&] { got = StageAssets(app_.path(), stop); });
  for (int i = 0; i < 500 && testing::ReadFile(pidFile).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const pid_t pid = std::atoi(testing::ReadFile(pidFile).c_str());
  // atoi gives 0 for an empty file, and kill with 0 would address the test's own process group
  // instead of the step.
  ASSERT_GT(pid, 0);
  stop.Cancel();
  staging.join();
  ASSERT_FALSE(got.ok());
  // The message ends in a colon and a space because the step printed nothing to add.
  EXPECT_EQ(got.error().message(),
            "stage: interrupted: stage: install step for \"bin/step\" "
            "failed: " +
                app_ / "bin/step" + " " + pidFile + ": context canceled: ");
  // Signal 0 only asks whether the process exists. One that has ended but was not waited for still
  // exists, so the step must be both killed and reaped before StageAssets returns.
  EXPECT_NE(kill(pid, 0), 0) << "the install step still runs";
}

TEST_F(StageTest, InstancesOnOneAppRootStageOneAtATime) {
  std::string sha = publish("tool", "bytes");
  writeInstall("duckdb", {asset("tool", sha, "bin/duckdb")});
  // Another instance holds the app root.
  int held = open(app_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // flock belongs to the open file description, not to the process. A second open of the same
  // folder therefore conflicts even inside this process, which lets the test act as another
  // instance.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  Result<std::string> got = Error::New("not run");
  std::thread staging([&] { got = stage(); });
  // Gives the thread time to reach the lock; a run that ignored it would probably have made its
  // request by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server_.Count("/tool"), 0) << "staged while another instance held the app root";
  // Closing the only descriptor gives the lock up and lets the waiting run go on.
  close(held);
  staging.join();
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(server_.Count("/tool"), 1);
}

TEST_F(StageTest, EmptyAppRootMeansTheWorkingDirectory) {
  std::string sha = publish("duckdb", "bytes");
  std::string tar = publishTarGz("pkg.tar.gz", {testing::File("bin/tool")});
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(app_.path().c_str()), 0);
  writeInstall("duckdb", {asset("duckdb", sha, "duckdb")});
  Result<std::string> plain = StageAssets("");
  writeInstall("", {asset("pkg.tar.gz", tar, "bin/tool", R"(,"unpack":"tar.gz")")});
  Result<std::string> archive = StageAssets("");
  // The working directory belongs to the whole process. It is put back before any result is
  // asserted, so a failure cannot leave later tests in a folder that is about to be removed.
  ASSERT_EQ(chdir(cwd), 0);

  ASSERT_TRUE(plain.ok()) << plain.error().message();
  EXPECT_EQ(*plain, "duckdb");  // no slash: the runner looks it up on PATH
  EXPECT_EQ(testing::ReadFile(app_ / "duckdb"), "bytes");
  ASSERT_FALSE(archive.ok());
  // A plain file can be staged with an empty root, but unpacking starts with mkdir on the root's
  // empty name, which the system refuses.
  EXPECT_EQ(archive.error().message(),
            "stage: extract \"bin/tool\": mkdir : no such file or directory");
}

// The example app folder stays a valid description of a DuckDB asset.
TEST(InstallSpecTest, ExampleAppFolderParses) {
  // The path is built from a macro set at compile time and does not depend on where the test is
  // started.
  Result<installSpec> spec =
      parseInstallSpec(testing::ReadFile(BRINTEL_SOURCE_DIR "/examples/duckdb-app/install.json"));
  ASSERT_TRUE(spec.ok()) << spec.error().message();
  EXPECT_EQ(spec->Command, "duckdb");
  // Fatal, because the next line reads the first element.
  ASSERT_FALSE(spec->Assets.empty());
  const installAsset& a = spec->Assets[0];
  EXPECT_EQ(a.OS + "/" + a.Arch, "linux/amd64");
  EXPECT_EQ(a.ExecPath, "bin/duckdb");
  EXPECT_EQ(a.Args, std::vector<std::string>{"--version"});
  // SHA-256 has 32 bytes, which makes 64 hexadecimal digits.
  EXPECT_EQ(a.SHA256.size(), 64u);
}

}  // namespace
}  // namespace brintel::provision
