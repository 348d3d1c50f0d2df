// Wide-text formatting with the Windows meaning of %s/%S, parsed here so that glibc and the Windows C library agree.
#include "shell/wide_format.h"

#include <cwchar>
#include <cwctype>
#include <vector>

namespace {

// Length modifiers ParseConversion can read. StandardIntLength maps W, I32, LongDouble and None to
// no integer modifier, so %I32d and %wd read a plain int.
enum class Length { None, HH, H, L, LL, J, Z, T, LongDouble, W, I32, I64 };

// Formats one conversion with the C library. The pattern holds only standard C conversions, so the
// platform's reading of it is the same everywhere.
template <typename... A>
void AppendOne(std::wstring& out, const std::wstring& pattern, A... args) {
    // The buffer grows by four each round (128, 512, ... up to 2^25 characters). If the text still
    // does not fit at that size, or swprintf fails for another reason, nothing is appended for
    // this conversion.
    std::vector<wchar_t> buffer(128);
    for (;;) {
        int n = std::swprintf(buffer.data(), buffer.size(), pattern.c_str(), args...);
        // n must be below the size so the terminator fits too. n equal to the size means the text
        // was cut.
        if (n >= 0 && static_cast<size_t>(n) < buffer.size()) {
            out.append(buffer.data(), static_cast<size_t>(n));
            return;
        }
        // glibc reports a full buffer as -1, like a real error; grow a bounded number of times.
        if (buffer.size() >= (size_t{1} << 24)) return;
        buffer.resize(buffer.size() * 4);
    }
}

// Holds one parsed conversion. stars keeps the values of a '*' width and a '*' precision, in the
// order they were read from the argument list.
struct Conversion {
    std::wstring pattern;  // "%" + flags + width + precision, each '*' kept
    int stars[2] = {0, 0};
    int starCount = 0;
    Length length = Length::None;
};

// Passes the star values ahead of the value itself, which is the order the C library expects for a
// pattern such as "%*.*d".
template <typename T>
void Emit(std::wstring& out, const Conversion& c, const std::wstring& pattern, T value) {
    if (c.starCount == 0) AppendOne(out, pattern, value);
    else if (c.starCount == 1) AppendOne(out, pattern, c.stars[0], value);
    else AppendOne(out, pattern, c.stars[0], c.stars[1], value);
}

// I64 becomes "ll" because both read a 64-bit value. Everything not listed gives an empty
// modifier, so the default branch of EmitSigned or EmitUnsigned reads an int.
const wchar_t* StandardIntLength(Length length) {
    switch (length) {
        case Length::HH: return L"hh";
        case Length::H: return L"h";
        case Length::L: return L"l";
        case Length::LL: case Length::I64: return L"ll";
        case Length::J: return L"j";
        case Length::Z: return L"z";
        case Length::T: return L"t";
        default: return L"";
    }
}

// Builds the full standard pattern, for example "%-5" + "ll" + "d" for %-5lld or %-5I64d. It then
// reads the argument with the matching type.
void EmitSigned(std::wstring& out, const Conversion& c, wchar_t conv, va_list& ap) {
    std::wstring pattern = c.pattern + StandardIntLength(c.length) + conv;
    switch (c.length) {
        case Length::L: Emit(out, c, pattern, va_arg(ap, long)); break;
        case Length::LL: case Length::I64: Emit(out, c, pattern, va_arg(ap, long long)); break;
        case Length::J: Emit(out, c, pattern, va_arg(ap, intmax_t)); break;
        case Length::Z: Emit(out, c, pattern, static_cast<ptrdiff_t>(va_arg(ap, size_t))); break;
        case Length::T: Emit(out, c, pattern, va_arg(ap, ptrdiff_t)); break;
        default: Emit(out, c, pattern, va_arg(ap, int)); break;  // hh and h arrive promoted to int
    }
}

void EmitUnsigned(std::wstring& out, const Conversion& c, wchar_t conv, va_list& ap) {
    std::wstring pattern = c.pattern + StandardIntLength(c.length) + conv;
    switch (c.length) {
        case Length::L: Emit(out, c, pattern, va_arg(ap, unsigned long)); break;
        case Length::LL: case Length::I64: Emit(out, c, pattern, va_arg(ap, unsigned long long)); break;
        case Length::J: Emit(out, c, pattern, va_arg(ap, uintmax_t)); break;
        case Length::Z: Emit(out, c, pattern, va_arg(ap, size_t)); break;
        case Length::T: Emit(out, c, pattern, static_cast<size_t>(va_arg(ap, ptrdiff_t))); break;
        default: Emit(out, c, pattern, va_arg(ap, unsigned int)); break;
    }
}

// Windows reading: %s is wide unless 'h'; %S is narrow unless 'l' or 'w'.
bool NarrowText(wchar_t conv, Length length) {
    // Examples: %hs and %hc are narrow, %ls and %ws are wide, and %S and %C are narrow while %s
    // and %c stay wide.
    if (length == Length::H) return true;
    if (length == Length::L || length == Length::W) return false;
    return conv == L'S' || conv == L'C';
}

void EmitText(std::wstring& out, const Conversion& c, wchar_t conv, va_list& ap) {
    bool narrow = NarrowText(conv, c.length);
    if (conv == L's' || conv == L'S') {
        std::wstring text;
        if (narrow) {
            const char* s = va_arg(ap, const char*);
            text = s ? WidenBytes(s) : std::wstring(L"(null)");
        } else {
            const wchar_t* s = va_arg(ap, const wchar_t*);
            text = s ? std::wstring(s) : std::wstring(L"(null)");
        }
        // The widened or wide text is always re-emitted as %ls, so the platform sees a wide string
        // whatever it takes %s to mean. Width and precision then count wide characters.
        Emit(out, c, c.pattern + L"ls", text.c_str());
        return;
    }
    int value = va_arg(ap, int);  // both kinds of character arrive promoted
    // A narrow character is cut to its low byte, the same rule as WidenBytes. For example, a
    // promoted value of -23 (byte 0xE9) becomes 233.
    wint_t wide = narrow ? static_cast<wint_t>(static_cast<unsigned char>(value)) : static_cast<wint_t>(value);
    Emit(out, c, c.pattern + L"lc", wide);
}

// Reads flags, width, precision and length of one conversion; p points just past '%'.
Conversion ParseConversion(const wchar_t*& p, va_list& ap) {
    // Each '*' value is taken from the argument list here, before the conversion's own argument.
    // That matches the order in which the caller passed them.
    Conversion c;
    c.pattern = L"%";
    while (*p && std::wcschr(L"-+ #0", *p)) c.pattern.push_back(*p++);
    if (*p == L'*') {
        c.stars[c.starCount++] = va_arg(ap, int);
        c.pattern.push_back(*p++);
    } else {
        while (std::iswdigit(*p)) c.pattern.push_back(*p++);
    }
    if (*p == L'.') {
        c.pattern.push_back(*p++);
        if (*p == L'*') {
            c.stars[c.starCount++] = va_arg(ap, int);
            c.pattern.push_back(*p++);
        } else {
            while (std::iswdigit(*p)) c.pattern.push_back(*p++);
        }
    }
    // Two- and three-character modifiers are tested before the single 'h' and 'l', so "hh" and
    // "ll" are not read as one letter followed by a conversion.
    if (p[0] == L'h' && p[1] == L'h') { c.length = Length::HH; p += 2; }
    else if (p[0] == L'l' && p[1] == L'l') { c.length = Length::LL; p += 2; }
    else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') { c.length = Length::I64; p += 3; }
    else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') { c.length = Length::I32; p += 3; }
    else if (*p == L'h') { c.length = Length::H; ++p; }
    else if (*p == L'l') { c.length = Length::L; ++p; }
    else if (*p == L'j') { c.length = Length::J; ++p; }
    else if (*p == L'z') { c.length = Length::Z; ++p; }
    else if (*p == L't') { c.length = Length::T; ++p; }
    else if (*p == L'L') { c.length = Length::LongDouble; ++p; }
    else if (*p == L'w') { c.length = Length::W; ++p; }
    return c;
}

}  // namespace

// A null pointer gives an empty string, not "(null)". Only EmitText prints "(null)".
std::wstring WidenBytes(const char* text) {
    std::wstring wide;
    if (!text) return wide;
    for (const char* p = text; *p; ++p) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
    return wide;
}

std::wstring VFormatWideString(const wchar_t* format, va_list args) {
    std::wstring out;
    if (!format) return out;
    va_list ap;
    // The copy leaves the caller's list usable afterwards. Every helper takes ap by reference, so
    // each va_arg advances one shared position.
    va_copy(ap, args);
    const wchar_t* p = format;
    while (*p) {
        if (*p != L'%') {
            out.push_back(*p++);
            continue;
        }
        // start points at the '%', so an unknown conversion can be copied out literally from
        // there.
        const wchar_t* start = p++;
        if (*p == L'%') {
            out.push_back(L'%');
            ++p;
            continue;
        }
        Conversion c = ParseConversion(p, ap);
        wchar_t conv = *p;
        // A '%' at the very end leaves conv at the terminator and p unmoved. For "50%",
        // ParseConversion reads nothing, conv is 0, and the default branch appends "%" and stops.
        if (conv) ++p;
        switch (conv) {
            case L'd': case L'i': EmitSigned(out, c, conv, ap); break;
            case L'u': case L'o': case L'x': case L'X': EmitUnsigned(out, c, conv, ap); break;
            case L'f': case L'F': case L'e': case L'E': case L'g': case L'G': case L'a': case L'A':
                // Only 'L' changes the type read for floating conversions. Any other length
                // modifier is dropped and a double is read.
                if (c.length == Length::LongDouble) Emit(out, c, c.pattern + L"L" + conv, va_arg(ap, long double));
                else Emit(out, c, c.pattern + conv, va_arg(ap, double));
                break;
            case L's': case L'S': case L'c': case L'C': EmitText(out, c, conv, ap); break;
            case L'p': Emit(out, c, c.pattern + L"p", va_arg(ap, void*)); break;
            // The pointer is still consumed so that later arguments stay aligned.
            case L'n': (void)va_arg(ap, void*); break;  // writing through an argument is never wanted here
            default:
                // Unknown conversion: the arguments can no longer be matched, so keep the rest as literal text.
                out.append(start);
                va_end(ap);
                return out;
        }
    }
    va_end(ap);
    return out;
}

std::wstring FormatWideString(const wchar_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::wstring s = VFormatWideString(format, ap);
    va_end(ap);
    return s;
}

int VFormatWide(wchar_t* out, size_t capacity, const wchar_t* format, va_list args) {
    // Example: "hello" with capacity 4 writes "hel" and returns -1; "abc" with capacity 4 fits
    // exactly and returns 3. A null format writes an empty text and returns 0.
    if (!out || capacity == 0) return -1;
    std::wstring s = VFormatWideString(format, args);
    size_t n = s.size() < capacity - 1 ? s.size() : capacity - 1;
    s.copy(out, n);
    out[n] = L'\0';
    return n == s.size() ? static_cast<int>(n) : -1;
}

// Takes the variadic arguments and hands them to VFormatWide, so both entry points cut and
// terminate in the same way.
int FormatWide(wchar_t* out, size_t capacity, const wchar_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = VFormatWide(out, capacity, format, ap);
    va_end(ap);
    return n;
}
