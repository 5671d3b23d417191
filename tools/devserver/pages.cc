#include "pages.h"

#include "core/html_escape.h"
#include "page_layout.h"
#include "window/page_script.h"

namespace varkoth::devserver {

namespace {

// Shared look of the pages; positions of the clickable controls follow
// page_layout.h.
constexpr const char* kStyle = R"~(<style>
html,body{margin:0;padding:0;width:750px;height:408px;overflow:hidden}
body{position:relative;font:14px/1.4 "DejaVu Sans",Verdana,sans-serif;color:#f1e4c6;
 background:radial-gradient(circle at 70% 20%,#4a2c1a 0,#1c120d 45%,#0b0a10 100%)}
h1{position:absolute;left:32px;top:10px;margin:0;font:bold 28px/1.3 "DejaVu Serif",Georgia,serif;
 letter-spacing:4px;color:#f5c56b;text-shadow:0 0 12px #a0521d}
.sub{position:absolute;left:34px;top:50px;color:#b9a27a;font-size:12px}
button{font:bold 14px "DejaVu Sans",sans-serif;color:#2a1608;border:1px solid #f8d78e;border-radius:4px;
 background:linear-gradient(#f7d489,#c88a35);cursor:pointer}
button:hover{background:linear-gradient(#ffe3a6,#d99a45)}
button:disabled{filter:grayscale(1);opacity:.6;cursor:default}
#clear{position:absolute;left:604px;top:14px;width:120px;height:32px;font-size:12px;color:#f1e4c6;
 background:rgba(0,0,0,.35);border-color:#7a5a34}
#note{position:absolute;left:40px;right:40px;bottom:14px;height:20px;color:#d8c49c;font-size:12px}
.panel{position:absolute;background:rgba(10,8,12,.72);border:1px solid #6b4a2a;border-radius:6px}
#progress{left:40px;top:300px;width:670px;height:64px}
#bar{position:absolute;left:16px;top:30px;width:638px;height:18px;background:#1c1410;border:1px solid #5a3f24;border-radius:9px;overflow:hidden}
#fill{width:0;height:100%;background:linear-gradient(90deg,#c8692a,#f5c56b);transition:width .15s}
#label{position:absolute;left:16px;top:6px;width:638px;font-size:12px;color:#d8c49c}
#percent{position:absolute;right:16px;top:6px;font-size:12px;color:#f5c56b}
</style>)~";

// Calls the launcher's command when the page runs inside the launcher;
// elsewhere the note says so.
constexpr const char* kScriptBase = R"~(
function launcher(){return window.external&&typeof window.external.StartGame==="function"?window.external:null}
function note(text){document.getElementById("note").textContent=text}
function clearCaches(){var l=launcher();if(!l){note("Open this page in the Varkoth launcher.");return}l.clearCache()}
// Called by the launcher with a fraction between 0 and 1 written as a decimal.
function progressvalue1(text){
 var working=document.getElementById("label").dataset.working||"Working\u2026";
 document.getElementById("progress").style.display="block";
 var f=parseFloat(text);if(!(f>=0))f=0;if(f>1)f=1;
 document.getElementById("fill").style.width=(f*100).toFixed(1)+"%";
 document.getElementById("percent").textContent=Math.floor(f*100+1e-9)+"%";
 document.getElementById("label").textContent=f>=1?"Done":working}
function ready(page){var go=function(){fetch("/devserver/ready?page="+page,{cache:"no-store"}).catch(function(){})};
 window.requestAnimationFrame(function(){window.requestAnimationFrame(go)})}
)~";

}  // namespace

// The sign-in button #enter sits at left 300, width 150 and top 242, height 40, so its centre is
// (375, 262), which is kSignInButton.
std::string PlatformPage() {
    std::string page = R"~(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Varkoth</title>)~";
    // kStyle comes first so that the page's own <style> block after it overrides it. For example,
    // #progress here gets top 318 and height 56 and starts hidden. The shared #clear rule (left
    // 604, width 120, top 14, height 32) centres that button on (664, 30), which is
    // kClearCachesButton.
    page += kStyle;
    page += R"~(<style>
#signin{left:215px;top:92px;width:320px;height:210px}
#signin label{position:absolute;left:24px;top:22px;color:#b9a27a;font-size:12px}
#account{position:absolute;left:24px;top:44px;width:262px;height:28px;padding:2px 6px;font-size:15px;
 color:#f1e4c6;background:#120d0b;border:1px solid #7a5a34;border-radius:3px}
#hint{position:absolute;left:24px;top:92px;width:272px;color:#8d7a5c;font-size:12px}
#enter{position:absolute;left:300px;top:242px;width:150px;height:40px}
#progress{top:318px;height:56px;display:none}
</style></head>
<body>
<h1>VARKOTH</h1><div class="sub">Platform 9w &middot; stand-in operator page</div>
<button id="clear" onclick="clearCaches()">Clear caches</button>
<form id="form" onsubmit="return signIn()" autocomplete="off">
<div id="signin" class="panel"><label for="account">Account</label>
<input id="account" value="demo" maxlength="32" pattern="[A-Za-z0-9_]+" required autofocus>
<div id="hint">Letters, digits and _ only. The stand-in accepts any account.</div></div>
<button id="enter" type="submit">Sign in</button>
</form>
<div id="progress" class="panel"><div id="label" data-working="Clearing the caches&#8230;"></div><div id="percent"></div>
<div id="bar"><div id="fill"></div></div></div>
<div id="note"></div>
<script>)~";
    // progressvalue1 in kScriptBase clamps its input, and text that does not parse as a number of
    // 0 or more counts as 0. For example, "0.4567" fills 45.7% and shows 45%, and 1 or more shows
    // Done; below 1 the label shows the #label data-working text. ready() reports the page to
    // /devserver/ready after two animation frames.
    page += kScriptBase;
    // signIn checks the account against the same pattern as the input. It then asks the launcher
    // to enter the game through the userdata sign-in address for that account and calls
    // selectserver. Returning false keeps the form from submitting and leaving the page. Outside
    // the launcher it only writes a note.
    page += R"~(
function signIn(){
 var l=launcher(),account=document.getElementById("account").value.trim();
 if(!/^[A-Za-z0-9_]+$/.test(account)){note("Letters, digits and _ only.");return false}
 if(!l){note("Open this page in the Varkoth launcher.");return false}
 document.getElementById("enter").disabled=true;
 note("Signing in as "+account+"\u2026");
 l.fnEnterGame(location.origin+"/vvapi/userdata.aspx?act=login&userid="+account);
 l.selectserver(account);
 return false}
ready("dlq");
</script></body></html>
)~";
    return page;
}

// Each server button is 310 by 46 pixels at left 40, so its horizontal centre is 40 + 155 = 195,
// which is kServerButton.x.
std::string ServerListPage(const ServerListView& view) {
    std::string page = R"~(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Varkoth &middot; servers</title>)~";
    page += kStyle;
    page += R"~(<style>
.server{position:absolute;left:40px;width:310px;height:46px;text-align:left;padding:0 14px}
.server small{display:block;font-weight:normal;font-size:11px;color:#5a3a18}
#info{left:380px;top:104px;width:330px;height:150px;padding:0}
#info div{margin:12px 16px;color:#c9b48c;font-size:12px}
#info b{color:#f1e4c6}
</style></head>
<body>
<h1>VARKOTH</h1><div class="sub">Account <b>)~";
    // The account, like every view field below, goes through EscapeHtml before it enters the
    // markup.
    page += EscapeHtml(view.uid);
    page += R"~(</b> &middot; choose a server</div>
<button id="clear" onclick="clearCaches()">Clear caches</button>
)~";
    for (std::size_t i = 0; i < view.servers.size(); ++i) {
        const GameServer& server = view.servers[i];
        // Subtracting 23, half the button height, centres button i on kServerButton.y + i * 58.
        // Server 0 gets top 104 and centre 127, and server 1 gets top 162 and centre 185.
        int top = kServerButton.y - 23 + static_cast<int>(i) * kServerButtonStep;
        // The onclick passes the index i, which startGame uses to pick starts[i], so buttons and
        // start parameters pair by position.
        page += "<button class=\"server\" style=\"top:" + std::to_string(top) +
                "px\" onclick=\"startGame(" + std::to_string(i) + ")\">" + EscapeHtml(server.name) +
                "<small>Area " + EscapeHtml(server.areaId) + " &middot; server " +
                EscapeHtml(server.serverId) + " &middot; version " + EscapeHtml(view.gameVersion) +
                "</small></button>\n";
    }
    // The info panel shows the launcher version, last answer and first-run value as the view gives
    // them.
    page += R"~(<div id="info" class="panel"><div>Game version <b>)~" +
            EscapeHtml(view.gameVersion) + R"~(</b></div><div>Launcher <b>)~" +
            EscapeHtml(view.launcherVersion) + R"~(</b></div><div>Last answer <b>)~" +
            EscapeHtml(view.lastStatus) + R"~(</b> &middot; first run <b>)~" +
            EscapeHtml(view.firstRun) + R"~(</b></div><div>Pick a server: the launcher brings the
 game up to date and starts it.</div></div>
<div id="progress" class="panel"><div id="label" data-working="Downloading the game&#8230;">Waiting for a server choice</div><div id="percent"></div>
<div id="bar"><div id="fill"></div></div></div>
<div id="note"></div>
<script>)~";
    page += kScriptBase;
    // starts becomes a script array with one JsStringLiteral per entry of view.startParameters, in
    // the same order as the servers.
    page += "var starts=[";
    for (std::size_t i = 0; i < view.startParameters.size(); ++i) {
        page += (i > 0 ? "," : "") + JsStringLiteral(view.startParameters[i]);
    }
    // startGame disables every server button, so one click sends one StartGame. It also sets the
    // progress label, which the launcher's first progressvalue1 call then replaces.
    page += R"~(];
function startGame(i){
 var l=launcher();if(!l){note("Open this page in the Varkoth launcher.");return}
 var buttons=document.querySelectorAll(".server");for(var b=0;b<buttons.length;b++)buttons[b].disabled=true;
 document.getElementById("label").textContent="Checking the game files\u2026";
 l.StartGame(starts[i])}
ready("servers");
</script></body></html>
)~";
    return page;
}

// Picks the explanation from the status: "-9999" and "TooLong" each have their own, and any other
// status gets the general one. All parts go through EscapeHtml.
std::string StatusPage(const std::string& status, const std::string& uid,
                       const std::string& gameVersion) {
    std::string meaning = "The launcher could not start the game.";
    if (status == "-9999") {
        meaning = "The launcher could not reach the web service.";
    } else if (status == "TooLong") {
        meaning = "The web service sent an answer the launcher could not use.";
    }
    std::string page = R"~(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Varkoth &middot; status</title></head>
<body style="font-family:sans-serif;max-width:40em;margin:3em auto">
<h1>Varkoth service status</h1><p>)~";
    page += EscapeHtml(meaning) + "</p><p>Status <b>" + EscapeHtml(status) + "</b>, account <b>" +
            EscapeHtml(uid) + "</b>, game version <b>" + EscapeHtml(gameVersion) +
            "</b>.</p><p>Please try again later or ask the support.</p></body></html>\n";
    return page;
}

// Kinds "1" to "4" choose a title; any other kind, empty included, keeps the plain "Varkoth".
// Title and kind are both escaped, since kind is shown as given.
std::string LinkPage(const std::string& kind) {
    std::string title = "Varkoth";
    if (kind == "1") {
        title = "Varkoth official site";
    } else if (kind == "2") {
        title = "Varkoth forum";
    } else if (kind == "3") {
        title = "Varkoth recharge";
    } else if (kind == "4") {
        title = "Varkoth customer service";
    }
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + EscapeHtml(title) +
           "</title></head><body style=\"font-family:sans-serif;max-width:40em;margin:3em "
           "auto\"><h1>" +
           EscapeHtml(title) + "</h1><p>Link page of kind " + EscapeHtml(kind) +
           " from the stand-in operator server.</p></body></html>\n";
}

}  // namespace varkoth::devserver
