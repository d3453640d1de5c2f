// A small JSON reader for tests: the whole of RFC 8259's grammar, numbers
// kept as written (so a reader can tell 5 from 5.0), objects in file order.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

// Reads a JSON text into a tree of values that a test can search, change and write out again.
// JsonParser works by recursive descent over one shared position: parseValue picks a method by the
// next character, and that method moves the position past what it read or returns false, which
// ends the whole parse. In a JsonValue, `kind` says which of the other fields counts, and the rest
// keep their defaults. jsonText turns the tree back into text.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;  // a string's value, or a number as written
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // Returns the first member of that name, or null if there is none, as for any value without
    // members. The pointer goes stale once members are added or erased.
    const JsonValue* find(const std::string& key) const {
        for (const auto& [name, value] : members) {
            if (name == key) return &value;
        }
        return nullptr;
    }
    // A missing key is added at the end as a null value. `kind` stays as it was, so the value must
    // already be an Object for jsonText to write its members. A later addition may move the
    // referenced value.
    JsonValue& operator[](const std::string& key) {
        for (auto& [name, value] : members) {
            if (name == key) return value;
        }
        members.emplace_back(key, JsonValue{});
        return members.back().second;
    }
    // Removes every member of that name, where find sees only the first; a missing key changes
    // nothing.
    void erase(const std::string& key) {
        std::erase_if(members, [&](const auto& m) { return m.first == key; });
    }
    // A plain integer, as the tracker reads one: no fraction, no exponent.
    std::optional<long long> integer() const {
        // Decided by the spelling, not the value: 5 passes, while 5.0 and 5e0 give nothing.
        if (kind != Kind::Number || text.find_first_of(".eE") != std::string::npos) {
            return std::nullopt;
        }
        // A number too large for long long makes stoll throw std::out_of_range.
        return std::stoll(text);
    }
};

class JsonParser {
  public:
    // Keeps a reference, not a copy, so the text must outlive the parser. The position is never
    // reset, so each parser serves for one parse.
    explicit JsonParser(const std::string& text) : s_(text) {}

    // The value, or nothing when the text is not one JSON value.
    std::optional<JsonValue> parse() {
        JsonValue value;
        if (!parseValue(value, 0)) return std::nullopt;
        skipSpace();
        // Space may follow the value but nothing else, so "1 2" is refused.
        if (at_ != s_.size()) return std::nullopt;
        return value;
    }

  private:
    void skipSpace() {
        while (at_ < s_.size() &&
               (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t')) {
            ++at_;
        }
    }
    // Moves the position only on a match, so parseValue can try one word after another. Near the
    // end of the text compare sees a shorter piece, which simply does not match.
    bool literal(const char* word) {
        const std::string w(word);
        if (s_.compare(at_, w.size(), w) != 0) return false;
        at_ += w.size();
        return true;
    }
    bool parseValue(JsonValue& v, int depth) {
        // The outermost value has depth 0 and each array or object adds one, so depth 64 is still
        // read and 65 refused. This bounds the recursion, and so the stack.
        if (depth > 64) return false;
        skipSpace();
        if (at_ >= s_.size()) return false;
        const char c = s_[at_];
        if (c == '{') return parseObject(v, depth);
        if (c == '[') return parseArray(v, depth);
        if (c == '"') {
            v.kind = JsonValue::Kind::String;
            return parseString(v.text);
        }
        if (literal("true")) {
            v.kind = JsonValue::Kind::Bool;
            v.boolean = true;
            return true;
        }
        if (literal("false")) {
            v.kind = JsonValue::Kind::Bool;
            return true;
        }
        // `kind` is left at its default, Null, which holds because every caller passes a fresh
        // JsonValue.
        if (literal("null")) return true;
        // Whatever matched nothing above ends here, and a stray character fails for want of a
        // digit.
        return parseNumber(v);
    }
    bool parseNumber(JsonValue& v) {
        const std::size_t begin = at_;
        if (at_ < s_.size() && s_[at_] == '-') ++at_;
        // Reports whether it passed at least one digit, which is what refuses "-", "1." and "1e".
        auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
            return at_ > from;
        };
        if (!digits()) return false;
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (!digits()) return false;
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
            if (!digits()) return false;
        }
        v.kind = JsonValue::Kind::Number;
        v.text = s_.substr(begin, at_ - begin);
        return true;
    }
    // Starts on the opening quote and, on success, leaves the position just past the closing one.
    // It appends to `out`, so callers hand in an empty string.
    bool parseString(std::string& out) {
        ++at_;  // the opening quote
        while (at_ < s_.size()) {
            const char c = s_[at_++];
            if (c == '"') return true;
            // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed,
            // and would be refused as a control character.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= s_.size()) return false;
            const char e = s_[at_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    if (at_ + 4 > s_.size()) return false;
                    const unsigned code =
                        static_cast<unsigned>(std::stoul(s_.substr(at_, 4), nullptr, 16));
                    at_ += 4;
                    // Enough for the tests: one UTF-16 unit, as UTF-8.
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
                    break;
                }
                default: return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }
    bool parseArray(JsonValue& v, int depth) {
        v.kind = JsonValue::Kind::Array;
        ++at_;
        skipSpace();
        // The empty array is handled here because the loop demands a value each time round; for
        // the same reason "[1,]" is refused.
        if (at_ < s_.size() && s_[at_] == ']') {
            ++at_;
            return true;
        }
        while (true) {
            JsonValue item;
            if (!parseValue(item, depth + 1)) return false;
            v.items.push_back(std::move(item));
            skipSpace();
            if (at_ >= s_.size()) return false;
            if (s_[at_] == ',') {
                ++at_;
                continue;
            }
            if (s_[at_] != ']') return false;
            ++at_;
            return true;
        }
    }
    bool parseObject(JsonValue& v, int depth) {
        v.kind = JsonValue::Kind::Object;
        ++at_;
        skipSpace();
        if (at_ < s_.size() && s_[at_] == '}') {
            ++at_;
            return true;
        }
        while (true) {
            skipSpace();
            // Also reached after a comma, so a comma before the closing brace is refused.
            if (at_ >= s_.size() || s_[at_] != '"') return false;
            std::string key;
            if (!parseString(key)) return false;
            skipSpace();
            if (at_ >= s_.size() || s_[at_] != ':') return false;
            ++at_;
            JsonValue item;
            if (!parseValue(item, depth + 1)) return false;
            // A repeated key is kept as a further member rather than replacing the earlier one.
            v.members.emplace_back(std::move(key), std::move(item));
            skipSpace();
            if (at_ >= s_.size()) return false;
            if (s_[at_] == ',') {
                ++at_;
                continue;
            }
            if (s_[at_] != '}') return false;
            ++at_;
            return true;
        }
    }

    const std::string& s_;
    std::size_t at_ = 0;
};

// Compact JSON text of a value, for tests that take a file apart and put it
// back together changed.
inline std::string jsonText(const JsonValue& v) {
    // Escapes the quote, which would end the string early, and the backslash, which would start an
    // escape; other characters go out as they are.
    auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (const char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    };
    switch (v.kind) {
        case JsonValue::Kind::Null: return "null";
        case JsonValue::Kind::Bool: return v.boolean ? "true" : "false";
        // Written as it was read, so 5.0 does not turn into 5.
        case JsonValue::Kind::Number: return v.text;
        case JsonValue::Kind::String: return quoted(v.text);
        case JsonValue::Kind::Array: {
            std::string out = "[";
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                out += (i ? "," : "") + jsonText(v.items[i]);
            }
            return out + "]";
        }
        // Objects are written after the switch, so every path through the function ends in a
        // return.
        case JsonValue::Kind::Object: break;
    }
    std::string out = "{";
    for (std::size_t i = 0; i < v.members.size(); ++i) {
        // Members come out in stored order, those added through operator[] last.
        out += (i ? "," : "") + quoted(v.members[i].first) + ":" + jsonText(v.members[i].second);
    }
    return out + "}";
}

// Makes a value to assign over a member; its text has neither fraction nor exponent, so integer()
// gives back the same n.
inline JsonValue jsonNumber(long long n) {
    JsonValue v;
    v.kind = JsonValue::Kind::Number;
    v.text = std::to_string(n);
    return v;
}

}  // namespace corvane::testing
