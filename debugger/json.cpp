// A strict JSON reader (RFC 8259) and writer.
#include "debugger/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Reads JSON text into a tree of Json values and writes such a tree back as text. Reader goes
// through the text once with a cursor, and Value picks the kind from the first character and calls
// itself for the members of objects and arrays. ParseJson builds the tree aside and hands it over
// only when the whole text has been used. Write walks a tree the same way, and the Json methods
// look up and build fields by key.
constexpr int kMaxDepth = 64;

// Refers to the caller's text, which must outlive it. The token methods start with i on the
// token's first character and leave it just past the last on success.
struct Reader {
  const std::string& s;
  size_t i = 0;
  std::string error;

  // Only the first failure is kept, with the offset the cursor had then; callers just pass the
  // false on.
  bool Fail(const char* what) {
    if (error.empty()) error = std::string(what) + " at offset " + std::to_string(i);
    return false;
  }
  void Space() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  // What follows the word is not looked at: "truex" matches here, and the x is then refused by
  // whoever called Value.
  bool Literal(const char* word) {
    size_t k = 0;
    while (word[k]) {
      if (i + k >= s.size() || s[i + k] != word[k]) return Fail("unknown word");
      ++k;
    }
    i += k;
    return true;
  }
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // The length is checked before any digit is read, and i moves only when all four are good.
  bool Hex4(unsigned* out) {
    if (i + 4 > s.size()) return Fail("short \\u escape");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = HexDigit(s[i + k]);
      if (d < 0) return Fail("bad \\u escape");
      v = v * 16 + static_cast<unsigned>(d);
    }
    i += 4;
    *out = v;
    return true;
  }
  // Writes one to four bytes by the size of c: U+20AC becomes E2 82 AC. Surrogates must have been
  // joined or replaced before.
  static void Utf8(std::string& out, unsigned c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  bool String(std::string* out) {
    ++i;  // the opening quote
    for (;;) {
      if (i >= s.size()) return Fail("unterminated string");
      const char c = s[i++];
      if (c == '"') return true;
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in string");
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (i >= s.size()) return Fail("unterminated escape");
      const char e = s[i++];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          unsigned c1 = 0;
          if (!Hex4(&c1)) return false;
          if (c1 >= 0xD800 && c1 < 0xDC00 && i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u') {
            i += 2;
            unsigned c2 = 0;
            if (!Hex4(&c2)) return false;
            if (c2 < 0xDC00 || c2 >= 0xE000) return Fail("bad surrogate pair");
            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
          } else if (c1 >= 0xD800 && c1 < 0xE000) {
            c1 = 0xFFFD;  // a lone surrogate
          }
          Utf8(*out, c1);
          break;
        }
        default: return Fail("bad escape");
      }
    }
  }
  // Checks the grammar by hand before strtod, which would also take "0x10", "inf" or ".5".
  bool Number(double* out) {
    const size_t start = i;
    if (i < s.size() && s[i] == '-') ++i;
    if (i >= s.size()) return Fail("bad number");
    // A leading zero ends the whole part, so "012" reads as 0 and the caller then refuses the "1".
    if (s[i] == '0') {
      ++i;
    } else if (s[i] >= '1' && s[i] <= '9') {
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    } else {
      return Fail("bad number");
    }
    if (i < s.size() && s[i] == '.') {
      ++i;
      if (i >= s.size() || s[i] < '0' || s[i] > '9') return Fail("bad number");
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      if (i >= s.size() || s[i] < '0' || s[i] > '9') return Fail("bad number");
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    *out = std::strtod(s.substr(start, i - start).c_str(), nullptr);
    // strtod gives infinity for a number such as 1e999.
    if (!std::isfinite(*out)) return Fail("number out of range");
    return true;
  }
  bool Value(Json* out, int depth) {
    // The outermost value is at depth 0 and one at depth 65 is refused, which bounds the recursion
    // whatever the input.
    if (depth > kMaxDepth) return Fail("nested too deeply");
    Space();
    if (i >= s.size()) return Fail("unexpected end");
    const char c = s[i];
    if (c == '{') {
      out->kind = Json::kObject;
      ++i;
      Space();
      // The empty object is dealt with before the loop, so a comma must be followed by a key and
      // {"a":1,} fails.
      if (i < s.size() && s[i] == '}') {
        ++i;
        return true;
      }
      for (;;) {
        Space();
        if (i >= s.size() || s[i] != '"') return Fail("expected a key");
        std::string key;
        if (!String(&key)) return false;
        Space();
        if (i >= s.size() || s[i] != ':') return Fail("expected ':'");
        ++i;
        Json value;
        if (!Value(&value, depth + 1)) return false;
        // Order and duplicates are kept; Find returns the first of two equal keys.
        out->fields.emplace_back(std::move(key), std::move(value));
        Space();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == '}') {
          ++i;
          return true;
        }
        return Fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      out->kind = Json::kArray;
      ++i;
      Space();
      if (i < s.size() && s[i] == ']') {
        ++i;
        return true;
      }
      for (;;) {
        Json value;
        if (!Value(&value, depth + 1)) return false;
        out->items.push_back(std::move(value));
        Space();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == ']') {
          ++i;
          return true;
        }
        return Fail("expected ',' or ']'");
      }
    }
    if (c == '"') {
      out->kind = Json::kString;
      return String(&out->text);
    }
    if (c == 't') {
      *out = Json(true);
      return Literal("true");
    }
    if (c == 'f') {
      *out = Json(false);
      return Literal("false");
    }
    if (c == 'n') {
      *out = Json();
      return Literal("null");
    }
    // Whatever starts no other kind is tried as a number, so a stray character is reported as "bad
    // number".
    out->kind = Json::kNumber;
    return Number(&out->number);
  }
};

// Bytes from 0x20 up, UTF-8 included, are copied unchanged apart from the quote and the backslash.
void WriteString(std::string& out, const std::string& text) {
  out += '"';
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          // Holds a backslash, the u, four digits and the closing zero: seven bytes.
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void Write(std::string& out, const Json& v) {
  switch (v.kind) {
    case Json::kNull: out += "null"; break;
    case Json::kBool: out += v.boolean ? "true" : "false"; break;
    case Json::kNumber: {
      char buffer[32];
      // Whole numbers are written without a point or exponent, so 3.0 becomes 3. Below 9e15 a
      // double holds every integer exactly and the cast to long long fits. Others get 17 digits,
      // enough to read the same double back.
      if (v.number == std::floor(v.number) && std::fabs(v.number) < 9e15)
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v.number));
      else
        std::snprintf(buffer, sizeof buffer, "%.17g", v.number);
      out += buffer;
      break;
    }
    case Json::kString: WriteString(out, v.text); break;
    case Json::kArray:
      out += '[';
      for (size_t k = 0; k < v.items.size(); ++k) {
        if (k) out += ',';
        Write(out, v.items[k]);
      }
      out += ']';
      break;
    case Json::kObject:
      out += '{';
      for (size_t k = 0; k < v.fields.size(); ++k) {
        if (k) out += ',';
        WriteString(out, v.fields[k].first);
        out += ':';
        Write(out, v.fields[k].second);
      }
      out += '}';
      break;
  }
}

}  // namespace

// Null when this is no object or lacks the key. The pointer is into this value's own fields.
const Json* Json::Find(const std::string& key) const {
  if (kind != kObject) return nullptr;
  for (const auto& [k, v] : fields)
    if (k == key) return &v;
  return nullptr;
}

// Makes the value an object whatever it was. An existing key keeps its place and gets the new
// value; a new one goes last. Returning *this allows chained calls.
Json& Json::Set(const std::string& key, Json value) {
  kind = kObject;
  for (auto& [k, v] : fields) {
    if (k == key) {
      v = std::move(value);
      return *this;
    }
  }
  fields.emplace_back(key, std::move(value));
  return *this;
}

// Makes the value an array in the same way, and can be chained too.
Json& Json::Push(Json value) {
  kind = kArray;
  items.push_back(std::move(value));
  return *this;
}

// Nothing is converted: a number under the key gives the fallback, as a missing key does.
std::string Json::GetString(const std::string& key, const std::string& fallback) const {
  const Json* v = Find(key);
  return v && v->kind == kString ? v->text : fallback;
}

int64_t Json::GetInt(const std::string& key, int64_t fallback) const {
  const Json* v = Find(key);
  // Written as a negated "less than" so that a NaN also gives the fallback. The bound keeps the
  // cast below within int64_t; it drops any fraction, so 2.9 gives 2.
  if (!v || v->kind != kNumber || !(std::fabs(v->number) < 9e15)) return fallback;
  return static_cast<int64_t>(v->number);
}

bool Json::GetBool(const std::string& key, bool fallback) const {
  const Json* v = Find(key);
  return v && v->kind == kBool ? v->boolean : fallback;
}

// *out is untouched on failure.
bool ParseJson(const std::string& text, Json* out, std::string* error) {
  Reader r{text, 0, {}};
  Json value;
  if (!r.Value(&value, 0)) {
    *error = r.error;
    return false;
  }
  r.Space();
  // Only white space may follow the value: "{} x" fails at offset 3.
  if (r.i != text.size()) {
    *error = "text after the value at offset " + std::to_string(r.i);
    return false;
  }
  *out = std::move(value);
  return true;
}

// Adds no white space, and line breaks inside strings are escaped, so the result is a single line.
std::string WriteJson(const Json& value) {
  std::string out;
  Write(out, value);
  return out;
}
