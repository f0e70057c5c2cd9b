/*
 * Passes the arguments after the program name to HeadlessMain and exits with its status.
 */
#include <string>
#include <vector>

#include "hosts/headless/headless.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return HeadlessMain(args);
}
