/*
 * Parses JSON by recursive descent into a tree of JsonValue nodes, for tests that check JSON
 * output. ParseJson puts a Reader at the start of the text, reads one value and then checks that
 * it reached the end. The reading methods share one offset, move it past what they took and report
 * a fault with false. After a fault the offset therefore still marks where reading stopped, and
 * the error message quotes it.
 */
#include "tests/support/json_value.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace fixture {

namespace {

// text is a reference, so the parsed string must outlive the Reader. at never passes text.size(),
// which keeps the compare in Take from throwing.
struct Reader {
    const std::string& text;
    size_t at = 0;

    void Skip() {
        while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr) {
            ++at;
        }
    }
    // Moves on only after a full match. compare cuts the range at the end of the text, so a word
    // broken off there, such as "tru", is a mismatch.
    bool Take(const char* word) {
        const size_t length = std::strlen(word);
        if (text.compare(at, length, word) != 0) {
            return false;
        }
        at += length;
        return true;
    }
    bool Hex(unsigned& code) {
        code = 0;
        for (int i = 0; i < 4; ++i, ++at) {
            if (at >= text.size() || std::strchr("0123456789abcdefABCDEF", text[at]) == nullptr) {
                return false;
            }
            const char c = text[at];
            code = code * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        return true;
    }
    // Four hex digits reach at most 0xFFFF, so three bytes are the longest form here. For 0xE9 the
    // middle branch gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    bool String(std::string& out) {
        if (!Take("\"")) {
            return false;
        }
        while (at < text.size() && text[at] != '"') {
            const unsigned char c = static_cast<unsigned char>(text[at]);
            if (c < 0x20) {
                return false;
            }
            if (c != '\\') {
                out += text[at++];
                continue;
            }
            if (++at >= text.size()) {
                return false;
            }
            const char e = text[at++];
            // The place found here indexes the table of results below: n is at 5 in both, and
            // gives a line feed.
            const char* plain = std::strchr("\"\\/bfnrt", e);
            if (plain == nullptr && e != 'u') {
                return false;
            }
            if (e == 'u') {
                unsigned code = 0;
                if (!Hex(code)) {
                    return false;
                }
                AppendUtf8(out, code);
            } else {
                out += "\"\\/\b\f\n\r\t"[plain - "\"\\/bfnrt"];
            }
        }
        return Take("\"");
    }
    bool Number(JsonValue& value) {
        const size_t start = at;
        Take("-");
        // A leading zero ends the integer part: of "012" only the 0 is read, and the caller then
        // fails on the "1".
        if (Take("0")) {
        } else if (at < text.size() && text[at] >= '1' && text[at] <= '9') {
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
                ++at;
            }
        } else {
            return false;
        }
        auto digits = [this]() {
            const size_t first = at;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
                ++at;
            }
            return at > first;
        };
        // A point or an exponent mark needs at least one digit after it, so "1." and "1e" fail.
        if (Take(".") && !digits()) {
            return false;
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (!Take("+")) {
                Take("-");
            }
            if (!digits()) {
                return false;
            }
        }
        value.kind = JsonValue::Number;
        value.text = text.substr(start, at - start);
        value.number = std::strtod(value.text.c_str(), nullptr);
        return true;
    }
    bool Value(JsonValue& value, int depth) {
        Skip();
        // The outermost value has depth 0, so 65 nested levels pass and the next one fails; this
        // bounds the recursion.
        if (depth > 64 || at >= text.size()) {
            return false;
        }
        if (Take("null")) {
            value.kind = JsonValue::Null;
            return true;
        }
        if (Take("true") || Take("false")) {
            value.kind = JsonValue::Bool;
            // Both words end in e; the letter before it, u or s, tells true from false.
            value.boolean = text[at - 1] == 'e' && text[at - 2] == 'u';
            return true;
        }
        if (text[at] == '"') {
            value.kind = JsonValue::String;
            return String(value.text);
        }
        if (Take("[")) {
            value.kind = JsonValue::Array;
            Skip();
            if (Take("]")) {
                return true;
            }
            do {
                value.items.emplace_back();
                // Deeper calls grow the child's own items, so the reference to back() stays valid.
                // After a comma another value must follow, so "[1,]" fails.
                if (!Value(value.items.back(), depth + 1)) {
                    return false;
                }
                Skip();
            } while (Take(","));
            return Take("]");
        }
        if (Take("{")) {
            value.kind = JsonValue::Object;
            Skip();
            if (Take("}")) {
                return true;
            }
            do {
                Skip();
                std::string name;
                // A repeated name is refused rather than overwriting the earlier member.
                if (!String(name) || value.members.count(name) != 0) {
                    return false;
                }
                Skip();
                if (!Take(":") || !Value(value.members[name], depth + 1)) {
                    return false;
                }
                Skip();
            } while (Take(","));
            return Take("}");
        }
        return Number(value);
    }
};

}  // namespace

bool ParseJson(const std::string& text, JsonValue& value, std::string& error) {
    Reader reader{text};
    // The Reader adds to the value, so old contents must go first.
    value = JsonValue{};
    if (!reader.Value(value, 0)) {
        error = "not JSON at offset " + std::to_string(reader.at);
        return false;
    }
    reader.Skip();
    if (reader.at != text.size()) {
        error = "more after the value at offset " + std::to_string(reader.at);
        return false;
    }
    return true;
}

}  // namespace fixture
