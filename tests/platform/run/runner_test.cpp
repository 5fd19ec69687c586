// Tools die with the program that runs them: a runner killed outright
// (SIGKILL, no handler, no clean-up) leaves no tool running.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/env.h"
#include "platform/run/tools.h"
#include "tests/support/procs.h"
#include "tests/support/program.h"
#include "tests/support/tempdir.h"

namespace {

using testsupport::TempDir;

TEST(ToolRunner, AToolDiesWithARunnerThatIsKilled) {
  TempDir t;
  const std::string work = t.mkdir("work");
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  for (bool confined : {true, false}) {
    SCOPED_TRACE(confined ? "confined" : "unconfined");
    const pid_t runner = fork();
    ASSERT_GE(runner, 0);
    // The runner has to be a process of its own, so that SIGKILL can end it and leave the test
    // alive. Its 60 s timeout is far longer than the test waits, so a tool that is gone went
    // because of the kill.
    if (runner == 0) {
      platform::ProcessEnvironment env;
      platform::RealToolRunner tools(env);
      platform::ToolRun r;
      r.argv = {testsupport::build_path("tests/platform/run/hostile_tool"), "sleep"};
      r.dir = work;
      r.timeout_ms = 60000;
      r.confine.on = confined;
      r.confine.write_dir = work;
      r.confine.address_space = platform::kToolAddressSpace;
      tools.run(r);
      _exit(0);
    }
    std::vector<pid_t> tool;
    // Polls for up to 500 * 10 ms = 5 s. The pids are gathered while the runner lives: once it is
    // dead its children get another parent and can't be found through it.
    for (int k = 0; k < 500 && tool.empty(); ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      tool = testsupport::descendants(runner);
    }
    ASSERT_FALSE(tool.empty()) << "the tool never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // past its exec
    kill(runner, SIGKILL);
    waitpid(runner, nullptr, 0);
    const auto left = testsupport::survivors(tool, 1000);
    // Ends any survivor before the check reports it, as the tool would otherwise sleep for ever
    // after a failed test.
    for (pid_t p : left) kill(p, SIGKILL);
    EXPECT_TRUE(left.empty()) << left.size() << " tool process(es) outlived the runner by 1 s";
  }
}

}  // namespace
