/*
 * Checks how Error values compose. Wrap joins a prefix, the cause's message and an optional suffix
 * into one text, and keeps the cause reachable so that Is, IsNotExist and AsExitError can still
 * find it. The tests build nested errors, compare the whole message and then search the chain.
 */
#include "base/error.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>

namespace brintel {
namespace {

TEST(Error, WrappingKeepsTheChainReachable) {
  const Error sentinel = Error::New("ipc: frame exceeds max size");
  Error wrapped = Error::Wrap("ipc serve: write: ", sentinel);
  Error outer = Error::Wrap("backend: x: ", wrapped, ": tail");
  EXPECT_EQ(outer.message(), "backend: x: ipc serve: write: ipc: frame exceeds max size: tail");
  EXPECT_TRUE(Is(outer, sentinel));
  EXPECT_FALSE(Is(outer, Error::New("ipc: frame exceeds max size")));  // identity, not text
  EXPECT_FALSE(Is(Error(), sentinel));
  EXPECT_FALSE(Error());
}

TEST(Error, RecognisesMissingFilesAndChildExits) {
  Error missing =
      Error::Wrap("stage: read install.json: ", Error::FromErrno(ENOENT, "open /x/install.json"));
  EXPECT_EQ(missing.message(),
            "stage: read install.json: open /x/install.json: no such file or directory");
  EXPECT_TRUE(IsNotExist(missing));
  EXPECT_FALSE(IsNotExist(Error::FromErrno(EACCES)));

  int status = -1;
  // A Linux wait status holds the exit code in its second byte, so 2 << 8 is exit code 2. A bare
  // SIGKILL in the low bits means death by that signal.
  Error exited = Error::Wrap("tar -tzf (list): ", Error::FromWaitStatus(2 << 8));
  EXPECT_EQ(exited.message(), "tar -tzf (list): exit status 2");
  ASSERT_TRUE(AsExitError(exited, &status));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(Error::FromWaitStatus(SIGKILL).message(), "signal: killed");
  EXPECT_FALSE(AsExitError(missing, &status));
}

}  // namespace
}  // namespace brintel
