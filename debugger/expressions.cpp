// The debugger's expressions: a small recursive-descent reader over terms
// joined by + and -.
#include "debugger/expressions.h"

#include <cctype>
#include <cstring>

#include "core/machine.h"
#include "debugger/symbols.h"

namespace {

// Turns typed text into values, addresses, ranges, conditions and hit counts. A Parser walks one
// string with a cursor: Sum joins terms, Term counts the nesting, and OneTerm reads a term, going
// back to Term for memory reads and page offsets and to Sum for brackets. Evaluate hands it the
// caller's machine, which may be null; ranges and conditions go through NumberOnly, which has
// none, so their numbers must be constants. Failure is a false return, with a message except from
// the plain number and name readers.
struct IoName {
  const char* name;
  uint16_t address;
};

// The chips' registers by their data-sheet names, as BBC programmers write
// them. Reads and writes of one address may be two registers (the 8271's
// status and command); both names are here.
constexpr IoName kIoNames[] = {
    {"CRTC_ADDRESS", 0xFE00},  {"CRTC_DATA", 0xFE01},   {"ACIA_STATUS", 0xFE08},
    {"ACIA_CONTROL", 0xFE08},  {"ACIA_DATA", 0xFE09},   {"SERIAL_ULA", 0xFE10},
    {"ULA_CONTROL", 0xFE20},   {"ULA_PALETTE", 0xFE21}, {"ROMSEL", 0xFE30},
    {"FDC_STATUS", 0xFE80},    {"FDC_COMMAND", 0xFE80}, {"FDC_RESULT", 0xFE81},
    {"FDC_PARAMETER", 0xFE81}, {"FDC_RESET", 0xFE82},   {"FDC_DATA", 0xFE84},
    {"ADC_STATUS", 0xFEC0},    {"ADC_CONTROL", 0xFEC0}, {"ADC_HIGH", 0xFEC1},
    {"ADC_LOW", 0xFEC2},
};
// The index is the register's offset in the chip, for both directions of lookup: IFR is entry 13,
// so SYSVIA_IFR is &FE40 + 13 = &FE4D.
constexpr const char* kViaRegisterNames[16] = {"ORB",  "ORA",  "DDRB", "DDRA", "T1CL", "T1CH",
                                               "T1LL", "T1LH", "T2CL", "T2CH", "SR",   "ACR",
                                               "PCR",  "IFR",  "IER",  "ORANH"};

// The cast matters: toupper is undefined for a negative char.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Nine digits at most, so n stays below 1,000,000,000 and cannot overflow 32 bits. *v is written
// only on success.
bool DecimalNumber(const std::string& t, uint32_t* v) {
  if (t.empty() || t.size() > 9) return false;
  uint32_t n = 0;
  for (const char c : t) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  *v = n;
  return true;
}

// A number as typed: &hex, $hex, 0xhex, #decimal, or plain hexadecimal.
bool ParseNumber(const std::string& text, uint32_t* v) {
  // "#6400" is 6400, while "6400" without the # is &6400, or 25600.
  if (text.size() > 1 && text[0] == '#') return DecimalNumber(text.substr(1), v);
  return ParseHexValue(text, v);
}

// The number prefixes count as word characters, so "&1900" is read whole. + and - do not, so they
// end a word: "table+3" is three pieces.
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '.' ||
         c == ':' || c == '&' || c == '$' || c == '#';
}

// The result serves as the register number for DebugRegisterValue and as the index into kWhat in
// ParseCondition, so the order here must match both. -1 is no register.
int RegisterOf(const std::string& upper) {
  static constexpr const char* kNames[] = {"A", "X", "Y", "S", "P", "PC"};
  for (int i = 0; i < 6; ++i)
    if (upper == kNames[i]) return i;
  if (upper == "SP") return kRegS;
  return -1;
}

// The flag's bit in P, or 0 for no flag.
int FlagOf(const std::string& upper) {
  if (upper.size() != 1) return 0;
  switch (upper[0]) {
    case 'C': return kFlagC;
    case 'Z': return kFlagZ;
    case 'I': return kFlagI;
    case 'D': return kFlagD;
    case 'V': return kFlagV;
    case 'N': return kFlagN;
    default: return 0;
  }
}

// The top term counts as one level, so 63 brackets around a number pass and 64 fail.
constexpr int kMaxNesting = 64;

// Good for one text. With a null m, registers, flags and memory are refused. The cursor i stays
// where reading stopped, and Evaluate uses that to quote what is left over.
struct Parser {
  const Machine* m;
  const SymbolTable& symbols;
  std::string s;
  size_t i = 0;
  std::string error;
  int depth = 0;  // terms inside terms: brackets, ?, !, SHEILA and the like

  void Space() {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  }
  // The first message wins, so the innermost cause is not replaced as the callers return. The
  // false result lets them write "return Fail(...)".
  bool Fail(const std::string& what) {
    if (error.empty()) error = what;
    return false;
  }
  bool AtEnd() {
    Space();
    return i >= s.size();
  }

  // One term: a number, a name, a memory read or an I/O register. Nesting
  // is bounded, so no text can run the parser off the end of its stack.
  bool Term(Evaluated* out) {
    if (depth >= kMaxNesting) return Fail("the expression is nested too deeply");
    ++depth;
    const bool ok = OneTerm(out);
    --depth;
    return ok;
  }

  bool OneTerm(Evaluated* out) {
    Space();
    if (i >= s.size()) return Fail("an expression is missing");
    const char c = s[i];
    // The sign takes just the next term as its address: "?&70+1" is the byte at &70 plus 1, while
    // "?(&70+1)" is the byte at &71.
    if (c == '?' || c == '!' || c == '[') {
      ++i;
      Evaluated inner;
      if (!Term(&inner)) return false;
      if (c == '[') {
        Space();
        if (i >= s.size() || s[i] != ']') return Fail("']' is missing");
        ++i;
      }
      if (!m) return Fail("memory cannot be read here");
      if (inner.value > 0xFFFF) return Fail("the address is beyond &FFFF");
      const uint16_t a = static_cast<uint16_t>(inner.value);
      out->kind = c == '!' ? Evaluated::kWord : Evaluated::kByte;
      out->address = a;
      out->bits = c == '!' ? 16 : 8;
      out->value = PeekMemory(*m, a);
      // The high byte comes from the next address, and the cast wraps &FFFF to &0000. With &34 at
      // &70 and &12 at &71, "!&70" is &1234.
      if (c == '!') out->value |= uint32_t(PeekMemory(*m, static_cast<uint16_t>(a + 1))) << 8;
      return true;
    }
    if (c == '(') {
      ++i;
      // Sum writes straight to out, so "(A)" is still a register of 8 bits.
      if (!Sum(out)) return false;
      Space();
      if (i >= s.size() || s[i] != ')') return Fail("')' is missing");
      ++i;
      return true;
    }
    const size_t start = i;
    while (i < s.size() && IsWordChar(s[i])) ++i;
    const std::string word = s.substr(start, i - start);
    if (word.empty()) return Fail(std::string("'") + c + "' was not expected");
    const std::string upper = Upper(word);
    // "SHEILA &40", "FRED &10", "JIM &00": a page of the I/O area.
    if (upper == "SHEILA" || upper == "FRED" || upper == "JIM") {
      Evaluated offset;
      if (!Term(&offset)) return false;
      // The bound keeps the offset out of the page's bits in the OR below: SHEILA &40 is &FE00 |
      // &40 = &FE40.
      if (offset.value > 0xFF) return Fail(word + " offsets are &00-&FF");
      const uint32_t page = upper == "SHEILA" ? 0xFE00 : upper == "FRED" ? 0xFC00 : 0xFD00;
      out->kind = Evaluated::kAddress;
      out->value = page | offset.value;
      out->bits = 16;
      return true;
    }
    // Registers and flags come before symbols and numbers, so a lone A, C or D is never a
    // hexadecimal digit; "&A" or "0A" gives 10.
    if (const int reg = RegisterOf(upper); reg >= 0) {
      if (!m) return Fail("registers cannot be read here");
      out->kind = Evaluated::kRegister;
      out->value = DebugRegisterValue(*m, static_cast<uint8_t>(reg));
      out->bits = reg == kRegPc ? 16 : 8;
      return true;
    }
    if (const int flag = FlagOf(upper); flag) {
      if (!m) return Fail("flags cannot be read here");
      out->kind = Evaluated::kRegister;
      out->value = (CpuStatus(m->cpu) & flag) ? 1 : 0;
      out->bits = 1;
      return true;
    }
    uint16_t address = 0;
    // A chip's register in two words: "SYSVIA IFR".
    if (upper == "SYSVIA" || upper == "USRVIA" || upper == "USERVIA") {
      size_t j = i;
      while (j < s.size() && s[j] == ' ') ++j;
      size_t k = j;
      while (k < s.size() && IsWordChar(s[k])) ++k;
      if (k > j && ParseIoRegister(word + "_" + s.substr(j, k - j), &address)) {
        i = k;
        out->kind = Evaluated::kAddress;
        out->value = address;
        out->bits = 16;
        return true;
      }
    }
    // Symbols come before chip names, and both before numbers: with a symbol BEEF loaded, "BEEF"
    // is its address and the number has to be typed as "&BEEF".
    if (FindSymbol(symbols, word, &address) || ParseIoRegister(word, &address)) {
      out->kind = Evaluated::kAddress;
      out->value = address;
      out->bits = 16;
      return true;
    }
    uint32_t v = 0;
    if (ParseNumber(word, &v)) {
      // The same 24 bits that Sum keeps. Values beyond &FFFF may pass here; the callers that need
      // 16 bits check for themselves.
      if (v > 0xFFFFFF) return Fail(Quote(word) + " is too large a number");
      out->kind = Evaluated::kAddress;
      out->value = v;
      out->bits = 16;
      return true;
    }
    return Fail(Quote(word) + " is not a number, register or symbol");
  }

  // Works strictly from left to right: "10-2+1" is (&10 - 2) + 1 = &F.
  bool Sum(Evaluated* out) {
    if (!Term(out)) return false;
    for (;;) {
      Space();
      if (i >= s.size() || (s[i] != '+' && s[i] != '-')) return true;
      const char op = s[i++];
      Evaluated rhs;
      if (!Term(&rhs)) return false;
      out->value = op == '+' ? out->value + rhs.value : out->value - rhs.value;
      // A result below zero wraps within 24 bits: "0-1" is &FFFFFF, which ParseAddress then
      // refuses as beyond &FFFF.
      out->value &= 0xFFFFFF;
      // Once something is added or subtracted the result counts as an address, even when the first
      // term was a register or a byte.
      out->kind = Evaluated::kAddress;
      out->bits = 16;
    }
  }
};

// Reads a constant: numbers, symbols and I/O registers, with the whole text used up. *value is
// left alone on failure.
bool NumberOnly(const SymbolTable& symbols, const std::string& text, uint32_t* value,
                std::string* error) {
  Parser p{nullptr, symbols, text, 0, {}};
  Evaluated e;
  // Sum can succeed with text left over. There is no parser message then, so the whole text is
  // quoted instead.
  if (!p.Sum(&e) || !p.AtEnd()) {
    *error = p.error.empty() ? Quote(text) + " is not understood" : p.error;
    return false;
  }
  *value = e.value;
  return true;
}

}  // namespace

// On failure *out may already hold part of the result, such as the 5 of "5+", so it counts only
// when this returns true.
bool Evaluate(const Machine* m, const SymbolTable& symbols, const std::string& text, Evaluated* out,
              std::string* error) {
  Parser p{m, symbols, text, 0, {}};
  if (!p.Sum(out)) {
    *error = p.error;
    return false;
  }
  // AtEnd has skipped the spaces, so p.i is at the first character not understood: "&70 &80"
  // reports "&80".
  if (!p.AtEnd()) {
    *error = Quote(Trim(text.substr(p.i))) + " was not expected";
    return false;
  }
  return true;
}

bool ParseAddress(const Machine* m, const SymbolTable& symbols, const std::string& text,
                  uint16_t* address, std::string* error) {
  Evaluated e;
  if (!Evaluate(m, symbols, text, &e, error)) return false;
  if (e.value > 0xFFFF) {
    *error = Quote(Trim(text)) + " is beyond &FFFF";
    return false;
  }
  *address = static_cast<uint16_t>(e.value);
  return true;
}

// The last colon splits off the length. A text with "::" in it is not split at all but read whole
// as the address, with a length of 1.
bool ParseRange(const SymbolTable& symbols, const std::string& text, uint16_t* first,
                uint16_t* last, std::string* error) {
  const size_t colon = text.rfind(':');
  uint32_t a = 0, length = 1;
  const bool has_length =
      colon != std::string::npos && colon > 0 && text.find("::") == std::string::npos;
  if (!NumberOnly(symbols, has_length ? text.substr(0, colon) : text, &a, error)) return false;
  if (has_length && !NumberOnly(symbols, text.substr(colon + 1), &length, error)) return false;
  // Both ends are inclusive, so the sum may reach &10000: "FF00:100" gives &FF00 to &FFFF. A
  // length of 0 would put last before first.
  if (length == 0 || a > 0xFFFF || length > 0x10000 || a + length > 0x10000) {
    *error = Quote(Trim(text)) + " is not a range within &0000-&FFFF";
    return false;
  }
  *first = static_cast<uint16_t>(a);
  *last = static_cast<uint16_t>(a + length - 1);
  return true;
}

// Spaces and dots become underscores first, so "sysvia ifr", "SYSVIA.IFR" and "SYSVIA_IFR" are one
// name. *address is written only on success.
bool ParseIoRegister(const std::string& text, uint16_t* address) {
  std::string u = Upper(Trim(text));
  for (char& c : u)
    if (c == ' ' || c == '.') c = '_';
  for (const IoName& n : kIoNames) {
    if (u == n.name) {
      *address = n.address;
      return true;
    }
  }
  for (const char* prefix : {"SYSVIA_", "SYSTEM_VIA_", "USRVIA_", "USERVIA_", "USER_VIA_"}) {
    const size_t n = std::strlen(prefix);
    if (u.compare(0, n, prefix) != 0) continue;
    const std::string reg = u.substr(n);
    for (int r = 0; r < 16; ++r) {
      // ORA_NH is a second spelling of register 15, which also covers "ORA.NH" after the dot is
      // replaced.
      if (reg == kViaRegisterNames[r] || (r == 15 && reg == "ORA_NH")) {
        *address = static_cast<uint16_t>((prefix[1] == 'Y' ? 0xFE40 : 0xFE60) + r);
        return true;
      }
    }
  }
  for (const char* page : {"SHEILA_", "FRED_", "JIM_"}) {
    const size_t n = std::strlen(page);
    if (u.compare(0, n, page) != 0) continue;
    uint32_t offset = 0;
    // Each extra space between page and number has become an underscore, which has to go before
    // the number can be read.
    std::string t = u.substr(n);
    while (!t.empty() && t[0] == '_') t = t.substr(1);
    if (!ParseNumber(t, &offset) || offset > 0xFF) return false;
    *address = static_cast<uint16_t>((page[0] == 'S'   ? 0xFE00
                                      : page[0] == 'F' ? 0xFC00
                                                       : 0xFD00) |
                                     offset);
    return true;
  }
  return false;
}

std::string IoRegisterName(uint16_t address) {
  if ((address >> 8) != 0xFE) return "";
  const uint8_t low = address & 0xFF;
  // Each chip's 16 registers repeat over 32 addresses, so &FE5D is SYSVIA_IFR just as &FE4D is.
  if (low >= 0x40 && low < 0x80)
    return std::string(low < 0x60 ? "SYSVIA_" : "USRVIA_") + kViaRegisterNames[low & 15];
  // Where two names share an address the earlier entry of the table wins: &FE08 is shown as
  // ACIA_STATUS.
  for (const IoName& n : kIoNames)
    if (n.address == address) return n.name;
  return "";
}

// Splits the text at the operator, takes a mask off the left side, turns what remains into the
// thing to test, then reads the right side as a constant. *out is reset first and filled only at
// the end, so a failure leaves the empty condition.
bool ParseCondition(const SymbolTable& symbols, const std::string& raw, DebugCondition* out,
                    std::string* error) {
  *out = DebugCondition{};
  const std::string text = Trim(raw);
  if (text.empty()) return true;
  // The comparison operator splits the two sides.
  static constexpr const char* kOps[] = {"==", "!=", "<>", "<=", ">=", "=", "<", ">"};
  static constexpr uint8_t kCompares[] = {kCompareEq, kCompareNe, kCompareNe, kCompareLe,
                                          kCompareGe, kCompareEq, kCompareLt, kCompareGt};
  size_t at = std::string::npos, op_length = 0;
  uint8_t compare = kCompareNe;
  // The table's order decides, not the place in the text. Two-character operators must come first:
  // with "=" ahead of ">=", "X >= 10" would split into "X >" and "10".
  for (size_t k = 0; k < sizeof kOps / sizeof kOps[0] && at == std::string::npos; ++k) {
    const size_t p = text.find(kOps[k]);
    if (p != std::string::npos) {
      at = p;
      op_length = std::strlen(kOps[k]);
      compare = kCompares[k];
    }
  }
  std::string left = Trim(at == std::string::npos ? text : text.substr(0, at));
  const std::string right = at == std::string::npos ? "" : Trim(text.substr(at + op_length));
  // An optional mask: "?&70 & &80".
  uint32_t mask = 0xFFFF;
  // The spaces are required, since & also begins a number. "?&70 & &80" splits into "?&70" and the
  // mask &80.
  if (const size_t amp = left.find(" & "); amp != std::string::npos) {
    if (!NumberOnly(symbols, left.substr(amp + 3), &mask, error)) return false;
    left = Trim(left.substr(0, amp));
  }
  const std::string upper = Upper(left);
  DebugCondition c{};
  c.compare = compare;
  if (const int reg = RegisterOf(upper); reg >= 0) {
    // In the order of RegisterOf's results.
    static constexpr uint8_t kWhat[] = {kDebugA, kDebugX, kDebugY, kDebugS, kDebugP, kDebugPc};
    c.what = kWhat[reg];
  } else if (const int flag = FlagOf(upper); flag) {
    c.what = kDebugP;
    if (mask != 0xFFFF) {
      *error = "a flag takes no mask";
      return false;
    }
    // A flag is tested as its one bit of P, so the mask field is already in use.
    mask = static_cast<uint32_t>(flag);
  } else if (!left.empty() && (left[0] == '?' || left[0] == '!' || left[0] == '[')) {
    std::string inside = left.substr(1);
    if (left[0] == '[') {
      if (inside.empty() || inside.back() != ']') {
        *error = "']' is missing";
        return false;
      }
      inside.pop_back();
    }
    uint32_t a = 0;
    // The address is fixed when the condition is read: "?X" is refused. All the text after the
    // sign belongs to it, so "?&70+1" here tests the byte at &71.
    if (!NumberOnly(symbols, inside, &a, error)) return false;
    if (a > 0xFFFF) {
      *error = "the address is beyond &FFFF";
      return false;
    }
    c.what = left[0] == '!' ? kDebugWord : kDebugByte;
    c.address = static_cast<uint16_t>(a);
  } else {
    *error = Quote(left) + " is not a register, flag or memory byte (?ADDR)";
    return false;
  }
  uint32_t operand = 0;
  if (at == std::string::npos) {
    // "C" alone: the flag is set; "?&70" alone: the byte is not zero.
    operand = 0;
    c.compare = kCompareNe;
  } else if (!NumberOnly(symbols, right, &operand, error)) {
    return false;
  }
  // The flag's bit stays in its place within P, so a typed 1 has to become the mask itself: "Z ==
  // 1" is stored with both mask and operand kFlagZ. Ordering is refused, as the typed 0 or 1 is
  // only a yes or no.
  if (FlagOf(upper) && c.what == kDebugP && mask != 0xFFFF) {
    if (c.compare != kCompareEq && c.compare != kCompareNe) {
      *error = "a flag is compared with == or !=";
      return false;
    }
    if (operand > 1) {
      *error = "a flag is 0 or 1";
      return false;
    }
    operand = operand ? mask : 0;
  }
  // Must come before the casts, which would quietly turn &10041 into &41.
  if (operand > 0xFFFF || mask > 0xFFFF) {
    *error = "the value is beyond &FFFF";
    return false;
  }
  c.mask = static_cast<uint16_t>(mask);
  c.operand = static_cast<uint16_t>(operand);
  *out = c;
  return true;
}

// Quotes inside the text are not escaped, so this suits messages only.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

// *rule and *target are set to "any hit" at once, so they hold that for an empty text and after a
// failure.
bool ParseHitCondition(const std::string& raw, uint8_t* rule, uint32_t* target,
                       std::string* error) {
  std::string text = Trim(raw);
  *rule = kHitsAny;
  *target = 0;
  if (text.empty()) return true;
  uint8_t r = kHitsFrom;
  int plus = 0;
  // The longer signs are tested first; otherwise ">= 5" would match ">" and leave "= 5", which is
  // no number.
  if (text.rfind(">=", 0) == 0) {
    text = text.substr(2);
  } else if (text.rfind("==", 0) == 0) {
    r = kHitsEqual, text = text.substr(2);
  } else if (text.rfind("=", 0) == 0) {
    r = kHitsEqual, text = text.substr(1);
  } else if (text.rfind(">", 0) == 0) {
    // "> 5" is kept as "from the 6th on": rule kHitsFrom with target 5 + 1.
    plus = 1, text = text.substr(1);
  } else if (text.rfind("%", 0) == 0) {
    r = kHitsMultiple, text = text.substr(1);
  }
  uint32_t n = 0;
  if (!DecimalNumber(Trim(text), &n) || n == 0 || n > 1000000000) {
    *error = Quote(Trim(raw)) + " is not a hit count (N, >= N, == N or % N)";
    return false;
  }
  *rule = r;
  *target = n + static_cast<uint32_t>(plus);
  return true;
}
