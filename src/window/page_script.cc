/*
 * Builds JavaScript source for the web view. JsStringLiteral turns UTF-8 into a pure ASCII
 * double-quoted literal, escaping everything outside a small set of plain ASCII characters.
 * ScriptCallSource calls a named window function if one exists. ExternalObjectScript installs a
 * frozen window.external whose methods dispatch document CustomEvents named by kEventPrefix plus
 * the command. CommandRelayScript listens for those events and posts [name, text] to the WebKit
 * message handler. Both scripts first return unless the page's origin is in the operator list, and
 * they meet only through those events.
 */
#include "window/page_script.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace varkoth {

namespace {

void AppendUnit(std::string& out, std::uint32_t unit) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(unit & 0xFFFF));
    out += buffer;
}

void AppendCodePoint(std::string& out, std::uint32_t cp) {
    // For example, U+1F600 minus 0x10000 is 0xF600, giving the high unit 0xD800 + 0x3D = 0xD83D
    // and the low unit 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        AppendUnit(out, 0xD800 + (cp >> 10));
        AppendUnit(out, 0xDC00 + (cp & 0x3FF));
    } else {
        AppendUnit(out, cp);
    }
}

// Decodes one UTF-8 sequence at text[i]; advances i. U+FFFD for a malformed
// sequence (one byte is consumed then).
std::uint32_t NextCodePoint(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    // A lead byte of 110xxxxx starts 2 bytes, 1110xxxx starts 3 and 11110xxx starts 4.
    // Continuation bytes and 0xF8..0xFF get length 0 and count as malformed.
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 0;
    if (length == 1) {
        ++i;
        return lead;
    }
    if (length == 0 || i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    // 0x7F >> length keeps the lead byte's payload: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for 4.
    std::uint32_t cp = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        unsigned char next = byte(i + k);
        if ((next >> 6) != 0x2) {
            // Only the lead byte is consumed, so the byte that broke the sequence is decoded again
            // as a possible lead.
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // This rejects overlong forms, such as C0 80 decoding to 0, which is below 0x80. It also
    // rejects values past U+10FFFF and the surrogate range.
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return cp;
}

std::string StringArray(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out += ",";
        out += JsStringLiteral(texts[i]);
    }
    return out + "]";
}

std::string CommandNameArray() {
    return StringArray(
        std::vector<std::string>(kPageCommandNames.begin(), kPageCommandNames.end()));
}

// The origin test both scripts start with.
std::string OriginGuard(const std::vector<std::string>& origins) {
    return "var origins=" + StringArray(origins) +
           ";if(origins.indexOf(String(window.location.origin))<0)return;";
}

constexpr std::string_view kEventPrefix = "varkoth-command:";

}  // namespace

std::string JsStringLiteral(std::string_view utf8) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::uint32_t cp = NextCodePoint(utf8, i);
        bool plain = cp >= 0x20 && cp < 0x7F && cp != '"' && cp != '\\' && cp != '\'' &&
                     cp != '<' && cp != '>' && cp != '&';
        if (plain)
            out += static_cast<char>(cp);
        else
            AppendCodePoint(out, cp);
    }
    return out + "\"";
}

std::string ScriptCallSource(std::string_view function, const std::vector<std::string>& args) {
    // The function is looked up by name on window. The expression yields false when that name is
    // not a function, and true after calling it with each argument as a string literal.
    std::string call = "(function(){var f=window[" + JsStringLiteral(function) +
                       "];if(typeof f!=='function')return false;f(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            call += ",";
        call += JsStringLiteral(args[i]);
    }
    return call + ");return true;})()";
}

std::string ExternalObjectScript(const std::vector<std::string>& operatorOrigins) {
    // document, CustomEvent and dispatchEvent are captured when the script runs, so a page that
    // later replaces those globals does not change what the methods call. An undefined or null
    // argument becomes "", and anything else goes through String().
    return "(function(){" + OriginGuard(operatorOrigins) + "var names=" + CommandNameArray() +
           ";var doc=document,Custom=CustomEvent,dispatch=EventTarget.prototype.dispatchEvent;"
           "var external={};"
           "names.forEach(function(name){external[name]=function(arg){"
           "var text=(arg===undefined||arg===null)?'':String(arg);"
           "dispatch.call(doc,new Custom(" +
           JsStringLiteral(kEventPrefix) +
           "+name,{detail:text}));};});"
           "Object.freeze(external);"
           "try{Object.defineProperty(window,'external',{value:external,enumerable:true,"
           "configurable:false,writable:false});}catch(e){}"
           "})();";
}

// The relay gives up without the named WebKit message handler. An event whose detail is not a
// string sends "", so only text reaches the native side.
std::string CommandRelayScript(const std::vector<std::string>& operatorOrigins) {
    return "(function(){" + OriginGuard(operatorOrigins) +
           "var handlers=window.webkit&&window.webkit.messageHandlers;"
           "var handler=handlers&&handlers[" +
           JsStringLiteral(kCommandHandler) +
           "];if(!handler)return;"
           "var names=" +
           CommandNameArray() + ";names.forEach(function(name){document.addEventListener(" +
           JsStringLiteral(kEventPrefix) +
           "+name,function(event){"
           "var text=typeof event.detail==='string'?event.detail:'';"
           "handler.postMessage([name,text]);});});"
           "})();";
}

bool IsPageCommand(std::string_view name) {
    // A linear search over the fixed command names; the name must match exactly, in letter case
    // too.
    return std::find(kPageCommandNames.begin(), kPageCommandNames.end(), name) !=
           kPageCommandNames.end();
}

}  // namespace varkoth
