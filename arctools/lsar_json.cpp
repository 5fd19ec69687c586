/*
 * Turns lsar's JSON into archive entries in one forward pass, without building a tree. The lexer
 * hands out one token at a time, and parse_lsar tracks the open containers and the key each was
 * opened under, so it can tell from the depth whether a value belongs to the listing or to an
 * entry. An entry's own values gather in a map, and its closing brace has entry_of convert them
 * and add_entry store the result. Names and method texts pass through screen_text on the way, so
 * they are code page 437 afterwards.
 */
#include "arctools/lsar_json.h"

#include <map>
#include <vector>

#include "arctools/names.h"
#include "platform/machine/cp437.h"

namespace arctools {

namespace {

using platform::put_utf8;

// --- a flat reader of lsar's JSON ---

struct Token {
  enum Type { end, open_obj, close_obj, open_arr, close_arr, colon, comma, string, scalar, bad } type = end;
  std::string text;  // a string's value as UTF-8, or a scalar as written
};

// Splits the text into tokens, decoding string escapes but checking no grammar. Each call of
// next() that does not return `end` moves forward by at least one character, which is what lets
// parse_lsar's loop finish on any input.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}
  Token next() {
    Token t;
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
    if (p_ >= s_.size()) return t;
    char c = s_[p_];
    switch (c) {
      case '{': ++p_; t.type = Token::open_obj; return t;
      case '}': ++p_; t.type = Token::close_obj; return t;
      case '[': ++p_; t.type = Token::open_arr; return t;
      case ']': ++p_; t.type = Token::close_arr; return t;
      case ':': ++p_; t.type = Token::colon; return t;
      case ',': ++p_; t.type = Token::comma; return t;
      case '"': return string();
      default: break;
    }
    // A scalar is whatever stands before the next delimiter, unchecked: -12.5, null and true come
    // back as written, and number() judges them later.
    std::size_t start = p_;
    while (p_ < s_.size() && std::string_view("{}[]:,\" \n\r\t").find(s_[p_]) == std::string_view::npos) ++p_;
    t.type = p_ > start ? Token::scalar : Token::bad;
    t.text = std::string(s_.substr(start, p_ - start));
    if (t.type == Token::bad) ++p_;
    return t;
  }

 private:
  unsigned hex4() {
    if (p_ + 4 > s_.size()) return 0xFFFD;
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      char h = s_[p_++];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f') v |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') v |= static_cast<unsigned>(h - 'A' + 10);
      else return 0xFFFD;
    }
    return v;
  }
  Token string() {
    Token t;
    t.type = Token::string;
    ++p_;
    while (p_ < s_.size()) {
      char c = s_[p_++];
      if (c == '"') return t;
      if (c != '\\') {
        t.text += c;
        continue;
      }
      if (p_ >= s_.size()) break;
      char e = s_[p_++];
      switch (e) {
        case 'n': t.text += '\n'; break;
        case 'r': t.text += '\r'; break;
        case 't': t.text += '\t'; break;
        case 'b': t.text += '\b'; break;
        case 'f': t.text += '\f'; break;
        case 'u': {
          char32_t u = hex4();
          // Characters above U+FFFF come as two escapes, a high and a low surrogate. For D83D DE00
          // this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner
          // becomes U+FFFD, since it has no UTF-8 form.
          if (u >= 0xD800 && u < 0xDC00 && p_ + 1 < s_.size() && s_[p_] == '\\' && s_[p_ + 1] == 'u') {
            p_ += 2;
            char32_t lo = hex4();
            u = lo >= 0xDC00 && lo < 0xE000 ? 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00) : 0xFFFD;
          } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
          }
          put_utf8(t.text, u);
          break;
        }
        // Covers the quote, the backslash and the slash, which stand for themselves.
        default: t.text += e; break;
      }
    }
    // The text ended before the closing quote; parse_lsar rejects the listing on this token.
    t.type = Token::bad;
    return t;
  }

  std::string_view s_;
  std::size_t p_ = 0;
};

// The whole part at the start of a scalar: "12.7" gives 12, "-3" gives -3, and a word such as
// "null" gives 0 because the loop stops at its first letter. An empty text or a lone "-" gives no
// number.
std::optional<long long> number(const std::string& s) {
  if (s.empty()) return std::nullopt;
  std::size_t k = 0;
  bool neg = s[0] == '-';
  if (neg) k = 1;
  if (k >= s.size()) return std::nullopt;
  unsigned long long v = 0;
  for (; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9') break;  // a fraction or an exponent: the whole part
    v = v * 10 + static_cast<unsigned>(s[k] - '0');
    if (v > (1ULL << 62)) return std::nullopt;
  }
  long long r = static_cast<long long>(v);
  return neg ? -r : r;
}

using Fields = std::map<std::string, Token>;

// A missing key, a text without a number and a negative number all give 0, so a caller that must
// tell "absent" from "zero" has to look the key up itself.
std::uint64_t field_u64(const Fields& f, const char* key) {
  auto it = f.find(key);
  if (it == f.end()) return 0;
  auto n = number(it->second.text);
  return n && *n > 0 ? static_cast<std::uint64_t>(*n) : 0;
}

bool field_true(const Fields& f, const char* key) { return field_u64(f, key) != 0; }

// Keys that are missing leave Entry's own defaults or a zero, so an entry with few fields still
// converts.
Entry entry_of(const Fields& f, int volume) {
  Entry e;
  e.volume = volume;
  if (auto it = f.find("XADIndex"); it != f.end())
    if (auto n = number(it->second.text)) e.index = static_cast<long>(*n);
  if (auto it = f.find("XADFileName"); it != f.end()) e.name = screen_text(it->second.text, &e.exact);
  e.dir = field_true(f, "XADIsDirectory");
  e.link = field_true(f, "XADIsLink") || field_true(f, "XADIsHardLink") || field_true(f, "XADIsCharacterDevice") ||
           field_true(f, "XADIsBlockDevice") || field_true(f, "XADIsFIFO");
  // The mask keeps the file type bits of a Unix mode: 0040000 is a directory, 0100000 a regular
  // file, 0 means no type was given. Any other type counts as a link, for example 0120777, which
  // masks to 0120000, a symbolic link.
  auto perm = field_u64(f, "XADPosixPermissions") & 0170000;
  if (perm == 0040000) e.dir = true;
  if (perm != 0 && perm != 0100000 && perm != 0040000) e.link = true;
  e.fork = field_true(f, "XADIsResourceFork");
  e.encrypted = field_true(f, "XADIsEncrypted");
  e.size = field_u64(f, "XADFileSize");
  e.packed = field_u64(f, "XADCompressedSize");
  if (auto it = f.find("XADCompressionName"); it != f.end()) e.method = screen_text(it->second.text);
  // Nineteen characters are the length of "1980-01-01 00:00:00", the form add_listed builds for
  // the text listings; a time zone after it is dropped.
  if (auto it = f.find("XADLastModificationDate"); it != f.end() && it->second.text.size() >= 19)
    e.stamp = it->second.text.substr(0, 19);
  for (const char* key : {"ZipCRC32", "ARJCRC32"})
    if (auto it = f.find(key); it != f.end())
      if (auto n = number(it->second.text)) {
        e.crc = static_cast<std::uint32_t>(*n);
        e.crc_bits = 32;
      }
  // These come after the 32-bit keys, so a 16-bit CRC wins if an entry has both.
  for (const char* key : {"LHACRC16", "ARCCRC16"})
    if (auto it = f.find(key); it != f.end())
      if (auto n = number(it->second.text)) {
        e.crc = static_cast<std::uint32_t>(*n) & 0xFFFF;
        e.crc_bits = 16;
      }
  if (f.count("ARCMethod")) e.method_number = static_cast<int>(field_u64(f, "ARCMethod") & 0xFF);
  e.data_at = field_u64(f, "XADDataOffset");
  // In ARJ's flags 0x04 says the file goes on in the next volume, 0x08 that it began in an earlier
  // one.
  auto arj = field_u64(f, "ARJFlags");
  e.continues = arj & 0x04;
  e.continued = arj & 0x08;
  return e;
}

}  // namespace

// On false, `into` may already hold entries and a format from the part that was read, so the
// caller must not rely on it being unchanged.
bool parse_lsar(std::string_view json, Contents& into, int volume) {
  Lexer lex(json);
  // The containers open at the current point, and the key each object is at.
  std::vector<char> stack;
  // Runs in step with the stack: keys[1] is the root's key under which the second container was
  // opened, which is how in_contents recognises everything inside lsarContents.
  std::vector<std::string> keys;
  std::string key;
  // True where the next string is a key: after "{" and after a comma inside an object. A colon or
  // a closing bracket clears it.
  bool want_key = false;
  bool seen_contents = false;
  Fields fields;
  for (;;) {
    Token t = lex.next();
    if (t.type == Token::end) break;
    if (t.type == Token::bad) return false;
    // Where the token is: 1 = the root object, 2 = lsarContents' array, 3 = an entry.
    const std::size_t depth = stack.size();
    const bool in_contents = keys.size() >= 2 && keys[1] == "lsarContents";
    switch (t.type) {
      case Token::open_obj:
      case Token::open_arr:
        // Starts each entry empty, so that a field the last entry had and this one lacks is not
        // carried over.
        if (depth == 2 && in_contents && t.type == Token::open_obj) fields.clear();
        stack.push_back(t.type == Token::open_obj ? '{' : '[');
        keys.push_back(key);
        want_key = t.type == Token::open_obj;
        if (depth == 1 && key == "lsarContents") seen_contents = true;
        break;
      case Token::close_obj:
      case Token::close_arr:
        if (stack.empty() || stack.back() != (t.type == Token::close_obj ? '{' : '[')) return false;
        // `depth` was taken before the pop, so the entry's own brace still counts: root, array and
        // entry make 3.
        if (depth == 3 && in_contents && t.type == Token::close_obj) add_entry(into, entry_of(fields, volume));
        stack.pop_back();
        keys.pop_back();
        key.clear();
        want_key = false;
        break;
      case Token::colon:
        want_key = false;
        break;
      case Token::comma:
        want_key = !stack.empty() && stack.back() == '{';
        break;
      case Token::string:
      case Token::scalar:
        if (want_key && t.type == Token::string) {
          key = t.text;
          break;
        }
        // Only the entry's direct values are kept; those in a nested array or object lie at depth
        // 4 or more. A repeated key keeps its last value.
        if (depth == 3 && in_contents && stack.back() == '{') fields[key] = t;
        if (depth == 1) {
          if (key == "lsarFormatName") into.format = t.text;
          // An error reported by lsar marks the contents as damaged but does not stop the reading,
          // so the entries it did list are kept.
          if (key == "lsarError" && number(t.text).value_or(0) != 0) into.damaged = true;
        }
        break;
      default:
        break;
    }
    // The root object has closed, so text after it is not read.
    if (stack.empty() && seen_contents) break;
  }
  // A listing cut off in the middle leaves containers open and is refused here, as is JSON without
  // lsarContents.
  return seen_contents && stack.empty();
}

}  // namespace arctools
