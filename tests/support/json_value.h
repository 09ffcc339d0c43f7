// A small strict JSON reader for the tests that check the program's JSON lines: it parses one
// value whole, or says where it failed.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace fixture {

struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;  // a string's value, and a number as it was written
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    bool Has(const std::string& name) const { return members.count(name) != 0; }
    const JsonValue& operator[](const std::string& name) const { return members.at(name); }
};

// False, with the offset of the fault in error, when text is not exactly one JSON value
// (spaces around it allowed).
bool ParseJson(const std::string& text, JsonValue& value, std::string& error);

}  // namespace fixture
