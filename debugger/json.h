// JSON values for the Debug Adapter Protocol: a parser that refuses what is
// not JSON (with a depth limit, so no input can exhaust the stack) and a
// writer.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct Json {
  enum Kind : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;                           // kArray
  std::vector<std::pair<std::string, Json>> fields;  // kObject, in order

  Json() = default;
  Json(bool b) : kind(kBool), boolean(b) {}
  Json(int n) : kind(kNumber), number(n) {}
  Json(int64_t n) : kind(kNumber), number(static_cast<double>(n)) {}
  Json(uint64_t n) : kind(kNumber), number(static_cast<double>(n)) {}
  Json(double n) : kind(kNumber), number(n) {}
  Json(const char* s) : kind(kString), text(s) {}
  Json(std::string s) : kind(kString), text(std::move(s)) {}
  static Json Object() {
    Json j;
    j.kind = kObject;
    return j;
  }
  static Json Array() {
    Json j;
    j.kind = kArray;
    return j;
  }

  // An object's field (nullptr when absent or not an object).
  const Json* Find(const std::string& key) const;
  // Sets (or replaces) an object's field; returns *this.
  Json& Set(const std::string& key, Json value);
  Json& Push(Json value);  // an array's next item

  bool IsString() const { return kind == kString; }
  bool IsNumber() const { return kind == kNumber; }
  bool IsObject() const { return kind == kObject; }
  bool IsArray() const { return kind == kArray; }
  // A field's value, or fallback when it is absent or of another kind.
  std::string GetString(const std::string& key, const std::string& fallback = "") const;
  int64_t GetInt(const std::string& key, int64_t fallback = 0) const;
  bool GetBool(const std::string& key, bool fallback = false) const;
};

// False (with a message) for anything that is not one JSON value.
bool ParseJson(const std::string& text, Json* out, std::string* error);
std::string WriteJson(const Json& value);
