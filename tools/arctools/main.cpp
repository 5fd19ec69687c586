/*
 * Hands WC_ARCTOOL and the command-line arguments to arctools::run and makes its result the
 * process's exit status.
 */
#include "platform/console.h"
#include "platform/env.h"
#include "platform/system.h"
#include "platform/tools.h"
#include "tools/arctools/arctools.h"

int main(int argc, char** argv) {
  platform::ProcessEnvironment env;
  platform::StdConsole con;
  platform::RealToolRunner tools(env);
  return arctools::run(WC_ARCTOOL, platform::arguments(argc, argv), con, tools);
}
