// A small JSON reader for the fixtures' manifests and expected listings.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"

namespace json {

// Reads JSON text into a tree of values by recursive descent. Parsing one value consumes it from a
// shared position, and arrays and objects call back into the same step for their members, so
// nesting in the text becomes nesting of calls. Malformed text ends in an exception rather than a
// partial tree. The finished tree owns its strings and children and no longer needs the source
// text.
struct Value {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> fields;

    bool Has(const std::string& key) const { return kind == Object && fields.count(key) != 0; }
    // A missing key yields one shared Null value, and a non-object has no fields, so chained
    // lookups such as a["x"]["y"] end in Null instead of throwing. Indexing by number throws when
    // out of range.
    const Value& operator[](const std::string& key) const {
        static const Value kNull;
        auto it = fields.find(key);
        return it == fields.end() ? kNull : it->second;
    }
    const Value& operator[](size_t i) const { return items.at(i); }
    // Drops any fraction toward zero. Numbers are held as double, so integers are exact only up to
    // 2^53.
    int64_t Int() const { return static_cast<int64_t>(number); }
    bool IsNull() const { return kind == Null; }
};

class Parser {
public:
    explicit Parser(const std::string& s) : s_(s) {}
    Value Parse() {
        Value v = ParseValue();
        Skip();
        // Only blanks may follow the top-level value: "1 2" stops with the position on the 2 and
        // throws.
        if (pos_ != s_.size()) throw std::runtime_error("trailing text");
        return v;
    }

private:
    void Skip() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) ++pos_;
    }
    // Leaves the position on a non-blank character, which lets ParseValue compare keywords and
    // numbers directly at pos_.
    char Peek() {
        Skip();
        if (pos_ >= s_.size()) throw std::runtime_error("unexpected end");
        return s_[pos_];
    }
    void Expect(char c) {
        if (Peek() != c) throw std::runtime_error(std::string("expected ") + c);
        ++pos_;
    }
    Value ParseValue() {
        char c = Peek();
        Value v;
        if (c == '{') {
            v.kind = Value::Object;
            ++pos_;
            if (Peek() == '}') {
                ++pos_;
                return v;
            }
            for (;;) {
                std::string key = ParseString();
                Expect(':');
                // A repeated key overwrites the earlier value.
                v.fields[key] = ParseValue();
                if (Peek() == ',') {
                    ++pos_;
                    // After a comma another key is required, so a closing brace there throws in
                    // ParseString.
                    continue;
                }
                Expect('}');
                return v;
            }
        }
        if (c == '[') {
            v.kind = Value::Array;
            ++pos_;
            if (Peek() == ']') {
                ++pos_;
                return v;
            }
            for (;;) {
                v.items.push_back(ParseValue());
                if (Peek() == ',') {
                    ++pos_;
                    continue;
                }
                Expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = Value::String;
            v.text = ParseString();
            return v;
        }
        if (s_.compare(pos_, 4, "true") == 0) {
            pos_ += 4;
            v.kind = Value::Bool;
            v.boolean = true;
            return v;
        }
        if (s_.compare(pos_, 5, "false") == 0) {
            pos_ += 5;
            v.kind = Value::Bool;
            return v;
        }
        if (s_.compare(pos_, 4, "null") == 0) {
            pos_ += 4;
            return v;
        }
        size_t used = 0;
        v.kind = Value::Number;
        // `used` reports how many characters formed the number: for "12," it is 2, leaving the
        // position on the comma. Text that starts no number makes stod throw.
        v.number = std::stod(s_.substr(pos_, 40), &used);
        pos_ += used;
        return v;
    }
    static void AppendUtf8(std::string& out, uint32_t c) {
        std::u16string units;
        if (c >= 0x10000) {
            // Code points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // giving 0xD83D and 0xDE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
        out += text::ToUtf8(units);
    }
    std::string ParseString() {
        Expect('"');
        std::string out;
        // Reads characters directly instead of through Peek, which would drop blanks inside the
        // string.
        while (pos_ < s_.size() && s_[pos_] != '"') {
            char c = s_[pos_++];
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            char e = s_.at(pos_++);
            switch (e) {
                case 'n': out.push_back('\n'); break;
                case 't': out.push_back('\t'); break;
                case 'r': out.push_back('\r'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'u': {
                    uint32_t u = static_cast<uint32_t>(std::stoul(s_.substr(pos_, 4), nullptr, 16));
                    pos_ += 4;
                    if (u >= 0xD800 && u < 0xDC00 && s_.compare(pos_, 2, "\\u") == 0) {
                        uint32_t low = static_cast<uint32_t>(std::stoul(s_.substr(pos_ + 2, 4), nullptr, 16));
                        pos_ += 6;
                        // Joins the two halves: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
                        // 0x1F600.
                        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    }
                    AppendUtf8(out, u);
                    break;
                }
                // Covers the escaped quote, backslash and slash, which stand for themselves.
                default: out.push_back(e);
            }
        }
        // Throws if the text ended before the closing quote.
        Expect('"');
        return out;
    }

    // A reference, not a copy: the text must outlive the parser.
    const std::string& s_;
    size_t pos_ = 0;
};

inline Value Parse(const std::string& text) { return Parser(text).Parse(); }

}  // namespace json
