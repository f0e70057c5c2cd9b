// The Debug Adapter Protocol server, as a client on loopback sees it:
// corvale-headless --dap 0 on a copy of the default program folder with the
// monitor's debug information, driven through every request; then malformed
// headers and bodies, a message cut short, a second client, and a client that
// goes while the machine runs.
#include "debugger/dap.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "debugger/json.h"
#include "os_source.h"
#include "scratch_folder.h"

namespace {

// corvale-headless with --dap 0, its port read from its standard error.
class Server {
 public:
  explicit Server(const std::vector<std::string>& extra)
      : folder_("corvale_dap_", ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    std::filesystem::copy(CORVALE_PROGRAM_DIR, folder_.Sub("program"),
                          std::filesystem::copy_options::recursive);
    std::vector<std::string> args = {CORVALE_HEADLESS_EXE,
                                     "--dir",
                                     folder_.Sub("program"),
                                     "--dap",
                                     "0",
                                     "--speed-cap",
                                     "off",
                                     "--symbols",
                                     folder_.Sub("program/Symbols/corvale_os.dbg"),
                                     "--frames",
                                     "200000"};
    args.insert(args.end(), extra.begin(), extra.end());
    int err[2];
    if (pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(err[1], 2);
      close(err[0]);
      close(err[1]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(err[1]);
    err_ = err[0];
    // "DAP server listening on 127.0.0.1:PORT" (after any message of the start).
    const std::string said = "DAP server listening on 127.0.0.1:";
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{err_, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      char c;
      if (read(err_, &c, 1) != 1) break;
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line.rfind(said, 0) == 0) port_ = std::stoi(line.substr(said.size()));
      line.clear();
    }
  }
  ~Server() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) close(err_);
  }
  int port() const { return port_; }
  // The exit status once the program has ended (-1 when it has not by the deadline).
  int Wait(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      usleep(20000);
    }
    return -1;
  }
  bool Running() {
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  ScratchFolder folder_;
  pid_t pid_ = -1;
  int err_ = -1;
  int port_ = 0;
  bool exited_ = false;
};

// A client: requests, and the responses and events as they come.
class Client {
 public:
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Client() { Close(); }
  bool connected() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void SendRaw(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
  int Send(const std::string& command, Json arguments = Json::Object()) {
    Json r = Json::Object();
    r.Set("seq", seq_);
    r.Set("type", "request");
    r.Set("command", command);
    r.Set("arguments", std::move(arguments));
    const std::string body = WriteJson(r);
    SendRaw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    return seq_++;
  }
  // The next message (false at the end of the stream or after the timeout).
  bool Next(Json* out, int timeout_ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      std::string body;
      if (TakeDapMessage(in_, &body) == DapFraming::kMessage) {
        std::string error;
        return ParseJson(body, out, &error);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[65536];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      in_.append(buffer, static_cast<size_t>(n));
    }
  }
  // The response to request seq; the events before it are kept.
  Json Response(int seq) {
    Json m;
    while (Next(&m)) {
      if (m.GetString("type") == "response" && m.GetInt("request_seq") == seq) return m;
      if (m.GetString("type") == "event") events_.push_back(m);
    }
    ADD_FAILURE() << "no response to request " << seq;
    return Json();
  }
  Json Request(const std::string& command, Json arguments = Json::Object()) {
    return Response(Send(command, std::move(arguments)));
  }
  // The next event of the name (those kept first).
  Json Event(const std::string& name) {
    for (size_t i = 0; i < events_.size(); ++i) {
      if (events_[i].GetString("event") == name) {
        Json e = events_[i];
        events_.erase(events_.begin() + static_cast<long>(i));
        return e;
      }
    }
    Json m;
    while (Next(&m))
      if (m.GetString("type") == "event" && m.GetString("event") == name) return m;
    ADD_FAILURE() << "no " << name << " event";
    return Json();
  }
  // True when the server closed the connection.
  bool Closed(int timeout_ms = 5000) {
    Json m;
    while (Next(&m, timeout_ms)) {
    }
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char c;
    return recv(fd_, &c, 1, 0) == 0;
  }

 private:
  int fd_ = -1;
  int seq_ = 1;
  std::string in_;
  std::vector<Json> events_;
};

const Json& Body(const Json& response) {
  static const Json kNone;
  const Json* b = response.Find("body");
  return b ? *b : kNone;
}

std::string Variable(const Json& variables, const std::string& name) {
  const Json* list = Body(variables).Find("variables");
  if (!list) return "";
  for (const Json& v : list->items)
    if (v.GetString("name") == name) return v.GetString("value");
  return "";
}

Json Args(std::initializer_list<std::pair<const char*, Json>> fields) {
  Json j = Json::Object();
  for (const auto& [k, v] : fields) j.Set(k, v);
  return j;
}

TEST(DapServer, EveryRequestOfASession) {
  Server server({"--type", "HELP\\n@60"});
  ASSERT_GT(server.port(), 0);
  Client c(server.port());
  ASSERT_TRUE(c.connected());

  Json init = c.Request("initialize", Args({{"adapterID", "corvale"}, {"linesStartAt1", true}}));
  ASSERT_TRUE(init.GetBool("success"));
  for (const char* capability :
       {"supportsConfigurationDoneRequest", "supportsInstructionBreakpoints",
        "supportsDataBreakpoints", "supportsReadMemoryRequest", "supportsWriteMemoryRequest",
        "supportsDisassembleRequest", "supportsSteppingGranularity", "supportsEvaluateForHovers"})
    EXPECT_TRUE(Body(init).GetBool(capability)) << capability;
  c.Event("initialized");
  ASSERT_TRUE(c.Request("launch", Args({{"stopOnEntry", true}})).GetBool("success"));

  // Before configurationDone the machine has not run an instruction.
  Json vars = c.Request("variables", Args({{"variablesReference", 1}}));
  EXPECT_EQ(Variable(vars, "Cycles"), "0");

  // A source breakpoint on the label line of CmdHelp moves to its first instruction.
  const int label = SourceLine("CmdHelp:");
  Json bps = Json::Array();
  bps.Push(Args({{"line", label}}));
  bps.Push(Args({{"line", 100000}}));  // past the end of the file
  Json set = c.Request("setBreakpoints",
                       Args({{"source", Args({{"path", kOsSource}})}, {"breakpoints", bps}}));
  ASSERT_TRUE(set.GetBool("success"));
  const Json& lines = Body(set).Find("breakpoints")->items[0];
  EXPECT_TRUE(lines.GetBool("verified"));
  EXPECT_EQ(lines.GetInt("line"), label + 1);
  const std::string help = lines.GetString("instructionReference");
  EXPECT_EQ(help.rfind("0x", 0), 0u);
  EXPECT_FALSE(Body(set).Find("breakpoints")->items[1].GetBool("verified"));
  ASSERT_TRUE(c.Request("setExceptionBreakpoints", Args({{"filters", Json::Array().Push("halt")}}))
                  .GetBool("success"));
  // An instruction breakpoint and a data breakpoint that never fire.
  Json ibs = Json::Array();
  ibs.Push(Args({{"instructionReference", "0x7F00"}, {"condition", "A == 1"}}));
  Json ib = c.Request("setInstructionBreakpoints", Args({{"breakpoints", ibs}}));
  EXPECT_TRUE(Body(ib).Find("breakpoints")->items[0].GetBool("verified"));
  Json info = c.Request("dataBreakpointInfo", Args({{"name", "&6E00:4"}}));
  EXPECT_EQ(Body(info).GetString("dataId"), "0x6E00:4");
  EXPECT_TRUE(Body(c.Request("dataBreakpointInfo", Args({{"name", "A"}}))).Find("dataId")->kind ==
              Json::kNull)
      << "registers cannot be watched";
  Json dbs = Json::Array();
  dbs.Push(Args({{"dataId", "0x6E00:4"}, {"accessType", "write"}}));
  Json db = c.Request("setDataBreakpoints", Args({{"breakpoints", dbs}}));
  EXPECT_TRUE(Body(db).Find("breakpoints")->items[0].GetBool("verified"));

  ASSERT_TRUE(c.Request("configurationDone").GetBool("success"));
  Json entry = c.Event("stopped");
  EXPECT_EQ(Body(entry).GetString("reason"), "entry");

  Json threads = c.Request("threads");
  ASSERT_EQ(Body(threads).Find("threads")->items.size(), 1u);
  EXPECT_EQ(Body(threads).Find("threads")->items[0].GetInt("id"), 1);

  // Memory: written, read back, and disassembled around the PC.
  Json write =
      c.Request("writeMemory", Args({{"memoryReference", "0x3000"}, {"data", "qrvM3Q=="}}));
  EXPECT_EQ(Body(write).GetInt("bytesWritten"), 4);
  Json read =
      c.Request("readMemory", Args({{"memoryReference", "0x2FFF"}, {"offset", 1}, {"count", 4}}));
  EXPECT_EQ(Body(read).GetString("address"), "0x3000");
  EXPECT_EQ(Body(read).GetString("data"), "qrvM3Q==");
  Json dis = c.Request(
      "disassemble",
      Args({{"memoryReference", help}, {"instructionOffset", -3}, {"instructionCount", 6}}));
  const std::vector<Json>& instructions = Body(dis).Find("instructions")->items;
  ASSERT_EQ(instructions.size(), 6u);
  EXPECT_EQ(instructions[3].GetString("address"), help);
  EXPECT_EQ(instructions[3].GetString("symbol"), "CmdHelp");
  EXPECT_EQ(instructions[3].GetString("instruction").rfind("LDA #&", 0), 0u);
  EXPECT_EQ(instructions[3].GetInt("line"), label + 1);

  // Evaluate: a symbol, a register, a byte, an I/O register by name.
  EXPECT_EQ(
      Body(c.Request("evaluate", Args({{"expression", "CmdHelp"}}))).GetString("memoryReference"),
      help);
  EXPECT_EQ(Body(c.Request("evaluate", Args({{"expression", "?&3001"}}))).GetString("result"),
            "&BB (187)");
  EXPECT_EQ(Body(c.Request("evaluate", Args({{"expression", "SYSVIA_IER"}, {"context", "hover"}})))
                .GetString("result")
                .rfind("&FE4E", 0),
            0u);
  EXPECT_FALSE(c.Request("evaluate", Args({{"expression", "nonsense"}})).GetBool("success"));
  // Registers written while stopped.
  ASSERT_TRUE(
      c.Request("setVariable", Args({{"variablesReference", 1}, {"name", "X"}, {"value", "&5A"}}))
          .GetBool("success"));
  ASSERT_TRUE(
      c.Request("setVariable", Args({{"variablesReference", 1}, {"name", "D"}, {"value", "1"}}))
          .GetBool("success"));
  vars = c.Request("variables", Args({{"variablesReference", 1}}));
  EXPECT_EQ(Variable(vars, "X"), "&5A");
  EXPECT_EQ(Variable(vars, "D"), "1");
  EXPECT_FALSE(
      c.Request("setVariable", Args({{"variablesReference", 1}, {"name", "A"}, {"value", "&100"}}))
          .GetBool("success"));
  ASSERT_TRUE(
      c.Request("setVariable", Args({{"variablesReference", 1}, {"name", "D"}, {"value", "0"}}))
          .GetBool("success"));

  // On to the breakpoint: the monitor types HELP at frame 60.
  Json cont = c.Request("continue", Args({{"threadId", 1}}));
  EXPECT_TRUE(Body(cont).GetBool("allThreadsContinued"));
  Json hit = c.Event("stopped");
  EXPECT_EQ(Body(hit).GetString("reason"), "breakpoint");
  EXPECT_EQ(Body(hit).GetString("description"), "Breakpoint at " + help.substr(2));
  EXPECT_EQ(static_cast<int>(Body(hit).Find("hitBreakpointIds")->items[0].number),
            lines.GetInt("id"));
  Json stack = c.Request("stackTrace", Args({{"threadId", 1}}));
  const std::vector<Json>& frames = Body(stack).Find("stackFrames")->items;
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0].GetString("name"), "CmdHelp");
  EXPECT_EQ(frames[0].GetString("instructionPointerReference"), help);
  EXPECT_EQ(frames[0].GetInt("line"), label + 1);
  EXPECT_EQ(frames[0].Find("source")->GetString("path"), kOsSource);
  Json scopes = c.Request("scopes", Args({{"frameId", 0}}));
  const std::vector<Json>& scope_list = Body(scopes).Find("scopes")->items;
  ASSERT_GE(scope_list.size(), 8u);
  EXPECT_EQ(scope_list[0].GetString("name"), "Registers");
  EXPECT_EQ(scope_list[1].GetString("name"), "System VIA");
  Json via = c.Request("variables",
                       Args({{"variablesReference", scope_list[1].GetInt("variablesReference")}}));
  EXPECT_FALSE(Variable(via, "IFR").empty());
  EXPECT_EQ(Variable(c.Request("variables", Args({{"variablesReference", 1}})), "PC"),
            "&" + help.substr(2));

  // Steps: in, over, out.
  for (const char* step : {"stepIn", "next", "stepOut"}) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(c.Request(step, Args({{"threadId", 1}, {"granularity", "instruction"}}))
                    .GetBool("success"));
    EXPECT_EQ(Body(c.Event("stopped")).GetString("reason"), "step");
  }
  // Pause while it runs.
  c.Request("continue", Args({{"threadId", 1}}));
  ASSERT_TRUE(c.Request("pause", Args({{"threadId", 1}})).GetBool("success"));
  EXPECT_EQ(Body(c.Event("stopped")).GetString("reason"), "pause");
  EXPECT_FALSE(c.Request("writeMemory", Args({{"memoryReference", "0x3000"}, {"data", "!!"}}))
                   .GetBool("success"))
      << "data that is not base64";

  // Disconnect with the debuggee: the program ends, with status 0.
  ASSERT_TRUE(c.Request("disconnect", Args({{"terminateDebuggee", true}})).GetBool("success"));
  c.Event("terminated");
  EXPECT_EQ(server.Wait(30), 0);
}

TEST(DapServer, MalformedMessagesGetAnErrorResponseOrAClosedConnection) {
  Server server({});
  ASSERT_GT(server.port(), 0);
  {
    Client c(server.port());
    ASSERT_TRUE(c.connected());
    // A body that is not JSON, JSON that is not a request, an unknown request.
    for (const std::string& body : {std::string("{\"seq\":1,"), std::string("[1,2]"),
                                    std::string("{\"seq\":2,\"type\":\"event\"}")}) {
      c.SendRaw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
      Json r;
      ASSERT_TRUE(c.Next(&r)) << body;
      EXPECT_EQ(r.GetString("type"), "response");
      EXPECT_FALSE(r.GetBool("success", true));
      EXPECT_FALSE(r.GetString("message").empty());
    }
    Json unknown = c.Request("flyToTheMoon");
    EXPECT_FALSE(unknown.GetBool("success", true));
    EXPECT_EQ(unknown.GetString("message"), "\"flyToTheMoon\" is not a request this server knows");
    EXPECT_FALSE(c.Request("next").GetBool("success", true)) << "a step needs a stopped machine";
    // The connection still serves.
    EXPECT_TRUE(c.Request("initialize").GetBool("success"));
    // A header that cannot be framed: closed.
    c.SendRaw("Content-Length: many\r\n\r\n{}");
    EXPECT_TRUE(c.Closed());
  }
  {
    Client c(server.port());
    ASSERT_TRUE(c.connected());
    c.SendRaw("Hello there\r\n\r\n");
    EXPECT_TRUE(c.Closed()) << "a header line without a colon";
  }
  {
    Client c(server.port());
    ASSERT_TRUE(c.connected());
    c.SendRaw("Content-Length: 99999999999\r\n\r\n");
    EXPECT_TRUE(c.Closed()) << "a length beyond any message";
  }
  {
    // A message cut short, then the client goes.
    Client c(server.port());
    ASSERT_TRUE(c.connected());
    c.SendRaw("Content-Length: 100\r\n\r\n{\"seq\":1,\"type\":\"req");
  }
  // The server is still there, and serves the next client whole.
  Client c(server.port());
  ASSERT_TRUE(c.connected());
  EXPECT_TRUE(c.Request("initialize").GetBool("success"));
  EXPECT_TRUE(server.Running());
}

TEST(DapServer, OneClientAtATimeAndAClientThatGoesWhileTheMachineRuns) {
  Server server({});
  ASSERT_GT(server.port(), 0);
  {
    Client first(server.port());
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(first.Request("initialize").GetBool("success"));
    // A second client while the first is there is turned away.
    Client second(server.port());
    ASSERT_TRUE(second.connected());
    EXPECT_TRUE(second.Closed());
    // The first lets the machine run, sets a breakpoint it never reaches,
    // and goes while the machine runs.
    ASSERT_TRUE(first.Request("configurationDone").GetBool("success"));
    Json ibs = Json::Array();
    ibs.Push(Args({{"instructionReference", "0x7F00"}}));
    ASSERT_TRUE(first.Request("setInstructionBreakpoints", Args({{"breakpoints", ibs}}))
                    .GetBool("success"));
    usleep(200000);
  }
  usleep(200000);
  EXPECT_TRUE(server.Running());
  {
    // The next is served; it stops the machine at the interrupt handler, which
    // runs a hundred times a second, and goes while it is stopped.
    Client c(server.port());
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.Request("initialize").GetBool("success"));
    ASSERT_TRUE(c.Request("configurationDone").GetBool("success"));
    Json ibs = Json::Array();
    ibs.Push(Args({{"instructionReference", "Irq"}}));
    ASSERT_TRUE(
        c.Request("setInstructionBreakpoints", Args({{"breakpoints", ibs}})).GetBool("success"));
    EXPECT_EQ(Body(c.Event("stopped")).GetString("reason"), "breakpoint");
  }
  // Its breakpoint went with it and the machine runs again: the third
  // client's pause is a pause, at a later cycle.
  Client c(server.port());
  ASSERT_TRUE(c.connected());
  ASSERT_TRUE(c.Request("initialize").GetBool("success"));
  ASSERT_TRUE(c.Request("configurationDone").GetBool("success"));
  ASSERT_TRUE(c.Request("pause").GetBool("success"));
  EXPECT_EQ(Body(c.Event("stopped")).GetString("reason"), "pause");
  const std::string cycles =
      Variable(c.Request("variables", Args({{"variablesReference", 1}})), "Cycles");
  EXPECT_NE(cycles, "0");
  EXPECT_NE(cycles, "");
  // Its own disconnect (without the debuggee) leaves the program running.
  ASSERT_TRUE(c.Request("disconnect").GetBool("success"));
  EXPECT_TRUE(c.Closed());
  usleep(100000);
  EXPECT_TRUE(server.Running());
}

}  // namespace
