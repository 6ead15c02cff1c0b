/*
 * Parses a small, strict subset of XML: nested elements with attributes, comments and an optional
 * declaration, but no text between tags. Reader moves one pointer forward through the buffer, with
 * document() calling element(), which calls itself for children and uses attributes(), name() and
 * value() for the parts. A mistake anywhere makes the whole read return null, never a partial
 * tree. isFiniteNumber stands apart and tells callers whether a value they took from a tree is
 * usable as a number.
 */
#include "processor/StateXmlReader.h"

#include <cstring>

namespace
{
// Good for one pass: p does not go back, and ok does not return to true once it is false. The text
// is borrowed, needs no closing zero and must outlive the reader.
class Reader
{
public:
    Reader(const char* text, size_t length) : p(text), end(text + length) {}

    std::unique_ptr<juce::XmlElement> document()
    {
        if (startsWith("\xEF\xBB\xBF"))
            p += 3; // a byte-order mark from a text editor
        skipSpaceAndComments();
        if (startsWith("<?xml"))
        {
            p += 5;
            // The declaration's attributes are parsed by the same strict rules, then thrown away.
            juce::XmlElement ignored("xml");
            if (!attributes(ignored) || !take("?>"))
                return nullptr;
        }
        skipSpaceAndComments();
        // A DOCTYPE is refused here, since name() meets "!" right after the "<".
        auto root = element(1);
        if (root == nullptr)
            return nullptr;
        skipSpaceAndComments();
        // Anything left after the root, such as a second element, fails the document, and so does
        // an unclosed comment.
        return ok && p == end ? std::move(root) : nullptr;
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    // Compares ASCII ranges directly, so names with accented or other non-ASCII letters are
    // refused.
    static bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
    static bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    bool startsWith(const char* s) const
    {
        const auto n = std::strlen(s);
        // The length is compared first, which keeps memcmp from reading past the end.
        return size_t(end - p) >= n && std::memcmp(p, s, n) == 0;
    }
    // For text that must come next: a mismatch fails the whole read. Where the text is optional,
    // startsWith is used and p is moved by hand.
    bool take(const char* s)
    {
        if (!startsWith(s))
            return ok = false;
        p += std::strlen(s);
        return true;
    }
    void skipSpace()
    {
        while (p < end && isSpace(*p))
            ++p;
    }
    void skipSpaceAndComments()
    {
        for (skipSpace(); ok && startsWith("<!--"); skipSpace())
        {
            const char* close = nullptr;
            // Begins after the four opening characters, so the dashes of "<!-->" cannot also close
            // the comment. The bound leaves three bytes to read at q.
            for (const char* q = p + 4; q + 3 <= end; ++q)
                if (q[0] == '-' && q[1] == '-' && q[2] == '>')
                {
                    close = q;
                    break;
                }
            if (close == nullptr)
            {
                ok = false;
                return;
            }
            p = close + 3;
        }
    }

    // Failure shows in ok; the empty string returned is only a placeholder.
    juce::String name()
    {
        const char* start = p;
        if (p == end || !isNameStart(*p))
        {
            ok = false;
            return {};
        }
        while (p < end && isNameChar(*p))
            ++p;
        return juce::String(start, size_t(p - start));
    }

    // Attribute text up to the closing quote, with the five named entities and character
    // references decoded.
    bool value(char quote, juce::String& result)
    {
        // Bytes are collected unchanged and read as UTF-8 at the end, so characters of several
        // bytes come through whole.
        juce::MemoryOutputStream out;
        while (p < end && *p != quote)
        {
            if (*p == '<' || *p == '\0')
                return ok = false;
            if (*p != '&')
            {
                out.writeByte(*p++);
                continue;
            }
            const char* semicolon = p;
            // The search for the semicolon is kept short, so a stray ampersand does not scan the
            // rest of the text. The longest plain reference, "&#x10FFFF;", has its semicolon at
            // offset 9 and fits.
            while (semicolon < end && semicolon - p < 12 && *semicolon != ';')
                ++semicolon;
            if (semicolon == end || *semicolon != ';')
                return ok = false;
            const juce::String entity(p + 1, size_t(semicolon - p - 1));
            juce::juce_wchar c = 0;
            if (entity == "amp") c = '&';
            else if (entity == "lt") c = '<';
            else if (entity == "gt") c = '>';
            else if (entity == "quot") c = '"';
            else if (entity == "apos") c = '\'';
            else if (entity.startsWith("#x") && entity.length() > 2 && entity.substring(2).containsOnly("0123456789abcdefABCDEF"))
                c = juce::juce_wchar(entity.substring(2).getHexValue32());
            else if (entity.startsWith("#") && entity.length() > 1 && entity.substring(1).containsOnly("0123456789"))
                c = juce::juce_wchar(entity.substring(1).getIntValue());
            // An entity that matched no branch leaves c at zero and fails here, as do "&#0;" and
            // "&#x110000;", which lies past Unicode's last code point.
            if (c == 0 || c > 0x10ffff)
                return ok = false;
            out << juce::String::charToString(c);
            p = semicolon + 1;
        }
        if (p == end)
            return ok = false;
        ++p; // the closing quote
        result = out.toUTF8();
        return true;
    }

    // Stops without error at the first thing that cannot start a name and leaves it for the
    // caller, which demands "?>", "/>" or ">".
    bool attributes(juce::XmlElement& element)
    {
        for (;;)
        {
            const char* before = p;
            skipSpace();
            if (p == end || !isNameStart(*p))
                return ok;
            // Refuses a="1"b="2", where p has not moved since the closing quote.
            if (p == before)
                return ok = false; // attributes are separated by space
            const auto key = name();
            skipSpace();
            if (!take("="))
                return false;
            skipSpace();
            if (p == end || (*p != '"' && *p != '\''))
                return ok = false;
            const char quote = *p++;
            juce::String text;
            // A repeated attribute is an error, as setAttribute would silently overwrite the first
            // value.
            if (!value(quote, text) || element.hasAttribute(key))
                return ok = false;
            element.setAttribute(key, text);
        }
    }

    // Returns null on failure, and each level above passes that null on, so the partly built tree
    // is freed by its owners.
    std::unique_ptr<juce::XmlElement> element(int depth)
    {
        // The limit bounds the recursion, so deeply nested input cannot use up the stack. The root
        // counts as depth 1.
        if (depth > StateXmlReader::maxDepth || !take("<"))
            return nullptr;
        const auto tag = name();
        if (!ok)
            return nullptr;
        auto result = std::make_unique<juce::XmlElement>(tag);
        if (!attributes(*result))
            return nullptr;
        skipSpace();
        // Tested before the plain ">", because take() would mark the read as failed on the slash.
        if (startsWith("/>"))
        {
            p += 2;
            return result;
        }
        if (!take(">"))
            return nullptr;

        for (;;)
        {
            skipSpaceAndComments();
            // Reaching the end here means the element was never closed.
            if (!ok || p == end)
                return nullptr;
            if (startsWith("</"))
                break;
            // Text between tags also lands here and is refused for lack of a "<".
            auto child = element(depth + 1);
            if (child == nullptr)
                return nullptr;
            // The parent takes ownership of the released child.
            result->addChildElement(child.release());
        }
        p += 2;
        // The closing tag must repeat the opening one exactly, case included.
        if (name() != tag || !ok)
            return nullptr;
        skipSpace();
        return take(">") ? std::move(result) : nullptr;
    }

    const char* p;
    const char* const end;
    bool ok = true;
};
} // namespace

// An empty buffer gives null too, as a root element is required.
std::unique_ptr<juce::XmlElement> StateXmlReader::read(const char* text, size_t length)
{
    if (text == nullptr)
        return nullptr;
    return Reader(text, length).document();
}

bool StateXmlReader::isFiniteNumber(const juce::var& value)
{
    // Whole numbers and booleans have no infinite or NaN form.
    if (value.isInt() || value.isInt64() || value.isBool())
        return true;
    if (value.isDouble())
        return std::isfinite(double(value));
    if (!value.isString())
        return false;

    // Values read from XML arrive as text, with space around them allowed.
    const auto text = value.toString().trim();
    if (text.isEmpty())
        return false;
    auto p = text.getCharPointer();
    const double number = juce::CharacterFunctions::readDoubleValue(p);
    // readDoubleValue moves p past what it understood, so leftover characters mean the text was
    // not purely a number: "1.5" passes, while "1.5x" stops at the x and fails.
    return p.isEmpty() && std::isfinite(number);
}
