// Token names, keyword and entity lookups; the identifier classes are the system layer's Unicode
// tables behind an ASCII fast path.

#include "toolchain/lexer_tables.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/identifier.h"
#include "base/packed_strings.h"

namespace kiv::lexer {

namespace {

constexpr std::string_view token_names[token_kind_count] = {
    "end of file", "\"}\"", "syntax error", "hashbang comment",
    "template literal", "number", "string", "bigint", "template literal", "template literal", "template literal",
    "\"&\"", "\"&&\"", "\"*\"", "\"**\"", "\"@\"", "\"|\"", "\"||\"", "\"^\"", "\"]\"", "\")\"",
    "\":\"", "\",\"", "\".\"", "\"...\"", "\"==\"", "\"===\"", "\"=>\"", "\"!\"", "\"!=\"", "\"!==\"",
    "\">\"", "\">=\"", "\">>\"", "\">>>\"", "\"<\"", "\"<=\"", "\"<<\"", "\"-\"", "\"--\"", "\"{\"",
    "\"[\"", "\"(\"", "\"%\"", "\"+\"", "\"++\"", "\"?\"", "\"?.\"", "\"??\"", "\";\"", "\"/\"", "\"~\"",
    "\"&&=\"", "\"&=\"", "\"**=\"", "\"*=\"", "\"||=\"", "\"|=\"", "\"^=\"", "\"=\"", "\">>=\"", "\">>>=\"",
    "\"<<=\"", "\"-=\"", "\"%=\"", "\"+=\"", "\"??=\"", "\"/=\"",
    "private identifier", "identifier", "escaped keyword",
    "\"break\"", "\"case\"", "\"catch\"", "\"class\"", "\"const\"", "\"continue\"", "\"debugger\"", "\"default\"",
    "\"delete\"", "\"do\"", "\"else\"", "\"enum\"", "\"export\"", "\"extends\"", "\"false\"", "\"finally\"",
    "\"for\"", "\"function\"", "\"if\"", "\"import\"", "\"in\"", "\"instanceof\"", "\"new\"", "\"null\"",
    "\"return\"", "\"super\"", "\"switch\"", "\"this\"", "\"throw\"", "\"true\"", "\"try\"", "\"typeof\"",
    "\"var\"", "\"void\"", "\"while\"", "\"with\"",
};

constexpr std::string_view keyword_words[Keywords::count] = {
    "break", "case", "catch", "class", "const", "continue", "debugger", "default", "delete", "do", "else", "enum",
    "export", "extends", "false", "finally", "for", "function", "if", "import", "in", "instanceof", "new", "null",
    "return", "super", "switch", "this", "throw", "true", "try", "typeof", "var", "void", "while", "with",
};

// Little-endian packing of up to eight bytes, so whole words compare as one integer.
constexpr uint64_t pack(std::string_view word)
{
    uint64_t value = 0;
    for (size_t i = 0; i < word.size() && i < 8; ++i)
        value |= uint64_t(uint8_t(word[i])) << (8 * i);
    return value;
}

inline uint64_t load(const char* bytes, size_t n)
{
    uint64_t value = 0;
    std::memcpy(&value, bytes, n);
    return value;
}

constexpr uint8_t position_of(std::string_view word)
{
    for (uint8_t i = 0; i < Keywords::count; ++i)
        if (keyword_words[i] == word)
            return i;
    return Keywords::none;
}

#define KW(w)                                                                                                          \
    case pack(w):                                                                                                      \
        return position_of(w)

struct EntityRow {
    std::string_view name;
    uint32_t code_point;
};

// Sorted by length, then by bytes.
constexpr EntityRow entity_rows[] = {
    {"Mu", 924}, {"Nu", 925}, {"Pi", 928}, {"Xi", 926}, {"ge", 8805}, {"gt", 62}, {"le", 8804}, {"lt", 60},
    {"mu", 956}, {"ne", 8800}, {"ni", 8715}, {"nu", 957}, {"or", 8744}, {"pi", 960}, {"xi", 958}, {"Chi",
    935}, {"ETH", 208}, {"Eta", 919}, {"Phi", 934}, {"Psi", 936}, {"Rho", 929}, {"Tau", 932}, {"amp", 38},
    {"and", 8743}, {"ang", 8736}, {"cap", 8745}, {"chi", 967}, {"cup", 8746}, {"deg", 176}, {"eta", 951},
    {"eth", 240}, {"int", 8747}, {"loz", 9674}, {"lrm", 8206}, {"not", 172}, {"phi", 966}, {"piv", 982},
    {"psi", 968}, {"reg", 174}, {"rho", 961}, {"rlm", 8207}, {"shy", 173}, {"sim", 8764}, {"sub", 8834},
    {"sum", 8721}, {"sup", 8835}, {"tau", 964}, {"uml", 168}, {"yen", 165}, {"zwj", 8205}, {"Auml", 196},
    {"Beta", 914}, {"Euml", 203}, {"Iota", 921}, {"Iuml", 207}, {"Ouml", 214}, {"Uuml", 220}, {"Yuml", 376},
    {"Zeta", 918}, {"apos", 39}, {"auml", 228}, {"beta", 946}, {"bull", 8226}, {"cent", 162}, {"circ", 710},
    {"cong", 8773}, {"copy", 169}, {"dArr", 8659}, {"darr", 8595}, {"emsp", 8195}, {"ensp", 8194}, {"euml",
    235}, {"euro", 8364}, {"fnof", 402}, {"hArr", 8660}, {"harr", 8596}, {"iota", 953}, {"isin", 8712},
    {"iuml", 239}, {"lArr", 8656}, {"lang", 9001}, {"larr", 8592}, {"macr", 175}, {"nbsp", 160}, {"nsub",
    8836}, {"ordf", 170}, {"ordm", 186}, {"ouml", 246}, {"para", 182}, {"part", 8706}, {"perp", 8869},
    {"prod", 8719}, {"prop", 8733}, {"quot", 34}, {"rArr", 8658}, {"rang", 9002}, {"rarr", 8594}, {"real",
    8476}, {"sdot", 8901}, {"sect", 167}, {"sube", 8838}, {"sup1", 185}, {"sup2", 178}, {"sup3", 179},
    {"supe", 8839}, {"uArr", 8657}, {"uarr", 8593}, {"uuml", 252}, {"yuml", 255}, {"zeta", 950}, {"zwnj",
    8204}, {"AElig", 198}, {"Acirc", 194}, {"Alpha", 913}, {"Aring", 197}, {"Delta", 916}, {"Ecirc", 202},
    {"Gamma", 915}, {"Icirc", 206}, {"Kappa", 922}, {"OElig", 338}, {"Ocirc", 212}, {"Omega", 937}, {"Prime",
    8243}, {"Sigma", 931}, {"THORN", 222}, {"Theta", 920}, {"Ucirc", 219}, {"acirc", 226}, {"acute", 180},
    {"aelig", 230}, {"alpha", 945}, {"aring", 229}, {"asymp", 8776}, {"bdquo", 8222}, {"cedil", 184},
    {"clubs", 9827}, {"crarr", 8629}, {"delta", 948}, {"diams", 9830}, {"ecirc", 234}, {"empty", 8709},
    {"equiv", 8801}, {"exist", 8707}, {"frasl", 8260}, {"gamma", 947}, {"icirc", 238}, {"iexcl", 161},
    {"image", 8465}, {"infin", 8734}, {"kappa", 954}, {"laquo", 171}, {"lceil", 8968}, {"ldquo", 8220},
    {"lsquo", 8216}, {"mdash", 8212}, {"micro", 181}, {"minus", 8722}, {"nabla", 8711}, {"ndash", 8211},
    {"notin", 8713}, {"ocirc", 244}, {"oelig", 339}, {"oline", 8254}, {"omega", 969}, {"oplus", 8853},
    {"pound", 163}, {"prime", 8242}, {"radic", 8730}, {"raquo", 187}, {"rceil", 8969}, {"rdquo", 8221},
    {"rsquo", 8217}, {"sbquo", 8218}, {"sigma", 963}, {"szlig", 223}, {"theta", 952}, {"thorn", 254},
    {"tilde", 732}, {"times", 215}, {"trade", 8482}, {"ucirc", 251}, {"upsih", 978}, {"Aacute", 193},
    {"Agrave", 192}, {"Atilde", 195}, {"Ccedil", 199}, {"Dagger", 8225}, {"Eacute", 201}, {"Egrave", 200},
    {"Iacute", 205}, {"Igrave", 204}, {"Lambda", 923}, {"Ntilde", 209}, {"Oacute", 211}, {"Ograve", 210},
    {"Oslash", 216}, {"Otilde", 213}, {"Scaron", 352}, {"Uacute", 218}, {"Ugrave", 217}, {"Yacute", 221},
    {"aacute", 225}, {"agrave", 224}, {"atilde", 227}, {"brvbar", 166}, {"ccedil", 231}, {"curren", 164},
    {"dagger", 8224}, {"divide", 247}, {"eacute", 233}, {"egrave", 232}, {"forall", 8704}, {"frac12", 189},
    {"frac14", 188}, {"frac34", 190}, {"hearts", 9829}, {"hellip", 8230}, {"iacute", 237}, {"igrave", 236},
    {"iquest", 191}, {"lambda", 955}, {"lfloor", 8970}, {"lowast", 8727}, {"lsaquo", 8249}, {"middot", 183},
    {"ntilde", 241}, {"oacute", 243}, {"ograve", 242}, {"oslash", 248}, {"otilde", 245}, {"otimes", 8855},
    {"permil", 8240}, {"plusmn", 177}, {"rfloor", 8971}, {"rsaquo", 8250}, {"scaron", 353}, {"sigmaf", 962},
    {"spades", 9824}, {"there4", 8756}, {"thinsp", 8201}, {"uacute", 250}, {"ugrave", 249}, {"weierp", 8472},
    {"yacute", 253}, {"Epsilon", 917}, {"Omicron", 927}, {"Upsilon", 933}, {"alefsym", 8501}, {"epsilon",
    949}, {"omicron", 959}, {"upsilon", 965}, {"thetasym", 977},
};
static_assert(std::size(entity_rows) == 253);

// The rows above are read while compiling only: the names packed into one character array and the
// code points beside them need no rewriting by the loader at each start.
constexpr auto entity_name_list = column(entity_rows, [](const EntityRow& row) { return std::string_view(row.name); });
constexpr auto entity_names = pack_strings<packed_size(entity_name_list)>(entity_name_list);
constexpr auto entity_code_points = column(entity_rows, [](const EntityRow& row) { return uint32_t(row.code_point); });

} // namespace

std::string_view token_message_name(TokenKind kind)
{
    return token_names[size_t(kind) < token_kind_count ? size_t(kind) : 2];
}

uint8_t Keywords::lookup(std::string_view text)
{
    const size_t n = text.size();
    if (n < 2 || n > 10 || n == 9)
        return none;
    // Every reserved word starts with one of b c d e f i n r s t v w.
    constexpr uint32_t first_letters = (1u << ('b' - 'a')) | (1u << ('c' - 'a')) | (1u << ('d' - 'a'))
        | (1u << ('e' - 'a')) | (1u << ('f' - 'a')) | (1u << ('i' - 'a')) | (1u << ('n' - 'a')) | (1u << ('r' - 'a'))
        | (1u << ('s' - 'a')) | (1u << ('t' - 'a')) | (1u << ('v' - 'a')) | (1u << ('w' - 'a'));
    const uint32_t first = uint32_t(uint8_t(text[0])) - 'a';
    if (first >= 26 || !((first_letters >> first) & 1))
        return none;
    if (n == 10)
        return text == "instanceof" ? position_of("instanceof") : none;
    switch (n) {
    case 2:
        switch (load(text.data(), 2)) {
            KW("do");
            KW("if");
            KW("in");
        }
        break;
    case 3:
        switch (load(text.data(), 3)) {
            KW("for");
            KW("new");
            KW("try");
            KW("var");
        }
        break;
    case 4:
        switch (load(text.data(), 4)) {
            KW("case");
            KW("else");
            KW("enum");
            KW("null");
            KW("this");
            KW("true");
            KW("void");
            KW("with");
        }
        break;
    case 5:
        switch (load(text.data(), 5)) {
            KW("break");
            KW("catch");
            KW("class");
            KW("const");
            KW("false");
            KW("super");
            KW("throw");
            KW("while");
        }
        break;
    case 6:
        switch (load(text.data(), 6)) {
            KW("delete");
            KW("export");
            KW("import");
            KW("return");
            KW("switch");
            KW("typeof");
        }
        break;
    case 7:
        switch (load(text.data(), 7)) {
            KW("default");
            KW("extends");
            KW("finally");
        }
        break;
    case 8:
        switch (load(text.data(), 8)) {
            KW("continue");
            KW("debugger");
            KW("function");
        }
        break;
    }
    return none;
}
#undef KW

std::string_view Keywords::word(uint8_t position)
{
    return position < count ? keyword_words[position] : std::string_view();
}

std::optional<TsDeclarationKeyword> ts_declaration_keyword(std::string_view text)
{
    using enum TsDeclarationKeyword;
    switch (text.size()) {
    case 4:
        if (text == "type")
            return type;
        break;
    case 6:
        if (text == "module")
            return module;
        if (text == "global")
            return global;
        break;
    case 7:
        if (text == "declare")
            return declare;
        break;
    case 8:
        if (text == "abstract")
            return abstract;
        break;
    case 9:
        if (text == "namespace")
            return namespace_;
        if (text == "interface")
            return interface;
        break;
    }
    return std::nullopt;
}

bool is_identifier_start_unicode(uint32_t code_point)
{
    return kiv::is_identifier_start(code_point);
}

bool is_identifier_part_unicode(uint32_t code_point)
{
    // The two katakana middle dots stay out, as in the engine's own identifier rules.
    if (code_point == 0x30fb || code_point == 0xff65)
        return false;
    return kiv::is_identifier_part(code_point);
}

std::optional<uint32_t> jsx_entity(std::string_view name)
{
    if (name.size() < 2 || name.size() > 8)
        return std::nullopt;
    size_t low = 0, high = entity_names.size();
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        std::string_view row = entity_names[middle];
        if (row.size() != name.size() ? row.size() < name.size() : row < name)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < entity_names.size() && entity_names[low] == name)
        return entity_code_points[low];
    return std::nullopt;
}

} // namespace kiv::lexer
