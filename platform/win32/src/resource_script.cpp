// Reader of the standard resource-script subset: preprocessor #define/#include/#if, DIALOG and DIALOGEX
// templates with their control statements, and STRINGTABLE. Anything else at the top level is skipped
// as a whole block, as rc.exe would compile it into resources the host does not use.
#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <cstring>
#include <cwctype>
#include <set>

#include "bwt/resource_script.h"
#include "bwt/win32_host.h"

namespace bwt::win32 {

// Looks up a dialog by its numeric id and returns a pointer into the map, or null when no dialog
// has that id. The pointer stays valid until that entry is erased or the map is destroyed.
const DialogTemplate* ResourceScript::FindDialog(int id) const {
  auto it = dialogs.find(id);
  return it == dialogs.end() ? nullptr : &it->second;
}
// Looks up a string table entry by id, in the same way as FindDialog: a pointer into the map, or
// null when absent.
const std::wstring* ResourceScript::FindString(int id) const {
  auto it = strings.find(id);
  return it == strings.end() ? nullptr : &it->second;
}

namespace {

// Constants of the platform headers a script may use by name.
const std::map<std::string, long long>& PlatformConstants() {
  // Built once, on the first call, as a function-local static. Both Term and DefineValue consult
  // the script's own #defines before this table, so a script that defines one of these names
  // overrides the built-in value.
  static const std::map<std::string, long long> k = {
      {"WS_OVERLAPPED", WS_OVERLAPPED}, {"WS_POPUP", WS_POPUP}, {"WS_CHILD", WS_CHILD}, {"WS_VISIBLE", WS_VISIBLE},
      {"WS_DISABLED", WS_DISABLED}, {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS}, {"WS_CLIPCHILDREN", WS_CLIPCHILDREN},
      {"WS_CAPTION", WS_CAPTION}, {"WS_BORDER", WS_BORDER}, {"WS_VSCROLL", WS_VSCROLL}, {"WS_HSCROLL", WS_HSCROLL},
      {"WS_SYSMENU", WS_SYSMENU}, {"WS_GROUP", WS_GROUP}, {"WS_TABSTOP", WS_TABSTOP},
      {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE}, {"WS_EX_TRANSPARENT", WS_EX_TRANSPARENT}, {"WS_EX_STATICEDGE", 0x20000},
      {"DS_SETFONT", DS_SETFONT}, {"DS_FIXEDSYS", DS_FIXEDSYS}, {"DS_CONTROL", DS_CONTROL}, {"DS_3DLOOK", DS_3DLOOK},
      {"DS_MODALFRAME", 0x80}, {"DS_CENTER", 0x800},
      {"SS_LEFT", SS_LEFT}, {"SS_CENTER", SS_CENTER}, {"SS_RIGHT", SS_RIGHT}, {"SS_NOTIFY", SS_NOTIFY},
      {"SS_SUNKEN", SS_SUNKEN}, {"SS_ETCHEDHORZ", 0x10}, {"SS_LEFTNOWORDWRAP", 0xC}, {"SS_BLACKFRAME", 7},
      {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON}, {"BS_CHECKBOX", BS_CHECKBOX},
      {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX}, {"BS_GROUPBOX", BS_GROUPBOX}, {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
      {"BS_LEFTTEXT", BS_LEFTTEXT}, {"BS_PUSHLIKE", 0x1000}, {"BS_MULTILINE", 0x2000}, {"BS_FLAT", 0x8000},
      {"ES_LEFT", ES_LEFT}, {"ES_AUTOHSCROLL", ES_AUTOHSCROLL}, {"ES_READONLY", ES_READONLY},
      {"ES_MULTILINE", ES_MULTILINE}, {"ES_NUMBER", ES_NUMBER}, {"ES_AUTOVSCROLL", 0x40}, {"ES_WANTRETURN", 0x1000},
      {"CBS_DROPDOWN", CBS_DROPDOWN}, {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST}, {"CBS_SORT", CBS_SORT},
      {"CBS_HASSTRINGS", 0x200}, {"LBS_NOTIFY", LBS_NOTIFY}, {"LBS_SORT", LBS_SORT},
      {"LBS_NOINTEGRALHEIGHT", LBS_NOINTEGRALHEIGHT}, {"LBS_HASSTRINGS", LBS_HASSTRINGS},
      {"LBS_EXTENDEDSEL", 0x800}, {"LBS_STANDARD", 0xA00003},
      {"IDC_STATIC", -1}, {"IDOK", 1}, {"IDCANCEL", 2},
      {"LANG_ENGLISH", 9}, {"SUBLANG_ENGLISH_US", 1}, {"LANG_NEUTRAL", 0}, {"SUBLANG_NEUTRAL", 0}, {"SUBLANG_DEFAULT", 1},
  };
  return k;
}

// Resource values are 32-bit words (styles, ids, coordinates). A literal or a result whose magnitude needs
// more than 32 bits is an error, which also keeps the reader's 64-bit arithmetic from overflowing.
constexpr long long kMaxMagnitude = 0xFFFFFFFFLL;
// The range is symmetric, so both an unsigned 32-bit word and its negation fit. For example,
// 0xFFFFFFFF and -0xFFFFFFFF pass, while 0x100000000 fails.
bool InRange(long long v) { return v >= -kMaxMagnitude && v <= kMaxMagnitude; }

// Expressions are read recursively (parentheses, unary minus and ~); deeper nesting is an error.
constexpr int kMaxNesting = 256;

// NotANumber lets a caller fall back to a symbol lookup. OutOfRange is always reported as an
// error.
enum class NumberRead { Ok, NotANumber, OutOfRange };

// One lexical unit of an active script line. number is filled only for Number tokens and str only
// for String tokens, where it holds the decoded wide text. Parse appends a single End token, which
// acts as the sentinel.
struct Token {
  enum Kind { Ident, Number, String, Punct, End } kind = End;
  std::string text;  // identifier, number spelling or punctuation
  long long number = 0;
  std::wstring str;
  int line = 0;
};

// Works in two phases that must run in order. Preprocess fills out_.defines and the token list
// toks_, and Parse then turns those tokens into dialogs and strings in out_. Only the first
// failure message reaches error_, because Fail never overwrites one.
class Reader {
 public:
  Reader(ResourceScript& out, std::string& error) : out_(out), error_(error) {}

  // Handles one file line by line. Directives are read in every region so that the #if nesting
  // stays balanced, while other lines are tokenised only when active and only in the top file.
  // Included files share the same defines, and they are read recursively up to a depth of 8.
  bool Preprocess(const std::string& text, const std::string& folder, const std::string& file, int depth) {
    if (depth > 8) return Fail(file, 0, "#include nested too deeply");
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    // The bottom entry of each stack stands for the file level itself, so a size below 2 means no
    // #if is open. active tells whether lines are emitted, and taken tells whether some branch of
    // the current group has already been chosen.
    std::vector<bool> active{true};
    std::vector<bool> taken{true};
    bool inComment = false;
    while (std::getline(in, line)) {
      ++lineNo;
      // Drops the carriage return left over from CRLF line endings, which the file was read in
      // binary mode to keep.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string code = StripComments(line, inComment);
      size_t first = code.find_first_not_of(" \t");
      if (first != std::string::npos && code[first] == '#') {
        std::istringstream d(code.substr(first + 1));
        std::string dir;
        d >> dir;
        std::string rest;
        std::getline(d, rest);
        // on is the state of the enclosing region. A group nested inside an inactive region stays
        // inactive whatever its own condition is.
        bool on = active.back();
        if (dir == "ifdef" || dir == "ifndef") {
          bool def = IsDefined(Trim(rest));
          bool c = dir == "ifdef" ? def : !def;
          active.push_back(on && c);
          // taken records the condition by itself, so an #else inside an inactive parent still
          // knows whether its group already had a true branch.
          taken.push_back(c);
        } else if (dir == "if") {
          bool c = false;
          if (!Evaluate(rest, c)) return Fail(file, lineNo, "a value in #if is out of range");
          active.push_back(on && c);
          taken.push_back(c);
        } else if (dir == "elif") {
          if (active.size() < 2) return Fail(file, lineNo, "#elif without #if");
          bool c = false;
          // Once a branch is taken, later #elif conditions are not evaluated and c stays false.
          // For example, with #if 0, #elif 1, #elif 1, only the first #elif is active.
          if (!taken.back() && !Evaluate(rest, c)) return Fail(file, lineNo, "a value in #elif is out of range");
          // Uses the parent region's state, not the previous branch's.
          active.back() = active[active.size() - 2] && c;
          if (c) taken.back() = true;
        } else if (dir == "else") {
          if (active.size() < 2) return Fail(file, lineNo, "#else without #if");
          active.back() = active[active.size() - 2] && !taken.back();
          taken.back() = true;
        } else if (dir == "endif") {
          if (active.size() < 2) return Fail(file, lineNo, "#endif without #if");
          active.pop_back();
          taken.pop_back();
        } else if (!on) {
          continue;
        } else if (dir == "define") {
          std::istringstream r(rest);
          std::string name;
          r >> name;
          std::string value;
          std::getline(r, value);
          // A function-like macro shows up as a name containing '(' because there is no space
          // before its parameter list, for example MAX(a,b).
          if (name.find('(') != std::string::npos) continue;  // function-like macros are not resources
          long long v;
          // A value that reads as a single number or known symbol goes into out_.defines. Anything
          // else, including an empty value, only marks the name as defined for #ifdef and
          // defined().
          NumberRead read = DefineValue(value, v);
          if (read == NumberRead::OutOfRange) return Fail(file, lineNo, "the value of " + name + " is out of range");
          if (read == NumberRead::Ok) out_.defines[name] = v;
          else defined_.insert(name);
        } else if (dir == "undef") {
          out_.defines.erase(Trim(rest));
          defined_.erase(Trim(rest));
        } else if (dir == "include") {
          std::string r = Trim(rest);
          // Only quoted includes are read. The path is always joined to the folder of the
          // top-level script, not to the folder of the including file, because the recursive call
          // passes the same folder on.
          if (r.size() >= 2 && r.front() == '"') {
            // When there is no closing quote, find returns npos, and the substring then runs to
            // the end of the line.
            std::string name = r.substr(1, r.find('"', 1) - 1);
            std::string path = folder.empty() ? name : folder + "/" + name;
            std::ifstream f(path, std::ios::binary);
            if (!f) return Fail(file, lineNo, "cannot open included file \"" + name + "\"");
            std::stringstream ss;
            ss << f.rdbuf();
            if (!Preprocess(ss.str(), folder, name, depth + 1)) return false;
          }
          // <...> includes are the platform headers, whose constants are built in.
        }
        continue;
      }
      // Lines of included files and inactive lines never produce tokens. Tokens keep the line
      // number, but errors found during parsing name the top-level file.
      if (!active.back() || depth > 0) continue;  // included headers contribute only #defines
      if (!Tokenise(code, file, lineNo)) return false;
    }
    // An included file must close its own #if groups, because every call starts with a fresh
    // stack.
    if (active.size() != 1) return Fail(file, lineNo, "#if without #endif");
    return true;
  }

  // The End sentinel lets Peek and Next run off the end without indexing past the vector. It
  // carries the last token's line, so "without END" errors point near the end of the script.
  bool Parse(const std::string& file) {
    file_ = file;
    Token endTok;
    endTok.line = toks_.empty() ? 0 : toks_.back().line;
    toks_.push_back(endTok);
    // Each call to Statement consumes exactly one top-level statement or fails.
    while (Peek().kind != Token::End) {
      if (!Statement()) return false;
    }
    return true;
  }

 private:
  ResourceScript& out_;
  std::string& error_;
  std::set<std::string> defined_;
  std::vector<Token> toks_;
  size_t pos_ = 0;
  std::string file_;

  // Keeps the first message only, so an outer Fail, such as the one in Int, does not hide the more
  // precise message from Term. Fail always returns false, so callers can write return Fail(...).
  bool Fail(const std::string& file, int line, const std::string& what) {
    if (error_.empty()) error_ = file + ":" + std::to_string(line) + ": " + what;
    return false;
  }
  // file_ is the top-level script name that Parse stores.
  bool Fail(const Token& t, const std::string& what) { return Fail(file_, t.line, what); }

  static std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
  }

  static std::string StripComments(const std::string& line, bool& inComment) {
    std::string out;
    bool inString = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (inComment) {
        if (line[i] == '*' && i + 1 < line.size() && line[i + 1] == '/') { inComment = false; ++i; }
        continue;
      }
      if (inString) {
        out += line[i];
        if (line[i] == '"') {
          // A doubled quote stays inside the string, which matches the rc convention that Tokenise
          // also decodes.
          if (i + 1 < line.size() && line[i + 1] == '"') { out += line[++i]; }
          else inString = false;
        } else if (line[i] == '\\' && i + 1 < line.size()) {
          out += line[++i];
        }
        continue;
      }
      if (line[i] == '"') { inString = true; out += line[i]; continue; }
      if (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
      if (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '*') { inComment = true; ++i; continue; }
      out += line[i];
    }
    return out;
  }

  bool IsDefined(const std::string& name) { return out_.defines.count(name) || defined_.count(name); }

  // Takes its argument by value because it trims C integer suffixes from it. strtoull with base 0
  // reads 0x as hexadecimal and a leading 0 as octal. For example, "0x10L" gives 16, and "08"
  // stops at the 8 and returns NotANumber.
  static NumberRead ParseNumber(std::string t, long long& v) {
    while (!t.empty() && std::strchr("LlUu", t.back())) t.pop_back();
    if (t.empty() || !std::isdigit((unsigned char)t[0])) return NumberRead::NotANumber;
    char* endp = nullptr;
    errno = 0;
    unsigned long long u = std::strtoull(t.c_str(), &endp, 0);
    if (*endp) return NumberRead::NotANumber;
    // Values above 0xFFFFFFFF are rejected here, which is why the negation in DefineValue stays
    // within InRange.
    if (errno == ERANGE || u > (unsigned long long)kMaxMagnitude) return NumberRead::OutOfRange;
    v = (long long)u;
    return NumberRead::Ok;
  }

  // Removes all whitespace, peels off enclosing parentheses, and takes one leading minus. It then
  // tries a literal, an earlier #define, and a platform constant, in that order. For example, "(
  // -5 )" becomes "(-5)" and then "-5", giving -5. Only a single value is evaluated, so "WS_CHILD
  // | WS_VISIBLE" gives NotANumber.
  NumberRead DefineValue(const std::string& value, long long& out) {
    std::string t;
    for (char ch : value)
      if (!std::isspace((unsigned char)ch)) t += ch;
    while (t.size() >= 2 && t.front() == '(' && t.back() == ')') t = t.substr(1, t.size() - 2);
    bool neg = false;
    if (!t.empty() && t[0] == '-') { neg = true; t = t.substr(1); }
    long long n;
    NumberRead r = ParseNumber(t, n);
    if (r == NumberRead::OutOfRange) return r;
    if (r == NumberRead::Ok) { out = neg ? -n : n; return r; }
    auto it = out_.defines.find(t);
    if (it != out_.defines.end()) { out = neg ? -it->second : it->second; return NumberRead::Ok; }
    auto k = PlatformConstants().find(t);
    if (k != PlatformConstants().end()) { out = neg ? -k->second : k->second; return NumberRead::Ok; }
    return NumberRead::NotANumber;
  }

  // The truth of an #if or #elif condition; false when a value in it is out of range.
  bool Evaluate(const std::string& cond, bool& result) {
    // Any number of leading '!' characters toggle negate, so "!!FOO" tests FOO itself. An unknown
    // symbol counts as false rather than as an error.
    std::string c = Trim(cond);
    bool negate = false;
    while (!c.empty() && c[0] == '!') { negate = !negate; c = Trim(c.substr(1)); }
    if (c.rfind("defined", 0) == 0) {
      std::string name;
      // Starts right after "defined" and skips '(' and blanks until the name begins. It then stops
      // at the first character after the name, so "defined(FOO)" and "defined FOO" both give FOO.
      for (size_t i = 7; i < c.size(); ++i) {
        if (std::isalnum((unsigned char)c[i]) || c[i] == '_') name += c[i];
        else if (!name.empty()) break;
      }
      result = IsDefined(name) != negate;
      return true;
    }
    long long v = 0;
    NumberRead r = DefineValue(c, v);
    if (r == NumberRead::OutOfRange) return false;
    result = (r == NumberRead::Ok && v != 0) != negate;
    return true;
  }

  // Splits one active line into tokens. Strings may carry an L prefix and are decoded from UTF-8
  // into wide text. Numbers take the whole alphanumeric run, so hexadecimal digits and suffixes
  // stay in one token. Any character outside the punctuation set, such as '*' or '&', stops the
  // parse with an error.
  bool Tokenise(const std::string& code, const std::string& file, int line) {
    size_t i = 0, n = code.size();
    while (i < n) {
      char c = code[i];
      if (std::isspace((unsigned char)c)) { ++i; continue; }
      Token t;
      t.line = line;
      if (c == '"' || (c == 'L' && i + 1 < n && code[i + 1] == '"')) {
        if (c == 'L') ++i;
        ++i;
        std::string raw;
        bool closed = false;
        while (i < n) {
          char d = code[i];
          if (d == '"') {
            if (i + 1 < n && code[i + 1] == '"') { raw += '"'; i += 2; continue; }
            ++i;
            closed = true;
            break;
          }
          if (d == '\\' && i + 1 < n) {
            char e = code[i + 1];
            raw += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'a' ? '\a' : e == '0' ? '\0' : e;
            i += 2;
            continue;
          }
          raw += d;
          ++i;
        }
        // Strings cannot span lines, because each line is tokenised on its own.
        if (!closed) return Fail(file, line, "string without its closing quote");
        t.kind = Token::String;
        t.str = Utf8ToWide(raw);
      } else if (std::isdigit((unsigned char)c)) {
        size_t j = i;
        while (j < n && (std::isalnum((unsigned char)code[j]))) ++j;
        t.kind = Token::Number;
        t.text = code.substr(i, j - i);
        NumberRead r = ParseNumber(t.text, t.number);
        if (r == NumberRead::OutOfRange) return Fail(file, line, "the number " + t.text + " is out of range");
        if (r != NumberRead::Ok) return Fail(file, line, "bad number '" + t.text + "'");
        i = j;
      } else if (std::isalpha((unsigned char)c) || c == '_') {
        size_t j = i;
        while (j < n && (std::isalnum((unsigned char)code[j]) || code[j] == '_')) ++j;
        t.kind = Token::Ident;
        t.text = code.substr(i, j - i);
        i = j;
      } else if (std::strchr(",|+-()~{}", c)) {
        t.kind = Token::Punct;
        t.text = std::string(1, c);
        ++i;
      } else {
        return Fail(file, line, std::string("unexpected character '") + c + "'");
      }
      toks_.push_back(t);
    }
    return true;
  }

  // ---- statements ----
  const Token& Peek(size_t ahead = 0) const { return toks_[std::min(pos_ + ahead, toks_.size() - 1)]; }
  // Stays on the End sentinel once it is reached. The returned reference points into toks_, which
  // Parse no longer grows after adding the sentinel.
  const Token& Next() { const Token& t = Peek(); if (pos_ < toks_.size() - 1) ++pos_; return t; }
  bool IsWord(const Token& t, const char* w) const { return t.kind == Token::Ident && t.text == w; }
  bool IsPunct(const Token& t, const char* p) const { return t.kind == Token::Punct && t.text == p; }
  bool IsBegin(const Token& t) const { return IsWord(t, "BEGIN") || IsPunct(t, "{"); }
  bool IsEndBlock(const Token& t) const { return IsWord(t, "END") || IsPunct(t, "}"); }
  // An optional comma. It is consumed only when present.
  bool Comma() { if (IsPunct(Peek(), ",")) { Next(); return true; } return false; }

  // Skips everything before the first BEGIN or '{', such as type options, and then counts depth.
  // This means nested blocks, like the POPUP blocks inside a MENU, are skipped whole. BEGIN and
  // '{' are interchangeable, as are END and '}'.
  bool SkipBlock() {
    // Skips up to and including the block that starts at the next BEGIN.
    while (!IsBegin(Peek())) {
      if (Peek().kind == Token::End) return Fail(Peek(), "resource block without BEGIN");
      Next();
    }
    int depth = 0;
    do {
      const Token& t = Next();
      if (t.kind == Token::End) return Fail(t, "BEGIN without END");
      if (IsBegin(t)) ++depth;
      else if (IsEndBlock(t)) --depth;
    } while (depth > 0);
    return true;
  }

  // Counts the expression levels open on the way down and closes one on every way out.
  struct NestingLevel {
    // Entering a Term raises the count, and the destructor lowers it on every return path,
    // including failures.
    explicit NestingLevel(int& n) : n_(n) { ++n_; }
    ~NestingLevel() { --n_; }
    int& n_;
  };
  // Shared by the recursion of Term and Expr. Each '(' and each unary '-' or '~' adds a level, so
  // "---1" reaches 4.
  int nesting_ = 0;

  // Writes out only when v is in range, and otherwise reports the error at the given token.
  bool Checked(const Token& at, long long v, long long& out) {
    if (!InRange(v)) return Fail(at, "a value is out of range");
    out = v;
    return true;
  }

  // Consumes one token and counts itself as one nesting level before checking the bound. When
  // allowUnknown is set, an unknown symbol reads as 0 instead of failing, which the LANGUAGE and
  // FONT extras rely on.
  bool Term(long long& v, bool allowUnknown) {
    const Token& t = Next();
    NestingLevel level(nesting_);
    if (nesting_ > kMaxNesting) return Fail(t, "an expression is nested too deeply");
    if (t.kind == Token::Number) { v = t.number; return true; }
    // A unary operator applies to a whole term, so "-(1|2)" gives -3. ~0x10 gives -17, whose low
    // 32 bits later become the style when the caller casts to uint32_t.
    if (IsPunct(t, "-")) { if (!Term(v, allowUnknown)) return false; return Checked(t, -v, v); }
    if (IsPunct(t, "~")) { if (!Term(v, allowUnknown)) return false; return Checked(t, ~v, v); }
    if (IsPunct(t, "(")) {
      if (!Expr(v, allowUnknown)) return false;
      if (!IsPunct(Next(), ")")) return Fail(t, "missing ')'");
      return true;
    }
    if (t.kind == Token::Ident) {
      auto it = out_.defines.find(t.text);
      if (it != out_.defines.end()) { v = it->second; return true; }
      auto k = PlatformConstants().find(t.text);
      if (k != PlatformConstants().end()) { v = k->second; return true; }
      if (allowUnknown) { v = 0; return true; }
      return Fail(t, "unknown symbol '" + t.text + "'");
    }
    return Fail(t, "expected a number or a symbol");
  }

  // Expressions of | + - terms; NOT x clears x's bits (style arguments).
  bool Expr(long long& v, bool allowUnknown = false) {
    // Operators are applied strictly left to right, with no precedence, so "1 + 2 | 4" gives 7. A
    // NOT term adds no bits and only ORs its value into notMask_. The style callers reset that
    // mask beforehand and clear its bits afterwards, so "WS_TABSTOP | NOT WS_VISIBLE" removes the
    // default WS_VISIBLE.
    if (IsWord(Peek(), "NOT")) { Next(); long long x; if (!Term(x, allowUnknown)) return false; v = 0; notMask_ |= x; }
    else if (!Term(v, allowUnknown)) return false;
    for (;;) {
      const Token& op = Peek();
      if (!(IsPunct(op, "|") || IsPunct(op, "+") || IsPunct(op, "-"))) break;
      Next();
      if (IsWord(Peek(), "NOT")) {
        Next();
        long long x;
        if (!Term(x, allowUnknown)) return false;
        notMask_ |= x;
        continue;
      }
      long long r;
      if (!Term(r, allowUnknown)) return false;
      long long result = op.text == "|" ? (v | r) : op.text == "+" ? v + r : v - r;
      if (!Checked(op, result, v)) return false;
    }
    return true;
  }
  // Shared between Expr and the callers that apply it. Each caller that applies it sets it to 0
  // just before its own Expr call.
  long long notMask_ = 0;

  // Every failure of Expr has already recorded its own message, so the "bad ..." text here is kept
  // only if no error was recorded yet.
  bool Int(int& v, const char* what) {
    long long x;
    if (!Expr(x)) return Fail(Peek(), std::string("bad ") + what);
    v = (int)x;
    return true;
  }
  // A number is accepted and stored as its decimal text, so ICON 101 gives L"101".
  bool Text(std::wstring& s, const char* what) {
    const Token& t = Next();
    if (t.kind == Token::String) { s = t.str; return true; }
    if (t.kind == Token::Number) { s = std::to_wstring(t.number); return true; }  // icon resources by id
    return Fail(t, std::string("expected the ") + what + " as a quoted string");
  }
  bool NeedComma(const char* after) {
    if (Comma()) return true;
    return Fail(Peek(), std::string("expected ',' after ") + after);
  }

  // Dispatches one top-level statement. LANGUAGE takes two expressions in which unknown names read
  // as 0. Otherwise a name (an identifier or a number) is followed by a type. Any other identifier
  // type is skipped as a block.
  bool Statement() {
    const Token& head = Peek();
    if (IsWord(head, "LANGUAGE")) { Next(); long long a, b; return Expr(a, true) && NeedComma("the language") && Expr(b, true); }
    if (IsWord(head, "STRINGTABLE")) { Next(); return StringTable(); }
    if (head.kind != Token::Ident && head.kind != Token::Number)
      return Fail(head, "expected a resource name");
    Token name = Next();
    const Token& type = Next();
    // DIALOG and DIALOGEX differ here only in the optional help id after the size.
    if (IsWord(type, "DIALOGEX") || IsWord(type, "DIALOG")) return Dialog(name, IsWord(type, "DIALOGEX"));
    if (IsWord(type, "ICON") || IsWord(type, "BITMAP") || IsWord(type, "CURSOR") || IsWord(type, "HTML") ||
        IsWord(type, "PNG") || IsWord(type, "RCDATA")) {
      // A file resource written as name, type and file string is consumed as one statement.
      // Without a string it falls through to SkipBlock.
      if (Peek().kind == Token::String) { Next(); return true; }
    }
    if (type.kind == Token::Ident) return SkipBlock();
    return Fail(type, "expected a resource type after '" + name.text + "'");
  }

  // Skips options up to BEGIN. Each entry is an id expression, an optional comma, and a string. An
  // id such as "IDS_BASE + 1" is allowed, and an id repeated anywhere in the script is an error,
  // even across separate STRINGTABLE blocks.
  bool StringTable() {
    while (!IsBegin(Peek())) {
      if (Peek().kind == Token::End) return Fail(Peek(), "STRINGTABLE without BEGIN");
      Next();  // memory options, LANGUAGE etc.
    }
    Next();
    while (!IsEndBlock(Peek())) {
      if (Peek().kind == Token::End) return Fail(Peek(), "STRINGTABLE without END");
      const Token& at = Peek();
      int id;
      if (!Int(id, "string id")) return false;
      Comma();
      std::wstring s;
      if (!Text(s, "string")) return false;
      if (out_.strings.count(id)) return Fail(at, "string id " + std::to_string(id) + " defined twice");
      out_.strings[id] = s;
    }
    Next();
    return true;
  }

  // The id comes from a number or from a numeric #define of the name. The name is kept as spelled,
  // so a numeric name 101 becomes L"101". The header is x, y, width, height and, for DIALOGEX
  // only, an optional help id, which is read and discarded. Options follow until BEGIN, and
  // controls until END.
  bool Dialog(const Token& name, bool ex) {
    DialogTemplate d;
    if (name.kind == Token::Number) d.id = (int)name.number;
    else {
      auto it = out_.defines.find(name.text);
      if (it == out_.defines.end()) return Fail(name, "dialog '" + name.text + "' has no numeric #define");
      d.id = (int)it->second;
    }
    d.name = Utf8ToWide(name.text);
    if (!Int(d.x, "dialog x") || !NeedComma("x") || !Int(d.y, "dialog y") || !NeedComma("y") ||
        !Int(d.width, "dialog width") || !NeedComma("width") || !Int(d.height, "dialog height"))
      return false;
    if (ex && Comma()) { int help; if (!Int(help, "help id")) return false; }
    while (!IsBegin(Peek())) {
      const Token& opt = Next();
      if (opt.kind == Token::End) return Fail(opt, "dialog without BEGIN");
      // STYLE starts a fresh NOT mask and removes those bits from the result before truncating it
      // to 32 bits. EXSTYLE does not apply the mask.
      if (IsWord(opt, "STYLE")) { long long v; notMask_ = 0; if (!Expr(v)) return false; d.style = (uint32_t)(v & ~notMask_); }
      else if (IsWord(opt, "EXSTYLE")) { long long v; if (!Expr(v)) return false; d.exStyle = (uint32_t)v; }
      else if (IsWord(opt, "CAPTION")) { if (!Text(d.caption, "caption")) return false; }
      else if (IsWord(opt, "FONT")) {
        if (!Int(d.fontSize, "font size") || !NeedComma("the font size") || !Text(d.fontName, "font name")) return false;
        // The extra FONT fields after the name are read and discarded, with unknown names allowed.
        while (Comma()) { long long v; if (!Expr(v, true)) return false; }
      } else if (IsWord(opt, "LANGUAGE")) { long long a, b; if (!Expr(a, true) || !NeedComma("the language") || !Expr(b, true)) return false; }
      else if (IsWord(opt, "MENU") || IsWord(opt, "CLASS") || IsWord(opt, "CHARACTERISTICS") || IsWord(opt, "VERSION")) { Next(); }
      else return Fail(opt, "unknown dialog option '" + opt.text + "'");
    }
    Next();
    while (!IsEndBlock(Peek())) {
      if (Peek().kind == Token::End) return Fail(Peek(), "dialog without END");
      ControlTemplate c;
      if (!Control(c)) return false;
      d.controls.push_back(c);
    }
    Next();
    // The dialog is stored only after its whole body has parsed. The duplicate check comes last,
    // so the error points at the dialog's name.
    if (out_.dialogs.count(d.id)) return Fail(name, "dialog id " + std::to_string(d.id) + " defined twice");
    out_.dialogs[d.id] = d;
    return true;
  }

  // Every control starts as WS_CHILD | WS_VISIBLE. CONTROL reads text, id, class, style, rectangle
  // and an optional extended style. ICON reads text, id, x, y and optional further fields. The
  // other keywords follow the kinds table: optional text, id, rectangle, then an optional style
  // and extended style.
  bool Control(ControlTemplate& c) {
    const Token& kw = Next();
    if (kw.kind != Token::Ident) return Fail(kw, "expected a control statement");
    c.keyword = Utf8ToWide(kw.text);
    c.line = kw.line;
    const std::string& k = kw.text;
    struct Kind { const char* word; bool text; const char* cls; uint32_t style; };
    // text tells whether the statement begins with a caption string, cls is the window class given
    // to the control, and style is ORed onto the default style.
    static const Kind kinds[] = {
        {"LTEXT", true, "STATIC", SS_LEFT | WS_GROUP}, {"RTEXT", true, "STATIC", SS_RIGHT | WS_GROUP},
        {"CTEXT", true, "STATIC", SS_CENTER | WS_GROUP}, {"PUSHBUTTON", true, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP},
        {"DEFPUSHBUTTON", true, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP}, {"GROUPBOX", true, "BUTTON", BS_GROUPBOX},
        {"CHECKBOX", true, "BUTTON", BS_CHECKBOX | WS_TABSTOP}, {"AUTOCHECKBOX", true, "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP},
        {"RADIOBUTTON", true, "BUTTON", 4 | WS_TABSTOP}, {"AUTORADIOBUTTON", true, "BUTTON", BS_AUTORADIOBUTTON | WS_TABSTOP},
        {"STATE3", true, "BUTTON", 5 | WS_TABSTOP}, {"AUTO3STATE", true, "BUTTON", 6 | WS_TABSTOP},
        {"EDITTEXT", false, "EDIT", ES_LEFT | WS_BORDER | WS_TABSTOP}, {"COMBOBOX", false, "COMBOBOX", 0},
        {"LISTBOX", false, "LISTBOX", LBS_NOTIFY | WS_BORDER}, {"SCROLLBAR", false, "SCROLLBAR", 0},
    };
    c.style = WS_CHILD | WS_VISIBLE;
    if (k == "CONTROL") {
      if (!Text(c.text, "control text") || !NeedComma("the text") || !Int(c.id, "control id") || !NeedComma("the id"))
        return false;
      const Token& cls = Next();
      if (cls.kind == Token::String) c.windowClass = cls.str;
      else if (cls.kind == Token::Ident) c.windowClass = Utf8ToWide(cls.text);
      else return Fail(cls, "expected the control's window class");
      std::wstring upper;
      // The five standard class names are compared without regard to case and stored in upper
      // case. For example, "Button" becomes L"BUTTON", while any other class keeps its spelling.
      for (wchar_t ch : c.windowClass) upper += (wchar_t)std::towupper(ch);
      if (upper == L"BUTTON" || upper == L"STATIC" || upper == L"EDIT" || upper == L"COMBOBOX" || upper == L"LISTBOX")
        c.windowClass = upper;
      long long st;
      notMask_ = 0;
      if (!NeedComma("the class") || !Expr(st)) return false;
      // The given style is added to the defaults and the NOT bits are then removed. For example,
      // "WS_TABSTOP | NOT WS_VISIBLE" gives WS_CHILD | WS_TABSTOP.
      c.style = (uint32_t)((c.style | st) & ~notMask_);
      if (!NeedComma("the style") || !Rect(c)) return false;
      if (Comma()) { long long ex; if (!Expr(ex)) return false; c.exStyle = (uint32_t)ex; }
      return true;
    }
    if (k == "ICON") {
      if (!Text(c.text, "icon") || !NeedComma("the icon") || !Int(c.id, "control id") || !NeedComma("the id") ||
          !Int(c.x, "x") || !NeedComma("x") || !Int(c.y, "y"))
        return false;
      c.windowClass = L"STATIC";
      // Width and height are optional. Any fields after them are read and discarded.
      if (Comma()) { if (!Int(c.width, "width") || !NeedComma("width") || !Int(c.height, "height")) return false; }
      while (Comma()) { long long v; if (!Expr(v)) return false; }
      return true;
    }
    for (const Kind& kd : kinds) {
      if (k != kd.word) continue;
      if (kd.text && (!Text(c.text, "control text") || !NeedComma("the text"))) return false;
      if (!Int(c.id, "control id") || !NeedComma("the id") || !Rect(c)) return false;
      c.windowClass = Utf8ToWide(kd.cls);
      // The table style is added before the optional style expression, so NOT can still remove it.
      // For example, PUSHBUTTON "OK",1,10,10,50,14, NOT WS_TABSTOP leaves WS_CHILD | WS_VISIBLE |
      // BS_PUSHBUTTON.
      c.style |= kd.style;
      if (Comma()) {
        long long st;
        notMask_ = 0;
        if (!Expr(st)) return false;
        c.style = (uint32_t)((c.style | st) & ~notMask_);
        if (Comma()) { long long ex; if (!Expr(ex)) return false; c.exStyle = (uint32_t)ex; }
      }
      return true;
    }
    return Fail(kw, "unknown control statement '" + k + "'");
  }

  // Short-circuits at the first field or comma that fails, leaving the later fields unread.
  bool Rect(ControlTemplate& c) {
    return Int(c.x, "x") && NeedComma("x") && Int(c.y, "y") && NeedComma("y") && Int(c.width, "width") &&
           NeedComma("width") && Int(c.height, "height");
  }
};

}  // namespace

// Parses into a local ResourceScript and moves it into out only when both phases succeed, so out
// is unchanged on failure. Parse depends on the tokens and defines that Preprocess collects.
bool ParseResourceScript(const std::string& text, const std::string& folder, const std::string& fileName,
                         ResourceScript& out, std::string& error) {
  error.clear();
  ResourceScript result;
  Reader r(result, error);
  if (!r.Preprocess(text, folder, fileName, 0) || !r.Parse(fileName)) return false;
  out = std::move(result);
  return true;
}

bool LoadResourceScript(const std::string& path, ResourceScript& out, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot open the resource script " + path;
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  // Only '/' splits the path. For example, "res/app.rc" gives the folder "res" and the name
  // "app.rc", while a bare "app.rc" resolves includes against ".".
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return ParseResourceScript(ss.str(), folder, name, out, error);
}

}  // namespace bwt::win32
