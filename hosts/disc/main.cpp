// corvale-disc: the disc image tool's entry point.
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/disc/disc_tool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  const int status = RunDiscTool(args, &out, &err);
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  return status;
}
