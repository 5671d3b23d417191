// The web service's answers to the two account requests: status, '~' and a
// message. A status-1 answer carries a start parameter string, which makes the
// launcher start the game at once.
#pragma once

#include <optional>
#include <string>

#include "query_text.h"

namespace varkoth::devserver {

// What the stand-in answers, chosen by option: "1", "2", "3", "9" or "empty".
// nullopt when the text names none of these.
std::optional<std::string> CheckAnswerChoice(const std::string& choice);

// A sign-in request carries its account id in a segment containing "userid=";
// the account data request of the server list carries "dt=pf=" + platform code
// + account instead.
bool IsSignInRequest(const QueryFields& fields);

// The account of a request: the "userid" value of a sign-in, else the text
// after "pf=" and the platform code in "dt".
std::string AccountOf(const QueryFields& fields, const std::string& platformCode);

// The answer text for a choice; startParameters is used by "1".
std::string AnswerFor(const std::string& choice, const std::string& startParameters);

}  // namespace varkoth::devserver
