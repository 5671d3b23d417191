// The launcher's own page for when the operator's page cannot be reached:
// why the load failed, in the player's words and in the journal's, and the
// page that says so.
//
// The page is a template. "{url}" (the address that failed), "{reason}" (the
// reason's text) and "{seconds}" (seconds until the next automatic try) are
// replaced, each escaped for HTML element text and attribute values, in one
// pass: a placeholder inside a value stays as it is. Values are not made safe
// for script or style text. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace varkoth {

enum class LoadFailure {
    NoNetwork,    // the machine has no network
    NotFound,     // the server's name could not be resolved
    Refused,      // the server refused the connection (down or in maintenance)
    TimedOut,     // the server did not answer in time
    Certificate,  // the server's certificate was not accepted
    Other,
};

// With the desktop reporting no network, a failure that a missing network
// explains is reported as NoNetwork. A refusal or a certificate means a
// server answered, so they stay.
LoadFailure GivenNetwork(LoadFailure failure, bool networkAvailable);

// For the player, in the launcher's language.
std::string_view FailureText(LoadFailure failure);
// For the journal: a short English phrase.
std::string_view FailureWord(LoadFailure failure);

std::string FillOfflinePage(std::string_view page, std::string_view url, LoadFailure failure,
                            int seconds);

// The page the launcher ships (resources/offline.html, built in).
std::string_view BuiltInOfflinePage();

}  // namespace varkoth
