// The Debug Adapter Protocol server. Messages are "Content-Length: N\r\n\r\n"
// and N bytes of JSON. A header that cannot be framed closes the connection;
// a body that is not a request gets an error response; nothing the client
// sends can make the machine wait longer than the client itself waits.
#include "debugger/dap.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/format.h"
#include "core/machine.h"
#include "debugger/debugger.h"
#include "debugger/expressions.h"
#include "debugger/json.h"
#include "session/session.h"

// Serves one debugging client at a time over a loopback TCP socket, turning its JSON requests into
// calls on the session's debugger and the results into responses and events. The owner starts it
// with StartDap and then calls PollDap, which receives bytes, cuts them into messages, runs each
// through HandleRequest and accepts a waiting client. Handlers answer through Respond or Fail, and
// events leave by the same Send, which numbers and frames them. The connection's state lives here,
// while breakpoints and the stopped state belong to the session's debugger. A failed send closes
// the client at once, so the client may be gone after any send.
struct DapServer {
  int listen_fd = -1;
  int client_fd = -1;
  int port = 0;
  // May hold part of a message or several at once: Receive appends at the end and TakeDapMessage
  // removes from the front. It is emptied when a connection opens or closes, so one client's
  // leftover bytes are not framed together with the next one's.
  std::string in;  // received, not yet taken as messages
  // Shared by responses and events, so the client sees one rising sequence; Accept starts it again
  // at 1.
  int seq = 1;
  // Set by configurationDone. Until then DapStopped holds back stopped events, and
  // configurationDone itself reports a stop already in force.
  bool configured = false;
  bool stop_on_entry = false;
};

// The constructor and destructor are defined here, where DapServer is a complete type, because the
// debugger owns it through a unique_ptr and destroying that needs the full definition.
Debugger::Debugger() = default;
Debugger::~Debugger() = default;

namespace {

// Bounds the search for the blank line that ends a header: past this many bytes without one, the
// stream counts as broken instead of being buffered further.
constexpr size_t kMaxHeaderBytes = 4096;
// 16 MiB, or 16777216 bytes. A larger Content-Length is refused from the header alone, before its
// body is collected.
constexpr size_t kMaxBodyBytes = 16u << 20;
// The longest single wait for room in the socket. The wait starts afresh after each partial send,
// so it bounds a stall, not the sending of a whole message.
constexpr int kSendTimeoutMs = 5000;

// Dereferences the owning pointer without a test, so it may be used only between StartDap and
// StopDap; the entry points that can be called outside that span test the pointer first.
DapServer& Server(Session& s) {
  return *s.debugger.dap;
}

// Declared ahead because SendRaw closes the client when a send fails, while the definition needs
// ForgetClient, which comes much later.
void CloseClient(Session& s);

// ---- Sending ----

void SendRaw(Session& s, const std::string& bytes) {
  DapServer& d = Server(s);
  size_t sent = 0;
  // The socket does not block, so send may take only part of the bytes; the loop goes on from
  // where it stopped. MSG_NOSIGNAL turns a write to a closed connection into an error return,
  // where SIGPIPE would otherwise end the process by default.
  while (d.client_fd >= 0 && sent < bytes.size()) {
    const ssize_t n = send(d.client_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The socket's buffer is full: wait for room, then try again. A timeout or a failed poll falls
    // through to the close below.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{d.client_fd, POLLOUT, 0};
      if (poll(&p, 1, kSendTimeoutMs) > 0) continue;
    }
    CloseClient(s);  // a client that does not read (or has gone) is let go
    return;
  }
}

void Send(Session& s, Json message) {
  DapServer& d = Server(s);
  // Without a client the message is dropped and no sequence number is spent, so callers need not
  // test for a connection first.
  if (d.client_fd < 0) return;
  Json framed = Json::Object();
  // The number is taken here, at the moment of sending, so numbers follow the order on the wire
  // even when messages were built in another order.
  framed.Set("seq", d.seq++);
  for (auto& [k, v] : message.fields) framed.Set(k, std::move(v));
  const std::string body = WriteJson(framed);
  // The length counts the bytes of the UTF-8 text, not its characters, and is taken after the JSON
  // is final.
  SendRaw(s, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

void Respond(Session& s, const Json& request, bool success, Json body = Json::Object(),
             const std::string& message = "") {
  Json r = Json::Object();
  r.Set("type", "response");
  // The client pairs a response with its request by this number, which is why every handler
  // carries the request along.
  r.Set("request_seq", request.GetInt("seq"));
  r.Set("success", success);
  r.Set("command", request.GetString("command"));
  if (!message.empty()) r.Set("message", message);
  // A success has a body even when it is empty; a failure has one only when the caller filled it
  // in, as Fail does.
  if (success || !body.fields.empty()) r.Set("body", std::move(body));
  if (!success && message.empty()) r.Set("message", "failed");
  Send(s, std::move(r));
}

// The text goes out twice, in the body's structured error and as the response's short message, so
// a client that reads only one of the two still has it. Handlers return straight after calling
// this, since a request gets one response.
void Fail(Session& s, const Json& request, const std::string& message) {
  Json body = Json::Object();
  Json error = Json::Object();
  error.Set("id", 1);
  error.Set("format", message);
  error.Set("showUser", false);
  body.Set("error", std::move(error));
  Respond(s, request, false, std::move(body), message);
}

// The default body is not an object, so an event without details is sent with no body field at
// all.
void Event(Session& s, const char* name, Json body = Json()) {
  Json e = Json::Object();
  e.Set("type", "event");
  e.Set("event", name);
  if (body.kind == Json::kObject) e.Set("body", std::move(body));
  Send(s, std::move(e));
}

// ---- Values ----

std::string Reference(uint16_t address) {
  return Format("0x%04X", address);
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const uint8_t* data, size_t n) {
  std::string out;
  // Packs three bytes into 24 bits and writes them as four 6-bit digits, with '=' where the input
  // ran out. The single byte 0x41 gives v = 0x410000, digits 16 and 16, and so "QQ==".
  for (size_t i = 0; i < n; i += 3) {
    const uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < n ? uint32_t(data[i + 1]) << 8 : 0) |
                       (i + 2 < n ? data[i + 2] : 0);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < n ? kBase64[(v >> 6) & 63] : '=';
    out += i + 2 < n ? kBase64[v & 63] : '=';
  }
  return out;
}

bool FromBase64(const std::string& text, std::vector<uint8_t>* out) {
  uint32_t v = 0;
  int bits = 0;
  // Gathers 6 bits per character and gives out a byte whenever 8 are there. "QQ==" brings 16 and
  // 16: after the second, v is 1040 with 12 bits held, and 1040 >> 4 is 0x41; the 4 bits left over
  // are dropped. Older bits shift out at the top of v, which does no harm, as only the low ones
  // are still used.
  for (const char c : text) {
    if (c == '=' || c == '\n' || c == '\r') continue;
    const char* p = std::strchr(kBase64, c);
    // strchr also finds the string's terminating zero, so a zero byte in the text has to be
    // refused by its own test.
    if (!p || c == '\0') return false;
    v = v << 6 | static_cast<uint32_t>(p - kBase64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<uint8_t>(v >> bits));
    }
  }
  return true;
}

// A memory reference: the "0x1A2B" this server hands out, or any address
// expression.
bool ReferenceAddress(Session& s, const Json& args, const char* key, int64_t* address,
                      std::string* error) {
  // The result goes into a 64-bit integer, though it fits 16 bits here, so that callers can add
  // the request's signed offset and then choose for themselves whether to wrap the sum or refuse
  // it.
  const std::string ref = args.GetString(key);
  uint16_t a = 0;
  if (ref.empty()) {
    *error = std::string(key) + " is missing";
    return false;
  }
  if (!ParseAddress(s.machine.get(), s.debugger.symbols, ref, &a, error)) return false;
  *address = a;
  return true;
}

// ---- Requests ----

Json Capabilities() {
  Json c = Json::Object();
  // What is claimed here tells the client which requests it may send, so each entry needs its
  // branch in HandleRequest or its field read by a handler; a new one belongs in both places.
  for (const char* key :
       {"supportsConfigurationDoneRequest", "supportsInstructionBreakpoints",
        "supportsDataBreakpoints", "supportsReadMemoryRequest", "supportsWriteMemoryRequest",
        "supportsDisassembleRequest", "supportsSteppingGranularity", "supportsEvaluateForHovers",
        "supportsConditionalBreakpoints", "supportsHitConditionalBreakpoints",
        "supportsSetVariable", "supportsTerminateRequest"})
    c.Set(key, true);
  Json filters = Json::Array();
  struct Filter {
    const char* id;
    const char* label;
    bool on;
  };
  // The ids are the words HandleSetExceptionBreakpoints compares with. The default only tells the
  // client what to preselect; nothing is armed until the client sends its choice.
  for (const Filter& f : {Filter{"brk", "BRK", false}, Filter{"halt", "Halting opcode", true},
                          Filter{"irq", "IRQ entry", false}, Filter{"nmi", "NMI entry", false}}) {
    Json j = Json::Object();
    j.Set("filter", f.id);
    j.Set("label", f.label);
    j.Set("default", f.on);
    filters.Push(std::move(j));
  }
  c.Set("exceptionBreakpointFilters", std::move(filters));
  return c;
}

Json SourceOf(const std::string& path) {
  Json src = Json::Object();
  const size_t slash = path.find_last_of('/');
  src.Set("name", slash == std::string::npos ? path : path.substr(slash + 1));
  src.Set("path", path);
  return src;
}

void HandleSetBreakpoints(Session& s, const Json& request, const Json& args) {
  const Json* source = args.Find("source");
  std::string path = source ? source->GetString("path") : "";
  if (path.empty() && source) path = source->GetString("name");
  // The request carries the file's whole new set, so the old set for this path goes first.
  // Breakpoints in other files, and those set by instruction address, have another path or owner
  // and stay.
  DeleteBreakpoints(s, BreakOwner::kDapSource, path);
  Json list = Json::Array();
  const Json* wanted = args.Find("breakpoints");
  // The two forms a client may use are gathered into one list: objects with a "line" under
  // "breakpoints", or bare numbers under "lines". The pointers refer into args, which outlives the
  // loop.
  std::vector<const Json*> items;
  if (wanted && wanted->IsArray()) {
    for (const Json& b : wanted->items) items.push_back(&b);
  } else if (const Json* lines = args.Find("lines"); lines && lines->IsArray()) {
    for (const Json& l : lines->items) items.push_back(&l);
  }
  for (const Json* b : items) {
    int line = static_cast<int>(b->IsNumber() ? b->number : b->GetInt("line"));
    // LineAddresses gets a pointer to line and may move it to the line where code was found. The
    // requested line is kept apart, for the unverified reply and for the breakpoint's own record.
    const int asked = line;
    Json out = Json::Object();
    std::vector<uint16_t> addresses =
        line > 0 ? LineAddresses(s.debugger.symbols, path, &line) : std::vector<uint16_t>{};
    // An entry that cannot be placed still gets its reply, because the client matches the returned
    // list to its own by position.
    if (addresses.empty()) {
      out.Set("verified", false);
      out.Set("line", asked);
      out.Set("message", FindSourceFile(s.debugger.symbols, path) < 0
                             ? "no debug information for this file (--symbols FILE.dbg)"
                             : "no code at or after this line");
      list.Push(std::move(out));
      continue;
    }
    std::string error;
    int group = 0;
    // One source line may have code at several addresses, each with a breakpoint of its own. The
    // first id becomes the group of them all and the only id the client learns; with ids 7, 8 and
    // 9 the client sees 7, and SendStopped maps a hit on 9 back to it.
    for (uint16_t a : addresses) {
      const int id = SetBreakpoint(s, a, b->GetString("condition"), b->GetString("hitCondition"),
                                   BreakOwner::kDapSource, &error, path, asked);
      if (!id) break;
      if (!group) group = id;
      // Relies on SetBreakpoint having put the new breakpoint at the end of the list.
      s.debugger.breakpoints.back().group = group;
    }
    out.Set("verified", group != 0);
    if (group) out.Set("id", group);
    out.Set("line", line);
    out.Set("source",
            SourceOf(SourcePath(s.debugger.symbols, FindSourceFile(s.debugger.symbols, path))));
    out.Set("instructionReference", Reference(addresses[0]));
    if (!group) out.Set("message", error);
    list.Push(std::move(out));
  }
  Json body = Json::Object();
  body.Set("breakpoints", std::move(list));
  Respond(s, request, true, std::move(body));
}

void HandleSetInstructionBreakpoints(Session& s, const Json& request, const Json& args) {
  // This request too replaces the full set, but for all addresses at once, as instruction
  // breakpoints have no file to divide them.
  DeleteBreakpoints(s, BreakOwner::kDapInstruction);
  Json list = Json::Array();
  if (const Json* wanted = args.Find("breakpoints"); wanted && wanted->IsArray()) {
    for (const Json& b : wanted->items) {
      Json out = Json::Object();
      std::string error;
      int64_t address = 0;
      int id = 0;
      if (ReferenceAddress(s, b, "instructionReference", &address, &error)) {
        // The sum wraps within the 64K address space: 0xFFFF with offset 2 becomes 0x0001, and
        // 0x0000 with offset -1 becomes 0xFFFF.
        address = (address + b.GetInt("offset")) & 0xFFFF;
        id = SetBreakpoint(s, static_cast<uint16_t>(address), b.GetString("condition"),
                           b.GetString("hitCondition"), BreakOwner::kDapInstruction, &error);
      }
      out.Set("verified", id != 0);
      if (id) {
        out.Set("id", id);
        out.Set("instructionReference", Reference(static_cast<uint16_t>(address)));
      } else {
        out.Set("message", error);
      }
      list.Push(std::move(out));
    }
  }
  Json body = Json::Object();
  body.Set("breakpoints", std::move(list));
  Respond(s, request, true, std::move(body));
}

void HandleDataBreakpointInfo(Session& s, const Json& request, const Json& args) {
  const std::string name = args.GetString("name");
  Json body = Json::Object();
  uint16_t first = 0, last = 0;
  std::string error;
  // A register cannot be watched; an address, a symbol, an I/O register or
  // a range "ADDR:LEN" can.
  Evaluated e;
  const bool is_register = Evaluate(s.machine.get(), s.debugger.symbols, name, &e, &error) &&
                           e.kind == Evaluated::kRegister;
  if (is_register || !ParseRange(s.debugger.symbols, name, &first, &last, &error)) {
    // A name that cannot be watched is still a successful request; the null dataId says no, and
    // the description gives the reason.
    body.Set("dataId", Json());
    body.Set("description", is_register ? "registers cannot be watched" : error);
  } else {
    // The id is itself a range expression, which HandleSetDataBreakpoints parses again later, so
    // nothing has to be remembered between the two requests. Addresses 0x0070 to 0x0073 become
    // "0x0070:4".
    body.Set("dataId", Format("0x%04X:%u", first, unsigned(last - first + 1)));
    body.Set("description",
             first == last ? Format("&%04X", first) : Format("&%04X-&%04X", first, last));
    Json access = Json::Array();
    access.Push("read").Push("write").Push("readWrite");
    body.Set("accessTypes", std::move(access));
    body.Set("canPersist", false);
  }
  Respond(s, request, true, std::move(body));
}

void HandleSetDataBreakpoints(Session& s, const Json& request, const Json& args) {
  DeleteWatchpoints(s, BreakOwner::kDapData);
  Json list = Json::Array();
  if (const Json* wanted = args.Find("breakpoints"); wanted && wanted->IsArray()) {
    for (const Json& b : wanted->items) {
      Json out = Json::Object();
      std::string error;
      uint16_t first = 0, last = 0;
      int id = 0;
      std::string data_id = b.GetString("dataId");
      const std::string access = b.GetString("accessType", "write");
      // Anything but "read" and "readWrite" counts as a write watch, which is also the default
      // when the client gives no access type.
      const uint8_t kinds = access == "read"        ? kWatchRead
                            : access == "readWrite" ? kWatchRead | kWatchWrite
                                                    : kWatchWrite;
      if (ParseRange(s.debugger.symbols, data_id, &first, &last, &error))
        id = SetWatchpoint(s, first, last, kinds, BreakOwner::kDapData, data_id, &error);
      out.Set("verified", id != 0);
      if (id)
        out.Set("id", id);
      else
        out.Set("message", error);
      list.Push(std::move(out));
    }
  }
  Json body = Json::Object();
  body.Set("breakpoints", std::move(list));
  Respond(s, request, true, std::move(body));
}

void HandleSetExceptionBreakpoints(Session& s, const Json& request, const Json& args) {
  // All four start off, so the request states the complete choice: a filter left out is switched
  // off, and an empty or absent list switches off all of them.
  bool brk = false, halt = false, irq = false, nmi = false;
  if (const Json* filters = args.Find("filters"); filters && filters->IsArray()) {
    for (const Json& f : filters->items) {
      brk |= f.text == "brk";
      halt |= f.text == "halt";
      irq |= f.text == "irq";
      nmi |= f.text == "nmi";
    }
  }
  SetExceptionStops(s, brk, halt, irq, nmi);
  Respond(s, request, true);
}

void SendStopped(Session& s) {
  const Debugger& d = s.debugger;
  Json body = Json::Object();
  // The protocol's word for a stop whose cause has no case below, such as a pause the user asked
  // for.
  const char* reason = "pause";
  switch (d.stop.reason) {
    case kDebugBreakpoint: reason = "breakpoint"; break;
    case kDebugWatch: reason = "data breakpoint"; break;
    case kDebugStep: reason = "step"; break;
    case kDebugEntry: reason = "entry"; break;
    case kDebugBrk:
    case kDebugHalt:
    case kDebugIrq:
    case kDebugNmi: reason = "exception"; break;
    default: break;
  }
  body.Set("reason", reason);
  body.Set("description", d.stop_text);
  body.Set("text", d.stop_text);
  body.Set("threadId", 1);
  body.Set("allThreadsStopped", true);
  if (d.stop.reason == kDebugBreakpoint || d.stop.reason == kDebugWatch) {
    // A hit on one address of a source line is reported under its group's id, the one
    // HandleSetBreakpoints gave the client. The group's first member has its own id as its group,
    // so going on through the list after the change leaves the id as it is.
    int id = d.stop.id;
    for (const SessionBreakpoint& b : d.breakpoints)
      if (b.id == id && b.group) id = b.group;
    Json ids = Json::Array();
    ids.Push(id);
    body.Set("hitBreakpointIds", std::move(ids));
  }
  Event(s, "stopped", std::move(body));
}

void HandleStackTrace(Session& s, const Json& request, const Json& args) {
  const std::vector<CallFrame> frames = CallStack(s, 64);
  const int64_t start = std::max<int64_t>(0, args.GetInt("startFrame"));
  int64_t levels = args.GetInt("levels");
  // Zero or no levels asks for all the frames. With 30 frames, startFrame 0 and levels 20, 20 are
  // listed while totalFrames still says 30, so the client knows to ask for the rest.
  if (levels <= 0) levels = static_cast<int64_t>(frames.size());
  Json list = Json::Array();
  for (int64_t i = start; i < static_cast<int64_t>(frames.size()) && i < start + levels; ++i) {
    const CallFrame& f = frames[static_cast<size_t>(i)];
    Json j = Json::Object();
    j.Set("id", static_cast<int>(i));
    j.Set("name", f.name);
    j.Set("instructionPointerReference", Reference(f.pc));
    std::string file;
    int line = 0;
    if (SourceLineAt(s.debugger.symbols, f.pc, &file, &line)) {
      j.Set("source", SourceOf(file));
      j.Set("line", line);
    } else {
      // Without source information the frame still carries its address, so the client can fall
      // back to disassembly.
      j.Set("line", 0);
      j.Set("presentationHint", "subtle");
    }
    j.Set("column", 0);
    list.Push(std::move(j));
  }
  Json body = Json::Object();
  body.Set("stackFrames", std::move(list));
  body.Set("totalFrames", static_cast<int>(frames.size()));
  Respond(s, request, true, std::move(body));
}

// Variables references: 1 the processor, 2 on the chips in
// ChipRegisterGroups' order.
void HandleScopes(Session& s, const Json& request) {
  Json list = Json::Array();
  auto scope = [&](const std::string& name, int ref, const char* hint) {
    Json j = Json::Object();
    j.Set("name", name);
    j.Set("variablesReference", ref);
    j.Set("expensive", false);
    if (hint) j.Set("presentationHint", hint);
    list.Push(std::move(j));
  };
  scope("Registers", 1, "registers");
  // A chip's reference is its position plus 2, and HandleVariables builds the list anew to look it
  // up. The order of the groups must therefore stay the same between the two requests.
  const std::vector<RegisterGroup> chips = ChipRegisterGroups(*s.machine);
  for (size_t i = 0; i < chips.size(); ++i) scope(chips[i].name, static_cast<int>(i) + 2, nullptr);
  Json body = Json::Object();
  body.Set("scopes", std::move(list));
  Respond(s, request, true, std::move(body));
}

void HandleVariables(Session& s, const Json& request, const Json& args) {
  const int64_t ref = args.GetInt("variablesReference");
  RegisterGroup group;
  if (ref == 1) {
    group = CpuRegisterGroup(*s.machine);
  } else {
    const std::vector<RegisterGroup> chips = ChipRegisterGroups(*s.machine);
    // Reference 4 means chips[2]. Zero, negative numbers and those past the last chip are refused
    // before the index is formed.
    if (ref < 2 || ref - 2 >= static_cast<int64_t>(chips.size())) {
      Fail(s, request, "no such variables reference");
      return;
    }
    group = chips[static_cast<size_t>(ref - 2)];
  }
  Json list = Json::Array();
  for (const auto& [name, value] : group.values) {
    Json j = Json::Object();
    j.Set("name", name);
    j.Set("value", value);
    j.Set("variablesReference", 0);
    if (ref == 1 && name == "PC") j.Set("memoryReference", Reference(s.machine->cpu.pc));
    list.Push(std::move(j));
  }
  Json body = Json::Object();
  body.Set("variables", std::move(list));
  Respond(s, request, true, std::move(body));
}

void HandleSetVariable(Session& s, const Json& request, const Json& args) {
  if (!s.debugger.stopped) {
    Fail(s, request, "registers are written while the machine is stopped");
    return;
  }
  const std::string name = args.GetString("name");
  // The position in this list is passed on as the register number, so the order must agree with
  // the kReg constants; kRegPc is compared with it below.
  static constexpr const char* kNames[] = {"A", "X", "Y", "S", "P", "PC"};
  int reg = -1;
  for (int i = 0; i < 6; ++i)
    if (name == kNames[i]) reg = i;
  std::string error;
  uint16_t value = 0;
  // A flag: 0 or 1 into its bit of P.
  static constexpr const char* kFlagNames = "CZIDB";
  int flag = -1;
  if (name.size() == 1 && std::strchr("NVBDIZC", name[0])) {
    const char* f = std::strchr(kFlagNames, name[0]);
    flag = f ? static_cast<int>(f - kFlagNames) : name[0] == 'V' ? 6 : 7;
  }
  if (args.GetInt("variablesReference") == 1 && flag >= 0) {
    const std::string v = args.GetString("value");
    if (v != "0" && v != "1") {
      Fail(s, request, "a flag is 0 or 1");
      return;
    }
    Machine& m = *s.machine;
    // The flag is changed within the whole status byte, leaving the other bits as they were:
    // setting D, bit 3, in 0x30 writes 0x38.
    const uint8_t p = CpuStatus(m.cpu);
    SetDebugRegister(m, kRegP,
                     static_cast<uint8_t>(v == "1" ? p | (1u << flag) : p & ~(1u << flag)));
    Json body = Json::Object();
    body.Set("value", v);
    Respond(s, request, true, std::move(body));
    return;
  }
  if (args.GetInt("variablesReference") != 1 || reg < 0) {
    Fail(s, request, "only the processor's registers (A, X, Y, S, P, PC) and flags can be set");
    return;
  }
  // The value may be any address expression, not just a number. When it parses but is above 0xFF
  // for an 8-bit register, the error text is still empty, and the reply below supplies its own.
  if (!ParseAddress(s.machine.get(), s.debugger.symbols, args.GetString("value"), &value, &error) ||
      (reg != kRegPc && value > 0xFF)) {
    Fail(s, request, error.empty() ? "the value does not fit the register" : error);
    return;
  }
  SetDebugRegister(*s.machine, static_cast<uint8_t>(reg), value);
  Json body = Json::Object();
  body.Set("value", reg == kRegPc ? Format("&%04X", value) : Format("&%02X", value));
  Respond(s, request, true, std::move(body));
}

void HandleReadMemory(Session& s, const Json& request, const Json& args) {
  int64_t address = 0;
  std::string error;
  if (!ReferenceAddress(s, args, "memoryReference", &address, &error)) {
    Fail(s, request, error);
    return;
  }
  address += args.GetInt("offset");
  int64_t count = args.GetInt("count");
  Json body = Json::Object();
  body.Set("address", Format("0x%04X", static_cast<unsigned>(address & 0xFFFF)));
  // A start outside memory is answered as unreadable bytes, not as a failure, and does not wrap.
  // The address shown is masked only to fit four digits.
  if (count < 0 || address < 0 || address > 0xFFFF) {
    body.Set("unreadableBytes", std::max<int64_t>(count, 0));
    body.Set("data", "");
    Respond(s, request, true, std::move(body));
    return;
  }
  // Reading stops at the top of memory: 32 bytes from 0xFFF0 give 16 bytes of data and 16
  // unreadable. The cut also keeps the buffer at 64K or less, whatever count the client sends.
  const int64_t readable = std::min<int64_t>(count, 0x10000 - address);
  std::vector<uint8_t> bytes(static_cast<size_t>(readable));
  PeekMemoryRange(*s.machine, static_cast<uint16_t>(address), static_cast<int>(readable),
                  bytes.data());
  body.Set("data", Base64(bytes.data(), bytes.size()));
  if (count > readable) body.Set("unreadableBytes", count - readable);
  Respond(s, request, true, std::move(body));
}

void HandleWriteMemory(Session& s, const Json& request, const Json& args) {
  if (!s.debugger.stopped) {
    Fail(s, request, "memory is written while the machine is stopped");
    return;
  }
  int64_t address = 0;
  std::string error;
  std::vector<uint8_t> bytes;
  if (!ReferenceAddress(s, args, "memoryReference", &address, &error)) {
    Fail(s, request, error);
    return;
  }
  address += args.GetInt("offset");
  // The data is decoded in full before any byte is written, so bad text leaves memory as it was.
  if (!FromBase64(args.GetString("data"), &bytes)) {
    Fail(s, request, "data is not base64");
    return;
  }
  if (address < 0 || address + static_cast<int64_t>(bytes.size()) > 0x10000) {
    // allowPartial excuses only an overrun at the top, not a start outside memory. Four bytes at
    // 0xFFFE then become two, and bytesWritten reports the shortened count.
    if (!args.GetBool("allowPartial") || address < 0 || address > 0xFFFF) {
      Fail(s, request, "the bytes go beyond &FFFF");
      return;
    }
    bytes.resize(static_cast<size_t>(0x10000 - address));
  }
  for (size_t i = 0; i < bytes.size(); ++i)
    PokeMemory(*s.machine, static_cast<uint16_t>(address + static_cast<int64_t>(i)), bytes[i]);
  Json body = Json::Object();
  body.Set("bytesWritten", static_cast<int>(bytes.size()));
  Respond(s, request, true, std::move(body));
  Json memory = Json::Object();
  memory.Set("memoryReference", Reference(static_cast<uint16_t>(address)));
  memory.Set("offset", 0);
  memory.Set("count", static_cast<int>(bytes.size()));
  // Sent after the response, so that the client's other views of this memory can be read again.
  Event(s, "memory", std::move(memory));
}

void HandleDisassemble(Session& s, const Json& request, const Json& args) {
  int64_t address = 0;
  std::string error;
  if (!ReferenceAddress(s, args, "memoryReference", &address, &error)) {
    Fail(s, request, error);
    return;
  }
  address = (address + args.GetInt("offset")) & 0xFFFF;
  // The cap bounds the work and the size of a single reply; a count of zero or less gives an empty
  // list.
  const int64_t count = std::min<int64_t>(args.GetInt("instructionCount"), 4096);
  int64_t skip = args.GetInt("instructionOffset");
  uint16_t a = static_cast<uint16_t>(address);
  // Going back cannot be done by stepping, since instructions differ in length and the bytes do
  // not show where one begins; InstructionsBefore finds the start. Going forward just adds up
  // lengths, and the 16-bit address wraps past 0xFFFF.
  if (skip < 0) {
    a = InstructionsBefore(s, a, static_cast<int>(std::min<int64_t>(-skip, 4096)));
  } else {
    for (int64_t i = 0; i < skip && i < 65536; ++i)
      a = static_cast<uint16_t>(a + Disassemble(s, a).length);
  }
  Json list = Json::Array();
  // Wider than 16 bits so that running off the top shows as an address above 0xFFFF instead of
  // starting again at zero. From there each filler row counts as one byte, which keeps the number
  // of rows at what was asked for.
  uint32_t at = a;
  for (int64_t i = 0; i < count; ++i) {
    Json j = Json::Object();
    if (at > 0xFFFF) {  // past the top of memory
      j.Set("address", Format("0x%X", at));
      j.Set("instruction", "");
      j.Set("presentationHint", "invalid");
      list.Push(std::move(j));
      ++at;
      continue;
    }
    const DisassembledLine line = Disassemble(s, static_cast<uint16_t>(at));
    j.Set("address", Reference(line.address));
    j.Set("instructionBytes", line.bytes);
    j.Set("instruction", line.text);
    if (!line.label.empty()) j.Set("symbol", line.label);
    std::string file;
    int source_line = 0;
    if (SourceLineAt(s.debugger.symbols, line.address, &file, &source_line)) {
      j.Set("location", SourceOf(file));
      j.Set("line", source_line);
    }
    list.Push(std::move(j));
    at += static_cast<uint32_t>(line.length);
  }
  Json body = Json::Object();
  body.Set("instructions", std::move(list));
  Respond(s, request, true, std::move(body));
}

void HandleEvaluate(Session& s, const Json& request, const Json& args) {
  const std::string expression = args.GetString("expression");
  Evaluated e;
  std::string error;
  if (!Evaluate(s.machine.get(), s.debugger.symbols, expression, &e, &error)) {
    Fail(s, request, error);
    return;
  }
  Json body = Json::Object();
  std::string result;
  switch (e.kind) {
    case Evaluated::kAddress: {
      const uint16_t a = static_cast<uint16_t>(e.value);
      result = e.value > 0xFFFF ? Format("&%X", e.value) : Format("&%04X", a);
      // An expression may come out above 0xFFFF. Such a value is shown as a plain number, with no
      // label, no byte and no reference into memory.
      if (e.value <= 0xFFFF) {
        const std::string label = NearestLabel(s.debugger.symbols, a, 0);
        // The label is left out when it is exactly what the user typed.
        if (!label.empty() && label != expression) result += " (" + label + ")";
        result += Format(": &%02X", PeekMemory(*s.machine, a));
        body.Set("memoryReference", Reference(a));
      }
      break;
    }
    case Evaluated::kRegister:
      result = e.bits == 1   ? Format("%u", e.value)
               : e.bits == 8 ? Format("&%02X (%u)", e.value, e.value)
                             : Format("&%04X", e.value);
      if (e.bits == 16) body.Set("memoryReference", Reference(static_cast<uint16_t>(e.value)));
      break;
    case Evaluated::kByte: result = Format("&%02X (%u)", e.value, e.value); break;
    case Evaluated::kWord:
      result = Format("&%04X (%u)", e.value, e.value);
      body.Set("memoryReference", Reference(static_cast<uint16_t>(e.value)));
      break;
  }
  body.Set("result", result);
  body.Set("variablesReference", 0);
  Respond(s, request, true, std::move(body));
}

// The client goes: its breakpoints and stops with it, and the machine runs on.
void ForgetClient(Session& s) {
  // Removal goes by owner, so breakpoints and watchpoints set from elsewhere than this client
  // remain. Exception stops are not kept by owner and are all switched off. The machine is let go
  // last, when nothing of the client's is left to stop it again.
  DeleteBreakpoints(s, BreakOwner::kDapSource);
  DeleteBreakpoints(s, BreakOwner::kDapInstruction);
  DeleteWatchpoints(s, BreakOwner::kDapData);
  SetExceptionStops(s, false, false, false, false);
  DebuggerContinue(s);
}

void HandleDisconnect(Session& s, const Json& request, const Json& args) {
  const bool terminate =
      request.GetString("command") == "terminate" || args.GetBool("terminateDebuggee");
  // The response and the terminated event have to leave before CloseClient, as Send drops
  // everything once the socket is gone.
  Respond(s, request, true);
  if (terminate) {
    Event(s, "terminated");
    s.ended = true;
  }
  CloseClient(s);
}

void HandleRequest(Session& s, const Json& request) {
  Debugger& dbg = s.debugger;
  DapServer& d = Server(s);
  const std::string command = request.GetString("command");
  // Stands in when the arguments are missing or not an object, so handlers can look up fields
  // without testing; it is static because args is a reference to it.
  static const Json kNoArguments = Json::Object();
  const Json* found = request.Find("arguments");
  const Json& args = found && found->IsObject() ? *found : kNoArguments;
  const bool needs_stop = command == "next" || command == "stepIn" || command == "stepOut";
  // Stepping starts from a stopped machine. The test comes before the dispatch, so the step branch
  // below can assume it.
  if (needs_stop && !dbg.stopped) {
    Fail(s, request, "the machine is running");
    return;
  }
  if (command == "initialize") {
    Respond(s, request, true, Capabilities());
    Event(s, "initialized");
  } else if (command == "attach" || command == "launch") {
    d.stop_on_entry = args.GetBool("stopOnEntry");
    Respond(s, request, true);
  } else if (command == "setBreakpoints") {
    HandleSetBreakpoints(s, request, args);
  } else if (command == "setInstructionBreakpoints") {
    HandleSetInstructionBreakpoints(s, request, args);
  } else if (command == "setExceptionBreakpoints") {
    HandleSetExceptionBreakpoints(s, request, args);
  } else if (command == "dataBreakpointInfo") {
    HandleDataBreakpointInfo(s, request, args);
  } else if (command == "setDataBreakpoints") {
    HandleSetDataBreakpoints(s, request, args);
  } else if (command == "setFunctionBreakpoints") {
    // Function breakpoints are not offered in Capabilities; a client that sends its empty set
    // anyway gets an empty list and not an error.
    Json body = Json::Object();
    body.Set("breakpoints", Json::Array());
    Respond(s, request, true, std::move(body));
  } else if (command == "configurationDone") {
    Respond(s, request, true);
    d.configured = true;
    // Only the first configurationDone after StartDap may bring about the entry stop. A client
    // that connects later finds the machine already under way, and its stopOnEntry does not stop
    // it.
    const bool first = dbg.awaiting_configuration;
    dbg.awaiting_configuration = false;
    if (dbg.stopped)
      SendStopped(s);  // stopped before this client came
    else if (d.stop_on_entry && first)
      DebuggerPause(s, kDebugEntry);
  } else if (command == "continue") {
    Json body = Json::Object();
    body.Set("allThreadsContinued", true);
    // The response goes out before the machine is touched, here and for pause and the steps, so
    // that a stopped event cannot overtake the answer to the request that led to it.
    Respond(s, request, true, std::move(body));
    DebuggerContinue(s);
  } else if (command == "pause") {
    Respond(s, request, true);
    // When the machine already stands still there is no new stop to wait for, so the present one
    // is reported again.
    if (dbg.stopped)
      SendStopped(s);
    else
      DebuggerPause(s);
  } else if (command == "next" || command == "stepIn" || command == "stepOut") {
    Respond(s, request, true);
    DebuggerStep(s, command == "next"     ? kStepOverInstruction
                    : command == "stepIn" ? kStepInstruction
                                          : kStepOut);
  } else if (command == "threads") {
    Json thread = Json::Object();
    thread.Set("id", 1);
    thread.Set("name", "6502");
    Json threads = Json::Array();
    threads.Push(std::move(thread));
    Json body = Json::Object();
    body.Set("threads", std::move(threads));
    Respond(s, request, true, std::move(body));
  } else if (command == "stackTrace") {
    HandleStackTrace(s, request, args);
  } else if (command == "scopes") {
    HandleScopes(s, request);
  } else if (command == "variables") {
    HandleVariables(s, request, args);
  } else if (command == "setVariable") {
    HandleSetVariable(s, request, args);
  } else if (command == "readMemory") {
    HandleReadMemory(s, request, args);
  } else if (command == "writeMemory") {
    HandleWriteMemory(s, request, args);
  } else if (command == "disassemble") {
    HandleDisassemble(s, request, args);
  } else if (command == "evaluate") {
    HandleEvaluate(s, request, args);
  } else if (command == "disconnect" || command == "terminate") {
    HandleDisconnect(s, request, args);
  } else {
    Fail(s, request, Quote(command) + " is not a request this server knows");
  }
}

// A message that is not a request gets an error response all the same.
void HandleMessage(Session& s, const std::string& body) {
  Json message;
  std::string error;
  if (!ParseJson(body, &message, &error)) {
    Json r = Json::Object();
    r.Set("type", "response");
    // The text could not be parsed, so there is no sequence number to refer to, and 0 takes its
    // place. The framing was sound, so the connection stays open for the next message.
    r.Set("request_seq", 0);
    r.Set("success", false);
    r.Set("command", "");
    r.Set("message", "the message is not JSON: " + error);
    Send(s, std::move(r));
    return;
  }
  if (!message.IsObject() || message.GetString("type") != "request" ||
      message.GetString("command").empty()) {
    Json r = Json::Object();
    r.Set("type", "response");
    r.Set("request_seq", message.GetInt("seq"));
    r.Set("success", false);
    r.Set("command", message.GetString("command"));
    r.Set("message", "the message is not a request");
    Send(s, std::move(r));
    return;
  }
  HandleRequest(s, message);
}

// The messages complete in the buffer. False when the header cannot be
// framed (the connection is then closed).
bool TakeMessages(Session& s) {
  DapServer& d = Server(s);
  // The client is tested each time round because handling a message may close it, by a disconnect
  // or a failed send; the rest of the buffer has then been cleared.
  while (d.client_fd >= 0) {
    // Each message is moved out of the shared buffer into its own string, so a handler that closes
    // the client, and so clears the buffer, does not pull the text from under itself.
    std::string body;
    switch (TakeDapMessage(d.in, &body)) {
      case DapFraming::kNeedMore: return true;
      case DapFraming::kBroken: return false;
      case DapFraming::kMessage: HandleMessage(s, body); break;
    }
  }
  return true;
}

void CloseClient(Session& s) {
  DapServer& d = Server(s);
  // Makes a second call harmless: a failed send may have closed the client before its handler, or
  // PollDap, comes to close it too.
  if (d.client_fd < 0) return;
  close(d.client_fd);
  // Marked as gone before ForgetClient runs, so whatever that sets off finds no client in Send and
  // cannot come back here.
  d.client_fd = -1;
  d.in.clear();
  d.configured = false;
  d.stop_on_entry = false;
  ForgetClient(s);
}

void Accept(Session& s) {
  DapServer& d = Server(s);
  // The new socket does not inherit non-blocking mode from the listening one on Linux, so it is
  // asked for here; Receive depends on it to return once the input is used up.
  const int fd = accept4(d.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  // The extra connection is accepted and then closed, not left in the queue, where it would make
  // every later poll return at once.
  if (d.client_fd >= 0) {
    close(fd);  // one client at a time
    return;
  }
  d.client_fd = fd;
  d.in.clear();
  d.seq = 1;
}

// What the client sent so far; false when it has gone.
bool Receive(Session& s) {
  DapServer& d = Server(s);
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(d.client_fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      d.in.append(buffer, static_cast<size_t>(n));
      // No acceptable message is longer than this sum of body, header and blank line, so the front
      // of the buffer is now either complete or broken. Taking messages here keeps a client that
      // sends without pause from growing the buffer without end.
      if (d.in.size() > kMaxBodyBytes + kMaxHeaderBytes + 4) return TakeMessages(s);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // All that has arrived is in the buffer; the connection is still open.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // the end of the stream, or an error
  }
}

}  // namespace

// Takes one message off the front of the buffer. The buffer is changed only when a whole message
// is there, so after kNeedMore the same bytes are simply looked at again with more behind them.
// For "Content-Length: 2", a blank line and "{}", end is 17, the body starts at 21 and 23 bytes
// are needed.
DapFraming TakeDapMessage(std::string& buffer, std::string* body) {
  const size_t end = buffer.find("\r\n\r\n");
  if (end == std::string::npos)
    return buffer.size() <= kMaxHeaderBytes ? DapFraming::kNeedMore : DapFraming::kBroken;
  if (end > kMaxHeaderBytes) return DapFraming::kBroken;
  size_t length = 0;
  bool have_length = false;
  size_t at = 0;
  while (at < end) {
    size_t eol = buffer.find("\r\n", at);
    // The last header line ends where the blank line's marker begins, so the search is held to end
    // and does not run into the body.
    if (eol == std::string::npos || eol > end) eol = end;
    const std::string line = buffer.substr(at, eol - at);
    at = eol + 2;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return DapFraming::kBroken;
    std::string key = line.substr(0, colon);
    // Header names are compared without regard to case. The cast to unsigned char is needed
    // because tolower is undefined for negative values, which bytes above 0x7F would be where char
    // is signed.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key != "content-length") continue;  // other headers are allowed and ignored
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    // Digits only, so a sign or an inner space breaks the framing. Nine digits are at most
    // 999999999, which fits an unsigned long of 32 bits, so stoul cannot throw; the real limit is
    // tested after the loop.
    if (value.empty() || value.size() > 9 ||
        value.find_first_not_of("0123456789") != std::string::npos)
      return DapFraming::kBroken;
    length = std::stoul(value);
    have_length = true;
  }
  // Without a usable length there is no telling where the next message starts, so the stream
  // cannot be picked up again and the caller closes it.
  if (!have_length || length > kMaxBodyBytes) return DapFraming::kBroken;
  const size_t start = end + 4;
  if (buffer.size() < start + length) return DapFraming::kNeedMore;  // the rest is to come
  *body = buffer.substr(start, length);
  buffer.erase(0, start + length);
  return DapFraming::kMessage;
}

bool StartDap(Session& s, int port, std::string* error) {
  if (port < 0 || port > 65535) {
    *error = "--dap " + std::to_string(port) + ": a port is 0-65535";
    return false;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("no socket for the DAP server: ") + std::strerror(errno);
    return false;
  }
  const int one = 1;
  // Lets the server take its port again soon after a run that left connections in TIME_WAIT;
  // otherwise bind could fail until they expire.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // this machine only
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
    *error = "the DAP server cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
             std::strerror(errno);
    close(fd);
    return false;
  }
  socklen_t length = sizeof address;
  // Port 0 asks the system for a free port, so the real number is read back from the socket, and
  // DapPort reports that one.
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  s.debugger.dap = std::make_unique<DapServer>();
  DapServer& d = Server(s);
  d.listen_fd = fd;
  d.port = ntohs(address.sin_port);
  // Marks that the first client's configurationDone is still to come; the stop on entry depends on
  // it.
  s.debugger.awaiting_configuration = true;
  return true;
}

int DapPort(const Session& s) {
  return s.debugger.dap ? s.debugger.dap->port : 0;
}

bool DapClientConnected(const Session& s) {
  return s.debugger.dap && s.debugger.dap->client_fd >= 0;
}

void PollDap(Session& s, int timeout_ms) {
  if (!s.debugger.dap) return;
  DapServer& d = Server(s);
  // The client's entry is always filled in, but counted only while there is a client.
  pollfd fds[2] = {{d.listen_fd, POLLIN, 0}, {d.client_fd, POLLIN, 0}};
  const int n = d.client_fd >= 0 ? 2 : 1;
  if (poll(fds, static_cast<nfds_t>(n), timeout_ms) <= 0) return;
  // The client first: one that has gone makes room for one waiting.
  if (n == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
    // Receive returns false at the end of the stream, yet the bytes read before it are already in
    // the buffer. They are served first, so a client that sends a request and closes at once still
    // has it carried out.
    const bool open = Receive(s);
    // What came before the end is served first.
    if (!TakeMessages(s) || !open) CloseClient(s);
  }
  // Done after the client's part, so a connection that waited while the old client left is taken
  // in the same call.
  if (fds[0].revents & POLLIN) Accept(s);
}

void DapStopped(Session& s) {
  // A stop before configurationDone is not lost: that request finds the machine stopped and
  // reports it then.
  if (DapClientConnected(s) && Server(s).configured) SendStopped(s);
}

void StopDap(Session& s) {
  if (!s.debugger.dap) return;
  DapServer& d = Server(s);
  if (d.client_fd >= 0) {
    // The farewell events go out while the socket is still open; a client that does not read can
    // hold this up for the send timeout.
    Event(s, "terminated");
    Json exited = Json::Object();
    exited.Set("exitCode", 0);
    Event(s, "exited", std::move(exited));
    close(d.client_fd);
    d.client_fd = -1;
  }
  if (d.listen_fd >= 0) close(d.listen_fd);
  d.listen_fd = -1;
  s.debugger.dap.reset();
}

// The list is a snapshot for an owner that waits on several things at once. A client coming or
// going changes it, so it has to be asked for again after PollDap; the descriptors stay the
// server's and are not to be closed by the caller.
std::vector<int> DapDescriptors(const Session& s) {
  std::vector<int> fds;
  if (!s.debugger.dap) return fds;
  const DapServer& d = *s.debugger.dap;
  if (d.listen_fd >= 0) fds.push_back(d.listen_fd);
  if (d.client_fd >= 0) fds.push_back(d.client_fd);
  return fds;
}
