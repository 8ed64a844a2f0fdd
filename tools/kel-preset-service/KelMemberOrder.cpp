// Member order checks of the strict service (see KelMemberOrder.h).
#include "kel-preset-service/KelMemberOrder.h"

#include <map>

namespace KelMemberOrder {

namespace {

// The members of the commands whose request is a text, in its order; an
// optional member may be left out, none may be added or moved.
const std::map<std::string, std::vector<std::string>>& requestTexts()
{
    // Built once, on the first call, and then shared. check() walks a list in one direction only,
    // so the position of a name here is itself the rule.
    static const std::map<std::string, std::vector<std::string>> texts = {
        {"ping", {"clientSig", "cmd", "userKey", "designerKey", "pubkey"}},
        {"checkVersion", {"clientSig", "cmd", "pubkey"}},
        {"getSupportedSynths", {"clientSig", "cmd", "system", "pubkey"}},
        {"getAllTagsTypes", {"clientSig", "cmd", "pubkey"}},
        {"getOfflinePresets", {"clientSig", "cmd", "pubkey"}},
        {"recallPreset", {"clientSig", "cmd", "presetID", "designerKey", "pubkey"}},
        {"getCredits", {"clientSig", "cmd", "userKey", "pubkey"}},
        {"getPresetData", {"clientSig", "cmd", "presetID", "dlkey", "pubkey"}},
        {"addPresetProperty", {"clientSig", "cmd", "presetID", "attributeID", "designerKey", "pubkey"}},
    };
    return texts;
}

std::size_t skipBlanks(const std::string& text, std::size_t at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
    return at;
}

// The end of the string that begins at the quote at.
std::size_t skipString(const std::string& text, std::size_t at)
{
    // The opening quote is stepped over first, or it would be taken for the closing one.
    for (++at; at < text.size(); ++at) {
        // The character after a backslash is passed unseen, so an escaped quote does not end the
        // string: for "a\"b" starting at 0 the result is 6, one past the last quote.
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return at + 1;
    }
    return text.size();
}

// The end of the value that begins at at.
std::size_t skipValue(const std::string& text, std::size_t at)
{
    // Counts the open brackets of both kinds; a comma ends the value only at depth 0. In
    // {"a":[1,2]},"b" the depth goes 1, 2, 1, 0 and the result is the comma before "b".
    int depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            // Strings are passed whole, so brackets and commas inside them do not count.
            at = skipString(text, at);
            if (depth == 0)
                return at;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // A closing bracket at depth 0 belongs to the enclosing object: it ends a bare value
            // such as the 5 in {"a":5} and is left for the caller.
            if (depth == 0)
                return at;
            if (--depth == 0)
                return at + 1;
        } else if (c == ',' && depth == 0) {
            return at;
        }
        ++at;
    }
    return at;
}

} // namespace

std::vector<std::string> memberNames(const std::string& objectText)
{
    std::vector<std::string> names;
    std::size_t at = skipBlanks(objectText, 0);
    if (at >= objectText.size() || objectText[at] != '{')
        return names;
    at = skipBlanks(objectText, at + 1);
    while (at < objectText.size() && objectText[at] == '"') {
        const std::size_t end = skipString(objectText, at);
        // Member names of the protocol hold no escapes.
        names.push_back(objectText.substr(at + 1, end - at - 2));
        at = skipBlanks(objectText, end);
        if (at >= objectText.size() || objectText[at] != ':')
            break;
        at = skipValue(objectText, skipBlanks(objectText, at + 1));
        at = skipBlanks(objectText, at);
        if (at >= objectText.size() || objectText[at] != ',')
            break;
        at = skipBlanks(objectText, at + 1);
    }
    return names;
}

bool check(const std::string& command, const std::vector<std::string>& names, std::string& why)
{
    if (names.empty() || names.front() != "clientSig" || names.back() != "pubkey") {
        why = "the members of " + command + " do not begin with clientSig and end with pubkey";
        return false;
    }
    const auto text = requestTexts().find(command);
    if (text == requestTexts().end())
        return true;
    const std::vector<std::string>& order = text->second;
    // next only moves forward. For recallPreset without designerKey, presetID leaves it at 3;
    // pubkey then skips designerKey, matches at 4 and leaves it at 5.
    std::size_t next = 0;
    for (const std::string& name : names) {
        while (next < order.size() && order[next] != name)
            ++next;
        // An unknown, repeated or moved name finds no match in the rest of the list and ends up
        // here.
        if (next == order.size()) {
            why = "member " + name + " of " + command + " is out of the request text's order";
            return false;
        }
        ++next;
    }
    return true;
}

} // namespace KelMemberOrder
