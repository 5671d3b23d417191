#include "service_answers.h"

namespace varkoth::devserver {

// A valid choice comes back unchanged, so the caller can keep the checked text itself.
std::optional<std::string> CheckAnswerChoice(const std::string& choice) {
    if (choice == "1" || choice == "2" || choice == "3" || choice == "9" || choice == "empty") {
        return choice;
    }
    return std::nullopt;
}

// The match is a substring test on the key, so any key that contains "userid" anywhere counts.
bool IsSignInRequest(const QueryFields& fields) {
    for (const auto& field : fields) {
        if (field.key.find("userid") != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string AccountOf(const QueryFields& fields, const std::string& platformCode) {
    for (const auto& field : fields) {
        if (field.key.find("userid") != std::string::npos) {
            return field.value;
        }
    }
    // For example, dt "pf=9wabc" with platform code "9w" gives "abc". A code that does not match
    // leaves everything after "pf=", and dt without the "pf=" prefix gives an empty account.
    const std::string* dt = FindValue(fields, "dt");
    if (dt == nullptr || dt->rfind("pf=", 0) != 0) {
        return {};
    }
    std::string account = dt->substr(3);
    if (account.rfind(platformCode, 0) == 0) {
        account.erase(0, platformCode.size());
    }
    return account;
}

// "empty" and any other choice get an empty answer.
std::string AnswerFor(const std::string& choice, const std::string& startParameters) {
    if (choice == "1") {
        return "1~" + startParameters;
    }
    if (choice == "2") {
        return "2~signed in";
    }
    if (choice == "3") {
        return "3~account checked";
    }
    if (choice == "9") {
        return "9~The game servers are being maintained. Please try again later.";
    }
    return {};
}

}  // namespace varkoth::devserver
