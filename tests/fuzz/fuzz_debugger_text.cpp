// Fuzz target: the debugger's readers of what others write. The first byte
// picks one: the DAP server's framing and JSON (every message taken out of
// the stream, each body parsed, and what parses written and parsed again to
// the same text), a symbol or debug file, or an expression, condition, hit
// count and range as a user or a client types them.
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/machine.h"
#include "debugger/dap.h"
#include "debugger/expressions.h"
#include "debugger/json.h"
#include "debugger/symbols.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

std::unique_ptr<Machine> machine;

void Framing(const std::string& input) {
  std::string buffer = input;
  for (int i = 0; i < 1000; ++i) {
    std::string body;
    const DapFraming f = TakeDapMessage(buffer, &body);
    if (f != DapFraming::kMessage) break;
    Json value;
    std::string error;
    if (!ParseJson(body, &value, &error)) {
      Check(!error.empty());
      continue;
    }
    const std::string written = WriteJson(value);
    Json again;
    Check(ParseJson(written, &again, &error));
    Check(WriteJson(again) == written);
  }
}

void Symbols(const std::string& input) {
  SymbolTable table;
  std::string error;
  if (!LoadSymbolText(table, input, "fuzz", "/tmp", &error)) {
    Check(!error.empty());
    return;
  }
  for (size_t i = 1; i < table.symbols.size(); ++i)
    Check(table.symbols[i - 1].address <= table.symbols[i].address);
  for (uint32_t a = 0; a < 0x10000; a += 0x1111) {
    (void)NearestLabel(table, static_cast<uint16_t>(a));
    std::string file;
    int line = 0;
    (void)SourceLineAt(table, static_cast<uint16_t>(a), &file, &line);
  }
  for (size_t f = 0; f < table.files.size() && f < 4; ++f) {
    int line = 1;
    for (uint16_t a : LineAddresses(table, table.files[f], &line)) (void)a;
    Check(line >= 1);
  }
}

void Expressions(const std::string& input) {
  SymbolTable table;
  std::string error;
  LoadSymbolText(table, "start = &1900\ntable 2000\n", "fuzz", "/tmp", &error);
  Evaluated e;
  if (Evaluate(machine.get(), table, input, &e, &error)) Check(e.value <= 0xFFFFFF);
  uint16_t a = 0, b = 0;
  if (ParseRange(table, input, &a, &b, &error)) Check(a <= b);
  DebugCondition c;
  if (ParseCondition(table, input, &c, &error)) (void)ConditionHolds(*machine, c);
  uint8_t rule = 0;
  uint32_t target = 0;
  if (ParseHitCondition(input, &rule, &target, &error)) Check(rule == kHitsAny || target > 0);
  (void)ParseIoRegister(input, &a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!machine) {
    machine = std::make_unique<Machine>();
    InitMachine(*machine, 1);
  }
  if (size < 1) return 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: Framing(input); break;
    case 1: Symbols(input); break;
    default: Expressions(input); break;
  }
  return 0;
}
