/*
 * Turns the text listings of three decoders (lsar's JSON, `unzip -v` tables, nomarch's tabbed
 * lines) into one Catalogue of entries, then answers questions about it: which member a DOS name
 * means, which members can be asked for, and what the listing looks like. A parser appends to the
 * Catalogue it is given, so the volumes of a set are parsed one after another in rising order, and
 * close_volumes comes after the last. Names are kept as code page 437 bytes from then on, and
 * matching, marking and printing rely on that. The CRC functions at the end stand apart and share
 * no state with the rest.
 */
#include "arctools/catalogue.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <unordered_set>

#include "hostdata/cp437.h"

namespace arctools {

namespace {

using hostdata::put_utf8;

// The byte code page 437 has for `c`; 0 when it has none (or `c` is a control).
unsigned char byte437(char32_t c) {
  // ASCII maps to itself. 0x7F to 0x9F have no printable form and give 0, which callers read as
  // "no such byte".
  if (c >= 0x20 && c < 0x7F) return static_cast<unsigned char>(c);
  if (c < 0xA0) return 0;
  // Built once, on first use, by turning the byte-to-code-point table round. The two extra keys
  // let look-alike characters share a byte.
  static const std::map<char32_t, unsigned char> table = [] {
    std::map<char32_t, unsigned char> m;
    for (int k = 0; k < 128; ++k) m[hostdata::cp437(static_cast<std::uint8_t>(0x80 + k))] = static_cast<unsigned char>(0x80 + k);
    m[0x03BC] = 0xE6;  // micro sign and Greek mu look alike
    m[0x2022] = 0xF9;
    return m;
  }();
  auto it = table.find(c);
  return it == table.end() ? 0 : it->second;
}

// Case pairs of code page 437 (lower, upper) beyond ASCII.
unsigned char fold437(unsigned char c) {
  // Only a lower case letter with a capital in the code page changes; 0x81 becomes 0x9A, for
  // instance. Other bytes come back as they are, so folding twice gives the same as folding once.
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  static constexpr unsigned char pairs[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                                               {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
  for (const auto& p : pairs)
    if (c == p[0]) return p[1];
  return c;
}

// The next code point of UTF-8 text at `p` (advanced); U+FFFD for a bad sequence.
char32_t next_utf8(std::string_view s, std::size_t& p) {
  // `p` must be inside `s` on entry. At least one byte is consumed, so a loop over the text always
  // ends.
  auto b = static_cast<unsigned char>(s[p++]);
  if (b < 0x80) return b;
  int more = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (more < 0) return 0xFFFD;
  // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for 1, 2 or 3 following bytes. C3
  // BC gives 3, then (3 << 6) | 0x3C = 0xFC.
  char32_t c = b & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    // The byte that breaks the sequence is not consumed, so decoding starts again at it: E2 41
    // gives U+FFFD and then 'A', and no good character is swallowed.
    if (p >= s.size() || (static_cast<unsigned char>(s[p]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(s[p++]) & 0x3F);
  }
  return c;
}

// --- a flat reader of lsar's JSON ---

struct Token {
  enum Type { end, open_obj, close_obj, open_arr, close_arr, colon, comma, string, scalar, bad } type = end;
  std::string text;  // a string's value as UTF-8, or a scalar as written
};

// Splits JSON into tokens without checking that they follow each other sensibly; parse_lsar does
// the nesting. It holds a view, so the text must outlive it.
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
    // Numbers and bare words run up to the next delimiter and are kept as written; number()
    // interprets them later, and only for the fields that are wanted.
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
    // Skips the opening quote. Unescaped bytes are copied as they stand, so UTF-8 in the input
    // passes through whole.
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
          // Characters above U+FFFF come as two escapes. D83D then DE00 gives 0x10000 + (0x3D <<
          // 10) + 0x200 = 0x1F600. If the second is not a low surrogate, the pair becomes a single
          // U+FFFD.
          if (u >= 0xD800 && u < 0xDC00 && p_ + 1 < s_.size() && s_[p_] == '\\' && s_[p_ + 1] == 'u') {
            p_ += 2;
            char32_t lo = hex4();
            u = lo >= 0xDC00 && lo < 0xE000 ? 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00) : 0xFFFD;
          } else if (u >= 0xD800 && u < 0xE000) {
            // A surrogate on its own is no character and has no valid UTF-8 form, so it is
            // replaced before it is encoded.
            u = 0xFFFD;
          }
          put_utf8(t.text, u);
          break;
        }
        default: t.text += e; break;
      }
    }
    // The input ended inside the string. `bad` makes parse_lsar give up, so a cut-off value is
    // never stored.
    t.type = Token::bad;
    return t;
  }

  std::string_view s_;
  std::size_t p_ = 0;
};

// Reads the leading integer: "12.75" gives 12, while an empty text or a lone "-" gives nothing.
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

// A missing, unreadable or negative field reads as 0, so callers cannot tell "absent" from 0.
// Where that matters, as with the index and the CRC, entry_of calls number() itself.
std::uint64_t field_u64(const Fields& f, const char* key) {
  auto it = f.find(key);
  if (it == f.end()) return 0;
  auto n = number(it->second.text);
  return n && *n > 0 ? static_cast<std::uint64_t>(*n) : 0;
}

bool field_true(const Fields& f, const char* key) { return field_u64(f, key) != 0; }

// Builds an Entry from the fields collected for one JSON object. Fields that are missing leave the
// Entry's defaults or become 0, and `volume` is stored so that add_entry can tell parts in
// different volumes apart.
Entry entry_of(const Fields& f, int volume) {
  Entry e;
  e.volume = volume;
  if (auto it = f.find("XADIndex"); it != f.end())
    if (auto n = number(it->second.text)) e.index = static_cast<long>(*n);
  // Must go through `exact`: a name with a character that code page 437 lacks is shown with '?',
  // and the flag keeps find_member from matching that altered name.
  if (auto it = f.find("XADFileName"); it != f.end()) e.name = screen_text(it->second.text, &e.exact);
  e.dir = field_true(f, "XADIsDirectory");
  e.link = field_true(f, "XADIsLink") || field_true(f, "XADIsHardLink") || field_true(f, "XADIsCharacterDevice") ||
           field_true(f, "XADIsBlockDevice") || field_true(f, "XADIsFIFO");
  // The file type bits of a POSIX mode. 0 means that no type was given and leaves the flags alone;
  // a type that is neither directory nor regular file is treated as a link.
  auto perm = field_u64(f, "XADPosixPermissions") & 0170000;
  if (perm == 0040000) e.dir = true;
  if (perm != 0 && perm != 0100000 && perm != 0040000) e.link = true;
  e.fork = field_true(f, "XADIsResourceFork");
  e.encrypted = field_true(f, "XADIsEncrypted");
  e.size = field_u64(f, "XADFileSize");
  e.packed = field_u64(f, "XADCompressedSize");
  if (auto it = f.find("XADCompressionName"); it != f.end()) e.method = screen_text(it->second.text);
  if (auto it = f.find("XADLastModificationDate"); it != f.end() && it->second.text.size() >= 19)
    e.stamp = it->second.text.substr(0, 19);
  // A CRC is set only when the field is there, so a real CRC of 0 stays different from no CRC.
  // `crc_bits` records the width, which crc_of needs to print it.
  for (const char* key : {"ZipCRC32", "ARJCRC32"})
    if (auto it = f.find(key); it != f.end())
      if (auto n = number(it->second.text)) {
        e.crc = static_cast<std::uint32_t>(*n);
        e.crc_bits = 32;
      }
  for (const char* key : {"LHACRC16", "ARCCRC16"})
    if (auto it = f.find(key); it != f.end())
      if (auto n = number(it->second.text)) {
        e.crc = static_cast<std::uint32_t>(*n) & 0xFFFF;
        e.crc_bits = 16;
      }
  auto arj = field_u64(f, "ARJFlags");
  e.continues = arj & 0x04;
  e.continued = arj & 0x08;
  return e;
}

// Joins a member split over volumes into one entry. Parts of 700 and 500 bytes become one entry of
// 1200 that keeps the name, index and volume of the first. A part whose predecessor is not the
// last entry is added as an entry of its own.
void add_entry(Catalogue& c, Entry e) {
  if (e.continued && !c.entries.empty() && c.entries.back().continues && c.entries.back().volume < e.volume) {
    Entry& whole = c.entries.back();
    whole.size += e.size;
    whole.packed += e.packed;
    // Takes over the new part's flag: if it is set, a third part can still join; if not, the
    // member is complete and close_volumes leaves it alone.
    whole.continues = e.continues;
    whole.parts += 1;
    whole.crc.reset();  // each part carries the CRC of its own bytes
    whole.encrypted = whole.encrypted || e.encrypted;
    return;
  }
  c.entries.push_back(std::move(e));
}

}  // namespace

// Gives exactly one byte per code point, so the length of the result is its width on screen.
// `exact` may be null; otherwise it is set to false as soon as one character had to become '?',
// and to true for an empty text.
std::string screen_text(std::string_view utf8, bool* exact) {
  std::string out;
  bool all = true;
  for (std::size_t p = 0; p < utf8.size();) {
    char32_t c = next_utf8(utf8, p);
    unsigned char b = byte437(c);
    if (b == 0 || c == 0x2028 || c == 0x2029) {
      out += '?';
      all = false;
    } else {
      out += static_cast<char>(b);
    }
  }
  if (exact) *exact = all;
  return out;
}

// Walks the tokens with an explicit stack and keeps only what sits at two places: values directly
// in the root object and values directly in an element of lsarContents. Deeper values are passed
// over. Entries are added as each object closes, so after a false result `into` may already hold
// some of them.
bool parse_lsar(std::string_view json, Catalogue& into, int volume) {
  Lexer lex(json);
  // The containers open at the current point, and the key each object is at.
  std::vector<char> stack;
  // Pushed and popped together with `stack`. keys[1] is the key under which the second container
  // was opened, and that tells whether the current point is inside lsarContents.
  std::vector<std::string> keys;
  std::string key;
  // Tells a key from a string value: set after '{' and after a comma inside an object, cleared by
  // a colon.
  bool want_key = false;
  bool seen_contents = false;
  Fields fields;
  for (;;) {
    Token t = lex.next();
    if (t.type == Token::end) break;
    // Depth is taken before the token changes the stack, so both the opening '[' of the array and
    // its closing ']' are judged from outside and inside respectively: an entry opens at depth 2
    // and closes at depth 3.
    if (t.type == Token::bad) return false;
    // Where the token is: 1 = the root object, 2 = lsarContents' array, 3 = an entry.
    const std::size_t depth = stack.size();
    const bool in_contents = keys.size() >= 2 && keys[1] == "lsarContents";
    switch (t.type) {
      case Token::open_obj:
      case Token::open_arr:
        // Without this, a field that the next entry lacks would keep the value of the previous
        // one.
        if (depth == 2 && in_contents && t.type == Token::open_obj) fields.clear();
        stack.push_back(t.type == Token::open_obj ? '{' : '[');
        keys.push_back(key);
        want_key = t.type == Token::open_obj;
        if (depth == 1 && key == "lsarContents") seen_contents = true;
        break;
      case Token::close_obj:
      case Token::close_arr:
        // A closing bracket has to match the innermost open one; otherwise the depth could no
        // longer be trusted to locate entries.
        if (stack.empty() || stack.back() != (t.type == Token::close_obj ? '{' : '[')) return false;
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
        // If a key comes twice in an entry, the later value stays.
        if (depth == 3 && in_contents && stack.back() == '{') fields[key] = t;
        if (depth == 1) {
          if (key == "lsarFormatName") into.format = t.text;
          // Only ever set here, never cleared, so one volume with an error marks the whole
          // catalogue as damaged.
          if (key == "lsarError" && number(t.text).value_or(0) != 0) into.damaged = true;
        }
        break;
      default:
        break;
    }
    // Stops once the root has closed; text after it is not read.
    if (stack.empty() && seen_contents) break;
  }
  // Input that ends with containers still open gives false, so a truncated listing is not taken
  // for a full one.
  return seen_contents && stack.empty();
}

namespace {

// The lines of `text`, without their line feeds (nor a CR before one).
std::vector<std::string_view> split_lines(std::string_view text) {
  // The results are views into `text`, which must outlive them. A last line without a line feed is
  // kept; a final line feed adds no empty line.
  std::vector<std::string_view> v;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(at, end - at);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    v.push_back(l);
    at = end + 1;
  }
  return v;
}

// At most `most` blank-separated words of `l` from `from`; `end` is set
// to where the last one taken ends.
std::vector<std::string_view> words(std::string_view l, std::size_t from, std::size_t most, std::size_t& end) {
  std::vector<std::string_view> f;
  std::size_t p = from;
  while (f.size() < most) {
    while (p < l.size() && l[p] == ' ') ++p;
    std::size_t q = p;
    while (q < l.size() && l[q] != ' ') ++q;
    if (q == p) break;
    f.push_back(l.substr(p, q - p));
    p = q;
  }
  // When all `most` words were found, this is right behind the last one, with the blanks after it
  // still unread. parse_unzip_v needs that to find where the name starts.
  end = p;
  return f;
}

// At most 15 digits, so the sum cannot overflow 64 bits. On failure `out` may hold a partial value
// and must not be used.
bool decimal(std::string_view v, std::uint64_t& out) {
  out = 0;
  if (v.empty() || v.size() > 15) return false;
  for (char ch : v) {
    if (ch < '0' || ch > '9') return false;
    out = out * 10 + static_cast<unsigned>(ch - '0');
  }
  return true;
}

// Eight digits fill the 32 bits exactly; a longer text is refused rather than losing its top
// digits.
bool hexadecimal(std::string_view v, std::uint32_t& out) {
  out = 0;
  if (v.empty() || v.size() > 8) return false;
  for (char ch : v) {
    int d = ch >= '0' && ch <= '9'   ? ch - '0'
            : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
            : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                     : -1;
    if (d < 0) return false;
    out = (out << 4) | static_cast<std::uint32_t>(d);
  }
  return true;
}

// A stored name given as its bytes (code page 437): control bytes as '?'.
void set_name(Entry& e, std::string_view raw) {
  // Bytes from 0x80 up are kept, as they are already in the screen's code page. `exact` is only
  // cleared here, so a name with a replaced byte can be listed but not asked for.
  for (char ch : raw) {
    auto b = static_cast<unsigned char>(ch);
    bool control = b < 0x20 || b == 0x7F;
    e.name += control ? '?' : ch;
    if (control) e.exact = false;
  }
}

}  // namespace

// Reads the rows between the two dashed lines and skips those that do not have the expected shape.
// In the sample row, the first 7 is the size, the second the packed size, and the name starts two
// blanks after the CRC. The result tells whether `into` holds entries at all, those from before
// the call included.
bool parse_unzip_v(std::string_view text, Catalogue& into) {
  //  Length   Method    Size  Cmpr    Date    Time   CRC-32   Name
  // --------  ------  ------- ---- ---------- ----- --------  ----
  //       7  Stored        7   0% 1980-01-01 00:00 46ce8aac  CAF.TXT
  // --------          -------  ---                            -------
  bool in_table = false;
  // Counts the accepted rows from 0, directories among them.
  long index = 0;
  for (std::string_view l : split_lines(text)) {
    if (l.rfind("--------", 0) == 0) {
      if (in_table) break;
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    // Seven fields, then two blanks and the name.
    std::size_t p = 0;
    auto f = words(l, 0, 7, p);
    Entry e;
    std::uint32_t crc = 0;
    // The name is taken by position and not as an eighth word, because it may hold blanks itself.
    // The exact field widths keep other text from passing as a row.
    if (f.size() < 7 || p + 2 > l.size() || l.substr(p, 2) != "  " || f[6].size() != 8 || f[4].size() != 10 ||
        f[5].size() != 5 || !decimal(f[0], e.size) || !decimal(f[2], e.packed) || !hexadecimal(f[6], crc))
      continue;
    e.index = index++;
    std::string_view raw = l.substr(p + 2);
    // The table marks a directory by a slash at the end. It is removed here, and shown_name puts a
    // backslash back.
    e.dir = !raw.empty() && raw.back() == '/';
    if (e.dir) raw.remove_suffix(1);
    set_name(e, raw);
    e.method = screen_text(f[1]);
    // Seconds are added to give the stamp the same 19 characters as the one from lsar, so date_of
    // handles both.
    e.stamp = std::string(f[4]) + " " + std::string(f[5]) + ":00";
    e.crc = crc;
    e.crc_bits = 32;
    into.entries.push_back(std::move(e));
  }
  into.format = "Zip";
  into.by_unzip = true;
  return !into.entries.empty();
}

// Each record is a name, a tab, a method, a tab and five numeric fields. As a name may contain
// line feeds, a line without a tab is held back as the start of the name on a later line. The
// entries end up in the same form as those of the other parsers.
bool parse_nomarch_lv(std::string_view text, Catalogue& into) {
  std::string pending;  // the first lines of a name that holds line feeds
  bool have_pending = false;
  long index = 0;
  for (std::string_view l : split_lines(text)) {
    std::size_t tab = l.find('\t');
    if (tab == std::string_view::npos) {
      if (have_pending) pending += '\n';
      pending += l;
      have_pending = true;
      continue;
    }
    // The line feeds are put back between the pieces, and set_name then turns each into '?': "A"
    // and "B" on two lines give "A?B", which is not exact.
    std::string raw = have_pending ? pending + '\n' + std::string(l.substr(0, tab)) : std::string(l.substr(0, tab));
    // Cleared before the checks below, so a record that is skipped leaves nothing behind for the
    // next name.
    pending.clear();
    have_pending = false;
    while (!raw.empty() && raw.back() == ' ') raw.pop_back();
    std::size_t tab2 = l.find('\t', tab + 1);
    if (raw.empty() || tab2 == std::string_view::npos) continue;
    // packed size, size, date, time, CRC
    std::size_t p = 0;
    // Asks for six words though five are expected, so that a row with one too many is noticed and
    // skipped. The packed size comes first here, the reverse of the unzip table.
    auto f = words(l, tab2 + 1, 6, p);
    Entry e;
    std::uint32_t crc = 0;
    if (f.size() != 5 || f[2].size() != 10 || f[3].size() != 5 || f[4].size() > 4 || !decimal(f[0], e.packed) ||
        !decimal(f[1], e.size) || !hexadecimal(f[4], crc))
      continue;
    e.index = index++;
    set_name(e, raw);
    std::string_view method = l.substr(tab + 1, tab2 - tab - 1);
    std::size_t open = method.find('('), close = method.find(')');
    // Keeps the words in parentheses when there are any, so "8 (Crunched)" gives "Crunched";
    // otherwise the whole column is used.
    e.method = screen_text(open != std::string_view::npos && close > open ? method.substr(open + 1, close - open - 1)
                                                                        : method);
    e.stamp = std::string(f[2]) + " " + std::string(f[3]) + ":00";
    e.crc = crc;
    e.crc_bits = 16;
    into.entries.push_back(std::move(e));
  }
  into.format = "ARC";
  into.by_nomarch = true;
  return !into.entries.empty();
}

// To be called once the last volume has been parsed. An entry that still expects a part then has
// no volume to get it from. The mark is never taken back, so an early call would leave it on
// members that a later volume completes.
void close_volumes(Catalogue& c) {
  for (Entry& e : c.entries)
    if (e.continues) e.incomplete = true;
}

// Both separators count, since stored paths may use either. A path that ends in one gives an empty
// name.
std::string_view base_name(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Both names must be code page 437 bytes. Folding maps one byte to one byte, so names of different
// length can be ruled out first.
bool same_dos_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (fold437(static_cast<unsigned char>(a[k])) != fold437(static_cast<unsigned char>(b[k]))) return false;
  return true;
}

// Splits at the first dot. A second dot lands in the extension and is refused there, so "A.B.C"
// fails, as does ".TXT" with its empty base; "README" and "A." pass. Bytes from 0x80 up are
// allowed.
bool plain_dos_name(std::string_view n) {
  static constexpr std::string_view bad = " \"*+,./:;<=>?[\\]|";
  std::size_t dot = n.find('.');
  std::string_view base = n.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : n.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  for (std::string_view part : {base, ext})
    for (char c : part) {
      auto u = static_cast<unsigned char>(c);
      if (u < 32 || u == 127 || bad.find(c) != std::string_view::npos) return false;
    }
  return true;
}

// Gives the index of the first match in archive order. `wanted` is a bare name, compared with the
// last part of the stored path. Locked and incomplete members are found too; the caller has to
// look at those flags.
std::optional<std::size_t> find_member(const Catalogue& c, std::string_view wanted) {
  for (std::size_t k = 0; k < c.entries.size(); ++k) {
    const Entry& e = c.entries[k];
    if (!e.exact || !e.regular()) continue;
    if (same_dos_name(base_name(e.name), wanted)) return k;
  }
  return std::nullopt;
}

// Must stay in step with find_member: the same entries are skipped and the same folding is used,
// so an entry is marked only if asking for its name would find that very entry. With D1/A.TXT and
// D2/a.txt only the first is true.
std::vector<bool> askable(const Catalogue& c) {
  std::vector<bool> v(c.entries.size(), false);
  std::unordered_set<std::string> seen;  // folded base names met so far
  for (std::size_t k = 0; k < c.entries.size(); ++k) {
    const Entry& e = c.entries[k];
    if (!e.exact || !e.regular()) continue;
    std::string key(base_name(e.name));
    for (char& ch : key) ch = static_cast<char>(fold437(static_cast<unsigned char>(ch)));
    // The name is recorded before it is checked for being plain.
    bool first = seen.insert(key).second;
    v[k] = first && e.regular() && plain_dos_name(base_name(e.name));
  }
  return v;
}

// The way back from screen_text for names that are to be used as UTF-8. Bytes below 0x80, controls
// included, pass unchanged.
std::string utf8_text(std::string_view cp437) {
  std::string out;
  for (char ch : cp437) {
    auto b = static_cast<unsigned char>(ch);
    put_utf8(out, b < 0x80 ? b : hostdata::cp437(b));
  }
  return out;
}

namespace {

// `n` in at most `width` characters: as it is, or in K, M, G, ... units.
std::string fit(std::uint64_t n, int width) {
  char b[32];
  std::snprintf(b, sizeof b, "%*llu", width, static_cast<unsigned long long>(n));
  // Each step divides by 1024 and gives one column to the unit. 12345678901 in 9 columns is too
  // long, so it becomes 12056327K. The fraction is dropped.
  for (const char* unit = "KMGTPE"; static_cast<int>(std::string_view(b).size()) > width && *unit; ++unit) {
    n >>= 10;
    std::snprintf(b, sizeof b, "%*llu%c", width - 1, static_cast<unsigned long long>(n), *unit);
  }
  return b;
}

std::string ratio(std::uint64_t size, std::uint64_t packed) {
  if (size == 0) return "   0%";
  // Percent saved: 1000 bytes packed to 370 give 100 - 37 = 63. Packed data larger than the
  // original gives a negative figure; counting at most ten times the size holds it at -900, which
  // still fits the four digits of the column.
  long long saved = 100 - static_cast<long long>(std::min<std::uint64_t>(packed, size * 10) * 100 / size);
  char b[32];
  std::snprintf(b, sizeof b, "%4lld%%", std::max(saved, -999LL));
  return b;
}

// A method name for a 6-column field: the decoder's name without its remarks.
std::string method_of(const Entry& e) {
  if (e.dir) return "<DIR> ";
  if (e.link) return "Link  ";
  // Without a remark, find gives npos and the whole name is taken.
  std::string m = e.method.substr(0, e.method.find(" ("));
  static constexpr std::pair<std::string_view, std::string_view> shorter[] = {
      {"None", "Stored"}, {"Deflate64", "Defl64"}, {"Reduce ", "Reduc"}, {"Implode", "Implod"}};
  // ARJ's methods by their number, as ARJ itself counts them, rather than
  // its words, which do not fit ("Fastest").
  static constexpr std::pair<std::string_view, std::string_view> whole[] = {
      {"Most", "ARJ-1"}, {"Medium", "ARJ-2"}, {"Fast", "ARJ-3"}, {"Fastest", "ARJ-4"}, {"Crushed", "Crush"}};
  // These need the full name to match, since "Fast" is also the start of "Fastest". The table
  // after it matches beginnings and keeps the rest, so "Reduce 2" becomes "Reduc2".
  for (const auto& [from, to] : whole)
    if (m == from) m = to;
  for (const auto& [from, to] : shorter)
    if (m.rfind(from, 0) == 0) m = std::string(to) + m.substr(from.size());
  // Cut or filled to exactly 6, because the columns that follow depend on it: "Deflate" shows as
  // "Deflat".
  m = m.substr(0, 6);
  return m + std::string(6 - m.size(), ' ');
}

std::string date_of(const std::string& stamp) {
  // "YYYY-MM-DD HH:MM", digits where digits belong; anything else is no date.
  static constexpr std::string_view shape = "dddd-dd-dd dd:dd";
  // The length is tested first, so the loop never reads past a short stamp. Seconds beyond the
  // shape are ignored.
  bool ok = stamp.size() >= shape.size();
  for (std::size_t k = 0; ok && k < shape.size(); ++k)
    ok = shape[k] == 'd' ? stamp[k] >= '0' && stamp[k] <= '9' : stamp[k] == shape[k];
  if (!ok) return std::string(14, ' ');
  // "YYYY-MM-DD HH:MM" as DOS lists it: MM-DD-YY HH:MM
  return stamp.substr(5, 2) + "-" + stamp.substr(8, 2) + "-" + stamp.substr(2, 2) + " " + stamp.substr(11, 5);
}

std::string crc_of(const Entry& e) {
  // A member joined from several volumes has no CRC, so its column stays blank. All the results
  // are 8 wide, a 16-bit value being filled with four blanks on the left.
  if (!e.crc || !e.regular()) return std::string(8, ' ');
  char b[16];
  if (e.crc_bits == 16)
    std::snprintf(b, sizeof b, "    %04X", static_cast<unsigned>(*e.crc));
  else
    std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(*e.crc));
  return b;
}

// The columns before the name take 57 characters, so 21 more make a row of 78, inside an 80-column
// screen.
constexpr std::size_t kNameWidth = 21;

// The stored path as DOS writes it, cut from the left to `width` so that
// its end (the base name) stays in sight.
std::string shown_name(const Entry& e) {
  std::string n = e.name;
  std::replace(n.begin(), n.end(), '/', '\\');
  if (e.dir && (n.empty() || n.back() != '\\')) n += '\\';
  if (n.size() > kNameWidth) n = "<" + n.substr(n.size() - (kNameWidth - 1));
  return n;
}

}  // namespace

// Makes the heading, one row per entry and the totals, then shortens the whole if `max_bytes` is
// set; 0 means no limit. The archive name is taken as UTF-8, while entry names are already in the
// screen's code page.
std::string listing(const Catalogue& c, std::string_view archive_name, std::uint64_t max_bytes) {
  const std::string head =
      "Archive: " + screen_text(archive_name) + "\r\n\r\n" +
      " Original Method   Packed Saved   Date    Time     CRC    Name\r\n"
      "--------- ------ -------- ----- -------- ----- --------  ---------------------\r\n";
  std::string body;
  std::uint64_t size = 0, packed = 0;
  std::size_t files = 0;
  bool any_marked = false, any_locked = false, any_cut = false;
  const std::vector<bool> can_ask = askable(c);
  for (std::size_t k = 0; k < c.entries.size(); ++k) {
    const Entry& e = c.entries[k];
    // Resource forks appear neither in the rows nor in the totals. The index still advances, which
    // keeps `k` in line with `can_ask`.
    if (e.fork) continue;
    char mark = ' ';
    // One mark per row, the strongest reason first: a member that cannot be asked for shows '*'
    // even if it is also locked. The flags make the footnotes appear only for marks that were
    // used.
    if (!can_ask[k]) mark = '*', any_marked = true;
    else if (e.encrypted) mark = '+', any_locked = true;
    else if (e.incomplete) mark = '!', any_cut = true;
    std::string line = (e.regular() ? fit(e.size, 9) : std::string(9, ' ')) + " " + method_of(e) + " " +
                       (e.regular() ? fit(e.packed, 8) + " " + ratio(e.size, e.packed) : std::string(14, ' ')) + " " +
                       date_of(e.stamp) + " " + crc_of(e) + " " + mark + shown_name(e) + "\r\n";
    body += line;
    if (e.regular()) {
      size += e.size;
      packed += e.packed;
      ++files;
    }
  }
  std::string tail = "--------- ------ -------- -----                          ---------------------\r\n";
  // The gaps line the totals up with their columns, and the 26 blanks bring the file count to
  // column 57, under the names.
  tail += fit(size, 9) + "        " + fit(packed, 8) + " " + ratio(size, packed) + std::string(26, ' ') +
          std::to_string(files) + (files == 1 ? " file" : " files") + "\r\n";
  if (any_marked) tail += "* cannot be read here: not a plain DOS name, not a file, or a later copy\r\n";
  if (any_locked) tail += "+ locked with a password\r\n";
  if (any_cut) tail += "! goes on in a volume that is not here\r\n";
  if (c.damaged) tail += "The archive is damaged: this list may be incomplete.\r\n";

  std::string all = "\r\n" + head + body + tail;
  if (max_bytes == 0 || all.size() <= max_bytes) return all;
  // Cut at a line end, with room for the line that says so.
  const std::string note = "... the list is too long to show in full.\r\n";
  // The note takes 43 bytes. With a limit of 1000, room is 957, and the search for a line end
  // starts at 955 so that its two bytes still fit.
  std::size_t room = max_bytes > note.size() ? static_cast<std::size_t>(max_bytes) - note.size() : 0;
  std::size_t cut = all.rfind("\r\n", room >= 2 ? room - 2 : 0);
  all.resize(cut == std::string::npos ? 0 : cut + 2);
  // When the limit leaves no space for the note, the shortened text goes out without it.
  return all.size() + note.size() <= max_bytes ? all + note : all;
}

// CRC-32 as ZIP and ARJ use it. Start with 0 and pass each result to the next call: the inversion
// at the end is undone by the one at the start, so a file can be checked in pieces of any size.
// "123456789" gives CBF43926.
std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  // The low byte of the running value picks the table row, because this form of the CRC takes the
  // lowest bit first.
  for (std::size_t k = 0; k < n; ++k) crc = table[(crc ^ p[k]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// The 16-bit CRC of ARC and LZH. It also starts at 0 and can be continued from call to call, but
// has no inversion at either end. "123456789" gives BB3D.
std::uint16_t crc16_update(std::uint16_t crc, const unsigned char* p, std::size_t n) {
  static const auto table = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xA001u ^ (c >> 1) : c >> 1;
      t[i] = static_cast<std::uint16_t>(c);
    }
    return t;
  }();
  for (std::size_t k = 0; k < n; ++k) crc = static_cast<std::uint16_t>(table[(crc ^ p[k]) & 0xFF] ^ (crc >> 8));
  return crc;
}

}  // namespace arctools
