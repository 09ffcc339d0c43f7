#include "app/cli/terminal_text.h"

#include "platform/text_width.h"

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at the start of text, with its code point; 0 when the
// first byte starts none (a stray continuation, an overlong form, a surrogate, a cut sequence).
size_t Utf8Letter(std::string_view text, char32_t& code) {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte, narrower after some leads
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (!IsContinuation(byte(i))) {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    return length;
}

bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

void AppendHexEscape(std::string& into, unsigned char byte) {
    static const char digits[] = "0123456789ABCDEF";
    into += "\\x";
    into += digits[byte >> 4];
    into += digits[byte & 0x0F];
}

// Escapes the letter (or the one invalid byte) at the start of text into piece; returns the
// bytes of text it took.
size_t EscapeNextLetter(std::string_view text, std::string& piece) {
    char32_t code = 0;
    size_t length = Utf8Letter(text, code);
    if (length == 0) {
        AppendHexEscape(piece, static_cast<unsigned char>(text[0]));
        return 1;
    }
    if (code == '\\') {
        piece += "\\\\";
    } else if (code == '\n') {
        piece += "\\n";
    } else if (code == '\t') {
        piece += "\\t";
    } else if (IsControl(code)) {
        for (size_t i = 0; i < length; ++i) {
            AppendHexEscape(piece, static_cast<unsigned char>(text[i]));
        }
    } else {
        piece.append(text.substr(0, length));
    }
    return length;
}

}  // namespace

std::string EscapedForTerminal(std::string_view text) {
    std::string escaped;
    while (!text.empty()) {
        text.remove_prefix(EscapeNextLetter(text, escaped));
    }
    return escaped;
}

std::vector<std::string> EscapedPieces(std::string_view text) {
    std::vector<std::string> pieces;
    while (!text.empty()) {
        std::string piece;
        text.remove_prefix(EscapeNextLetter(text, piece));
        pieces.push_back(piece);
    }
    return pieces;
}

int DisplayWidth(std::string_view text) {
    int width = 0;
    while (!text.empty()) {
        char32_t code = 0;
        size_t length = Utf8Letter(text, code);
        // Escaped text holds no invalid byte; one that slipped through takes a column.
        int cells = length == 0 ? 1 : CharacterColumns(code);
        width += cells < 0 ? 1 : cells;
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return width;
}
