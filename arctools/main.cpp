/*
 * Runs the archive tool chosen by WC_ARCTOOL on the real console and tools, and exits with its
 * code.
 */
#include <signal.h>

#include "platform/machine/console.h"
#include "platform/machine/env.h"
#include "platform/files/system.h"
#include "platform/run/tools.h"
#include "arctools/arctools.h"

int main(int argc, char** argv) {
  platform::ProcessEnvironment env;
  platform::StdConsole con;
  platform::RealToolRunner tools(env);
  int rc = arctools::run(WC_ARCTOOL, platform::arguments(argc, argv), con, tools);
  if (rc == arctools::kTooLarge) {
    // The default action must be restored first: if SIGXFSZ were ignored or handled, raise would
    // not end the process.
    signal(SIGXFSZ, SIG_DFL);
    raise(SIGXFSZ);
  }
  return rc;
}
